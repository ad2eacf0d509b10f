// The online tests run on the JUCE message thread: results of the account's pool arrive
// as posted messages, which the tests deliver with the helpers of MessageLoop.h.
#include <juce_events/juce_events.h>

#include <gtest/gtest.h>

int main (int argc, char** argv)
{
    ::testing::InitGoogleTest (&argc, argv);
    const juce::ScopedJuceInitialiser_GUI juce;
    return RUN_ALL_TESTS();
}

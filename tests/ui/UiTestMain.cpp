#include <gtest/gtest.h>
#include <juce_gui_basics/juce_gui_basics.h>

// Components and images need the framework's message manager; no window is opened.
int main (int argc, char** argv)
{
    juce::ScopedJuceInitialiser_GUI juce;
    ::testing::InitGoogleTest (&argc, argv);
    return RUN_ALL_TESTS();
}

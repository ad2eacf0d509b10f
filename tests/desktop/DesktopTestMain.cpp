#include <gtest/gtest.h>
#include <juce_gui_basics/juce_gui_basics.h>

// Windows need the framework's message manager; they reach the screen only where a
// display exists (the *OnDisplay cases run under a private X server).
int main (int argc, char** argv)
{
    juce::ScopedJuceInitialiser_GUI juce;
    ::testing::InitGoogleTest (&argc, argv);
    return RUN_ALL_TESTS();
}

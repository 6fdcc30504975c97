// Test main for suites that put components on screen: JUCE's GUI side is set up once per process.
#include <gtest/gtest.h>
#include <juce_gui_basics/juce_gui_basics.h>

void prepareXlibForTests();

int main (int argc, char** argv)
{
    prepareXlibForTests();
    testing::InitGoogleTest (&argc, argv);
    juce::ScopedJuceInitialiser_GUI juce;
    return RUN_ALL_TESTS();
}

// Test main for the look-and-feel and widget suites: a fresh HOME per run (the processor whose
// parameters the widgets bind to keeps its folders under it), Xlib prepared for the virtual
// display, JUCE's GUI side set up once.
#include "UI/Widgets/WidgetFixture.h"

#include <gtest/gtest.h>
#include <juce_gui_basics/juce_gui_basics.h>

#include <cstdlib>

void prepareXlibForTests();

int main (int argc, char** argv)
{
    prepareXlibForTests();
    testing::InitGoogleTest (&argc, argv);
    // A death test's child inherits its parent's HOME and never returns to clean up one of its own.
    const bool deathTestChild = ! GTEST_FLAG_GET (internal_run_death_test).empty();
    const auto home = deathTestChild ? juce::File() : juce::File::createTempFile ("verod-widgets-home");
    if (! deathTestChild)
    {
        home.createDirectory();
        setenv ("HOME", home.getFullPathName().toRawUTF8(), 1);
        unsetenv ("XDG_CONFIG_HOME");
    }

    int result = 0;
    {
        juce::ScopedJuceInitialiser_GUI juce;
        result = RUN_ALL_TESTS();
        Verod::Tests::WidgetParameters::release();
    }
    if (! deathTestChild)
        home.deleteRecursively();
    return result;
}

// Edit-page tests: a temporary HOME holds the bank and the preferences, so nothing of a real
// user is read or written. The main thread is the message thread.
#include "UI/Layout/EditPageFixture.h"

#include <gtest/gtest.h>
#include <juce_gui_basics/juce_gui_basics.h>

#include <cstdlib>

void prepareXlibForTests();

int main(int argc, char** argv)
{
    prepareXlibForTests();
    testing::InitGoogleTest(&argc, argv);
    const auto home = juce::File::createTempFile("verod-editpage-home");
    home.createDirectory();
    setenv("HOME", home.getFullPathName().toRawUTF8(), 1);
    unsetenv("XDG_CONFIG_HOME");

    int result = 0;
    {
        juce::ScopedJuceInitialiser_GUI juce;
        Verod::Tests::prepareEditPageFolders();
        result = RUN_ALL_TESTS();
    }
    home.deleteRecursively();
    return result;
}

// Editor tests: a temporary HOME holds the bank, the preset library and the preferences, so
// nothing of a real user is read or written. The main thread is the message thread.
#include "Core/Util/ResidentMemory.h"
#include "UI/Layout/EditorFixture.h"

#include <gtest/gtest.h>
#include <juce_gui_basics/juce_gui_basics.h>

#include <cstdlib>

void prepareXlibForTests();

int main(int argc, char** argv)
{
    // As the app does before any thread starts.
    Verod::Core::Util::keepOneMallocHeap();
    prepareXlibForTests();
    testing::InitGoogleTest(&argc, argv);
    const auto home = juce::File::createTempFile("verod-editor-home");
    home.createDirectory();
    setenv("HOME", home.getFullPathName().toRawUTF8(), 1);
    unsetenv("XDG_CONFIG_HOME");
    // A software renderer under a virtual display burns every core otherwise.
    setenv("LP_NUM_THREADS", "1", 0);

    int result = 0;
    {
        juce::ScopedJuceInitialiser_GUI juce;
        Verod::Tests::prepareEditorFolders();
        result = RUN_ALL_TESTS();
    }
    home.deleteRecursively();
    return result;
}

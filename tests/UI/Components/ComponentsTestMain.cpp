// Test main for the perform-view components: a fresh HOME per run (the processor keeps its
// folders under it), Xlib prepared for the virtual display, JUCE's GUI side set up once.
#include "UI/Components/ComponentsFixture.h"

#include <gtest/gtest.h>
#include <juce_gui_basics/juce_gui_basics.h>

#include <cstdlib>

void prepareXlibForTests();

int main(int argc, char** argv)
{
    prepareXlibForTests();
    testing::InitGoogleTest(&argc, argv);
    const auto home = juce::File::createTempFile("verod-components-home");
    home.createDirectory();
    setenv("HOME", home.getFullPathName().toRawUTF8(), 1);
    unsetenv("XDG_CONFIG_HOME");

    int result = 0;
    {
        juce::ScopedJuceInitialiser_GUI juce;
        result = RUN_ALL_TESTS();
        Verod::Tests::ComponentsFixture::release();
    }
    home.deleteRecursively();
    return result;
}

#include <gtest/gtest.h>
#include <juce_events/juce_events.h>

#include <cstdlib>

// The processor keeps its folders under the user's application-data folder: every run gets a
// fresh HOME so nothing of a real user is read or written. The main thread is the message thread.
int main(int argc, char** argv)
{
    testing::InitGoogleTest(&argc, argv);
    const auto home = juce::File::createTempFile("verod-processor-home");
    home.createDirectory();
    setenv("HOME", home.getFullPathName().toRawUTF8(), 1);
    unsetenv("XDG_CONFIG_HOME");

    juce::MessageManager::getInstance();
    const int result = RUN_ALL_TESTS();
    juce::DeletedAtShutdown::deleteAll();
    juce::MessageManager::deleteInstance();
    home.deleteRecursively();
    return result;
}

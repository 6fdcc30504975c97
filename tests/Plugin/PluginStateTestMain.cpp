#include <gtest/gtest.h>
#include <juce_events/juce_events.h>

// The main thread is the message thread: posted messages run when a test pumps the loop.
int main(int argc, char** argv)
{
    testing::InitGoogleTest(&argc, argv);
    juce::MessageManager::getInstance();
    const int result = RUN_ALL_TESTS();
    juce::DeletedAtShutdown::deleteAll();
    juce::MessageManager::deleteInstance();
    return result;
}

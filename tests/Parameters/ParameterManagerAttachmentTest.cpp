/*
 * Checks that an attachment stays silent while it is built, passes on a message-thread change
 * before the set returns, and turns a burst from another thread into one call that waits for the
 * dispatch loop.
 */
#include "Parameters/ParameterManagerAttachment.h"

#include "Parameters/ParameterTestFixture.h"

#include <gtest/gtest.h>

#include <stdexcept>

using namespace ParameterTest;

TEST(ParameterManagerAttachment, DeliversAtOnceOnTheMessageThreadAndCoalescesOtherThreads)
{
    Registry registry({ floatParam("mix", 0.0f, 100.0f, 50.0f, "%") });
    auto& manager = registry.manager;

    std::vector<float> delivered;
    ParameterManagerAttachment attachment(manager, "mix", [&delivered](float value) { delivered.push_back(value); });
    EXPECT_TRUE(delivered.empty()) << "construction calls nothing";
    EXPECT_FLOAT_EQ(attachment.getLastValue(), 50.0f);

    manager.setValue("mix", 20.0f, true);
    ASSERT_EQ(delivered.size(), 1u);
    EXPECT_FLOAT_EQ(delivered[0], 20.0f);

    delivered.clear();
    std::thread other([&manager] {
        for (int i = 1; i <= 10; ++i)
            manager.setValue("mix", static_cast<float>(i), true);
    });
    // After the join all ten writes are done, so the single delivery below can only carry 10, the
    // last of them.
    other.join();
    EXPECT_TRUE(delivered.empty());

    juce::MessageManager::getInstance()->runDispatchLoopUntil(50);
    ASSERT_EQ(delivered.size(), 1u);
    EXPECT_FLOAT_EQ(delivered[0], 10.0f);

    EXPECT_THROW(ParameterManagerAttachment(manager, "missing", nullptr), std::out_of_range);
}

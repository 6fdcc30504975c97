/*
 * Pins down how BankStateHandler maps fourteen key indices to sample ids kept as properties of a
 * ValueTree. A key without a stored property reads as its index plus one. Changes to the tree,
 * whether by assignment, clearing or replacing the whole state, reach listeners as requests, while
 * completions are passed on separately. The tests drive the handler or the tree directly and
 * compare the calls a recording listener collected, including their order.
 */
#include "Plugin/BankStateHandler.h"

#include <gtest/gtest.h>

#include <utility>
#include <vector>

using Verod::Plugin::BankStateHandler;

namespace
{
struct RecordingListener : BankStateHandler::Listener
{
    std::vector<std::pair<int, int>> needed;
    std::vector<std::pair<int, int>> completed;
    void sampleBindingAssignNeeded(int keyIndex, int sampleId) override { needed.emplace_back(keyIndex, sampleId); }
    void sampleBindingAssignCompleted(int keyIndex, int sampleId) override { completed.emplace_back(keyIndex, sampleId); }
};

class BankStateHandlerTest : public ::testing::Test
{
protected:
    // The handler keeps only a pointer to the listener. As the last member, m_listener is
    // destroyed first, so the destructor body unregisters it beforehand.
    BankStateHandlerTest() { m_handler.addListener(&m_listener); }
    ~BankStateHandlerTest() override { m_handler.removeListener(&m_listener); }

    juce::ValueTree m_state { "verod_state" };
    BankStateHandler m_handler { m_state };
    RecordingListener m_listener;
};

TEST_F(BankStateHandlerTest, FreshStateReadsDefaultsAndStoresNothing)
{
    for (int key = 0; key < 14; ++key)
        EXPECT_EQ(m_handler.getSampleForKeyIndex(key), key + 1) << "key " << key;
    // Reading a default must not write it into the state.
    EXPECT_EQ(m_state.getNumProperties(), 0);
    EXPECT_EQ(BankStateHandler::getIdForKeyIndex(13).toString(), "sample_id_for_key_index_13");
}

TEST_F(BankStateHandlerTest, AssignmentRaisesOneRequestAndRepeatRaisesNone)
{
    m_handler.assignSample(3, 20);
    EXPECT_EQ(static_cast<int>(m_state.getProperty("sample_id_for_key_index_3")), 20);
    EXPECT_EQ(m_handler.getSampleForKeyIndex(3), 20);
    EXPECT_EQ(m_listener.needed, (std::vector<std::pair<int, int>> { { 3, 20 } }));

    // A ValueTree reports a property only when its value changes, so storing 20 again triggers no
    // callback.
    m_handler.assignSample(3, 20);
    EXPECT_EQ(m_listener.needed.size(), 1u);
}

TEST_F(BankStateHandlerTest, UnrelatedPropertiesAndChildTreesRaiseNothing)
{
    // Index 14 is one past the last key, so the name fits the pattern but belongs to no key.
    m_state.setProperty("sample_id_for_key_index_14", 3, nullptr);
    m_state.setProperty("oct_offset", 1, nullptr);
    juce::ValueTree child { "phrase_tree_0" };
    m_state.appendChild(child, nullptr);
    // A ValueTree also tells its listeners about changes in child trees, so a matching property
    // name alone is not enough to raise a request.
    child.setProperty("sample_id_for_key_index_2", 9, nullptr);
    EXPECT_TRUE(m_listener.needed.empty());
}

TEST_F(BankStateHandlerTest, StateLoadRequestsEveryKeyInOrderWithStoredOrDefault)
{
    juce::ValueTree loaded { "verod_state" };
    loaded.setProperty("sample_id_for_key_index_5", 42, nullptr);
    // Assigning to the same ValueTree object redirects it to another tree. JUCE reports that as
    // one redirect, not as property changes, so the handler has to request all keys itself.
    m_state = loaded;

    ASSERT_EQ(m_listener.needed.size(), 14u);
    for (int key = 0; key < 14; ++key)
        EXPECT_EQ(m_listener.needed[static_cast<size_t>(key)], std::make_pair(key, key == 5 ? 42 : key + 1));
}

TEST_F(BankStateHandlerTest, ClearingAStoredBindingRequestsTheDefault)
{
    EXPECT_FALSE(m_handler.clearAssignment(4));
    EXPECT_TRUE(m_listener.needed.empty());

    m_handler.assignSample(4, 30);
    EXPECT_TRUE(m_handler.clearAssignment(4));
    EXPECT_FALSE(m_state.hasProperty("sample_id_for_key_index_4"));
    // The second request carries the default for key 4, which is 4 + 1 = 5.
    EXPECT_EQ(m_listener.needed, (std::vector<std::pair<int, int>> { { 4, 30 }, { 4, 5 } }));
}

TEST_F(BankStateHandlerTest, CompletionReachesEveryListener)
{
    RecordingListener second;
    m_handler.addListener(&second);
    m_handler.markAssignedSampleCompleted(13, 7);
    // Removed before the local listener goes out of scope, as the handler outlives it.
    m_handler.removeListener(&second);
    EXPECT_EQ(m_listener.completed, (std::vector<std::pair<int, int>> { { 13, 7 } }));
    EXPECT_EQ(second.completed, m_listener.completed);
}

TEST_F(BankStateHandlerTest, CompletionForAKeyOutOfRangeEndsTheProcess)
{
    // The values just outside the valid range of 0 to 13. EXPECT_DEATH runs the call in a child
    // process, so the loop can go on after the first abort.
    for (const int key : { -1, 14 })
        EXPECT_DEATH(m_handler.markAssignedSampleCompleted(key, 1),
                     "Assertion `keyIndex >= 0 && keyIndex < Verod::Plugin::Constants::NUM_PLAYABLE_SAMPLES` "
                     "failed at `.*src/Plugin/BankStateHandler")
            << "key " << key;
}
} // namespace

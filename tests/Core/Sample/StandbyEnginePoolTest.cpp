#include "Core/Sample/StandbyEnginePool.h"

#include <gtest/gtest.h>

#include <chrono>
#include <functional>
#include <memory>
#include <thread>
#include <vector>

namespace Verod::Core::Sample
{
namespace
{
// A rate no other test of this binary prepares voices at, so the pools here are the test's own.
constexpr double k_rate = 22050.0;
constexpr float k_floor = 0.05f;

bool eventually(const std::function<bool()>& done)
{
    for (int attempt = 0; attempt < 5000; ++attempt)
    {
        if (done())
            return true;
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
    return done();
}
} // namespace

// Voices of one shape share one pool, which keeps an engine per voice up to its most and gives
// back what it holds above the voices left: at once for a ready engine, once its reset is done
// for one that was out.
TEST(StandbyEnginePool, KeepsAnEngineForEachVoiceUpToItsMost)
{
    const int voices = StandbyEnginePool::k_maxEngines + 2;
    std::vector<std::shared_ptr<StandbyEnginePool>> members;
    for (int voice = 1; voice <= voices; ++voice)
    {
        members.push_back(StandbyEnginePool::join(2, k_rate, k_floor));
        ASSERT_NE(members.back(), nullptr);
        EXPECT_EQ(members.back(), members.front()) << "one pool for one shape";
        EXPECT_EQ(members.front()->numEngines(), std::min(voice, StandbyEnginePool::k_maxEngines)) << voice << " voices";
    }
    // Pools of another shape are others, and all of them together keep no more than one may.
    for (const auto& [channels, floor] : { std::pair { 1, k_floor }, std::pair { 2, 0.15f } })
    {
        auto other = StandbyEnginePool::join(channels, k_rate, floor);
        EXPECT_NE(other, members.front()) << channels << " channels, floor " << floor;
        EXPECT_EQ(other->numEngines(), 0) << channels << " channels, floor " << floor;
        EXPECT_EQ(StandbyEnginePool::numEnginesInAllPools(), StandbyEnginePool::k_maxEngines);
        other->leave();
    }

    auto& pool = *members.front();
    // One engine out while the voices leave: the pool owns it still, and destroys it once it comes
    // back above what the voices left need.
    auto* out = pool.take();
    ASSERT_NE(out, nullptr);
    for (int left = voices - 1; left >= 0; --left)
    {
        pool.leave();
        EXPECT_EQ(pool.numEngines(), std::max(std::min(left, StandbyEnginePool::k_maxEngines), 1)) << left << " voices";
    }
    pool.giveBack(out);
    EXPECT_TRUE(eventually([&] { return pool.numEngines() == 0; })) << pool.numEngines() << " engines for no voice";
    EXPECT_EQ(pool.take(), nullptr);
}

// An engine given back is reset by the pool's thread and handed out again; a pool with none
// ready says so at once instead of waiting.
TEST(StandbyEnginePool, AnEngineGivenBackIsHandedOutAgain)
{
    auto pool = StandbyEnginePool::join(2, k_rate, k_floor);
    ASSERT_NE(pool, nullptr);
    ASSERT_EQ(pool->numEngines(), 1);
    auto* engine = pool->take();
    ASSERT_NE(engine, nullptr);
    EXPECT_EQ(pool->take(), nullptr);
    pool->giveBack(engine);
    CVorarorarProV3DirectIf* again = nullptr;
    EXPECT_TRUE(eventually([&] { return (again = pool->take()) != nullptr; }));
    EXPECT_EQ(again, engine);
    if (again != nullptr)
        pool->giveBack(again);
    pool->leave();
}
} // namespace Verod::Core::Sample

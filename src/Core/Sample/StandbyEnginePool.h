#pragma once

#include <array>
#include <atomic>
#include <cstdint>
#include <memory>
#include <mutex>
#include <thread>

class CVorarorarProV3DirectIf;

namespace Verod::Core::Sample
{
// Reset engines that a note start swaps in instead of resetting its voice's engine where it
// renders. The voices of one channel count, rate and engine floor share one pool of a few
// engines instead of keeping a standby each: an engine of the lowest floor holds about 13 MB at
// 48 kHz, and only the keys that start again while their last note's engine is still dirty need
// one. All pools together keep at most k_maxEngines, and never more than they have voices.
//
// A voice takes a reset engine and gives back the one its last note played in exchange; the
// pool's own thread resets that one, so the audio path never resets an engine when the pool has
// one ready. With none ready the voice resets its own engine in place: a reset engine and a
// fresh one play the same bits, so which way a note started never changes its sound.
//
// Threads: join and leave off the audio thread; take and giveBack on any thread that renders a
// voice, several at once. They never allocate, lock or wait: the engines sit in fixed arrays of
// atomic slots, and giveBack wakes the pool's thread with a futex wake.
class StandbyEnginePool
{
public:
    // Engines the pools keep at most, together: more starts in one block than this reset in place.
    static constexpr int k_maxEngines = 4;

    // Joins the pool for engines of this shape (floor: the lowest combined factor they take),
    // making it if no voice holds it; the pool then keeps one more engine, up to k_maxEngines,
    // while all pools together hold fewer than that. Null when the pool's thread cannot start.
    static std::shared_ptr<StandbyEnginePool> join(int numChannels, double sampleRate, float floor);
    // The voice no longer takes engines: the pool keeps one fewer, up to k_maxEngines, and
    // destroys what it holds above that, here or once its thread has reset it.
    void leave();

    ~StandbyEnginePool();
    StandbyEnginePool(const StandbyEnginePool&) = delete;
    StandbyEnginePool& operator=(const StandbyEnginePool&) = delete;

    // A reset engine, now the caller's; null when none is ready.
    CVorarorarProV3DirectIf* take() noexcept;
    // An engine that played, from a caller that took one: the pool resets it for the next take.
    void giveBack(CVorarorarProV3DirectIf* engine) noexcept;

    // Engines the pool owns, ready or being reset.
    int numEngines() const noexcept { return m_numEngines.load(); }
    // Engines all pools own.
    static int numEnginesInAllPools() noexcept;

private:
    StandbyEnginePool() = default;

    void resetLoop();
    // Puts an engine into a free slot of slots; one is always free (see m_numEngines).
    static void place(std::array<std::atomic<CVorarorarProV3DirectIf*>, k_maxEngines>& slots,
                      CVorarorarProV3DirectIf* engine) noexcept;
    void wake() noexcept;
    // Destroys an engine the pool counted out of itself, and out of all pools' count.
    static void destroy(CVorarorarProV3DirectIf* engine) noexcept;
    int target() const noexcept;
    // Counts one engine out of the pool if it holds more than its voices need.
    bool claimSurplus() noexcept;

    // Every engine the pool owns is in one of the slots or in its thread's hands, so there are
    // never more than k_maxEngines of them in the slots of either kind.
    std::array<std::atomic<CVorarorarProV3DirectIf*>, k_maxEngines> m_ready {};
    std::array<std::atomic<CVorarorarProV3DirectIf*>, k_maxEngines> m_played {};
    std::atomic<int> m_numEngines { 0 };
    std::atomic<int> m_users { 0 };
    // Serialises join and leave, which make and destroy engines.
    std::mutex m_membership;

    // Counted up after each engine given back; the pool's thread sleeps on it.
    std::atomic<std::uint32_t> m_generation { 0 };
    std::atomic<bool> m_sleeping { false };
    std::atomic<bool> m_stopping { false };
    std::thread m_resetThread;
};
} // namespace Verod::Core::Sample

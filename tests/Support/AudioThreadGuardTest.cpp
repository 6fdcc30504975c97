#include "Support/AudioThreadGuard.h"
#include "Support/ThreadSleep.h"

#include <juce_events/juce_events.h>

#include <gtest/gtest.h>

#include <atomic>
#include <cstdlib>
#include <functional>
#include <memory>
#include <mutex>
#include <thread>
#include <unistd.h>

// A guard that misses a fault would let every "the audio thread is clean" check pass vacuously:
// each kind of fault is planted on a marked thread and must be seen, with a stack naming it.
namespace
{
using Verod::Testing::AudioThreadGuard;
} // namespace

// Outside the anonymous namespace, so its name is exported and the stack can show it.
__attribute__((noinline)) void* plantedAllocation()
{
    void* volatile p = std::malloc(32);
    return p;
}

namespace
{

class AudioThreadGuardTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        if (!AudioThreadGuard::isAvailable())
            GTEST_SKIP() << AudioThreadGuard::unavailableReason();
        AudioThreadGuard::clear();
    }

    // Runs `work` on a thread of its own marked as the audio thread.
    static void onAudioThread(const std::function<void()>& work)
    {
        std::thread audio([&] {
            AudioThreadGuard::Scope marked;
            work();
        });
        audio.join();
    }

    static bool anyFrameNames(const AudioThreadGuard::Finding& finding, const std::string& name)
    {
        for (const auto& frame : finding.frames)
            if (frame.find(name) != std::string::npos)
                return true;
        return false;
    }
};

struct Plant
{
    const char* label;
    std::function<void()> fault;
    AudioThreadGuard::Kind kind;
};

TEST_F(AudioThreadGuardTest, EveryPlantedFaultIsSeen)
{
    std::mutex mutex;
    juce::CriticalSection section;
    int pipeEnds[2];
    ASSERT_EQ(pipe(pipeEnds), 0);
    std::atomic<int> flag{0};

    const Plant plants[] = {
        {"malloc", [] { void* volatile p = std::malloc(32); (void)p; }, AudioThreadGuard::Kind::Allocation},
        {"calloc", [] { void* volatile p = std::calloc(4, 8); (void)p; }, AudioThreadGuard::Kind::Allocation},
        {"aligned_alloc", [] { void* volatile p = std::aligned_alloc(64, 64); (void)p; }, AudioThreadGuard::Kind::Allocation},
        {"operator new", [] { auto* volatile p = new int(3); (void)p; }, AudioThreadGuard::Kind::Allocation},
        {"a framework buffer", [] {
             juce::HeapBlock<float> block(100);
             float* volatile kept = block.get();
             (void)kept;
         }, AudioThreadGuard::Kind::Allocation},
        {"std::mutex", [&] { std::lock_guard<std::mutex> lock(mutex); }, AudioThreadGuard::Kind::Lock},
        {"CriticalSection", [&] { const juce::ScopedLock lock(section); }, AudioThreadGuard::Kind::Lock},
        {"WaitableEvent", [] { juce::WaitableEvent event; event.wait(1); }, AudioThreadGuard::Kind::Lock},
        {"write to a pipe", [&] { char c = 1; (void)!write(pipeEnds[1], &c, 1); }, AudioThreadGuard::Kind::BlockingCall},
        {"atomic wait", [&] {
             flag = 0;
             // Woken only once it sleeps in the wait, so the wait always reaches the system.
             const pid_t waiter = Verod::Testing::currentThreadId();
             std::thread waker([&] {
                 Verod::Testing::waitUntilSleepsOnFutex(waiter);
                 flag = 1;
                 flag.notify_all();
             });
             flag.wait(0);
             waker.join();
         }, AudioThreadGuard::Kind::BlockingCall},
    };
    for (const auto& plant : plants)
    {
        AudioThreadGuard::clear();
        onAudioThread(plant.fault);
        const auto findings = AudioThreadGuard::findings();
        bool seen = false;
        for (const auto& finding : findings)
            seen = seen || finding.kind == plant.kind;
        EXPECT_TRUE(seen) << plant.label << ": " << AudioThreadGuard::describeAll();
    }
    close(pipeEnds[0]);
    close(pipeEnds[1]);
}

TEST_F(AudioThreadGuardTest, StackNamesTheCallSite)
{
    void* planted = nullptr;
    onAudioThread([&] { planted = plantedAllocation(); });
    std::free(planted);
    const auto findings = AudioThreadGuard::findings();
    ASSERT_EQ(findings.size(), 1u) << AudioThreadGuard::describeAll();
    EXPECT_EQ(findings[0].kind, AudioThreadGuard::Kind::Allocation);
    EXPECT_TRUE(anyFrameNames(findings[0], "plantedAllocation")) << AudioThreadGuard::describe(findings[0]);
}

TEST_F(AudioThreadGuardTest, FreeIsSeenApartFromItsAllocation)
{
    void* p = std::malloc(32);
    onAudioThread([p] { std::free(p); });
    const auto findings = AudioThreadGuard::findings();
    ASSERT_EQ(findings.size(), 1u) << AudioThreadGuard::describeAll();
    EXPECT_EQ(findings[0].kind, AudioThreadGuard::Kind::Free);
}

TEST_F(AudioThreadGuardTest, TryLocksAndUnmarkedThreadsAreClean)
{
    std::mutex mutex;
    juce::CriticalSection section;
    juce::SpinLock spin;
    onAudioThread([&] {
        if (mutex.try_lock())
            mutex.unlock();
        if (section.tryEnter())
            section.exit();
        // An uncontended spin lock gets in at once and never yields.
        const juce::SpinLock::ScopedLockType lock(spin);
    });
    // Everything at once on a thread that is not marked.
    std::thread([&] {
        auto owned = std::make_unique<int>(1);
        const juce::ScopedLock lock(section);
    }).join();
    EXPECT_EQ(AudioThreadGuard::count(), 0u) << AudioThreadGuard::describeAll();
}

TEST_F(AudioThreadGuardTest, PostingToTheMessageThreadIsSeen)
{
    // callAsync allocates the message, takes the queue's lock and writes to the wake-up socket.
    juce::MessageManager::getInstance();
    std::atomic<bool> delivered{false};
    onAudioThread([&] { juce::MessageManager::callAsync([&] { delivered = true; }); });
    EXPECT_GT(AudioThreadGuard::count(), 0u);
    bool allocation = false, lock = false;
    for (const auto& finding : AudioThreadGuard::findings())
    {
        allocation = allocation || finding.kind == AudioThreadGuard::Kind::Allocation;
        lock = lock || finding.kind == AudioThreadGuard::Kind::Lock;
    }
    EXPECT_TRUE(allocation);
    EXPECT_TRUE(lock);
    juce::MessageManager::getInstance()->runDispatchLoopUntil(50);
    EXPECT_TRUE(delivered.load());
    juce::MessageManager::deleteInstance();
}
} // namespace

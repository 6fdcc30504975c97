/*
 * Checks two promises about memory: processing allocates nothing once objects are built, and a
 * creation that runs out of memory fails cleanly. Both work by swapping the engine's allocator
 * functions for a while and restoring the previous ones afterwards. NoAllocation counts requests
 * while numeric objects or a scheduler run, whereas FailingAllocations refuses one numbered
 * request and tracks which blocks are still out. The refusal test first does a full creation to
 * learn how many requests there are, then repeats it once for each of them.
 */
#include "Engine/Buffer/CBuffSrc.h"
#include "Engine/Fft/CvezfCcf_If.h"
#include "Engine/Interface/CVorarorarProV3DirectIf.h"
#include "Engine/Memory/vezAllocator.h"
#include "Engine/Resample/CFastResample.h"
#include "Engine/ResultCodes.h"
#include "Engine/Scheduler/CVorarorarV3Direct.h"
#include "Engine/Scheduler/MockCore.h"
#include "Engine/Vector/VectorOperations.h"
#include "Support/AllocationCounter.h"

#include <gtest/gtest.h>

#include <atomic>
#include <mutex>
#include <unordered_set>
#include <vector>

namespace
{
std::atomic<int> g_engineAllocations{0};

void* countingMalloc(int size, vezAlloc::MemoryAlignment_t alignment)
{
    ++g_engineAllocations;
    return vezAllocator::defaultMalloc(size, alignment);
}

void* countingRealloc(void* p, int size, vezAlloc::MemoryAlignment_t alignment)
{
    ++g_engineAllocations;
    return vezAllocator::defaultRealloc(p, size, alignment);
}

// Counts both the engine allocator and the process heap while processing runs. The engine
// allocator's own count holds even where a sanitizer owns malloc.
class NoAllocation
{
public:
    // Members initialise in declaration order, so the counting functions are in place before the
    // heap counter starts. Frees stay with defaultFree because they are not counted, and blocks
    // made before the guard can still be released under it.
    NoAllocation()
        : m_previous(vezAllocator::setFunctions({&countingMalloc, &countingRealloc, &vezAllocator::defaultFree}))
    {
        g_engineAllocations = 0;
    }
    ~NoAllocation() { vezAllocator::setFunctions(m_previous); }

    // Call this while the guard is alive and after the last measured call. The engine count is
    // checked first; a failure message built there may itself use the heap and raise the second
    // figure.
    void expectNone(const char* path) const
    {
        EXPECT_EQ(g_engineAllocations.load(), 0) << path;
        EXPECT_EQ(m_heap.count(), 0u) << path;
    }

private:
    vezAllocator::Functions m_previous;
    Verod::Testing::AllocationCounter m_heap;
};

// Numbers the engine's allocations, refuses the chosen one and keeps the set of blocks alive, so
// a block freed twice (or one the engine never got from here) is counted, not freed again.
struct FailingAllocations
{
    // Guards the set and the counters while the hooks run; refuseNext takes no lock itself and
    // expects its caller to hold this one.
    std::mutex mutex;
    std::unordered_set<void*> live;
    int made = 0;
    int refuse = -1; // the number of the allocation to refuse; -1 refuses none
    int badFrees = 0;

    // The hooks are plain functions without a context argument, so they reach their state through
    // this single shared object.
    static FailingAllocations& instance()
    {
        static FailingAllocations allocations;
        return allocations;
    }

    // Whether the next allocation is the refused one; counts it either way.
    bool refuseNext()
    {
        // Numbers start at 0: with refuse at 0 the very first request fails, and -1 never matches
        // because made only counts up from 0.
        return made++ == refuse;
    }

    static void* allocate(int size, vezAlloc::MemoryAlignment_t alignment)
    {
        auto& self = instance();
        std::lock_guard<std::mutex> lock(self.mutex);
        if (self.refuseNext())
            return nullptr;
        void* p = vezAllocator::defaultMalloc(size, alignment);
        self.live.insert(p);
        return p;
    }

    static void* reallocate(void* p, int size, vezAlloc::MemoryAlignment_t alignment)
    {
        auto& self = instance();
        std::lock_guard<std::mutex> lock(self.mutex);
        // A refused reallocation leaves p in the live set, since the old block still belongs to
        // the caller, who must release it.
        if (self.refuseNext())
            return nullptr;
        // A null p passes through as a fresh allocation. Any other p must be live; it is erased
        // before the call because the block may move, and the address that comes back is inserted
        // instead.
        if (p != nullptr && self.live.erase(p) == 0)
        {
            ++self.badFrees;
            return nullptr;
        }
        void* q = vezAllocator::defaultRealloc(p, size, alignment);
        self.live.insert(q);
        return q;
    }

    static void release(void* p)
    {
        if (p == nullptr)
            return;
        auto& self = instance();
        std::lock_guard<std::mutex> lock(self.mutex);
        // Erasing nothing means the block was already released or never came from here, so it is
        // only counted; passing it on would corrupt the heap.
        if (self.live.erase(p) == 0)
        {
            ++self.badFrees;
            return;
        }
        vezAllocator::defaultFree(p);
    }
};

// What one creation left behind: live and badFrees are both 0 when every block was returned
// exactly once, and allocations counts requests, including a refused one.
struct CreationOutcome
{
    int result;
    bool instance;
    std::size_t live;
    int badFrees;
    int allocations;
};

// One creation with the allocation numbered refuse refused (-1 for none); a created engine is
// destroyed again before the blocks still live are counted.
CreationOutcome createRefusing(int version, int refuse)
{
    auto& allocations = FailingAllocations::instance();
    // Forgets blocks left by an earlier run, so each outcome reports only its own.
    allocations.live.clear();
    allocations.made = 0;
    allocations.refuse = refuse;
    allocations.badFrees = 0;
    const auto previous = vezAllocator::setFunctions(
        {&FailingAllocations::allocate, &FailingAllocations::reallocate, &FailingAllocations::release});
    // A non-null marker that is never dereferenced on a failed creation: if the factory fails
    // without clearing the pointer, the outcome still shows an instance and the test notices.
    CVorarorarProV3DirectIf* engine = reinterpret_cast<CVorarorarProV3DirectIf*>(0x10);
    const int result = CVorarorarProV3DirectIf::CreateInstance(engine, 2, 44100.0f, version, 0.05f);
    const bool created = engine != nullptr;
    if (result == k_resultOk && created)
        CVorarorarProV3DirectIf::DestroyInstance(engine);
    // Restored only after the engine is destroyed, so that its releases pass through the tracking
    // set too.
    vezAllocator::setFunctions(previous);
    return {result, created, allocations.live.size(), allocations.badFrees, allocations.made};
}
} // namespace

// Every allocation of one creation refused in turn, for each core: the factory reports the
// out-of-memory result, hands out no instance, and has given back every block, each once.
TEST(EngineAllocation, EveryRefusedAllocationOfACreationIsAnOutOfMemoryResult)
{
    struct Core
    {
        const char* name;
        int version;
    };
    for (const Core core : {Core{"pro", 0}, Core{"phase vocoder", 1}, Core{"mobile", 2}})
    {
        SCOPED_TRACE(core.name);
        // What the process sets up once (the vector-operation table) is made by a creation first.
        CVorarorarProV3DirectIf* engine = nullptr;
        ASSERT_EQ(CVorarorarProV3DirectIf::CreateInstance(engine, 2, 44100.0f, core.version, 0.05f), k_resultOk);
        CVorarorarProV3DirectIf::DestroyInstance(engine);
        // The unrefused run supplies the loop's bound: with N requests counted, the numbers 0 to
        // N-1 are refused one by one. This relies on a creation making the same requests each
        // time.
        const CreationOutcome whole = createRefusing(core.version, -1);
        ASSERT_EQ(whole.result, k_resultOk);
        ASSERT_EQ(whole.live, 0u) << "a created and destroyed engine leaves blocks behind";
        ASSERT_EQ(whole.badFrees, 0);
        ASSERT_GT(whole.allocations, 0);
        for (int refused = 0; refused < whole.allocations; ++refused)
        {
            const CreationOutcome outcome = createRefusing(core.version, refused);
            EXPECT_EQ(outcome.result, k_resultOutOfMemory) << "allocation " << refused;
            EXPECT_FALSE(outcome.instance) << "allocation " << refused;
            EXPECT_EQ(outcome.live, 0u) << "blocks left behind, allocation " << refused;
            EXPECT_EQ(outcome.badFrees, 0) << "blocks freed twice, allocation " << refused;
        }
    }
}

TEST(EngineAllocation, NumericObjectsProcessWithoutAllocating)
{
    vezVecLibDispatcher(-1);
    CvezfFFT_If* fft = nullptr;
    ASSERT_EQ(vezfFFTCreateInstance(fft, 1024, 1, CvezfFFT_If::WindowHann), 0);
    CvezfCcf_If* ccf = nullptr;
    ASSERT_EQ(vezfCCFCreateInstance(ccf, 256, false), 0);
    CFastResample resampler(2, 512, 1);
    ASSERT_EQ(resampler.Init(512), 0);
    CBuffSrc queue;
    queue.Init(2, 2048, 0, true);

    std::vector<float> a(2048, 0.5f), b(2048, 0.25f), c(2048);
    float* rows[2] = {a.data(), b.data()};
    // Two output rows of 1024 share one vector; 512 frames at a ratio of 1.3 are at most 666, so
    // neither row overruns.
    float* outRows[2] = {c.data(), c.data() + 1024};
    {
        NoAllocation guard;
        fft->vezfFFT(c.data(), a.data()); // the first transform also builds the tables
        fft->vezfIFFT(a.data(), c.data());
        const int lengths[2] = {256, 256};
        ccf->vezfCcf(c.data(), a.data(), b.data(), lengths);
        resampler.ProcessData(rows, 512, outRows, 1.3f);
        resampler.Reset();
        // The two reads, 512 + 188, use up the 700 frames handed in, the second one after the
        // caller's pointers have been released.
        queue.SetDataPtr(rows, 700);
        queue.GetBlockPostIncrement(outRows, 512);
        queue.ReleaseDataPtr();
        queue.GetBlockPostIncrement(outRows, 188);
        queue.Reset(false);
        float value = 0;
        int index = 0;
        vezfRealFindMax(a.data(), &value, &index, 2048);
        vezfCompPhase(c.data(), a.data(), 512);
        vezfPrincArg(c.data(), c.data(), 512);
        guard.expectNone("numeric objects");
    }
    vezfFFTDestroyInstance(fft);
    vezfCCFDestroyInstance(ccf);
}

TEST(EngineAllocation, SchedulerPathsDoNotAllocateAfterInit)
{
    auto* core = new MockCore(2, 44100.0f);
    CVorarorarV3Direct scheduler(2, core);
    ASSERT_EQ(scheduler.Init(), 0);

    std::vector<float> left(100000, 0.1f), right(100000, -0.1f), outLeft(8192), outRight(8192);
    float* out[2] = {outLeft.data(), outRight.data()};
    int fed = 0;
    // Captures fed by reference, so each call points at the first frame not yet counted as
    // consumed.
    auto input = [&](float** pointers) {
        pointers[0] = left.data() + fed;
        pointers[1] = right.data() + fed;
        return pointers;
    };
    float* in[2];

    // Starts after Init and the vectors, whose allocations are allowed. Being declared last it is
    // destroyed first, so the scheduler is torn down with the previous allocator functions back in
    // place.
    NoAllocation guard;
    // The second round runs on a scheduler that has been used, flushed and reset, and passes 0
    // instead of 1 as the last argument of PreProcessData.
    for (int round = 0; round < 2; ++round)
    {
        const int preFrames = scheduler.GetPreFramesNeeded();
        scheduler.PreProcessData(input(in), preFrames, out, round == 0 ? 1 : 0);
        fed += preFrames;
        for (int block = 0; block < 8; ++block)
        {
            // Asked anew for every block, because the scheduler decides how many frames it wants
            // next; the step count is likewise read only after the input is in.
            const int needed = scheduler.GetFramesNeeded();
            scheduler.ProcessData(input(in), needed);
            fed += needed;
            const int steps = scheduler.GetNumOfProcessCalls();
            for (int i = 0; i < steps; ++i)
                scheduler.ProcessData();
            scheduler.GetFramesProcessed();
            scheduler.GetProcessedData(out);
        }
        float pitch = 1.0f;
        scheduler.SetStretchPitchQFactor(1.25f, pitch, true);
        scheduler.ProcessBlockIntern(input(in), scheduler.GetFramesNeeded(), out);
        // The call in the condition does the draining, and the loop ends once no frames come back.
        while (scheduler.FlushBuffer(out) > 0)
        {
        }
        scheduler.Reset();
    }
    guard.expectNone("scheduler");
}

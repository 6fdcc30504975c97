/*
 * Plays notes through the stretch and pitch engine by way of its public interface and checks
 * argument refusals, buffer bounds, allocations, resets, holds and broken input. A typical test
 * makes an engine, sizes its Rows from GetMaxFramesNeeded, sets the factors, primes with
 * PreProcessData, repeats playBlock and ends with FlushBuffer until nothing more comes. Several
 * tests play two engines side by side and compare them sample by sample, so both must get the same
 * input and the same calls in the same order. The allocator functions are shared by all engines,
 * so a test that replaces them puts the previous ones back.
 */
#include "Engine/Core/CVorarorarCoreBase.h"
#include "Engine/Interface/CVorarorarProV3Direct.h"
#include "Engine/Memory/vezAllocator.h"
#include "Engine/ResultCodes.h"
#include "Engine/Support/SignalMeasure.h"
#include "Support/AllocationCounter.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <cmath>
#include <cstring>
#include <limits>
#include <memory>
#include <random>
#include <vector>

namespace
{
// Engines come from CreateInstance and have to be given back through DestroyInstance. unique_ptr
// does not call its deleter for a null pointer, so an engine that was never made needs no special
// case.
struct EngineDeleter
{
    void operator()(CVorarorarProV3DirectIf* engine) const { CVorarorarProV3DirectIf::DestroyInstance(engine); }
};
using EnginePtr = std::unique_ptr<CVorarorarProV3DirectIf, EngineDeleter>;

// Core version 0 with a minimum combined factor of 0.05. The check is an EXPECT because gtest's
// ASSERT macros return without a value and so cannot be used here; after a failed creation the
// caller gets a null pointer.
EnginePtr makeEngine(int channels, float rate)
{
    CVorarorarProV3DirectIf* engine = nullptr;
    EXPECT_EQ(CVorarorarProV3DirectIf::CreateInstance(engine, channels, rate, 0, 0.05f), k_resultOk);
    return EnginePtr(engine);
}

// Channel rows backed by vectors, so a write past their end is caught by the sanitizers.
struct Rows
{
    // The row pointers are taken once, here. The vectors in storage must not be resized later, and
    // a copied Rows would still point into the rows of the original.
    Rows(int channels, int frames)
        : storage(static_cast<std::size_t>(channels), std::vector<float>(static_cast<std::size_t>(frames), 0.0f))
    {
        for (auto& row : storage)
            pointers.push_back(row.data());
    }
    float** data() { return pointers.data(); }
    // Refills the rows in place: the pointers handed to the engine stay valid.
    void fill(unsigned seed, float amplitude = 0.3f)
    {
        // The seed goes up by one per row, so the channels differ: two rows filled from seed 3 use
        // 3 and 4. A test that needs equal channels has to copy one row over the other afterwards.
        for (auto& row : storage)
        {
            const auto noise = SignalMeasure::noise(static_cast<int>(row.size()), seed++, amplitude);
            std::copy(noise.begin(), noise.end(), row.begin());
        }
    }
    std::vector<std::vector<float>> storage;
    std::vector<float*> pointers;
};

// Reads the factor from the core itself rather than from a setter's answer, which is how a test
// can tell that a refused call had no effect. The cast to a reference throws std::bad_cast if the
// engine is of another class.
float currentStretch(CVorarorarProV3DirectIf& engine)
{
    return dynamic_cast<CVorarorarProV3Direct&>(engine).GetScheduler().GetCore()->getStretchFactor();
}

// Feeds one block the way a voice does and returns the frames delivered.
int playBlock(CVorarorarProV3DirectIf& engine, Rows& in, Rows& out)
{
    // The order matters: the request is read before the input goes in, the step count after it,
    // and the output is collected once the last step has run. The count is read once, so nothing a
    // step does can change the length of the loop. The caller's rows must hold the whole request,
    // since it is not limited here.
    const int needed = engine.GetFramesNeeded();
    engine.ProcessData(in.data(), needed);
    const int steps = engine.GetNumOfProcessCalls();
    for (int i = 0; i < steps; ++i)
        engine.ProcessData();
    return engine.GetProcessedData(out.data());
}
} // namespace

TEST(CVorarorarProV3DirectFactory, ArgumentChecks)
{
    struct Case
    {
        int channels;
        float rate;
        float minFactor;
        int expected;
        bool untouched;
    };
    // An address that is never dereferenced. Starting from it instead of null lets the test tell a
    // pointer that was left alone from one that was set to null.
    CVorarorarProV3DirectIf* const sentinel = reinterpret_cast<CVorarorarProV3DirectIf*>(0x10);
    // Just one case ends with null instead of the sentinel: 0.001 is positive and below the upper
    // bound, and its refusal comes with the pointer already cleared. The others return before they
    // touch it.
    for (const Case& c : {Case{2, 7999.0f, 0.05f, k_resultSampleRateOutOfRange, true},
                          Case{2, 384001.0f, 0.05f, k_resultSampleRateOutOfRange, true},
                          Case{2, std::numeric_limits<float>::quiet_NaN(), 0.05f, k_resultSampleRateOutOfRange, true},
                          Case{0, 44100.0f, 0.05f, k_resultChannelCountOutOfRange, true},
                          Case{49, 44100.0f, 0.05f, k_resultChannelCountOutOfRange, true},
                          Case{2, 44100.0f, 0.0f, k_resultInvalidArgument, true},
                          Case{2, 44100.0f, -1.0f, k_resultInvalidArgument, true},
                          Case{2, 44100.0f, 0.001f, k_resultInvalidArgument, false},
                          Case{2, 44100.0f, 1.01f, k_resultInvalidArgument, true},
                          Case{2, 44100.0f, 1.0e7f, k_resultInvalidArgument, true},
                          Case{2, 44100.0f, std::numeric_limits<float>::infinity(), k_resultInvalidArgument, true}})
    {
        CVorarorarProV3DirectIf* instance = sentinel;
        EXPECT_EQ(CVorarorarProV3DirectIf::CreateInstance(instance, c.channels, c.rate, 0, c.minFactor), c.expected)
            << c.channels << " channels, " << c.rate << " Hz, factor " << c.minFactor;
        EXPECT_EQ(instance, c.untouched ? sentinel : nullptr);
    }
    // Both ends of the rate range belong to it: 8000 and 384000 are taken, while 7999 and 384001
    // are refused above.
    for (float rate : {8000.0f, 384000.0f})
    {
        CVorarorarProV3DirectIf* instance = nullptr;
        ASSERT_EQ(CVorarorarProV3DirectIf::CreateInstance(instance, 1, rate, 0, 0.05f), k_resultOk) << rate;
        CVorarorarProV3DirectIf::DestroyInstance(instance);
    }
    CVorarorarProV3DirectIf* instance = nullptr;
    ASSERT_EQ(CVorarorarProV3DirectIf::CreateInstance(instance, 2, 44100.0f, 1, 0.05f), k_resultOk);
    CVorarorarProV3DirectIf::DestroyInstance(instance);
}

TEST(CVorarorarProV3DirectFactory, OutOfMemoryIsAResultCode)
{
    // The exception must not leave CreateInstance; it has to arrive as a result code. The lambda
    // captures nothing, which is what lets it convert to the plain function pointer the allocator
    // takes.
    const auto refuse = [](int, vezAlloc::MemoryAlignment_t) -> void* { throw std::bad_alloc(); };
    const auto previous = vezAllocator::setFunctions({refuse, &vezAllocator::defaultRealloc, &vezAllocator::defaultFree});
    // Starts out non-null, so that the null check at the end proves the factory cleared it.
    CVorarorarProV3DirectIf* instance = reinterpret_cast<CVorarorarProV3DirectIf*>(0x10);
    const int result = CVorarorarProV3DirectIf::CreateInstance(instance, 2, 44100.0f, 0, 0.05f);
    // The previous functions go back before the checks, so nothing that runs after the creation
    // meets the refusing allocator.
    vezAllocator::setFunctions(previous);
    EXPECT_EQ(result, k_resultOutOfMemory);
    EXPECT_EQ(instance, nullptr);
}

TEST(CVorarorarProV3Direct, RefusedFactorsKeepThePreviousOnes)
{
    const auto engine = makeEngine(2, 44100.0f);
    float pitch = 1.0f;
    // A stretch other than 1 is set first, so that a refused call which fell back to 1 would show
    // as a change.
    ASSERT_EQ(engine->SetStretchPitchQFactor(1.3f, pitch, true), k_resultOk);
    const float before = currentStretch(*engine);
    // The first entry lies below the engine's floor of 0.05. For the pair 4 and 0.0295 the product
    // is 0.118, well above that floor, so only the limit on the pitch itself can refuse it.
    for (const auto& [stretch, p] : std::vector<std::pair<float, float>>{
             {0.04f, 1.0f}, {0.0f, 1.0f}, {-1.0f, 1.0f}, {1.0f, 0.0f}, {1.0f, -2.0f},
             {std::numeric_limits<float>::quiet_NaN(), 1.0f}, {1.0f, std::numeric_limits<float>::infinity()},
             // Beyond the pitches the buffers hold: -61 semitones at a stretch where the combined
             // factor is fine, and far upwards.
             {4.0f, 0.0295f}, {4.0f, 0.031f}, {1.0f, 64.5f}, {1.0f, 8.6e9f}})
    {
        // The setters may write back the factor that has the Q in their name, as the clamped
        // stretch further down shows, so each call gets its own copy and the table entry stays as
        // it is.
        float q = p;
        EXPECT_EQ(engine->SetStretchPitchQFactor(stretch, q, true), k_resultFactorRefused) << stretch << " x " << p;
        float s = stretch;
        EXPECT_EQ(engine->SetStretchQPitchFactor(s, p, true), k_resultFactorRefused) << stretch << " x " << p;
        EXPECT_EQ(currentStretch(*engine), before);
    }
    for (float formant : {0.0f, -1.0f, std::numeric_limits<float>::quiet_NaN(), 1.0e20f, 17.0f, 0.06f})
        EXPECT_EQ(engine->SetEnvelopeFactor(formant), k_resultInvalidArgument) << formant;
    // An accepted value after the refusals shows that they did not leave the setter refusing
    // everything.
    EXPECT_EQ(engine->SetEnvelopeFactor(1.1f), k_resultOk);
}

// The extremes every entry point accepts, on every core: the vectors behind the rows let the
// sanitizers see any write past a buffer, and no request exceeds the promised maximum.
TEST(CVorarorarProV3Direct, ExtremeAcceptedFactorsStayInsideTheBuffers)
{
    struct Case
    {
        float minFactor;
        float stretch;
        float pitch;
    };
    // The cases sit on or near a limit. The third has the product 0.05 * 1.01 = 0.0505, one per
    // cent above its floor; 1 * 0.1 and 0.5 * 0.5 lie on theirs. The stretch of 1000 relies on
    // being clamped, because a stretch that is too large is not refused.
    const Case cases[] = {
        {0.05f, 4.0f, CVorarorarProV3DirectIf::k_minPitchFactor},
        {0.05f, 1000.0f, CVorarorarProV3DirectIf::k_minPitchFactor},
        {0.05f, 0.05f / CVorarorarProV3DirectIf::k_maxPitchFactor * 1.01f, CVorarorarProV3DirectIf::k_maxPitchFactor},
        {0.1f, 1.0f, 0.1f},
        {0.25f, 0.5f, 0.5f},
        {CVorarorarProV3DirectIf::k_maxMinCombinedFactor, 1.0f, 1.0f},
        {CVorarorarProV3DirectIf::k_maxMinCombinedFactor, 2.0f, 0.5f},
    };
    // Three cores, three pre-processing modes and seven cases make 63 engines.
    for (int version = 0; version <= 2; ++version)
        for (int mode = 0; mode <= 2; ++mode)
            for (const auto& c : cases)
            {
                SCOPED_TRACE(testing::Message() << "core " << version << ", mode " << mode << ", minimum " << c.minFactor
                                                << ", stretch " << c.stretch << ", pitch " << c.pitch);
                CVorarorarProV3DirectIf* raw = nullptr;
                ASSERT_EQ(CVorarorarProV3DirectIf::CreateInstance(raw, 2, 48000.0f, version, c.minFactor), k_resultOk);
                EnginePtr engine(raw);
                float pitch = c.pitch;
                ASSERT_EQ(engine->SetStretchPitchQFactor(c.stretch, pitch, false), k_resultOk);
                ASSERT_EQ(engine->SetEnvelopeFactor(CVorarorarProV3DirectIf::k_maxEnvelopeFactor), k_resultOk);
                const int maxIn = engine->GetMaxFramesNeeded();
                Rows in(2, maxIn);
                // A pitch of 0.05 is accepted elsewhere in these tests, so the divisor is at most
                // 0.05 and the rows hold at least 20 times the largest request. The tighter output
                // bound is the subject of the next test.
                Rows out(2, static_cast<int>(static_cast<float>(maxIn) / CVorarorarProV3DirectIf::k_minPitchFactor));
                in.fill(3);
                ASSERT_LE(engine->GetPreFramesNeeded(), maxIn);
                engine->PreProcessData(in.data(), engine->GetPreFramesNeeded(), out.data(), mode);
                for (int block = 0; block < 8; ++block)
                {
                    // This has to come before playBlock, which hands over the full request: a
                    // larger one would read past the end of the input rows.
                    ASSERT_LE(engine->GetFramesNeeded(), maxIn) << "block " << block;
                    ASSERT_GE(playBlock(*engine, in, out), 0);
                }
            }
}

// Callers size their output buffers by the largest input request: the start, every collected
// cycle and every flush must fit in it at the slowest, lowest factors at every rate.
TEST(CVorarorarProV3Direct, NoCallWritesMoreFramesThanTheLargestInputRequest)
{
    struct Case
    {
        float stretch; // above the largest: clamped to it
        float pitch;
    };
    const Case cases[] = {
        {1.0e6f, CVorarorarProV3DirectIf::k_minPitchFactor},
        {1.0e6f, 1.0f},
        {4.0f, CVorarorarProV3DirectIf::k_minPitchFactor},
        {0.05f, 1.0f},
    };
    for (const float rate : {8000.0f, 48000.0f, 384000.0f})
        for (const auto& c : cases)
        {
            SCOPED_TRACE(testing::Message() << rate << " Hz, stretch " << c.stretch << ", pitch " << c.pitch);
            const auto engine = makeEngine(2, rate);
            // The call writes the clamped value back, so the table entry is copied first.
            float stretch = c.stretch;
            ASSERT_EQ(engine->SetStretchQPitchFactor(stretch, c.pitch, false), k_resultOk);
            const int maxIn = engine->GetMaxFramesNeeded();
            Rows in(2, maxIn);
            // The output rows hold exactly the largest request and no more, so a single frame too
            // many is a write past the end of a vector, even if the returned count were right.
            Rows out(2, maxIn);
            in.fill(7);
            const int pre = engine->GetPreFramesNeeded();
            ASSERT_LE(pre, maxIn);
            ASSERT_LE(engine->PreProcessData(in.data(), pre, out.data(), 1), maxIn);
            for (int block = 0; block < 12; ++block)
            {
                // The block is written out instead of using playBlock because GetFramesProcessed
                // has to be checked between the last step and the collection: it tells how much
                // GetProcessedData is about to write.
                engine->ProcessData(in.data(), engine->GetFramesNeeded());
                const int steps = engine->GetNumOfProcessCalls();
                for (int i = 0; i < steps; ++i)
                    engine->ProcessData();
                ASSERT_LE(engine->GetFramesProcessed(), maxIn) << "block " << block;
                ASSERT_LE(engine->GetProcessedData(out.data()), maxIn) << "block " << block;
            }
            int flushes = 0;
            // The 1 only gets the loop started. It ends at the first call that delivers less than
            // one frame, and the limit of 400 turns a flush that never ends into a failed check.
            for (int flushed = 1; flushed >= 1 && flushes < 400; ++flushes)
            {
                flushed = engine->FlushBuffer(out.data());
                ASSERT_LE(flushed, maxIn) << "flush " << flushes;
            }
            EXPECT_LT(flushes, 400) << "the flush never ended";
        }
}

TEST(CVorarorarProV3Direct, FactorsAreRefusedWhilePrimed)
{
    const auto engine = makeEngine(1, 44100.0f);
    Rows in(1, engine->GetMaxFramesNeeded());
    Rows out(1, 1 << 17);
    engine->PreProcessData(in.data(), engine->GetPreFramesNeeded(), out.data(), 1);
    float pitch = 1.0f;
    // Between the pre-processing pass and the first block the engine refuses new factors, so a
    // note's factors have to be set before PreProcessData. One played block lifts this, as the
    // second attempt shows.
    EXPECT_EQ(engine->SetStretchPitchQFactor(2.0f, pitch, true), k_resultFactorRefused);
    playBlock(*engine, in, out);
    EXPECT_EQ(engine->SetStretchPitchQFactor(2.0f, pitch, true), k_resultOk);
}

TEST(CVorarorarProV3Direct, HugeStretchIsClampedToWhatTheBuffersHold)
{
    const auto engine = makeEngine(2, 44100.0f);
    // At pitch 0.05 the product is 50000, far above the floor, so the call succeeds and writes the
    // clamped stretch back into this variable.
    float stretch = 1.0e6f;
    ASSERT_EQ(engine->SetStretchQPitchFactor(stretch, 0.05f, true), k_resultOk);
    EXPECT_LE(stretch, dynamic_cast<CVorarorarProV3Direct&>(*engine).GetMaxStretch() + 0.01f);
    Rows in(2, engine->GetMaxFramesNeeded());
    Rows out(2, 1 << 17);
    in.fill(4);
    engine->PreProcessData(in.data(), engine->GetPreFramesNeeded(), out.data(), 1);
    for (int block = 0; block < 20; ++block)
        EXPECT_GE(playBlock(*engine, in, out), 0);
}

TEST(CVorarorarProV3Direct, PlayingAllocatesNothing)
{
    // The engine and both sets of rows are made before the counting starts; from there on, only
    // the playing itself can raise the counts.
    const auto engine = makeEngine(2, 48000.0f);
    Rows in(2, engine->GetMaxFramesNeeded());
    Rows out(2, 1 << 17);
    in.fill(8);

    // It is static because the lambdas below must capture nothing to convert to function pointers,
    // and such a lambda can still reach a static variable.
    static std::atomic<int> engineAllocations{0};
    const auto previous = vezAllocator::setFunctions(
        {[](int size, vezAlloc::MemoryAlignment_t alignment) {
             ++engineAllocations;
             return vezAllocator::defaultMalloc(size, alignment);
         },
         [](void* p, int size, vezAlloc::MemoryAlignment_t alignment) {
             ++engineAllocations;
             return vezAllocator::defaultRealloc(p, size, alignment);
         },
         &vezAllocator::defaultFree});
    // A static keeps its value when the test is repeated within one process, so it is cleared
    // before each run.
    engineAllocations = 0;
    std::size_t heapAllocations = 0;
    {
        // Two counts are kept: the engine's own allocator above, and the heap as this counter sees
        // it. The scope ends the counter before the checks run, as those may allocate themselves.
        Verod::Testing::AllocationCounter counter;
        for (int note = 0; note < 2; ++note)
        {
            // Two notes are played so that Reset, the setters and the pre-processing pass are
            // counted on a used engine too. The change at block 30 covers new factors in the
            // middle of a note.
            engine->Reset();
            float pitch = note == 0 ? 1.2f : 0.8f;
            engine->SetStretchPitchQFactor(note == 0 ? 1.5f : 0.7f, pitch, true);
            engine->SetEnvelopeFactor(note == 0 ? 1.1f : 1.0f);
            engine->PreProcessData(in.data(), engine->GetPreFramesNeeded(), out.data(), 1);
            for (int block = 0; block < 60; ++block)
            {
                playBlock(*engine, in, out);
                if (block == 30)
                {
                    pitch = 1.5f;
                    engine->SetStretchPitchQFactor(2.5f, pitch, true);
                }
            }
            for (int guard = 0; guard < 100 && engine->FlushBuffer(out.data()) > 0; ++guard)
            {
            }
        }
        heapAllocations = counter.count();
    }
    vezAllocator::setFunctions(previous);
    EXPECT_EQ(engineAllocations.load(), 0);
    EXPECT_EQ(heapAllocations, 0u);
}

TEST(CVorarorarProV3Direct, RandomCallSequencesStayInBounds)
{
    // The seed is fixed, so a failing sequence comes back on the next run with the same standard
    // library.
    std::mt19937 random(20261212);
    auto uniform = [&](double lo, double hi) { return std::uniform_real_distribution<double>(lo, hi)(random); };
    auto integer = [&](int lo, int hi) { return std::uniform_int_distribution<int>(lo, hi)(random); };
    for (int round = 0; round < 12; ++round)
    {
        const float rate = round == 0 ? 8000.0f : round == 1 ? 384000.0f : static_cast<float>(uniform(8000.0, 384000.0));
        // The number of channels falls as the rate rises, which bounds the memory and time of a
        // round. Rounds 0 and 1 pin the two ends of the rate range, and round 0 also takes the
        // full 48 channels.
        const int maxChannels = rate < 32000.0f ? 48 : rate < 64000.0f ? 12 : 3;
        const int channels = round == 0 ? 48 : integer(1, maxChannels);
        CVorarorarProV3DirectIf* raw = nullptr;
        ASSERT_EQ(CVorarorarProV3DirectIf::CreateInstance(raw, channels, rate, 0, 0.05f), k_resultOk);
        EnginePtr engine(raw);
        const int maxIn = engine->GetMaxFramesNeeded();
        Rows in(channels, std::max(maxIn, 8192));
        Rows out(channels, 2 * maxIn + 65536);
        in.fill(static_cast<unsigned>(round), 0.5f);
        SCOPED_TRACE(testing::Message() << channels << " channels at " << rate << " Hz");

        for (int op = 0; op < 40; ++op)
        {
            switch (integer(0, 9))
            {
            case 0:
            case 1:
            {
                // Drawing the logarithm evenly spreads the factors evenly over the octaves: as
                // many draws fall between 0.02 and 1.41 as between 1.41 and 100. About one in 21
                // is -1, and others lie below the floor. The results are not checked, because a
                // refusal is a valid outcome here.
                const float stretch = integer(0, 20) == 0 ? -1.0f : static_cast<float>(std::exp(uniform(std::log(0.02), std::log(100.0))));
                float pitch = static_cast<float>(std::exp(uniform(std::log(0.05), std::log(20.0))));
                engine->SetStretchPitchQFactor(stretch, pitch, integer(0, 1) == 1);
                engine->SetEnvelopeFactor(static_cast<float>(uniform(0.5, 2.0)));
                break;
            }
            case 2:
                engine->PreProcessData(in.data(), std::min(engine->GetPreFramesNeeded(), maxIn), out.data(), integer(0, 2));
                break;
            case 3:
                // The limit of 50 calls may stop the flush before the engine is empty, and the
                // next operation then starts from that state.
                for (int guard = 0; guard < 50 && engine->FlushBuffer(out.data()) > 0; ++guard)
                {
                }
                break;
            case 4:
                engine->Reset();
                break;
            // Five of the ten draws end here, so about half of all operations play a block.
            default:
            {
                // One block in four brings an arbitrary number of frames instead of the requested
                // one. Both are kept within maxIn, which the input rows are sure to hold.
                const int frames = integer(0, 3) == 0 ? integer(1, std::min(8192, maxIn)) : engine->GetFramesNeeded();
                engine->ProcessData(in.data(), std::min(frames, maxIn));
                // A block is cut off after 4000 steps, and collecting must then still return a
                // count that is not negative.
                const int steps = std::min(engine->GetNumOfProcessCalls(), 4000);
                for (int i = 0; i < steps; ++i)
                    engine->ProcessData();
                ASSERT_GE(engine->GetProcessedData(out.data()), 0);
                break;
            }
            }
        }
    }
}

TEST(CVorarorarProV3Direct, IdenticalChannelsStayIdenticalPerStereoMode)
{
    // Mode 0 runs the single-precision sum/difference transform and its inverse (identical
    // within rounding); mode 1 processes the channels as they are (bit-identical).
    struct Case
    {
        int mode;
        double tolerance;
    };
    for (const Case& c : {Case{0, 1e-6}, Case{1, 0.0}})
    {
        const auto engine = makeEngine(2, 44100.0f);
        engine->SetStereoInputMode(c.mode);
        float stretch = 1.7f;
        ASSERT_EQ(engine->SetStretchQPitchFactor(stretch, 1.2f, true), k_resultOk);
        Rows in(2, engine->GetMaxFramesNeeded());
        Rows out(2, 1 << 17);
        in.fill(21);
        // fill gives each row its own noise, so the second channel is overwritten with the first.
        std::copy(in.storage[0].begin(), in.storage[0].end(), in.storage[1].begin());
        double largest = 0.0;
        // Looks only at the frames the last call delivered. Each call writes from the start of the
        // rows again, so the comparison has to follow it directly.
        auto compare = [&](int frames) {
            for (int i = 0; i < frames; ++i)
                largest = std::max(largest, static_cast<double>(std::fabs(out.storage[0][static_cast<std::size_t>(i)] - out.storage[1][static_cast<std::size_t>(i)])));
        };
        compare(engine->PreProcessData(in.data(), engine->GetPreFramesNeeded(), out.data(), 1));
        for (int block = 0; block < 100; ++block)
            compare(playBlock(*engine, in, out));
        EXPECT_LE(largest, c.tolerance) << "mode " << c.mode;
    }
}

namespace
{
// The factors a note starts with; playNote changes stretch and pitch half-way through and leaves
// the envelope factor alone.
struct NoteFactors
{
    float stretch;
    float pitch;
    float envelope;
};

// One note the way a voice plays it: priming, blocks with a factor change half-way, then up to
// flushes run-out calls (all of them when negative). A note cut in the middle of a cycle leaves
// its input queued and half of its steps run.
std::vector<float> playNote(CVorarorarProV3DirectIf& engine, Rows& in, Rows& out, const NoteFactors& factors, int blocks,
                            int flushes = -1, bool cutMidCycle = false)
{
    // Only the first channel is kept, and a negative frame count adds nothing.
    std::vector<float> played;
    auto keep = [&](int frames) { played.insert(played.end(), out.storage[0].begin(), out.storage[0].begin() + std::max(frames, 0)); };
    float pitch = factors.pitch;
    // The factors go in before the pre-processing pass, because a primed engine refuses them.
    engine.SetStretchPitchQFactor(factors.stretch, pitch, true);
    engine.SetEnvelopeFactor(factors.envelope);
    keep(engine.PreProcessData(in.data(), engine.GetPreFramesNeeded(), out.data(), 1));
    for (int block = 0; block < blocks; ++block)
    {
        keep(playBlock(engine, in, out));
        if (block == blocks / 2)
        {
            // The changes cancel in the product, 1.25 * 0.8 = 1, so the combined factor stays what
            // it was. A note that starts at stretch 0.06 goes on at 0.048 and pitch 1.25, again
            // 0.06 and still above the floor of 0.05.
            pitch = factors.pitch * 1.25f;
            engine.SetStretchPitchQFactor(factors.stretch * 0.8f, pitch, true);
        }
    }
    if (cutMidCycle)
    {
        // The input is taken but only half of the steps run, rounded down, so 7 steps become 3.
        // Nothing is collected, so the output of this cycle stays in the engine for the reset to
        // deal with.
        engine.ProcessData(in.data(), engine.GetFramesNeeded());
        for (int step = engine.GetNumOfProcessCalls() / 2; step > 0; --step)
            engine.ProcessData();
        return played;
    }
    // A negative count means up to 400 calls, 0 skips the run-out and 3 allows three calls. In
    // each case the first call that delivers nothing ends it.
    for (int flushed = 0; flushes < 0 ? flushed < 400 : flushed < flushes; ++flushed)
    {
        const int frames = engine.FlushBuffer(out.data());
        if (frames < 1)
            break;
        keep(frames);
    }
    return played;
}
} // namespace

// A reset clears only what the next note reads before writing it; whatever an earlier note left
// in the rest of the buffers must never reach the output.
TEST(CVorarorarProV3Direct, AResetEnginePlaysLikeANewOne)
{
    // The before fields describe the note that dirties the engine, and note is the one compared.
    // Zero blocks and zero flushes leave an engine that has only been primed.
    struct Case
    {
        const char* label;
        float rate;
        NoteFactors before;
        int beforeBlocks;
        int beforeFlushes;
        bool beforeCutMidCycle;
        NoteFactors note;
    };
    const Case cases[] = {
        { "plain after plain", 48000.0f, { 1.0f, 1.0f, 1.0f }, 40, -1, false, { 1.0f, 1.0f, 1.0f } },
        { "fast and low after slow and high", 48000.0f, { 3.0f, 2.0f, 1.0f }, 40, -1, false, { 0.3f, 0.5f, 1.0f } },
        { "formants after a note cut between blocks", 44100.0f, { 0.8f, 1.3f, 1.0f }, 40, 0, false, { 1.4f, 0.9f, 1.3f } },
        { "after a note cut in its run-out", 48000.0f, { 1.7f, 0.7f, 1.0f }, 25, 3, false, { 1.0f, 1.1f, 1.0f } },
        { "after a note cut in a cycle", 48000.0f, { 0.5f, 1.5f, 1.2f }, 17, 0, true, { 1.0f, 1.0f, 1.0f } },
        { "after a note cut while priming", 44100.0f, { 2.0f, 1.0f, 1.0f }, 0, 0, false, { 1.0f, 1.0f, 1.0f } },
        { "slow after the fastest", 48000.0f, { 0.06f, 1.0f, 0.8f }, 40, -1, false, { 2.0f, 1.0f, 1.0f } },
        { "fastest after slow", 44100.0f, { 4.0f, 1.0f, 1.0f }, 40, 0, false, { 0.06f, 1.0f, 1.0f } },
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE(c.label);
        // Made before the allocator is replaced, so the reference engine does not get the filled
        // memory.
        const auto fresh = makeEngine(2, c.rate);
        // The second engine's memory starts out full of loud values, so a read of anything that
        // was never written shows in its output.
        const auto previous = vezAllocator::setFunctions(
            { [](int size, vezAlloc::MemoryAlignment_t alignment) {
                 // The memory still comes from defaultMalloc, so defaultFree can release it long
                 // after the replacement has been taken out again. Four bytes of 0x47 read as a
                 // float give about 51015, far above the 0.6 of the loudest input here.
                 void* p = vezAllocator::defaultMalloc(size, alignment);
                 if (p != nullptr)
                     std::memset(p, 0x47, static_cast<std::size_t>(size));
                 return p;
             },
              &vezAllocator::defaultRealloc, &vezAllocator::defaultFree });
        const auto used = makeEngine(2, c.rate);
        // Only the creation runs with the filling allocator.
        vezAllocator::setFunctions(previous);
        Rows in(2, fresh->GetMaxFramesNeeded());
        Rows out(2, 1 << 17);

        // The earlier note is louder than the compared one and made from other noise, so whatever
        // is left of it changes the samples of the next note.
        in.fill(31, 0.6f);
        playNote(*used, in, out, c.before, c.beforeBlocks, c.beforeFlushes, c.beforeCutMidCycle);
        used->Reset();

        in.fill(5);
        const auto expected = playNote(*fresh, in, out, c.note, 30);
        const auto actual = playNote(*used, in, out, c.note, 30);
        // The lengths have to agree before the loop, which indexes both vectors by the expected
        // one. The samples are compared exactly, since the same steps on the same input leave no
        // rounding difference to allow for.
        ASSERT_EQ(actual.size(), expected.size());
        for (std::size_t i = 0; i < expected.size(); ++i)
            ASSERT_EQ(actual[i], expected[i]) << "frame " << i;
    }
}

namespace
{
// Like makeEngine, but with a choice of core; the tests use versions 0 to 2.
EnginePtr makeEngineOfVersion(int version, int channels = 2, float rate = 48000.0f)
{
    CVorarorarProV3DirectIf* engine = nullptr;
    EXPECT_EQ(CVorarorarProV3DirectIf::CreateInstance(engine, channels, rate, version, 0.05f), k_resultOk);
    return EnginePtr(engine);
}

// Both channels of the frames a call delivered, appended to what was played so far.
void keepFrames(std::vector<float>& played, const Rows& out, int frames)
{
    // The channels are appended one after the other for each call, not interleaved, which suits
    // comparisons between engines that deliver the same counts. Callers often put the engine call
    // in the argument for frames: it runs before this body, so the rows already hold its output.
    for (const auto& row : out.storage)
        played.insert(played.end(), row.begin(), row.begin() + std::max(frames, 0));
}

// Plays blocks of in, then flushes to the end, keeping everything delivered.
void playToTheEnd(CVorarorarProV3DirectIf& engine, Rows& in, Rows& out, int blocks, std::vector<float>& played)
{
    for (int block = 0; block < blocks; ++block)
        keepFrames(played, out, playBlock(engine, in, out));
    // Both 0 and a negative return end the flush. The limit of 400 calls keeps the loop finite
    // without reporting anything.
    for (int flush = 0; flush < 400; ++flush)
    {
        const int frames = engine.FlushBuffer(out.data());
        if (frames < 1)
            break;
        keepFrames(played, out, frames);
    }
}

// Gives 0 for an empty vector, and std::max keeps the old peak when it is compared with a NaN. A
// test that takes a peak of 0 for silence therefore has to check for itself that something was
// played and, where NaN is possible, that the samples are finite.
float peakOf(const std::vector<float>& played)
{
    float peak = 0.0f;
    for (const float x : played)
        peak = std::max(peak, std::fabs(x));
    return peak;
}

// The length of a note in the refused-call test, counted across the call: a case with 10 blocks
// before it plays 50 after it, and the null flush case, with all 60 before, goes straight to the
// flush.
constexpr int k_blocksPerNote = 60;
} // namespace

// A refused call leaves the engine exactly as it was: what follows is what an engine that never
// got the call plays. The sync point's refinement used to move the core's hops before the
// refusal, and null outputs were dereferenced.
TEST(CVorarorarProV3Direct, RefusedCallsChangeNothing)
{
    using Call = int (*)(CVorarorarProV3DirectIf&);
    // A sync point a given distance past the nearest valid one.
    static const auto syncPoint = [](CVorarorarProV3DirectIf& engine, int inAhead, int outAhead, float pitch) {
        // Distances are counted from the nearest sync point the engine itself reports, so they
        // mean the same wherever playback stands. The helper is static so that the table's lambdas
        // can use it without a capture and still convert to Call.
        int inPos = 0, outPos = 0;
        engine.GetNextMinValidSyncPoint(inPos, outPos);
        return engine.SetNextSyncPoint(inPos + inAhead, outPos + outAhead, pitch, true);
    };
    struct Case
    {
        const char* label;
        int blocksBefore; // blocks played before the call; 0 = right after the pre-processing pass
        Call call;
        int expected;
    };
    // Ten million more input frames against no more output imply a stretch near 0, below the floor
    // of 0.05, and are refused as a factor. A point 4096 input frames before the nearest valid one
    // is refused as an argument.
    const Case cases[] = {
        {"sync point while primed", 0, [](CVorarorarProV3DirectIf& e) { return syncPoint(e, 4096, 8192, 1.0f); },
         k_resultFactorRefused},
        {"sync point below the minimum combined factor", 10,
         [](CVorarorarProV3DirectIf& e) { return syncPoint(e, 10000000, 0, 1.0f); }, k_resultFactorRefused},
        {"sync point too close", 10, [](CVorarorarProV3DirectIf& e) { return syncPoint(e, -4096, 0, 1.0f); },
         k_resultInvalidArgument},
        {"sync point at a pitch out of range", 10, [](CVorarorarProV3DirectIf& e) { return syncPoint(e, 4096, 4096, 65.0f); },
         k_resultFactorRefused},
        {"null output while primed", 0, [](CVorarorarProV3DirectIf& e) { return e.GetProcessedData(nullptr); }, 0},
        {"null output while playing", 10, [](CVorarorarProV3DirectIf& e) { return e.GetProcessedData(nullptr); }, 0},
        {"null flush output", k_blocksPerNote, [](CVorarorarProV3DirectIf& e) { return e.FlushBuffer(nullptr); }, 0},
    };
    for (int version = 0; version <= 2; ++version)
        for (const Case& c : cases)
        {
            SCOPED_TRACE(testing::Message() << c.label << ", core " << version);
            const auto untouched = makeEngineOfVersion(version);
            const auto refused = makeEngineOfVersion(version);
            Rows in(2, untouched->GetMaxFramesNeeded());
            Rows out(2, 1 << 17);
            in.fill(13);
            std::vector<float> expected, actual;
            // Both engines go through the same calls with the same rows, and the refused call is
            // the only difference between them. Any difference in the samples must then come from
            // that call.
            for (auto* engine : {untouched.get(), refused.get()})
            {
                auto& played = engine == untouched.get() ? expected : actual;
                float pitch = 1.1f;
                ASSERT_EQ(engine->SetStretchPitchQFactor(1.3f, pitch, true), k_resultOk);
                keepFrames(played, out, engine->PreProcessData(in.data(), engine->GetPreFramesNeeded(), out.data(), 1));
                for (int block = 0; block < c.blocksBefore; ++block)
                    keepFrames(played, out, playBlock(*engine, in, out));
                if (engine == refused.get())
                {
                    EXPECT_EQ(c.call(*engine), c.expected);
                }
                // Playing on to the very end also brings out changes that would show only several
                // blocks later or in the run-out.
                playToTheEnd(*engine, in, out, k_blocksPerNote - c.blocksBefore, played);
            }
            ASSERT_EQ(actual.size(), expected.size());
            EXPECT_TRUE(actual == expected);
        }
}

// A sync point far away implies a stretch far beyond the buffers: it is clamped as the setters
// clamp theirs, so no block delivers more than the largest input request, and at pitch 1 the
// output grows no faster than the largest stretch. (At the highest pitch the toggling takes
// input too rarely to measure the rate in a few blocks.)
TEST(CVorarorarProV3Direct, SyncPointStretchIsClampedLikeTheSetters)
{
    for (int version = 0; version <= 2; ++version)
        for (const float pitch : {1.0f, CVorarorarProV3DirectIf::k_maxPitchFactor})
        {
            SCOPED_TRACE(testing::Message() << "core " << version << ", pitch " << pitch);
            const auto engine = makeEngineOfVersion(version, 1);
            const float maxStretch = dynamic_cast<CVorarorarProV3Direct&>(*engine).GetMaxStretch();
            const int maxIn = engine->GetMaxFramesNeeded();
            Rows in(1, maxIn);
            Rows out(1, 1 << 20);
            in.fill(17);
            for (int block = 0; block < 4; ++block)
                playBlock(*engine, in, out);
            int inPos = 0, outPos = 0;
            engine->GetNextMinValidSyncPoint(inPos, outPos);
            float p = pitch;
            // The nearest valid input position with an output position close to the largest int
            // asks for an enormous stretch. Such a point is accepted and clamped, whereas one that
            // implies too small a stretch is refused, as the test above shows.
            ASSERT_EQ(engine->SetNextSyncPoint(inPos, std::numeric_limits<int>::max() - 10, p, false), k_resultOk);

            double framesIn = 0.0, framesOut = 0.0;
            for (int block = 0; block < 60; ++block)
            {
                // Read here as well as inside playBlock, because the rate check needs the input
                // count and playBlock returns only the output.
                const int needed = engine->GetFramesNeeded();
                const int delivered = playBlock(*engine, in, out);
                ASSERT_GE(delivered, 0);
                ASSERT_LE(delivered, maxIn) << "block " << block;
                // The first blocks after the change still carry output of the old stretch.
                if (block >= 8)
                {
                    // Blocks 8 to 59 are summed, 52 in all, so that the rate is an average and not
                    // the ratio of a single block.
                    framesIn += needed;
                    framesOut += delivered;
                }
            }
            if (pitch == 1.0f)
            {
                // Ten per cent are allowed for output that does not line up with the input
                // counted: with a largest stretch of 20, 1000 frames in may give up to 22000 out.
                EXPECT_LE(framesOut, 1.1 * static_cast<double>(maxStretch) * framesIn);
            }
        }
}

// After a reset nothing of the note before may be heard, however few frames the next note's
// first call brings: the pre-processing pass used to take its cross-fade from whatever the fade
// buffer held, and without the pass a first call shorter than a block replayed the old block.
TEST(CVorarorarProV3Direct, AResetEngineFedSilencePlaysSilence)
{
    for (int version = 0; version <= 2; ++version)
        for (const bool preProcessed : {true, false})
            for (const int firstFrames : {0, 1, 127, 128})
            {
                SCOPED_TRACE(testing::Message() << "core " << version << (preProcessed ? ", pre-processed" : ", direct")
                                                << ", " << firstFrames << " frames first");
                const auto engine = makeEngineOfVersion(version);
                Rows in(2, engine->GetMaxFramesNeeded());
                Rows out(2, 1 << 17);
                in.fill(29, 0.6f);
                float pitch = 1.0f;
                ASSERT_EQ(engine->SetStretchPitchQFactor(1.0f, pitch, true), k_resultOk);
                engine->PreProcessData(in.data(), engine->GetPreFramesNeeded(), out.data(), 1);
                std::vector<float> note;
                for (int block = 0; block < 25; ++block)
                    keepFrames(note, out, playBlock(*engine, in, out));
                // Without a loud first note the silence checked below would prove nothing about
                // the reset.
                ASSERT_GT(peakOf(note), 0.3f) << "the first note must be loud";

                engine->Reset();
                // Rows start out zeroed and are not filled here, so everything the engine gets
                // after the reset is exact silence.
                Rows silence(2, engine->GetMaxFramesNeeded());
                std::vector<float> played;
                if (preProcessed)
                    keepFrames(played, out, engine->PreProcessData(silence.data(), firstFrames, out.data(), 1));
                else
                {
                    // The path without a pre-processing pass: the first call brings firstFrames
                    // instead of what the engine asks for, and may bring none at all. The steps
                    // and the collection follow in the usual order.
                    ASSERT_EQ(engine->ProcessData(silence.data(), firstFrames), k_resultOk);
                    for (int steps = engine->GetNumOfProcessCalls(); steps > 0; --steps)
                        engine->ProcessData();
                    keepFrames(played, out, engine->GetProcessedData(out.data()));
                }
                playToTheEnd(*engine, silence, out, 30, played);
                ASSERT_FALSE(played.empty());
                // Exactly 0 is asked for, so even a faint rest of the first note fails.
                EXPECT_EQ(peakOf(played), 0.0f);
            }
}

// Held with its clock stopped the engine takes no input, so a flush could never end: it is
// refused without a change until the hold is released. Held with the clock running, it drains.
TEST(CVorarorarProV3Direct, FlushUnderHoldIsRefusedOrDrains)
{
    for (int version = 0; version <= 2; ++version)
        for (const bool keepTime : {false, true})
        {
            SCOPED_TRACE(testing::Message() << "core " << version << (keepTime ? ", keeping time" : ", time stopped"));
            const auto engine = makeEngineOfVersion(version);
            Rows in(2, engine->GetMaxFramesNeeded());
            Rows out(2, 1 << 17);
            in.fill(41);
            engine->PreProcessData(in.data(), engine->GetPreFramesNeeded(), out.data(), 1);
            for (int block = 0; block < 10; ++block)
                playBlock(*engine, in, out);
            // keepTime chooses between the two behaviours: false stops the clock, and the flush is
            // refused; true lets the time run on, and the flush reaches its end.
            ASSERT_EQ(engine->SetHold(true, keepTime), k_resultOk);
            if (!keepTime)
            {
                for (auto& row : out.storage)
                    std::fill(row.begin(), row.end(), 7.0f);
                // A refused flush returns 0, which differs from the negative value that marks the
                // end in the loop below.
                EXPECT_EQ(engine->FlushBuffer(out.data()), 0);
                EXPECT_EQ(peakOf(out.storage[0]), 7.0f) << "a refused flush wrote output";
                // Releasing the hold has to be enough to make the same engine drain.
                ASSERT_EQ(engine->SetHold(false, false), k_resultOk);
            }
            int calls = 0;
            // Only a negative return ends this loop, so calls that deliver 0 frames are allowed on
            // the way. An engine that never reports its end fails at the 400th call.
            while (engine->FlushBuffer(out.data()) >= 0)
                ASSERT_LT(++calls, 400) << "the flush never ends";
        }
}

// No input value can turn the output into NaN or infinity, nor reach undefined behaviour on the
// way (the sanitizer build sees the conversions): not one broken frame, nor audio at the limit.
TEST(CVorarorarProV3Direct, BadInputLeavesTheOutputFinite)
{
    const float limit = CVorarorarProV3DirectIf::k_maxInputMagnitude;
    struct Case
    {
        const char* label;
        float value;
        bool everywhere; // every frame at +-value instead of one frame
    };
    const Case cases[] = {
        {"one NaN frame", std::numeric_limits<float>::quiet_NaN(), false},
        {"one infinite frame", -std::numeric_limits<float>::infinity(), false},
        {"one frame of -1.75e38", -1.75e38f, false},
        {"one frame of 1.68e22", 1.68e22f, false},
        {"every frame at the clipping limit", limit, true},
        {"every frame at 3e38", 3e38f, true},
    };
    for (int version = 0; version <= 2; ++version)
        for (const Case& c : cases)
        {
            SCOPED_TRACE(testing::Message() << c.label << ", core " << version);
            const auto engine = makeEngineOfVersion(version);
            Rows in(2, engine->GetMaxFramesNeeded());
            Rows out(2, 1 << 17);
            in.fill(53);
            for (auto& row : in.storage)
            {
                // With everywhere set, each sample keeps the sign of the noise and takes the size
                // of the value, which gives a signal that jumps between the two extremes.
                // Otherwise one frame per row is replaced and the noise around it stays.
                if (c.everywhere)
                    for (float& x : row)
                        x = x < 0.0f ? -c.value : c.value;
                else
                    row[100] = c.value;
            }
            float pitch = 1.2f;
            ASSERT_EQ(engine->SetStretchPitchQFactor(1.3f, pitch, true), k_resultOk);
            std::vector<float> played;
            keepFrames(played, out, engine->PreProcessData(in.data(), engine->GetPreFramesNeeded(), out.data(), 1));
            // The flush is part of the check, since a broken value held in the engine's buffers
            // could come out as late as the run-out.
            playToTheEnd(*engine, in, out, 40, played);
            ASSERT_FALSE(played.empty());
            const auto bad = std::count_if(played.begin(), played.end(), [](float x) { return !std::isfinite(x); });
            EXPECT_EQ(bad, 0) << "of " << played.size();
        }
}

// A value that is no audio plays as silence: a broken frame in silence is not heard, where
// clipping it would give a full-scale click far above 0 dBFS. A frame at the limit is audio.
TEST(CVorarorarProV3Direct, ABrokenFrameInSilencePlaysAsSilence)
{
    const float limit = CVorarorarProV3DirectIf::k_maxInputMagnitude;
    const float infinity = std::numeric_limits<float>::infinity();
    // The boundary is pinned from both sides: nextafter gives the very next float above the limit,
    // which must be silent, while the limit itself must be heard.
    struct Case
    {
        const char* label;
        float value;
        bool heard;
    };
    const Case cases[] = {
        {"NaN", std::numeric_limits<float>::quiet_NaN(), false},
        {"+inf", infinity, false},
        {"-inf", -infinity, false},
        {"1e30", 1.0e30f, false},
        {"-1e30", -1.0e30f, false},
        {"just above the limit", std::nextafter(limit, infinity), false},
        {"the limit", limit, true},
    };
    for (int version = 0; version <= 2; ++version)
        for (const Case& c : cases)
        {
            SCOPED_TRACE(testing::Message() << c.label << ", core " << version);
            const auto engine = makeEngineOfVersion(version);
            // The same rows feed every call: the frame comes once in each block.
            Rows in(2, engine->GetMaxFramesNeeded());
            Rows out(2, 1 << 17);
            for (auto& row : in.storage)
                row[100] = c.value;
            float pitch = 1.2f;
            ASSERT_EQ(engine->SetStretchPitchQFactor(1.3f, pitch, true), k_resultOk);
            std::vector<float> played;
            keepFrames(played, out, engine->PreProcessData(in.data(), engine->GetPreFramesNeeded(), out.data(), 1));
            playToTheEnd(*engine, in, out, 20, played);
            ASSERT_FALSE(played.empty());
            // The peak alone would pass a NaN.
            ASSERT_TRUE(std::all_of(played.begin(), played.end(), [](float x) { return std::isfinite(x); }));
            // The rows are zero apart from the one frame, so any output at all comes from it. The
            // limit has to come through louder than full scale, and the refused values have to
            // leave exact silence.
            if (c.heard)
                EXPECT_GT(peakOf(played), 1.0f);
            else
                EXPECT_EQ(peakOf(played), 0.0f);
        }
}

// An engine's floor sizes what it holds for the slowest notes; at any factor both floors accept
// it plays the same samples. Low voices at high rates have the longest periods, which the
// smallest engines must still keep whole, and the largest stretch the smallest engine takes
// (its factors are the other's) has the longest blocks.
TEST(CVorarorarProV3Direct, TheFloorChangesWhatAnEngineHoldsNotWhatItPlays)
{
    struct Case
    {
        float rate;
        float stretch; // above the high floor's largest: clamped to it
        float pitch;
        bool hold; // held from the 40th block on, time kept
        float highFloor = CVorarorarProV3DirectIf::k_maxMinCombinedFactor; // played beside 0.05
    };
    const Case cases[] = {
        {8000.0f, 1.0f, 1.0f, false},
        {48000.0f, 3.0f, 1.0f, false},
        {384000.0f, 1.0f, 1.0f, false},
        {384000.0f, 3.0f, 1.0f, false},
        {384000.0f, 1.0f, CVorarorarProV3DirectIf::k_maxPitchFactor, false},
        {384000.0f, 1.0f, 1.0f, true},
        {48000.0f, 1000.0f, 1.0f, false, 0.5f},
        {8000.0f, 2.0f, 1.0f, false, 0.1f},
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE(testing::Message() << c.rate << " Hz, stretch " << c.stretch << ", pitch " << c.pitch
                                        << (c.hold ? ", held" : "") << ", floor " << c.highFloor);
        std::vector<float> played[2];
        // The high floor has to come first. Its engine has the smaller largest stretch and writes
        // the clamped value back into stretch, which is declared outside the loop, so the engine
        // with the 0.05 floor then plays the very same factor.
        const float floors[] = {c.highFloor, 0.05f};
        float stretch = c.stretch;
        for (int f = 0; f < 2; ++f)
        {
            CVorarorarProV3DirectIf* raw = nullptr;
            ASSERT_EQ(CVorarorarProV3DirectIf::CreateInstance(raw, 2, c.rate, 0, floors[f]), k_resultOk);
            EnginePtr engine(raw);
            ASSERT_EQ(engine->SetStretchQPitchFactor(stretch, c.pitch, false), k_resultOk);
            Rows in(2, engine->GetMaxFramesNeeded());
            // Each engine states its own largest request, and the two need not agree, so the rows
            // are sized anew for each.
            Rows out(2, static_cast<int>(static_cast<float>(engine->GetMaxFramesNeeded()) / CVorarorarProV3DirectIf::k_minPitchFactor));
            // A sung low note: a sawtooth at 110 Hz with vibrato, one continuous stream.
            double phase = 0.0;
            // phase and t live outside the lambda and carry on from call to call, so the tone runs
            // on without a jump whatever the block sizes are. Both start at 0 for each engine,
            // which gives the two the same stream.
            long long t = 0;
            auto next = [&](int frames) {
                for (int i = 0; i < frames; ++i, ++t)
                {
                    const double time = static_cast<double>(t) / static_cast<double>(c.rate);
                    // The frequency swings between 104.5 and 115.5 Hz five times a second. As it
                    // changes all the time, the phase is summed frame by frame instead of being
                    // worked out from the time.
                    phase += 110.0 * (1.0 + 0.05 * std::sin(2.0 * 3.14159265358979 * 5.0 * time)) / static_cast<double>(c.rate);
                    // Only the fraction of the phase counts, and it is mapped to the range from
                    // -0.3 up to 0.3: a phase of 2.25 gives 0.6 * 0.25 - 0.3 = -0.15.
                    const float x = static_cast<float>(0.6 * (phase - std::floor(phase)) - 0.3);
                    in.storage[0][static_cast<std::size_t>(i)] = x;
                    // The second channel is quieter, so the two differ and their difference is not
                    // silent.
                    in.storage[1][static_cast<std::size_t>(i)] = 0.7f * x;
                }
            };
            next(engine->GetPreFramesNeeded());
            keepFrames(played[f], out, engine->PreProcessData(in.data(), engine->GetPreFramesNeeded(), out.data(), 0));
            for (int block = 0; block < 120; ++block)
            {
                if (c.hold && block == 40)
                {
                    ASSERT_EQ(engine->SetHold(true, true), k_resultOk);
                }
                // Writes exactly as many frames as playBlock is about to request. The stream stays
                // continuous only because nothing that could change the request happens between
                // the two; the hold is therefore set before this line.
                next(engine->GetFramesNeeded());
                keepFrames(played[f], out, playBlock(*engine, in, out));
            }
        }
        // Equal lengths come first: they show that both engines delivered the same number of
        // frames, and the loop below relies on it.
        ASSERT_EQ(played[1].size(), played[0].size());
        for (std::size_t i = 0; i < played[0].size(); ++i)
            ASSERT_EQ(played[1][i], played[0][i]) << "sample " << i;
    }
}

// The Pro core ignores an auxiliary input, and its scheduler keeps no room for one: handed one
// anyway, at every factor class and at the start-up's scaled hops, the engine must neither write
// it anywhere nor play anything but what it plays without it.
TEST(CVorarorarProV3Direct, AnAuxiliaryInputChangesNothingOnTheProCore)
{
    const float stretches[] = {0.05f, 0.5f, 1.0f, 2.0f, 4.0f, 20.0f};
    for (const float stretch : stretches)
    {
        SCOPED_TRACE(stretch);
        std::vector<float> played[2];
        // The first pass plays without the auxiliary input and the second with it; a new engine
        // each time keeps the passes apart.
        for (int withAux = 0; withAux < 2; ++withAux)
        {
            auto engine = makeEngineOfVersion(0);
            const int maxIn = engine->GetMaxFramesNeeded();
            Rows in(2, maxIn), aux(2, maxIn), out(2, maxIn * 40);
            in.fill(11);
            // Louder than the main input and made from other seeds, so any part of it that got
            // into the output would change the samples.
            aux.fill(23, 0.9f);
            float s = stretch, pitch = 1.0f;
            engine->SetStretchPitchQFactor(s, pitch, true);
            keepFrames(played[withAux], out, engine->PreProcessData(in.data(), engine->GetPreFramesNeeded(), out.data(), 2));
            for (int block = 0; block < 40; ++block)
            {
                const int needed = engine->GetFramesNeeded();
                // The steps and the collection are the same in both passes; only the call that
                // takes the input differs.
                if (withAux != 0)
                    ASSERT_EQ(engine->ProcessData(in.data(), aux.data(), needed), k_resultOk);
                else
                    engine->ProcessData(in.data(), needed);
                for (int step = engine->GetNumOfProcessCalls(); step > 0; --step)
                    engine->ProcessData();
                keepFrames(played[withAux], out, engine->GetProcessedData(out.data()));
            }
        }
        // Two empty vectors would compare equal, so the first must hold something.
        ASSERT_FALSE(played[0].empty());
        EXPECT_EQ(played[0], played[1]);
    }
}

#include "Core/Error.h"
#include "Core/Sampler/Sampler.h"
#include "Core/Sampler/SamplerTestSupport.h"
#include "Core/Util/ResidentMemory.h"
#include "Engine/Interface/CVorarorarProV3DirectIf.h"
#include "Engine/Memory/vezAllocator.h"
#include "Support/AddressSpaceLimit.h"
#include "Support/AllocationRefusal.h"
#include "Support/ThreadSleep.h"

#include <gtest/gtest.h>

#include <unistd.h>


#include <algorithm>
#include <array>
#include <atomic>
#include <chrono>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <functional>
#include <future>
#include <iostream>
#include <iterator>
#include <memory>
#include <new>
#include <optional>
#include <set>
#include <sstream>
#include <string>
#include <string_view>
#include <thread>
#include <vector>

namespace
{
using Verod::Core::ModifierKind;
using Verod::Core::Sample::PlayableSample;
using Verod::Core::Sampler::SampleBankManager;
using Verod::Core::Sampler::Sampler;
using namespace Verod::Test;

constexpr double k_rate = 48000.0;
constexpr int k_block = 512;

class SamplerTest : public ::testing::Test
{
protected:
    static void SetUpTestSuite()
    {
        juce::MessageManager::getInstance()->setCurrentThreadAsMessageThread();
        s_files = new TestSampleFiles({ { "audio/corrupt.wav", corruptAudio() } }, samplerBankDescription(),
                                      sineWav(330.0, k_rate, 48000));
    }
    static void TearDownTestSuite()
    {
        delete s_files;
        s_files = nullptr;
        juce::MessageManager::deleteInstance();
    }

    void SetUp() override
    {
        sampler = std::make_unique<Sampler>();
        sampler->prepareActiveSamples(2, k_rate);
        manager.registerListener(sampler.get());
        bankId = manager.loadFile(s_files->path());
        ASSERT_TRUE(manager.setActiveSampleBank(bankId));
    }

    void TearDown() override
    {
        manager.unregisterListener(sampler.get());
        sampler.reset();
        // Completions posted before the sampler went are dropped here.
        juce::MessageManager::getInstance()->runDispatchLoopUntil(1);
    }

    // Assigns and waits for the worker's completion; returns what it reported.
    bool assign(int note, int sampleId)
    {
        auto result = std::make_shared<std::optional<bool>>();
        if (!sampler->assignSample(note, sampleId, [result](bool ok) { *result = ok; }))
            return false;
        EXPECT_TRUE(pumpMessagesUntil([result] { return result->has_value(); }));
        return result->value_or(false);
    }

    PlayableSample& voice(int note)
    {
        auto* assigned = sampler->getAssignedSample(note);
        EXPECT_NE(assigned, nullptr);
        return *assigned;
    }

    juce::AudioBuffer<float> render(const std::vector<BlockEvent>& events = {}, int numSamples = k_block)
    {
        juce::AudioBuffer<float> buffer(2, numSamples);
        buffer.clear();
        sampler->renderNextBlock(buffer, midiOf(events), 0, numSamples, playbackContext(k_rate));
        return buffer;
    }

    void renderFor(int numSamples)
    {
        for (int done = 0; done < numSamples; done += k_block)
            render();
    }

    static juce::MidiMessage on(int note, int channel = 1) { return juce::MidiMessage::noteOn(channel, note, 1.0f); }
    static juce::MidiMessage off(int note, int channel = 1) { return juce::MidiMessage::noteOff(channel, note); }

    static TestSampleFiles* s_files;
    SampleBankManager manager;
    int bankId = 0;
    std::unique_ptr<Sampler> sampler;
};

TestSampleFiles* SamplerTest::s_files = nullptr;

TEST_F(SamplerTest, WithoutABankNothingIsAssignedOrPlayed)
{
    Sampler idle;
    idle.prepareActiveSamples(2, k_rate);
    bool called = false;
    EXPECT_FALSE(idle.assignSample(60, 1, [&](bool) { called = true; }));
    juce::AudioBuffer<float> buffer(2, k_block);
    buffer.clear();
    idle.renderNextBlock(buffer, midiOf({ { 0, on(60) } }), 0, k_block, playbackContext(k_rate));
    EXPECT_EQ(buffer.getMagnitude(0, k_block), 0.0f);
    EXPECT_EQ(idle.getAssignedSample(60), nullptr);
    pumpMessagesUntil([] { return false; }, 20);
    EXPECT_FALSE(called);
}

TEST_F(SamplerTest, AssigningTwiceKeepsTheSecondAndCompletesInOrder)
{
    auto calls = std::make_shared<std::vector<std::string>>();
    EXPECT_TRUE(sampler->assignSample(60, 1, [calls](bool ok) { calls->push_back(ok ? "1 done" : "1 failed"); }));
    EXPECT_EQ(sampler->getAssignedSample(60), nullptr) << "silent while it is prepared";
    EXPECT_TRUE(sampler->assignSample(60, 2, [calls](bool ok) { calls->push_back(ok ? "2 done" : "2 failed"); }));
    ASSERT_TRUE(pumpMessagesUntil([calls] { return calls->size() == 2; }));
    // The first is built only when the worker took it up before the second arrived; either
    // way it reports first.
    EXPECT_EQ((*calls)[0].substr(0, 2), "1 ");
    EXPECT_EQ((*calls)[1], "2 done");
    EXPECT_EQ(voice(60).getSamplePtr(), manager.getSampleBank(bankId)->getSamples().at(2));
}

TEST_F(SamplerTest, RequestsReplacedBeforeTheWorkerReachesThemAreNotBuilt)
{
    // A key swept through samples faster than voices are built: every request but the last is
    // replaced while it waits, so the worker skips it instead of building it.
    constexpr int k_requests = 40;
    auto built = std::make_shared<std::vector<bool>>();
    for (int i = 0; i < k_requests; ++i)
        ASSERT_TRUE(sampler->assignSample(60, 1 + i % 14, [built](bool ok) { built->push_back(ok); }));
    ASSERT_TRUE(pumpMessagesUntil([built] { return built->size() == k_requests; }));
    EXPECT_TRUE(built->back());
    EXPECT_GT(std::count(built->begin(), built->end(), false), k_requests / 2);
    EXPECT_EQ(sampler->getKeyBinding(60).Status, Sampler::KeyStatus::Ready);
    EXPECT_EQ(voice(60).getSamplePtr(), manager.getSampleBank(bankId)->getSamples().at(1 + (k_requests - 1) % 14));
}

TEST_F(SamplerTest, ARateChangeWhileTheLatestAssignmentWaitsRebuildsTheLatestSample)
{
    // While a key's latest assignment waits for the worker, the voice of an earlier one that was
    // already being built stands in. A rate change then must rebuild the latest sample, not the
    // stand-in's. The worker is held before each build, so every round reaches that state.
    using Status = Sampler::KeyStatus;
    const auto& samples = manager.getSampleBank(bankId)->getSamples();
    HeldBuilds held(*sampler);
    for (int round = 0; round < 6; ++round)
    {
        SCOPED_TRACE(round);
        const int latest = 2 + round % 2;
        auto completions = std::make_shared<int>(0);
        held.close();
        ASSERT_TRUE(sampler->assignSample(60, 1, [completions](bool) { ++*completions; }));
        ASSERT_TRUE(held.waitUntilHolding(1)) << "the worker takes up the first assignment";
        ASSERT_TRUE(sampler->assignSample(60, latest, [completions](bool) { ++*completions; }));
        held.letThrough(1);
        ASSERT_TRUE(held.waitUntilHolding(latest)) << "the worker takes up the latest assignment";

        // The first assignment's voice stands in while the latest waits.
        EXPECT_EQ(sampler->getKeyBinding(60).Status, Status::Pending);
        ASSERT_TRUE(sampler->isAssignedSamplePrepared(60));
        EXPECT_EQ(voice(60).getSamplePtr(), samples.at(1));

        sampler->prepareActiveSamples(2, round % 2 == 0 ? 44100.0 : k_rate);
        held.open();
        ASSERT_TRUE(pumpMessagesUntil([this, completions] {
            return *completions >= 2 && sampler->getKeyBinding(60).Status != Status::Pending;
        }));
        EXPECT_EQ(sampler->getKeyBinding(60).Status, Status::Ready);
        EXPECT_EQ(sampler->getKeyBinding(60).SampleId, latest);
        EXPECT_EQ(voice(60).getSamplePtr(), samples.at(latest));
    }
}

TEST_F(SamplerTest, UnknownSampleIdIsRefusedAndTheNoteKeepsItsVoice)
{
    ASSERT_TRUE(assign(60, 1));
    bool called = false;
    EXPECT_FALSE(sampler->assignSample(60, 99, [&](bool) { called = true; }));
    pumpMessagesUntil([] { return false; }, 20);
    EXPECT_FALSE(called);
    EXPECT_EQ(voice(60).getSamplePtr(), manager.getSampleBank(bankId)->getSamples().at(1));
}

TEST_F(SamplerTest, SampleThatFailsToDecodeReportsFalseAndTheWorkerCarriesOn)
{
    EXPECT_FALSE(assign(62, 15));
    EXPECT_EQ(sampler->getAssignedSample(62), nullptr);
    EXPECT_TRUE(assign(64, 16));
}

// Lines of the text that contain what.
int linesWith(const std::string& text, const std::string& what)
{
    std::istringstream lines(text);
    int count = 0;
    for (std::string line; std::getline(lines, line);)
        count += line.find(what) != std::string::npos ? 1 : 0;
    return count;
}

// A sample's decoded audio goes once it is resampled, and is decoded again for the next rate.
// When that decoding fails, the key fails once, named, and the keys queued after it are built
// for the new rate: the worker never waits on the old rate's data as if it were coming.
TEST_F(SamplerTest, ASampleThatCannotBeDecodedAgainFailsItsKeyOnce)
{
    using Status = Sampler::KeyStatus;
    // Sample 1 has an entry of its own, stored as it is, so its bytes can be found in the file.
    const auto own = makeWav(sineWav(440.0, k_rate, 24000));
    auto description = samplerBankDescription();
    description.Samples[0].Audio = "audio/own.wav";
    TestSampleFiles files({ { "audio/own.wav", own }, { "audio/corrupt.wav", corruptAudio() } }, description,
                          sineWav(330.0, k_rate, 48000));
    ASSERT_TRUE(manager.setActiveSampleBank(manager.loadFile(files.path())));
    sampler->prepareActiveSamples(2, 44100.0);
    ASSERT_TRUE(assign(60, 1));
    ASSERT_TRUE(assign(62, 2));

    // The entry's header is spoilt in the file the bank still reads from.
    {
        juce::MemoryBlock bytes;
        ASSERT_TRUE(juce::File(files.path().string()).loadFileAsData(bytes));
        const std::string_view file(static_cast<const char*>(bytes.getData()), bytes.getSize());
        const std::string_view header(static_cast<const char*>(own.getData()), 64);
        const auto at = file.find(header);
        ASSERT_NE(at, std::string_view::npos);
        ASSERT_EQ(file.find(header, at + 1), std::string_view::npos);
        std::fstream spoilt(files.path(), std::ios::in | std::ios::out | std::ios::binary);
        spoilt.seekp(static_cast<std::streamoff>(at));
        spoilt.write("XXXX", 4);
    }

    std::ostringstream errors;
    Verod::Core::Error::s_output = &errors;
    sampler->prepareActiveSamples(2, k_rate);
    const bool settled = pumpMessagesUntil([this] {
        return sampler->getKeyBinding(60).Status != Status::Pending && sampler->getKeyBinding(62).Status != Status::Pending;
    });
    Verod::Core::Error::s_output = &std::cerr;
    ASSERT_TRUE(settled) << linesWith(errors.str(), "") << " error lines, the first: "
                         << errors.str().substr(0, errors.str().find('\n'));
    EXPECT_EQ(sampler->getKeyBinding(60).Status, Status::Failed);
    EXPECT_EQ(sampler->getAssignedSample(60), nullptr);
    EXPECT_EQ(linesWith(errors.str(), "\"Sample 1\" cannot be set up"), 1) << errors.str();
    EXPECT_LE(linesWith(errors.str(), ""), 2) << errors.str();
    EXPECT_EQ(sampler->getKeyBinding(62).Status, Status::Ready);
    render({ { 0, on(62) } });
    renderFor(9600);
    EXPECT_GT(render().getRMSLevel(0, 0, k_block), 0.05f) << "the next key plays at the new rate";
}

// The kernel ids of the process's threads.
std::set<pid_t> threadIds()
{
    std::set<pid_t> ids;
    for (const auto& entry : std::filesystem::directory_iterator("/proc/self/task"))
        ids.insert(static_cast<pid_t>(std::stol(entry.path().filename().string())));
    return ids;
}

// An error stream with room for a few lines that never allocates, so that a thread whose
// allocation was refused can still write its error line.
class FixedErrorStream : private std::streambuf, public std::ostream
{
public:
    FixedErrorStream() : std::ostream(static_cast<std::streambuf*>(this)) { clear(); }
    std::string text() const { return { m_text.data(), static_cast<size_t>(pptr() - pbase()) }; }
    void clear()
    {
        setp(m_text.data(), m_text.data() + m_text.size());
        std::ostream::clear();
    }

private:
    std::array<char, 1 << 16> m_text {};
};

// Whichever allocation of the prepare worker fails while it carries out an assignment (the first
// is the completion it posts when done), the key settles: it fails with its sample named, unless
// its voice could do without what was refused. The worker goes on, and later keys get voices.
TEST_F(SamplerTest, AnAllocationRefusedToThePrepareWorkerFailsOnlyItsKey)
{
    using Status = Sampler::KeyStatus;
    // A sampler of its own, whose one thread is the prepare worker until it is prepared.
    manager.unregisterListener(sampler.get());
    sampler.reset();
    const auto before = threadIds();
    sampler = std::make_unique<Sampler>();
    std::vector<pid_t> started;
    std::ranges::set_difference(threadIds(), before, std::back_inserter(started));
    ASSERT_EQ(started.size(), 1u);
    const pid_t worker = started.front();
    sampler->prepareActiveSamples(2, k_rate);
    manager.registerListener(sampler.get());
    ASSERT_TRUE(manager.setActiveSampleBank(manager.loadFile(s_files->path())));

    FixedErrorStream errors;
    Verod::Core::Error::s_output = &errors;
    int failed = 0;
    long skip = 0;
    for (bool refused = true; refused; ++skip)
    {
        errors.clear();
        const int sampleId = 1 + static_cast<int>(skip % 2);
        auto done = std::make_shared<std::optional<bool>>();
        {
            Verod::Testing::AllocationRefusal refusal(worker, skip);
            ASSERT_TRUE(sampler->assignSample(62, sampleId, [done](bool ok) { *done = ok; }));
            ASSERT_TRUE(pumpMessagesUntil([&] {
                const auto status = sampler->getKeyBinding(62).Status;
                return status == Status::Failed || (status == Status::Ready && done->has_value());
            })) << "allocation " << skip;
            refused = refusal.refused();
        }
        if (sampler->getKeyBinding(62).Status == Status::Ready)
            continue;
        ++failed;
        const auto name = "\"Sample " + std::to_string(sampleId) + "\" cannot be set up";
        EXPECT_EQ(linesWith(errors.text(), name), 1) << "allocation " << skip << ":\n" << errors.text();
    }
    Verod::Core::Error::s_output = &std::cerr;
    EXPECT_GT(failed, 0);

    ASSERT_TRUE(assign(64, 3)) << "a later key";
    render({ { 0, on(64) } });
    renderFor(9600);
    EXPECT_GT(render().getRMSLevel(0, 0, k_block), 0.05f);
}

// The worker's queue takes memory every few assignments; refused, the key fails at once, named,
// instead of waiting for a task that was never queued, and the call returns.
TEST_F(SamplerTest, AnAssignmentTheQueueCannotTakeFailsItsKey)
{
    using Status = Sampler::KeyStatus;
    FixedErrorStream errors;
    Verod::Core::Error::s_output = &errors;
    int refusals = 0;
    for (int round = 0; round < 40; ++round)
    {
        errors.clear();
        const int sampleId = 1 + round % 2;
        auto done = std::make_shared<std::optional<bool>>();
        std::function<void(bool)> onDone = [done](bool ok) { *done = ok; };
        bool accepted = false;
        bool refused = false;
        {
            Verod::Testing::AllocationRefusal refusal(gettid(), 0);
            ASSERT_NO_THROW(accepted = sampler->assignSample(62, sampleId, std::move(onDone))) << round;
            refused = refusal.refused();
        }
        EXPECT_TRUE(accepted) << round;
        ASSERT_TRUE(pumpMessagesUntil([&] {
            const auto status = sampler->getKeyBinding(62).Status;
            return status == Status::Failed || (status == Status::Ready && done->has_value());
        })) << round;
        if (!refused)
            continue;
        ++refusals;
        EXPECT_EQ(sampler->getKeyBinding(62).Status, Status::Failed) << round;
        const auto name = "\"Sample " + std::to_string(sampleId) + "\" cannot be set up: out of memory";
        EXPECT_EQ(linesWith(errors.text(), name), 1) << round << ":\n" << errors.text();
    }
    Verod::Core::Error::s_output = &std::cerr;
    EXPECT_GT(refusals, 0);
    ASSERT_TRUE(assign(64, 3)) << "a later key";
}

// Engine memory that runs out after a set number of blocks, counting the blocks still held.
struct ScarceEngineMemory
{
    static inline std::atomic<int> s_allowed { 0 };
    static inline std::atomic<int> s_held { 0 };

    static void* allocate(int size, vezAlloc::MemoryAlignment_t alignment)
    {
        if (s_allowed.fetch_sub(1) <= 0)
            throw std::bad_alloc();
        ++s_held;
        return vezAllocator::defaultMalloc(size, alignment);
    }
    static void* reallocate(void* block, int size, vezAlloc::MemoryAlignment_t alignment)
    {
        if (block == nullptr)
            return allocate(size, alignment);
        return vezAllocator::defaultRealloc(block, size, alignment);
    }
    static void release(void* block)
    {
        if (block != nullptr)
            --s_held;
        vezAllocator::defaultFree(block);
    }
};

// A voice whose engine cannot get memory leaves its key silent with the reason on the error
// stream, holds on to nothing it built, and the program goes on: the key takes a voice once
// memory is there again. A standby engine the voices share that cannot get memory costs no key:
// the voice plays, resetting its own engine at each note.
TEST_F(SamplerTest, AVoiceWhoseEnginesCannotGetMemoryLeavesItsKeySilent)
{
    // What one engine of a voice takes, counted once the process-wide tables exist.
    CVorarorarProV3DirectIf* engine = nullptr;
    ASSERT_EQ(CVorarorarProV3DirectIf::CreateInstance(engine, 2, static_cast<float>(k_rate), 0, 0.05f), 0);
    CVorarorarProV3DirectIf::DestroyInstance(engine);
    const vezAllocator::Functions scarce { &ScarceEngineMemory::allocate, &ScarceEngineMemory::reallocate,
                                           &ScarceEngineMemory::release };
    // Blocks an earlier run's voices took here and gave back through the normal functions are
    // still counted: each run counts from none.
    ScarceEngineMemory::s_held = 0;
    const auto normal = vezAllocator::setFunctions(scarce);
    ScarceEngineMemory::s_allowed = 1 << 30;
    ASSERT_EQ(CVorarorarProV3DirectIf::CreateInstance(engine, 2, static_cast<float>(k_rate), 0, 0.05f), 0);
    CVorarorarProV3DirectIf::DestroyInstance(engine);
    const int blocksPerEngine = (1 << 30) - ScarceEngineMemory::s_allowed.load();
    vezAllocator::setFunctions(normal);
    ASSERT_GT(blocksPerEngine, 0);
    ASSERT_EQ(ScarceEngineMemory::s_held.load(), 0);

    struct Case
    {
        const char* label;
        int allowed;
        bool voiceBuilt;
    };
    for (const Case& c : { Case { "the voice's engine refused", 0, false },
                           Case { "the shared standby refused", blocksPerEngine, true } })
    {
        SCOPED_TRACE(c.label);
        sampler->unassignSample(62);
        std::ostringstream errors;
        Verod::Core::Error::s_output = &errors;
        ScarceEngineMemory::s_allowed = c.allowed;
        vezAllocator::setFunctions(scarce);
        const bool built = assign(62, 2);
        vezAllocator::setFunctions(normal);
        Verod::Core::Error::s_output = &std::cerr;

        if (c.voiceBuilt)
        {
            EXPECT_TRUE(built);
            EXPECT_EQ(errors.str(), "");
            render({ { 0, on(62) } });
            renderFor(9600);
            EXPECT_GT(render().getRMSLevel(0, 0, k_block), 0.05f);
            render({ { 0, off(62) } });
            continue;
        }
        EXPECT_FALSE(built);
        EXPECT_EQ(sampler->getKeyBinding(62).Status, Sampler::KeyStatus::Failed);
        EXPECT_EQ(sampler->getAssignedSample(62), nullptr);
        EXPECT_EQ(ScarceEngineMemory::s_held.load(), 0) << "engine blocks kept by a voice that was never built";
        EXPECT_NE(errors.str().find("\"Sample 2\" cannot be set up"), std::string::npos) << errors.str();
        EXPECT_NE(errors.str().find("out of memory"), std::string::npos) << errors.str();
        EXPECT_EQ(render({ { 0, on(62) } }).getMagnitude(0, k_block), 0.0f);
        render({ { 0, off(62) } });

        ASSERT_TRUE(assign(62, 2)) << "with memory back";
        render({ { 0, on(62) } });
        renderFor(9600);
        EXPECT_GT(render().getRMSLevel(0, 0, k_block), 0.05f);
        render({ { 0, off(62) } });
    }
}

// The next preparation, at the format the key was built for (as a host's next prepareToPlay
// brings), tries again a key that failed for want of memory, which plays once memory is back;
// a key whose sample does not decode stays failed and is not tried again.
TEST_F(SamplerTest, TheNextPreparationTriesAgainAKeyThatFailedForWantOfMemory)
{
    using Status = Sampler::KeyStatus;
    // The process-wide tables are made before engine memory runs short.
    CVorarorarProV3DirectIf* engine = nullptr;
    ASSERT_EQ(CVorarorarProV3DirectIf::CreateInstance(engine, 2, static_cast<float>(k_rate), 0, 0.05f), 0);
    CVorarorarProV3DirectIf::DestroyInstance(engine);
    const vezAllocator::Functions scarce { &ScarceEngineMemory::allocate, &ScarceEngineMemory::reallocate,
                                           &ScarceEngineMemory::release };
    struct Case
    {
        const char* label;
        int sampleId;
        bool outOfMemory;
    };
    for (const Case& c : { Case { "out of memory", 2, true }, Case { "a sample that does not decode", 15, false } })
    {
        SCOPED_TRACE(c.label);
        std::ostringstream errors;
        Verod::Core::Error::s_output = &errors;
        ScarceEngineMemory::s_allowed = c.outOfMemory ? 0 : 1 << 30;
        const auto normal = vezAllocator::setFunctions(scarce);
        EXPECT_FALSE(assign(62, c.sampleId));
        vezAllocator::setFunctions(normal);
        ASSERT_EQ(sampler->getKeyBinding(62).Status, Status::Failed);
        EXPECT_NE(errors.str(), "");

        errors.str("");
        sampler->prepareActiveSamples(2, k_rate);
        ASSERT_TRUE(pumpMessagesUntil([this] { return sampler->getKeyBinding(62).Status != Status::Pending; }));
        Verod::Core::Error::s_output = &std::cerr;
        if (!c.outOfMemory)
        {
            EXPECT_EQ(sampler->getKeyBinding(62).Status, Status::Failed);
            EXPECT_EQ(errors.str(), "") << "tried again";
            continue;
        }
        ASSERT_EQ(sampler->getKeyBinding(62).Status, Status::Ready) << errors.str();
        render({ { 0, on(62) } });
        renderFor(9600);
        EXPECT_GT(render().getRMSLevel(0, 0, k_block), 0.05f);
        render({ { 0, off(62) } });
    }
}

// Where a key's latest assignment stands once the worker is idle, after a sequence of requests.
// Sample 15 never decodes.
TEST_F(SamplerTest, KeyBindingSettlesOnTheLatestAssignment)
{
    using Status = Sampler::KeyStatus;
    struct Step
    {
        enum
        {
            Assign,
            Unassign,
            Modifier
        } Kind;
        int SampleId = 0;
    };
    struct Case
    {
        const char* Label;
        std::vector<Step> Steps;
        Status Expected;
        int ExpectedSampleId;
        bool HasVoice;
    };
    const std::vector<Case> cases {
        { "ready", { { Step::Assign, 1 } }, Status::Ready, 1, true },
        { "undecodable", { { Step::Assign, 15 } }, Status::Failed, 15, false },
        { "ready after a failure", { { Step::Assign, 15 }, { Step::Assign, 2 } }, Status::Ready, 2, true },
        { "failure after a stale success", { { Step::Assign, 2 }, { Step::Assign, 15 } }, Status::Failed, 15, false },
        { "unassigned before its voice is built", { { Step::Assign, 1 }, { Step::Unassign } }, Status::Unassigned, 0,
          false },
        { "a modifier before its voice is built", { { Step::Assign, 1 }, { Step::Modifier } }, Status::Unassigned, 0,
          false },
    };
    for (const auto& c : cases)
    {
        sampler->unassignSample(60);
        auto completions = std::make_shared<int>(0);
        int expectedCompletions = 0;
        for (const auto& step : c.Steps)
        {
            if (step.Kind == Step::Assign)
            {
                ASSERT_TRUE(sampler->assignSample(60, step.SampleId, [completions](bool) { ++*completions; }));
                ++expectedCompletions;
            }
            else if (step.Kind == Step::Unassign)
                sampler->unassignSample(60);
            else
                sampler->assignModifier(60, ModifierKind::Reverse);
        }
        ASSERT_TRUE(pumpMessagesUntil([&] { return *completions == expectedCompletions; })) << c.Label;
        const auto binding = sampler->getKeyBinding(60);
        EXPECT_EQ(binding.Status, c.Expected) << c.Label;
        EXPECT_EQ(binding.SampleId, c.ExpectedSampleId) << c.Label;
        EXPECT_EQ(sampler->getAssignedSample(60) != nullptr, c.HasVoice) << c.Label;
    }
    EXPECT_EQ(sampler->getKeyBinding(-1).Status, Status::Unassigned);
    EXPECT_EQ(sampler->getKeyBinding(128).Status, Status::Unassigned);
    ASSERT_TRUE(manager.setActiveSampleBank(manager.loadFile(s_files->path())));
    EXPECT_EQ(sampler->getKeyBinding(60).Status, Status::Unassigned) << "a bank change drops every binding";
}

TEST_F(SamplerTest, EventsSplitTheBlockAtTheirSamples)
{
    ASSERT_TRUE(assign(60, 1));
    for (int position : { 0, 100, k_block - 1 })
    {
        voice(60).getTemporaryProperties().Release = 0.0f;
        render({ { 0, on(60) } });
        renderFor(9600);
        const auto block = render({ { position, off(60) } });
        for (int channel = 0; channel < 2; ++channel)
        {
            EXPECT_EQ(block.getMagnitude(channel, position, k_block - position), 0.0f) << "stopped at " << position;
            if (position > 0)
            {
                EXPECT_GT(block.getRMSLevel(channel, std::max(0, position - 64), std::min(position, 64)), 0.05f)
                    << "sounding before " << position;
            }
        }
        EXPECT_FALSE(voice(60).getState().IsPlaying);
    }
}

// Without render workers, a note's first engine cycle after a short primed start is shared
// evenly by the note's block and the next, however late in its block the note starts and
// whatever later event splits that block: the sampler tells the voice how many frames of the
// block are left from the note on. The next block is left about half the cycle in every case,
// as for a note at the block's start. (With workers the whole cycle runs between the two.)
// The slow speed is a key setting, as the processor sets it: it grows the key's engine, and the
// first block waits for the grown voice, so every note plays a voice built for it whenever the
// worker runs.
TEST_F(SamplerTest, ANotesBlockSharesItsFirstCycleEvenlyWithTheNextWhereverTheNoteStarts)
{
    constexpr int block = 128;
    sampler->setRenderWorkers(0);
    sampler->prepareActiveSamples(2, k_rate);
    sampler->setWaitsForGrowth(true);
    ASSERT_EQ(sampler->getNumRenderWorkers(), 0);
    struct Case
    {
        const char* label;
        int note;
        std::vector<BlockEvent> events;
    };
    const Case cases[] = {
        { "at the block's start", 60, { { 0, on(60) } } },
        { "at frame 100", 61, { { 100, on(61) } } },
        { "at the start, split at frame 8", 62, { { 0, on(62) }, { 8, off(70) } } },
        { "at frame 20, split at frame 100", 63, { { 20, on(63) }, { 100, off(70) } } },
    };
    int reference = -1;
    for (const auto& c : cases)
    {
        SCOPED_TRACE(c.label);
        ASSERT_TRUE(assign(c.note, 1));
        // Short enough a primed start that the note's first cycle is collected in the next block.
        ASSERT_EQ(changeKeySettings(*sampler, c.note, [](auto& settings) { settings.Speed = 0.3f; }),
                  Sampler::VoiceAccess::Changed);
        render({}, block);
        render(c.events, block);
        // What the next block must run before it collects the cycle, and the collect itself.
        const int left = voice(c.note).expectedWork(block) - 1;
        if (reference < 0)
            reference = left;
        EXPECT_NEAR(left, reference, 2);
        EXPECT_GT(left, 20);
        render({ { 0, off(c.note) } }, block);
    }
}

TEST_F(SamplerTest, NoteOffMustComeOnTheNoteOnsChannel)
{
    ASSERT_TRUE(assign(60, 1));
    render({ { 10, on(60, 16) } });
    EXPECT_TRUE(voice(60).getState().IsPlaying);
    EXPECT_EQ(voice(60).getState().MidiChannel, 16);
    voice(60).getTemporaryProperties().Release = 0.0f;
    render({ { 10, off(60, 3) } });
    EXPECT_TRUE(voice(60).getState().IsPlaying);
    render({ { 10, off(60, 16) } });
    EXPECT_FALSE(voice(60).getState().IsPlaying);
}

TEST_F(SamplerTest, LatchedVoiceIgnoresReleasesAndStopsOnSecondPressOrTransportStop)
{
    ASSERT_TRUE(assign(60, 1));
    auto& properties = voice(60).getTemporaryProperties();
    properties.IsLatched = true;
    properties.Release = 0.0f;
    render({ { 0, on(60) }, { 100, off(60) } });
    EXPECT_TRUE(voice(60).getState().IsPlaying);
    render({ { 0, on(60) } });
    EXPECT_FALSE(voice(60).getState().IsPlaying);

    render({ { 0, on(60) } });
    sampler->stopLatchedSamples();
    render();
    EXPECT_FALSE(voice(60).getState().IsPlaying);
}

TEST_F(SamplerTest, ChokeGroupReleasesItsOtherVoicesOnly)
{
    ASSERT_TRUE(assign(60, 1));
    ASSERT_TRUE(assign(62, 2));
    ASSERT_TRUE(assign(64, 3));
    for (int note : { 60, 62, 64 })
        voice(note).getTemporaryProperties().Release = 0.0f;
    voice(60).getTemporaryProperties().ChokeGroup = 1;
    voice(62).getTemporaryProperties().ChokeGroup = 1;
    render({ { 0, on(60) }, { 0, on(64) } });
    render({ { 0, on(62) } });
    EXPECT_FALSE(voice(60).getState().IsPlaying);
    EXPECT_TRUE(voice(62).getState().IsPlaying);
    EXPECT_TRUE(voice(64).getState().IsPlaying) << "no group, never choked";
}

TEST_F(SamplerTest, PlaybackPositionsFollowTheWhiteKeys)
{
    ASSERT_TRUE(assign(60, 1));
    render({ { 0, on(60) } });
    renderFor(24000);
    const float position = sampler->getAssignedSamplePlaybackPosition(7);
    // Half a second into a one-second sample, give or take what the engine reads ahead.
    EXPECT_GT(position, 0.45f);
    EXPECT_LT(position, 0.7f);
    EXPECT_EQ(sampler->getAssignedSamplePlaybackPosition(0), 0.0f);
}

TEST_F(SamplerTest, BankChangeDropsEveryBinding)
{
    ASSERT_TRUE(assign(60, 1));
    sampler->assignModifier(49, ModifierKind::Reverse);
    ASSERT_TRUE(manager.setActiveSampleBank(manager.loadFile(s_files->path())));
    EXPECT_EQ(sampler->getAssignedSample(60), nullptr);
    const auto block = render({ { 0, on(60) }, { 0, on(49) } });
    EXPECT_EQ(block.getMagnitude(0, k_block), 0.0f);
}

// A sample display draws from the sample a key plays while the worker may replace the key's
// voice: the sample it is handed stays whole after the voice, the sampler and the bank are gone.
TEST_F(SamplerTest, AnAssignedSampleSourceOutlivesItsVoiceAndBank)
{
    std::shared_ptr<const Verod::Core::Sample::Sample> source;
    {
        Sampler own;
        own.prepareActiveSamples(2, k_rate);
        SampleBankManager banks;
        banks.registerListener(&own);
        ASSERT_TRUE(banks.setActiveSampleBank(banks.loadFile(s_files->path())));
        auto done = std::make_shared<std::optional<bool>>();
        ASSERT_TRUE(own.assignSample(60, 1, [done](bool ok) { *done = ok; }));
        ASSERT_TRUE(pumpMessagesUntil([done] { return done->has_value(); }));
        ASSERT_TRUE(done->value_or(false));
        EXPECT_EQ(own.getAssignedSampleSource(61), nullptr) << "a note without a voice";
        source = own.getAssignedSampleSource(60);
        ASSERT_NE(source, nullptr);
        EXPECT_EQ(source.get(), &own.getAssignedSample(60)->getSample());
        banks.unregisterListener(&own);
    }
    juce::MessageManager::getInstance()->runDispatchLoopUntil(1);

    juce::AudioBuffer<float> preview;
    Verod::Core::Sample::SampleDataProperties properties;
    ASSERT_TRUE(source->renderPreview(preview, properties, Verod::Core::Sample::SampleRenderContext::constructForPreview(2, k_rate), false));
    EXPECT_EQ(preview.getNumSamples(), 48000);
    EXPECT_GT(preview.getMagnitude(0, preview.getNumSamples()), 0.1f);
}

TEST_F(SamplerTest, RePreparationKeepsEachKeysSettings)
{
    ASSERT_TRUE(assign(60, 1));
    auto& before = voice(60).getTemporaryProperties();
    before.Gain = 0.25f;
    before.IsLatched = true;
    before.ChokeGroup = 2;
    before.Pitch = 3.0f;
    sampler->prepareActiveSamples(2, 44100.0);
    EXPECT_EQ(sampler->getAssignedSample(60), nullptr);
    ASSERT_TRUE(pumpMessagesUntil([this] { return sampler->getAssignedSample(60) != nullptr; }));
    const auto& after = voice(60).getTemporaryProperties();
    EXPECT_EQ(after.Gain, 0.25f);
    EXPECT_TRUE(after.IsLatched);
    EXPECT_EQ(after.ChokeGroup, 2);
    EXPECT_EQ(after.Pitch, 3.0f);
}

TEST_F(SamplerTest, DestroyingWithQueuedTasksIsPrompt)
{
    // Destruction may finish the one preparation already running, never the queued ones. The
    // worker is held on the first build until the sampler's destruction waits for it.
    HeldBuilds held(*sampler);
    auto called = std::make_shared<int>(0);
    for (int note : { 60, 62, 64 })
        ASSERT_TRUE(sampler->assignSample(note, 1, [called](bool) { ++*called; }));
    ASSERT_TRUE(held.waitUntilHolding(1));
    manager.unregisterListener(sampler.get());
    const pid_t destroying = Verod::Testing::currentThreadId();
    std::thread opener(
        [&]
        {
            EXPECT_TRUE(Verod::Testing::waitUntilSleepsOnFutex(destroying));
            held.open();
        });
    sampler.reset();
    opener.join();
    EXPECT_EQ(held.builds(), 1) << "queued assignments built while the sampler went";
    pumpMessagesUntil([] { return false; }, 20);
    EXPECT_LE(*called, 1) << "at most the task already running completes";
}
// Fourteen keys and a modifier played over 600 blocks of 128 frames: notes starting and ending
// mid-block, chords that retrigger sounding voices (their tails overlap the new notes), the
// modifier held across blocks, and keys that play the last 40 ms of their sample once, so their
// notes run out of input while held. Returns every frame of both channels.
std::vector<float> playPerformance(SampleBankManager& manager, int bankId, int workers)
{
    constexpr int block = 128;
    constexpr int numBlocks = 600;
    const int keys[] = { 48, 50, 52, 53, 55, 57, 59, 60, 62, 64, 65, 67, 69, 71 };
    Sampler performer;
    performer.setRenderWorkers(workers);
    performer.prepareActiveSamples(2, k_rate);
    EXPECT_EQ(performer.getNumRenderWorkers(), workers);
    performer.onActiveSampleBankChanged(manager, bankId);
    for (int key = 0; key < 14; ++key)
        EXPECT_TRUE(performer.assignSample(keys[key], key + 1, {}));
    performer.assignModifier(49, ModifierKind::HalfTime);
    EXPECT_TRUE(pumpMessagesUntil(
        [&]
        {
            return std::all_of(std::begin(keys), std::end(keys), [&](int note)
                               { return performer.getKeyBinding(note).Status == Sampler::KeyStatus::Ready; });
        }));
    for (int key = 0; key < 14; key += 3)
    {
        auto& properties = performer.getAssignedSample(keys[key])->getTemporaryProperties();
        properties.IsLooping = false;
        properties.Start = 0.96f;
    }

    std::vector<float> played;
    juce::AudioBuffer<float> buffer(2, block);
    const auto context = playbackContext(k_rate);
    for (int b = 0; b < numBlocks; ++b)
    {
        juce::MidiBuffer midi;
        if (b % 6 == 0)
            midi.addEvent(juce::MidiMessage::noteOn(1, keys[(b / 6) % 14], 0.8f), (b * 37) % block);
        if (b % 6 == 3)
            midi.addEvent(juce::MidiMessage::noteOff(1, keys[(b / 6 + 9) % 14]), 64);
        if (b % 40 == 20)
            for (int key : { 0, 4, 7, 11 })
                midi.addEvent(juce::MidiMessage::noteOn(1, keys[key], 1.0f), 5 + key);
        if (b % 40 == 30)
            midi.addEvent(juce::MidiMessage::noteOn(1, 49, 1.0f), 17);
        if (b % 40 == 36)
            midi.addEvent(juce::MidiMessage::noteOff(1, 49), 90);
        buffer.clear();
        performer.renderNextBlock(buffer, midi, 0, block, context);
        for (int channel = 0; channel < 2; ++channel)
            played.insert(played.end(), buffer.getReadPointer(channel), buffer.getReadPointer(channel) + block);
    }
    return played;
}

// The workers come with every preparation, also one that changes nothing else, and go with the
// release of resources.
TEST_F(SamplerTest, RenderWorkersStartWithEveryPreparationAndStopOnRelease)
{
    sampler->setRenderWorkers(2);
    for (int round = 0; round < 2; ++round)
    {
        sampler->prepareActiveSamples(2, k_rate);
        EXPECT_EQ(sampler->getNumRenderWorkers(), 2) << "round " << round;
        sampler->releaseResources();
        EXPECT_EQ(sampler->getNumRenderWorkers(), 0) << "round " << round;
    }
}

// Workers whose threads cannot be had (the voices may have taken the memory) leave the
// preparation whole: the voices play on what did start. A thread's stack is address space, so a
// limit just above what the process maps refuses it.
TEST_F(SamplerTest, RenderWorkersThatCannotStartLeaveThePreparationWhole)
{
#if defined(__SANITIZE_ADDRESS__) || defined(__SANITIZE_THREAD__)
    GTEST_SKIP() << "the sanitizers map their own memory as they go";
#else
    ASSERT_TRUE(assign(60, 1));
    for (const auto& [id, sample] : manager.getSampleBank(bankId)->getSamples())
        if (sample->hasOriginalData())
            sample->getOriginalData()->waitUntilLoaded();
    sampler->setRenderWorkers(2);
    sampler->releaseResources();
    std::ostringstream errors;
    {
        const Verod::Testing::AddressSpaceLimit limit(1 << 20);
        ASSERT_TRUE(limit.applied());
        Verod::Core::Error::s_output = &errors;
        EXPECT_NO_THROW(sampler->prepareActiveSamples(2, k_rate));
        Verod::Core::Error::s_output = &std::cerr;
    }

    EXPECT_EQ(sampler->getNumRenderWorkers(), 0);
    EXPECT_NE(errors.str().find("Only 0 of 2 render workers could be started"), std::string::npos) << errors.str();
    render({ { 0, on(60) } });
    renderFor(9600);
    EXPECT_GT(render().getRMSLevel(0, 0, k_block), 0.05f);
    render({ { 0, off(60) } });
#endif
}

// A replaced voice's memory is kept while anything sounds (giving pages back would interrupt the
// core the audio runs on) and goes back to the system once the voices are quiet, so a session of
// preset changes does not keep every voice it ever built.
TEST_F(SamplerTest, ReplacedVoicesGiveTheirMemoryBackOnceNothingSounds)
{
    using Verod::Core::Util::freedMemoryReturns;
    // The worker's thread, learnt as it builds the first voice.
    auto worker = std::make_shared<std::atomic<pid_t>>(0);
    sampler->setBeforeBuild([worker](int, int) { *worker = Verod::Testing::currentThreadId(); });
    ASSERT_TRUE(assign(60, 1));
    render({ { 0, on(60) } });
    renderFor(4800);
    const auto before = freedMemoryReturns();
    for (int round = 0; round < 3; ++round)
        for (int note = 62; note < 66; ++note)
            ASSERT_TRUE(assign(note, 2 + (note + round) % 4));
    renderFor(4800);
    // Every replaced voice was gone before its key's completion came. Once the worker sleeps it
    // has looked at what they freed while key 60 sounds; no block runs meanwhile, so the looks
    // that follow are those of its poll, each after a sleep of its own.
    ASSERT_TRUE(Verod::Testing::waitUntilSleepsOnFutex(worker->load()));
    ASSERT_TRUE(sampler->hasSoundingVoices());
    const auto looked = sampler->getFreedMemoryLooks();
    ASSERT_TRUE(pumpMessagesUntil([&] { return sampler->getFreedMemoryLooks() >= looked + 2 || freedMemoryReturns() != before; }));
    EXPECT_EQ(freedMemoryReturns(), before) << "nothing given back while key 60 sounds";

    render({ { 0, off(60) } });
    for (int block = 0; block < 4000 && sampler->hasSoundingVoices(); ++block)
        render();
    ASSERT_FALSE(sampler->hasSoundingVoices());
    ASSERT_TRUE(pumpMessagesUntil([&] { return freedMemoryReturns() != before; })) << "given back once quiet";
    EXPECT_EQ(freedMemoryReturns(), before + 1) << "given back once";
}

// Voices rendered side by side on the workers sum to the very bits the audio thread alone makes.
TEST_F(SamplerTest, PooledVoicesSumToTheSerialBits)
{
    const auto serial = playPerformance(manager, bankId, 0);
    const auto pooled = playPerformance(manager, bankId, 3);
    ASSERT_EQ(serial.size(), pooled.size());
    const float loudest = *std::max_element(serial.begin(), serial.end());
    EXPECT_GT(loudest, 1.0f) << "several voices must sound together";
    size_t differing = 0;
    for (size_t i = 0; i < serial.size(); ++i)
        differing += std::memcmp(&serial[i], &pooled[i], sizeof(float)) != 0 ? 1 : 0;
    EXPECT_EQ(differing, 0u) << "of " << serial.size() << " samples";
}
} // namespace

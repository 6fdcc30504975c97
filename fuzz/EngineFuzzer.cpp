// The engine as a voice drives it, with every factor, block size and sample value taken from the
// input (NaN and infinities included): any sequence must end without a fault, no call may ask
// for more input than the engine promised or deliver more output than its contract allows, and
// every frame it delivers is finite.

#include "Engine/Interface/CVorarorarProV3DirectIf.h"
#include "Engine/Memory/vezAllocator.h"
#include "FuzzSupport.h"

#include <sys/mman.h>
#include <unistd.h>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstdlib>
#include <vector>

namespace
{
using namespace Fuzz::Engine;

// Well inside libFuzzer's default limit of 2 GB, with room for the engine's own blocks.
constexpr double k_maxRowBytes = 768.0 * 1024.0 * 1024.0;

// A broken promise is a finding like a crash.
void require(bool condition)
{
    if (!condition)
        std::abort();
}

// The input rows: they hold what the calls so far have read (a fixed pattern, and the values
// the input wrote), grown as a call asks for more, so an input pays only for the frames it uses.
struct InputRows
{
    explicit InputRows(int channels) : storage(static_cast<std::size_t>(channels)), pointers(storage.size()) {}

    static float pattern(std::size_t i) { return static_cast<float>((i * 7919 + 13) % 200) / 400.0f - 0.25f; }

    // The rows, at least frames long.
    float** frames(int count)
    {
        const auto wanted = static_cast<std::size_t>(std::max(count, 0));
        if (wanted > storage.front().size())
            for (std::size_t c = 0; c < storage.size(); ++c)
            {
                auto& row = storage[c];
                const std::size_t from = row.size();
                row.resize(wanted);
                for (std::size_t i = from; i < wanted; ++i)
                    row[i] = pattern(i);
                pointers[c] = row.data();
            }
        return pointers.data();
    }

    std::vector<std::vector<float>> storage;
    std::vector<float*> pointers;
};

// The output rows, as long as the most any call may deliver (at the lowest pitch, 32 times the
// largest input). Mapped rather than allocated: the system hands out zeroed pages as the engine
// first writes them, so a call costs what it delivers, not the rows' whole length. Each row ends
// at an inaccessible page, so a write past the promised length faults at once.
class OutputRows
{
public:
    OutputRows(int channels, int frames) : m_frames(frames)
    {
        const auto page = static_cast<std::size_t>(sysconf(_SC_PAGESIZE));
        // Rounded to 64 bytes, so each row starts as aligned as an allocation would.
        const std::size_t rowBytes = (static_cast<std::size_t>(frames) * sizeof(float) + 63) / 64 * 64;
        const std::size_t mappedRow = (rowBytes + page - 1) / page * page;
        m_rowStride = mappedRow + page;
        m_bytes = m_rowStride * static_cast<std::size_t>(channels);
        void* base = mmap(nullptr, m_bytes, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS | MAP_NORESERVE, -1, 0);
        require(base != MAP_FAILED);
        m_base = static_cast<std::uint8_t*>(base);
        for (int c = 0; c < channels; ++c)
        {
            std::uint8_t* row = m_base + m_rowStride * static_cast<std::size_t>(c);
            require(mprotect(row + mappedRow, page, PROT_NONE) == 0);
            m_pointers.push_back(reinterpret_cast<float*>(row + mappedRow - rowBytes));
        }
    }
    ~OutputRows() { munmap(m_base, m_bytes); }

    OutputRows(const OutputRows&) = delete;
    OutputRows& operator=(const OutputRows&) = delete;

    float** data() { return m_pointers.data(); }
    int frames() const { return m_frames; }

    // Every frame of the first count in every row is finite.
    void requireFinite(int count) const
    {
        for (const float* row : m_pointers)
            require(std::all_of(row, row + std::max(count, 0), [](float x) { return std::isfinite(x); }));
    }

private:
    int m_frames;
    std::size_t m_rowStride = 0;
    std::size_t m_bytes = 0;
    std::uint8_t* m_base = nullptr;
    std::vector<float*> m_pointers;
};

// The allocator keeps the mappings an engine frees for the next blocks of the same lengths, up
// to twice the most it ever had in use; inputs of other rates and channel counts ask for other
// lengths, so over a campaign the kept mappings would reach the fuzzer's memory limit. Each
// input gives them back.
struct Engine
{
    CVorarorarProV3DirectIf* instance = nullptr;
    ~Engine()
    {
        if (instance != nullptr)
            CVorarorarProV3DirectIf::DestroyInstance(instance);
        vezAllocator::releaseKeptMappings();
    }
};

void playBlock(CVorarorarProV3DirectIf& engine, InputRows& in, OutputRows& out, int requested)
{
    const int maxIn = engine.GetMaxFramesNeeded();
    const int needed = engine.GetFramesNeeded();
    require(needed >= 0 && needed <= maxIn);
    const int frames = requested == 0 ? needed : std::min(requested, maxIn);
    engine.ProcessData(in.frames(frames), frames);
    const int steps = std::min(engine.GetNumOfProcessCalls(), k_maxStepsPerBlock);
    for (int i = 0; i < steps; ++i)
        engine.ProcessData();
    require(engine.GetFramesProcessed() <= out.frames());
    const int delivered = engine.GetProcessedData(out.data());
    require(delivered >= 0);
    out.requireFinite(delivered);
}
} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    Fuzz::ByteReader input(data, size);
    const int version = input.byte() % 3;
    const int channels = 1 + input.byte() % 3;
    const float rate = k_rates[input.byte() % std::size(k_rates)];
    const float minFactor = input.rawFloat();

    Engine engine;
    if (CVorarorarProV3DirectIf::CreateInstance(engine.instance, channels, rate, version, minFactor) != 0)
        return 0;
    auto& e = *engine.instance;
    const int maxIn = e.GetMaxFramesNeeded();
    // A floor low enough that the rows for one call pass the fuzzer's memory limit (the output
    // row holds the input resampled down to the lowest pitch, 32 times as many frames) is left
    // out: the engine's calls are the same code at a higher floor, only longer.
    if (static_cast<double>(maxIn) * channels * (1.0 + 1.0 / static_cast<double>(CVorarorarProV3DirectIf::k_minPitchFactor)) * sizeof(float) > k_maxRowBytes)
        return 0;
    InputRows in(channels);
    // The pre-processing pass may write its input resampled down to the lowest pitch.
    OutputRows out(channels, static_cast<int>(static_cast<float>(maxIn) / CVorarorarProV3DirectIf::k_minPitchFactor) + 65536);

    for (int operation = 0; operation < k_maxOperations && !input.empty(); ++operation)
    {
        switch (input.byte() % NumOpcodes)
        {
            case SetStretchPitchQ:
            {
                const float stretch = input.rawFloat();
                float pitch = input.rawFloat();
                e.SetStretchPitchQFactor(stretch, pitch, (input.byte() & 1) != 0);
                break;
            }
            case SetStretchQPitch:
            {
                float stretch = input.rawFloat();
                const float pitch = input.rawFloat();
                e.SetStretchQPitchFactor(stretch, pitch, (input.byte() & 1) != 0);
                break;
            }
            case SetEnvelope: e.SetEnvelopeFactor(input.rawFloat()); break;
            case PreProcess:
            {
                const int mode = input.byte() % 3;
                const int pre = std::min(e.GetPreFramesNeeded(), maxIn);
                const int written = e.PreProcessData(in.frames(pre), pre, out.data(), mode);
                require(written >= 0 && written <= out.frames());
                out.requireFinite(written);
                break;
            }
            case PlayBlock: playBlock(e, in, out, input.byte() * 37); break;
            case Flush:
                for (int guard = 0; guard < 8; ++guard)
                {
                    const int flushed = e.FlushBuffer(out.data());
                    if (flushed < 1)
                        break;
                    out.requireFinite(flushed);
                }
                break;
            case Reset: e.Reset(); break;
            case WriteInput:
            {
                const auto position = static_cast<std::size_t>(input.byte()) * static_cast<std::size_t>(maxIn) / 256;
                const float value = input.rawFloat();
                in.frames(static_cast<int>(position) + 1);
                for (auto& row : in.storage)
                    row[position] = value;
                break;
            }
            case SyncPoint:
            {
                const int inPos = input.int32();
                const int outPos = input.int32();
                float pitch = input.rawFloat();
                e.SetNextSyncPoint(inPos, outPos, pitch, (input.byte() & 1) != 0);
                break;
            }
            case SetEnvelopeOrder: e.SetEnvelopeOrder(input.int32()); break;
            default: break;
        }
    }
    return 0;
}

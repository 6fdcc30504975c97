// The engine as a voice drives it, with every factor, block size and sample value taken from the
// input (NaN and infinities included): any sequence must end without a fault, no call may ask
// for more input than the engine promised or deliver more output than its contract allows, and
// every frame it delivers is finite.

#include "Engine/Interface/CVorarorarProV3DirectIf.h"
#include "FuzzSupport.h"

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <vector>

namespace
{
using namespace Fuzz::Engine;

// Well inside libFuzzer's default limit of 2 GB, with room for the engine's own blocks.
constexpr double k_maxRowBytes = 768.0 * 1024.0 * 1024.0;

struct Rows
{
    Rows(int channels, int frames) : storage(static_cast<std::size_t>(channels), std::vector<float>(static_cast<std::size_t>(frames)))
    {
        for (auto& row : storage)
            pointers.push_back(row.data());
    }
    float** data() { return pointers.data(); }
    int frames() const { return static_cast<int>(storage.front().size()); }
    std::vector<std::vector<float>> storage;
    std::vector<float*> pointers;
};

struct Engine
{
    CVorarorarProV3DirectIf* instance = nullptr;
    ~Engine()
    {
        if (instance != nullptr)
            CVorarorarProV3DirectIf::DestroyInstance(instance);
    }
};

// A broken promise is a finding like a crash.
void require(bool condition)
{
    if (!condition)
        std::abort();
}

void requireFinite(Rows& out, int frames)
{
    for (const auto& row : out.storage)
        require(std::all_of(row.begin(), row.begin() + std::max(frames, 0), [](float x) { return std::isfinite(x); }));
}

void playBlock(CVorarorarProV3DirectIf& engine, Rows& in, Rows& out, int requested)
{
    const int maxIn = engine.GetMaxFramesNeeded();
    const int needed = engine.GetFramesNeeded();
    require(needed >= 0 && needed <= maxIn);
    engine.ProcessData(in.data(), requested == 0 ? needed : std::min(requested, maxIn));
    const int steps = std::min(engine.GetNumOfProcessCalls(), k_maxStepsPerBlock);
    for (int i = 0; i < steps; ++i)
        engine.ProcessData();
    require(engine.GetFramesProcessed() <= out.frames());
    const int delivered = engine.GetProcessedData(out.data());
    require(delivered >= 0);
    requireFinite(out, delivered);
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
    Rows in(channels, maxIn);
    // The pre-processing pass may write its input resampled down to the lowest pitch.
    Rows out(channels, static_cast<int>(static_cast<float>(maxIn) / CVorarorarProV3DirectIf::k_minPitchFactor) + 65536);
    for (auto& row : in.storage)
        for (std::size_t i = 0; i < row.size(); ++i)
            row[i] = static_cast<float>((i * 7919 + 13) % 200) / 400.0f - 0.25f;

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
                const int written = e.PreProcessData(in.data(), pre, out.data(), mode);
                require(written >= 0 && written <= out.frames());
                requireFinite(out, written);
                break;
            }
            case PlayBlock: playBlock(e, in, out, input.byte() * 37); break;
            case Flush:
                for (int guard = 0; guard < 8; ++guard)
                {
                    const int flushed = e.FlushBuffer(out.data());
                    if (flushed < 1)
                        break;
                    requireFinite(out, flushed);
                }
                break;
            case Reset: e.Reset(); break;
            case WriteInput:
            {
                const auto position = static_cast<std::size_t>(input.byte()) * static_cast<std::size_t>(maxIn) / 256;
                const float value = input.rawFloat();
                for (auto& row : in.storage)
                    row[std::min(position, row.size() - 1)] = value;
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

#include "OfflineStretch.h"

#include "Engine/Interface/CVorarorarProV3DirectIf.h"
#include "Engine/ResultCodes.h"

#include <algorithm>
#include <chrono>
#include <cmath>
#include <utility>

namespace OfflineStretch
{
namespace
{
constexpr float k_minCombinedFactor = 0.05f;
// Longest output rendered, per channel: about 90 minutes at 48 kHz, 1 GB of floats.
constexpr double k_maxOutputFrames = static_cast<double>(1 << 28);
// The engine quantises the stretch by a few per cent at most; a larger change means it clamped a
// stretch its buffers cannot hold.
constexpr double k_stretchTolerance = 0.1;

struct Rows
{
    std::vector<std::vector<float>> storage;
    std::vector<float*> pointers;

    Rows(int channels, int frames) : storage(static_cast<std::size_t>(channels), std::vector<float>(static_cast<std::size_t>(frames))), pointers(static_cast<std::size_t>(channels))
    {
        for (int c = 0; c < channels; ++c)
            pointers[static_cast<std::size_t>(c)] = storage[static_cast<std::size_t>(c)].data();
    }
    float** data() { return pointers.data(); }
};

struct EngineHandle
{
    CVorarorarProV3DirectIf* engine = nullptr;
    ~EngineHandle()
    {
        if (engine != nullptr)
            CVorarorarProV3DirectIf::DestroyInstance(engine);
    }
};

int configure(CVorarorarProV3DirectIf& engine, const Settings& settings, std::string& error)
{
    const float pitch = static_cast<float>(std::pow(2.0, settings.semitones / 12.0));
    // The engine meets the requested stretch on average; the output is cut or padded to the
    // requested length afterwards.
    float stretch = static_cast<float>(settings.stretch);
    const int result = engine.SetStretchQPitchFactor(stretch, pitch, true);
    if (result != 0)
    {
        error = "the engine refuses stretch " + std::to_string(settings.stretch) + " with "
                + std::to_string(settings.semitones) + " semitones (code " + std::to_string(result) + ")";
        return result;
    }
    if (std::fabs(static_cast<double>(stretch) / settings.stretch - 1.0) > k_stretchTolerance)
    {
        error = "the engine holds at most stretch " + std::to_string(stretch) + ", not "
                + std::to_string(settings.stretch);
        return k_resultFactorRefused;
    }
    const int formant = engine.SetEnvelopeFactor(static_cast<float>(settings.formant));
    if (formant != 0)
    {
        error = "the engine refuses formant factor " + std::to_string(settings.formant) + " (code "
                + std::to_string(formant) + ")";
        return formant;
    }
    return 0;
}
} // namespace

int render(const Stream& stream, float sampleRate, const Settings& settings, std::string& error, Statistics* statistics)
{
    EngineHandle handle;
    const int created = CVorarorarProV3DirectIf::CreateInstance(handle.engine, stream.channels, sampleRate, settings.engineVersion, k_minCombinedFactor);
    if (created != 0)
    {
        error = "the engine cannot be created for " + std::to_string(stream.channels) + " channels at "
                + std::to_string(sampleRate) + " Hz (code " + std::to_string(created) + ")";
        return created;
    }
    return render(*handle.engine, stream, settings, error, statistics);
}

int render(CVorarorarProV3DirectIf& engine, const Stream& stream, const Settings& settings, std::string& error,
           Statistics* statistics)
{
    const int channels = stream.channels;
    const std::int64_t frames = stream.frames;
    if (static_cast<double>(frames) * settings.stretch > k_maxOutputFrames)
    {
        error = "the output would be longer than " + std::to_string(static_cast<long long>(k_maxOutputFrames)) + " frames";
        return k_resultInvalidArgument;
    }
    if (const int result = configure(engine, settings, error); result != 0)
        return result;
    const auto wanted = static_cast<std::int64_t>(std::llround(static_cast<double>(frames) * settings.stretch));
    if (stream.begin && !stream.begin(wanted, error))
        return -1;

    const int maxIn = engine.GetMaxFramesNeeded();
    Rows in(channels, maxIn);
    // Generous: one call delivers at most a few blocks' worth even at the largest stretch.
    const int outFrames = std::max(maxIn, 1 << 16) * 2;
    Rows out(channels, outFrames);
    std::int64_t position = 0;
    std::int64_t delivered = 0; // by the engine, including what falls past the wanted length
    std::int64_t written = 0;
    bool readFailed = false;
    bool writeFailed = false;
    bool failed = false;
    auto feed = [&](int count) {
        count = std::min(count, maxIn);
        const int available = static_cast<int>(std::clamp<std::int64_t>(frames - position, 0, count));
        if (available > 0 && !stream.read(position, available, in.data()))
            failed = readFailed = true;
        for (int c = 0; c < channels; ++c)
            std::fill(in.data()[c] + available, in.data()[c] + count, 0.0f);
        position += count;
        return count;
    };
    auto collect = [&](int count) {
        count = std::max(count, 0);
        delivered += count;
        const int kept = static_cast<int>(std::min<std::int64_t>(count, wanted - written));
        if (kept > 0 && !stream.write(out.data(), kept))
            failed = writeFailed = true;
        written += std::max(kept, 0);
    };

    const int pre = feed(engine.GetPreFramesNeeded());
    collect(engine.PreProcessData(in.data(), pre, out.data(), 1));

    using Clock = std::chrono::steady_clock;
    while (position < frames && !failed)
    {
        const auto start = Clock::now();
        const int needed = feed(engine.GetFramesNeeded());
        engine.ProcessData(in.data(), needed);
        const int steps = engine.GetNumOfProcessCalls();
        for (int i = 0; i < steps; ++i)
            engine.ProcessData();
        const int got = engine.GetProcessedData(out.data());
        if (statistics != nullptr)
        {
            const double seconds = std::chrono::duration<double>(Clock::now() - start).count();
            statistics->worstBlockSeconds = std::max(statistics->worstBlockSeconds, seconds);
            ++statistics->blocks;
        }
        if (got < 0)
        {
            error = "the engine failed while processing";
            return -1;
        }
        collect(got);
    }
    for (int guard = 0; guard < 100000 && !failed && delivered < wanted + 65536; ++guard)
    {
        const int got = engine.FlushBuffer(out.data());
        if (got < 1)
            break;
        collect(got);
    }

    // Pad with silence where the engine delivered less than the requested length.
    for (int c = 0; c < channels; ++c)
        std::fill(out.data()[c], out.data()[c] + outFrames, 0.0f);
    while (written < wanted && !failed)
    {
        const int count = static_cast<int>(std::min<std::int64_t>(wanted - written, outFrames));
        if (!stream.write(out.data(), count))
            failed = writeFailed = true;
        written += count;
    }
    if (readFailed || writeFailed)
    {
        error = readFailed ? "the input cannot be read" : "the output cannot be written";
        return -1;
    }
    return 0;
}

int render(const std::vector<std::vector<float>>& input, float sampleRate, const Settings& settings,
           std::vector<std::vector<float>>& output, std::string& error, Statistics* statistics)
{
    const int channels = static_cast<int>(input.size());
    EngineHandle handle;
    const int created = CVorarorarProV3DirectIf::CreateInstance(handle.engine, channels, sampleRate, settings.engineVersion, k_minCombinedFactor);
    if (created != 0)
    {
        error = "the engine cannot be created for " + std::to_string(channels) + " channels at "
                + std::to_string(sampleRate) + " Hz (code " + std::to_string(created) + ")";
        return created;
    }
    return render(*handle.engine, input, settings, output, error, statistics);
}

int render(CVorarorarProV3DirectIf& engine, const std::vector<std::vector<float>>& input, const Settings& settings,
           std::vector<std::vector<float>>& output, std::string& error, Statistics* statistics)
{
    Stream stream;
    stream.channels = static_cast<int>(input.size());
    stream.frames = stream.channels > 0 ? static_cast<std::int64_t>(input[0].size()) : 0;
    std::vector<std::vector<float>> collected(static_cast<std::size_t>(stream.channels));
    stream.read = [&](std::int64_t position, int count, float* const* rows) {
        for (int c = 0; c < stream.channels; ++c)
            std::copy_n(input[static_cast<std::size_t>(c)].data() + position, count, rows[c]);
        return true;
    };
    stream.begin = [&](std::int64_t wanted, std::string&) {
        for (auto& row : collected)
            row.reserve(static_cast<std::size_t>(wanted));
        return true;
    };
    stream.write = [&](const float* const* rows, int count) {
        for (int c = 0; c < stream.channels; ++c)
            collected[static_cast<std::size_t>(c)].insert(collected[static_cast<std::size_t>(c)].end(), rows[c], rows[c] + count);
        return true;
    };
    if (const int result = render(engine, stream, settings, error, statistics); result != 0)
        return result;
    output = std::move(collected);
    return 0;
}
} // namespace OfflineStretch

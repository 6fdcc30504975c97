// Speed and memory of the whole stretch engine, as a multiple of real time per stereo instance at
// 48 kHz over a grid of factors, with the worst 512-frame host block and the heap one instance
// holds. Built with -DVEROD_PEERS=ON the same figures are measured, on the same signal, for two
// peer libraries (Rubber Band's R2 "faster" and R3 "finer" engines, SoundTouch).
//
//   engine_stretch_bench                      Google Benchmark table
//   engine_stretch_bench --quality            quality figures of every engine side by side

#include "Engine/Interface/CVorarorarProV3DirectIf.h"
#include "Engine/Support/SignalMeasure.h"
#include "OfflineStretch.h"

#include <benchmark/benchmark.h>

#include <malloc.h>
#include <time.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <functional>
#include <memory>
#include <numbers>
#include <string>
#include <vector>

#ifdef VEROD_WITH_PEERS
#include <rubberband/RubberBandStretcher.h>
#include <soundtouch/SoundTouch.h>
#endif

namespace
{
constexpr double k_rate = 48000.0;
constexpr int k_channels = 2;
// Every engine's output is cut into blocks of this many frames, about 10.7 ms of audio, whatever
// amount one of its own cycles yields.
constexpr int k_hostBlock = 512;
constexpr double k_outputSeconds = 10.0;

// The stretch is output length over input length, so 2.0 doubles the duration. Semitones become a
// frequency ratio of 2^(n/12), and a formant of 1.0 leaves the formant controls of the peers
// untouched.
struct Factors
{
    double stretch;
    double semitones;
    double formant;
};

// A sung-vowel stand-in: a gliding harmonic tone with vibrato and a few consonant-like noise
// bursts, slightly different on the two channels.
const std::vector<std::vector<float>>& voice()
{
    // Built once, on the first call, and shared by reference afterwards, so all stretchers read
    // the same samples.
    static const std::vector<std::vector<float>> signal = [] {
        const int frames = static_cast<int>(8.0 * k_rate);
        std::vector<std::vector<float>> channels(k_channels, std::vector<float>(static_cast<std::size_t>(frames)));
        const auto noise = SignalMeasure::noise(frames, 17, 0.2f);
        double phase = 0.0;
        for (int i = 0; i < frames; ++i)
        {
            const double t = i / k_rate;
            // The slow sine covers a little over half a cycle in 8 s, so the pitch climbs from 180
            // Hz to about 255 Hz and returns to about 176 Hz, with a 1 % vibrato at 5.5 Hz on top.
            const double f0 = 180.0 * std::pow(2.0, 0.5 * std::sin(0.4 * t)) * (1.0 + 0.01 * std::sin(2 * std::numbers::pi * 5.5 * t));
            // The phase is accumulated from the momentary frequency. Computing it as frequency
            // times time would bend the pitch wrongly while f0 glides.
            phase += 2 * std::numbers::pi * f0 / k_rate;
            double value = 0.0;
            // Even the 30th harmonic of the highest f0 stays near 7.7 kHz, well under half the
            // sample rate, so nothing aliases.
            for (int h = 1; h <= 30; ++h)
            {
                const double frequency = f0 * h;
                // The two resonances stay at 700 and 2400 Hz while the harmonics move through
                // them, which gives the signal a spectral envelope separate from its pitch.
                const double formant = std::exp(-std::pow((frequency - 700.0) / 300.0, 2)) + 0.5 * std::exp(-std::pow((frequency - 2400.0) / 500.0, 2));
                value += (0.05 + formant) / h * std::sin(h * phase);
            }
            // True for the first 50 ms of each second, that is 2400 frames of added noise.
            const bool consonant = std::fmod(t, 1.0) < 0.05;
            const float sample = static_cast<float>(0.3 * value) + (consonant ? noise[static_cast<std::size_t>(i)] : 0.0f);
            channels[0][static_cast<std::size_t>(i)] = sample;
            // The second channel adds faint noise read 999 frames ahead, so it is not just a
            // scaled copy of the first. The modulo keeps that read inside the buffer at the end.
            channels[1][static_cast<std::size_t>(i)] = 0.9f * sample + 0.05f * noise[static_cast<std::size_t>((i + 999) % frames)];
        }
        return channels;
    }();
    return signal;
}

// CPU time of this thread: a block's cost without the time the scheduler gave to other processes.
double threadSeconds()
{
    // Work done by other threads is not counted by this clock, only that of the calling one.
    timespec now{};
    clock_gettime(CLOCK_THREAD_CPUTIME_ID, &now);
    return static_cast<double>(now.tv_sec) + 1e-9 * static_cast<double>(now.tv_nsec);
}

std::size_t heapInUse()
{
    // glibc counts large blocks served by mmap separately from those in its arenas, so both fields
    // are needed to see big buffers as well as small ones.
    const struct mallinfo2 info = mallinfo2();
    return info.uordblks + info.hblkhd;
}

// One real-time stretcher behind a common shape: feed from a looping source, hand out 512-frame
// host blocks.
class Stretcher
{
public:
    // Instances are deleted through a pointer to this base, so the destructor has to be virtual
    // for the engines to be released.
    virtual ~Stretcher() = default;
    // Produces more output into the FIFO (one engine cycle).
    virtual void cycle() = 0;

    // Fills one host block; returns false if the stretcher stalls.
    bool hostBlock(float** out)
    {
        // A cycle may add no frames while an engine is still filling up, so the loop tolerates
        // empty cycles but gives up after 10000 of them. On failure the FIFO and the output block
        // are left as they are.
        int guard = 0;
        // Only the first channel is tested, which relies on every cycle adding the same number of
        // frames to both.
        while (static_cast<int>(m_fifo[0].size()) < k_hostBlock)
        {
            cycle();
            if (++guard > 10000)
                return false;
        }
        for (int c = 0; c < k_channels; ++c)
        {
            std::copy(m_fifo[c].begin(), m_fifo[c].begin() + k_hostBlock, out[c]);
            // Frames beyond the block stay at the front of the FIFO, so one large cycle can serve
            // several host blocks without running the engine again.
            m_fifo[c].erase(m_fifo[c].begin(), m_fifo[c].begin() + k_hostBlock);
        }
        return true;
    }

protected:
    // Copies the next frames of the looping source into rows.
    void source(float** rows, int frames)
    {
        const auto& input = voice();
        const int length = static_cast<int>(input[0].size());
        for (int i = 0; i < frames; ++i)
        {
            for (int c = 0; c < k_channels; ++c)
                rows[c][i] = input[static_cast<std::size_t>(c)][static_cast<std::size_t>(m_position)];
            // The position moves once per frame, after both channels are written, so they stay in
            // step. Successive calls continue where the last one stopped and wrap from the end of
            // the signal to its start.
            m_position = (m_position + 1) % length;
        }
    }
    void collect(float* const* rows, int frames)
    {
        // A negative count is treated as zero, so an engine reporting no output appends nothing
        // instead of forming a reversed range.
        for (int c = 0; c < k_channels; ++c)
            m_fifo[c].insert(m_fifo[c].end(), rows[c], rows[c] + std::max(frames, 0));
    }

    std::vector<float> m_fifo[k_channels];
    int m_position = 0;
};

// Planar buffers with the array of row pointers that the engines take. The pointers refer to this
// object's own storage, so the rows must not be resized, and a copy would still point into the
// original.
struct Rows
{
    Rows(int frames) : storage(k_channels, std::vector<float>(static_cast<std::size_t>(frames)))
    {
        for (auto& row : storage)
            pointers.push_back(row.data());
    }
    float** data() { return pointers.data(); }
    std::vector<std::vector<float>> storage;
    std::vector<float*> pointers;
};

// Owns one engine instance and drives its pull-style protocol: ask how much input is needed,
// supply it, run the pending steps, then fetch the output.
class VerodStretcher : public Stretcher
{
public:
    explicit VerodStretcher(const Factors& factors)
    {
        CVorarorarProV3DirectIf::CreateInstance(m_engine, k_channels, static_cast<float>(k_rate), 0, 0.05f);
        float stretch = static_cast<float>(factors.stretch);
        // The pitch is passed as a ratio: +5 semitones gives 2^(5/12), about 1.335, and -7 gives
        // about 0.667.
        m_engine->SetStretchQPitchFactor(stretch, static_cast<float>(std::pow(2.0, factors.semitones / 12.0)), true);
        m_engine->SetEnvelopeFactor(static_cast<float>(factors.formant));
        // This buffer takes the pre-roll as well as each cycle's input, so neither count may
        // exceed the maximum the engine reports here.
        m_in = std::make_unique<Rows>(m_engine->GetMaxFramesNeeded());
        // The engine is not told this capacity, so the output of one cycle must fit in 131072
        // frames per channel.
        m_out = std::make_unique<Rows>(1 << 17);
        const int pre = m_engine->GetPreFramesNeeded();
        // The pre-roll comes from the same looping source, so the first cycle carries on directly
        // after it. Any frames it returns are already queued before the first host block is asked
        // for.
        source(m_in->data(), pre);
        collect(m_out->data(), m_engine->PreProcessData(m_in->data(), pre, m_out->data(), 1));
    }
    // The engine came from the factory's CreateInstance through a raw pointer, so it goes back
    // through the matching call. The row buffers are released after it.
    ~VerodStretcher() override { CVorarorarProV3DirectIf::DestroyInstance(m_engine); }

    void cycle() override
    {
        // The demand is read anew for each cycle, because the amount of input per cycle is not
        // assumed to be constant.
        const int needed = m_engine->GetFramesNeeded();
        source(m_in->data(), needed);
        m_engine->ProcessData(m_in->data(), needed);
        // The step count is read after the input is handed over, and every step is run before the
        // output is fetched.
        const int steps = m_engine->GetNumOfProcessCalls();
        for (int i = 0; i < steps; ++i)
            m_engine->ProcessData();
        collect(m_out->data(), m_engine->GetProcessedData(m_out->data()));
    }

private:
    CVorarorarProV3DirectIf* m_engine = nullptr;
    std::unique_ptr<Rows> m_in;
    std::unique_ptr<Rows> m_out;
};

#ifdef VEROD_WITH_PEERS
class RubberBandStretcherPeer : public Stretcher
{
public:
    RubberBandStretcherPeer(const Factors& factors, bool finer)
    {
        using RB = RubberBand::RubberBandStretcher;
        RB::Options options = RB::OptionProcessRealTime | (finer ? RB::OptionEngineFiner : RB::OptionEngineFaster);
        // With a formant factor of 1.0 preservation stays off, so the plain cases do not pay for
        // it.
        if (factors.formant != 1.0)
            options |= RB::OptionFormantPreserved;
        m_stretcher = std::make_unique<RB>(static_cast<size_t>(k_rate), k_channels, options, factors.stretch,
                                           std::pow(2.0, factors.semitones / 12.0));
        // The scale is applied to the finer engine only. For a factor of 1.1 it gets 1/1.1, about
        // 0.909, while the faster engine merely has preservation switched on.
        if (factors.formant != 1.0 && finer)
            m_stretcher->setFormantScale(1.0 / factors.formant);
        m_in = std::make_unique<Rows>(8192);
        m_out = std::make_unique<Rows>(1 << 16);
    }
    void cycle() override
    {
        const size_t required = m_stretcher->getSamplesRequired();
        // The upper limit matches the size of the input rows. The lower limit feeds at least one
        // frame even when nothing is required, so a cycle still moves the stream forward.
        const int frames = static_cast<int>(std::clamp<size_t>(required, 1, 8192));
        source(m_in->data(), frames);
        m_stretcher->process(m_in->data(), static_cast<size_t>(frames), false);
        // This can be zero or negative, in which case nothing is retrieved. More than 65536 frames
        // are taken in portions, the rest staying in the stretcher for the next cycle.
        const int available = m_stretcher->available();
        if (available > 0)
            collect(m_out->data(), static_cast<int>(m_stretcher->retrieve(m_out->data(), static_cast<size_t>(std::min(available, 1 << 16)))));
    }

private:
    std::unique_ptr<RubberBand::RubberBandStretcher> m_stretcher;
    std::unique_ptr<Rows> m_in;
    std::unique_ptr<Rows> m_out;
};

class SoundTouchPeer : public Stretcher
{
public:
    explicit SoundTouchPeer(const Factors& factors)
    {
        m_touch.setSampleRate(static_cast<unsigned>(k_rate));
        m_touch.setChannels(k_channels);
        // Tempo is the inverse of stretch: a stretch of 2.0 means half the tempo, 0.5.
        m_touch.setTempo(1.0 / factors.stretch);
        m_touch.setPitchSemiTones(factors.semitones);
        m_in = std::make_unique<Rows>(k_hostBlock);
        // One interleaved buffer serves both directions, so it is sized for the larger one, 8192
        // output frames, rather than for the 512 input frames.
        m_interleaved.resize(static_cast<std::size_t>(8192 * k_channels));
    }
    void cycle() override
    {
        source(m_in->data(), k_hostBlock);
        for (int i = 0; i < k_hostBlock; ++i)
            for (int c = 0; c < k_channels; ++c)
                m_interleaved[static_cast<std::size_t>(i * k_channels + c)] = m_in->data()[c][i];
        m_touch.putSamples(m_interleaved.data(), k_hostBlock);
        // Returns a count of frames, not single values, and may be 0 while the library is still
        // buffering. hostBlock() then simply runs another cycle.
        const unsigned got = m_touch.receiveSamples(m_interleaved.data(), 8192);
        for (unsigned i = 0; i < got; ++i)
            for (int c = 0; c < k_channels; ++c)
                m_fifo[c].push_back(m_interleaved[i * k_channels + static_cast<unsigned>(c)]);
    }

private:
    soundtouch::SoundTouch m_touch;
    std::unique_ptr<Rows> m_in;
    std::vector<float> m_interleaved;
};
#endif

// The peers are listed even in builds without them. kinds() gives the ones that make() can
// construct in the current build.
enum class Kind
{
    Verod,
    RubberBandFaster,
    RubberBandFiner,
    SoundTouch
};

const char* name(Kind kind)
{
    switch (kind)
    {
    case Kind::Verod:
        return "Verod";
    case Kind::RubberBandFaster:
        return "RubberBandR2";
    case Kind::RubberBandFiner:
        return "RubberBandR3";
    case Kind::SoundTouch:
        return "SoundTouch";
    }
    // Reached only for a value outside the enumeration, since each enumerator returns above.
    return "";
}

std::unique_ptr<Stretcher> make(Kind kind, const Factors& factors)
{
    switch (kind)
    {
    case Kind::Verod:
        return std::make_unique<VerodStretcher>(factors);
#ifdef VEROD_WITH_PEERS
    case Kind::RubberBandFaster:
        return std::make_unique<RubberBandStretcherPeer>(factors, false);
    case Kind::RubberBandFiner:
        return std::make_unique<RubberBandStretcherPeer>(factors, true);
    case Kind::SoundTouch:
        return std::make_unique<SoundTouchPeer>(factors);
#endif
    // Without the peer build the other kinds end here with a null pointer. runStretch() uses the
    // result directly, so it must be given kinds taken from kinds().
    default:
        return nullptr;
    }
}

void runStretch(benchmark::State& state, Kind kind, Factors factors)
{
    // 10 s is 937.5 host blocks, truncated to 937, or 479744 frames.
    const int blocks = static_cast<int>(k_outputSeconds * k_rate / k_hostBlock);
    Rows out(k_hostBlock);
    double worst = 0.0;
    std::size_t memory = 0;
    for (auto _ : state)
    {
        // The shared source signal must exist by now, otherwise its roughly 3 MB could be counted
        // as part of a stretcher whose constructor already reads it.
        const std::size_t before = heapInUse();
        auto stretcher = make(kind, factors);
        // Taken right after construction, so it covers the engine, its row buffers and any
        // pre-roll output in the FIFO, but no growth during the blocks that follow.
        memory = heapInUse() - before;
        for (int b = 0; b < blocks; ++b)
        {
            const double start = threadSeconds();
            if (!stretcher->hostBlock(out.data()))
            {
                state.SkipWithError("stalled");
                return;
            }
            // The first block counts too, including the cycles an engine needs before it gives any
            // output. The maximum runs over all iterations of the case.
            worst = std::max(worst, threadSeconds() - start);
        }
        benchmark::DoNotOptimize(out.data()[0][0]);
    }
    // The library multiplies this by the iterations and divides by the elapsed time. Rendering the
    // 10 s in 50 ms would show as 200. Construction lies inside the timed loop and is included.
    state.counters["x_realtime"] = benchmark::Counter(k_outputSeconds, benchmark::Counter::kIsIterationInvariantRate);
    state.counters["worst_block_ms"] = worst * 1000.0;
    state.counters["memory_kB"] = static_cast<double>(memory) / 1024.0;
}

std::vector<Kind> kinds()
{
#ifdef VEROD_WITH_PEERS
    return {Kind::Verod, Kind::RubberBandFaster, Kind::RubberBandFiner, Kind::SoundTouch};
#else
    return {Kind::Verod};
#endif
}

void registerAll()
{
    // Four stretches, three pitches and two formants make 24 cases per engine, and 12 for the one
    // whose formant cases are skipped.
    for (Kind kind : kinds())
        for (double stretch : {0.5, 1.0, 1.25, 2.0})
            for (double semitones : {-7.0, 0.0, 5.0})
                for (double formant : {1.0, 1.1})
                {
                    // SoundTouch has no formant control.
                    if (kind == Kind::SoundTouch && formant != 1.0)
                        continue;
                    char label[96];
                    // Gives labels such as "Verod/stretch:0.5/semitones:-7/formant:1", which can
                    // be picked out with the benchmark filter option.
                    std::snprintf(label, sizeof label, "%s/stretch:%g/semitones:%+g/formant:%g", name(kind), stretch,
                                  semitones, formant);
                    // One iteration is enough, as it already renders 937 blocks.
                    benchmark::RegisterBenchmark(label, runStretch, kind, Factors{stretch, semitones, formant})
                        ->Unit(benchmark::kMillisecond)
                        ->Iterations(1);
                }
}

// ---- Quality figures, measured the same way for every engine. ----

// Renders a whole signal offline and returns the output aligned by the engine's own latency
// figure where it offers one (ours is aligned by construction).
std::vector<std::vector<float>> renderWhole(Kind kind, const std::vector<std::vector<float>>& input, const Factors& f)
{
    // The input needs at least one channel, and all channels must be as long as the first.
    const int channels = static_cast<int>(input.size());
    const int frames = static_cast<int>(input[0].size());
    // The length an ideal stretch would give. Peer output is cut or zero-filled to it at the end,
    // while the Verod render is returned as it comes.
    const std::size_t wanted = static_cast<std::size_t>(std::llround(frames * f.stretch));
    std::vector<std::vector<float>> output(static_cast<std::size_t>(channels));
    if (kind == Kind::Verod)
    {
        std::string error;
        OfflineStretch::render(input, static_cast<float>(k_rate), {f.stretch, f.semitones, f.formant}, output, error);
        return output;
    }
#ifdef VEROD_WITH_PEERS
    if (kind == Kind::SoundTouch)
    {
        soundtouch::SoundTouch touch;
        touch.setSampleRate(static_cast<unsigned>(k_rate));
        touch.setChannels(static_cast<unsigned>(channels));
        touch.setTempo(1.0 / f.stretch);
        touch.setPitchSemiTones(f.semitones);
        std::vector<float> interleaved(static_cast<std::size_t>(frames * channels));
        for (int i = 0; i < frames; ++i)
            for (int c = 0; c < channels; ++c)
                interleaved[static_cast<std::size_t>(i * channels + c)] = input[static_cast<std::size_t>(c)][static_cast<std::size_t>(i)];
        touch.putSamples(interleaved.data(), static_cast<unsigned>(frames));
        // Pushes out the tail the library still holds, since no more input will follow. The loop
        // below then drains it until it reports no frames.
        touch.flush();
        std::vector<float> buffer(static_cast<std::size_t>(8192 * channels));
        unsigned got;
        while ((got = touch.receiveSamples(buffer.data(), 8192)) > 0)
            for (unsigned i = 0; i < got; ++i)
                for (int c = 0; c < channels; ++c)
                    output[static_cast<std::size_t>(c)].push_back(buffer[i * static_cast<unsigned>(channels) + static_cast<unsigned>(c)]);
    }
    else
    {
        using RB = RubberBand::RubberBandStretcher;
        RB::Options options = RB::OptionProcessRealTime | (kind == Kind::RubberBandFiner ? RB::OptionEngineFiner : RB::OptionEngineFaster);
        RB stretcher(static_cast<size_t>(k_rate), static_cast<size_t>(channels), options, f.stretch, std::pow(2.0, f.semitones / 12.0));
        // The stretcher states how much silence it wants ahead of the signal and how many output
        // frames to discard afterwards. Together they line the output up with the input.
        const int pad = static_cast<int>(stretcher.getPreferredStartPad());
        int toDrop = static_cast<int>(stretcher.getStartDelay());
        std::vector<std::vector<float>> block(static_cast<std::size_t>(channels), std::vector<float>(1024));
        std::vector<std::vector<float>> got(static_cast<std::size_t>(channels), std::vector<float>(1 << 16));
        std::vector<const float*> inRows(static_cast<std::size_t>(channels));
        std::vector<float*> outRows(static_cast<std::size_t>(channels));
        for (int c = 0; c < channels; ++c)
            outRows[static_cast<std::size_t>(c)] = got[static_cast<std::size_t>(c)].data();
        // Negative positions read as silence. With a pad of 2048 the first two blocks of 1024
        // would be zeros and the third would begin at input frame 0.
        int position = -pad;
        // Processing never signals a final block, so 65536 frames of trailing silence push the
        // remaining output through instead.
        const int end = frames + 65536;
        while (position < end)
        {
            const int count = 1024;
            for (int c = 0; c < channels; ++c)
            {
                for (int i = 0; i < count; ++i)
                {
                    const int source = position + i;
                    block[static_cast<std::size_t>(c)][static_cast<std::size_t>(i)] =
                        (source >= 0 && source < frames) ? input[static_cast<std::size_t>(c)][static_cast<std::size_t>(source)] : 0.0f;
                }
                inRows[static_cast<std::size_t>(c)] = block[static_cast<std::size_t>(c)].data();
            }
            stretcher.process(inRows.data(), count, false);
            position += count;
            int available;
            while ((available = stretcher.available()) > 0)
            {
                const int n = static_cast<int>(stretcher.retrieve(outRows.data(), static_cast<size_t>(std::min(available, 1 << 16))));
                // The delay may span several retrievals. With 3000 frames to drop and 2048
                // retrieved, this portion is dropped whole and the next one loses its first 952.
                const int skip = std::min(toDrop, n);
                toDrop -= skip;
                for (int c = 0; c < channels; ++c)
                    output[static_cast<std::size_t>(c)].insert(output[static_cast<std::size_t>(c)].end(), got[static_cast<std::size_t>(c)].begin() + skip,
                                                               got[static_cast<std::size_t>(c)].begin() + n);
            }
        }
    }
#endif
    // Removes what the trailing silence produced, or fills a short result with zeros, so that
    // callers can index up to the expected length.
    for (auto& row : output)
        row.resize(wanted, 0.0f);
    return output;
}

// The worst-case fields start at their best value and are only raised by larger results. A
// pre-echo of -200 therefore means that no burst gave a higher figure.
struct QualityFigures
{
    double unityDb = 0.0;
    double worstCents = 0.0;
    double worstSlopePercent = 0.0;
    double worstDriftPercent = 0.0;
    double worstPreEchoDb = -200.0;
};

// Best alignment of a against b within +-range frames (for engines without an exact latency).
int bestLag(const std::vector<float>& in, const std::vector<float>& out, int range)
{
    int best = 0;
    double bestValue = -1e300;
    for (int lag = -range; lag <= range; lag += 1)
    {
        double sum = 0.0;
        // Correlates one second from the middle of the signal, using every third frame to save
        // time. The input must hold at least 96000 frames.
        for (std::size_t i = 48000; i < 96000; i += 3)
        {
            // A positive lag means the output is late, so input frame i is compared with output
            // frame i + lag. Positions outside the output add nothing.
            const long j = static_cast<long>(i) + lag;
            if (j >= 0 && j < static_cast<long>(out.size()))
                sum += static_cast<double>(in[i]) * static_cast<double>(out[static_cast<std::size_t>(j)]);
        }
        if (sum > bestValue)
        {
            bestValue = sum;
            best = lag;
        }
    }
    return best;
}

QualityFigures measureQuality(Kind kind)
{
    QualityFigures figures;
    {
        const auto noise = SignalMeasure::noise(3 * 48000, 1);
        const auto out = renderWhole(kind, {noise}, {1.0, 0.0, 1.0})[0];
        // Verod gets no search, so any offset in its output counts as error. The others are
        // aligned first, by up to 4096 frames either way.
        const int lag = kind == Kind::Verod ? 0 : bestLag(noise, out, 4096);
        double error = 0.0, signal = 0.0;
        // The margins of 48000 and 24000 frames are wider than the largest lag, so j stays within
        // the 144000 output frames.
        for (std::size_t i = 48000; i < 120000; ++i)
        {
            const long j = static_cast<long>(i) + lag;
            const double d = static_cast<double>(out[static_cast<std::size_t>(j)]) - static_cast<double>(noise[i]);
            error += d * d;
            signal += static_cast<double>(noise[i]) * static_cast<double>(noise[i]);
        }
        figures.unityDb = SignalMeasure::decibels(error / signal);
    }
    for (double frequency : {220.0, 440.0, 1000.0})
        for (double semitones : {-12.0, -7.0, -3.5, -1.0, 1.0, 4.0, 7.0, 12.0})
        {
            const auto tone = SignalMeasure::sine(frequency, k_rate, 3 * 48000);
            const auto out = renderWhole(kind, {tone}, {1.0, semitones, 1.0})[0];
            // Analyses 32768 frames around the centre, away from the onset and the end of the
            // tone, where an engine may not have settled.
            const float* middle = out.data() + out.size() / 2 - 16384;
            // For 440 Hz raised by 7 semitones the target is about 659.3 Hz. The distance is kept
            // without its sign, so flat and sharp count alike.
            const double cents = SignalMeasure::cents(SignalMeasure::dominantFrequency(middle, 32768, k_rate),
                                                      frequency * std::pow(2.0, semitones / 12.0));
            figures.worstCents = std::max(figures.worstCents, std::fabs(cents));
        }
    const int spacing = 24000;
    std::vector<float> clicks(static_cast<std::size_t>(60 * 48000), 0.0f);
    // One click every half second gives 120 clicks in the 60 s.
    for (std::size_t i = 0; i < clicks.size(); i += spacing)
    {
        clicks[i] = 0.9f;
        clicks[i + 1] = -0.5f;
    }
    for (double stretch : {0.5, 0.8333, 1.25, 2.0, 4.0})
    {
        const auto out = renderWhole(kind, {clicks}, {stretch, 0.0, 1.0})[0];
        // Half the expected output spacing is passed along with the threshold, for example 15000
        // frames at a stretch of 1.25.
        const auto p = SignalMeasure::clickPositions(out, 0.1f, static_cast<int>(spacing * stretch / 2));
        // With too many clicks lost a line fit would mean little, so the error is set to 100 % and
        // the drift is skipped. The limit also guarantees enough entries for the two averages of
        // 20 below.
        if (p.size() < 100)
        {
            figures.worstSlopePercent = 100.0;
            continue;
        }
        double sx = 0, sy = 0, sxx = 0, sxy = 0;
        const double n = static_cast<double>(p.size());
        for (std::size_t i = 0; i < p.size(); ++i)
        {
            const double x = static_cast<double>(i);
            sx += x;
            sy += p[i];
            sxx += x * x;
            sxy += x * p[i];
        }
        // Least-squares slope of click position against click index, which is the mean spacing. A
        // fixed latency moves only the intercept, so no alignment is needed.
        const double slope = (n * sxy - sx * sy) / (n * sxx - sx * sx);
        figures.worstSlopePercent = std::max(figures.worstSlopePercent, 100.0 * std::fabs(slope / (spacing * stretch) - 1.0));
        // Mean distance of a run of clicks from the ideal grid, in output frames. Entry i of the
        // list is taken to be click i.
        auto offset = [&](std::size_t from, std::size_t to) {
            double sum = 0.0;
            for (std::size_t i = from; i < to; ++i)
                sum += p[i] - static_cast<double>(i) * spacing * stretch;
            return sum / static_cast<double>(to - from);
        };
        const std::size_t last = p.size();
        // Compares the last 20 clicks with clicks 1 to 20, so a constant latency cancels out.
        // Averages of 12 and 42 frames at a stretch of 1.25 differ by 30, or 0.1 % of the
        // 30000-frame spacing.
        figures.worstDriftPercent = std::max(figures.worstDriftPercent,
                                             100.0 * std::fabs(offset(last - 20, last) - offset(1, 21)) / (spacing * stretch));
    }
    {
        const int frames = 12 * 48000;
        const auto noise = SignalMeasure::noise(frames, 7, 0.5f);
        std::vector<float> bursts(static_cast<std::size_t>(frames), 0.0f);
        std::vector<int> onsets;
        // Places 12 bursts of 250 ms, one per second, with silence between them so that energy
        // ahead of an onset can only come from the engine.
        for (int onset = 24000; onset + 12000 < frames; onset += 48000)
        {
            onsets.push_back(onset);
            // Each burst fades in over 48 frames, or 1 ms.
            for (int i = 0; i < 12000; ++i)
                bursts[static_cast<std::size_t>(onset + i)] = noise[static_cast<std::size_t>(onset + i)] * static_cast<float>(std::min(1.0, i / 48.0));
        }
        const double stretch = 2.0;
        const auto out = renderWhole(kind, {bursts}, {stretch, 0.0, 1.0})[0];
        const int window = static_cast<int>(0.030 * k_rate);
        const int attack = static_cast<int>(0.001 * k_rate * stretch);
        for (int onset : onsets)
        {
            const int expected = static_cast<int>(onset * stretch);
            // Mean power from the inside of the stretched burst, which lasts 24000 frames, used as
            // the reference for both the threshold and the final ratio.
            const double body = SignalMeasure::energy(out.data() + expected + 4000, 8000) / 8000.0;
            int found = -1;
            // Looks for the real onset within 12000 frames of the expected place, so an engine's
            // leftover latency is not mistaken for pre-echo. It is the first 1 ms stretch above a
            // quarter of the body's power.
            for (int i = expected - 12000; i < expected + 12000 && found < 0; ++i)
                if (i > window + attack && SignalMeasure::energy(out.data() + i, 48) / 48.0 > 0.25 * body)
                    found = i;
            if (found < 0)
                continue;
            // The 30 ms window ends 96 frames before the detected onset, which leaves out the
            // stretched 1 ms fade-in. An onset found at 48000 is judged on frames 46464 to 47903.
            const double before = SignalMeasure::energy(out.data() + found - attack - window, window) / window;
            figures.worstPreEchoDb = std::max(figures.worstPreEchoDb, SignalMeasure::decibels(before / body));
        }
    }
    return figures;
}

int printQuality()
{
    std::printf("| engine | unity error (dB) | worst pitch error (cents) | worst click-spacing error (%%) | worst drift (%% of spacing) | worst pre-echo (dB) |\n");
    std::printf("|---|---|---|---|---|---|\n");
    for (Kind kind : kinds())
    {
        const QualityFigures q = measureQuality(kind);
        std::printf("| %s | %.1f | %.2f | %.4f | %.3f | %.1f |\n", name(kind), q.unityDb, q.worstCents, q.worstSlopePercent,
                    q.worstDriftPercent, q.worstPreEchoDb);
    }
    return 0;
}
} // namespace

int main(int argc, char** argv)
{
    // Handled before the benchmark library sees the arguments, so the quality mode neither builds
    // the shared signal nor registers any timed case.
    for (int i = 1; i < argc; ++i)
        if (std::strcmp(argv[i], "--quality") == 0)
            return printQuality();
    // Build the shared input before any case runs, so its synthesis is not charged to the first
    // case's time and worst block.
    voice();
    registerAll();
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}

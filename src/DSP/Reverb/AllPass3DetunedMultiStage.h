#pragma once

#include "DSP/Base/MixableEffectBase.h"
#include "DSP/Reverb/InterleavedLines.h"
#include "DSP/Reverb/SineMultiChan.h"

#include <algorithm>
#include <array>
#include <vector>

#if defined(__SSE2__)
#include <immintrin.h>
#endif

namespace Rorav
{
// The hall's sixteen detuned all-pass lines, interleaved in one buffer. Outside, line 4j + 2a + ch
// is all-pass a of stage j on channel ch; inside, each line lives in slot a * 8 + 2j + ch, so the
// lines one all-pass position holds across every stage and channel sit side by side and run four
// at a time. The owner drives it sample by sample.
template <int CapacityMs, int Channels, int Stages, int AllPasses>
class AllPass3DetunedMultiStage : public MixableEffectBase
{
public:
    static constexpr int k_lines = Channels * Stages * AllPasses;
    // Lines per all-pass position: one for every stage and channel.
    static constexpr int k_lanes = Channels * Stages;

    AllPass3DetunedMultiStage()
    {
        m_gains.fill (0.6f);
        m_delayMs.fill (0.0f);
        m_depthMs.fill (0.0f);
        m_fractions.fill (0.0f);
        resetIndices();
    }

    ZuzevUvi::ReverbAlgo::SineMultiChan<k_lines>& getLfos() noexcept { return m_lfos; }
    void setGain (int line, float gain) noexcept { m_gains[slotOf (line)] = gain; }
    void setDelayMs (int line, float ms) noexcept { m_delayMs[slotOf (line)] = ms; }
    void setDepthMs (int line, float ms) noexcept { m_depthMs[slotOf (line)] = ms; }
    float getDelayMs (int line) const noexcept { return m_delayMs[slotOf (line)]; }

    // Reads every line's taps for this sample, for processLine(): the delay moved by its LFO, held
    // inside the buffer however large the size or the detune depth. A tap under one whole sample
    // blends with the value going into its line now, in processLine().
    void prepareTaps() noexcept
    {
        const float maxDelay = static_cast<float> (m_length / k_lines - 1);
        std::array<int, k_lines> currentAt, olderAt;
        for (size_t k = 0; k < k_lines; ++k)
        {
            float d = (m_delayMs[k] + m_lfos.getOutput (k_lineOfSlot[k]) * m_depthMs[k]) * m_samplesPerMs;
            d = std::clamp (d, 0.0f, maxDelay);
            const int whole = static_cast<int> (d);
            int read = m_frame + static_cast<int> (k) - k_lines * whole;
            read = read < 0 ? read + m_length : read;
            currentAt[k] = read;
            olderAt[k] = read >= k_lines ? read - k_lines : read + m_length - k_lines;
            m_wholes[k] = whole;
            m_fractions[k] = d - static_cast<float> (whole);
        }
        const float* buffer = m_buffer.data();
        for (size_t k = 0; k < k_lines; ++k)
        {
            m_current[k] = buffer[currentAt[k]];
            m_older[k] = buffer[olderAt[k]];
        }
        // Slots written before the last clear() read as silence.
        const int written = m_framesWritten;
        for (size_t k = 0; k < k_lines; ++k)
        {
            m_current[k] = m_wholes[k] <= written ? m_current[k] : 0.0f;
            m_older[k] = m_wholes[k] < written ? m_older[k] : 0.0f;
        }
    }

#if defined(__SSE2__)
    // One sample through both all-pass positions of every stage and channel, taps included (no
    // prepareTaps() needed): lanes 0-3 of `low` and `high` are lines 2j + ch = 0-3 and 4-7, given
    // the stage inputs and left with the second all-passes' outputs. Computes exactly what
    // prepareTaps() and processLine() do, four lines at a time.
    void processAll (__m128& low, __m128& high) noexcept
    {
        static_assert (k_lanes == 8 && k_lines == 16, "four lanes per register, two registers per position");
        constexpr int perStage = Channels * AllPasses;
        const float lfo0 = m_lfos.getOutput (0), lfo1 = m_lfos.getOutput (perStage);
        const float lfo2 = m_lfos.getOutput (2 * perStage), lfo3 = m_lfos.getOutput (3 * perStage);
        const __m128 lfos[2] { _mm_setr_ps (lfo0, lfo0, lfo1, lfo1), _mm_setr_ps (lfo2, lfo2, lfo3, lfo3) };
        const __m128 samplesPerMs = _mm_set1_ps (m_samplesPerMs);
        const __m128 maxDelay = _mm_set1_ps (static_cast<float> (m_length / k_lines - 1));
        const __m128 zero = _mm_setzero_ps();
        const __m128i written = _mm_set1_epi32 (m_framesWritten);
        const __m128i length = _mm_set1_epi32 (m_length);
        const __m128i lines = _mm_set1_epi32 (k_lines);
        const __m128i noInts = _mm_setzero_si128();
        const float* buffer = m_buffer.data();
        float* frame = m_buffer.data() + m_frame;

        __m128 lanes[2] { low, high };
        for (int position = 0; position < AllPasses; ++position)
            for (int half = 0; half < 2; ++half)
            {
                const int first = position * k_lanes + 4 * half;
                // The delay moved by its LFO, held inside the buffer as std::clamp holds it.
                __m128 d = _mm_add_ps (_mm_loadu_ps (&m_delayMs[static_cast<size_t> (first)]),
                                       _mm_mul_ps (lfos[half], _mm_loadu_ps (&m_depthMs[static_cast<size_t> (first)])));
                d = _mm_min_ps (maxDelay, _mm_max_ps (zero, _mm_mul_ps (d, samplesPerMs)));
                const __m128i whole = _mm_cvttps_epi32 (d);
                const __m128 fraction = _mm_sub_ps (d, _mm_cvtepi32_ps (whole));

                __m128i read = _mm_sub_epi32 (_mm_add_epi32 (_mm_set1_epi32 (m_frame + first), _mm_setr_epi32 (0, 1, 2, 3)),
                                              _mm_slli_epi32 (whole, 4));
                read = _mm_add_epi32 (read, _mm_and_si128 (_mm_cmplt_epi32 (read, noInts), length));
                const __m128i older = _mm_add_epi32 (_mm_sub_epi32 (read, lines), _mm_and_si128 (_mm_cmplt_epi32 (read, lines), length));
                alignas (16) int readAt[4], olderAt[4];
                _mm_store_si128 (reinterpret_cast<__m128i*> (readAt), read);
                _mm_store_si128 (reinterpret_cast<__m128i*> (olderAt), older);
                // Slots written before the last clear() read as silence.
                const __m128 now = _mm_andnot_ps (_mm_castsi128_ps (_mm_cmpgt_epi32 (whole, written)),
                                                  _mm_setr_ps (buffer[readAt[0]], buffer[readAt[1]], buffer[readAt[2]], buffer[readAt[3]]));
                const __m128 before = _mm_and_ps (_mm_castsi128_ps (_mm_cmplt_epi32 (whole, written)),
                                                  _mm_setr_ps (buffer[olderAt[0]], buffer[olderAt[1]], buffer[olderAt[2]], buffer[olderAt[3]]));

                // A tap under one whole sample blends with the value going in now.
                const __m128 x = lanes[half];
                const __m128 direct = _mm_castsi128_ps (_mm_cmpeq_epi32 (whole, noInts));
                const __m128 c = _mm_or_ps (_mm_and_ps (direct, x), _mm_andnot_ps (direct, now));
                const __m128 v = _mm_sub_ps (c, _mm_mul_ps (_mm_sub_ps (c, before), fraction));
                const __m128 gain = _mm_loadu_ps (&m_gains[static_cast<size_t> (first)]);
                const __m128 w = _mm_sub_ps (x, _mm_mul_ps (gain, v));
                _mm_storeu_ps (frame + first, w);
                lanes[half] = _mm_add_ps (v, _mm_mul_ps (gain, w));
            }
        low = lanes[0];
        high = lanes[1];
    }

    // The same as processAll() with all eight lines of a position in one AVX2 register.
    __attribute__ ((target ("avx2"))) void processAllWide (__m256& lanes) noexcept
    {
        constexpr int perStage = Channels * AllPasses;
        const float lfo0 = m_lfos.getOutput (0), lfo1 = m_lfos.getOutput (perStage);
        const float lfo2 = m_lfos.getOutput (2 * perStage), lfo3 = m_lfos.getOutput (3 * perStage);
        const __m256 lfos = _mm256_setr_ps (lfo0, lfo0, lfo1, lfo1, lfo2, lfo2, lfo3, lfo3);
        const __m256 samplesPerMs = _mm256_set1_ps (m_samplesPerMs);
        const __m256 maxDelay = _mm256_set1_ps (static_cast<float> (m_length / k_lines - 1));
        const __m256 zero = _mm256_setzero_ps();
        const __m256i written = _mm256_set1_epi32 (m_framesWritten);
        const __m256i length = _mm256_set1_epi32 (m_length);
        const __m256i lines = _mm256_set1_epi32 (k_lines);
        const __m256i noInts = _mm256_setzero_si256();
        const float* buffer = m_buffer.data();
        float* frame = m_buffer.data() + m_frame;

        __m256 x = lanes;
        for (int position = 0; position < AllPasses; ++position)
        {
            const int first = position * k_lanes;
            __m256 d = _mm256_add_ps (_mm256_loadu_ps (&m_delayMs[static_cast<size_t> (first)]),
                                      _mm256_mul_ps (lfos, _mm256_loadu_ps (&m_depthMs[static_cast<size_t> (first)])));
            d = _mm256_min_ps (maxDelay, _mm256_max_ps (zero, _mm256_mul_ps (d, samplesPerMs)));
            const __m256i whole = _mm256_cvttps_epi32 (d);
            const __m256 fraction = _mm256_sub_ps (d, _mm256_cvtepi32_ps (whole));

            __m256i read = _mm256_sub_epi32 (_mm256_add_epi32 (_mm256_set1_epi32 (m_frame + first), _mm256_setr_epi32 (0, 1, 2, 3, 4, 5, 6, 7)),
                                             _mm256_slli_epi32 (whole, 4));
            read = _mm256_add_epi32 (read, _mm256_and_si256 (_mm256_cmpgt_epi32 (noInts, read), length));
            const __m256i older = _mm256_add_epi32 (_mm256_sub_epi32 (read, lines), _mm256_and_si256 (_mm256_cmpgt_epi32 (lines, read), length));
            const __m256 now = _mm256_andnot_ps (_mm256_castsi256_ps (_mm256_cmpgt_epi32 (whole, written)), InterleavedLines::loadSlots (buffer, read));
            const __m256 before = _mm256_and_ps (_mm256_castsi256_ps (_mm256_cmpgt_epi32 (written, whole)), InterleavedLines::loadSlots (buffer, older));

            const __m256 direct = _mm256_castsi256_ps (_mm256_cmpeq_epi32 (whole, noInts));
            const __m256 c = _mm256_or_ps (_mm256_and_ps (direct, x), _mm256_andnot_ps (direct, now));
            const __m256 v = _mm256_sub_ps (c, _mm256_mul_ps (_mm256_sub_ps (c, before), fraction));
            const __m256 gain = _mm256_loadu_ps (&m_gains[static_cast<size_t> (first)]);
            const __m256 w = _mm256_sub_ps (x, _mm256_mul_ps (gain, v));
            _mm256_storeu_ps (frame + first, w);
            x = _mm256_add_ps (v, _mm256_mul_ps (gain, w));
        }
        lanes = x;
    }
#endif

    // After prepareTaps(), one line at a time, for a sample whose inputs arrive one by one.
    float processLine (int line, float x) noexcept
    {
        const auto k = static_cast<size_t> (slotOf (line));
        const float c = m_wholes[k] == 0 ? x : m_current[k];
        const float v = c - (c - m_older[k]) * m_fractions[k];
        const float w = x - m_gains[k] * v;
        m_buffer[static_cast<size_t> (m_frame) + k] = w;
        return v + m_gains[k] * w;
    }

    // Once per sample, after every line was processed: every line writes the next slot of its own.
    void advance() noexcept
    {
        m_frame += k_lines;
        if (m_frame >= m_length)
            m_frame = 0;
        m_framesWritten = std::min (m_framesWritten + 1, m_length / k_lines);
    }

    // Whether every slot written in the last `frames` frames holds zero (of either sign).
    bool lastFramesAreZero (int frames) const noexcept
    {
        return InterleavedLines::lastFramesAreZero (m_buffer, m_frame, m_length, k_lines, frames);
    }

    // What `frames` samples of silence leave in the lines when everything they read is zero.
    void writeSilentFrames (int frames) noexcept
    {
        InterleavedLines::writeSilentFrames (m_buffer, m_frame, m_framesWritten, m_length, k_lines, frames);
    }

    int getFramesWritten() const noexcept { return m_framesWritten; }

    // Forgets the lines without wiping the buffer, and restarts the detune LFOs.
    void clear() noexcept
    {
        m_framesWritten = 0;
        m_lfos.resetPhases();
    }

protected:
    void initialize (const juce::dsp::ProcessSpec& spec) override
    {
        m_sampleRate = static_cast<float> (spec.sampleRate);
        m_samplesPerMs = 0.001f * m_sampleRate;
        m_length = static_cast<int> (m_sampleRate * CapacityMs / 1000.0f) * k_lines;
        m_buffer.assign (static_cast<size_t> (m_length), 0.0f);
        m_framesWritten = m_length / k_lines;
        m_lfos.setSampleRate (m_sampleRate);
        m_lfos.calcPhaseInc();
        resetIndices();
    }

    void processBuffer (juce::AudioBuffer<float>&) override {}

private:
    static constexpr size_t slotOf (int line) noexcept
    {
        const int perStage = Channels * AllPasses;
        const int stage = line / perStage, position = (line % perStage) / Channels, channel = line % Channels;
        return static_cast<size_t> (position * k_lanes + stage * Channels + channel);
    }

    static constexpr std::array<int, k_lines> makeLineOfSlot() noexcept
    {
        std::array<int, k_lines> lines {};
        for (int line = 0; line < k_lines; ++line)
            lines[slotOf (line)] = line;
        return lines;
    }

    static constexpr std::array<int, k_lines> k_lineOfSlot = makeLineOfSlot();

    void resetIndices() noexcept { m_frame = 0; }

    std::vector<float> m_buffer;
    int m_length = 0;
    // Slot k writes at m_frame + k: the lines share one write frame of the buffer.
    int m_frame = 0;
    // This sample's taps, per slot: the whole delay, the slot that far back and the one before it,
    // and the fraction between them.
    std::array<int, k_lines> m_wholes {};
    std::array<float, k_lines> m_current {};
    std::array<float, k_lines> m_older {};
    std::array<float, k_lines> m_fractions {};
    int m_framesWritten = 0;
    std::array<float, k_lines> m_gains {};
    std::array<float, k_lines> m_delayMs {};
    std::array<float, k_lines> m_depthMs {};
    ZuzevUvi::ReverbAlgo::SineMultiChan<k_lines> m_lfos;
    float m_sampleRate = 44100.0f;
    float m_samplesPerMs = 44.1f;
};
} // namespace Rorav

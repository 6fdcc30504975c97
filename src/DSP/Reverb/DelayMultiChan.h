#pragma once

#include "DSP/Base/MixableEffectBase.h"
#include "DSP/Reverb/InterleavedLines.h"

#include <algorithm>
#include <array>
#include <vector>

#if defined(__SSE2__)
#include <immintrin.h>
#endif

namespace ZuzevUvi::ReverbAlgo
{
// C delay lines of CapacityMs interleaved in one buffer: line k uses the positions ≡ k (mod C),
// and every index moves by C per sample.
template <int CapacityMs, int C>
class DelayMultiChan : public MixableEffectBase
{
public:
    DelayMultiChan() = default;

    // Per-line capacity in samples; the buffer is always a whole number of frames of C lines.
    int getLineLength() const noexcept { return m_length / C; }
    float getSamplesPerMs() const noexcept { return m_samplesPerMs; }

    void setDelayMs (int line, float ms) noexcept
    {
        m_delayMs[static_cast<size_t> (line)] = ms;
        updateReadIndex (line);
    }

    void updateReadIndex (int line) noexcept
    {
        const auto k = static_cast<size_t> (line);
        float d = m_delayMs[k] * m_samplesPerMs;
        d = std::clamp (d, 0.0f, static_cast<float> (getLineLength() - 1));
        const int whole = static_cast<int> (d);
        m_wholes[k] = whole;
        m_backs[k] = line - C * whole;
        m_fractions[k] = d - static_cast<float> (whole);
        m_keeps[k] = 1.0 - static_cast<double> (m_fractions[k]);
        m_takes[k] = static_cast<double> (m_fractions[k]);
    }

    float readCurrent (int line, float incoming) const noexcept
    {
        const auto k = static_cast<size_t> (line);
        const int whole = m_wholes[k];
        if (whole == 0)
            return incoming;
        return whole <= m_framesWritten ? m_buffer[static_cast<size_t> (readIndex (line))] : 0.0f;
    }

    float readOlder (int line) const noexcept
    {
        if (m_wholes[static_cast<size_t> (line)] >= m_framesWritten)
            return 0.0f;
        const int read = readIndex (line);
        return m_buffer[static_cast<size_t> (read >= C ? read - C : read - C + m_length)];
    }

    // The line's output for this sample, linearly interpolated in double precision; incoming is
    // what goes into the line now, which a delay under one sample blends in.
    float readInterpolated (int line, float incoming = 0.0f) const noexcept
    {
        const float current = readCurrent (line, incoming);
        const float older = readOlder (line);
        const auto fraction = static_cast<double> (getFraction (line));
        return static_cast<float> (static_cast<double> (current) * (1.0 - fraction) + static_cast<double> (older) * fraction);
    }

#if defined(__SSE2__)
    // Lines 0-3 and 4-7 with nothing going in now, exactly as readInterpolated() gives them.
    void readAll (__m128& low, __m128& high) const noexcept
    {
        static_assert (C == 8, "two registers of four lines");
        const __m128i length = _mm_set1_epi32 (m_length);
        const __m128i lines = _mm_set1_epi32 (C);
        const __m128i written = _mm_set1_epi32 (m_framesWritten);
        const __m128i noInts = _mm_setzero_si128();
        const float* buffer = m_buffer.data();
        __m128 out[2];
        for (int half = 0; half < 2; ++half)
        {
            const auto first = static_cast<size_t> (4 * half);
            const __m128i whole = _mm_loadu_si128 (reinterpret_cast<const __m128i*> (&m_wholes[first]));
            __m128i read = _mm_add_epi32 (_mm_set1_epi32 (m_frame), _mm_loadu_si128 (reinterpret_cast<const __m128i*> (&m_backs[first])));
            read = _mm_add_epi32 (read, _mm_and_si128 (_mm_cmplt_epi32 (read, noInts), length));
            const __m128i older = _mm_add_epi32 (_mm_sub_epi32 (read, lines), _mm_and_si128 (_mm_cmplt_epi32 (read, lines), length));
            alignas (16) int readAt[4], olderAt[4];
            _mm_store_si128 (reinterpret_cast<__m128i*> (readAt), read);
            _mm_store_si128 (reinterpret_cast<__m128i*> (olderAt), older);
            const __m128i silentNow = _mm_or_si128 (_mm_cmpeq_epi32 (whole, noInts), _mm_cmpgt_epi32 (whole, written));
            const __m128 now = _mm_andnot_ps (_mm_castsi128_ps (silentNow),
                                              _mm_setr_ps (buffer[readAt[0]], buffer[readAt[1]], buffer[readAt[2]], buffer[readAt[3]]));
            const __m128 before = _mm_and_ps (_mm_castsi128_ps (_mm_cmplt_epi32 (whole, written)),
                                              _mm_setr_ps (buffer[olderAt[0]], buffer[olderAt[1]], buffer[olderAt[2]], buffer[olderAt[3]]));
            auto blend = [&] (__m128 a, __m128 b, size_t at)
            {
                return _mm_cvtpd_ps (_mm_add_pd (_mm_mul_pd (_mm_cvtps_pd (a), _mm_loadu_pd (&m_keeps[at])),
                                                 _mm_mul_pd (_mm_cvtps_pd (b), _mm_loadu_pd (&m_takes[at]))));
            };
            out[half] = _mm_movelh_ps (blend (now, before, first), blend (_mm_movehl_ps (now, now), _mm_movehl_ps (before, before), first + 2));
        }
        low = out[0];
        high = out[1];
    }

    // Every line's input for this sample, lines 0-3 and 4-7.
    void writeAll (__m128 low, __m128 high) noexcept
    {
        _mm_storeu_ps (m_buffer.data() + m_frame, low);
        _mm_storeu_ps (m_buffer.data() + m_frame + 4, high);
    }

    // readAll() with the eight lines in one AVX2 register.
    __attribute__ ((target ("avx2"))) void readAllWide (__m256& out) const noexcept
    {
        const __m256i length = _mm256_set1_epi32 (m_length);
        const __m256i lines = _mm256_set1_epi32 (C);
        const __m256i written = _mm256_set1_epi32 (m_framesWritten);
        const __m256i noInts = _mm256_setzero_si256();
        const __m256i whole = _mm256_loadu_si256 (reinterpret_cast<const __m256i*> (m_wholes.data()));
        __m256i read = _mm256_add_epi32 (_mm256_set1_epi32 (m_frame), _mm256_loadu_si256 (reinterpret_cast<const __m256i*> (m_backs.data())));
        read = _mm256_add_epi32 (read, _mm256_and_si256 (_mm256_cmpgt_epi32 (noInts, read), length));
        const __m256i older = _mm256_add_epi32 (_mm256_sub_epi32 (read, lines), _mm256_and_si256 (_mm256_cmpgt_epi32 (lines, read), length));
        const __m256i silentNow = _mm256_or_si256 (_mm256_cmpeq_epi32 (whole, noInts), _mm256_cmpgt_epi32 (whole, written));
        const __m256 now = _mm256_andnot_ps (_mm256_castsi256_ps (silentNow), InterleavedLines::loadSlots (m_buffer.data(), read));
        const __m256 before = _mm256_and_ps (_mm256_castsi256_ps (_mm256_cmpgt_epi32 (written, whole)), InterleavedLines::loadSlots (m_buffer.data(), older));
        const __m128 low = _mm256_cvtpd_ps (_mm256_add_pd (_mm256_mul_pd (_mm256_cvtps_pd (_mm256_castps256_ps128 (now)), _mm256_loadu_pd (&m_keeps[0])),
                                                           _mm256_mul_pd (_mm256_cvtps_pd (_mm256_castps256_ps128 (before)), _mm256_loadu_pd (&m_takes[0]))));
        const __m128 high = _mm256_cvtpd_ps (_mm256_add_pd (_mm256_mul_pd (_mm256_cvtps_pd (_mm256_extractf128_ps (now, 1)), _mm256_loadu_pd (&m_keeps[4])),
                                                            _mm256_mul_pd (_mm256_cvtps_pd (_mm256_extractf128_ps (before, 1)), _mm256_loadu_pd (&m_takes[4]))));
        out = _mm256_insertf128_ps (_mm256_castps128_ps256 (low), high, 1);
    }

    __attribute__ ((target ("avx2"))) void writeAllWide (const __m256& lines) noexcept { _mm256_storeu_ps (m_buffer.data() + m_frame, lines); }
#endif

    // Whether some line is shorter than one sample and so reads what is written to it now.
    bool hasDirectLine() const noexcept
    {
        return std::find (m_wholes.begin(), m_wholes.end(), 0) != m_wholes.end();
    }

    float getFraction (int line) const noexcept { return m_fractions[static_cast<size_t> (line)]; }

    void write (int line, float value) noexcept { m_buffer[static_cast<size_t> (m_frame + line)] = value; }

    // Every line must be written once per frame, or clear() would let its older content through.
    void advance() noexcept
    {
        m_framesWritten = std::min (m_framesWritten + 1, getLineLength());
        m_frame += C;
        if (m_frame >= m_length)
            m_frame = 0;
    }

    // Whether every slot written in the last `frames` frames holds zero (of either sign).
    bool lastFramesAreZero (int frames) const noexcept
    {
        return InterleavedLines::lastFramesAreZero (m_buffer, m_frame, m_length, C, frames);
    }

    // What `frames` samples of silence leave in the lines when everything they read is zero.
    void writeSilentFrames (int frames) noexcept
    {
        InterleavedLines::writeSilentFrames (m_buffer, m_frame, m_framesWritten, m_length, C, frames);
    }

    int getFramesWritten() const noexcept { return m_framesWritten; }

    // Frames older than the clear read as silence, so the buffer itself is never wiped here.
    void clear() noexcept { m_framesWritten = 0; }

protected:
    void initialize (const juce::dsp::ProcessSpec& spec) override
    {
        m_rate = static_cast<float> (spec.sampleRate);
        m_samplesPerMs = 0.001f * m_rate;
        // Whole frames only, so the lines stay apart at any rate.
        m_length = static_cast<int> (m_rate * CapacityMs / 1000.0f) * C;
        m_buffer.assign (static_cast<size_t> (m_length), 0.0f);
        m_framesWritten = getLineLength();
        m_frame = 0;
        for (int k = 0; k < C; ++k)
            updateReadIndex (k);
    }

    void processBuffer (juce::AudioBuffer<float>& buffer) override
    {
        const int numChannels = buffer.getNumChannels();
        if (numChannels == 0)
            return;
        for (int n = 0; n < buffer.getNumSamples(); ++n)
        {
            write (0, buffer.getSample (0, n));
            if (C > 1)
                write (1, buffer.getSample (numChannels > 1 ? 1 : 0, n));
            advance();
        }
    }

private:
    // The slot a whole number of frames behind the line's write slot.
    int readIndex (int line) const noexcept
    {
        const int read = m_frame + m_backs[static_cast<size_t> (line)];
        return read < 0 ? read + m_length : read;
    }

    std::vector<float> m_buffer;
    int m_length = 0;
    // Line k writes at m_frame + k: the lines share one write frame of the buffer.
    int m_frame = 0;
    std::array<int, C> m_wholes {};
    // Offset of the line's read slot from the frame: its index minus its whole delay in frames.
    std::array<int, C> m_backs {};
    int m_framesWritten = 0;
    float m_rate = 44100.0f;
    float m_samplesPerMs = 44.1f;
    std::array<float, C> m_delayMs {};
    std::array<float, C> m_fractions {};
    // Each line's interpolation weights in double: 1 - fraction and fraction.
    std::array<double, C> m_keeps {};
    std::array<double, C> m_takes {};
};
} // namespace ZuzevUvi::ReverbAlgo

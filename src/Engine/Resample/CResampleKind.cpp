/*
 * Converts interleaved audio between sample rates by sliding a windowed-sinc filter over a history
 * of recent frames. Init allocates the history and builds the filter table, so it has to run
 * before Process. Process appends its input, evaluates filterOne at evenly spaced input times,
 * then shifts the history so the next block continues where this one stopped. Its position
 * counters persist between calls, so blocks must arrive in stream order until Reset.
 */
#include "Engine/Resample/CResampleKind.h"

#include "Engine/ResultCodes.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <type_traits>

namespace
{
constexpr int k_fractionBits = 15;
constexpr long k_fractionMask = 0x7fff;
constexpr int k_tableFractionBits = 7; // the filter position carries 7 bits between table entries
constexpr int k_tableFractionMask = 0x7f;
} // namespace

template <typename Sample>
CResampleKind<Sample>::~CResampleKind()
{
    DeInit();
}

template <typename Sample>
int CResampleKind<Sample>::Init()
{
    DeInit();
    try
    {
        const int historySamples = m_reserve + m_bufferSize;
        m_history = static_cast<Sample*>(vezAllocator::malloc(historySamples * static_cast<int>(sizeof(Sample)), 8));
        std::memset(m_history, 0, static_cast<std::size_t>(historySamples) * sizeof(Sample));
        m_table = static_cast<Sample*>(vezAllocator::malloc(m_tableLength * static_cast<int>(sizeof(Sample)), 8));
        m_deltas = static_cast<Sample*>(vezAllocator::malloc(m_tableLength * static_cast<int>(sizeof(Sample)), 8));
    }
    catch (...)
    {
        // DeInit skips null pointers, so it frees whichever blocks were allocated before the
        // throw.
        DeInit();
        throw;
    }
    m_workOffset = m_reserve;
    InitTables(m_tableLength);
    return k_resultOk;
}

template <typename Sample>
void CResampleKind<Sample>::DeInit()
{
    for (Sample** block : {&m_table, &m_deltas, &m_history})
    {
        if (*block != nullptr)
            vezAllocator::free(*block);
        *block = nullptr;
    }
}

template <typename Sample>
void CResampleKind<Sample>::InitTables(int length)
{
    // One wing of the windowed sinc, sampled 256 times per zero crossing.
    for (int i = 0; i < length; ++i)
    {
        const float x = static_cast<float>(i) / static_cast<float>(m_samplesPerCrossing);
        const float value = i == 0 ? m_rolloff : window(static_cast<float>(i), length) * sinc(x);
        // The 16-bit table is Q15. Its centre is truncated and the rest rounded, so 0.8 would
        // become 26213 at entry 0 but 26214 elsewhere.
        if constexpr (std::is_same_v<Sample, float>)
            m_table[i] = value;
        else
            m_table[i] = i == 0 ? static_cast<Sample>(value * 32767.0f) : static_cast<Sample>(std::lround(value * 32767.0f));
    }
    for (int i = 1; i < length; ++i)
        m_deltas[i - 1] = static_cast<Sample>(m_table[i] - m_table[i - 1]);
    // No entry follows the last one, so a zero delta keeps interpolation flat there.
    if (length > 0)
        m_deltas[length - 1] = 0;
}

template <typename Sample>
Sample CResampleKind<Sample>::filterOne(const Sample* x, long timeRegister, int filterStep, int stride,
                                        float outputGain) const
{
    const long frame = timeRegister >> k_fractionBits;
    const long phase = timeRegister & k_fractionMask;
    const long leftEnd = static_cast<long>(m_tableLength) << k_tableFractionBits;
    const long rightEnd = leftEnd - (1L << k_tableFractionBits);
    // Both starts are table positions with 7 fraction bits. With filterStep 32768 and phase 8192
    // (a quarter frame), the left wing starts at entry 64 and the right at entry 192.
    long leftStart = (filterStep * phase) >> k_fractionBits;
    long rightStart = (filterStep * ((0x8000 - phase) & k_fractionMask)) >> k_fractionBits;
    // On an exact frame the mask turns 0x8000 into 0, which would give the next frame the centre
    // coefficient too; one full step corrects that.
    if (phase == 0)
        rightStart += filterStep;

    if constexpr (std::is_same_v<Sample, float>)
    {
        // Walks outward from the output time, one filterStep per input frame. A smaller step fits
        // more frames in before the table ends, so low ratios need a longer history.
        auto wing = [&](long h, long end, long first, long direction) {
            float sum = 0.0f;
            for (long k = 0; h < end; ++k, h += filterStep)
            {
                const long entry = h >> k_tableFractionBits;
                // For h = 300 the entry is 2 and the remainder 44, giving m_table[2] plus 44/128
                // of m_deltas[2].
                const float coefficient = m_table[entry] + static_cast<float>(h & k_tableFractionMask) * 0.0078125f * m_deltas[entry];
                sum += coefficient * x[(first + direction * k) * stride];
            }
            return sum;
        };
        const float left = wing(leftStart, leftEnd, frame, -1);
        const float right = wing(rightStart, rightEnd, frame + 1, 1);
        return (left + right) * outputGain;
    }
    else
    {
        auto wing = [&](long h, long end, long first, long direction) {
            std::int32_t sum = 0;
            for (long k = 0; h < end; ++k, h += filterStep)
            {
                const long entry = h >> k_tableFractionBits;
                const std::int32_t coefficient = m_table[entry] + (((h & k_tableFractionMask) * m_deltas[entry]) >> k_tableFractionBits);
                // Dropping 8 bits per term leaves headroom in the 32-bit sum; the later shift by 7
                // removes the rest of the table's 15 fraction bits.
                sum += (coefficient * x[(first + direction * k) * stride]) >> 8;
            }
            return sum;
        };
        const std::int32_t left = wing(leftStart, leftEnd, frame, -1);
        const std::int32_t right = wing(rightStart, rightEnd, frame + 1, 1);
        const auto scaled = static_cast<std::int64_t>(static_cast<std::int32_t>(left + right) >> 7);
        const auto gain = static_cast<std::int64_t>(outputGain * 32768.0f);
        // The low 16 bits are kept; nothing saturates.
        return static_cast<Sample>(static_cast<std::uint16_t>(static_cast<std::uint64_t>((scaled * gain) >> 15) & 0xffffU));
    }
}

template <typename Sample>
int CResampleKind<Sample>::Process(const char* in, char* out, float inRate, float outRate, unsigned numChannels,
                                   unsigned numFrames)
{
    const int c = static_cast<int>(numChannels);
    const int n = static_cast<int>(numFrames);
    if (c < 1 || n < 0 || !(inRate > 0.0f) || !(outRate > 0.0f))
        return 0;
    m_channels = c;
    const float ratio = outRate / inRate;

    // 1. Widen the kept history when the ratio asks for a longer filter span. The working start
    // moves back into the reserve so every stored position keeps its frame.
    const int needed = requiredHistory(ratio);
    const int grow = needed - m_historyLength;
    const int capacityFrames = (m_reserve + m_bufferSize - m_workOffset) / c;
    // Refuses before any stream position changes. Once the start has moved back, another needed
    // frames must remain in front of it, because step 6 writes there.
    if (m_workOffset - (grow + needed) * c < 0 || m_appendPos + grow + m_pending + n > capacityFrames + grow)
        return 0;
    if (grow > 0)
    {
        m_appendPos += grow;
        m_centrePos += grow;
        m_time += grow;
        m_workOffset -= grow * c;
        m_historyLength = needed;
    }

    // 2. Append the new frames after what is held.
    Sample* history = workStart();
    std::memmove(history + (m_appendPos + m_pending) * c, in, static_cast<std::size_t>(n * c) * sizeof(Sample));
    m_pending += n;

    // 3. The first block holds back historyLength frames as look-ahead.
    const int convert = m_first ? m_pending - m_historyLength : m_pending;
    m_first = false;
    m_pending += m_appendPos;

    // 4. Convert each channel over the same span of time.
    const int filterStep = static_cast<int>(std::min(256.0f, ratio * 256.0f) * 128.0f + 0.5f);
    const float outputGain = ratio < 1.0f ? m_gain * ratio : m_gain;
    const double timeStep = 1.0 / static_cast<double>(ratio);
    const long upLimit = std::lround(100.0f * static_cast<float>(convert) * ratio);
    // Compares in hundredths of a frame: converting 3 frames at ratio 1.5 gives a limit of 450, so
    // k runs from 0 to 4. GetNumOfOutputSamples repeats this test, so change both together.
    auto more = [&](int k) {
        if (ratio >= 1.0f)
            return 100L * k < upLimit;
        return std::lround(100.0f * static_cast<float>(k) / ratio) < 100L * convert;
    };
    Sample* output = reinterpret_cast<Sample*>(out);
    int written = 0;
    double time = m_time;
    for (int ch = 0; ch < c; ++ch)
    {
        // Each channel restarts at the same time and takes the same steps, so the last one's end
        // time serves for all.
        time = m_time;
        int k = 0;
        for (; more(k); ++k)
        {
            const auto timeRegister = static_cast<long>(time * 32768.0);
            output[k * c + ch] = filterOne(history + ch, timeRegister, filterStep, c, outputGain);
            time += timeStep;
        }
        written = k;
    }
    m_time = time;

    // 5. Move the time origin to the next block, absorbing whole frames of drift.
    m_pending -= 2 * m_historyLength + convert;
    m_time -= convert;
    m_centrePos += convert;
    // With 2.4 frames beyond historyLength, creep is 2: the time keeps 0.4 and the centre moves on
    // by 2.
    m_creep = static_cast<int>(m_time - m_historyLength);
    if (m_creep != 0)
    {
        m_time -= m_creep;
        m_centrePos += m_creep;
    }

    // 6. Keep the frames the next block's filter still reaches, in front of the working start.
    const int keep = convert + 3 * m_historyLength - m_centrePos;
    const int move = keep + m_pending + m_historyLength;
    if (move > 0)
        std::memmove(history - m_historyLength * c, history + (m_centrePos - 2 * m_historyLength) * c,
                     static_cast<std::size_t>(move * c) * sizeof(Sample));
    m_appendPos = keep;
    m_centrePos = m_historyLength;
    return written;
}

template <typename Sample>
void CResampleKind<Sample>::FillPreBuffer(const char* in, unsigned numChannels, unsigned numFrames)
{
    const int samples = static_cast<int>(numChannels * numFrames);
    // Input that does not fit is ignored whole; otherwise it overwrites from the working start and
    // Process appends after it.
    if (samples > m_reserve + m_bufferSize - m_workOffset)
        return;
    std::memcpy(workStart(), in, static_cast<std::size_t>(samples) * sizeof(Sample));
    m_appendPos = static_cast<int>(numFrames);
}

template <typename Sample>
int CResampleKind<Sample>::GetNumOfOutputSamples(int numFrames, float inRate, float outRate)
{
    const float ratio = outRate / inRate;
    int available = numFrames + m_pending;
    // Mirrors the look-ahead that Process holds back from the first block.
    if (m_first)
        available -= requiredHistory(ratio);
    if (ratio >= 1.0f)
    {
        const long limit = std::lround(100.0f * ratio * static_cast<float>(available));
        return limit <= 0 ? 0 : static_cast<int>((limit + 99) / 100);
    }
    int k = 0;
    while (std::lround(100.0f * static_cast<float>(k) / ratio) < 100L * available)
        ++k;
    return k;
}

template <typename Sample>
void CResampleKind<Sample>::Reset()
{
    if (m_history != nullptr)
        std::memset(m_history, 0, static_cast<std::size_t>(m_reserve + m_bufferSize) * sizeof(Sample));
    // Gives back the reserve that widening used; the tables and allocations stay.
    m_workOffset = m_reserve;
    resetCounters();
}

// The member definitions live in this source file, so another sample type needs its own
// instantiation here.
template class CResampleKind<float>;
template class CResampleKind<std::int16_t>;

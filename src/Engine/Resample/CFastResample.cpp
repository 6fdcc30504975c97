/*
 * Resamples blocks of planar float audio by stepping a fractional read position through a
 * per-channel copy of the input. ProcessData copies the block behind the saved history, has
 * interpolateBlock walk the positions and interpolate, then rebases the position and saves the
 * last frames for the next call. All channels share one position, so they stay aligned. Init has
 * to succeed before ProcessData gives any output.
 */
#include "Engine/Resample/CFastResample.h"

#include "Engine/ResultCodes.h"
#include "Engine/Vector/VectorOperations.h"
#include "Platform/Avx2Clones.h"

#include <algorithm>
#include <cstring>
#include <new>

#if defined(__SSE2__)
#include <xmmintrin.h>
#endif

CFastResample::CFastResample(int numChannels, int maxFrames, InterpolationType_t type)
    : m_numChannels(numChannels), m_maxFrames(maxFrames), m_cubicHermite(type == 1)
{
    vezVecLibDispatcher(-1);
}

CFastResample::~CFastResample()
{
    release();
}

// Also cleans up after an Init that failed halfway, and can be called repeatedly because the
// pointer is cleared at the end.
void CFastResample::release()
{
    if (m_channelBuffers == nullptr)
        return;
    for (int ch = 0; ch < m_numChannels; ++ch)
    {
        if (m_channelBuffers[ch] != nullptr)
        {
            // The stored pointer lies k_history floats into the allocation, so it is stepped back
            // to the address that was allocated.
            float* storage = m_channelBuffers[ch] - k_history;
            vezfFree(storage);
        }
    }
    vezAllocator::free(m_channelBuffers);
    m_channelBuffers = nullptr;
}

int CFastResample::Init(int maxFrames)
{
    release();
    m_maxFrames = maxFrames;
    try
    {
        const int pointerBytes = m_numChannels * static_cast<int>(sizeof(float*));
        m_channelBuffers = static_cast<float**>(vezAllocator::malloc(pointerBytes, 8));
        // Null entries let release() tell which channels were allocated if a later vezfMalloc
        // throws.
        std::memset(m_channelBuffers, 0, static_cast<std::size_t>(pointerBytes));
        for (int ch = 0; ch < m_numChannels; ++ch)
        {
            float* storage = vezfMalloc(maxFrames + k_history);
            vezfSetZero(storage, maxFrames + k_history);
            m_channelBuffers[ch] = storage + k_history;
        }
    }
    catch (const std::bad_alloc&)
    {
        release();
        return k_resultOutOfMemory;
    }
    Reset();
    return k_resultOk;
}

void CFastResample::Reset()
{
    m_position = 0.0;
    m_index = 0;
    m_fraction = 0.0f;
    if (m_channelBuffers == nullptr)
        return;
    // Clears elements -3 to 0: the three history frames, and the first input slot, which the next
    // ProcessData overwrites.
    for (int ch = 0; ch < m_numChannels; ++ch)
        vezfSetZero(m_channelBuffers[ch] - 3, 4);
}

namespace
{
// The interpolation of one frame from y[-3] .. y[0] at fraction t; Weights hold what depends on
// t alone. The vector form below repeats these steps operation for operation, so both give the
// same bits.
template <bool CubicHermite>
struct Weights
{
    float a, b, c, d;
    explicit Weights(float t)
    {
        const float t2 = t * t;
        const float t3 = t2 * t;
        if constexpr (CubicHermite)
        {
            // Weights of y1, the tangent at y1, the tangent at y2, and y2. At t = 0 they are 1, 0,
            // 0, 0 and give y1; at t = 1 they are 0, 0, 0, 1 and give y2; at t = 0.5 they are 0.5,
            // 0.125, -0.125, 0.5.
            a = 2.0f * t3 - 3.0f * t2 + 1.0f;
            b = t3 - 2.0f * t2 + t;
            c = t3 - t2;
            d = 3.0f * t2 - 2.0f * t3;
        }
        else
        {
            // Here the weights are plain powers of t for the polynomial in interpolateFrame, and d
            // goes unused.
            a = t3;
            b = t2;
            c = t;
            d = 0.0f;
        }
    }
};

// The result lies between y[-2] at t = 0 and y[-1] at t = 1, which is where the delay of 2 input
// frames comes from.
template <bool CubicHermite>
float interpolateFrame(const float* y, const Weights<CubicHermite>& w)
{
    const float y0 = y[-3];
    const float y1 = y[-2];
    const float y2 = y[-1];
    const float y3 = y[0];
    if constexpr (CubicHermite)
    {
        const float m1 = (y2 - y0) * 0.5f;
        const float m2 = (y3 - y1) * 0.5f;
        return w.a * y1 + w.b * m1 + w.c * m2 + w.d * y2;
    }
    else
    {
        // Coefficients of t^3, t^2 and t. For inputs 0, 1, 3, 4 they are 2, -3, 3, so t = 0.5
        // gives 0.25 - 0.75 + 1.5 + 1 = 2.
        const float a0 = y3 - y2 - y0 + y1;
        const float a1 = y0 - y1 - a0;
        const float a2 = y2 - y0;
        return a0 * w.a + a1 * w.b + a2 * w.c + y1;
    }
}

#if defined(__SSE2__)
// Four frames at once: the four inputs of each frame are one unaligned load, transposed into
// one vector per tap.
template <bool CubicHermite>
void interpolateFour(const float* buffer, const int* index, const float* fraction, float* out)
{
    __m128 y0 = _mm_loadu_ps(buffer + index[0] - 3);
    __m128 y1 = _mm_loadu_ps(buffer + index[1] - 3);
    __m128 y2 = _mm_loadu_ps(buffer + index[2] - 3);
    __m128 y3 = _mm_loadu_ps(buffer + index[3] - 3);
    // Before this each vector holds one frame's four inputs; afterwards y0 holds y[-3] of all four
    // frames, y1 holds y[-2], and so on.
    _MM_TRANSPOSE4_PS(y0, y1, y2, y3);
    const __m128 t = _mm_loadu_ps(fraction);
    const __m128 t2 = _mm_mul_ps(t, t);
    const __m128 t3 = _mm_mul_ps(t2, t);
    __m128 value;
    if constexpr (CubicHermite)
    {
        const __m128 two = _mm_set1_ps(2.0f);
        const __m128 three = _mm_set1_ps(3.0f);
        const __m128 wa = _mm_add_ps(_mm_sub_ps(_mm_mul_ps(two, t3), _mm_mul_ps(three, t2)), _mm_set1_ps(1.0f));
        const __m128 wb = _mm_add_ps(_mm_sub_ps(t3, _mm_mul_ps(two, t2)), t);
        const __m128 wc = _mm_sub_ps(t3, t2);
        const __m128 wd = _mm_sub_ps(_mm_mul_ps(three, t2), _mm_mul_ps(two, t3));
        const __m128 half = _mm_set1_ps(0.5f);
        const __m128 m1 = _mm_mul_ps(_mm_sub_ps(y2, y0), half);
        const __m128 m2 = _mm_mul_ps(_mm_sub_ps(y3, y1), half);
        value = _mm_add_ps(_mm_add_ps(_mm_add_ps(_mm_mul_ps(wa, y1), _mm_mul_ps(wb, m1)), _mm_mul_ps(wc, m2)), _mm_mul_ps(wd, y2));
    }
    else
    {
        const __m128 a0 = _mm_add_ps(_mm_sub_ps(_mm_sub_ps(y3, y2), y0), y1);
        const __m128 a1 = _mm_sub_ps(_mm_sub_ps(y0, y1), a0);
        const __m128 a2 = _mm_sub_ps(y2, y0);
        value = _mm_add_ps(_mm_add_ps(_mm_add_ps(_mm_mul_ps(a0, t3), _mm_mul_ps(a1, t2)), _mm_mul_ps(a2, t)), y1);
    }
    _mm_storeu_ps(out, value);
}
#endif
} // namespace

// The interpolation is chosen once per block. The read positions of a run of frames are worked
// out first (the double-precision walk stays sequential), then each channel is interpolated over
// the run.
template <bool CubicHermite>
VEROD_AVX2_CLONES int CFastResample::interpolateBlock(int n, float** out, float step)
{
    // Bounds the stack arrays; a block with more output frames goes through the outer loop several
    // times.
    constexpr int k_run = 64;
    int index[k_run];
    float fraction[k_run];
    double position = m_position;
    int current = m_index;
    float t = m_fraction;
    const double increment = static_cast<double>(step);
    int written = 0;
    while (current < n)
    {
        int count = 0;
        while (count < k_run && current < n)
        {
            // The position is recorded before it advances, so a block starts at the position
            // carried over. With step 1.5 and n = 4, frames are read at 0, 1.5 and 3, and the walk
            // stops at 4.5.
            index[count] = current;
            fraction[count] = t;
            ++count;
            position += increment;
            current = static_cast<int>(position);
            t = static_cast<float>(position - current);
        }
        for (int ch = 0; ch < m_numChannels; ++ch)
        {
            const float* buffer = m_channelBuffers[ch];
            float* target = out[ch] + written;
            int k = 0;
#if defined(__SSE2__)
            for (; k + 4 <= count; k += 4)
                interpolateFour<CubicHermite>(buffer, index + k, fraction + k, target + k);
#endif
            // Finishes the one to three frames left over from the groups of four, or the whole run
            // without SSE2.
            for (; k < count; ++k)
                target[k] = interpolateFrame(buffer + index[k], Weights<CubicHermite>(fraction[k]));
        }
        written += count;
    }
    m_position = position;
    m_index = current;
    m_fraction = t;
    return written;
}

// Returns 0 and leaves the state alone before a successful Init or for an empty block. Every
// channel is copied in before any output is written, so the output may overwrite the input
// buffers.
int CFastResample::ProcessData(const float* const* in, int frames, float** out, float step)
{
    // A non-positive (or NaN) step would never advance the read position.
    if (m_channelBuffers == nullptr || !(step > 0.0f) || frames <= 0)
        return 0;
    // Frames beyond m_maxFrames are dropped, not kept for the next call.
    const int n = std::min(frames, m_maxFrames);
    for (int ch = 0; ch < m_numChannels; ++ch)
        std::memcpy(m_channelBuffers[ch], in[ch], static_cast<std::size_t>(n) * sizeof(float));

    const int written = m_cubicHermite ? interpolateBlock<true>(n, out, step) : interpolateBlock<false>(n, out, step);

    // Makes the position relative to the next block: 4.5 after a block of 4 becomes 0.5.
    // m_fraction needs no change because a whole number is subtracted. With a large step the
    // position can still lie beyond the next block, which then yields no frames.
    m_position -= n;
    m_index = static_cast<int>(m_position);
    // The last three input frames become the history of the next call.
    for (int ch = 0; ch < m_numChannels; ++ch)
    {
        float* buffer = m_channelBuffers[ch];
        // Read all three first: with n < 3 they overlap the old history.
        const float last[3] = {buffer[n - 3], buffer[n - 2], buffer[n - 1]};
        // With n = 1 these are the old elements -2 and -1 and the new frame 0, so two older frames
        // stay in the history.
        buffer[-3] = last[0];
        buffer[-2] = last[1];
        buffer[-1] = last[2];
    }
    return written;
}

#include "Engine/Resample/CFastResample.h"

#include "Engine/ResultCodes.h"
#include "Engine/Vector/VectorOperations.h"

#include <algorithm>
#include <cstring>
#include <new>

CFastResample::CFastResample(int numChannels, int maxFrames, InterpolationType_t type)
    : m_numChannels(numChannels), m_maxFrames(maxFrames), m_cubicHermite(type == 1)
{
    vezVecLibDispatcher(-1);
}

CFastResample::~CFastResample()
{
    release();
}

void CFastResample::release()
{
    if (m_channelBuffers == nullptr)
        return;
    for (int ch = 0; ch < m_numChannels; ++ch)
    {
        if (m_channelBuffers[ch] != nullptr)
        {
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
    for (int ch = 0; ch < m_numChannels; ++ch)
        vezfSetZero(m_channelBuffers[ch] - 3, 4);
}

// The interpolation is chosen once per block; position, index and fraction live in locals, and
// the weights that depend only on the fraction are worked out once per frame for all channels.
template <bool CubicHermite>
int CFastResample::interpolateBlock(int n, float** out, float step)
{
    double position = m_position;
    int index = m_index;
    float t = m_fraction;
    const double increment = static_cast<double>(step);
    float* const* buffers = m_channelBuffers;
    const int channels = m_numChannels;
    int written = 0;
    while (index < n)
    {
        const float t2 = t * t;
        const float t3 = t2 * t;
        if constexpr (CubicHermite)
        {
            const float w1 = 2.0f * t3 - 3.0f * t2 + 1.0f;
            const float wm1 = t3 - 2.0f * t2 + t;
            const float wm2 = t3 - t2;
            const float w2 = 3.0f * t2 - 2.0f * t3;
            for (int ch = 0; ch < channels; ++ch)
            {
                const float* y = buffers[ch] + index;
                const float y0 = y[-3];
                const float y1 = y[-2];
                const float y2 = y[-1];
                const float y3 = y[0];
                const float m1 = (y2 - y0) * 0.5f;
                const float m2 = (y3 - y1) * 0.5f;
                out[ch][written] = w1 * y1 + wm1 * m1 + wm2 * m2 + w2 * y2;
            }
        }
        else
        {
            for (int ch = 0; ch < channels; ++ch)
            {
                const float* y = buffers[ch] + index;
                const float y0 = y[-3];
                const float y1 = y[-2];
                const float y2 = y[-1];
                const float y3 = y[0];
                const float a0 = y3 - y2 - y0 + y1;
                const float a1 = y0 - y1 - a0;
                const float a2 = y2 - y0;
                out[ch][written] = a0 * t3 + a1 * t2 + a2 * t + y1;
            }
        }
        position += increment;
        index = static_cast<int>(position);
        t = static_cast<float>(position - index);
        ++written;
    }
    m_position = position;
    m_index = index;
    m_fraction = t;
    return written;
}

int CFastResample::ProcessData(const float* const* in, int frames, float** out, float step)
{
    // A non-positive (or NaN) step would never advance the read position.
    if (m_channelBuffers == nullptr || !(step > 0.0f) || frames <= 0)
        return 0;
    const int n = std::min(frames, m_maxFrames);
    for (int ch = 0; ch < m_numChannels; ++ch)
        std::memcpy(m_channelBuffers[ch], in[ch], static_cast<std::size_t>(n) * sizeof(float));

    const int written = m_cubicHermite ? interpolateBlock<true>(n, out, step) : interpolateBlock<false>(n, out, step);

    m_position -= n;
    m_index = static_cast<int>(m_position);
    // The last three input frames become the history of the next call.
    for (int ch = 0; ch < m_numChannels; ++ch)
    {
        float* buffer = m_channelBuffers[ch];
        // Read all three first: with n < 3 they overlap the old history.
        const float last[3] = {buffer[n - 3], buffer[n - 2], buffer[n - 1]};
        buffer[-3] = last[0];
        buffer[-2] = last[1];
        buffer[-1] = last[2];
    }
    return written;
}

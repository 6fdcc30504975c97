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

int CFastResample::ProcessData(const float* const* in, int frames, float** out, float step)
{
    // A non-positive (or NaN) step would never advance the read position.
    if (m_channelBuffers == nullptr || !(step > 0.0f) || frames <= 0)
        return 0;
    const int n = std::min(frames, m_maxFrames);
    for (int ch = 0; ch < m_numChannels; ++ch)
        std::memcpy(m_channelBuffers[ch], in[ch], static_cast<std::size_t>(n) * sizeof(float));

    int written = 0;
    while (m_index < n)
    {
        const float t = m_fraction;
        const float t2 = t * t;
        const float t3 = t2 * t;
        for (int ch = 0; ch < m_numChannels; ++ch)
        {
            const float* buffer = m_channelBuffers[ch];
            const float y0 = buffer[m_index - 3];
            const float y1 = buffer[m_index - 2];
            const float y2 = buffer[m_index - 1];
            const float y3 = buffer[m_index];
            float value;
            if (m_cubicHermite)
            {
                const float m1 = (y2 - y0) * 0.5f;
                const float m2 = (y3 - y1) * 0.5f;
                value = (2.0f * t3 - 3.0f * t2 + 1.0f) * y1 + (t3 - 2.0f * t2 + t) * m1 + (t3 - t2) * m2
                        + (3.0f * t2 - 2.0f * t3) * y2;
            }
            else
            {
                const float a0 = y3 - y2 - y0 + y1;
                const float a1 = y0 - y1 - a0;
                const float a2 = y2 - y0;
                const float a3 = y1;
                value = a0 * t3 + a1 * t2 + a2 * t + a3;
            }
            out[ch][written] = value;
        }
        m_position += static_cast<double>(step);
        m_index = static_cast<int>(m_position);
        m_fraction = static_cast<float>(m_position - m_index);
        ++written;
    }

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

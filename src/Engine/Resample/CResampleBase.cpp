/*
 * Holds what the float and 16-bit converters share: the factory, the sizes derived from quality,
 * the functions that shape the filter, and the stream counters. Create picks the converter class
 * and runs its Init before handing it out. The counters start at the same values in the
 * constructor and in resetCounters, so the two have to be changed together.
 */
#include "Engine/Resample/CResampleBase.h"

#include "Engine/Resample/CResampleKind.h"
#include "Engine/ResultCodes.h"
#include "Engine/Vector/VectorOperations.h"

#include <algorithm>
#include <cmath>
#include <new>

namespace
{
constexpr float k_pi = 3.1415927f;

// Modified Bessel function of the first kind, order 0, by its power series.
double besselI0(double z)
{
    double sum = 1.0;
    double term = 1.0;
    const double half = z / 2.0;
    // term is (z/2)^k / k! and its square is added: for z = 2 the sum runs 2, 2.25, 2.278 towards
    // about 2.28. For z = 0 the first square is 0 and the result is 1.
    for (int k = 1; k < 1000; ++k)
    {
        term *= half / k;
        const double square = term * term;
        sum += square;
        if (square < 1e-21 * sum)
            break;
    }
    return sum;
}
} // namespace

// For quality 16 the table has 4096 entries, the half length is 17, the history 34 and the rolloff
// 0.9125. With 2 channels and maxBlock 512 the reserve is 34002 samples and m_bufferSize 35094.
CResampleBase::CResampleBase(int quality, int maxBlock, int numChannels, bool flag)
    : m_quality(quality),
      m_maxBlock(maxBlock),
      m_numChannels(numChannels),
      m_flag(flag),
      m_tableLength(quality * 256),
      m_halfLength(quality + 1),
      m_historyLength(2 * quality + 2),
      m_appendPos(2 * quality + 2),
      m_centrePos(2 * quality + 2),
      m_time(2 * quality + 2),
      m_rolloff(0.9f + static_cast<float>(quality) * 0.025f * 0.03125f),
      m_reserve(numChannels * ((quality + 1) * 1000 + 1)),
      m_bufferSize(numChannels * (maxBlock + 2 * quality + 2) + numChannels * ((quality + 1) * 1000 + 1))
{
}

int CResampleBase::Create(CResampleBase*& out, int sampleType, int quality, int maxBlock, int numChannels, bool flag)
{
    // Cleared first so that out is null on every failure, including a throw from new.
    out = nullptr;
    vezVecLibDispatcher(-1);
    CResampleBase* converter = nullptr;
    if (sampleType == SampleFloat)
        converter = new CResampleFloat(quality, maxBlock, numChannels, flag);
    else if (sampleType == SampleInt16)
        converter = new CResampleInt(quality, maxBlock, numChannels, flag);
    else
        return k_resultInvalidArgument;
    try
    {
        const int result = converter->Init();
        if (result != k_resultOk)
        {
            delete converter;
            return result;
        }
    }
    catch (const std::bad_alloc&)
    {
        delete converter;
        throw;
    }
    out = converter;
    return k_resultOk;
}

float CResampleBase::sinc(float x) const
{
    // The limit of the quotient below as x approaches 0, where it would otherwise be 0 / 0.
    if (x == 0.0f)
        return m_rolloff;
    return std::sin(m_rolloff * k_pi * x) / (k_pi * x);
}

float CResampleBase::window(float i, int length) const
{
    const double u = static_cast<double>(i) / static_cast<double>(length - 1);
    // Clamped so that an index past the wing's end gives the end value, not the root of a negative
    // number. length has to be above 1 for the division.
    const double inside = std::max(0.0, 1.0 - u * u);
    return static_cast<float>(besselI0(static_cast<double>(m_beta) * std::sqrt(inside)) / besselI0(static_cast<double>(m_beta)));
}

int CResampleBase::requiredHistory(float ratio) const
{
    // With half length 17 and ratio 0.5 the span is 2 * 17 + 1 = 35, just above the usual 34; at
    // ratio 1 it is 18 and 34 stands.
    const float span = std::max(1.0f, 1.0f / ratio) * static_cast<float>(m_halfLength) + 1.0f;
    return static_cast<int>(std::max(static_cast<float>(m_historyLength), span));
}

int CResampleBase::getNumOfSamplesNeeded(int outFrames, float inRate, float outRate) const
{
    const float x = static_cast<float>(outFrames) * inRate / outRate;
    double needed;
    // The first call also has to fill the look-ahead. For 480 frames from 44100 to 48000 at
    // quality 16, x is 441 and 475 frames are needed; a later call with 10 pending needs 431.
    if (m_first)
    {
        const float span = std::max(1.0f, inRate / outRate) * static_cast<float>(m_halfLength) + 1.0f;
        needed = std::ceil(static_cast<double>(std::max(static_cast<float>(m_historyLength), span) + x));
    }
    else
        needed = static_cast<double>(std::ceil(x - static_cast<float>(m_pending)));
    return needed < 0.0 ? 0 : static_cast<int>(needed);
}

void CResampleBase::resetCounters()
{
    m_historyLength = m_appendPos = m_centrePos = 2 * m_halfLength;
    m_time = 2 * m_halfLength;
    m_pending = 0;
    m_creep = 0;
    m_first = true;
}

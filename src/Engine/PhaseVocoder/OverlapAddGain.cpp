/*
 * Keeps a running sum of overlapped window products and inverts it into the gain of each output
 * hop. setWindows stores the product and restarts the countdown. Each addFrame then adds the
 * product at the sum's sliding start, inverts the first hop and slides on. initialize must come
 * first, since the other calls use its buffers.
 */
#include "Engine/PhaseVocoder/OverlapAddGain.h"

#include "Engine/PhaseVocoder/PhaseVocoderCommon.h"
#include "Engine/Vector/VectorOperations.h"

#include <algorithm>

void OverlapAddGain::initialize(int blockSize)
{
    m_blockSize = blockSize;
    m_windowProduct.initialize(1, blockSize, true);
    m_olaGain.initialize(1, blockSize, true);
    m_olaSum.initialize(1, 2 * blockSize, true);
    m_olaSumStart = 0;
}

void OverlapAddGain::reset()
{
    m_olaCountdown = 0;
    vezfSetZero(m_olaGain.GetDataPtr()[0], m_blockSize);
    float* sum = m_olaSum.GetDataPtr()[0];
    for (int i = 0; i < m_blockSize; ++i)
        sum[i] = 1.1754944e-38f;
    vezfSetZero(sum + m_blockSize, m_blockSize);
    m_olaSumStart = 0;
}

void OverlapAddGain::setWindows(const float* analysis, const float* synthesis, int blockSize, int hopOut)
{
    const int b = blockSize;
    m_blockSize = b;
    float* product = m_windowProduct.GetDataPtr()[0];
    for (int i = 0; i < b; ++i)
        product[i] = analysis[i] * synthesis[i];
    // With B = 1024 and hopOut = 256 this starts at 768, and addFrame works at 768, 512, 256, 0
    // and -256, so five frames are summed before the gain freezes.
    m_olaCountdown = hopOut + b / 2;

    float all = 0.0f;
    float hop = 0.0f;
    for (int i = 0; i < b / 2; ++i)
    {
        all += analysis[b / 2 + i];
        if (i < hopOut)
            hop += analysis[b / 2 + i];
    }
    m_olaFactor = hop > 0.0f ? std::min(4.0f, all / hop) : 4.0f;
}

void OverlapAddGain::addFrame(int hopOut)
{
    if (m_olaCountdown <= -(m_blockSize / 2))
        return;
    float* sum = m_olaSum.GetDataPtr()[0] + m_olaSumStart;
    vezfRealAdd_I(sum, m_windowProduct.GetDataPtr()[0], m_blockSize);
    float* gain = m_olaGain.GetDataPtr()[0];
    // The floor caps the gain at 100000 where the sum is still close to zero.
    for (int i = 0; i < hopOut; ++i)
        gain[i] = 1.0f / std::max(sum[i], 1e-5f);
    PhaseVocoderCommon::slideRow(m_olaSum.GetDataPtr()[0], m_olaSumStart, m_blockSize, hopOut);
    m_olaCountdown -= hopOut;
}

float OverlapAddGain::onsetGain(int transientPos) const
{
    const int b = m_blockSize;
    const float* product = m_windowProduct.GetDataPtr()[0];
    // The clamp keeps a position outside the window on its first or last sample.
    return m_olaFactor * std::min(1.5f, product[b / 2] / std::max(product[std::clamp(b / 2 + transientPos, 0, b - 1)], 1e-30f));
}

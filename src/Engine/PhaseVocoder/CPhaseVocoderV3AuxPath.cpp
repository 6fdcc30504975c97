#include "Engine/PhaseVocoder/CPhaseVocoderV3.h"

#include "Engine/PhaseVocoder/PhaseVocoderCommon.h"
#include "Platform/Avx2Clones.h"

#include <algorithm>
#include <bit>
#include <cmath>
#include <cstdint>
#include <cstring>

// The vocoder's auxiliary path: an input already stretched, analysed through a window of its own
// around the frame centre, which replaces the main path's stationary bins above the crossover
// (the masks), and its own overlap-add accumulator.

namespace
{
using namespace PhaseVocoderCommon;
} // namespace

void CPhaseVocoderV3::buildAuxWindow(int hop)
{
    float* window = m_auxWindow.GetDataPtr()[0];
    const int centre = m_fftSize / 2;
    if (hop >= centre || hop < 1)
    {
        findAuxWindowSupport();
        return;
    }
    vezfSetZero(window, m_fftSize);
    for (int m = 0; m < 2 * hop; ++m)
        window[centre - hop + m] = std::sin(static_cast<float>(m) * k_pi / static_cast<float>(2 * hop - 1));
    findAuxWindowSupport();
}

void CPhaseVocoderV3::findAuxWindowSupport()
{
    const float* window = m_auxWindow.GetDataPtr()[0];
    // Most of the window is zero: runs of eight are skipped at once (a value shifted left by one
    // bit loses only its sign, so it is zero exactly where the value compares equal to zero).
    constexpr int run = 8;
    auto zeroRun = [window](int start) {
        std::uint32_t any = 0;
        for (int i = 0; i < run; ++i)
            any |= std::bit_cast<std::uint32_t>(window[start + i]) << 1;
        return any == 0;
    };
    int from = 0;
    int to = m_fftSize;
    while (to - from >= run && zeroRun(from))
        from += run;
    while (from < to && window[from] == 0.0f)
        ++from;
    while (to - from >= run && zeroRun(to - run))
        to -= run;
    while (to > from && window[to - 1] == 0.0f)
        --to;
    m_auxFrom = from;
    m_auxTo = to;
}

// The auxiliary accumulator slides along its row as the output does. Between hops the row holds
// values only in the half frame from the start: what a frame adds above the centre beyond the
// next hop is dropped, and a full row moves that half frame back to its start.
float* CPhaseVocoderV3::auxOutputFrame(int channel)
{
    return m_auxOutput.GetDataPtr()[channel] + m_windowStart.GetDataPtr()[2][channel];
}

void CPhaseVocoderV3::advanceAuxOutput(int channel, int to)
{
    const int b = m_blockSize;
    const int halfB = b / 2;
    const int hop = m_hopOut;
    float* row = m_auxOutput.GetDataPtr()[channel];
    int& start = m_windowStart.GetDataPtr()[2][channel];
    float* frame = row + start;
    // The auxiliary path runs only with hops up to half a block (process()).
    if (to > halfB + hop)
        vezfSetZero(frame + halfB + hop, to - halfB - hop);
    // The hop just played is cleared as it is left behind, so the row is zero outside the half frame.
    vezfSetZero(frame, hop);
    if (start + hop > b)
    {
        std::memmove(row, frame + hop, sizeof(float) * static_cast<std::size_t>(halfB));
        const int clearFrom = std::max(halfB, start + hop);
        vezfSetZero(row + clearFrom, start + hop + halfB - clearFrom);
        start = 0;
    }
    else
        start += hop;
}

// Only DC and Nyquist pass from the auxiliary path by default, wherever the layout keeps them.
// The marks of the last frame stay within the bins noted, so only those are set back, less the
// bins [skipFrom, skipTo) that the marking overwrites.
void CPhaseVocoderV3::resetMasks(int skipFrom, int skipTo)
{
    // A fill of the masks outlives the reset only where the reset skips exactly its bins.
    m_fillHeld = m_fillHeld && skipTo > skipFrom && skipFrom == m_filledFrom && skipTo == m_filledTo;
    float* auxMask = m_auxMask.GetDataPtr()[0];
    float* mainMask = m_mainMask.GetDataPtr()[0];
    auto setBack = [&](int from, int to) {
        if (to <= from)
            return;
        if (m_interleaved)
        {
            vezfSetZero(auxMask + 2 * from, 2 * (to - from));
            std::fill(mainMask + 2 * from, mainMask + 2 * to, 1.0f);
        }
        else
            for (const int offset : {0, m_half})
            {
                vezfSetZero(auxMask + offset + from, to - from);
                std::fill(mainMask + offset + from, mainMask + offset + to, 1.0f);
            }
    };
    if (skipTo <= skipFrom)
        setBack(m_maskFrom, m_maskTo);
    else
    {
        setBack(m_maskFrom, std::min(m_maskTo, skipFrom));
        setBack(std::max(m_maskFrom, skipTo), m_maskTo);
    }
    auxMask[re(0)] = auxMask[im(0)] = 1.0f;
    m_maskFrom = m_half;
    m_maskTo = 0;
}

// Whether the masks are the fill alone: its bins to the auxiliary path, every other bin at its
// default. Bin 0 stands for the DC and Nyquist places, which the fill then leaves alone.
bool CPhaseVocoderV3::masksAreTheFill() const
{
    return m_fillHeld && m_filledFrom >= 1 && m_filledFrom == m_maskFrom && m_filledTo == m_maskTo;
}

// Where the masks are the fill, the auxiliary mask is 1 over its bins (x * 1 is x, so they are left
// as they are) and 0 elsewhere but at DC and Nyquist: those bins are multiplied by 0 without
// reading the mask.
void CPhaseVocoderV3::mulAuxMask(float* spectrum)
{
    const float* auxMask = m_auxMask.GetDataPtr()[0];
    if (!masksAreTheFill())
    {
        vezfRealMul_I(spectrum, auxMask, m_fftSize);
        return;
    }
    const int from = m_filledFrom;
    const int to = m_filledTo;
    spectrum[re(0)] *= auxMask[re(0)];
    spectrum[im(0)] *= auxMask[im(0)];
    if (m_interleaved)
    {
        vezfRealMulC_I(spectrum + 2, 0.0f, 2 * (from - 1));
        vezfRealMulC_I(spectrum + 2 * to, 0.0f, m_fftSize - 2 * to);
        return;
    }
    for (const int offset : {0, m_half})
    {
        vezfRealMulC_I(spectrum + offset + 1, 0.0f, from - 1);
        vezfRealMulC_I(spectrum + offset + to, 0.0f, m_half - to);
    }
}

// The main mask is 1 outside the marked bins, and x * 1 is x: only the marked bins are multiplied,
// by 0 without reading the mask where the masks are the fill.
void CPhaseVocoderV3::mulMainMask(float* spectrum)
{
    const float* mainMask = m_mainMask.GetDataPtr()[0];
    const int from = m_maskFrom;
    const int to = m_maskTo;
    if (to <= from)
        return;
    if (masksAreTheFill())
    {
        if (m_interleaved)
            vezfRealMulC_I(spectrum + 2 * from, 0.0f, 2 * (to - from));
        else
            for (const int offset : {0, m_half})
                vezfRealMulC_I(spectrum + offset + from, 0.0f, to - from);
        return;
    }
    if (m_interleaved)
        vezfRealMul_I(spectrum + 2 * from, mainMask + 2 * from, 2 * (to - from));
    else
        for (const int offset : {0, m_half})
            vezfRealMul_I(spectrum + offset + from, mainMask + offset + from, to - from);
}

VEROD_AVX2_CLONES void CPhaseVocoderV3::auxAnalysis(int channel, const float* aux)
{
    const int b = m_blockSize;
    const int n = m_fftSize;
    // The masks are set back when the synthesis knows which bins it marks.
    if (channel == 0)
        m_masksStale = true;
    // The auxiliary input arrives at the output rate: it is already stretched.
    float* input = m_auxInput.GetDataPtr()[channel];
    const int written = std::min(m_hopOut, b / 2);
    std::memcpy(input + b / 2, aux, sizeof(float) * static_cast<std::size_t>(written));
    m_auxWritten = std::max(m_auxWritten, written);
    float* spectrum = m_auxSpectrum.GetDataPtr()[channel];
    const float* window = m_auxWindow.GetDataPtr()[0];
    for (int i = 0; i < b; ++i)
        spectrum[i] = input[i] * window[i];
    vezfSetZero(spectrum + b, n - b);
    m_fft->vezfFFTScaled(spectrum, spectrum, 1.0f / static_cast<float>(n));
}

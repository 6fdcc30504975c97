/*
 * Places marks one tracked period apart without correlating the signal. ProcessData splits its
 * input into pieces that the buffer and the tracker can take; processChunk runs the tracker on a
 * piece, turns its f0 into a period and steps a running mark time up to the input count. The audio
 * is dropped after each piece, so the tracker's state, the last period and the two counters link
 * one call to the next.
 */
#include "Engine/Psola/CPSOLAAnalysisRT.h"

#include "Engine/ResultCodes.h"
#include "Engine/Vector/VectorOperations.h"

#include <algorithm>

CPSOLAAnalysisRT::CPSOLAAnalysisRT(CPitchMarksIf* marks, float sampleRate, int numChannels)
    : CPSOLAAnalysis(marks, sampleRate, numChannels)
{
    m_marks->AddPitchMark(0, 0.0f, 0.0f, 0.0f, 0.0f);
    // Frame length, buffer and shortest period by rate; from 256 kHz on the 128 kHz band's values
    // are doubled once more.
    if (sampleRate < 64000.0f)
    {
        m_frameLen = 1024;
        m_bufferSize = 8192;
        m_minPeriod = 32;
    }
    else if (sampleRate < 128000.0f)
    {
        m_frameLen = 2048;
        m_bufferSize = 16384;
        m_minPeriod = 64;
    }
    else if (sampleRate < 256000.0f)
    {
        m_frameLen = 4096;
        m_bufferSize = 32768;
        m_minPeriod = 128;
    }
    else
    {
        m_frameLen = 8192;
        m_bufferSize = 65536;
        m_minPeriod = 256;
    }
    m_corrLen = m_initialCorrLen = m_frameLen;
    m_halfCorrLen = m_initialHalfCorrLen = m_frameLen / 2;
    m_quarterCorrLen = m_initialQuarterCorrLen = m_frameLen / 4;
    m_prevStep = m_halfCorrLen;
    m_periodEstimate = 0.0f;
}

int CPSOLAAnalysisRT::Init()
{
    m_buffer = vezfMalloc(m_bufferSize);
    vezfSetZero(m_buffer, m_bufferSize);
    return CPitchTrack::CreateInstance(m_tracker, static_cast<int>(m_sampleRate), 1, CPitchTrack::Mode4096);
}

int CPSOLAAnalysisRT::ProcessData(float** in, int frames)
{
    if (in == nullptr || frames <= 0)
    {
        processChunk(nullptr, 0);
        return k_resultOk;
    }
    // The buffer and the tracker take bounded blocks; a longer one goes through in pieces. Below
    // 11025 Hz the tracker's conversion grows the block in the buffer, so the pieces are smaller.
    int chunk = std::min(m_bufferSize - m_fill, CPitchTrack::k_maxBlock);
    // At 8000 Hz and a buffer of 8192 the limit is 5942 frames, which conversion turns into about
    // 8189.
    if (m_sampleRate < 11025.0f)
        chunk = std::min(chunk, static_cast<int>(static_cast<float>(m_bufferSize - 2) * m_sampleRate / 11025.0f));
    // At least 1, or the loop over the pieces would not advance.
    chunk = std::max(chunk, 1);
    if (frames <= chunk)
    {
        processChunk(in, frames);
        return k_resultOk;
    }
    constexpr int k_maxChannels = 64;
    float* pieces[k_maxChannels];
    const int channels = std::min(m_numChannels, k_maxChannels);
    for (int offset = 0; offset < frames && m_numChannels <= k_maxChannels; offset += chunk)
    {
        for (int c = 0; c < channels; ++c)
            pieces[c] = in[c] + offset;
        processChunk(pieces, std::min(chunk, frames - offset));
    }
    return k_resultOk;
}

void CPSOLAAnalysisRT::processChunk(float** in, int frames)
{
    if (in != nullptr)
    {
        PushIntoBuffer(in, frames);
        m_inputCount += frames;
    }
    else
        frames = 0;
    // The conversion overwrites the piece just pushed, which FlushBuffer drops at the end anyway.
    m_tracker->Process(m_buffer + m_fill - frames, frames, &m_trackResults);

    float period;
    if (m_trackResults.f0 > 0.0f)
        period = std::min(m_sampleRate / m_trackResults.f0, static_cast<float>(m_frameLen));
    else
    {
        // Without an f0 the last period goes on; before there is one, m_minPeriod stands in.
        if (m_periodEstimate <= 0.0f)
            m_periodEstimate = static_cast<float>(m_minPeriod);
        period = m_periodEstimate;
    }
    while (static_cast<double>(m_inputCount) > m_markTime)
    {
        m_periodEstimate = period;
        m_markTime += static_cast<double>(period);
        // The step past the input is undone, so the next call can redo it with its own period.
        // With 512 frames in and a period of 200.45, marks fall at 200 and 400, and m_markTime
        // stays at 400.9, keeping the fraction.
        if (m_markTime > static_cast<double>(m_inputCount))
        {
            m_markTime -= static_cast<double>(period);
            break;
        }
        m_marks->AddPitchMark(static_cast<int>(m_markTime), m_trackResults.voicing, m_trackResults.level, 0.0f,
                              m_trackResults.onset, period);
    }
    m_lastMarkPos = static_cast<int>(m_markTime);
    FlushBuffer(frames);
}

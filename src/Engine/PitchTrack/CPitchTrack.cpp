/*
 * Splits a stream of audio blocks into overlapping frames and runs pitch analysis on each. Process
 * passes a block through the preprocessor into a ring buffer, and analyseDueFrames takes frames
 * out as soon as enough samples are held. One persistent record carries the last result from frame
 * to frame, since the analysis reads its f0 as the previous pitch.
 */
#include "Engine/PitchTrack/CPitchTrack.h"

#include "Engine/PitchTrack/CPTAnalysisNew.h"
#include "Engine/PitchTrack/CPTPreProcess.h"
#include "Engine/ResultCodes.h"
#include "Engine/Vector/VectorOperations.h"

#include <algorithm>
#include <new>

int CPitchTrack::CreateInstance(CPitchTrack*& out, int sampleRate, int numChannels, _eModes_ mode)
{
    out = nullptr;
    if (sampleRate < k_minSampleRate)
        return k_resultSampleRateOutOfRange;
    // The constructor treats whatever is not Mode4096 as 8192, so other values must be stopped
    // here.
    if (mode != Mode4096 && mode != Mode8192)
        return k_resultInvalidArgument;
    vezVecLibDispatcher(-1);
    CPitchTrack* tracker = nullptr;
    try
    {
        tracker = new CPitchTrack(mode);
        CRingBuffer<float>::CreateInstanceWithoutReset(tracker->m_ring, k_ringCapacity);
        tracker->m_frameBuffer = vezfMalloc(tracker->m_fftSize);
        vezfSetZero(tracker->m_frameBuffer, tracker->m_fftSize);
        const bool built =
            CPTPreProcess::CreateInstance(tracker->m_pre, sampleRate, numChannels) == k_resultOk &&
            CPTAnalysisNew::CreateInstance(tracker->m_analysis, CPTPreProcess::k_targetRate, tracker->m_fftSize,
                                           tracker->m_frameLength) == k_resultOk;
        if (!built)
        {
            delete tracker;
            return k_resultOutOfMemory;
        }
    }
    catch (const std::bad_alloc&)
    {
        delete tracker;
        return k_resultOutOfMemory;
    }
    // The ring was created without a reset, so it has to be set up before the tracker is handed
    // out.
    tracker->restartRing();
    out = tracker;
    return k_resultOk;
}

int CPitchTrack::DestroyInstance(CPitchTrack*& tracker)
{
    if (tracker == nullptr)
        return k_resultInvalidArgument;
    delete tracker;
    tracker = nullptr;
    return k_resultOk;
}

// At 11025 Hz a hop of 256 samples is about 23 ms and one of 128 about 12 ms.
CPitchTrack::CPitchTrack(_eModes_ mode)
    : m_fftSize(mode == Mode4096 ? 4096 : 8192), m_hop(mode == Mode4096 ? 256 : 128)
{
}

CPitchTrack::~CPitchTrack()
{
    release();
}

void CPitchTrack::release()
{
    if (m_pre != nullptr)
        CPTPreProcess::DestroyInstance(m_pre);
    if (m_analysis != nullptr)
        CPTAnalysisNew::DestroyInstance(m_analysis);
    CRingBuffer<float>::DestroyInstance(m_ring);
    if (m_frameBuffer != nullptr)
        vezfFree(m_frameBuffer);
}

// The first frame is due after one hop of signal: frameLength - hop zeros lead it.
void CPitchTrack::restartRing()
{
    m_ring->Reset(true, m_frameLength - m_hop);
}

// Overwrites in, which serves as the working buffer for the conversion.
int CPitchTrack::Process(float* in, int n, _stPitchTrackResults_* results)
{
    if (n > k_maxBlock)
        return k_resultInvalidArgument;
    const int converted = m_pre->Filter(in, n);
    // An upsampled block can outgrow the ring; it goes in in pieces, with the frames that each
    // piece completes analysed in between, so nothing is overwritten before it is read.
    for (int offset = 0; offset < converted;)
    {
        // Progress depends on analyseDueFrames leaving fewer than m_frameLength samples held, so
        // that a ring of at least that size has room for the next piece.
        const int piece = std::min(converted - offset, m_ring->GetSize() - m_ring->GetNumHeld());
        m_ring->Write(in + offset, piece);
        offset += piece;
        analyseDueFrames(results);
    }
    return k_resultOk;
}

void CPitchTrack::analyseDueFrames(_stPitchTrackResults_* results)
{
    while (m_ring->GetNumHeld() >= m_frameLength)
    {
        // Works on a copy because the analysis applies its window in place, while later frames
        // still need the overlapping samples in the ring unchanged.
        m_ring->Peek(m_frameBuffer, m_frameLength);
        m_analysis->Process(m_frameBuffer, &m_record);
        m_maxLevel = std::max(m_maxLevel, m_record.level);
        // A block that completes several frames leaves the last one's values here; a block that
        // completes none leaves results untouched.
        if (results != nullptr)
            *results = m_record;
        m_ring->Advance(m_hop);
    }
}

void CPitchTrack::Reset()
{
    restartRing();
    m_maxLevel = 0.0f;
    // f0 matters most here: left in place, it would act as the previous pitch of the new stream.
    m_record.f0 = m_record.voicing = m_record.level = m_record.levelChange = 0.0f;
    vezfSetZero(m_frameBuffer, m_fftSize);
    m_pre->Reset();
    m_analysis->Reset();
}

int CPitchTrack::GetFramesNeeded() const
{
    // Input frames that yield one hop at the analysis rate.
    return m_pre != nullptr ? m_pre->GetFramesNeeded(m_hop) : 0;
}

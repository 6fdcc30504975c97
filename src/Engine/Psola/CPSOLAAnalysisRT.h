#pragma once

#include "Engine/Psola/CPSOLAAnalysis.h"

// Real-time pitch marks: instead of searching correlations, marks are placed one tracked period
// apart in input time, never beyond the input received. In unvoiced stretches the last period is
// kept (the shortest period before the first voiced estimate). Shares the base's buffer, reset and
// end of input. Allocates only in Init.
class CPSOLAAnalysisRT : public CPSOLAAnalysis
{
public:
    CPSOLAAnalysisRT(CPitchMarksIf* marks, float sampleRate, int numChannels);

    CPSOLAAnalysisRT(const CPSOLAAnalysisRT&) = delete;
    CPSOLAAnalysisRT& operator=(const CPSOLAAnalysisRT&) = delete;

    int Init();
    int ProcessData(float** in, int frames) override;

private:
    void processChunk(float** in, int frames);

    int m_inputCount = 0;   // frames received since construction
    double m_markTime = 0.0; // exact position of the newest mark
};

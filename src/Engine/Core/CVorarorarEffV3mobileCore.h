#pragma once

#include "Engine/Core/CVorarorarPhaseVocoderCore.h"
#include "Engine/PhaseVocoder/CPhaseVocoderV3mobile.h"

// The lighter phase-vocoder core: the mobile vocoder stretches, the cubic resampler applies the
// pitch factor. Hop choice, toggle blocks for stretches above 6 and hold work as in the full
// phase-vocoder core; stretches up to 1.5 use a hop of a quarter block, and the produced length is
// kept on course by a simpler drift correction. No auxiliary input, no transient counter.
// One block is one vocoder frame of 5 x channels process steps (2 x channels in a toggle block).
class CVorarorarEffV3mobileCore : public CVorarorarPhaseVocoderCore<CPhaseVocoderV3mobile>
{
public:
    CVorarorarEffV3mobileCore(int numChannels, float sampleRate, float minCombinedFactor);
    ~CVorarorarEffV3mobileCore() override = default;

    void pvReset() override;
    int getNumOfProcessCalls(int outputDeficit) override;
    int setStretchPitchFactor(float& stretch, float& pitch, bool pitchAbsorbsQuantisation, bool smooth) override;
    int getMaxFramesNeeded() override;
    void setInternalBlockSizesAndQuantizeStretch(float& stretch) override;
    int getHopSizeInForStretch(float& stretch) const override { return quantizedHopSizeIn(stretch, true); }

private:
    float blockPitchFactor() override;
    // Pitch factor that steers the produced length back toward its target, by at most an octave.
    float driftCorrectedPitchFactor(double actual, double target) const;
};

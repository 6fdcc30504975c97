#pragma once

#include "Engine/Core/CVorarorarPhaseVocoderCore.h"
#include "Engine/PhaseVocoder/CPhaseVocoderV3.h"

// Phase-vocoder core: stretches with the phase vocoder alone and applies the pitch factor with the
// cubic resampler. It chooses the analysis hop from the internal stretch and quantises the
// stretch to whole output samples per hop; stretches above 6 are split into repeated
// resyntheses without new input (toggle blocks), and hold freezes the output the same way.
// One block is one vocoder frame of 5 x channels process steps (2 x channels in a toggle block).
class RUrevavuzoZarU3Ravi : public CVorarorarPhaseVocoderCore<CPhaseVocoderV3>
{
public:
    RUrevavuzoZarU3Ravi(int numChannels, float sampleRate, float minCombinedFactor);
    ~RUrevavuzoZarU3Ravi() override = default;

    void pvReset() override;
    int getNumOfProcessCalls(int outputDeficit) override;
    int setStretchPitchFactor(float& stretch, float& pitch, bool pitchAbsorbsQuantisation, bool smooth) override;
    int getMaxFramesNeeded() override;
    void setInternalBlockSizesAndQuantizeStretch(float& stretch) override;
    int getHopSizeInForStretch(float& stretch) const override { return quantizedHopSizeIn(stretch, false); }
    // The vocoder's auxiliary row holds half a block; a longer hop plays the main path alone.
    int getAuxFramesRead() const override { return m_blockSize / 2; }
    void setNextTransientCounter(int counter, bool enabled) override { m_vocoder.setNextTransientCounter(counter, enabled); }
    bool hasHitTransient() const override { return m_vocoder.hasHitTransient(); }

    void setAllowAuxProcessing(bool allow) { m_vocoder.setAllowAuxProcessing(allow); }
    bool getAllowAuxProcessing() const { return m_vocoder.getAllowAuxProcessing(); }
    void setDoAuxProcessing(bool on) { m_vocoder.setDoAuxProcessing(on); }
    void setCrossOverFreq(float hz);
    void restoreHops(int hopIn, int hopOut)
    {
        m_hopSizeIn = hopIn;
        m_hopSizeOut = hopOut;
    }

private:
    float blockPitchFactor() override;
    // Reference for the time-position offset, fixed by the first factors after a reset.
    int& timePosBase() { return m_stepCounterB; }
};

#pragma once

#include "Engine/Buffer/CTBuffer.h"
#include "Engine/PhaseVocoder/CPhaseVocoderV3Base.h"
#include "Engine/PhaseVocoder/OverlapAddGain.h"

#include <cstdint>

// Peak-locked phase vocoder. Frames of blockSize samples are analysed every hopIn input samples
// and resynthesised every hopOut output samples. Peaks are found from the instantaneous
// frequency, every bin follows the phase rotation of its peak (computed on channel 0 and applied
// to all channels, so inter-channel phase differences survive), and a transient detector resets
// phases at onsets and holds magnitudes just before them. An optional auxiliary input (already
// stretched) may replace the stationary bins above a crossover bin.
//
// One frame is five sub-steps per channel so a caller can spread its work. Allocates only in
// initialize; process never allocates. One thread at a time.
class CPhaseVocoderV3 : public CPhaseVocoderV3Base
{
public:
    enum VezTransientState_t : std::int32_t
    {
        Stationary = 0,
        BeforeOnset = 1,
        Onset = 2,
        CompressedOnset = 3
    };

    CPhaseVocoderV3() = default;

    // The cores' shortest analysis hop is a 64th of the block, and the onset detector looks back
    // a quarter of the frames per block, plus one: 17 frames, the history's rows. A shorter hop
    // compares against the oldest row kept.
    static constexpr int k_historyRows = 64 / 4 + 1;

    // Throws std::bad_alloc on exhaustion; otherwise 0.
    int initialize(int blockSize, int hopIn, int hopOut, float stretch, int numChannels);
    void reset();
    void setStretchFactor(int blockSize, int hopIn, int hopOut, float stretch);
    // step >= 0: channel step / 5, sub-step step % 5. step in -511 .. -1: priming of channel
    // -step - 1 (input only). Sub-step 4 writes hopOut samples of that channel to out.
    int process(float** in, float** aux, float** out, int step);
    void setAuxCrossOverBin(int bin) { m_auxCrossoverBin = bin; }
    void setInfiniStretch(bool on);
    void setAllowAuxProcessing(bool allow) { m_allowAux = allow; }
    bool getAllowAuxProcessing() const { return m_allowAux; }
    void setDoAuxProcessing(bool on) { m_doAux = on; }
    int setNextTransientCounter(int counter, bool enabled);
    // Output frames resynthesised per analysed frame (the core's toggle period).
    void setFramesPerInputHop(int frames) { m_framesPerInputHop = frames > 1 ? frames : 1; }
    bool hasHitTransient() const { return m_transientTarget >= m_transientCounter; }

    bool isBypassed() const { return m_bypass; }

private:
    void analyse(int channel);
    void magnitudeAndPhase(int channel);
    void classifyTransients();
    void synthesisSpectrum(int channel, bool withAux);
    void auxAnalysis(int channel, const float* aux);
    void synthesise(int channel, float** out, bool withAux);
    void buildAuxWindow(int hop);
    void findAuxWindowSupport();
    int computeTransientTarget() const;
    void announceOnsetInNewestHop();
    bool stretchChanged() const;
    float* inputFrame(int channel);
    void pushInput(int channel, const float* in);
    void advanceOutput(int channel);
    void silenceOutputBins(int from);
    float* auxOutputFrame(int channel);
    void advanceAuxOutput(int channel, int to);
    float binPhase(const float* spectrum, int k) const;
    void heldBinPhases(const float* spectrum, const float* binRotation, float* phases);
    void resetMasks(int skipFrom, int skipTo);
    void noteStateOnsets(const VezTransientState_t* binDecision);
    bool masksAreTheFill() const;
    void mulAuxMask(float* spectrum);
    void mulMainMask(float* spectrum);

    int m_halfBlock = 0;
    int m_auxCrossoverBin = 0;
    bool m_allowAux = false;
    bool m_doAux = false;
    bool m_bypass = true;
    bool m_transientCounterEnabled = true;
    int m_transientCounter = 0;
    int m_framesPerInputHop = 1;
    // The announced onset has had its phase-reset frame.
    bool m_onsetPlaced = false;
    int m_transientTarget = 0;
    int m_transientPos = 0;
    // The auxiliary window is zero outside [m_auxFrom, m_auxTo).
    int m_auxFrom = 0;
    int m_auxTo = 0;
    int m_auxWritten = 0; // auxiliary samples written behind the centre since it was last cleared
    // Bins [m_maskFrom, m_maskTo) of the masks may differ from their defaults (auxiliary: DC and
    // Nyquist only; main: everything); bin 0 stands for the DC and Nyquist places.
    int m_maskFrom = 0;
    int m_maskTo = 0;
    bool m_masksStale = false;     // this frame's auxiliary analysis asked for the defaults
    bool m_marksOverwrite = false; // the marked bins were left out of the reset
    // The masks over [m_filledFrom, m_filledTo) still hold the fill that sends them all to the
    // auxiliary path (auxiliary 1, main 0).
    bool m_fillHeld = false;
    int m_filledFrom = 0;
    int m_filledTo = 0;

    CTBuffer<float> m_nextPhase; // where channel 0 computes this frame's phases
    // Per channel, where the frame starts in its input row (row 0), output row (row 1) and auxiliary
    // output row (row 2).
    CTBuffer<int> m_windowStart;
    CTBuffer<float> m_heldMagnitude;
    CTBuffer<float> m_auxInput;
    CTBuffer<float> m_auxSpectrum;
    CTBuffer<float> m_auxOutput;
    // The synthesis spectrum's bins from here up are zero (0: its DC and Nyquist places too).
    int m_outZeroFrom = 0;
    CTBuffer<VezTransientState_t> m_decision;
    CTBuffer<VezTransientState_t> m_binState;
    // Per bin, gathered from its peak once a frame: decision; rotation, cosine, sine.
    CTBuffer<VezTransientState_t> m_binDecision;
    CTBuffer<float> m_binTurn;
    CTBuffer<float> m_peakTurn; // per peak: rotation, sine, cosine (three rows of half + 1 back to back)
    // Row 0: the bins whose peak is an onset or held; row 1: per bin, its peak's centroid is early.
    CTBuffer<int> m_heldBins;
    int m_numHeldBins = 0;
    // The bins whose last state (m_binState) is an onset.
    CTBuffer<int> m_stateOnsets;
    int m_numStateOnsets = 0;
    int m_binsGathered = -1; // the cut-off the per-bin arrays were gathered up to
    CTBuffer<float> m_timeWeighted;
    CTBuffer<float> m_peakEnergy;
    CTBuffer<float> m_peakCentroid;
    OverlapAddGain m_overlapAddGain;
    CTBuffer<float> m_auxWindow;
    CTBuffer<float> m_auxMask;
    CTBuffer<float> m_mainMask;
    CTBuffer<float> m_windowedFrame; // per channel: the windowed, centre-rotated analysis frame
};

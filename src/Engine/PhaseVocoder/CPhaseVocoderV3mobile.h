#pragma once

#include "Engine/Buffer/CTBuffer.h"
#include "Engine/PhaseVocoder/CPhaseVocoderV3Base.h"

#include <cstdint>

// The lighter peak-locked phase vocoder: the same frame scheme, peaks and phase locking as the
// full vocoder, but without an auxiliary input or time-weighted transient analysis. Onsets only
// reset their peaks' phases, and the overlap-add is normalised by a fixed compensation window
// built for the synthesis hop. A stretch of exactly 1 resynthesises the analysis spectrum itself.
//
// One frame is five sub-steps per channel. Allocates only in initialize; process never
// allocates. One thread at a time.
class CPhaseVocoderV3mobile : public CPhaseVocoderV3Base
{
public:
    enum VezTransientState_t : std::int32_t
    {
        Stationary = 0,
        Onset = 2
    };

    CPhaseVocoderV3mobile() = default;

    // The onset detector compares against the frame two frames back at the most.
    static constexpr int k_historyRows = 3;

    // Throws std::bad_alloc on exhaustion; otherwise 0.
    int initialize(int blockSize, int hopIn, int hopOut, float stretch, int numChannels);
    void reset();
    void setStretchFactor(int blockSize, int hopIn, int hopOut, float stretch);
    // step >= 0: channel step / 5, sub-step step % 5. step in -511 .. -1: priming of channel
    // -step - 1 (input only). Sub-step 4 writes hopOut samples of that channel to out.
    int process(float** in, float** out, int step);
    void setInfiniStretch(bool on) { m_infiniStretch = on; }

    bool getInfiniStretch() const { return m_infiniStretch; }
    const float* getCompensationWindow() const { return m_compensation.GetDataPtr()[0]; }

private:
    void analyse(int channel);
    void magnitudeAndPhase(int channel);
    void classifyTransients();
    void synthesisSpectrum(int channel);
    void synthesise(int channel, float** out);
    void buildCompensation();

    CTBuffer<VezTransientState_t> m_decision;
    CTBuffer<float> m_compensation;
    CTBuffer<float> m_peakPhase;
    CTBuffer<float> m_channel0Phases; // row 0: channel 0's analysis phases, row 1: its synthesis phases
};

#pragma once

#include "Engine/Eq/CEqIf.h"
#include "Engine/Memory/vezAllocator.h"

namespace dADEVOZI
{
class CEQ final : public CEqIf, public vezAllocatedObject
{
public:
    CEQ(int sampleRate, int numChannels, _EQ_Modes type);
    ~CEQ() override;

    CEQ(const CEQ&) = delete;
    CEQ& operator=(const CEQ&) = delete;

    // Allocates the zeroed histories and clears the coefficients, so a fresh filter outputs
    // silence until it has been given parameters. Throws std::bad_alloc on exhaustion.
    void Init();

    void Process(const float* in, float* out, int frames) override;
    void Process(const float** in, float** out, int frames) override;
    int SetFilterParameter(float freqHz, float gainDb, float q) override;
    void GetFilterParameter(float* freqHz, float* gainDb, float* q) const override;
    _EQ_Modes GetFilterType() const override { return m_filterType; }
    void Reset() override;

private:
    void updateCoefficients();
    void release();

    int m_numChannels;
    _EQ_Modes m_filterType;
    float m_sampleRate;
    float* m_x1 = nullptr;
    float* m_x2 = nullptr;
    float* m_y1 = nullptr;
    float* m_y2 = nullptr;
    float m_b0 = 0.0f;
    float m_b1 = 0.0f;
    float m_b2 = 0.0f;
    float m_c1 = 0.0f; // feedback coefficients stored negated: c1 = -a1, c2 = -a2
    float m_c2 = 0.0f;
    bool m_updatePending = false;
    bool m_bypass = false;
    float m_designedFreq = 0.5f; // normalised
    float m_designedGain = 0.0f;
    float m_designedQ = 1.0f;
    float m_normFreq = 0.5f;
    float m_gainDb = 0.0f;
    float m_q = 1.0f;
};
} // namespace dADEVOZI

#pragma once

#include "DSP/Blocks/BiquadDesign.h"

#include <juce_audio_basics/juce_audio_basics.h>
#include <juce_dsp/juce_dsp.h>

#include <memory>
#include <vector>

namespace Verod::UI::Components
{

// Onset detection for the waveform editor's transient snapping: rectified spectral flux over
// 40 Hz..10 kHz, smoothed by a zero-phase 50 Hz low-pass, normalised to its maximum and
// peak-picked at 0.1 within a 50 ms neighbourhood. Runs on the message thread; the transform,
// window and work buffers are built once and reused for every frame.
class TransientDetector
{
public:
    TransientDetector();

    // Replaces the transient list with the onsets of the buffer (mono mix of up to two
    // channels), each as a position 0..1 of its length, ascending. An empty buffer, a rate
    // below 100 Hz (no whole-sample hop) or a curve without a positive maximum gives none.
    const std::vector<float>& analyse(const juce::AudioBuffer<float>& buffer, double sampleRate);

    const std::vector<float>& getTransients() const noexcept { return m_transients; }
    const std::vector<float>& getFluxCurve() const noexcept { return m_fluxCurve; }

    // Frame hop and peak-picking half-window, in samples, at a rate.
    static int hopForRate(double sampleRate);
    static int windowForRate(double sampleRate);

private:
    struct FluxFilter
    {
        ZuzevUvi::FilterIIR::BiquadCoefficients coefficients;
        ZuzevUvi::FilterIIR::BiquadState state;
    };

    void calcSpectralFluxTransient(const juce::AudioBuffer<float>& buffer, double sampleRate);
    bool smoothAndNormalise(double sampleRate);
    void pickPeaks(double sampleRate);

    FluxFilter m_fluxFilter;
    std::vector<float> m_transients;
    int m_fftSize = 1024;
    std::unique_ptr<juce::dsp::FFT> m_fft;
    std::unique_ptr<juce::dsp::WindowingFunction<float>> m_window;
    std::vector<float> m_fftBuffer;
    std::vector<float> m_previousSpectrum;
    std::vector<float> m_fluxCurve;
    std::vector<float> m_monoBuffer;
};

} // namespace Verod::UI::Components

/*
 * Finds onsets in a sample by spectral flux and gives them as positions from 0 to 1 in time order.
 * analyse resets the work buffers, calcSpectralFluxTransient fills a curve with one value per
 * sample, smoothAndNormalise filters and scales it, and pickPeaks turns its local maxima into
 * m_transients. The stages depend on that order and share member buffers, so one detector can run
 * only one analysis at a time, and the returned list changes with the next one.
 */
#include "UI/Components/TransientDetector.h"

#include <algorithm>
#include <cmath>
#include <deque>

namespace Verod::UI::Components
{

namespace
{
// Order 10 is a 1024-point transform; m_fftSize, which sizes the window and the buffers, has to
// agree with it.
constexpr int k_fftOrder = 10;
constexpr float k_threshold = 0.1f;
constexpr int k_maxExcludedIndex = 100; // the first 101 values take no part in the maximum
// 0.001 in single precision, widened: the neighbourhood is computed from it.
constexpr double k_milliseconds = static_cast<double>(0.001f);
} // namespace

TransientDetector::TransientDetector()
    : m_fft(std::make_unique<juce::dsp::FFT>(k_fftOrder)),
      m_window(std::make_unique<juce::dsp::WindowingFunction<float>>(
          static_cast<size_t>(m_fftSize), juce::dsp::WindowingFunction<float>::hamming, true, 0.0f))
{
}

// A hundredth of a second in whole samples: 441 at 44100. Rates below 100 give 0, which analyse
// turns away because the frame loop would never advance.
int TransientDetector::hopForRate(double sampleRate)
{
    return static_cast<int>(std::trunc(sampleRate)) / 100;
}

// Fifty milliseconds in samples. The widened constant lies a hair above 0.001, so 44100 truncates
// to 2205 and not 2204.
int TransientDetector::windowForRate(double sampleRate)
{
    return static_cast<int>(std::trunc(sampleRate * k_milliseconds * 50.0));
}

const std::vector<float>& TransientDetector::analyse(const juce::AudioBuffer<float>& buffer, double sampleRate)
{
    const auto n = static_cast<size_t>(std::max(0, buffer.getNumSamples()));
    m_transients.clear();
    m_fluxCurve.assign(n, 0.0f);
    m_monoBuffer.assign(n, 0.0f);
    // JUCE's frequency-only transform works in place and needs room for twice the transform size.
    m_fftBuffer.resize(2 * static_cast<size_t>(m_fftSize), 0.0f);
    if (!m_fluxCurve.empty() && buffer.getNumChannels() > 0 && hopForRate(sampleRate) > 0)
        calcSpectralFluxTransient(buffer, sampleRate);
    return m_transients;
}

void TransientDetector::calcSpectralFluxTransient(const juce::AudioBuffer<float>& buffer, double sampleRate)
{
    const int n = buffer.getNumSamples();
    const int N = m_fftSize;

    // With 1024 points at 44100 a bin is about 43 Hz wide, so the band runs from bin 1 up to, but
    // not including, 232. The lower limit of 1 keeps the constant offset in bin 0 out.
    const auto binHz = static_cast<float>((0.5 * sampleRate) / static_cast<double>(N / 2));
    const int lowBin = std::max(static_cast<int>(40.0f / binHz), 1);
    const int highBin = static_cast<int>(std::floor(10000.0f / binHz));
    // The transform computes bins 0..N/2; anything above stays zero and adds nothing.
    const int numBins = highBin - lowBin;

    const float* left = buffer.getReadPointer(0);
    const float* right = buffer.getNumChannels() > 1 ? buffer.getReadPointer(1) : left;
    for (int i = 0; i < n; ++i)
        m_monoBuffer[static_cast<size_t>(i)] = (left[i] + right[i]) * 0.5f;

    // Starts from a small floor of about 0.00003, so a sound present in the first frame counts as
    // a rise.
    m_previousSpectrum.assign(static_cast<size_t>(std::max(0, numBins)), std::pow(10.0f, -4.5f));
    m_fluxFilter.coefficients = ZuzevUvi::FilterIIR::BiquadDesign::calcCoeffs(3, 50.0, 0.5, 0.0, sampleRate);
    m_fluxFilter.state = {};

    const int hop = hopForRate(sampleRate);
    for (int h = 0; h < n; h += hop)
    {
        for (int i = 0; i < N; ++i)
        {
            // Frames that reach past the end are padded with zeros, so even a sample shorter than
            // one window is analysed.
            if (h + i >= n)
            {
                std::fill(m_fftBuffer.begin() + i, m_fftBuffer.end(), 0.0f);
                break;
            }
            m_fftBuffer[static_cast<size_t>(i)] = m_monoBuffer[static_cast<size_t>(h + i)];
        }
        m_window->multiplyWithWindowingTable(m_fftBuffer.data(), static_cast<size_t>(N));
        m_fft->performFrequencyOnlyForwardTransform(m_fftBuffer.data(), true);

        float flux = 0.0f;
        for (int k = lowBin; k < highBin; ++k)
        {
            // At rates below about 5000 Hz the band would run past the end of the buffer.
            const float magnitude = k < 2 * N ? m_fftBuffer[static_cast<size_t>(k)] : 0.0f;
            const float d = magnitude - m_previousSpectrum[static_cast<size_t>(k - lowBin)];
            // Keeps rises and drops falls: a change of 0.3 adds 0.3, and one of -0.3 adds 0.
            flux += (std::abs(d) + d) * 0.5f;
        }
        for (int k = lowBin; k < highBin; ++k)
            m_previousSpectrum[static_cast<size_t>(k - lowBin)] = k < 2 * N ? m_fftBuffer[static_cast<size_t>(k)] : 0.0f;

        const float value = numBins > 0 ? flux / static_cast<float>(numBins) : 0.0f;
        // Repeated over the whole hop so that a curve index is also a sample index; the last hop
        // may be shorter.
        std::fill(m_fluxCurve.begin() + h, m_fluxCurve.begin() + std::min(h + hop, n), value);
    }

    if (smoothAndNormalise(sampleRate))
        pickPeaks(sampleRate);
}

bool TransientDetector::smoothAndNormalise(double)
{
    const auto& c = m_fluxFilter.coefficients;
    const auto n = m_fluxCurve.size();

    m_fluxFilter.state = {};
    for (size_t i = 0; i < n; ++i)
        m_fluxCurve[i] = static_cast<float>(
            ZuzevUvi::FilterIIR::biquadStep(c, m_fluxFilter.state, static_cast<double>(m_fluxCurve[i]), true));

    double maximum = 0.0;
    // The second pass runs backwards to cancel the delay of the first, which keeps peaks in place
    // in time. The state is cleared so the first pass does not leak into it.
    m_fluxFilter.state = {};
    for (size_t i = n; i-- > 0;)
    {
        const auto value = static_cast<float>(
            ZuzevUvi::FilterIIR::biquadStep(c, m_fluxFilter.state, static_cast<double>(m_fluxCurve[i]), true));
        m_fluxCurve[i] = value;
        if (i > static_cast<size_t>(k_maxExcludedIndex))
            maximum = std::max(maximum, static_cast<double>(value));
    }

    // Silence, or nothing past the first 101 values: no scale to normalise to, so no onsets.
    if (!(maximum > 0.0))
        return false;
    // The first 101 values are scaled as well, and as they were left out of the maximum they may
    // end above 1.
    for (auto& value : m_fluxCurve)
        value = static_cast<float>(static_cast<double>(value) / maximum);
    return true;
}

void TransientDetector::pickPeaks(double sampleRate)
{
    const int n = static_cast<int>(m_fluxCurve.size());
    const int win = windowForRate(sampleRate);

    // Both ends of the neighbourhood only ever move right, so a monotonic queue of candidate
    // maxima answers each "largest value in [first, last]" in amortised constant time.
    std::deque<int> candidates;
    int nextToAdd = 0;
    int l = 0;
    while (l < n)
    {
        const float v = m_fluxCurve[static_cast<size_t>(l)];
        if (v < k_threshold)
        {
            ++l;
            continue;
        }
        // Near the start the neighbourhood shifts right instead of shrinking: at 44100, position
        // 100 is compared with 0 to 4410.
        const int first = std::max(l - win, 0);
        const int last = std::min(first + 2 * win, n - 1);
        for (; nextToAdd <= last; ++nextToAdd)
        {
            const float value = m_fluxCurve[static_cast<size_t>(nextToAdd)];
            // An earlier value that is no larger can never be the maximum again, so values fall
            // from front to back.
            while (!candidates.empty() && m_fluxCurve[static_cast<size_t>(candidates.back())] <= value)
                candidates.pop_back();
            candidates.push_back(nextToAdd);
        }
        while (!candidates.empty() && candidates.front() < first)
            candidates.pop_front();

        // The queue cannot be empty, as the newest index stays in it and is never before l. Ties
        // pass, so a plateau yields its first sample.
        if (m_fluxCurve[static_cast<size_t>(candidates.front())] > v)
        {
            ++l;
            continue;
        }
        // Only curves longer than 101 values pass normalisation, so n - 1 is not zero.
        m_transients.push_back(std::clamp(static_cast<float>(l) / static_cast<float>(n - 1), 0.0f, 1.0f));
        // Skips the rest of this peak and keeps onsets more than win samples apart.
        l += win + 1;
    }
}

} // namespace Verod::UI::Components

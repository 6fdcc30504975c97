/*
 * Turns a filter type, frequency, q and gain into biquad coefficients for StereoBiquad, which
 * calls it again whenever one of its settings changes. The frequency is first held to a range the
 * rate can represent, then q becomes alpha, the damping term, and the chosen type combines alpha
 * with the cosine and the gain. It keeps no state, so equal arguments give equal coefficients.
 */
#include "DSP/Blocks/BiquadDesign.h"

#include "DSP/Blocks/DesignFrequency.h"

#include <cmath>

namespace ZuzevUvi::FilterIIR
{
namespace
{
// ln 2 / 2, rounded to single precision: q is read as an inverse bandwidth in octaves.
constexpr double k_halfLn2 = 0.3465735912322998;
constexpr double k_twoPi = 6.28318530718;
} // namespace

BiquadCoefficients BiquadDesign::calcCoeffs (int type, double frequency, double q, double gainDb, double sampleRate)
{
    const double w = designFrequency (frequency, sampleRate) * k_twoPi / sampleRate;
    const double cw = std::cos (w);
    const double sw = std::sin (w);
    // The square root of the linear gain: a 20 dB peak has A = 3.162 and reaches A squared, 10, at
    // its centre.
    const double A = std::pow (10.0, gainDb / 40.0);

    double alpha = 0.0;
    if (type == lowShelf || type == highShelf)
    {
        // Maps q from 0.2..12 onto 0.3..1.5.
        const double qShelf = (q - 0.2) / 11.8 * 1.2 + 0.3;
        const double s = std::sinh (k_halfLn2 / qShelf);
        const double slope = 1.0 / (1.0 + (4.0 * s * s - 2.0) / (A + 1.0 / A));
        // The gain terms cancel with those in slope, leaving alpha = sin (w) * s whatever the
        // gain.
        alpha = sw / 2.0 * std::sqrt ((A + 1.0 / A) * (1.0 / slope - 1.0) + 2.0);
    }
    else
    {
        // q must not be 0; a q of 0.5 gives about 0.75 * sin (w).
        alpha = sw * std::sinh (k_halfLn2 / q);
    }

    double b0 = 1.0, b1 = 0.0, b2 = 0.0, a0 = 1.0, a1 = 0.0, a2 = 0.0;
    // At 0 dB A is 1 and both shelves' numerators equal their denominators, so the signal passes
    // unchanged.
    const double rootA2Alpha = 2.0 * std::sqrt (A) * alpha;
    switch (type)
    {
        case peaking:
            b0 = 1.0 + alpha * A; b1 = -2.0 * cw; b2 = 1.0 - alpha * A;
            a0 = 1.0 + alpha / A; a1 = -2.0 * cw; a2 = 1.0 - alpha / A;
            break;
        case lowShelf:
            b0 = A * ((A + 1.0) - (A - 1.0) * cw + rootA2Alpha);
            b1 = 2.0 * A * ((A - 1.0) - (A + 1.0) * cw);
            b2 = A * ((A + 1.0) - (A - 1.0) * cw - rootA2Alpha);
            a0 = (A + 1.0) + (A - 1.0) * cw + rootA2Alpha;
            a1 = -2.0 * ((A - 1.0) + (A + 1.0) * cw);
            a2 = (A + 1.0) + (A - 1.0) * cw - rootA2Alpha;
            break;
        case highShelf:
            b0 = A * ((A + 1.0) + (A - 1.0) * cw + rootA2Alpha);
            b1 = -2.0 * A * ((A - 1.0) + (A + 1.0) * cw);
            b2 = A * ((A + 1.0) + (A - 1.0) * cw - rootA2Alpha);
            a0 = (A + 1.0) - (A - 1.0) * cw + rootA2Alpha;
            a1 = 2.0 * ((A - 1.0) - (A + 1.0) * cw);
            a2 = (A + 1.0) - (A - 1.0) * cw - rootA2Alpha;
            break;
        case lowPass:
            b0 = (1.0 - cw) / 2.0; b1 = 1.0 - cw; b2 = (1.0 - cw) / 2.0;
            a0 = 1.0 + alpha; a1 = -2.0 * cw; a2 = 1.0 - alpha;
            break;
        case highPass:
            b0 = (1.0 + cw) / 2.0; b1 = -(1.0 + cw); b2 = (1.0 + cw) / 2.0;
            a0 = 1.0 + alpha; a1 = -2.0 * cw; a2 = 1.0 - alpha;
            break;
        default:
            // Unused types leave the signal as it is.
            break;
    }

    // biquadStep() never reads a0, so the other five must already be divided by it.
    return { a0, a1 / a0, a2 / a0, b0 / a0, b1 / a0, b2 / a0 };
}
} // namespace ZuzevUvi::FilterIIR

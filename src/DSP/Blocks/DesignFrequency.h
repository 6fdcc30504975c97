#pragma once

namespace ZuzevUvi::FilterIIR
{
// The frequencies a recursive filter can be designed at, as shares of the rate. Above half the
// rate the designs turn unstable; 0.46 keeps the 20 kHz top of every cutoff untouched at 44.1 kHz.
inline constexpr double k_highestDesignShare = 0.46;
// Far below any cutoff we use; at 0 Hz the designs lose their damping.
inline constexpr double k_lowestDesignFrequency = 0.01;

// The frequency a filter is designed at for the frequency asked: itself where the rate can
// represent it, otherwise the nearest end of what it can. What a parameter shows and stores
// stays as it was; only the design is held. Every design from a frequency goes through here.
inline double designFrequency (double frequency, double sampleRate) noexcept
{
    const double highest = k_highestDesignShare * sampleRate;
    if (frequency > highest)
        return highest;
    // Also where the frequency is not a number.
    if (!(frequency > k_lowestDesignFrequency))
        return k_lowestDesignFrequency;
    return frequency;
}
} // namespace ZuzevUvi::FilterIIR

#pragma once

#include <cmath>

namespace ZuzevUvi::Smoothing
{
// One-pole parameter smoother: covers 99 % of a step in timeMs. The target is passed at each step.
template <typename T>
class SmootherGeneric
{
public:
    // ln(0.01), rounded: the time constant reaches 99 % of a step.
    static constexpr T k_defaultK = T (-4.605);

    SmootherGeneric() = default;
    explicit SmootherGeneric (T timeMs, T initialValue = T (0)) : m_timeMs (timeMs), m_current (initialValue) {}
    virtual ~SmootherGeneric() = default;
    SmootherGeneric (const SmootherGeneric&) = default;
    SmootherGeneric& operator= (const SmootherGeneric&) = default;

    virtual void init (double sampleRate)
    {
        m_sampleRate = T (sampleRate);
        m_coefficient = m_timeMs != T (0) ? T (1) - std::exp (m_k / (m_timeMs * T (0.001) * m_sampleRate)) : T (1);
        // A previous value unlike the current one, so the first step never looks stalled.
        m_previous = m_current != T (0) ? -m_current : T (1);
    }

    T next (T target) noexcept
    {
        const T stepped = m_current + m_coefficient * (target - m_current);
        if (stepped == m_previous)
        {
            // No longer moving in this precision: snap.
            m_current = target;
            m_previous = target;
        }
        else
        {
            m_previous = m_current;
            m_current = stepped;
        }
        return m_current;
    }

    void setTimeMs (T timeMs) noexcept { m_timeMs = timeMs; }
    void setK (T k) noexcept { m_k = k; }
    void setCurrent (T value) noexcept { m_current = value; }
    void setCurrentAndPrevious (T current, T previous) noexcept { m_current = current; m_previous = previous; }
    T getCurrent() const noexcept { return m_current; }
    T getPrevious() const noexcept { return m_previous; }
    T getCoefficient() const noexcept { return m_coefficient; }
    T getTimeMs() const noexcept { return m_timeMs; }

private:
    T m_sampleRate = T (44100);
    T m_timeMs = T (0);
    T m_coefficient = T (1);
    T m_current = T (0);
    T m_previous = T (1);
    T m_k = k_defaultK;
};
} // namespace ZuzevUvi::Smoothing

using ZuzevUvi::Smoothing::SmootherGeneric;

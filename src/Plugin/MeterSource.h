#pragma once

#include <atomic>

namespace Verod::Plugin::Meter
{

// The latest per-channel output peaks. The audio thread writes them once per block; the meter
// reads whenever it repaints and only needs the newest value.
class MeterSource
{
public:
    float getLeftPeak() const noexcept { return m_leftPeak.load(std::memory_order_relaxed); }
    float getRightPeak() const noexcept { return m_rightPeak.load(std::memory_order_relaxed); }

protected:
    void setPeaks(float left, float right) noexcept
    {
        m_leftPeak.store(left, std::memory_order_relaxed);
        m_rightPeak.store(right, std::memory_order_relaxed);
    }

private:
    std::atomic<float> m_leftPeak { 0.0f };
    std::atomic<float> m_rightPeak { 0.0f };
};

} // namespace Verod::Plugin::Meter

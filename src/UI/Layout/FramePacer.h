#pragma once

#include <algorithm>
#include <cstdint>

namespace Verod::UI::Layout
{
// Decides when the editor's OpenGL frames are asked for: whatever wants a frame (a repaint of a
// component, a step of the visualiser) asks through request, and the requests that arrive
// within one frame period of the last frame wait and are answered together by the next one.
// A request is never dropped: it stays pending until takeFrameDue answers it. Message thread.
class FramePacer
{
public:
    static constexpr std::int64_t PERIOD_NANOSECONDS = 1'000'000'000 / 60;

    void request() noexcept { m_pending = true; }
    bool isPending() const noexcept { return m_pending; }

    // True when a frame is pending and may be asked for now; it then counts as asked for.
    bool takeFrameDue(std::int64_t nowNanoseconds) noexcept
    {
        if (! m_pending || nowNanoseconds < m_nextFrame)
            return false;
        m_pending = false;
        // Ticks a little faster than 60 a second still give 60 frames on average, and a tick
        // that comes late does not earn a burst of frames afterwards.
        m_nextFrame = std::max(m_nextFrame, nowNanoseconds - PERIOD_NANOSECONDS / 2) + PERIOD_NANOSECONDS;
        return true;
    }

private:
    bool m_pending = false;
    std::int64_t m_nextFrame = 0;
};
} // namespace Verod::UI::Layout

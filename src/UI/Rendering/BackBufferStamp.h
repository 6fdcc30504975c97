#pragma once

#include <array>
#include <cstdint>

namespace Verod::UI::Rendering
{

// Tells whether the window's back buffer, as a frame begins, still holds the frame drawn last,
// so that the frame need only draw what changed. After a swap a buffer's content is undefined
// unless the driver tells its age, and the software renderer under a virtual display reports an
// age of 0 although it keeps the buffer. So each frame leaves a code in the alpha of two corner
// pixels, which the window does not show, and the next frame reads it back: the same code means
// the buffer is the one drawn last, whole; a driver that hands back an older or a new buffer
// shows another code or none. A driver that never keeps the buffer is recognised after a few
// frames and not asked again, as each read waits for the frames still being drawn.
//
// OpenGL thread, with the context current and glad loaded for it. Both calls act on the
// framebuffer bound to GL_FRAMEBUFFER; stamp leaves the scissor test off, every colour channel
// writable and the clear colour changed.
class BackBufferStamp
{
public:
    // Consecutive frames that found another buffer before the reads stop.
    static constexpr int MISSES_BEFORE_GIVING_UP = 16;

    // Before drawing a frame of this size: true when the bound buffer holds the last stamped
    // frame, of this size, and nothing has drawn over its stamp since.
    bool holdsLastFrame(int width, int height);
    // After the frame's last drawing into the bound buffer.
    void stamp(int width, int height);
    // The buffer no longer holds what was stamped: the next frame is drawn whole.
    void forget() noexcept { m_stamped = false; }

    bool hasGivenUp() const noexcept { return m_misses >= MISSES_BEFORE_GIVING_UP; }

private:
    using Code = std::array<std::uint8_t, 2>;
    // Never 0 or 255, the alpha of a cleared or opaque buffer.
    static Code codeOf(std::uint32_t frame) noexcept;

    std::uint32_t m_frame = 0;
    int m_width = 0;
    int m_height = 0;
    bool m_stamped = false;
    int m_misses = 0;
};

} // namespace Verod::UI::Rendering

/*
 * Writes a code made from a frame counter into the alpha of two pixels and compares it before the
 * next frame. stamp raises the counter and holdsLastFrame only reads it, so both work out the same
 * code in between.
 */
#include "UI/Rendering/BackBufferStamp.h"

#include <glad/gl.h>

namespace Verod::UI::Rendering
{

BackBufferStamp::Code BackBufferStamp::codeOf(std::uint32_t frame) noexcept
{
    constexpr std::uint32_t values = 254;
    // Frame 300 gives 1 + 46 and 1 + 1, so 47 and 2. Codes repeat after 254 * 254 = 64516 frames.
    const auto code = frame % (values * values);
    return { static_cast<std::uint8_t>(1 + code % values), static_cast<std::uint8_t>(1 + code / values) };
}

bool BackBufferStamp::holdsLastFrame(int width, int height)
{
    // Giving up is lasting, as m_misses no longer changes once this returns early for it.
    if (! m_stamped || width != m_width || height != m_height || hasGivenUp())
        return false;
    std::array<std::uint8_t, 8> pixels {};
    glReadPixels(0, 0, 2, 1, GL_RGBA, GL_UNSIGNED_BYTE, pixels.data());
    const auto code = codeOf(m_frame);
    const bool kept = pixels[3] == code[0] && pixels[7] == code[1];
    m_misses = kept ? 0 : m_misses + 1;
    return kept;
}

void BackBufferStamp::stamp(int width, int height)
{
    if (width < 2 || height < 1)
    {
        m_stamped = false;
        return;
    }
    ++m_frame;
    const auto code = codeOf(m_frame);
    glEnable(GL_SCISSOR_TEST);
    // With alpha alone writable, the clears leave the picture's colours as drawn.
    glColorMask(GL_FALSE, GL_FALSE, GL_FALSE, GL_TRUE);
    for (int pixel = 0; pixel < 2; ++pixel)
    {
        glScissor(pixel, 0, 1, 1);
        glClearColor(0.0f, 0.0f, 0.0f, static_cast<float>(code[static_cast<std::size_t>(pixel)]) / 255.0f);
        glClear(GL_COLOR_BUFFER_BIT);
    }
    glColorMask(GL_TRUE, GL_TRUE, GL_TRUE, GL_TRUE);
    glDisable(GL_SCISSOR_TEST);
    m_width = width;
    m_height = height;
    m_stamped = true;
}

} // namespace Verod::UI::Rendering

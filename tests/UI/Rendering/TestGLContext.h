#pragma once

#include "UI/Rendering/Renderer.h"

#include <glad/gl.h>
#include <gtest/gtest.h>

#include <cstdint>
#include <string>
#include <vector>

namespace Verod::UI::Rendering::Testing
{

// A window-less OpenGL 4.1 core context on Mesa's surfaceless EGL platform, current on the
// calling thread with glad loaded. Draws go to an OffscreenFramebuffer.
class TestGLContext
{
public:
    TestGLContext();
    ~TestGLContext();

    TestGLContext(const TestGLContext&) = delete;
    TestGLContext& operator=(const TestGLContext&) = delete;

    bool isCurrent() const noexcept { return m_current; }

    // The context's entry-point lookup, as the editor hands it to the renderer.
    static Renderer::GLFunctionLoader loader();
    // Loads glad again, e.g. after a failed load cleared part of it.
    static void reloadGL();

private:
    void* m_display = nullptr;
    void* m_context = nullptr;
    bool m_current = false;
};

// An RGBA8 colour target of a fixed size, bound for drawing with a matching viewport.
class OffscreenFramebuffer
{
public:
    OffscreenFramebuffer(int width, int height);
    ~OffscreenFramebuffer();

    OffscreenFramebuffer(const OffscreenFramebuffer&) = delete;
    OffscreenFramebuffer& operator=(const OffscreenFramebuffer&) = delete;

    void bind() const;
    // argb as in 0xffrrggbb
    void clear(std::uint32_t argb) const;
    // Rows bottom to top, 4 bytes per pixel.
    std::vector<std::uint8_t> readPixels() const;

    int width() const noexcept { return m_width; }
    int height() const noexcept { return m_height; }

private:
    int m_width;
    int m_height;
    GLuint m_framebuffer = 0;
    GLuint m_colour = 0;
};

// 0xaarrggbb of pixel (x, y), y counted from the bottom row.
std::uint32_t pixelAt(const std::vector<std::uint8_t>& rgba, int width, int x, int y);

// A PNG in memory, rows top to bottom.
std::vector<std::uint8_t> encodePng(int width, int height, int channels, const std::vector<std::uint8_t>& pixels);

// Writes bottom-to-top RGBA rows as an upright PNG; creates the folder.
bool writeSnapshot(const std::string& path, int width, int height, const std::vector<std::uint8_t>& rgba);

// The folder snapshots go to: snapshots/visualiser under the build directory.
std::string snapshotFolder();

// A test that runs with a current context.
class GLTest : public ::testing::Test
{
protected:
    void SetUp() override { ASSERT_TRUE(m_context.isCurrent()) << "no OpenGL 4.1 core context on EGL's surfaceless platform"; }

    TestGLContext m_context;
};

} // namespace Verod::UI::Rendering::Testing

/*
 * Gives the tests an OpenGL context without a window, a target to draw into and ways to read and
 * save the result. The context is built in steps, and the first one to fail returns with m_current
 * still false, which GLTest reports as a failed test. Pixels leave readPixels as RGBA bytes from
 * the bottom row up and go on to pixelAt or writeSnapshot, which turns them upright, while
 * encodePng takes rows from the top.
 */
#include "TestGLContext.h"

// Keep Xlib out: only the surfaceless platform is used.
#define EGL_NO_X11
#include <EGL/egl.h>
#include <EGL/eglext.h>
#include <stb_image_write.h>

#include <cstdlib>
#include <filesystem>

namespace Verod::UI::Rendering::Testing
{

TestGLContext::TestGLContext()
{
    // llvmpipe would otherwise start a thread per core on a machine shared with other builds.
    setenv("LP_NUM_THREADS", "2", 0);

    auto display = eglGetPlatformDisplay(EGL_PLATFORM_SURFACELESS_MESA, EGL_DEFAULT_DISPLAY, nullptr);
    if (display == EGL_NO_DISPLAY || eglInitialize(display, nullptr, nullptr) != EGL_TRUE)
        return;
    // Stored before the steps that can still fail, as m_context is below, so that the destructor
    // can undo as much as was reached.
    m_display = display;
    // EGL creates OpenGL ES contexts unless desktop OpenGL is chosen first.
    if (eglBindAPI(EGL_OPENGL_API) != EGL_TRUE)
        return;

    const EGLint attributes[] = { EGL_CONTEXT_MAJOR_VERSION, 4,
                                  EGL_CONTEXT_MINOR_VERSION, 1,
                                  EGL_CONTEXT_OPENGL_PROFILE_MASK, EGL_CONTEXT_OPENGL_CORE_PROFILE_BIT,
                                  EGL_NONE };
    auto context = eglCreateContext(display, EGL_NO_CONFIG_KHR, EGL_NO_CONTEXT, attributes);
    if (context == EGL_NO_CONTEXT)
        return;
    m_context = context;
    if (eglMakeCurrent(display, EGL_NO_SURFACE, EGL_NO_SURFACE, context) != EGL_TRUE)
        return;
    m_current = gladLoadGL(loader()) != 0;
}

TestGLContext::~TestGLContext()
{
    if (m_display == nullptr)
        return;
    // Released first, because EGL puts off destroying a context for as long as it is current.
    eglMakeCurrent(m_display, EGL_NO_SURFACE, EGL_NO_SURFACE, EGL_NO_CONTEXT);
    if (m_context != nullptr)
        eglDestroyContext(m_display, m_context);
    // The display stays initialised: it is one per process, and Mesa's software driver leaks a
    // little when it is terminated, which would drown real leaks under LeakSanitizer.
}

Renderer::GLFunctionLoader TestGLContext::loader()
{
    return &eglGetProcAddress;
}

void TestGLContext::reloadGL()
{
    gladLoadGL(loader());
}

OffscreenFramebuffer::OffscreenFramebuffer(int width, int height) : m_width(width), m_height(height)
{
    glGenRenderbuffers(1, &m_colour);
    glBindRenderbuffer(GL_RENDERBUFFER, m_colour);
    glRenderbufferStorage(GL_RENDERBUFFER, GL_RGBA8, width, height);
    glBindRenderbuffer(GL_RENDERBUFFER, 0);
    glGenFramebuffers(1, &m_framebuffer);
    // The attachment call below acts on the bound framebuffer. The binding also stays, so a new
    // target is ready for drawing.
    bind();
    glFramebufferRenderbuffer(GL_FRAMEBUFFER, GL_COLOR_ATTACHMENT0, GL_RENDERBUFFER, m_colour);
}

OffscreenFramebuffer::~OffscreenFramebuffer()
{
    glBindFramebuffer(GL_FRAMEBUFFER, 0);
    glDeleteFramebuffers(1, &m_framebuffer);
    glDeleteRenderbuffers(1, &m_colour);
}

void OffscreenFramebuffer::bind() const
{
    glBindFramebuffer(GL_FRAMEBUFFER, m_framebuffer);
    glViewport(0, 0, m_width, m_height);
}

void OffscreenFramebuffer::clear(std::uint32_t argb) const
{
    bind();
    // Turns one byte into 0..1: for 0xff83c6b9, shift 16 gives 0x83 / 255, about 0.514. The RGBA8
    // target stores that as 0x83 again, so an untouched pixel compares equal to the colour passed
    // in.
    const auto channel = [argb](int shift) { return static_cast<float>((argb >> shift) & 0xffu) / 255.0f; };
    glClearColor(channel(16), channel(8), channel(0), channel(24));
    glClear(GL_COLOR_BUFFER_BIT);
}

std::vector<std::uint8_t> OffscreenFramebuffer::readPixels() const
{
    std::vector<std::uint8_t> rgba(static_cast<std::size_t>(m_width) * static_cast<std::size_t>(m_height) * 4);
    // Bound again, as glReadPixels reads from whichever framebuffer is bound.
    bind();
    glPixelStorei(GL_PACK_ALIGNMENT, 1);
    glReadPixels(0, 0, m_width, m_height, GL_RGBA, GL_UNSIGNED_BYTE, rgba.data());
    return rgba;
}

std::uint32_t pixelAt(const std::vector<std::uint8_t>& rgba, int width, int x, int y)
{
    // The caller keeps x below width and y below the row count, or the index leaves the vector.
    // Bytes 83 c6 b9 ff come out as 0xff83c6b9.
    const auto* pixel = &rgba[(static_cast<std::size_t>(y) * static_cast<std::size_t>(width) + static_cast<std::size_t>(x)) * 4];
    return (std::uint32_t { pixel[3] } << 24) | (std::uint32_t { pixel[0] } << 16) | (std::uint32_t { pixel[1] } << 8)
         | std::uint32_t { pixel[2] };
}

std::vector<std::uint8_t> encodePng(int width, int height, int channels, const std::vector<std::uint8_t>& pixels)
{
    std::vector<std::uint8_t> png;
    // The flip setting is global to stb, so it is set here rather than taken from whoever wrote
    // last.
    stbi_flip_vertically_on_write(0);
    stbi_write_png_to_func(
        [](void* context, void* data, int size) {
            auto* out = static_cast<std::vector<std::uint8_t>*>(context);
            const auto* bytes = static_cast<const std::uint8_t*>(data);
            // Appends, so the picture is whole however many pieces arrive.
            out->insert(out->end(), bytes, bytes + size);
        },
        &png, width, height, channels, pixels.data(), width * channels);
    return png;
}

bool writeSnapshot(const std::string& path, int width, int height, const std::vector<std::uint8_t>& rgba)
{
    // With an error code the call does not throw; a folder that could not be made shows up as a
    // failed write instead.
    std::error_code error;
    std::filesystem::create_directories(std::filesystem::path(path).parent_path(), error);
    // OpenGL's rows run bottom to top.
    stbi_flip_vertically_on_write(1);
    const bool written = stbi_write_png(path.c_str(), width, height, 4, rgba.data(), width * 4) != 0;
    stbi_flip_vertically_on_write(0);
    return written;
}

std::string snapshotFolder()
{
    const char* buildDirectory = std::getenv("VEROD_BUILD_DIR");
    const std::filesystem::path root = buildDirectory != nullptr ? buildDirectory : ".";
    return (root / "snapshots" / "visualiser").string();
}

} // namespace Verod::UI::Rendering::Testing

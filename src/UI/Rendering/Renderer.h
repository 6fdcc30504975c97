#pragma once

#include "UI/Rendering/RendererParameters.h"

#include <glm/mat4x4.hpp>

#include <array>
#include <cstdint>
#include <memory>

namespace Verod::Plugin
{
class PluginAudioProcessor;
}

namespace Verod::UI::Rendering
{

class OrbitCamera;
class Program;
class RenderingObject;
class Texture;

// Draws the audio visualiser: 56 alpha-blended sprites in a row receding into depth, one per
// entry of the recent output-volume history, the newest nearest, largest and most opaque.
//
// Everything, construction and destruction included, runs on the OpenGL thread with the context
// current. When the OpenGL entry points cannot be loaded the renderer stays inert: bindVAO,
// unbindVAO and render then return without any OpenGL call, and getParameters works as usual.
// Nothing here throws or reports.
class Renderer
{
public:
    // The OpenGL context's function lookup: the address of the named entry point, or null.
    using GLFunction = void (*)();
    using GLFunctionLoader = GLFunction (*)(const char* name);

    Renderer(Verod::Plugin::PluginAudioProcessor& processor, GLFunctionLoader loadFunction);
    ~Renderer();

    Renderer(const Renderer&) = delete;
    Renderer& operator=(const Renderer&) = delete;

    // Written by the editor before each render; valid for the renderer's lifetime.
    RendererParameters& getParameters() noexcept { return m_parameters; }

    // Makes the vertex array current that the editor keeps bound while it paints its background
    // (a core-profile context draws nothing without one); created on first use. Touches nothing
    // else.
    void bindVAO();
    void unbindVAO();

    // Draws the sprites into the current framebuffer; width and height only set the aspect ratio.
    // Leaves blending off, program 0 and vertex array 0 current, and the sprite bound on texture
    // unit 0, the active unit.
    void render(int width, int height);

    // Where render(width, height) draws when no sprite is larger than largestScale: the smallest
    // rectangle holding every sprite, in normalised device coordinates {left, bottom, right,
    // top}, each from -1 to 1 with y up. The whole frame, {-1, -1, 1, 1}, when the renderer is
    // inert or the sprites reach behind the eye. Touches no OpenGL state.
    std::array<float, 4> getSpriteBounds(float largestScale, int width, int height);

private:
    bool isReady() const noexcept { return m_program != nullptr; }
    // Places the eye on its orbit and returns the projection times the view.
    glm::mat4 placeCamera(int width, int height);
    glm::mat4 spriteModel() const;

    // The GL entry points were found: the vertex array for the background works even when the
    // shaders do not.
    bool m_glLoaded = false;

    float m_yaw = -0.944534f;
    float m_pitch = 0.538995f;
    float m_distance = 5.4961f;
    RendererParameters m_parameters;
    Verod::Plugin::PluginAudioProcessor& m_processor;
    // Destroyed in reverse: texture, quad, camera, program.
    std::unique_ptr<Program> m_program;
    std::unique_ptr<OrbitCamera> m_camera;
    std::unique_ptr<RenderingObject> m_quad;
    std::unique_ptr<Texture> m_texture;
    // All bits set until the first bindVAO; the context deletes it when it closes.
    std::uint32_t m_paintVertexArray = ~std::uint32_t { 0 };
};

} // namespace Verod::UI::Rendering

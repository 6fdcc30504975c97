#include "UI/Rendering/Renderer.h"

#include "UI/Rendering/OrbitCamera.h"
#include "UI/Rendering/Program.h"
#include "UI/Rendering/Rectangle.h"
#include "UI/Rendering/RenderingHelper.h"
#include "UI/Rendering/RenderingResourceFactory.h"
#include "UI/Rendering/Shaders.h"
#include "UI/Rendering/SpriteImage.h"
#include "UI/Rendering/Texture.h"

#include <glad/gl.h>
#include <glm/gtc/matrix_transform.hpp>

#include <algorithm>
#include <cmath>

namespace Verod::UI::Rendering
{
namespace
{

constexpr unsigned k_spriteSide = 1024;
// The quad is a unit square; the sprites are 5 units across before their per-instance scale.
constexpr float k_quadScale = 5.0f;

} // namespace

Renderer::Renderer(Verod::Plugin::PluginAudioProcessor& processor, GLFunctionLoader loadFunction)
    : m_processor(processor)
{
    if (loadFunction == nullptr || gladLoadGL(loadFunction) == 0)
        return;
    m_glLoaded = true;

    {
        const auto vertex = RenderingResourceFactory::createShaderResource(Shaders::VisualizationVertex,
                                                                           ShaderType::Vertex);
        const auto fragment = RenderingResourceFactory::createShaderResource(Shaders::VisualizationFragment,
                                                                             ShaderType::Fragment);
        m_program = RenderingResourceFactory::createProgramResource(*vertex, *fragment);
    }
    // A context that cannot run the shaders keeps the visualiser inert; the background still
    // paints through the vertex array.
    if (!m_program->isLinked())
    {
        m_program.reset();
        return;
    }

    auto quad = std::make_unique<Rectangle>();
    quad->getTransform().getScale() = glm::vec3(1.0f, 1.0f, 1.0f);
    quad->getTransform().getRotation() = glm::vec3(0.0f, 0.0f, 0.0f);
    m_quad = std::move(quad);

    // The sprite is grey (white disc, black around it) with alpha: two 8-bit channels hold it
    // exactly, 2 MB where RGBA took 4 MB (and float storage 16 MB); the shader spreads the grey
    // over red, green and blue. A picture that does not decode or does not measure 1024 x 1024
    // leaves the cleared, invisible texture.
    m_texture = RenderingResourceFactory::createTextureResource(k_spriteSide, k_spriteSide, TextureType::Texture2D,
                                                                TextureFormat::RG, TextureDataType::UnsignedByte,
                                                                TextureWrappingType::ClampToEdge,
                                                                TextureFilteringType::Linear, false);
    const auto sprite = getSpriteImage();
    m_texture->loadImageFromMemory(sprite.data(), sprite.size());

    m_camera = std::make_unique<OrbitCamera>(glm::vec3(0.0f), glm::vec3(0.0f), 90.0f, 0.001f, 1000.0f,
                                             glm::vec3(0.0f, 1.0f, 0.0f));
}

Renderer::~Renderer() = default;

void Renderer::bindVAO()
{
    if (!m_glLoaded)
        return;
    if (m_paintVertexArray == ~std::uint32_t { 0 })
        glGenVertexArrays(1, &m_paintVertexArray);
    glBindVertexArray(m_paintVertexArray);
}

void Renderer::unbindVAO()
{
    if (!m_glLoaded)
        return;
    glBindVertexArray(0);
}

glm::mat4 Renderer::placeCamera(int width, int height)
{
    // The orbit is fixed; the eye is recomputed from it every frame.
    m_camera->getPosition() = m_distance
                            * glm::vec3(std::cos(m_yaw) * std::cos(m_pitch), std::sin(m_pitch),
                                        std::sin(m_yaw) * std::cos(m_pitch));
    return m_camera->getProjection(width, height) * m_camera->getView();
}

glm::mat4 Renderer::spriteModel() const
{
    return glm::scale(m_quad->getTransform().getModelMatrix(), glm::vec3(k_quadScale));
}

std::array<float, 4> Renderer::getSpriteBounds(float largestScale, int width, int height)
{
    const std::array<float, 4> wholeFrame { -1.0f, -1.0f, 1.0f, 1.0f };
    if (!isReady() || m_parameters.numInstances == 0)
        return wholeFrame;
    const glm::mat4 viewProjection = placeCamera(width, height);
    const glm::mat4 model = spriteModel();
    const float count = static_cast<float>(m_parameters.numInstances);
    const float scale = std::max(largestScale, m_parameters.minScale);
    std::array<float, 4> bounds { 1.0f, 1.0f, -1.0f, -1.0f };
    // The vertex shader's placement: every smaller sprite lies inside the largest one around
    // the same centre, so the corners at the largest scale bound them all.
    for (std::uint64_t instance = 0; instance < m_parameters.numInstances; ++instance)
    {
        const float depth = -m_parameters.spacing * (static_cast<float>(instance) / count - 0.5f);
        const glm::mat4 placement = glm::scale(glm::translate(glm::mat4(1.0f), glm::vec3(0.5f, 1.0f, depth)),
                                               glm::vec3(scale));
        for (const float x : { -0.5f, 0.5f })
            for (const float y : { -0.5f, 0.5f })
            {
                const glm::vec4 clip = viewProjection * placement * model * glm::vec4(x, y, 0.0f, 1.0f);
                if (clip.w <= 0.0f)
                    return wholeFrame;
                bounds[0] = std::min(bounds[0], clip.x / clip.w);
                bounds[1] = std::min(bounds[1], clip.y / clip.w);
                bounds[2] = std::max(bounds[2], clip.x / clip.w);
                bounds[3] = std::max(bounds[3], clip.y / clip.w);
            }
    }
    for (auto& edge : bounds)
        edge = std::clamp(edge, -1.0f, 1.0f);
    return bounds;
}

void Renderer::render(int width, int height)
{
    if (!isReady())
        return;

    const glm::mat4 model = spriteModel();
    const glm::mat4 viewProjection = placeCamera(width, height);

    RenderingHelper::enableDefaultAlphaBlending();
    m_program->use();

    // A uniform the linked program lacks is skipped by set().
    m_program->set("uModel", model);
    m_program->set("uViewProjection", viewProjection);
    m_program->set("uTexture", 0);
    m_texture->bindToTextureUnit(0);
    m_program->set("uAlpha", m_parameters.alpha);
    m_program->set("uSpacing", m_parameters.spacing);
    m_program->set("uNumInstances", static_cast<int>(m_parameters.numInstances));
    m_program->set("uScales", m_parameters.scales);
    m_program->set("uAlphas", m_parameters.alphas);
    m_program->set("uMinScale", m_parameters.minScale);

    // Instances go back to front in index order, so blending needs no depth sorting; the camera
    // sees the quads' back faces, so face culling must stay off.
    m_quad->setPrimitiveType(RenderingPrimitiveType::Triangles);
    m_quad->drawInstanced(m_parameters.numInstances);

    m_program->unuse();
    RenderingHelper::disableAlphaBlending();
}

} // namespace Verod::UI::Rendering

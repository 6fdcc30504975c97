/*
 * Renders frames into an off-screen target and judges the renderer from outside: by the pixels
 * read back, the OpenGL state left behind and the bounds it reports. Tests steer the sprites
 * through getParameters, then call renderFrame, which clears to a known colour so that a changed
 * pixel means a sprite was drawn there. A separate camera projects known sprite centres to pixels,
 * which ties the picture to expected positions without asking the renderer for them.
 */
#include "UI/Rendering/Renderer.h"

#include "UI/Rendering/OrbitCamera.h"

#include "TestGLContext.h"
#include "TestProcessor.h"

#include <glm/glm.hpp>
#include <gtest/gtest.h>

#include <cmath>

namespace Verod::UI::Rendering
{
namespace
{

using Testing::OffscreenFramebuffer;
using Testing::pixelAt;

// The editor's background colour under the sprites.
constexpr std::uint32_t k_clearColour = 0xff83c6b9;
constexpr int k_width = 1224;
constexpr int k_height = 800;

// Where the renderer's fixed orbit puts the eye.
constexpr glm::vec3 k_eye { 2.7647f, 2.8210f, -3.8217f };

// The pixel on which a point of the scene lands, seen from the expected eye.
glm::ivec2 projectToPixel(glm::vec3 point, int width, int height)
{
    const OrbitCamera camera(k_eye, glm::vec3(0.0f), 90.0f, 0.001f, 1000.0f, { 0.0f, 1.0f, 0.0f });
    const glm::vec4 clip = camera.getProjection(width, height) * camera.getView() * glm::vec4(point, 1.0f);
    // The perspective divide: only after it do x and y run from -1 to 1 across the frame.
    const glm::vec2 ndc = glm::vec2(clip) / clip.w;
    // Maps -1..1 onto 0..size, so 0 at width 1224 gives pixel 612. Rows count from the bottom, as
    // pixelAt expects.
    return { static_cast<int>((ndc.x * 0.5f + 0.5f) * static_cast<float>(width)),
             static_cast<int>((ndc.y * 0.5f + 0.5f) * static_cast<float>(height)) };
}

// Sprite centres sit at x 0.5, y 1; depth runs from +2.5 (instance 0) in steps of -5/56.
glm::vec3 spriteCentre(float depth)
{
    // Instance 28 lies at 2.5 - 28 * 5/56 = 0 and instance 55 at -2.4107, the depths used by the
    // tests below.
    return { 0.5f, 1.0f, depth };
}

// The 56 sprites' scales rising evenly from 0 to 0.5, oldest to newest.
std::vector<float> rampOfScales()
{
    std::vector<float> ramp(56);
    // Divides by 55 rather than 56 so that the last sprite reaches 0.5 exactly; instance 11 gets
    // 0.1.
    for (std::size_t instance = 0; instance < ramp.size(); ++instance)
        ramp[instance] = 0.5f * static_cast<float>(instance) / 55.0f;
    return ramp;
}

class RendererTest : public Testing::GLTest
{
protected:
    // Gives each frame a target of its own, bound while the renderer draws and released on return,
    // so successive frames share only the renderer and its parameters.
    std::vector<std::uint8_t> renderFrame(Renderer& renderer, int width = k_width, int height = k_height)
    {
        const OffscreenFramebuffer target(width, height);
        target.clear(k_clearColour);
        renderer.render(width, height);
        return target.readPixels();
    }

    // Outlives the renderers built from it, since those are locals of the test bodies.
    Testing::TestProcessor m_processor;
};

TEST_F(RendererTest, RenderLeavesTheStateTheEditorReliesOn)
{
    Renderer renderer(m_processor.get(), Testing::TestGLContext::loader());
    renderFrame(renderer);

    // Every start value differs from what the checks accept, so a query that wrote nothing would
    // fail its check.
    GLint program = -1;
    GLint vertexArray = -1;
    GLint activeUnit = 0;
    GLint texture = 0;
    GLint textureWidth = 0;
    GLint textureFormat = 0;
    glGetIntegerv(GL_CURRENT_PROGRAM, &program);
    glGetIntegerv(GL_VERTEX_ARRAY_BINDING, &vertexArray);
    glGetIntegerv(GL_ACTIVE_TEXTURE, &activeUnit);
    glGetIntegerv(GL_TEXTURE_BINDING_2D, &texture);
    // Level queries read whatever is bound on the active unit, so these two describe the sprite
    // only because the renderer leaves it bound there.
    glGetTexLevelParameteriv(GL_TEXTURE_2D, 0, GL_TEXTURE_WIDTH, &textureWidth);
    glGetTexLevelParameteriv(GL_TEXTURE_2D, 0, GL_TEXTURE_INTERNAL_FORMAT, &textureFormat);

    EXPECT_EQ(glIsEnabled(GL_BLEND), GL_FALSE);
    EXPECT_EQ(program, 0);
    EXPECT_EQ(vertexArray, 0);
    EXPECT_EQ(activeUnit, GL_TEXTURE0);
    EXPECT_NE(texture, 0) << "the sprite stays bound";
    EXPECT_EQ(textureWidth, 1024);
    EXPECT_EQ(textureFormat, GL_RG8) << "the grey sprite and its alpha take two bytes a texel";
    EXPECT_EQ(glGetError(), static_cast<GLenum>(GL_NO_ERROR));
}

TEST_F(RendererTest, OverallAlphaHidesOrShowsTheSprites)
{
    // The eye sits at z -3.8, so the newest sprite, at the lowest depth, is the one closest to it
    // along z.
    const glm::ivec2 newest = projectToPixel(spriteCentre(-2.4107f), k_width, k_height);
    Renderer renderer(m_processor.get(), Testing::TestGLContext::loader());
    renderer.getParameters().scales.assign(56, 0.9f);

    renderer.getParameters().alpha = 0.0f;
    const auto hidden = renderFrame(renderer);
    long changed = 0;
    for (int y = 0; y < k_height; ++y)
        for (int x = 0; x < k_width; ++x)
            changed += pixelAt(hidden, k_width, x, y) != k_clearColour ? 1 : 0;
    EXPECT_EQ(changed, 0) << "alpha 0 must leave every pixel at the clear colour";

    // The same renderer draws again, so the new alpha must take effect without building anything
    // afresh.
    renderer.getParameters().alpha = 1.0f;
    const auto shown = renderFrame(renderer);
    // The value is packed as 0xaarrggbb, so shift 0 compares blue with 0xb9, shift 8 green with
    // 0xc6 and shift 16 red with 0x83.
    const auto centre = pixelAt(shown, k_width, newest.x, newest.y);
    EXPECT_NE(centre, k_clearColour);
    // The sprites are white: where they show, every channel is lighter than the background's.
    for (const int shift : { 0, 8, 16 })
        EXPECT_GT((centre >> shift) & 0xffu, (k_clearColour >> shift) & 0xffu) << "channel at bit " << shift;
}

// The editor copies the background under the sprites only within their bounds, so every pixel
// a sprite changes must lie inside them; and at small scales they must leave most of the frame.
TEST_F(RendererTest, SpritesStayWithinTheirBounds)
{
    const auto ramp = rampOfScales();

    const struct
    {
        const char* name;
        std::vector<float> scales;
        // Handed to getSpriteBounds, so it must equal the highest value in scales or the bounds
        // would not describe the frame drawn.
        float largestScale;
        // A ceiling on the area of the bounds. Without it, bounds as large as the whole frame
        // would pass the check for stray pixels.
        double largestShareOfFrame;
    } cases[] = {
        { "idle: every sprite at the minimum scale", std::vector<float>(56, 0.0f), 0.0f, 0.1 },
        { "a ramp up to 0.5", ramp, 0.5f, 0.3 },
        { "every sprite at 0.9", std::vector<float>(56, 0.9f), 0.9f, 0.7 },
    };

    Renderer renderer(m_processor.get(), Testing::TestGLContext::loader());
    auto& parameters = renderer.getParameters();
    parameters.alpha = 1.0f;
    // Replaces the default ramp, which starts at 0.4, so that the older sprites mark their pixels
    // as strongly as the newest.
    parameters.alphas.assign(56, 1.0f);
    for (const auto& shownCase : cases)
    {
        parameters.scales = shownCase.scales;
        const auto pixels = renderFrame(renderer);
        const auto bounds = renderer.getSpriteBounds(shownCase.largestScale, k_width, k_height);
        // Keeps the fraction, unlike projectToPixel, because an edge may fall inside a pixel and
        // is compared with pixel centres.
        const auto toPixels = [](float ndc, int size) { return (ndc * 0.5f + 0.5f) * static_cast<float>(size); };
        const float left = toPixels(bounds[0], k_width), bottom = toPixels(bounds[1], k_height);
        const float right = toPixels(bounds[2], k_width), top = toPixels(bounds[3], k_height);

        long drawn = 0, outside = 0;
        for (int y = 0; y < k_height; ++y)
            for (int x = 0; x < k_width; ++x)
            {
                if (pixelAt(pixels, k_width, x, y) == k_clearColour)
                    continue;
                ++drawn;
                // A pixel is drawn when its centre lies inside a sprite.
                const float centreX = static_cast<float>(x) + 0.5f, centreY = static_cast<float>(y) + 0.5f;
                outside += (centreX < left || centreX > right || centreY < bottom || centreY > top) ? 1 : 0;
            }
        // A frame with no sprites would have no pixel outside the bounds either, so something must
        // have been drawn.
        EXPECT_GT(drawn, 0) << shownCase.name;
        EXPECT_EQ(outside, 0) << shownCase.name << ": bounds " << left << ".." << right << " x " << bottom << ".." << top;
        // For scale: bounds of 612 x 400 pixels in the 1224 x 800 frame give a share of 0.25.
        const double share = static_cast<double>((right - left) * (top - bottom)) / (k_width * k_height);
        EXPECT_LT(share, shownCase.largestShareOfFrame) << shownCase.name;
    }
}

TEST_F(RendererTest, EachInstanceSitsAtItsDepthFromAFixedEye)
{
    const struct
    {
        std::size_t instance;
        float depth;
    } cases[] = { { 0, 2.5f }, { 28, 0.0f }, { 55, -2.4107f } };

    Renderer renderer(m_processor.get(), Testing::TestGLContext::loader());
    auto& parameters = renderer.getParameters();
    parameters.alpha = 1.0f;
    // The scale has to stay small enough that a shown sprite does not cover the centre of another
    // probed one, as exactly one probe may hit.
    parameters.scales.assign(56, 0.2f);

    for (const auto& shownCase : cases)
    {
        // Only one sprite is visible.
        parameters.alphas.assign(56, 0.0f);
        parameters.alphas[shownCase.instance] = 1.0f;

        // The second frame proves the eye is placed afresh, not moved, every frame.
        renderFrame(renderer);
        const auto pixels = renderFrame(renderer);

        // Probes all three depths for each shown instance. Of the nine checks, three expect a
        // sprite and six expect background, so a swapped or shifted instance order fails as surely
        // as a missing sprite.
        for (const auto& probe : cases)
        {
            const auto pixel = projectToPixel(spriteCentre(probe.depth), k_width, k_height);
            const bool drawn = pixelAt(pixels, k_width, pixel.x, pixel.y) != k_clearColour;
            EXPECT_EQ(drawn, probe.instance == shownCase.instance)
                << "instance " << shownCase.instance << " shown, probing depth " << probe.depth;
        }
    }
}

TEST_F(RendererTest, PaintVertexArrayIsCreatedOnceAndReused)
{
    Renderer renderer(m_processor.get(), Testing::TestGLContext::loader());

    renderer.bindVAO();
    // The renderer's vertex array name is not handed out here, so it is read from the binding.
    GLint first = 0;
    glGetIntegerv(GL_VERTEX_ARRAY_BINDING, &first);
    renderer.unbindVAO();
    GLint unbound = -1;
    glGetIntegerv(GL_VERTEX_ARRAY_BINDING, &unbound);
    renderer.bindVAO();
    GLint second = 0;
    glGetIntegerv(GL_VERTEX_ARRAY_BINDING, &second);
    renderer.unbindVAO();

    EXPECT_NE(first, 0);
    EXPECT_EQ(unbound, 0);
    // While the first array exists, generating another must yield a different name, so equal names
    // show that it was reused.
    EXPECT_EQ(second, first);
}

TEST_F(RendererTest, RendererWithoutEntryPointsMakesNoCall)
{
    // State that any of the renderer's calls would change.
    GLuint sentinel = 0;
    // The markers are set up before the renderer is built, while the test's own OpenGL functions
    // are still loaded.
    glGenVertexArrays(1, &sentinel);
    glBindVertexArray(sentinel);
    glEnable(GL_BLEND);
    const OffscreenFramebuffer target(64, 64);
    target.clear(k_clearColour);

    {
        // This lookup finds no function at all, which makes the renderer's load fail.
        Renderer renderer(m_processor.get(), [](const char*) -> Renderer::GLFunction { return nullptr; });
        // Restores the functions for the test's own calls. It also means that a call the renderer
        // made by mistake would reach OpenGL and alter the markers checked below.
        Testing::TestGLContext::reloadGL();
        renderer.getParameters().alpha = 1.0f;
        renderer.getParameters().scales.assign(56, 1.0f);

        renderer.bindVAO();
        renderer.unbindVAO();
        renderer.render(64, 64);
        // Has no matching unbind, so a vertex array bound here would still be bound at the check
        // below. The renderer is destroyed at the end of this scope, which puts its destructor
        // under the same checks.
        renderer.bindVAO();
        EXPECT_EQ(renderer.getParameters().alpha, 1.0f);
    }

    GLint bound = 0;
    glGetIntegerv(GL_VERTEX_ARRAY_BINDING, &bound);
    EXPECT_EQ(static_cast<GLuint>(bound), sentinel);
    EXPECT_EQ(glIsEnabled(GL_BLEND), GL_TRUE);
    const auto pixels = target.readPixels();
    // With scale and alpha at 1, the centre pixel still has to be the clear colour.
    EXPECT_EQ(pixelAt(pixels, 64, 32, 32), k_clearColour);

    glDisable(GL_BLEND);
    glBindVertexArray(0);
    glDeleteVertexArrays(1, &sentinel);
}

// Frames over the clear colour at 1x and 2x, written to snapshots/visualiser for a look.
TEST_F(RendererTest, SnapshotsAtBothScalesShowTheSamePicture)
{
    const auto ramp = rampOfScales();

    const struct
    {
        const char* name;
        std::vector<float> scales;
        float alpha;
    } states[] = {
        { "idle", std::vector<float>(56, 0.0f), 0.08f },
        { "rising", ramp, 0.26f },
        { "opaque", ramp, 1.0f },
    };

    Renderer renderer(m_processor.get(), Testing::TestGLContext::loader());
    for (const auto& state : states)
    {
        renderer.getParameters().scales = state.scales;
        renderer.getParameters().alpha = state.alpha;

        const auto single = renderFrame(renderer, k_width, k_height);
        // Both sides double, so the aspect ratio and with it the picture stay the same.
        const auto doubled = renderFrame(renderer, 2 * k_width, 2 * k_height);
        const std::string stem = Testing::snapshotFolder() + "/" + state.name;
        EXPECT_TRUE(Testing::writeSnapshot(stem + "_1x.png", k_width, k_height, single));
        EXPECT_TRUE(Testing::writeSnapshot(stem + "_2x.png", 2 * k_width, 2 * k_height, doubled));

        // Width and height only set the aspect ratio: each 2 x 2 block of the large frame
        // averages to the small frame's pixel, give or take the edges of the discs.
        double difference = 0.0;
        long drawn = 0;
        for (int y = 0; y < k_height; ++y)
            for (int x = 0; x < k_width; ++x)
                for (int channel = 0; channel < 3; ++channel)
                {
                    // Reads one channel byte of pixel (px, py), four bytes to a pixel. The loop
                    // stops at channel 2, so alpha is not compared.
                    const auto at = [channel](const std::vector<std::uint8_t>& rgba, int width, int px, int py) {
                        return static_cast<double>(
                            rgba[(static_cast<std::size_t>(py) * static_cast<std::size_t>(width) + static_cast<std::size_t>(px)) * 4
                                 + static_cast<std::size_t>(channel)]);
                    };
                    const double average = (at(doubled, 2 * k_width, 2 * x, 2 * y) + at(doubled, 2 * k_width, 2 * x + 1, 2 * y)
                                            + at(doubled, 2 * k_width, 2 * x, 2 * y + 1)
                                            + at(doubled, 2 * k_width, 2 * x + 1, 2 * y + 1))
                                         / 4.0;
                    difference += std::abs(average - at(single, k_width, x, y));
                    // Pixel (0, 0), the bottom left corner, stands in for the background. This
                    // counts channels rather than pixels, which is enough to tell an empty frame
                    // from a drawn one.
                    drawn += at(single, k_width, x, y) != at(single, k_width, 0, 0) ? 1 : 0;
                }
        // The mean over 1224 * 800 * 3 = 2,937,600 channel values must stay below half a step of
        // 0..255. Large differences along a few edges pass, while a shifted or rescaled picture
        // adds up.
        EXPECT_LT(difference / (k_width * k_height * 3.0), 0.5) << state.name;
        EXPECT_GT(drawn, 0) << state.name << " shows no sprite";
    }
}

} // namespace
} // namespace Verod::UI::Rendering

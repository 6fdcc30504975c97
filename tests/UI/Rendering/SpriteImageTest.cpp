/*
 * Checks the sprite first as an encoded picture, by its size and channel count, and then as a
 * texture, by uploading it and reading the texels back as floats. The second part needs an OpenGL
 * context and the first does not, hence the plain test beside the fixture.
 */
#include "UI/Rendering/SpriteImage.h"

#include "UI/Rendering/RenderingResourceFactory.h"

#include "TestGLContext.h"

#include <gtest/gtest.h>
#include <stb_image.h>

#include <vector>

namespace Verod::UI::Rendering
{
namespace
{

TEST(SpriteImageTest, IsA1024SquareRGBAPicture)
{
    const auto sprite = getSpriteImage();
    int width = 0;
    int height = 0;
    int channels = 0;
    // Reads only the picture's header and decodes no pixels.
    ASSERT_EQ(stbi_info_from_memory(sprite.data(), static_cast<int>(sprite.size()), &width, &height, &channels), 1);
    EXPECT_EQ(width, 1024);
    EXPECT_EQ(height, 1024);
    EXPECT_EQ(channels, 4);
}

class SpriteUploadTest : public Testing::GLTest
{
};

TEST_F(SpriteUploadTest, UploadedSpriteIsADiscWhoseAlphaRisesWithV)
{
    auto texture = RenderingResourceFactory::createTextureResource(1024, 1024, TextureType::Texture2D,
                                                                   TextureFormat::RGBA, TextureDataType::Float,
                                                                   TextureWrappingType::ClampToEdge,
                                                                   TextureFilteringType::Linear, false);
    const auto sprite = getSpriteImage();
    texture->loadImageFromMemory(sprite.data(), sprite.size());

    std::vector<float> texels(1024 * 1024 * 4);
    glBindTexture(GL_TEXTURE_2D, texture->getId());
    glGetTexImage(GL_TEXTURE_2D, 0, GL_RGBA, GL_FLOAT, texels.data());
    glBindTexture(GL_TEXTURE_2D, 0);
    // Returns the four floats of one texel; row 0 is the bottom row, where v = 0.
    const auto texel = [&texels](int column, int row) {
        return &texels[(static_cast<std::size_t>(row) * 1024 + static_cast<std::size_t>(column)) * 4];
    };

    // Outside the disc: transparent black.
    const int corners[][2] = { { 0, 0 }, { 1023, 0 }, { 0, 1023 }, { 1023, 1023 }, { 100, 100 } };
    // The point (100, 100) is the closest call: 412 texels from the centre on both axes, about 583
    // away, against a radius of about 512.
    for (const auto& corner : corners)
        for (int channel = 0; channel < 4; ++channel)
            EXPECT_EQ(texel(corner[0], corner[1])[channel], 0.0f) << "texel " << corner[0] << "," << corner[1];

    // The centre column lies inside the disc from the bottom row (v = 0) to the top row (v = 1).
    for (const int row : { 0, 1, 256, 512, 768, 1022, 1023 })
    {
        const float* value = texel(512, row);
        // Eight-bit alpha can miss the exact ramp by half a step, 0.5 / 255, and 1e-6 absorbs
        // float rounding. Row 512 expects about 0.5005.
        EXPECT_NEAR(value[3], static_cast<float>(row) / 1023.0f, 0.5f / 255.0f + 1e-6f) << "row " << row;
        // The colour stays white even in row 0, where alpha is 0, so it is not multiplied by
        // alpha.
        for (int channel = 0; channel < 3; ++channel)
            EXPECT_EQ(value[channel], 1.0f) << "row " << row;
    }
}

} // namespace
} // namespace Verod::UI::Rendering

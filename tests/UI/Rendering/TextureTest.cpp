/*
 * Tests Texture against a real OpenGL context, apart from its byte count, which needs none.
 * Textures come from RenderingResourceFactory and are changed through the wrapper, but checked
 * with plain OpenGL calls on getId, so the wrapper does not vouch for itself. Where nothing may
 * change, a pattern is written first and has to survive. Pictures are encoded in memory from
 * arrays, so the expected texels follow from the test's own data.
 */
#include "UI/Rendering/RenderingResourceFactory.h"

#include "TestGLContext.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <fstream>
#include <numeric>
#include <string>
#include <vector>

namespace Verod::UI::Rendering
{
namespace
{

using Testing::GLTest;

struct LevelSizeCase
{
    const char* label;
    std::uint32_t width;
    std::uint32_t height;
    TextureFormat format;
    TextureDataType dataType;
    std::uint64_t bytes;
};

TEST(TextureTest, LevelByteCountNeedsSixtyFourBits)
{
    // The count is width * height * components * bytes per component: 3 * 2 * 2 * 4 = 48 for RG
    // float. Rows are not padded: 5 x 5 RGB is 75 bytes, where rows rounded up to four bytes would
    // make 80.
    const LevelSizeCase cases[] = {
        { "sprite, RGBA float", 1024, 1024, TextureFormat::RGBA, TextureDataType::Float, 16'777'216 },
        // 2^32 bytes: in 32 bits this wraps to 0 and OpenGL would read far past the zeros.
        { "largest RGBA float", 16384, 16384, TextureFormat::RGBA, TextureDataType::Float, 4'294'967'296 },
        { "odd RGB bytes", 5, 5, TextureFormat::RGB, TextureDataType::UnsignedByte, 75 },
        { "RG float", 3, 2, TextureFormat::RG, TextureDataType::Float, 48 },
        { "unknown format counts one component", 4, 4, static_cast<TextureFormat>(9), TextureDataType::UnsignedByte, 16 },
        { "unknown data type has no bytes", 4, 4, TextureFormat::RGBA, static_cast<TextureDataType>(7), 0 },
    };
    for (const auto& testCase : cases)
        EXPECT_EQ(Texture::levelByteCount(testCase.width, testCase.height, testCase.format, testCase.dataType),
                  testCase.bytes)
            << testCase.label;
}

class TextureGLTest : public GLTest
{
protected:
    // Makes a new texture on each call, so a pattern written for one case cannot reach the next.
    static std::unique_ptr<Texture> makeSpriteTexture()
    {
        return RenderingResourceFactory::createTextureResource(1024, 1024, TextureType::Texture2D, TextureFormat::RGBA,
                                                               TextureDataType::Float,
                                                               TextureWrappingType::ClampToEdge,
                                                               TextureFilteringType::Linear, false);
    }

    static std::vector<float> readFloats(const Texture& texture)
    {
        // Four floats a texel, to match the GL_RGBA and GL_FLOAT read below.
        std::vector<float> texels(static_cast<std::size_t>(texture.getWidth()) * texture.getHeight() * 4);
        glBindTexture(GL_TEXTURE_2D, texture.getId());
        glGetTexImage(GL_TEXTURE_2D, 0, GL_RGBA, GL_FLOAT, texels.data());
        glBindTexture(GL_TEXTURE_2D, 0);
        return texels;
    }

    // Distinct non-zero texels, written behind the wrapper's back.
    static std::vector<float> fillWithPattern(const Texture& texture)
    {
        std::vector<float> texels(static_cast<std::size_t>(texture.getWidth()) * texture.getHeight() * 4);
        // For a 1024 x 1024 texture the values run from 1 to 4,194,304. That is below 2^24, so
        // each is exact as a float and the read back can be compared for equality. The texture
        // must store floats, as other formats would clamp values above 1.
        std::iota(texels.begin(), texels.end(), 1.0f);
        glBindTexture(GL_TEXTURE_2D, texture.getId());
        glTexSubImage2D(GL_TEXTURE_2D, 0, 0, 0, static_cast<GLsizei>(texture.getWidth()),
                        static_cast<GLsizei>(texture.getHeight()), GL_RGBA, GL_FLOAT, texels.data());
        glBindTexture(GL_TEXTURE_2D, 0);
        return texels;
    }

    static bool allZero(const std::vector<float>& texels)
    {
        // An empty vector also counts as all zero, so pass texels that were really read back.
        return std::all_of(texels.begin(), texels.end(), [](float value) { return value == 0.0f; });
    }
};

TEST_F(TextureGLTest, SpriteTextureStartsClearedAndOnlyClearResetsIt)
{
    auto texture = makeSpriteTexture();
    // Checked straight after creation: a new texture must hold zeros without a call to clear.
    ASSERT_TRUE(allZero(readFloats(*texture)));

    const auto pattern = fillWithPattern(*texture);
    // The pattern is still there only if this call leaves the storage alone, as allocating it
    // again would lose the contents.
    texture->setDimensions(1024, 1024);
    EXPECT_EQ(readFloats(*texture), pattern) << "the same size must upload nothing";

    texture->clear();
    EXPECT_TRUE(allZero(readFloats(*texture)));
    EXPECT_EQ(glGetError(), static_cast<GLenum>(GL_NO_ERROR));
}

TEST_F(TextureGLTest, ImagesThatDoNotFitLeaveTheTextureUnchanged)
{
    const std::vector<std::uint8_t> smallPixels(512 * 512 * 4, 200);
    // A valid picture at half the side length, so decoding succeeds and only the size can be the
    // reason to refuse it.
    const auto smallImage = Testing::encodePng(512, 512, 4, smallPixels);
    const std::vector<std::uint8_t> garbage(64, 0x5a);

    const struct
    {
        const char* label;
        const void* data;
        // The null case claims 1000 bytes, so only the pointer itself shows that there is nothing
        // to read.
        std::uint64_t size;
    } cases[] = {
        { "null pointer", nullptr, 1000 },
        { "512 x 512 image", smallImage.data(), smallImage.size() },
        { "not an image", garbage.data(), garbage.size() },
    };

    for (const auto& testCase : cases)
    {
        auto texture = makeSpriteTexture();
        const auto pattern = fillWithPattern(*texture);
        texture->loadImageFromMemory(testCase.data, testCase.size);
        EXPECT_EQ(readFloats(*texture), pattern) << testCase.label;
    }
}

TEST_F(TextureGLTest, OddWidthImagesOfEveryChannelCountReadBackExactly)
{
    // Five texels make rows of 5, 10 and 15 bytes for one to three channels, none a multiple of
    // four. OpenGL's default alignment would expect padding after each row, so a wrong setting
    // skews the picture.
    constexpr int side = 5;
    const TextureFormat formats[] = { TextureFormat::Red, TextureFormat::RG, TextureFormat::RGB, TextureFormat::RGBA };
    // Matches formats entry by entry; both are indexed by channels - 1.
    const GLenum readFormats[] = { GL_RED, GL_RG, GL_RGB, GL_RGBA };

    for (int channels = 1; channels <= 4; ++channels)
    {
        std::vector<std::uint8_t> pixels(side * side * static_cast<std::size_t>(channels));
        // At most 100 bytes, so the values run from 7 to 106 without wrapping and no two are
        // equal. A misplaced byte cannot go unnoticed.
        std::iota(pixels.begin(), pixels.end(), std::uint8_t { 7 });
        const auto png = Testing::encodePng(side, side, channels, pixels);

        auto texture = RenderingResourceFactory::createTextureResource(
            side, side, TextureType::Texture2D, formats[channels - 1], TextureDataType::UnsignedByte,
            TextureWrappingType::ClampToEdge, TextureFilteringType::Nearest, false);
        texture->loadImageFromMemory(png.data(), png.size());

        std::vector<std::uint8_t> readBack(pixels.size());
        // The buffer has no room for padding: at the default alignment, rows of 5 bytes would be
        // written 8 apart and run past its end.
        glPixelStorei(GL_PACK_ALIGNMENT, 1);
        glBindTexture(GL_TEXTURE_2D, texture->getId());
        glGetTexImage(GL_TEXTURE_2D, 0, readFormats[channels - 1], GL_UNSIGNED_BYTE, readBack.data());
        glBindTexture(GL_TEXTURE_2D, 0);

        // The image's top row is the texture's last row.
        const auto rowBytes = static_cast<std::size_t>(side * channels);
        // Texture row 0 is compared with image row 4, and row 4 with image row 0.
        for (std::size_t row = 0; row < side; ++row)
        {
            const auto imageRow = pixels.begin() + static_cast<std::ptrdiff_t>((side - 1 - row) * rowBytes);
            const std::vector<std::uint8_t> expected(imageRow, imageRow + static_cast<std::ptrdiff_t>(rowBytes));
            const std::vector<std::uint8_t> actual(readBack.begin() + static_cast<std::ptrdiff_t>(row * rowBytes),
                                                   readBack.begin() + static_cast<std::ptrdiff_t>((row + 1) * rowBytes));
            EXPECT_EQ(actual, expected) << channels << " channels, texture row " << row;
        }
    }

    GLint alignment = 0;
    // This test never sets the unpack alignment, so any value other than OpenGL's default of 4 was
    // left by an upload.
    glGetIntegerv(GL_UNPACK_ALIGNMENT, &alignment);
    EXPECT_EQ(alignment, 4) << "uploads must restore the caller's unpack alignment";
}

// A picture is decoded at the texture's channel count: a grey picture with alpha, stored as RGBA,
// fits a two-channel texture as grey and alpha, exactly.
TEST_F(TextureGLTest, AGreyPictureWithAlphaFillsATwoChannelTextureExactly)
{
    constexpr int side = 3;
    // Includes 0, 1, 254 and 255, where rounding or scaling would show first.
    const std::uint8_t greys[side * side] = { 0, 255, 17, 128, 1, 254, 99, 200, 64 };
    std::vector<std::uint8_t> rgba;
    std::vector<std::uint8_t> expected;
    for (int index = 0; index < side * side; ++index)
    {
        const auto grey = greys[index];
        // Falls from 255 to 95 in steps of 20 and differs from the grey at every index, so swapped
        // channels are caught.
        const auto alpha = static_cast<std::uint8_t>(255 - 20 * index);
        // Red, green and blue are equal, so turning the colour into grey has to give the same
        // value back.
        rgba.insert(rgba.end(), { grey, grey, grey, alpha });
    }
    // The texture's rows run from the picture's bottom row up.
    for (int row = side - 1; row >= 0; --row)
        for (int column = 0; column < side; ++column)
        {
            // Still counts in the picture's order, so the first texel expected is index 6, with
            // grey 99 and alpha 255 - 120 = 135.
            const auto index = row * side + column;
            expected.insert(expected.end(), { greys[index], static_cast<std::uint8_t>(255 - 20 * index) });
        }
    const auto png = Testing::encodePng(side, side, 4, rgba);

    auto texture = RenderingResourceFactory::createTextureResource(side, side, TextureType::Texture2D, TextureFormat::RG,
                                                                   TextureDataType::UnsignedByte,
                                                                   TextureWrappingType::ClampToEdge,
                                                                   TextureFilteringType::Nearest, false);
    texture->loadImageFromMemory(png.data(), png.size());

    std::vector<std::uint8_t> readBack(expected.size());
    // Rows of 3 two-byte texels take 6 bytes, which the default alignment would pad to 8.
    glPixelStorei(GL_PACK_ALIGNMENT, 1);
    glBindTexture(GL_TEXTURE_2D, texture->getId());
    glGetTexImage(GL_TEXTURE_2D, 0, GL_RG, GL_UNSIGNED_BYTE, readBack.data());
    glBindTexture(GL_TEXTURE_2D, 0);
    EXPECT_EQ(readBack, expected);
}

TEST_F(TextureGLTest, TextureOfAnotherTypeNeverGetsStorage)
{
    const std::vector<std::uint8_t> pixels(8 * 8 * 4, 90);
    const auto png = Testing::encodePng(8, 8, 4, pixels);

    auto texture = RenderingResourceFactory::createTextureResource(8, 8, static_cast<TextureType>(1),
                                                                   TextureFormat::RGBA, TextureDataType::UnsignedByte,
                                                                   TextureWrappingType::ClampToEdge,
                                                                   TextureFilteringType::Linear, false);
    // Clears, resizes and loads in turn, because a bind in any of them would make the name a
    // texture object.
    texture->clear();
    texture->setDimensions(16, 16);
    texture->loadImageFromMemory(png.data(), png.size());

    // A name that was never bound to a real target never becomes a texture object.
    EXPECT_EQ(glIsTexture(texture->getId()), GL_FALSE);
}

TEST_F(TextureGLTest, TextureBeyondTheSizeLimitIsNotCleared)
{
    GLint maximumSide = 0;
    glGetIntegerv(GL_MAX_TEXTURE_SIZE, &maximumSide);
    // Sixteen times the texels of the largest square. With a limit of 16384 the side is 65536, and
    // RGBA floats would take 2^36 bytes.
    const auto side = static_cast<unsigned>(maximumSide) * 4;

    // Its zeros would need gigabytes; OpenGL refuses the storage anyway.
    auto huge = RenderingResourceFactory::createTextureResource(side, side, TextureType::Texture2D, TextureFormat::RGBA,
                                                                TextureDataType::Float,
                                                                TextureWrappingType::ClampToEdge,
                                                                TextureFilteringType::Linear, false);
    huge->clear();
    // The refused storage leaves an error behind, and OpenGL may hold several flags, so they are
    // read until none is left.
    while (glGetError() != GL_NO_ERROR)
    {
    }

    // A texture of normal size must still clear after the refused one. It gets a pattern first,
    // since it starts out as zeros and would pass without any clearing.
    auto texture = makeSpriteTexture();
    fillWithPattern(*texture);
    texture->clear();
    EXPECT_TRUE(allZero(readFloats(*texture)));
}

TEST_F(TextureGLTest, WrappingAndFilteringFollowTheirTables)
{
    const struct
    {
        const char* label;
        TextureWrappingType wrapping;
        TextureFilteringType filtering;
        // Changes only the minification filter, as OpenGL has no mipmapped magnification filters.
        bool mipmaps;
        GLint wrap;
        GLint minification;
        GLint magnification;
    } cases[] = {
        { "clamp, linear", TextureWrappingType::ClampToEdge, TextureFilteringType::Linear, false, GL_CLAMP_TO_EDGE, GL_LINEAR, GL_LINEAR },
        { "linear with mipmaps", TextureWrappingType::ClampToEdge, TextureFilteringType::Linear, true, GL_CLAMP_TO_EDGE, GL_LINEAR_MIPMAP_LINEAR, GL_LINEAR },
        { "nearest with mipmaps", TextureWrappingType::ClampToEdge, TextureFilteringType::Nearest, true, GL_CLAMP_TO_EDGE, GL_NEAREST_MIPMAP_NEAREST, GL_NEAREST },
        // Unknown values keep OpenGL's defaults: repeat, and mipmapped nearest-linear minification.
        { "unknown values", static_cast<TextureWrappingType>(1), static_cast<TextureFilteringType>(2), false, GL_REPEAT, GL_NEAREST_MIPMAP_LINEAR, GL_LINEAR },
    };

    for (const auto& testCase : cases)
    {
        auto texture = RenderingResourceFactory::createTextureResource(4, 4, TextureType::Texture2D, TextureFormat::RGBA,
                                                                       TextureDataType::UnsignedByte, testCase.wrapping,
                                                                       testCase.filtering, testCase.mipmaps);
        // Zero is none of the expected values, so a query that wrote nothing fails.
        GLint wrapS = 0;
        GLint wrapT = 0;
        GLint minification = 0;
        GLint magnification = 0;
        // Wrapping and filtering belong to the texture object, so it has to be bound to be asked.
        glBindTexture(GL_TEXTURE_2D, texture->getId());
        glGetTexParameteriv(GL_TEXTURE_2D, GL_TEXTURE_WRAP_S, &wrapS);
        glGetTexParameteriv(GL_TEXTURE_2D, GL_TEXTURE_WRAP_T, &wrapT);
        glGetTexParameteriv(GL_TEXTURE_2D, GL_TEXTURE_MIN_FILTER, &minification);
        glGetTexParameteriv(GL_TEXTURE_2D, GL_TEXTURE_MAG_FILTER, &magnification);
        glBindTexture(GL_TEXTURE_2D, 0);

        EXPECT_EQ(wrapS, testCase.wrap) << testCase.label;
        EXPECT_EQ(wrapT, testCase.wrap) << testCase.label;
        EXPECT_EQ(minification, testCase.minification) << testCase.label;
        EXPECT_EQ(magnification, testCase.magnification) << testCase.label;
    }
}

// Anonymous memory the process has resident (RssAnon of /proc/self/status), in bytes.
std::uint64_t residentAnonymousBytes()
{
    std::ifstream status("/proc/self/status");
    std::string key;
    // Goes through the file word by word until the field's name turns up; the number after it is
    // in units of 1024 bytes.
    while (status >> key)
    {
        std::uint64_t kilobytes = 0;
        if (key == "RssAnon:" && status >> kilobytes)
            return kilobytes * 1024;
        // Skips the rest of the line, so that values are not taken for names.
        status.ignore(256, '\n');
    }
    // Reached when the file or the field is missing.
    return 0;
}

TEST_F(TextureGLTest, ClearingCostsNoMoreResidentMemoryThanTheTextureItself)
{
    // Larger than any other texture here, so zeros kept from an earlier clear cannot hide a
    // level-sized buffer of them.
    constexpr unsigned side = 1536;
    const auto levelBytes = Texture::levelByteCount(side, side, TextureFormat::RGBA, TextureDataType::Float);
    // Taken before the texture exists, so the growth includes its own storage where the driver
    // keeps that in the process.
    const auto before = residentAnonymousBytes();
    auto texture = RenderingResourceFactory::createTextureResource(side, side, TextureType::Texture2D,
                                                                   TextureFormat::RGBA, TextureDataType::Float,
                                                                   TextureWrappingType::ClampToEdge,
                                                                   TextureFilteringType::Linear, false);
    texture->clear();
    const auto grown = residentAnonymousBytes() - before;
    // One level is 1536 * 1536 * 16 bytes, or 36 MiB, and the limit is 45 MiB. The texture alone
    // fits under it, but the texture plus a buffer of zeros its size would come to 72 MiB.
    EXPECT_LT(grown, levelBytes * 5 / 4) << "a clear must not keep a level's worth of zeros resident";

    // Read only after measuring, because this vector is itself as large as the level and would
    // count as growth.
    const auto texels = readFloats(*texture);
    EXPECT_TRUE(allZero(texels));
    EXPECT_EQ(glGetError(), static_cast<GLenum>(GL_NO_ERROR));
}

} // namespace
} // namespace Verod::UI::Rendering

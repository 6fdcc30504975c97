/*
 * Uploads a large block and then a smaller one to the same buffer, and reads size and contents
 * back from OpenGL to show that the store is kept and only its start replaced.
 */
#include "UI/Rendering/Buffer.h"

#include "TestGLContext.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <numeric>
#include <vector>

namespace Verod::UI::Rendering
{
namespace
{

class BufferTest : public Testing::GLTest
{
};

TEST_F(BufferTest, StoreOnlyGrowsAndSmallerUploadsOverwriteItsStart)
{
    Buffer buffer(BufferType::Array);
    std::vector<std::uint8_t> first(264);
    // The bytes wrap: index 254 holds 255, index 255 holds 0 and index 263 holds 8.
    std::iota(first.begin(), first.end(), std::uint8_t { 1 });
    const std::vector<std::uint8_t> second(100, 0xee);

    buffer.upload(first.data(), 264, BufferUsageMode::StaticDraw);
    buffer.upload(second.data(), 100, BufferUsageMode::StaticDraw);
    EXPECT_EQ(buffer.getCapacity(), 264u);

    glBindBuffer(GL_ARRAY_BUFFER, buffer.getId());
    GLint storeSize = 0;
    glGetBufferParameteriv(GL_ARRAY_BUFFER, GL_BUFFER_SIZE, &storeSize);
    std::vector<std::uint8_t> store(264);
    glGetBufferSubData(GL_ARRAY_BUFFER, 0, 264, store.data());
    glBindBuffer(GL_ARRAY_BUFFER, 0);

    EXPECT_EQ(storeSize, 264);
    auto expected = first;
    // Bytes 0 to 99 come from the second upload, 100 to 263 remain from the first.
    std::fill_n(expected.begin(), 100, std::uint8_t { 0xee });
    EXPECT_EQ(store, expected);
}

} // namespace
} // namespace Verod::UI::Rendering

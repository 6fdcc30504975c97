/*
 * Builds a PNG file in memory by hand: pixel rows first, then zlib compression, then the signature
 * and three chunks. makeSpritePng fills the rows and passes each chunk's data to appendChunk,
 * which frames it with a length and a checksum, both written by appendBigEndian with the most
 * significant byte first. The functions share no state. The output grows at the end of one vector,
 * so the chunks must be appended in file order.
 */
#include "SpritePng.h"

#include <zlib.h>

#include <cmath>
#include <vector>

namespace Verod::Tools
{
namespace
{
void appendBigEndian (std::vector<unsigned char>& out, uint32_t value)
{
    for (int shift = 24; shift >= 0; shift -= 8)
        out.push_back (static_cast<unsigned char> ((value >> shift) & 0xffu));
}

void appendChunk (std::vector<unsigned char>& png, const char* type, const std::vector<unsigned char>& data)
{
    // The length counts the data alone, but the CRC also covers the four type bytes, so typeStart
    // is taken after the length is written.
    appendBigEndian (png, static_cast<uint32_t> (data.size()));
    const auto typeStart = png.size();
    png.insert (png.end(), type, type + 4);
    png.insert (png.end(), data.begin(), data.end());
    const auto crc = crc32 (0L, png.data() + typeStart, static_cast<uInt> (png.size() - typeStart));
    appendBigEndian (png, static_cast<uint32_t> (crc));
}
} // namespace

juce::MemoryBlock makeSpritePng (int size)
{
    const double radius = size * 0.5;
    std::vector<unsigned char> rows;
    rows.reserve (static_cast<size_t> (size) * (1 + 4 * static_cast<size_t> (size)));
    for (int y = 0; y < size; ++y)
    {
        rows.push_back (0); // no filter
        // With size 5 the rows get alpha 255, 191, 128, 64 and 0.
        const auto alpha = static_cast<unsigned char> (std::lround (255.0 * (1.0 - static_cast<double> (y) / (size - 1))));
        for (int x = 0; x < size; ++x)
        {
            // Tests the pixel's centre: with size 4, the corner pixel gives 1.5² + 1.5² = 4.5,
            // more than 2² = 4, so it is outside.
            const double dx = x + 0.5 - radius, dy = y + 0.5 - radius;
            const bool inside = dx * dx + dy * dy <= radius * radius;
            const unsigned char level = inside ? 255 : 0;
            rows.insert (rows.end(), { level, level, level, inside ? alpha : static_cast<unsigned char> (0) });
        }
    }

    // Goes in as the room available and comes back as the bytes used, hence the resize below.
    uLongf compressedSize = compressBound (static_cast<uLong> (rows.size()));
    std::vector<unsigned char> compressed (compressedSize);
    if (compress2 (compressed.data(), &compressedSize, rows.data(), static_cast<uLong> (rows.size()), 9) != Z_OK)
        return {};
    compressed.resize (compressedSize);

    std::vector<unsigned char> header;
    appendBigEndian (header, static_cast<uint32_t> (size));
    appendBigEndian (header, static_cast<uint32_t> (size));
    header.insert (header.end(), { 8, 6, 0, 0, 0 }); // 8 bits, RGBA, deflate, no filter set, not interlaced

    std::vector<unsigned char> png { 0x89, 'P', 'N', 'G', '\r', '\n', 0x1a, '\n' };
    appendChunk (png, "IHDR", header);
    appendChunk (png, "IDAT", compressed);
    appendChunk (png, "IEND", {});
    return { png.data(), png.size() };
}
} // namespace Verod::Tools

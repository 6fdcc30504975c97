// Draws the visualiser's sprite: a 1024 x 1024 RGBA picture of a white disc that fills the
// square, transparent black around it, with the disc's alpha falling linearly from 255 on the
// top row to 0 on the bottom row.
//
// usage: make-sprite <output.png>

#include <stb_image_write.h>

#include <cmath>
#include <cstdint>
#include <cstdio>
#include <vector>

namespace
{

constexpr int k_side = 1024;
constexpr int k_channels = 4;

std::vector<std::uint8_t> drawSprite()
{
    constexpr double radius = k_side / 2.0;
    std::vector<std::uint8_t> pixels(static_cast<std::size_t>(k_side) * k_side * k_channels, 0);
    for (int row = 0; row < k_side; ++row)
    {
        const auto alpha = static_cast<std::uint8_t>(std::lround(255.0 * (k_side - 1 - row) / (k_side - 1)));
        const double dy = row + 0.5 - radius;
        for (int column = 0; column < k_side; ++column)
        {
            const double dx = column + 0.5 - radius;
            if (dx * dx + dy * dy > radius * radius)
                continue;
            auto* pixel = &pixels[(static_cast<std::size_t>(row) * k_side + static_cast<std::size_t>(column)) * k_channels];
            pixel[0] = 255;
            pixel[1] = 255;
            pixel[2] = 255;
            pixel[3] = alpha;
        }
    }
    return pixels;
}

} // namespace

int main(int argc, char** argv)
{
    if (argc != 2)
    {
        std::fprintf(stderr, "usage: make-sprite <output.png>\n");
        return 2;
    }
    const auto pixels = drawSprite();
    if (stbi_write_png(argv[1], k_side, k_side, k_channels, pixels.data(), k_side * k_channels) == 0)
    {
        std::fprintf(stderr, "make-sprite: cannot write %s\n", argv[1]);
        return 1;
    }
    return 0;
}

#include "UI/Rendering/ZeroBuffer.h"

#include <new>
#include <vector>

namespace Verod::UI::Rendering
{

const std::uint8_t* getZeroBuffer(std::size_t byteCount) noexcept
{
    // No lock: only the thread that owns the OpenGL context clears textures.
    static std::vector<std::uint8_t> g_zeroData;
    if (g_zeroData.size() < byteCount)
    {
        try
        {
            g_zeroData.resize(byteCount, 0);
        }
        catch (const std::bad_alloc&)
        {
            return nullptr;
        }
    }
    return g_zeroData.data();
}

} // namespace Verod::UI::Rendering

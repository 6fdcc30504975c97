#pragma once

#include "UI/Rendering/RenderingResource.h"

#include <cstdint>

namespace Verod::UI::Rendering
{

enum class BufferType : std::uint32_t
{
    Array = 0,
    ElementArray = 1,
};

enum class BufferUsageMode : std::uint32_t
{
    StaticDraw = 0,
};

// A buffer object whose store only grows: a smaller upload overwrites the start of the store.
class Buffer : public RenderingResource
{
public:
    explicit Buffer(BufferType bufferType);
    ~Buffer() override;

    // Writes size bytes at offset 0, first reallocating the store when it is smaller than that.
    // Binds the buffer to its target and unbinds it again.
    void upload(const void* data, std::uint32_t size, BufferUsageMode usage);

    std::uint32_t getCapacity() const noexcept { return m_capacity; }

private:
    BufferType m_bufferType;
    std::uint32_t m_capacity = 0;
};

} // namespace Verod::UI::Rendering

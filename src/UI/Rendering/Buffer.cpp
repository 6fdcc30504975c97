/*
 * Wraps one OpenGL buffer object and fills it from client memory. Allocation and copying are
 * separate steps in upload(), so a new store and a reused one are written by the same
 * glBufferSubData call.
 */
#include "UI/Rendering/Buffer.h"

#include <glad/gl.h>

namespace Verod::UI::Rendering
{
namespace
{

GLenum targetOf(BufferType type)
{
    switch (type)
    {
        case BufferType::Array: return GL_ARRAY_BUFFER;
        case BufferType::ElementArray: return GL_ELEMENT_ARRAY_BUFFER;
    }
    return 0;
}

GLenum usageOf(BufferUsageMode usage)
{
    return usage == BufferUsageMode::StaticDraw ? GL_STATIC_DRAW : 0;
}

} // namespace

Buffer::Buffer(BufferType bufferType) : m_bufferType(bufferType)
{
    glGenBuffers(1, &m_id);
}

Buffer::~Buffer()
{
    glDeleteBuffers(1, &m_id);
}

void Buffer::upload(const void* data, std::uint32_t size, BufferUsageMode usage)
{
    const auto target = targetOf(m_bufferType);
    if (m_capacity < size)
    {
        glBindBuffer(target, m_id);
        // The null pointer allocates without filling, and usage takes effect only here. A 264-byte
        // upload to a new buffer allocates 264 bytes; a later one of 100 keeps that store and
        // leaves bytes 100 to 263 unchanged.
        glBufferData(target, static_cast<GLsizeiptr>(size), nullptr, usageOf(usage));
        glBindBuffer(target, 0);
        m_capacity = size;
    }
    glBindBuffer(target, m_id);
    glBufferSubData(target, 0, static_cast<GLsizeiptr>(size), data);
    glBindBuffer(target, 0);
}

} // namespace Verod::UI::Rendering

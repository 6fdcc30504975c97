#pragma once

#include "Engine/Memory/vezAllocator.h"
#include "Engine/ResultCodes.h"

#include <algorithm>
#include <cstring>
#include <new>

// One channel of a FIFO: a ring of exactly the capacity asked for (a power of two would hold up
// to twice what the queue may ever keep). It tracks its fill count as well as its indices, so a
// ring filled to exactly its size is never read as empty.
template <typename T>
class CRingBuffer : public vezAllocatedObject
{
public:
    // Size = capacity (at least 1); data is not cleared. On exhaustion
    // frees what it got, leaves out null and throws std::bad_alloc. An untouched ring's storage
    // stays out of the resident set until written (for queues that are rarely or never used).
    static int CreateInstanceWithoutReset(CRingBuffer*& out, unsigned capacity, bool untouched = false)
    {
        out = nullptr;
        const int size = static_cast<int>(std::max(capacity, 1u));
        auto* ring = new CRingBuffer(size);
        try
        {
            const int bytes = size * static_cast<int>(sizeof(T));
            ring->m_data = static_cast<T*>(untouched ? vezAllocator::mallocUntouched(bytes, 8) : vezAllocator::malloc(bytes, 8));
        }
        catch (const std::bad_alloc&)
        {
            delete ring;
            throw;
        }
        out = ring;
        return k_resultOk;
    }

    static void DestroyInstance(CRingBuffer*& ring)
    {
        delete ring;
        ring = nullptr;
    }

    ~CRingBuffer()
    {
        if (m_data != nullptr)
            vezAllocator::free(m_data);
    }

    CRingBuffer(const CRingBuffer&) = delete;
    CRingBuffer& operator=(const CRingBuffer&) = delete;

    int GetSize() const { return m_size; }
    int GetNumHeld() const { return m_count; }

    // Appends count values at the write index (the caller keeps count within the free space).
    void Write(const T* source, int count)
    {
        const int first = std::min(count, m_size - m_writeIndex);
        std::memcpy(m_data + m_writeIndex, source, static_cast<std::size_t>(first) * sizeof(T));
        std::memcpy(m_data, source + first, static_cast<std::size_t>(count - first) * sizeof(T));
        m_lastIndex = m_writeIndex;
        m_writeIndex = wrap(m_writeIndex + count);
        m_count += count;
    }

    // Copies count values from the read index on without consuming them.
    void Peek(T* destination, int count) const
    {
        const int first = std::min(count, m_size - m_readIndex);
        std::memcpy(destination, m_data + m_readIndex, static_cast<std::size_t>(first) * sizeof(T));
        std::memcpy(destination + first, m_data, static_cast<std::size_t>(count - first) * sizeof(T));
    }

    void Advance(int count)
    {
        m_readIndex = wrap(m_readIndex + count);
        m_count -= count;
    }

    // Starts holding initialFill values (zeros when cleared). Only the held values are zeroed:
    // a ring never hands out a value it did not hold, so the rest is written before it is read.
    void Reset(bool clear, int initialFill)
    {
        m_readIndex = 0;
        m_count = std::clamp(initialFill, 0, m_size);
        m_writeIndex = m_count == m_size ? 0 : m_count;
        if (clear)
        {
            m_lastIndex = 0;
            std::memset(m_data, 0, static_cast<std::size_t>(m_count) * sizeof(T));
        }
    }

    // Empties the ring. Nothing is cleared: every value read later is written first, so a note
    // start does not pay for wiping storage it will not read.
    void Clear()
    {
        m_readIndex = m_writeIndex = m_lastIndex = 0;
        m_count = 0;
    }

private:
    explicit CRingBuffer(int size) : m_size(size) {}

    // An index at most one size past the end; counts never exceed the size.
    int wrap(int index) const { return index >= m_size ? index - m_size : index; }

    int m_readIndex = 0;
    int m_writeIndex = 0;
    int m_lastIndex = 0; // start of the most recent write; kept for inspection only
    int m_size;
    int m_count = 0;
    T* m_data = nullptr;
};

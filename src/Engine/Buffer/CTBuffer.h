#pragma once

#include "Engine/Memory/vezAllocator.h"
#include "Engine/Vector/VectorOperations.h"

#include <cstring>

// A rectangular block of channels x length values with an array of row pointers, plus a second
// pointer array that users fill with offset row pointers. Allocates only in initialize.
template <typename T>
class CTBuffer : public vezAllocatedObject
{
public:
    CTBuffer() { vezVecLibDispatcher(-1); }
    virtual ~CTBuffer() { release(); }

    CTBuffer(const CTBuffer&) = delete;
    CTBuffer& operator=(const CTBuffer&) = delete;

    // Frees any earlier rows, then allocates the new shape; rows are zeroed only when asked.
    // Throws std::bad_alloc (leaving the buffer empty) on exhaustion.
    void initialize(int channels, int length, bool zero)
    {
        release();
        try
        {
            const int pointerBytes = channels * static_cast<int>(sizeof(T*));
            m_rows = static_cast<T**>(vezAllocator::malloc(pointerBytes, 8));
            std::memset(m_rows, 0, static_cast<std::size_t>(pointerBytes));
            m_channels = channels;
            m_offsetRows = static_cast<T**>(vezAllocator::malloc(pointerBytes, 8));
            m_length = length;
            for (int ch = 0; ch < channels; ++ch)
            {
                const int bytes = length * static_cast<int>(sizeof(T));
                m_rows[ch] = static_cast<T*>(zero ? vezAllocator::mallocZeroed(bytes, 8) : vezAllocator::malloc(bytes, 8));
            }
        }
        catch (...)
        {
            release();
            throw;
        }
    }

    T** GetDataPtr() { return m_rows; }
    const T* const* GetDataPtr() const { return m_rows; }
    // Row pointers advanced by offset, in the buffer's own pointer scratch (overwritten per call).
    T** GetOffsetPtr(int offset)
    {
        for (int ch = 0; ch < m_channels; ++ch)
            m_offsetRows[ch] = m_rows[ch] + offset;
        return m_offsetRows;
    }
    int GetNumChannels() const { return m_channels; }
    int GetLength() const { return m_length; }

    void Clear() { ClearFrames(m_length); }

    // Zeroes the first frames values of every row (at most the row length).
    void ClearFrames(int frames)
    {
        const int count = frames < m_length ? (frames > 0 ? frames : 0) : m_length;
        for (int ch = 0; ch < m_channels; ++ch)
            std::memset(m_rows[ch], 0, static_cast<std::size_t>(count) * sizeof(T));
    }

private:
    void release()
    {
        if (m_rows != nullptr)
        {
            for (int ch = 0; ch < m_channels; ++ch)
                if (m_rows[ch] != nullptr)
                    vezAllocator::free(m_rows[ch]);
            vezAllocator::free(m_rows);
        }
        if (m_offsetRows != nullptr)
            vezAllocator::free(m_offsetRows);
        m_rows = nullptr;
        m_offsetRows = nullptr;
        m_channels = 0;
        m_length = 0;
    }

    T** m_rows = nullptr;
    T** m_offsetRows = nullptr;
    int m_channels = 0;
    int m_length = 0;
};

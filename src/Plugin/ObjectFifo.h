#pragma once

#include <juce_core/juce_core.h>

// Fixed-capacity single-producer, single-consumer queue of values over JUCE's lock-free FIFO.
// All storage exists from construction on; at most capacity - 1 values wait, and values that
// do not fit are dropped.
template <typename T>
class ObjectFifo
{
public:
    explicit ObjectFifo(size_t capacity) : m_indices(static_cast<int>(capacity))
    {
        m_storage.resize(static_cast<int>(capacity));
    }

    // Producer side; returns how many were written.
    int addToFIFO(const T* items, int count)
    {
        int start1 = 0, size1 = 0, start2 = 0, size2 = 0;
        m_indices.prepareToWrite(count, start1, size1, start2, size2);
        for (int k = 0; k < size1; ++k)
            m_storage.getReference(start1 + k) = items[k];
        for (int k = 0; k < size2; ++k)
            m_storage.getReference(start2 + k) = items[size1 + k];
        m_indices.finishedWrite(size1 + size2);
        return size1 + size2;
    }

    // Consumer side; returns how many were read.
    int readFromFIFO(T* out, int count)
    {
        int start1 = 0, size1 = 0, start2 = 0, size2 = 0;
        m_indices.prepareToRead(count, start1, size1, start2, size2);
        for (int k = 0; k < size1; ++k)
            out[k] = m_storage.getReference(start1 + k);
        for (int k = 0; k < size2; ++k)
            out[size1 + k] = m_storage.getReference(start2 + k);
        m_indices.finishedRead(size1 + size2);
        return size1 + size2;
    }

    int getNumReady() const noexcept { return m_indices.getNumReady(); }

private:
    juce::AbstractFifo m_indices;
    juce::Array<T> m_storage;
};

#pragma once

#include "Core/Util/ResidentMemory.h"

#include <juce_audio_basics/juce_audio_basics.h>

#include <algorithm>

namespace Verod::Core::DataStructure
{
// A multichannel ring of frames with wrapping put and get. It reads write index minus read
// index, so it never reports more than capacity - 1 frames and a full ring reads as empty;
// overruns are not checked, callers keep the readable count below the capacity.
template <typename T>
class CircularBuffer
{
public:
    // Replaces the storage only when the shape changes; always empties the ring. New storage
    // comes zeroed and resident (the ring runs on the audio thread, where a first touch of a
    // page would fault); kept storage is cleared only if something was written to it.
    void allocate(int numChannels, int capacity)
    {
        m_writeIndex = 0;
        m_readIndex = 0;
        if (numChannels != m_numChannels || capacity != m_capacity)
        {
            m_buffer.setSize(numChannels, capacity, false, true);
            Util::makeResident(m_buffer);
            m_numChannels = numChannels;
            m_capacity = capacity;
        }
        else if (m_written)
        {
            m_buffer.clear();
        }
        m_written = false;
    }

    int getNumChannels() const noexcept { return m_numChannels; }
    int getCapacity() const noexcept { return m_capacity; }

    int getNumReadable() const noexcept
    {
        if (m_writeIndex >= m_readIndex)
            return m_writeIndex - m_readIndex;
        return m_writeIndex - m_readIndex + m_capacity;
    }

    int getReadIndex() const noexcept { return m_readIndex; }
    int getWriteIndex() const noexcept { return m_writeIndex; }
    void setReadIndex(int index) noexcept { m_readIndex = wrap(index); }
    void setWriteIndex(int index) noexcept { m_writeIndex = wrap(index); }

    // Frames start .. start + numSamples - 1 of every channel; 0 (nothing written) for another
    // channel count or a range outside the source.
    int put(const juce::AudioBuffer<T>& source, int startSample, int numSamples)
    {
        if (source.getNumChannels() != m_numChannels || m_capacity <= 0 || startSample < 0 || numSamples < 0
            || startSample + numSamples > source.getNumSamples())
            return 0;

        const bool writeZeros = source.hasBeenCleared();
        m_written = m_written || numSamples > 0;
        int done = 0;
        while (done < numSamples)
        {
            const int piece = std::min(numSamples - done, m_capacity - m_writeIndex);
            for (int channel = 0; channel < m_numChannels; ++channel)
            {
                T* destination = m_buffer.getWritePointer(channel, m_writeIndex);
                if (writeZeros)
                    juce::FloatVectorOperations::clear(destination, piece);
                else
                    juce::FloatVectorOperations::copy(destination, source.getReadPointer(channel, startSample + done),
                                                      piece);
            }
            done += piece;
            m_writeIndex = wrap(m_writeIndex + piece);
        }
        return numSamples;
    }

    // numSamples frames of silence on every channel.
    void putZeros(int numSamples)
    {
        if (m_capacity <= 0 || numSamples <= 0)
            return;
        m_written = true;
        for (int done = 0; done < numSamples;)
        {
            const int piece = std::min(numSamples - done, m_capacity - m_writeIndex);
            for (int channel = 0; channel < m_numChannels; ++channel)
                juce::FloatVectorOperations::clear(m_buffer.getWritePointer(channel, m_writeIndex), piece);
            done += piece;
            m_writeIndex = wrap(m_writeIndex + piece);
        }
    }

    // Copies numSamples frames from the read index to destination at start. Does not check the
    // readable count: callers ask for at most that many.
    void get(juce::AudioBuffer<T>& destination, int startSample, int numSamples)
    {
        if (destination.getNumChannels() != m_numChannels || m_capacity <= 0 || startSample < 0 || numSamples < 0
            || startSample + numSamples > destination.getNumSamples())
            return;

        int done = 0;
        while (done < numSamples)
        {
            const int piece = std::min(numSamples - done, m_capacity - m_readIndex);
            for (int channel = 0; channel < m_numChannels; ++channel)
                juce::FloatVectorOperations::copy(destination.getWritePointer(channel, startSample + done),
                                                  m_buffer.getReadPointer(channel, m_readIndex), piece);
            done += piece;
            m_readIndex = wrap(m_readIndex + piece);
        }
    }

    // Zeroes the unread frames. Called right after the read index was set to 0, so the region
    // does not wrap.
    void clearReadArea()
    {
        const int count = m_writeIndex - m_readIndex;
        if (count <= 0)
            return;
        for (int channel = 0; channel < m_numChannels; ++channel)
            juce::FloatVectorOperations::clear(m_buffer.getWritePointer(channel, m_readIndex), count);
    }

private:
    int wrap(int index) const noexcept
    {
        if (m_capacity <= 0)
            return 0;
        index %= m_capacity;
        return index < 0 ? index + m_capacity : index;
    }

    int m_numChannels = 0;
    int m_capacity = 0;
    int m_writeIndex = 0;
    int m_readIndex = 0;
    // Whether put() wrote anything since the ring was last emptied.
    bool m_written = false;
    juce::AudioBuffer<T> m_buffer;
};
} // namespace Verod::Core::DataStructure

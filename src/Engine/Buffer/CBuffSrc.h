#pragma once

#include "Engine/Buffer/CRingBuffer.h"
#include "Engine/Memory/vezAllocator.h"

// Multichannel FIFO of frames: one ring per channel moving in lock step, plus a zero-copy mode in
// which the caller's own channel arrays are read in place. The pattern of one transfer is
// SetDataPtr(arrays, n), any number of GetBlockPostIncrement calls (ring frames first, then the
// caller's), then ReleaseDataPtr, which copies only the caller frames not consumed into the rings.
// A caller array is never copied twice nor kept after ReleaseDataPtr. Allocates only in Init.
class CBuffSrc : public vezAllocatedObject
{
public:
    CBuffSrc();
    virtual ~CBuffSrc();

    CBuffSrc(const CBuffSrc&) = delete;
    CBuffSrc& operator=(const CBuffSrc&) = delete;

    // Keeps the rings when the shape is unchanged. The queue then starts with initialFill frames
    // (zeros when clear is set). Throws std::bad_alloc on exhaustion. The rings of a queue that
    // is rarely used may be left untouched until written.
    bool Init(int channels, int capacity, int initialFill, bool clear, bool untouched = false);
    void DeInit();

    // Attaches the caller's arrays (frames each). First saves any earlier unread caller frames.
    // A null data pointer changes nothing and returns false.
    bool SetDataPtr(const float* const* data, int frames);
    // Saves the unread caller frames into the rings and detaches. Returns false, keeping the
    // frames attached, when they would not fit within the capacity.
    bool ReleaseDataPtr();
    // Drops attached caller frames without saving them; used when ReleaseDataPtr refused, so the
    // queue never reads a caller array after the call that lent it has returned.
    void DiscardDataPtr();

    // Copies frames frames (ring first, then caller) to dest rows without consuming; false and
    // nothing copied when fewer are available.
    bool GetBlock(float* const* dest, int frames) const;
    bool GetBlockPostIncrement(float* const* dest, int frames);
    // Consumes frames without copying (at most what is available).
    bool IncrementIndex(int frames);

    int GetSamplesBuffered() const;
    int GetNumChannels() const { return m_channels; }
    int GetCapacity() const { return m_capacity; }
    int GetRingSize() const;

    bool Reset(bool deInit);

private:
    int ringHeld() const;
    int callerUnread() const { return m_callerLength - m_callerReadPosition; }

    int m_channels = 0;
    int m_capacity = 0;
    int m_callerReadPosition = 0;
    int m_callerLength = 0;
    const float** m_callerChannels = nullptr;
    CRingBuffer<float>** m_rings = nullptr;
};

/*
 * Queues multichannel audio by reading stored ring frames first and then frames still lying in the
 * caller's arrays. Reads treat the two as one continuous sequence, and ReleaseDataPtr moves the
 * unread remainder into the rings before the arrays are let go. Channels are written, advanced and
 * cleared together, so one fill count and one caller position serve them all. Init must come
 * before any transfer.
 */
#include "Engine/Buffer/CBuffSrc.h"

#include "Engine/Vector/VectorOperations.h"

#include <algorithm>
#include <cstring>

CBuffSrc::CBuffSrc()
{
    vezVecLibDispatcher(-1);
}

CBuffSrc::~CBuffSrc()
{
    DeInit();
}

bool CBuffSrc::Init(int channels, int capacity, int initialFill, bool clear, bool untouched)
{
    // An unchanged shape skips allocation, so the untouched flag matters only when rings are
    // created.
    if (m_rings == nullptr || channels != m_channels || capacity != m_capacity)
    {
        DeInit();
        try
        {
            const int pointerBytes = channels * static_cast<int>(sizeof(void*));
            m_callerChannels = static_cast<const float**>(vezAllocator::malloc(pointerBytes, 8));
            std::memset(m_callerChannels, 0, static_cast<std::size_t>(pointerBytes));
            m_rings = static_cast<CRingBuffer<float>**>(vezAllocator::malloc(pointerBytes, 8));
            // Null entries let DeInit clean up after a failure partway through: destroying a ring
            // that was never created does nothing.
            std::memset(m_rings, 0, static_cast<std::size_t>(pointerBytes));
            m_channels = channels;
            m_capacity = capacity;
            for (int ch = 0; ch < channels; ++ch)
                CRingBuffer<float>::CreateInstanceWithoutReset(m_rings[ch], static_cast<unsigned>(capacity), untouched);
        }
        catch (...)
        {
            DeInit();
            throw;
        }
    }
    // The ring limits initialFill to the range from 0 to its size.
    for (int ch = 0; ch < m_channels; ++ch)
        m_rings[ch]->Reset(clear, initialFill);
    return true;
}

void CBuffSrc::DeInit()
{
    // Detaching comes before the rings are destroyed because ReleaseDataPtr may write into them.
    if (m_callerChannels != nullptr)
        ReleaseDataPtr();
    DiscardDataPtr();
    if (m_rings != nullptr)
    {
        for (int ch = 0; ch < m_channels; ++ch)
            CRingBuffer<float>::DestroyInstance(m_rings[ch]);
        vezAllocator::free(m_rings);
        m_rings = nullptr;
    }
    if (m_callerChannels != nullptr)
    {
        vezAllocator::free(m_callerChannels);
        m_callerChannels = nullptr;
    }
    // Cleared last, since the loops above and in DiscardDataPtr still need the channel count.
    m_channels = 0;
    m_capacity = 0;
}

int CBuffSrc::ringHeld() const
{
    return m_rings != nullptr && m_channels > 0 ? m_rings[0]->GetNumHeld() : 0;
}

int CBuffSrc::GetSamplesBuffered() const
{
    if (m_rings == nullptr)
        return 0;
    return ringHeld() + callerUnread();
}

int CBuffSrc::GetRingSize() const
{
    return m_rings != nullptr && m_channels > 0 ? m_rings[0]->GetSize() : 0;
}

// Stores pointers, not samples, so the arrays must stay valid until they are released or
// discarded. The frame count is not checked against the capacity here; that happens at release.
bool CBuffSrc::SetDataPtr(const float* const* data, int frames)
{
    if (data == nullptr)
        return false;
    if (!ReleaseDataPtr())
        DiscardDataPtr(); // the earlier frames do not fit: they are replaced, never read again
    for (int ch = 0; ch < m_channels; ++ch)
        m_callerChannels[ch] = data[ch];
    m_callerLength = frames;
    m_callerReadPosition = 0;
    return true;
}

bool CBuffSrc::ReleaseDataPtr()
{
    if (m_callerLength == 0)
    {
        DiscardDataPtr();
        return true;
    }
    const int unread = callerUnread();
    // Keeps the promise Write relies on, that the data fits. With a capacity of 512 and 400 held,
    // 100 unread frames are saved but 200 are refused and stay attached.
    if (ringHeld() + unread > m_capacity)
        return false;
    if (unread > 0)
        for (int ch = 0; ch < m_channels; ++ch)
            m_rings[ch]->Write(m_callerChannels[ch] + m_callerReadPosition, unread);
    DiscardDataPtr();
    return true;
}

void CBuffSrc::DiscardDataPtr()
{
    if (m_callerChannels != nullptr)
        for (int ch = 0; ch < m_channels; ++ch)
            m_callerChannels[ch] = nullptr;
    m_callerLength = 0;
    m_callerReadPosition = 0;
}

bool CBuffSrc::GetBlock(float* const* dest, int frames) const
{
    if (m_rings == nullptr || frames < 0)
        return false;
    // For 256 frames with 100 in the ring and 300 unread, 100 come from the ring and 156 from the
    // caller. The total is checked before any copying, so a failed call leaves dest untouched.
    const int fromRing = std::min(frames, ringHeld());
    const int fromCaller = std::min(callerUnread(), frames - fromRing);
    if (fromRing + fromCaller != frames)
        return false;
    for (int ch = 0; ch < m_channels; ++ch)
    {
        m_rings[ch]->Peek(dest[ch], fromRing);
        if (fromCaller > 0)
            std::memmove(dest[ch] + fromRing, m_callerChannels[ch] + m_callerReadPosition,
                         static_cast<std::size_t>(fromCaller) * sizeof(float));
    }
    return true;
}

bool CBuffSrc::GetBlockPostIncrement(float* const* dest, int frames)
{
    // A short queue consumes nothing, so the call can be repeated once more frames are attached.
    if (!GetBlock(dest, frames))
        return false;
    IncrementIndex(frames);
    return true;
}

bool CBuffSrc::IncrementIndex(int frames)
{
    if (m_rings == nullptr)
        return true;
    // Too large a request is cut to what exists: 500 with 100 held and 300 unread consumes 400. A
    // negative one consumes nothing, and the result is true in each case.
    const int fromRing = std::min(std::max(frames, 0), ringHeld());
    for (int ch = 0; ch < m_channels; ++ch)
        m_rings[ch]->Advance(fromRing);
    m_callerReadPosition += std::clamp(frames - fromRing, 0, callerUnread());
    return true;
}

// Leaves the queue empty, as frames saved by the release are dropped again by Clear. Without
// deInit the rings stay allocated, and a later Init of the same shape reuses them.
bool CBuffSrc::Reset(bool deInit)
{
    if (!ReleaseDataPtr())
        DiscardDataPtr();
    if (m_rings != nullptr)
        for (int ch = 0; ch < m_channels; ++ch)
            m_rings[ch]->Clear();
    if (deInit)
        DeInit();
    return true;
}

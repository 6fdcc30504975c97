#pragma once

#include <juce_audio_basics/juce_audio_basics.h>

#include <cstddef>
#include <cstdint>

namespace Verod::Core::Util
{
// Writes one byte of every page of a block back to itself, so the system has backed the whole
// block with memory of its own. Fresh pages from malloc, calloc or the framework's buffers
// are not backed until first touched, and that first touch is a page fault on whichever thread
// makes it: storage the audio thread will use is made resident here, where it is prepared.
// The contents are unchanged.
inline void makeResident(void* data, std::size_t bytes) noexcept
{
    constexpr std::size_t k_page = 4096;
    auto* bytesOf = static_cast<volatile unsigned char*>(data);
    for (std::size_t at = 0; at < bytes; at += k_page)
        bytesOf[at] = bytesOf[at];
    if (bytes > 0)
        bytesOf[bytes - 1] = bytesOf[bytes - 1];
}

// Maps every page of code and constant tables the audio thread may run into this process's page
// tables: this program's own and those of the libraries the engine, the effects and the
// runtime use. A function or table the audio thread reaches for the first time would otherwise
// be a page fault there, even with the file in the page cache. Costs resident memory of the
// size of that code (shared with every other process that maps it); call it off the audio
// thread, where the audio is prepared.
void makeAudioCodeResident() noexcept;

// Puts every thread of the process on malloc's main heap, so that a trim (returnFreedMemory, the
// editor's hand-back) gives back everything freed: malloc_trim hands back the free pages inside
// each arena but never the free end of a thread's own arena, which keeps up to its trim threshold
// (twice the largest block freed, tens of MB once window-sized images come and go) resident.
// Call it before the process starts a thread; a thread that already has an arena keeps it.
void keepOneMallocHeap() noexcept;

// Gives back to the system the memory of voices that are gone: the free pages of malloc's heap
// (where a voice built on a worker thread leaves its megabytes) and the engine's kept mappings.
// Every page given back interrupts each core a thread of the process runs on, the audio
// thread's among them, so this is for when the sampler stops or goes, or once its voices are
// quiet, never while a voice plays.
void returnFreedMemory() noexcept;
// How many times returnFreedMemory has run in this process (tests follow it through this).
std::uint64_t freedMemoryReturns() noexcept;

// Faults in Bytes of the calling thread's stack below the caller's frame, so calls that reach
// that deep later fault nothing in. A thread's first audio work calls it, where its stack is new
// anyway, rather than leaving each deeper call (an effect switched on minutes later) to fault in
// its own pages. The stack must have Bytes to spare below the caller.
template <std::size_t Bytes>
[[gnu::noinline]] void touchStack() noexcept
{
    unsigned char stack[Bytes];
    volatile unsigned char* const touched = stack;
    for (std::size_t at = 0; at < Bytes; at += 4096)
        touched[at] = 0;
}

// Every channel of a buffer, at its present size; its cleared flag stays as it is.
template <typename Sample>
void makeResident(const juce::AudioBuffer<Sample>& buffer) noexcept
{
    for (int channel = 0; channel < buffer.getNumChannels(); ++channel)
        makeResident(const_cast<Sample*>(buffer.getReadPointer(channel)),
                     static_cast<std::size_t>(buffer.getNumSamples()) * sizeof(Sample));
}
} // namespace Verod::Core::Util

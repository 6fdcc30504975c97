#pragma once

#include <fftw3.h>

#include <cstddef>
#include <mutex>

// FFTW's planner keeps process-wide state: every plan in the process is made and destroyed under
// this one lock, whichever subsystem owns it. Transforms never take it.
std::mutex& fftwPlannerLock();

// FFTW's planner ends the program when one of its own allocations fails, so a plan is made only
// with this many bytes free: more before the first plan of the process, which sets the planner up.
// Under the planner lock, as is noteFftwPlanMade, called once a plan has been made.
std::size_t fftwPlannerHeadroom() noexcept;
void noteFftwPlanMade() noexcept;

// Whether bytes more could be had now, as free address space or as room malloc still has
// (blocks it takes and frees again at once): FFTW's planner allocates through malloc on its own.
// Memory kept for reuse (setKeptMemoryRelease) is given back first if it stands in the way.
// Allocates nothing through anyone's own allocator.
bool hasMemoryHeadroom(std::size_t bytes);

// Names what gives back the memory an allocator keeps mapped for reuse, returning whether there
// was any: the allocator below this layer's users registers it once it keeps any.
void setKeptMemoryRelease(bool (*release)()) noexcept;

// Destroys whichever of the two plans is set, under the planner lock, and leaves both null.
void destroyFftwPlans(fftwf_plan& forward, fftwf_plan& inverse);

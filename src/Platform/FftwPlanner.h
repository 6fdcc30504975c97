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

// Destroys whichever of the two plans is set, under the planner lock, and leaves both null.
void destroyFftwPlans(fftwf_plan& forward, fftwf_plan& inverse);

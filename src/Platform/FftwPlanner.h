#pragma once

#include <fftw3.h>

#include <mutex>

// FFTW's planner keeps process-wide state: every plan in the process is made and destroyed under
// this one lock, whichever subsystem owns it. Transforms never take it.
std::mutex& fftwPlannerLock();

// Destroys whichever of the two plans is set, under the planner lock, and leaves both null.
void destroyFftwPlans(fftwf_plan& forward, fftwf_plan& inverse);

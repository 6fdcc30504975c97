#pragma once

#include <mutex>

// FFTW's planner keeps process-wide state: every plan in the process is made and destroyed under
// this one lock, whichever subsystem owns it. Transforms never take it.
std::mutex& fftwPlannerLock();

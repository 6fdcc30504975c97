#pragma once

#if defined(__linux__)
#include <pthread.h>
#include <sys/resource.h>
#include <sys/syscall.h>
#include <unistd.h>
#endif

namespace Verod::Core::Util
{
// Niceness of the threads that prepare what the audio will play.
constexpr int k_backgroundNiceness = 10;

// Work that prepares what the audio will play (decoding and resampling samples, building
// voices, loading responses) runs below the audio's priority. Where the audio thread and its
// render workers are not real-time, such work would otherwise take a core from a worker that
// holds a voice mid-block, and the audio thread would spin until it got it back. Linux gives
// each thread a niceness of its own, and a thread may always lower its own. The name (at most
// 15 characters) tells the thread apart in a profile. Call it first thing on that thread.
inline void becomeBackgroundThread(const char* name) noexcept
{
#if defined(__linux__)
    pthread_setname_np(pthread_self(), name);
    setpriority(PRIO_PROCESS, static_cast<id_t>(syscall(SYS_gettid)), k_backgroundNiceness);
#else
    (void) name;
#endif
}
} // namespace Verod::Core::Util

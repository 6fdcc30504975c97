/*
 * Puts its own pthread_create in front of the C library's, where each call adds one to a tally
 * held by the calling thread and is then passed on. A counter object stores the tally at its
 * construction and subtracts it when asked, so several may live at once on a thread without
 * disturbing each other.
 */
#include "Support/ThreadStartCounter.h"

#include <dlfcn.h>
#include <pthread.h>

#if defined(__SANITIZE_ADDRESS__) || defined(__SANITIZE_THREAD__)
#define VEROD_COUNTS_THREAD_STARTS 0
#else
#define VEROD_COUNTS_THREAD_STARTS 1
#endif

namespace
{
// Initial-exec TLS: read without allocating, whatever thread starts a thread.
__attribute__((tls_model("initial-exec"))) thread_local std::size_t t_threadStarts = 0;
} // namespace

#if VEROD_COUNTS_THREAD_STARTS
// In front of the C library's own, which it calls.
extern "C" int pthread_create(pthread_t* thread, const pthread_attr_t* attributes, void* (*start)(void*), void* argument)
{
    using Create = int (*)(pthread_t*, const pthread_attr_t*, void* (*)(void*), void*);
    // RTLD_NEXT looks past this definition; calling by name would recurse.
    static const auto real = reinterpret_cast<Create>(dlsym(RTLD_NEXT, "pthread_create"));
    // Counted before the call, so a failed start counts too.
    ++t_threadStarts;
    return real(thread, attributes, start, argument);
}
#endif

namespace Verod::Testing
{
ThreadStartCounter::ThreadStartCounter() : m_start(t_threadStarts) {}

std::size_t ThreadStartCounter::count() const
{
    return t_threadStarts - m_start;
}

bool ThreadStartCounter::isAvailable()
{
    return VEROD_COUNTS_THREAD_STARTS != 0;
}

const char* ThreadStartCounter::unavailableReason()
{
    return "thread starts are not counted in sanitizer builds: the sanitizer owns pthread_create";
}
} // namespace Verod::Testing

#include "Support/AudioThreadGuard.h"

#include <atomic>
#include <cerrno>
#include <cstdarg>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <new>

#include <cxxabi.h>
#include <dlfcn.h>
#include <execinfo.h>
#include <linux/futex.h>
#include <pthread.h>
#include <sched.h>
#include <semaphore.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/syscall.h>
#include <sys/uio.h>
#include <time.h>
#include <unistd.h>

#if defined(__SANITIZE_ADDRESS__) || defined(__SANITIZE_THREAD__)
#define VEROD_GUARD_INTERPOSES 0
#else
#define VEROD_GUARD_INTERPOSES 1
#endif

using Verod::Testing::AudioThreadGuard;

namespace
{
// Initial-exec TLS: reading these never allocates, even from inside malloc.
__attribute__((tls_model("initial-exec"))) thread_local int t_audioScopes = 0;
__attribute__((tls_model("initial-exec"))) thread_local bool t_inGuard = false;
__attribute__((tls_model("initial-exec"))) thread_local std::size_t t_allocations = 0;
__attribute__((tls_model("initial-exec"))) thread_local int t_allocationCounters = 0;
// Allocations of at least this many bytes fail on this thread (none when 0), and how many did.
__attribute__((tls_model("initial-exec"))) thread_local std::size_t t_refuseFrom = 0;
__attribute__((tls_model("initial-exec"))) thread_local std::size_t t_refused = 0;
// Or only the allocation of this index among those counted from the refusal's start (none when
// it is the largest size), and how many were counted.
__attribute__((tls_model("initial-exec"))) thread_local std::size_t t_refuseIndex = ~std::size_t { 0 };
__attribute__((tls_model("initial-exec"))) thread_local std::size_t t_allocationIndex = 0;

constexpr int k_maxFrames = 40;
// Stacks kept for the report; the count goes on past them, but a call past them cannot be
// checked against the allowed sites and counts as an offence. The allowed framework locks are
// taken on every block (the on-screen keyboard's), and a loaded machine plays more blocks while
// the message thread does its work, so the store holds every one a long run at 64 frames makes.
constexpr std::size_t k_maxRecords = 1 << 18;

struct Record
{
    AudioThreadGuard::Kind kind;
    const char* call;
    int depth;
    void* frames[k_maxFrames];
};

Record g_records[k_maxRecords];
std::atomic<std::size_t> g_count{0};

__attribute__((noinline)) void record(AudioThreadGuard::Kind kind, const char* call)
{
    if (t_audioScopes == 0 || t_inGuard)
        return;
    t_inGuard = true;
    const std::size_t index = g_count.fetch_add(1, std::memory_order_relaxed);
    if (index < k_maxRecords)
    {
        auto& r = g_records[index];
        r.kind = kind;
        r.call = call;
        r.depth = backtrace(r.frames, k_maxFrames);
    }
    t_inGuard = false;
}

__attribute__((always_inline)) inline bool refused(std::size_t size)
{
    if (t_refuseIndex != ~std::size_t { 0 })
    {
        if (t_allocationIndex++ != t_refuseIndex)
            return false;
    }
    else if (t_refuseFrom == 0 || size < t_refuseFrom)
    {
        return false;
    }
    ++t_refused;
    errno = ENOMEM;
    return true;
}

__attribute__((always_inline)) inline void noteAllocation(const char* call)
{
    if (t_allocationCounters > 0)
        ++t_allocations;
    record(AudioThreadGuard::Kind::Allocation, call);
}

// AllocationRefusal: the thread whose operator new is to fail (0 for none), and how many of its
// allocations pass first; below zero once the refusal is spent.
std::atomic<pid_t> g_refusedThread{0};
std::atomic<long> g_allocationsBeforeRefusal{-1};
std::atomic<bool> g_allocationRefused{false};
__attribute__((tls_model("initial-exec"))) thread_local pid_t t_threadId = 0;

bool refusesThisAllocation()
{
    const pid_t refused = g_refusedThread.load(std::memory_order_acquire);
    if (refused == 0)
        return false;
    if (t_threadId == 0)
        t_threadId = gettid();
    if (t_threadId != refused || g_allocationsBeforeRefusal.fetch_sub(1) != 0)
        return false;
    g_allocationRefused.store(true);
    return true;
}

std::string symbolise(const char* line)
{
    // "binary(mangled+0x12) [0x...]": demangle the part between '(' and '+'.
    std::string text(line);
    const auto open = text.find('(');
    const auto plus = text.find('+', open == std::string::npos ? 0 : open);
    if (open == std::string::npos || plus == std::string::npos || plus == open + 1)
        return text;
    const std::string mangled = text.substr(open + 1, plus - open - 1);
    int status = 0;
    char* demangled = abi::__cxa_demangle(mangled.c_str(), nullptr, nullptr, &status);
    if (status != 0 || demangled == nullptr)
        return text;
    std::string result = demangled;
    std::free(demangled);
    return result + " [" + text.substr(0, open) + "]";
}

#if VEROD_GUARD_INTERPOSES
// The first backtrace loads the unwinder, which allocates: do it before anything is marked.
__attribute__((constructor(101))) void warmUpBacktrace()
{
    void* frames[4];
    backtrace(frames, 4);
}
#endif
} // namespace

namespace Verod::Testing
{
AudioThreadGuard::Scope::Scope() { ++t_audioScopes; }
AudioThreadGuard::Scope::~Scope() { --t_audioScopes; }

// The render pool's workers count as the audio thread while they run a block's jobs.
extern "C" void verod_realtime_work_begin() { ++t_audioScopes; }
extern "C" void verod_realtime_work_end() { --t_audioScopes; }

bool AudioThreadGuard::isAvailable() { return VEROD_GUARD_INTERPOSES != 0; }

const char* AudioThreadGuard::unavailableReason()
{
    return "the audio-thread guard is off in sanitizer builds: the sanitizer owns malloc and the lock calls";
}

void AudioThreadGuard::clear() { g_count.store(0); }

std::size_t AudioThreadGuard::count() { return g_count.load(); }

std::vector<AudioThreadGuard::Finding> AudioThreadGuard::findings()
{
    std::vector<Finding> result;
    const std::size_t stored = std::min(count(), k_maxRecords);
    for (std::size_t i = 0; i < stored; ++i)
    {
        const auto& r = g_records[i];
        Finding finding{r.kind, r.call, {}};
        if (char** lines = backtrace_symbols(r.frames, r.depth))
        {
            // Frame 0 is record(), frame 1 the wrapper that called it.
            for (int frame = 2; frame < r.depth; ++frame)
                finding.frames.push_back(symbolise(lines[frame]));
            std::free(lines);
        }
        result.push_back(std::move(finding));
    }
    return result;
}

const char* AudioThreadGuard::kindName(Kind kind)
{
    switch (kind)
    {
        case Kind::Allocation: return "allocation";
        case Kind::Free: return "free";
        case Kind::Lock: return "blocking lock";
        case Kind::BlockingCall: return "blocking system call";
    }
    return "?";
}

std::string AudioThreadGuard::describe(const Finding& finding)
{
    std::string text = std::string(kindName(finding.kind)) + " (" + finding.call + ")\n";
    for (const auto& frame : finding.frames)
        text += "    " + frame + "\n";
    return text;
}

std::string AudioThreadGuard::describeAll()
{
    std::string text = std::to_string(count()) + " call(s) on the audio thread\n";
    for (const auto& finding : findings())
        text += describe(finding);
    return text;
}

namespace detail
{
// Feeds AllocationCounter: allocations on this thread while a counter lives.
std::size_t threadAllocations() { return t_allocations; }
void beginAllocationCount() { ++t_allocationCounters; }
void endAllocationCount() { --t_allocationCounters; }
// Feeds RefusedAllocations.
std::size_t swapRefusal(std::size_t fromBytes)
{
    const std::size_t before = t_refuseFrom;
    t_refuseFrom = fromBytes;
    return before;
}
std::size_t threadRefusals() { return t_refused; }
std::size_t swapRefusedIndex(std::size_t index)
{
    const std::size_t before = t_refuseIndex;
    t_refuseIndex = index;
    t_allocationIndex = 0;
    return before;
}

// Feeds AllocationRefusal.
void refuseAllocation(pid_t thread, long skip)
{
    g_refusedThread.store(0);
    g_allocationRefused.store(false);
    g_allocationsBeforeRefusal.store(skip);
    g_refusedThread.store(thread, std::memory_order_release);
}
bool allocationRefused() { return g_allocationRefused.load(); }
} // namespace detail
} // namespace Verod::Testing

// ---- heap ----------------------------------------------------------------------------------
// glibc's own entry points, under the names it exports for exactly this kind of wrapper.
extern "C" void* __libc_malloc(std::size_t size);
extern "C" void* __libc_calloc(std::size_t count, std::size_t size);
extern "C" void* __libc_realloc(void* p, std::size_t size);
extern "C" void* __libc_memalign(std::size_t alignment, std::size_t size);
extern "C" void __libc_free(void* p);

namespace
{
void* plainAllocate(std::size_t size)
{
    if (refused(size))
        return nullptr;
#if VEROD_GUARD_INTERPOSES
    return __libc_malloc(size);
#else
    return std::malloc(size);
#endif
}

void* alignedAllocate(std::size_t alignment, std::size_t size)
{
    if (refused(size))
        return nullptr;
#if VEROD_GUARD_INTERPOSES
    return __libc_memalign(alignment, size);
#else
    const std::size_t rounded = (size + alignment - 1) / alignment * alignment;
    return std::aligned_alloc(alignment, rounded);
#endif
}

void plainFree(void* p, const char* call)
{
    if (p != nullptr)
        record(AudioThreadGuard::Kind::Free, call);
#if VEROD_GUARD_INTERPOSES
    __libc_free(p);
#else
    std::free(p);
#endif
}

void* newOrThrow(std::size_t size, const char* call)
{
    noteAllocation(call);
    if (refusesThisAllocation())
        throw std::bad_alloc();
    if (void* p = plainAllocate(size == 0 ? 1 : size))
        return p;
    throw std::bad_alloc();
}

void* alignedNewOrThrow(std::size_t size, std::align_val_t alignment, const char* call)
{
    noteAllocation(call);
    if (refusesThisAllocation())
        throw std::bad_alloc();
    if (void* p = alignedAllocate(static_cast<std::size_t>(alignment), size == 0 ? 1 : size))
        return p;
    throw std::bad_alloc();
}
} // namespace

#if VEROD_GUARD_INTERPOSES
extern "C" void* malloc(std::size_t size)
{
    noteAllocation("malloc");
    if (refused(size))
        return nullptr;
    return __libc_malloc(size);
}

extern "C" void* calloc(std::size_t count, std::size_t size)
{
    noteAllocation("calloc");
    std::size_t total = 0;
    if (!__builtin_mul_overflow(count, size, &total) && refused(total))
        return nullptr;
    return __libc_calloc(count, size);
}

extern "C" void* realloc(void* p, std::size_t size)
{
    noteAllocation("realloc");
    if (size != 0 && refused(size))
        return nullptr;
    return __libc_realloc(p, size);
}

extern "C" void* reallocarray(void* p, std::size_t count, std::size_t size)
{
    std::size_t total = 0;
    if (__builtin_mul_overflow(count, size, &total))
        return nullptr;
    noteAllocation("reallocarray");
    if (total != 0 && refused(total))
        return nullptr;
    return __libc_realloc(p, total);
}

extern "C" void free(void* p) { plainFree(p, "free"); }

extern "C" void* memalign(std::size_t alignment, std::size_t size)
{
    noteAllocation("memalign");
    if (refused(size))
        return nullptr;
    return __libc_memalign(alignment, size);
}

extern "C" void* aligned_alloc(std::size_t alignment, std::size_t size)
{
    noteAllocation("aligned_alloc");
    if (refused(size))
        return nullptr;
    return __libc_memalign(alignment, size);
}

extern "C" int posix_memalign(void** out, std::size_t alignment, std::size_t size)
{
    if (alignment < sizeof(void*) || (alignment & (alignment - 1)) != 0)
        return 22; // EINVAL
    noteAllocation("posix_memalign");
    void* p = refused(size) ? nullptr : __libc_memalign(alignment, size);
    if (p == nullptr)
        return 12; // ENOMEM
    *out = p;
    return 0;
}
#endif

void* operator new(std::size_t size) { return newOrThrow(size, "operator new"); }
void* operator new[](std::size_t size) { return newOrThrow(size, "operator new[]"); }

void* operator new(std::size_t size, const std::nothrow_t&) noexcept
{
    noteAllocation("operator new(nothrow)");
    return plainAllocate(size == 0 ? 1 : size);
}

void* operator new[](std::size_t size, const std::nothrow_t&) noexcept
{
    noteAllocation("operator new[](nothrow)");
    return plainAllocate(size == 0 ? 1 : size);
}

void* operator new(std::size_t size, std::align_val_t alignment) { return alignedNewOrThrow(size, alignment, "operator new(aligned)"); }
void* operator new[](std::size_t size, std::align_val_t alignment) { return alignedNewOrThrow(size, alignment, "operator new[](aligned)"); }

void* operator new(std::size_t size, std::align_val_t alignment, const std::nothrow_t&) noexcept
{
    noteAllocation("operator new(aligned, nothrow)");
    return alignedAllocate(static_cast<std::size_t>(alignment), size == 0 ? 1 : size);
}

void* operator new[](std::size_t size, std::align_val_t alignment, const std::nothrow_t&) noexcept
{
    noteAllocation("operator new[](aligned, nothrow)");
    return alignedAllocate(static_cast<std::size_t>(alignment), size == 0 ? 1 : size);
}

void operator delete(void* p) noexcept { plainFree(p, "operator delete"); }
void operator delete[](void* p) noexcept { plainFree(p, "operator delete[]"); }
void operator delete(void* p, std::size_t) noexcept { plainFree(p, "operator delete"); }
void operator delete[](void* p, std::size_t) noexcept { plainFree(p, "operator delete[]"); }
void operator delete(void* p, const std::nothrow_t&) noexcept { plainFree(p, "operator delete"); }
void operator delete[](void* p, const std::nothrow_t&) noexcept { plainFree(p, "operator delete[]"); }
void operator delete(void* p, std::align_val_t) noexcept { plainFree(p, "operator delete(aligned)"); }
void operator delete[](void* p, std::align_val_t) noexcept { plainFree(p, "operator delete[](aligned)"); }
void operator delete(void* p, std::size_t, std::align_val_t) noexcept { plainFree(p, "operator delete(aligned)"); }
void operator delete[](void* p, std::size_t, std::align_val_t) noexcept { plainFree(p, "operator delete[](aligned)"); }
void operator delete(void* p, std::align_val_t, const std::nothrow_t&) noexcept { plainFree(p, "operator delete(aligned)"); }
void operator delete[](void* p, std::align_val_t, const std::nothrow_t&) noexcept { plainFree(p, "operator delete[](aligned)"); }

#if VEROD_GUARD_INTERPOSES
// ---- locks and blocking calls ---------------------------------------------------------------
// The real functions, looked up on first use (dlsym only calls the unwrapped heap functions).
namespace
{
template <typename Function>
Function real(Function& cache, const char* name)
{
    if (cache == nullptr)
        cache = reinterpret_cast<Function>(dlsym(RTLD_NEXT, name));
    return cache;
}

#define VEROD_REAL(name) \
    static decltype(&::name) s_real = nullptr; \
    auto* const realFunction = real(s_real, #name)

bool isPipeOrSocket(int fd)
{
    struct stat info{};
    return fstat(fd, &info) == 0 && (S_ISFIFO(info.st_mode) || S_ISSOCK(info.st_mode));
}
} // namespace

extern "C" int pthread_mutex_lock(pthread_mutex_t* mutex)
{
    record(AudioThreadGuard::Kind::Lock, "pthread_mutex_lock");
    VEROD_REAL(pthread_mutex_lock);
    return realFunction(mutex);
}

extern "C" int pthread_mutex_timedlock(pthread_mutex_t* mutex, const struct timespec* until)
{
    record(AudioThreadGuard::Kind::Lock, "pthread_mutex_timedlock");
    VEROD_REAL(pthread_mutex_timedlock);
    return realFunction(mutex, until);
}

extern "C" int pthread_mutex_clocklock(pthread_mutex_t* mutex, clockid_t clock, const struct timespec* until)
{
    record(AudioThreadGuard::Kind::Lock, "pthread_mutex_clocklock");
    VEROD_REAL(pthread_mutex_clocklock);
    return realFunction(mutex, clock, until);
}

extern "C" int pthread_rwlock_rdlock(pthread_rwlock_t* lock)
{
    record(AudioThreadGuard::Kind::Lock, "pthread_rwlock_rdlock");
    VEROD_REAL(pthread_rwlock_rdlock);
    return realFunction(lock);
}

extern "C" int pthread_rwlock_wrlock(pthread_rwlock_t* lock)
{
    record(AudioThreadGuard::Kind::Lock, "pthread_rwlock_wrlock");
    VEROD_REAL(pthread_rwlock_wrlock);
    return realFunction(lock);
}

extern "C" int pthread_rwlock_timedrdlock(pthread_rwlock_t* lock, const struct timespec* until)
{
    record(AudioThreadGuard::Kind::Lock, "pthread_rwlock_timedrdlock");
    VEROD_REAL(pthread_rwlock_timedrdlock);
    return realFunction(lock, until);
}

extern "C" int pthread_rwlock_timedwrlock(pthread_rwlock_t* lock, const struct timespec* until)
{
    record(AudioThreadGuard::Kind::Lock, "pthread_rwlock_timedwrlock");
    VEROD_REAL(pthread_rwlock_timedwrlock);
    return realFunction(lock, until);
}

extern "C" int pthread_spin_lock(pthread_spinlock_t* lock)
{
    record(AudioThreadGuard::Kind::Lock, "pthread_spin_lock");
    VEROD_REAL(pthread_spin_lock);
    return realFunction(lock);
}

extern "C" int pthread_cond_wait(pthread_cond_t* condition, pthread_mutex_t* mutex)
{
    record(AudioThreadGuard::Kind::Lock, "pthread_cond_wait");
    VEROD_REAL(pthread_cond_wait);
    return realFunction(condition, mutex);
}

extern "C" int pthread_cond_timedwait(pthread_cond_t* condition, pthread_mutex_t* mutex, const struct timespec* until)
{
    record(AudioThreadGuard::Kind::Lock, "pthread_cond_timedwait");
    VEROD_REAL(pthread_cond_timedwait);
    return realFunction(condition, mutex, until);
}

extern "C" int pthread_cond_clockwait(pthread_cond_t* condition, pthread_mutex_t* mutex, clockid_t clock, const struct timespec* until)
{
    record(AudioThreadGuard::Kind::Lock, "pthread_cond_clockwait");
    VEROD_REAL(pthread_cond_clockwait);
    return realFunction(condition, mutex, clock, until);
}

extern "C" int pthread_join(pthread_t thread, void** result)
{
    record(AudioThreadGuard::Kind::Lock, "pthread_join");
    VEROD_REAL(pthread_join);
    return realFunction(thread, result);
}

extern "C" int sem_wait(sem_t* semaphore)
{
    record(AudioThreadGuard::Kind::Lock, "sem_wait");
    VEROD_REAL(sem_wait);
    return realFunction(semaphore);
}

extern "C" int sem_timedwait(sem_t* semaphore, const struct timespec* until)
{
    record(AudioThreadGuard::Kind::Lock, "sem_timedwait");
    VEROD_REAL(sem_timedwait);
    return realFunction(semaphore, until);
}

// A spin lock that does not get in at once yields the processor until its holder lets go.
extern "C" int sched_yield()
{
    record(AudioThreadGuard::Kind::Lock, "sched_yield (a spinning lock)");
    VEROD_REAL(sched_yield);
    return realFunction();
}

extern "C" int nanosleep(const struct timespec* duration, struct timespec* remaining)
{
    record(AudioThreadGuard::Kind::BlockingCall, "nanosleep");
    VEROD_REAL(nanosleep);
    return realFunction(duration, remaining);
}

extern "C" int clock_nanosleep(clockid_t clock, int flags, const struct timespec* until, struct timespec* remaining)
{
    record(AudioThreadGuard::Kind::BlockingCall, "clock_nanosleep");
    VEROD_REAL(clock_nanosleep);
    return realFunction(clock, flags, until, remaining);
}

extern "C" int usleep(useconds_t microseconds)
{
    record(AudioThreadGuard::Kind::BlockingCall, "usleep");
    VEROD_REAL(usleep);
    return realFunction(microseconds);
}

// Writes to files are I/O too, but a write to a pipe or a socket (the message loop's wake-up)
// is what waits for another thread.
extern "C" ssize_t write(int fd, const void* data, std::size_t size)
{
    if (t_audioScopes > 0 && !t_inGuard && isPipeOrSocket(fd))
        record(AudioThreadGuard::Kind::BlockingCall, "write to a pipe or socket");
    VEROD_REAL(write);
    return realFunction(fd, data, size);
}

extern "C" ssize_t writev(int fd, const struct iovec* parts, int count)
{
    if (t_audioScopes > 0 && !t_inGuard && isPipeOrSocket(fd))
        record(AudioThreadGuard::Kind::BlockingCall, "writev to a pipe or socket");
    VEROD_REAL(writev);
    return realFunction(fd, parts, count);
}

extern "C" ssize_t send(int fd, const void* data, std::size_t size, int flags)
{
    record(AudioThreadGuard::Kind::BlockingCall, "send");
    VEROD_REAL(send);
    return realFunction(fd, data, size, flags);
}

extern "C" ssize_t sendto(int fd, const void* data, std::size_t size, int flags, const struct sockaddr* to, socklen_t length)
{
    record(AudioThreadGuard::Kind::BlockingCall, "sendto");
    VEROD_REAL(sendto);
    return realFunction(fd, data, size, flags, to, length);
}

extern "C" ssize_t sendmsg(int fd, const struct msghdr* message, int flags)
{
    record(AudioThreadGuard::Kind::BlockingCall, "sendmsg");
    VEROD_REAL(sendmsg);
    return realFunction(fd, message, flags);
}

// libstdc++ waits on atomics and semaphores through syscall(SYS_futex, ...).
extern "C" long syscall(long number, ...)
{
    va_list arguments;
    va_start(arguments, number);
    long a[6];
    for (auto& argument : a)
        argument = va_arg(arguments, long);
    va_end(arguments);
    if (number == SYS_futex)
    {
        const long operation = a[1] & FUTEX_CMD_MASK;
        if (operation == FUTEX_WAIT || operation == FUTEX_WAIT_BITSET || operation == FUTEX_LOCK_PI
            || operation == FUTEX_WAIT_REQUEUE_PI)
            record(AudioThreadGuard::Kind::BlockingCall, "futex wait");
    }
    VEROD_REAL(syscall);
    return realFunction(number, a[0], a[1], a[2], a[3], a[4], a[5]);
}
#endif

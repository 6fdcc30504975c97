#pragma once

#include <cstddef>
#include <string>
#include <vector>

namespace Verod::Testing
{
// Sees what a thread marked as the audio thread really does. Linking verod_test_support puts
// wrappers in front of the C library's heap (malloc, calloc, realloc, free, aligned_alloc,
// posix_memalign, memalign and every operator new and delete), its blocking lock calls (pthread
// mutex and rwlock locks, condition waits, semaphore waits, the yield of a spinning lock) and
// its system calls that can block (futex waits, sleeps, writes to pipes and sockets). While a
// Scope is alive on a thread, each such call on it is recorded with a backtrace. Try-locks are
// never recorded. Sanitizers own these symbols, so there the guard is unavailable and tests
// that need it skip (the render pool's workers count as marked while they run jobs):
//
//     if (!AudioThreadGuard::isAvailable()) GTEST_SKIP() << AudioThreadGuard::unavailableReason();
//     AudioThreadGuard::clear();
//     { AudioThreadGuard::Scope audio; processor.processBlock(buffer, midi); }
//     EXPECT_EQ(AudioThreadGuard::count(), 0u) << AudioThreadGuard::describeAll();
class AudioThreadGuard
{
public:
    enum class Kind
    {
        Allocation,
        Free,
        Lock,
        BlockingCall,
    };

    struct Finding
    {
        Kind kind;
        std::string call;
        // Symbolised call stack, innermost first, the guard's own frames left out.
        std::vector<std::string> frames;
    };

    // Marks the calling thread as the audio thread while alive; scopes nest.
    class Scope
    {
    public:
        Scope();
        ~Scope();
        Scope(const Scope&) = delete;
        Scope& operator=(const Scope&) = delete;
    };

    static bool isAvailable();
    static const char* unavailableReason();

    // Forgets everything recorded so far.
    static void clear();
    // Calls recorded since the last clear(), also those past the stored backtraces.
    static std::size_t count();
    // The recorded calls with their stacks (the first few thousand keep a stack). Call it from a
    // thread that is not marked: symbolising allocates.
    static std::vector<Finding> findings();

    static const char* kindName(Kind kind);
    static std::string describe(const Finding& finding);
    static std::string describeAll();
};
} // namespace Verod::Testing

// What one Reset() of the stretch engine costs after a long note, at 44.1, 48 and 96 kHz, mono and
// stereo, over the extreme factors the sampler asks for: the pages of engine memory it writes
// (every engine block is write-protected around the call and each first write is counted, so a
// page counts once however little of it is written) and its thread CPU time, the minimum of
// repeated resets after the same note.
//
//   engine_reset_bench [NOTE_SECONDS]      seconds of input per note, 1 by default

#include "Engine/Interface/CVorarorarProV3DirectIf.h"
#include "Engine/Memory/vezAllocator.h"

#include <signal.h>
#include <sys/mman.h>
#include <time.h>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <numbers>
#include <vector>

namespace
{
// Must be a power of two, because addresses are rounded with the mask ~(k_page - 1).
constexpr std::uintptr_t k_page = 4096;
// Blocks allocated after the table is full are still handed out, but they are not recorded and so
// are neither protected nor counted.
constexpr int k_maxBlocks = 65536;
constexpr int k_timedResets = 7;

// A range of whole pages: begin is its first byte, end the first byte after it.
struct Block
{
    std::uintptr_t begin;
    std::uintptr_t end;
};

// Filled by the allocator hook while an engine is created; plain arrays so the fault handler
// touches no heap.
Block g_blocks[k_maxBlocks];
int g_numBlocks = 0;
// Written in the signal handler and read by the interrupted code, hence volatile and sig_atomic_t.
volatile sig_atomic_t g_pagesWritten = 0;

void* recordingMalloc(int size, vezAlloc::MemoryAlignment_t alignment)
{
    void* p = vezAllocator::defaultMalloc(size, alignment);
    if (p != nullptr && g_numBlocks < k_maxBlocks)
    {
        const auto begin = reinterpret_cast<std::uintptr_t>(p);
        // Protection works on whole pages, so the range is widened at both ends. A block of 100
        // bytes at 0x1234 is stored as 0x1000 to 0x2000. Two blocks may share a page; it still
        // counts once, since the first write unlocks it for both.
        g_blocks[g_numBlocks++] = { begin & ~(k_page - 1), (begin + static_cast<std::uintptr_t>(size) + k_page - 1) & ~(k_page - 1) };
    }
    return p;
}

// Runs at the first write to a protected page. Making the page writable lets the faulting
// instruction succeed when it is repeated on return, and later writes to that page no longer
// fault, so each page adds one.
void onWriteFault(int, siginfo_t* info, void*)
{
    const auto page = reinterpret_cast<std::uintptr_t>(info->si_addr) & ~(k_page - 1);
    mprotect(reinterpret_cast<void*>(page), k_page, PROT_READ | PROT_WRITE);
    g_pagesWritten = g_pagesWritten + 1;
}

// Applies one protection to all recorded blocks. Calls come in pairs: read-only just before the
// measured reset, read and write again right after it, since the engine needs its memory writable
// for the next note.
void protectBlocks(int protection)
{
    for (int i = 0; i < g_numBlocks; ++i)
        mprotect(reinterpret_cast<void*>(g_blocks[i].begin), g_blocks[i].end - g_blocks[i].begin, protection);
}

// CPU time of the calling thread only, so time spent waiting while other threads run is left out.
double threadSeconds()
{
    timespec t {};
    clock_gettime(CLOCK_THREAD_CPUTIME_ID, &t);
    return static_cast<double>(t.tv_sec) + static_cast<double>(t.tv_nsec) * 1e-9;
}

// A note of a harmonic tone with a little noise, played through the usual call sequence and
// flushed out.
void playNote(CVorarorarProV3DirectIf& engine, int channels, float rate, float stretch, float pitch, double seconds)
{
    // The input rows must hold both the priming frames and the largest later request, so the
    // greater of the two sets their length.
    const int maxIn = std::max(engine.GetMaxFramesNeeded(), engine.GetPreFramesNeeded());
    std::vector<std::vector<float>> in(static_cast<std::size_t>(channels), std::vector<float>(static_cast<std::size_t>(maxIn)));
    // Each output row holds 2^21 = 2097152 frames. The rows are overwritten by each call, as the
    // sound itself is not needed.
    std::vector<std::vector<float>> out(static_cast<std::size_t>(channels), std::vector<float>(std::size_t { 1 } << 21));
    std::vector<float*> inRows;
    std::vector<float*> outRows;
    for (int ch = 0; ch < channels; ++ch)
    {
        inRows.push_back(in[static_cast<std::size_t>(ch)].data());
        outRows.push_back(out[static_cast<std::size_t>(ch)].data());
    }
    long position = 0;
    // Continues from position, so the tones run on without a jump from one request to the next.
    // Channel 0 has its low tone at 180 Hz and channel 1 at 181 Hz.
    const auto fill = [&](int frames) {
        for (int ch = 0; ch < channels; ++ch)
            for (int i = 0; i < frames; ++i)
            {
                const double t = static_cast<double>(position + i) / static_cast<double>(rate);
                // Repeatable noise from integer arithmetic, between -0.5 and 0.5. At index 1, 7919
                // % 997 is 940, which gives about 0.443, or 0.0044 after the factor 0.01.
                const double noise = static_cast<double>((position + i) * 7919 % 997) / 997.0 - 0.5;
                in[static_cast<std::size_t>(ch)][static_cast<std::size_t>(i)] = static_cast<float>(
                    0.3 * std::sin(2.0 * std::numbers::pi * (180.0 + ch) * t) + 0.2 * std::sin(2.0 * std::numbers::pi * 1234.0 * t)
                    + 0.01 * noise);
            }
        position += frames;
    };
    float accepted = pitch;
    engine.SetStretchPitchQFactor(stretch, accepted, true);
    // The factors are set first, then the engine is asked how many frames it needs for priming,
    // and exactly that many are passed in.
    const int pre = engine.GetPreFramesNeeded();
    fill(pre);
    engine.PreProcessData(inRows.data(), pre, outRows.data(), 1);
    // The length is measured in input frames and includes the priming ones, because fill() has
    // already advanced position.
    const auto total = static_cast<long>(seconds * static_cast<double>(rate));
    while (position < total)
    {
        // A negative request is treated as zero. The input is then left as it is and the
        // processing steps still run.
        const int frames = std::max(engine.GetFramesNeeded(), 0);
        fill(frames);
        engine.ProcessData(inRows.data(), frames);
        for (int step = engine.GetNumOfProcessCalls(); step > 0; --step)
            engine.ProcessData();
        engine.GetProcessedData(outRows.data());
    }
    // Flushes until a call returns less than 1. The limit of 1000 calls keeps the loop finite in
    // any case.
    for (int i = 0; i < 1000 && engine.FlushBuffer(outRows.data()) >= 1; ++i)
    {
    }
}
} // namespace

int main(int argc, char** argv)
{
    // atof gives 0 for text that is not a number. Notes of that length consist of the priming and
    // the flush only.
    const double seconds = argc > 1 ? std::atof(argv[1]) : 1.0;
    struct sigaction action {};
    action.sa_sigaction = onWriteFault;
    // SA_SIGINFO selects the three-argument handler, which needs the fault address from siginfo_t
    // to find the page.
    action.sa_flags = SA_SIGINFO;
    sigaction(SIGSEGV, &action, nullptr);

    const float rates[] = { 44100.0f, 48000.0f, 96000.0f };
    const float stretches[] = { 0.25f, 1.0f, 4.0f, 16.0f };
    const float pitches[] = { CVorarorarProV3DirectIf::k_minPitchFactor, 1.0f, 8.0f, CVorarorarProV3DirectIf::k_maxPitchFactor };
    constexpr float minCombined = 0.05f;
    std::printf("%6s %2s %7s %7s  %13s  %9s\n", "rate", "ch", "stretch", "pitch", "written kB", "min us");
    for (const float rate : rates)
        for (int channels = 1; channels <= 2; ++channels)
        {
            // The previous engine has been destroyed by now, so its addresses must not be
            // protected again.
            g_numBlocks = 0;
            // The recording hook is in place only while the engine is created. The earlier
            // functions are put back at once, and whatever is allocated later is not recorded.
            const auto previous = vezAllocator::setFunctions({ &recordingMalloc, &vezAllocator::defaultRealloc, &vezAllocator::defaultFree });
            CVorarorarProV3DirectIf* engine = nullptr;
            const int created = CVorarorarProV3DirectIf::CreateInstance(engine, channels, rate, 0, minCombined);
            vezAllocator::setFunctions(previous);
            if (created != 0)
            {
                std::fprintf(stderr, "no engine at %g Hz, %d channels\n", static_cast<double>(rate), channels);
                return 1;
            }
            long worstPages = 0;
            double worstSeconds = 0.0;
            for (const float stretch : stretches)
                for (const float pitch : pitches)
                {
                    // The engine was created with this lowest product of stretch and pitch, so
                    // smaller ones are left out. At stretch 0.25 a pitch factor below 0.2 is
                    // skipped.
                    if (stretch * pitch < minCombined)
                        continue;
                    playNote(*engine, channels, rate, stretch, pitch, seconds);
                    // Only Reset() may run between the two protection calls, or other writes to
                    // engine memory would be counted with it.
                    protectBlocks(PROT_READ);
                    g_pagesWritten = 0;
                    engine->Reset();
                    const long pages = g_pagesWritten;
                    protectBlocks(PROT_READ | PROT_WRITE);

                    // Starts far above any real reset, so the first measurement replaces it. The
                    // minimum is kept because interruptions and cold caches can only lengthen a
                    // run.
                    double best = 1e9;
                    for (int i = 0; i < k_timedResets; ++i)
                    {
                        // The first pass plays the full note, the other six half a second each.
                        // The pages are writable again by now, so no fault handling enters the
                        // timing.
                        playNote(*engine, channels, rate, stretch, pitch, i == 0 ? seconds : 0.5);
                        const double start = threadSeconds();
                        engine->Reset();
                        best = std::min(best, threadSeconds() - start);
                    }
                    // The two maxima are kept apart and may come from different settings.
                    worstPages = std::max(worstPages, pages);
                    worstSeconds = std::max(worstSeconds, best);
                    // A page is 4 kB here, so 10 written pages are printed as 40.
                    std::printf("%6.0f %2d %7.3f %7.4f  %13.0f  %9.1f\n", static_cast<double>(rate), channels,
                                static_cast<double>(stretch), static_cast<double>(pitch),
                                static_cast<double>(pages) * static_cast<double>(k_page) / 1024.0, best * 1e6);
                }
            std::printf("%6.0f %2d worst: %.0f kB written, %.1f us\n\n", static_cast<double>(rate), channels,
                        static_cast<double>(worstPages) * static_cast<double>(k_page) / 1024.0, worstSeconds * 1e6);
            CVorarorarProV3DirectIf::DestroyInstance(engine);
        }
    return 0;
}

// Scanning a bank folder of 1, 10 and 50 fixture banks (enciphered, 14 one-second mono samples
// at 48 kHz each): the time until the scan returns, the time until every sample has also been
// decoded, and the peak heap use of one scan with its decodes.

#include "Core/Sampler/SampleBankManager.h"
#include "Support/FixtureBank.h"

#include <benchmark/benchmark.h>

#include <malloc.h>
#include <sys/resource.h>

#include <atomic>
#include <cerrno>
#include <cstdlib>
#include <map>
#include <memory>
#include <new>

// Every allocation of the process goes through malloc (operator new and JUCE's heap blocks
// alike): counting there gives the heap in use and its peak, decode threads included.
extern "C"
{
// These are glibc's own allocator entry points. The replacements below call them because calling
// malloc from inside malloc would recurse without end.
void* __libc_malloc(std::size_t size);
void* __libc_calloc(std::size_t count, std::size_t size);
void* __libc_realloc(void* pointer, std::size_t size);
void* __libc_memalign(std::size_t alignment, std::size_t size);
void __libc_free(void* pointer);
}

namespace
{
// Both counters are constant-initialized, so they are ready for allocations made before any static
// constructor has run.
std::atomic<std::int64_t> g_heapInUse{0};
std::atomic<std::int64_t> g_heapPeak{0};

// Adds a new block to the heap in use and raises the peak if needed. It counts the usable size,
// not the requested one, because uncount() has only the pointer to work from and must arrive at
// the same number. A failed allocation passes through as null and counts nothing.
void* counted(void* pointer)
{
    if (pointer == nullptr)
        return nullptr;
    const auto size = static_cast<std::int64_t>(malloc_usable_size(pointer));
    // fetch_add returns the total from before the addition, so size is added once more to get the
    // total with this block in it.
    const auto inUse = g_heapInUse.fetch_add(size, std::memory_order_relaxed) + size;
    auto peak = g_heapPeak.load(std::memory_order_relaxed);
    // A failed exchange reloads peak, so the loop ends as soon as another thread has stored a
    // higher value. With inUse 500 and peak 400, a thread that stores 600 in between makes the
    // exchange fail, and 500 > 600 then stops the loop.
    while (inUse > peak && !g_heapPeak.compare_exchange_weak(peak, inUse, std::memory_order_relaxed))
    {
    }
    return pointer;
}

// Must run while the block is still allocated, since its size is read from the block itself.
void uncount(void* pointer)
{
    if (pointer != nullptr)
        g_heapInUse.fetch_sub(static_cast<std::int64_t>(malloc_usable_size(pointer)), std::memory_order_relaxed);
}
} // namespace

extern "C"
{
// Defined in the executable, this takes the place of the C library's malloc for the whole process,
// and so do the functions after it.
void* malloc(std::size_t size)
{
    return counted(__libc_malloc(size));
}

void* calloc(std::size_t count, std::size_t size)
{
    return counted(__libc_calloc(count, size));
}

void* realloc(void* pointer, std::size_t size)
{
    // The old size has to be taken off first, as the pointer may no longer be valid after the
    // call. Growing a block from 1000 to 3000 usable bytes takes off 1000 and adds 3000. A null
    // pointer takes off nothing, and the call then acts as malloc.
    uncount(pointer);
    return counted(__libc_realloc(pointer, size));
}

void* memalign(std::size_t alignment, std::size_t size)
{
    return counted(__libc_memalign(alignment, size));
}

void* aligned_alloc(std::size_t alignment, std::size_t size)
{
    return counted(__libc_memalign(alignment, size));
}

int posix_memalign(void** result, std::size_t alignment, std::size_t size)
{
    *result = counted(__libc_memalign(alignment, size));
    // POSIX has this function return its error code instead of setting errno.
    return *result != nullptr ? 0 : ENOMEM;
}

void free(void* pointer)
{
    uncount(pointer);
    __libc_free(pointer);
}
}

namespace
{
using Verod::Core::Sampler::SampleBankManager;

constexpr int k_sampleRate = 48000;

// One folder per bank count, built once for the whole run.
const juce::File& bankFolder(int numBanks)
{
    // Entries are never erased, so both benchmarks share the folder of a given bank count and its
    // files are written on the first request only.
    static std::map<int, std::unique_ptr<Verod::Test::ScopedTempFolder>> folders;
    auto& folder = folders[numBanks];
    if (folder == nullptr)
    {
        folder = std::make_unique<Verod::Test::ScopedTempFolder>();
        // One channel and 48000 frames at 48000 Hz make one second of mono per sample.
        const auto bank = Verod::Test::FixtureBank::fromDescription(Verod::Test::makeBankDescription(),
                                                             Verod::Test::WavDescription{1, k_sampleRate, k_sampleRate});
        // The file image is built once and written under each name, so the banks of a folder
        // differ in name only.
        const auto bytes = bank.fileBytes(true);
        for (int index = 0; index < numBanks; ++index)
            folder->file("bank-" + std::to_string(index) + ".sbe").replaceWithData(bytes.getData(), bytes.getSize());
    }
    return folder->folder();
}

// Blocks until the original data of each sample in the listed banks has loaded. Samples without
// original data are passed over.
void waitForDecodes(const SampleBankManager& manager, const std::vector<int>& ids)
{
    for (const auto id : ids)
        for (const auto& [sampleId, sample] : manager.getSampleBank(id)->getSamples())
            if (sample->hasOriginalData())
                sample->getOriginalData()->waitUntilLoaded();
}

void BM_ScanReturns(benchmark::State& state)
{
    // The folder is fetched before the loop, which keeps the writing of the fixtures out of the
    // measured time.
    const auto folder = bankFolder(static_cast<int>(state.range(0))).getFullPathName().toStdString();
    for (auto _ : state)
    {
        auto manager = std::make_unique<SampleBankManager>();
        const auto ids = manager->scanDirectory(folder);
        // Only building the manager and scanning are timed. The decodes still running are waited
        // for with the clock stopped, so they do not compete with the next iteration's scan.
        state.PauseTiming();
        waitForDecodes(*manager, ids);
        manager.reset();
        state.ResumeTiming();
    }
    state.counters["banks"] = static_cast<double>(state.range(0));
}

// Times the whole life of a manager: construction, scan, decodes and destruction, as the inner
// scope closes inside the loop.
void BM_ScanAndDecode(benchmark::State& state)
{
    const auto folder = bankFolder(static_cast<int>(state.range(0))).getFullPathName().toStdString();
    std::int64_t peakBytes = 0;
    for (auto _ : state)
    {
        // The peak is lowered to what is in use now, so the later difference is what this
        // iteration added. With 10 MiB in use before and a peak of 60 MiB, the iteration accounts
        // for 50 MiB.
        const auto before = g_heapInUse.load();
        g_heapPeak = before;
        {
            SampleBankManager manager;
            waitForDecodes(manager, manager.scanDirectory(folder));
        }
        peakBytes = std::max(peakBytes, g_heapPeak.load() - before);
    }
    state.counters["banks"] = static_cast<double>(state.range(0));
    state.counters["peak_heap_MiB"] = static_cast<double>(peakBytes) / (1024.0 * 1024.0);

    // Linux gives ru_maxrss in KiB, hence one division by 1024. It is the high-water mark of the
    // whole process and never falls, so benchmarks run earlier are included in it.
    rusage usage{};
    getrusage(RUSAGE_SELF, &usage);
    state.counters["process_max_rss_MiB"] = static_cast<double>(usage.ru_maxrss) / 1024.0;
}

// Real time is used because decoding happens on other threads, whose work the main thread's CPU
// time would not show.
BENCHMARK(BM_ScanReturns)->Arg(1)->Arg(10)->Arg(50)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_ScanAndDecode)->Arg(1)->Arg(10)->Arg(50)->Unit(benchmark::kMillisecond)->UseRealTime();
} // namespace

BENCHMARK_MAIN();

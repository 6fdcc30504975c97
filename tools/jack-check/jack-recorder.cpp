// Records the output ports of one JACK client and says how loud it was around moments named on
// standard input, for the check that the stand-alone app plays on a JACK server.
//
//   jack-recorder CLIENT SECONDS
//
// Connects to every audio output port of CLIENT, records SECONDS of the loudest channel's level,
// and takes each line read on standard input as a mark at the current frame, saying
// "marked <label>" on standard error once it is taken. Then prints:
//   port <name>                                  for each recorded port
//   rate <frames per second>
//   recorded <seconds>
//   xruns <count>                                the server's xrun reports while recording
//   missed <count>                               the cycles those reports are about
//   sounding <percent>                           the share of the recording's 100 ms stretches
//                                                whose peak reaches -60 dBFS
//   gaps <count>                                 runs of 16 frames or more of digital silence cut
//                                                into sound: the frames on both sides at -60 dBFS
//                                                or louder (a note's own end fades out first)
//   repeats <count>                              periods in which the server's playback took a
//                                                block of CLIENT's again: no new block was
//                                                finished in that cycle (see PlayedBlocks.h)
//   lost <count>                                 blocks of CLIENT's the playback never took: a
//                                                late block's successor finished in its cycle
//                                                (both count only where the block sounds at
//                                                -60 dBFS or louder and is not constant)
//   mark <label> <seconds> <before dBFS> <after dBFS> <quiet ms>
// where "before" is the peak of the second before the mark and "after" the peak of the four
// seconds after it (or up to the end of the recording), and "quiet" the longest run of 1 ms
// stretches below -60 dBFS from the mark to the next (or to the end): a note that stops or
// drops out between two marks. The server reports an xrun once for
// every client late in a cycle and once when its own thread woke late, so a cycle in which two
// clients are late is two reports and one missed cycle (see MissedCycles.h). With "-" as CLIENT nothing is recorded and the client takes no part in the
// server's graph: it only counts the xruns of the others (prints rate, recorded, xruns and
// missed). Bad arguments, a missing server or a client without ports: one line on standard
// error and exit status 1.
#include "jack-check/MissedCycles.h"
#include "jack-check/PlayedBlocks.h"

#include <jack/jack.h>
#include <jack/statistics.h>
#include <jack/statistics.h>

#include <dirent.h>
#include <poll.h>
#include <sched.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <iostream>
#include <string>
#include <vector>

namespace
{

constexpr double k_beforeSeconds = 1.0;
constexpr double k_afterSeconds = 4.0;
constexpr double k_stretchSeconds = 0.1;
constexpr double k_soundingDecibels = -60.0;
constexpr double k_quietStretchSeconds = 0.001;
constexpr float k_gapEdgeLevel = 0.001f;
constexpr std::size_t k_minGapFrames = 16;
// Room for the xrun reports of a recording; a report past it still counts in "xruns".
constexpr std::size_t k_maxReports = 1 << 16;

struct Recording
{
    std::vector<jack_port_t*> inputs;
    // The loudest channel's magnitude per frame; sized before the client is activated.
    std::vector<float> peaks;
    std::atomic<std::size_t> framesWritten { 0 };
    // The ports' samples of one period (sized before activation), and what the playback made of them.
    std::vector<const float*> samples;
    PlayedBlocks played { k_gapEdgeLevel };
    jack_client_t* client = nullptr;
    std::atomic<int> xruns { 0 };
    // What was read as each report arrived; sized before activation.
    std::vector<XrunReport> reports;
};

int process(jack_nframes_t frames, void* argument)
{
    auto& recording = *static_cast<Recording*>(argument);
    const auto start = recording.framesWritten.load(std::memory_order_relaxed);
    const auto count = std::min<std::size_t>(frames, recording.peaks.size() - start);
    for (std::size_t frame = 0; frame < count; ++frame)
        recording.peaks[start + frame] = 0.0f;
    for (std::size_t index = 0; index < recording.inputs.size(); ++index)
    {
        const auto* samples = static_cast<const float*>(jack_port_get_buffer(recording.inputs[index], frames));
        recording.samples[index] = samples;
        for (std::size_t frame = 0; frame < count; ++frame)
            recording.peaks[start + frame] = std::max(recording.peaks[start + frame], std::fabs(samples[frame]));
    }
    // Connected to CLIENT's outputs, this runs once CLIENT has finished the block, in that cycle.
    if (count > 0)
        recording.played.add(recording.samples.data(), recording.samples.size(), count, jack_last_frame_time(recording.client));
    recording.framesWritten.store(start + count, std::memory_order_release);
    return 0;
}

// Libjack's notification thread: the reports of one cycle arrive one after the other. The
// server's cycle and the delay of its last late wake-up tell which cycle a report is about.
int countXrun(void* argument)
{
    auto& recording = *static_cast<Recording*>(argument);
    const auto index = static_cast<std::size_t>(recording.xruns++);
    if (index < recording.reports.size())
        recording.reports[index] = { jack_get_time(), jack_last_frame_time(recording.client),
                                     jack_get_xrun_delayed_usecs(recording.client) };
    return 0;
}

// Runs the threads libjack started as the client opened (its notification thread; the process
// thread starts on activation) at the lowest real-time priority, so that a report is read in the
// cycle it arrives in while the cores are busy. Without the right to, they stay as they are.
void hurryNotifications()
{
    DIR* tasks = opendir("/proc/self/task");
    if (tasks == nullptr)
        return;
    const sched_param lowest { sched_get_priority_min(SCHED_FIFO) };
    while (const dirent* task = readdir(tasks))
    {
        const auto thread = static_cast<pid_t>(std::atoi(task->d_name));
        if (thread > 0 && thread != getpid())
            sched_setscheduler(thread, SCHED_FIFO, &lowest);
    }
    closedir(tasks);
}

double peakDecibels(const std::vector<float>& peaks, std::size_t from, std::size_t to)
{
    float peak = 0.0f;
    for (auto frame = from; frame < std::min(to, peaks.size()); ++frame)
        peak = std::max(peak, peaks[frame]);
    return peak > 0.0f ? 20.0 * std::log10(static_cast<double>(peak)) : -200.0;
}

// Share of the stretches of k_stretchSeconds from the first frame whose peak reaches k_soundingDecibels.
double soundingPercent(const std::vector<float>& peaks, std::size_t written, double rate)
{
    const auto stretch = std::max<std::size_t>(1, static_cast<std::size_t>(k_stretchSeconds * rate));
    std::size_t stretches = 0;
    std::size_t sounding = 0;
    for (std::size_t from = 0; from + stretch <= written; from += stretch, ++stretches)
        if (peakDecibels(peaks, from, from + stretch) >= k_soundingDecibels)
            ++sounding;
    return stretches == 0 ? 0.0 : 100.0 * static_cast<double>(sounding) / static_cast<double>(stretches);
}

int countGaps(const std::vector<float>& peaks, std::size_t written)
{
    int gaps = 0;
    std::size_t frame = 1;
    while (frame < written)
    {
        if (peaks[frame] != 0.0f || peaks[frame - 1] < k_gapEdgeLevel)
        {
            ++frame;
            continue;
        }
        auto end = frame;
        while (end < written && peaks[end] == 0.0f)
            ++end;
        if (end < written && end - frame >= k_minGapFrames && peaks[end] >= k_gapEdgeLevel)
            ++gaps;
        frame = end + 1;
    }
    return gaps;
}

// The longest run of whole k_quietStretchSeconds stretches from `from` to `to` whose peak stays
// below k_soundingDecibels, in seconds.
double longestQuiet(const std::vector<float>& peaks, std::size_t from, std::size_t to, double rate)
{
    const auto stretch = std::max<std::size_t>(1, static_cast<std::size_t>(k_quietStretchSeconds * rate));
    std::size_t run = 0;
    std::size_t longest = 0;
    for (auto start = from; start + stretch <= std::min(to, peaks.size()); start += stretch)
    {
        run = peakDecibels(peaks, start, start + stretch) < k_soundingDecibels ? run + stretch : 0;
        longest = std::max(longest, run);
    }
    return static_cast<double>(longest) / rate;
}

int fail(const std::string& message)
{
    std::cerr << "jack-recorder: " << message << "\n";
    return 1;
}

} // namespace

int main(int argc, char** argv)
{
    if (argc != 3)
        return fail("usage: jack-recorder CLIENT SECONDS");
    const std::string clientName = argv[1];
    char* end = nullptr;
    const double seconds = std::strtod(argv[2], &end);
    if (clientName.empty() || end == argv[2] || *end != '\0' || ! (seconds > 0.0 && seconds <= 600.0))
        return fail("CLIENT must be a name and SECONDS a number from 0 to 600");
    // Only counting: no ports and no process callback keep the client out of the server's graph.
    const bool onlyCounting = clientName == "-";

    jack_status_t status {};
    jack_client_t* client = jack_client_open(onlyCounting ? "verod-xrun-counter" : "verod-recorder", JackNoStartServer, &status);
    if (client == nullptr)
        return fail("no JACK server to connect to");

    Recording recording;
    std::vector<std::string> sourceNames;
    if (! onlyCounting)
    {
        const char** sources = jack_get_ports(client, nullptr, JACK_DEFAULT_AUDIO_TYPE, JackPortIsOutput);
        for (auto** name = sources; name != nullptr && *name != nullptr; ++name)
            if (std::string(*name).rfind(clientName + ":", 0) == 0)
                sourceNames.emplace_back(*name);
        jack_free(sources);
        if (sourceNames.empty())
        {
            jack_client_close(client);
            return fail("\"" + clientName + "\" has no audio output ports");
        }
    }

    const auto rate = jack_get_sample_rate(client);
    recording.client = client;
    recording.reports.assign(k_maxReports, XrunReport {});
    const float delayBefore = jack_get_xrun_delayed_usecs(client);
    if (! onlyCounting)
    {
        recording.peaks.assign(static_cast<std::size_t>(seconds * rate), 0.0f);
        for (std::size_t index = 0; index < sourceNames.size(); ++index)
            recording.inputs.push_back(jack_port_register(client, ("in_" + std::to_string(index + 1)).c_str(),
                                                          JACK_DEFAULT_AUDIO_TYPE, JackPortIsInput, 0));
        recording.samples.assign(sourceNames.size(), nullptr);
        jack_set_process_callback(client, process, &recording);
    }
    jack_set_xrun_callback(client, countXrun, &recording);
    hurryNotifications();
    if (jack_activate(client) != 0)
    {
        jack_client_close(client);
        return fail("could not activate the client");
    }
    for (std::size_t index = 0; index < sourceNames.size(); ++index)
        jack_connect(client, sourceNames[index].c_str(), jack_port_name(recording.inputs[index]));

    // Marks arrive on standard input; the recording ends when full, or after twice its length in
    // wall-clock time should the server stop running its clients. Counting alone ends after SECONDS.
    std::vector<std::pair<std::string, std::size_t>> marks;
    std::string pending;
    bool inputOpen = true;
    const auto started = std::chrono::steady_clock::now();
    const auto deadline = started + std::chrono::duration<double>(onlyCounting ? seconds : 2.0 * seconds + 5.0);
    while ((onlyCounting || recording.framesWritten.load(std::memory_order_acquire) < recording.peaks.size())
           && std::chrono::steady_clock::now() < deadline)
    {
        pollfd input { STDIN_FILENO, POLLIN, 0 };
        if (! inputOpen || poll(&input, 1, 20) <= 0)
        {
            if (! inputOpen)
                usleep(20000);
            continue;
        }
        char buffer[256];
        const auto got = read(STDIN_FILENO, buffer, sizeof buffer);
        if (got <= 0)
        {
            inputOpen = false;
            continue;
        }
        for (ssize_t index = 0; index < got; ++index)
        {
            if (buffer[index] != '\n')
            {
                pending += buffer[index];
                continue;
            }
            marks.emplace_back(pending, recording.framesWritten.load(std::memory_order_acquire));
            // What the mark names must happen after this line, whatever the machine's load.
            std::fprintf(stderr, "marked %s\n", pending.c_str());
            pending.clear();
        }
    }
    jack_deactivate(client);
    jack_client_close(client);

    const auto written = recording.framesWritten.load();
    const auto reports = recording.xruns.load();
    recording.reports.resize(std::min<std::size_t>(static_cast<std::size_t>(reports), k_maxReports));
    for (const auto& name : sourceNames)
        std::printf("port %s\n", name.c_str());
    std::printf("rate %u\n", rate);
    std::printf("recorded %.3f\n", onlyCounting ? std::chrono::duration<double>(std::chrono::steady_clock::now() - started).count()
                                                : static_cast<double>(written) / rate);
    std::printf("xruns %d\n", reports);
    std::printf("missed %d\n", countMissedCycles(recording.reports, delayBefore));
    if (onlyCounting)
        return 0;
    std::printf("sounding %.0f\n", soundingPercent(recording.peaks, written, rate));
    std::printf("gaps %d\n", countGaps(recording.peaks, written));
    std::printf("repeats %d\n", recording.played.repeated());
    std::printf("lost %d\n", recording.played.lost());
    for (std::size_t index = 0; index < marks.size(); ++index)
    {
        const auto& [label, frame] = marks[index];
        const auto before = frame - std::min<std::size_t>(frame, static_cast<std::size_t>(k_beforeSeconds * rate));
        const auto after = std::min<std::size_t>(written, frame + static_cast<std::size_t>(k_afterSeconds * rate));
        const auto next = index + 1 < marks.size() ? marks[index + 1].second : written;
        std::printf("mark %s %.3f %.1f %.1f %.0f\n", label.c_str(), static_cast<double>(frame) / rate,
                    peakDecibels(recording.peaks, before, frame), peakDecibels(recording.peaks, frame, after),
                    1000.0 * longestQuiet(recording.peaks, frame, next, rate));
    }
    return 0;
}

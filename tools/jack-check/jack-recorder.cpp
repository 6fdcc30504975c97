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
//   xruns <count>                                the server's xruns while recording
//   mark <label> <seconds> <before dBFS> <after dBFS>
// where "before" is the peak of the second before the mark and "after" the peak of the four
// seconds after it (or up to the end of the recording). Bad arguments, a missing server or a
// client without ports: one line on standard error and exit status 1.
#include <jack/jack.h>

#include <poll.h>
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

struct Recording
{
    std::vector<jack_port_t*> inputs;
    // The loudest channel's magnitude per frame; sized before the client is activated.
    std::vector<float> peaks;
    std::atomic<std::size_t> framesWritten { 0 };
    std::atomic<int> xruns { 0 };
};

int process(jack_nframes_t frames, void* argument)
{
    auto& recording = *static_cast<Recording*>(argument);
    const auto start = recording.framesWritten.load(std::memory_order_relaxed);
    const auto count = std::min<std::size_t>(frames, recording.peaks.size() - start);
    for (std::size_t frame = 0; frame < count; ++frame)
        recording.peaks[start + frame] = 0.0f;
    for (auto* port : recording.inputs)
    {
        const auto* samples = static_cast<const float*>(jack_port_get_buffer(port, frames));
        for (std::size_t frame = 0; frame < count; ++frame)
            recording.peaks[start + frame] = std::max(recording.peaks[start + frame], std::fabs(samples[frame]));
    }
    recording.framesWritten.store(start + count, std::memory_order_release);
    return 0;
}

int countXrun(void* argument)
{
    ++static_cast<Recording*>(argument)->xruns;
    return 0;
}

double peakDecibels(const std::vector<float>& peaks, std::size_t from, std::size_t to)
{
    float peak = 0.0f;
    for (auto frame = from; frame < std::min(to, peaks.size()); ++frame)
        peak = std::max(peak, peaks[frame]);
    return peak > 0.0f ? 20.0 * std::log10(static_cast<double>(peak)) : -200.0;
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

    jack_status_t status {};
    jack_client_t* client = jack_client_open("verod-recorder", JackNoStartServer, &status);
    if (client == nullptr)
        return fail("no JACK server to connect to");

    Recording recording;
    const char** sources = jack_get_ports(client, nullptr, JACK_DEFAULT_AUDIO_TYPE, JackPortIsOutput);
    std::vector<std::string> sourceNames;
    for (auto** name = sources; name != nullptr && *name != nullptr; ++name)
        if (std::string(*name).rfind(clientName + ":", 0) == 0)
            sourceNames.emplace_back(*name);
    jack_free(sources);
    if (sourceNames.empty())
    {
        jack_client_close(client);
        return fail("\"" + clientName + "\" has no audio output ports");
    }

    const auto rate = jack_get_sample_rate(client);
    recording.peaks.assign(static_cast<std::size_t>(seconds * rate), 0.0f);
    for (std::size_t index = 0; index < sourceNames.size(); ++index)
        recording.inputs.push_back(jack_port_register(client, ("in_" + std::to_string(index + 1)).c_str(),
                                                      JACK_DEFAULT_AUDIO_TYPE, JackPortIsInput, 0));
    jack_set_process_callback(client, process, &recording);
    jack_set_xrun_callback(client, countXrun, &recording);
    if (jack_activate(client) != 0)
    {
        jack_client_close(client);
        return fail("could not activate the client");
    }
    for (std::size_t index = 0; index < sourceNames.size(); ++index)
        jack_connect(client, sourceNames[index].c_str(), jack_port_name(recording.inputs[index]));

    // Marks arrive on standard input; the recording ends when full, or after twice its length in
    // wall-clock time should the server stop running its clients.
    std::vector<std::pair<std::string, std::size_t>> marks;
    std::string pending;
    bool inputOpen = true;
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::duration<double>(2.0 * seconds + 5.0);
    while (recording.framesWritten.load(std::memory_order_acquire) < recording.peaks.size()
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
    for (const auto& name : sourceNames)
        std::printf("port %s\n", name.c_str());
    std::printf("rate %u\n", rate);
    std::printf("recorded %.3f\n", static_cast<double>(written) / rate);
    std::printf("xruns %d\n", recording.xruns.load());
    for (const auto& [label, frame] : marks)
    {
        const auto before = frame - std::min<std::size_t>(frame, static_cast<std::size_t>(k_beforeSeconds * rate));
        const auto after = std::min<std::size_t>(written, frame + static_cast<std::size_t>(k_afterSeconds * rate));
        std::printf("mark %s %.3f %.1f %.1f\n", label.c_str(), static_cast<double>(frame) / rate,
                    peakDecibels(recording.peaks, before, frame), peakDecibels(recording.peaks, frame, after));
    }
    return 0;
}

// Writes the JACK server's period into a port of its own, for bench/App/jack-period-change.sh:
//
//   jack-period-marker SECONDS
//
// Registers the client "verod-period-marker" with one output port, "period", on which every frame
// of a cycle holds that cycle's length in frames divided by 16384 (64 frames: 0.00390625, 8192:
// 0.5; exact in every format a recorder writes). Recorded beside a client's ports, the period is
// then known at every frame of the recording: a change is stamped in the cycle the server ran it
// in, not when it was asked for. Runs SECONDS (up to 600), then leaves. Bad arguments or no server:
// one line on standard error and exit status 1.
#include <jack/jack.h>

#include <chrono>
#include <cstdlib>
#include <iostream>
#include <string>
#include <thread>

namespace
{
constexpr float k_framesPerUnit = 16384.0f;

int process(jack_nframes_t frames, void* argument)
{
    auto* port = static_cast<jack_port_t*>(argument);
    auto* samples = static_cast<float*>(jack_port_get_buffer(port, frames));
    const float value = static_cast<float>(frames) / k_framesPerUnit;
    for (jack_nframes_t frame = 0; frame < frames; ++frame)
        samples[frame] = value;
    return 0;
}

int fail(const std::string& message)
{
    std::cerr << "jack-period-marker: " << message << "\n";
    return 1;
}
} // namespace

int main(int argc, char** argv)
{
    if (argc != 2)
        return fail("usage: jack-period-marker SECONDS");
    char* end = nullptr;
    const double seconds = std::strtod(argv[1], &end);
    if (end == argv[1] || *end != '\0' || ! (seconds > 0.0 && seconds <= 600.0))
        return fail("SECONDS must be a number from 0 to 600");

    // Without a server libjack would say so in lines of its own: this says it in one.
    jack_set_error_function([](const char*) {});
    jack_set_info_function([](const char*) {});
    jack_status_t status {};
    jack_client_t* client = jack_client_open("verod-period-marker", JackNoStartServer, &status);
    if (client == nullptr)
        return fail("no JACK server to connect to");
    jack_port_t* port = jack_port_register(client, "period", JACK_DEFAULT_AUDIO_TYPE, JackPortIsOutput, 0);
    if (port == nullptr || jack_set_process_callback(client, process, port) != 0 || jack_activate(client) != 0)
    {
        jack_client_close(client);
        return fail("could not register and activate the client");
    }
    std::this_thread::sleep_for(std::chrono::duration<double>(seconds));
    jack_deactivate(client);
    jack_client_close(client);
    return 0;
}

// What the editor costs the machine: the whole process's CPU time, as a share of one core, with
// the editor on screen, the visualiser running and stopped, in three settings: no audio device
// (nothing calls the processor, as the stand-alone app without a sound card), an idle audio
// device (a thread calling the processor in real time on silence, so the visualiser's idle swing
// runs) and playing (the same thread with a note struck every half second). Prints one line per
// case and the threads that spent the most. Run under xvfb-run -a; LP_NUM_THREADS sets the
// number of threads of the software renderer.
//
//   ui_editor_cpu_bench [SECONDS_PER_CASE]
#include "Plugin/PluginProcessor.h"
#include "Support/FixtureBank.h"
#include "Support/SettledKeys.h"
#include "UI/Layout/MainEditorComponent.h"
#include "UI/Layout/PluginEditor.h"

#include <juce_gui_basics/juce_gui_basics.h>

#include <pthread.h>
#include <sys/resource.h>

#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <map>
#include <thread>

void prepareXlibForTests();

namespace
{
using Processor = Verod::Plugin::PluginAudioProcessor;

double processCpuSeconds()
{
    rusage usage {};
    getrusage(RUSAGE_SELF, &usage);
    const auto seconds = [](const timeval& t) { return static_cast<double>(t.tv_sec) + static_cast<double>(t.tv_usec) / 1e6; };
    return seconds(usage.ru_utime) + seconds(usage.ru_stime);
}

// CPU seconds per thread name, the software renderer's numbered threads counted as one.
std::map<std::string, double> threadCpuSeconds()
{
    std::map<std::string, double> result;
    const double ticks = static_cast<double>(sysconf(_SC_CLK_TCK));
    for (const auto& task : juce::File("/proc/self/task").findChildFiles(juce::File::findDirectories, false))
    {
        const auto stat = task.getChildFile("stat").loadFileAsString();
        const int open = stat.indexOfChar('('), close = stat.lastIndexOfChar(')');
        if (open < 0 || close < open)
            continue;
        auto name = stat.substring(open + 1, close).toStdString();
        if (name.rfind("llvmpipe", 0) == 0)
            name = "llvmpipe (all)";
        // Fields after the name: state is field 3, utime field 14, stime field 15.
        const auto fields = juce::StringArray::fromTokens(stat.substring(close + 2), " ", "");
        if (fields.size() > 12)
            result[name] += (fields[11].getDoubleValue() + fields[12].getDoubleValue()) / ticks;
    }
    return result;
}

// Calls the processor as a sound card would, 512 frames at 48 kHz in real time.
class PacedAudio
{
public:
    PacedAudio(Processor& processor, bool strikeNotes) : m_processor(processor), m_strikeNotes(strikeNotes)
    {
        m_thread = std::thread([this] { run(); });
    }
    ~PacedAudio()
    {
        m_stop = true;
        m_thread.join();
    }

private:
    void run()
    {
        pthread_setname_np(pthread_self(), "Paced audio");
        constexpr int blockSize = 512;
        const auto period = std::chrono::nanoseconds(1'000'000'000LL * blockSize / 48000);
        juce::AudioBuffer<float> buffer(2, blockSize);
        juce::MidiBuffer midi;
        const int note = m_processor.getMidiNoteFromSampleKeyIndex(0);
        auto next = std::chrono::steady_clock::now();
        for (int block = 0; ! m_stop; ++block)
        {
            midi.clear();
            // A note every 47 blocks (half a second), held for 40.
            if (m_strikeNotes && block % 47 == 0)
                midi.addEvent(juce::MidiMessage::noteOn(1, note, 0.9f), 0);
            if (m_strikeNotes && block % 47 == 40)
                midi.addEvent(juce::MidiMessage::noteOff(1, note), 0);
            m_processor.processBlock(buffer, midi);
            next += period;
            std::this_thread::sleep_until(next);
        }
    }

    Processor& m_processor;
    const bool m_strikeNotes;
    std::atomic<bool> m_stop { false };
    std::thread m_thread;
};

// Runs on the message thread's own loop, as in the app: the steps run from a thread of their
// own that waits between them and hands each change to the message thread.
class Conductor : public juce::Thread
{
public:
    Conductor(Processor& processor, Verod::UI::Layout::MainEditorComponent& main, double seconds)
        : juce::Thread("Bench conductor"), m_processor(processor), m_main(main), m_seconds(seconds)
    {
    }

private:
    void run() override
    {
        wait(3000);
        std::printf("%.0f s per case, LP_NUM_THREADS=%s\n", m_seconds,
                    std::getenv("LP_NUM_THREADS") ? std::getenv("LP_NUM_THREADS") : "(all)");
        bothVisualiserStates("no audio device");
        {
            PacedAudio audio(m_processor, false);
            bothVisualiserStates("idle audio device");
        }
        {
            PacedAudio audio(m_processor, true);
            bothVisualiserStates("playing");
        }
        juce::MessageManager::getInstance()->stopDispatchLoop();
    }

    void onMessageThread(std::function<void()> job)
    {
        juce::WaitableEvent done;
        juce::MessageManager::callAsync([&] { job(); done.signal(); });
        done.wait();
    }

    void bothVisualiserStates(const char* setting)
    {
        for (const bool running : { true, false })
        {
            onMessageThread([&] { if (m_main.isVisualiserEnabled() != running) m_main.toggleVisualiser(); });
            measure((juce::String(setting) + ", visualiser " + (running ? "running" : "stopped")).toRawUTF8());
        }
        onMessageThread([&] { if (! m_main.isVisualiserEnabled()) m_main.toggleVisualiser(); });
    }

    void measure(const char* name)
    {
        wait(1500);
        const auto threadsBefore = threadCpuSeconds();
        const double cpuBefore = processCpuSeconds();
        const int framesBefore = m_main.getFramesDrawn();
        const double wallBefore = juce::Time::getMillisecondCounterHiRes();
        wait(juce::roundToInt(m_seconds * 1000.0));
        const double wall = (juce::Time::getMillisecondCounterHiRes() - wallBefore) / 1000.0;
        const double share = (processCpuSeconds() - cpuBefore) / wall * 100.0;
        const double frames = (m_main.getFramesDrawn() - framesBefore) / wall;

        std::multimap<double, std::string, std::greater<>> busiest;
        for (const auto& [thread, cpu] : threadCpuSeconds())
        {
            const auto before = threadsBefore.find(thread);
            const double spent = cpu - (before != threadsBefore.end() ? before->second : 0.0);
            if (spent > 0.0)
                busiest.emplace(spent / wall * 100.0, thread);
        }
        std::printf("%-40s %6.1f %% of one core, %5.1f frames/s  (", name, share, frames);
        int shown = 0;
        for (const auto& [percent, thread] : busiest)
        {
            if (shown++ == 4)
                break;
            std::printf("%s%s %.1f", shown > 1 ? ", " : "", thread.c_str(), percent);
        }
        std::printf(")\n");
        std::fflush(stdout);
    }

    Processor& m_processor;
    Verod::UI::Layout::MainEditorComponent& m_main;
    const double m_seconds;
};

void run(double seconds)
{
    Processor processor;
    processor.prepareToPlay(48000.0, 512);
    const auto settleEnd = juce::Time::getMillisecondCounter() + 60000;
    while (! Verod::Test::keysSettled(processor) && juce::Time::getMillisecondCounter() < settleEnd)
        juce::MessageManager::getInstance()->runDispatchLoopUntil(20);

    Verod::Plugin::PluginEditor editor(processor);
    editor.addToDesktop(juce::ComponentPeer::windowHasTitleBar);
    editor.setVisible(true);
    {
        Conductor conductor(processor, editor.getMainComponent(), seconds);
        conductor.startThread();
        juce::MessageManager::getInstance()->runDispatchLoop();
        conductor.stopThread(10000);
    }
    processor.editorBeingDeleted(&editor);
}
} // namespace

int main(int argc, char** argv)
{
    prepareXlibForTests();
    const double seconds = argc > 1 ? std::atof(argv[1]) : 10.0;
    if (! (seconds > 0.0))
    {
        std::fprintf(stderr, "usage: ui_editor_cpu_bench [SECONDS_PER_CASE]\n");
        return 1;
    }
    const auto home = juce::File::createTempFile("verod-editor-cpu");
    home.createDirectory();
    setenv("HOME", home.getFullPathName().toRawUTF8(), 1);
    unsetenv("XDG_CONFIG_HOME");
    {
        juce::ScopedJuceInitialiser_GUI juce;
        const auto kits = Processor::getDataDirectory().getChildFile("Content").getChildFile("Kits");
        kits.createDirectory();
        // Samples of a second, so a struck note sounds until it is released.
        Verod::Test::WavDescription wav;
        wav.NumFrames = 48000;
        Verod::Test::FixtureBank::fromDescription(Verod::Test::makeBankDescription(14), wav).writeTo(kits.getChildFile("Fixture.sbe"));
        run(seconds);
    }
    home.deleteRecursively();
    return 0;
}

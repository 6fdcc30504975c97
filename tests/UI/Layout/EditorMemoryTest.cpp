// The editor's resident memory over a session of use without a note played: the edit page opened
// and closed through its button and the window resized through the sizes it allows, every step
// drawn by the OpenGL frame with the visualiser running.
#include "UI/Layout/EditorFixture.h"

#include "UI/Layout/BackgroundComponent.h"

#include "Support/SettledKeys.h"

#include <malloc.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <atomic>
#include <cmath>
#include <cstdio>
#include <fstream>
#include <future>
#include <memory>
#include <string>
#include <vector>

namespace Verod::Tests
{
namespace
{
double residentMegabytes()
{
    long pages = 0, resident = 0;
    std::ifstream("/proc/self/statm") >> pages >> resident;
    return static_cast<double>(resident) * static_cast<double>(sysconf(_SC_PAGESIZE)) / (1024.0 * 1024.0);
}

// Resident size once the allocator has handed back the pages it holds free, so that only what is
// still allocated (or kept by a cache) counts.
double trimmedResidentMegabytes()
{
    malloc_trim(0);
    return residentMegabytes();
}

// What malloc keeps resident of the memory it holds free, read after a trim: the resident pages
// of its heaps less what is allocated in them. A thread's own arena is found by glibc's header at
// its start (aligned to the 64 MB an arena may span; its fourth word is the read-write length,
// its fifth the page size); the trim never gives back the free end of such an arena.
double heapFreeResidentMegabytes()
{
    malloc_trim(0);
    constexpr unsigned long k_arenaSpan = 64ul << 20;
    std::ifstream smaps("/proc/self/smaps");
    std::string line;
    bool inHeap = false;
    double residentKilobytes = 0.0;
    while (std::getline(smaps, line))
    {
        unsigned long start = 0, end = 0;
        char permissions[8] {};
        if (std::sscanf(line.c_str(), "%lx-%lx %7s", &start, &end, permissions) == 3 && line.find(':') > line.find(' '))
        {
            const bool anonymous = line.find('/') == std::string::npos && line.find('[') == std::string::npos;
            const auto* header = reinterpret_cast<const std::size_t*>(start);
            inHeap = line.find("[heap]") != std::string::npos
                     || (anonymous && std::string(permissions) == "rw-p" && start % k_arenaSpan == 0
                         && header[3] == end - start && header[4] == static_cast<std::size_t>(sysconf(_SC_PAGESIZE)));
            continue;
        }
        long kilobytes = 0;
        if (inHeap && std::sscanf(line.c_str(), "Rss: %ld kB", &kilobytes) == 1)
            residentKilobytes += static_cast<double>(kilobytes);
    }
    return residentKilobytes / 1024.0 - static_cast<double>(mallinfo2().uordblks) / (1024.0 * 1024.0);
}

class EditorMemoryTest : public EditorFixture
{
protected:
    // Waits until the OpenGL frame has drawn what the component tree shows now, and has run the
    // work handed to its thread.
    void drawFrame(int frames = 2)
    {
        auto& frame = main();
        for (int drawn = 0; drawn < frames; ++drawn)
        {
            const int before = frame.getFramesDrawn();
            frame.drawNextFrameWhole();
            ASSERT_TRUE(pumpUntil([&] { return frame.getFramesDrawn() > before && ! frame.hasFrameWorkPending(); }, 10000));
        }
        // A frame is counted as it begins: the next work on its thread runs once it has ended,
        // and with it what it freed.
        frame.getOpenGLContext().executeOnGLThread([](juce::OpenGLContext&) {}, true);
    }

    // What the editor loads once on other threads may still be arriving on a loaded machine: waits
    // until the resident size holds still between frames.
    double settledTrimmedResidentMegabytes()
    {
        double last = trimmedResidentMegabytes();
        for (int tries = 0; tries < 50; ++tries)
        {
            pumpUntil([] { return false; }, 200);
            drawFrame(1);
            const double now = trimmedResidentMegabytes();
            if (std::abs(now - last) < 1.0)
                return now;
            last = now;
        }
        return last;
    }

    void clickEditButton(bool opens)
    {
        click(main().getTopBar().getEditButton());
        EXPECT_EQ(main().isEditOpen(), opens);
        drawFrame();
    }

    void setWidth(int width)
    {
        // The constrainer keeps the aspect ratio.
        m_editor->setSize(width, juce::roundToInt(width / 1.53));
        drawFrame(1);
    }

    // Between the smallest and the largest window, out of order so that the frame grows and
    // shrinks.
    static constexpr std::array<int, 10> k_widths { 612, 1606, 900, 1224, 700, 1500, 1000, 1800, 800, 1224 };
};

TEST_F(EditorMemoryTest, ClosingTheEditPageHandsBackItsPicture)
{
    // The software renderer makes some of the window's buffers when it first needs them, at
    // times of its own, so whether the picture went is read from the heap the views paint on:
    // the message thread's, in use. The resident size is read at each state's floor, the least
    // of a few readings.
    const auto heapInUseMegabytes = []
    {
        const auto info = mallinfo2();
        return static_cast<double>(info.uordblks + info.hblkhd) / (1024.0 * 1024.0);
    };
    const auto floorOfReadings = [this]
    {
        double least = settledTrimmedResidentMegabytes();
        for (int reading = 0; reading < 4; ++reading)
        {
            drawFrame(1);
            least = std::min(least, trimmedResidentMegabytes());
        }
        return least;
    };
    drawFrame();
    const double beforeOpening = floorOfReadings();
    clickEditButton(true);
    const double open = floorOfReadings();
    const double heapOpen = heapInUseMegabytes();
    clickEditButton(false);
    const double afterClosing = floorOfReadings();
    const double heapAfterClosing = heapInUseMegabytes();
    std::printf("resident before opening %.1f MB, open %.1f MB, after closing %.1f MB; heap in use open %.1f MB, "
                "after closing %.1f MB\n",
                beforeOpening, open, afterClosing, heapOpen, heapAfterClosing);
    // Drawn at the design size the page holds half its picture, 3.4 MB (the whole picture would
    // be 26 MB); its widgets and the hidden page the editor keeps a few MB more, which stay. The
    // views are painted in software, so no texture of the picture is made.
    EXPECT_LT(open - beforeOpening, 18.0);
    EXPECT_GT(heapOpen - heapAfterClosing, 2.5) << "the picture goes with the page";
    EXPECT_LT(afterClosing - beforeOpening, 20.0);
}

// The frame composes the main background once for its size and shows that composition alone:
// once the window has kept its size a while, the decoded picture does not stay.
TEST_F(EditorMemoryTest, OnceComposedTheBackgroundPictureIsHeldNowhereElse)
{
    drawFrame();
    settledTrimmedResidentMegabytes();
    // A new size composes the background anew, from its picture.
    setWidth(1000);
    drawFrame();
    ASSERT_TRUE(main().getBackground().holdsMainPicture());
    // Once the window has kept its size a few seconds the picture goes. Read just before and just
    // after, as the framework's caches let other pictures go on their own timers.
    double composing = trimmedResidentMegabytes();
    const bool released = pumpUntil([&]
    {
        if (! main().getBackground().holdsMainPicture())
            return true;
        composing = trimmedResidentMegabytes();
        return false;
    }, 10000);
    EXPECT_TRUE(released);
    drawFrame();
    const double settled = trimmedResidentMegabytes();
    std::printf("resident while composing %.1f MB, once let go %.1f MB\n", composing, settled);
    // The picture, half of it at this size, is 3.7 MB.
    EXPECT_GT(composing - settled, 3.0) << "the picture goes";
}

// The main background is made for the largest window on a doubled display (2448 x 1600, 15 MB):
// drawn at the design size, it holds half of it, 4 MB.
TEST(BackgroundMemoryTest, AtTheDesignSizeTheMainBackgroundHoldsHalfItsPicture)
{
    Verod::UI::Layout::BackgroundComponent background;
    background.setBounds(0, 0, 1224, 800);
    juce::Image target(juce::Image::ARGB, 1224, 800, false);
    // The target's pages are made resident before the first reading.
    target.clear(target.getBounds(), juce::Colours::black);
    const double before = trimmedResidentMegabytes();
    {
        juce::Graphics g(target);
        background.paintEntireComponent(g, false);
    }
    const double after = trimmedResidentMegabytes();
    std::printf("resident before painting the background %.1f MB, after %.1f MB\n", before, after);
    EXPECT_LT(after - before, 8.0);
}

TEST_F(EditorMemoryTest, FiftyRoundsOfTheEditPageAndTenSizesKeepResidentMemoryFlat)
{
    constexpr int rounds = 50;
    // Every thread allocates from one heap, which a trim gives back whole but for the odd page
    // between live blocks.
    constexpr double allowedHeapFreeResidentMegabytes = 2.0;
    // Once freed memory is given back what still comes and goes is the OpenGL driver's (Mesa's
    // llvmpipe): some of the window's buffers, 3.9 MB each at the design size, kept a while
    // after a resize. Up to four more at the last rounds than at the first have been seen; this
    // allows five.
    constexpr double allowedGrowthMegabytes = 5 * 3.9;
    // Buffers of the last sizes that other threads (the frame's, the renderer's) free a little
    // later come and go between readings, up to about 26 MB: what the rounds leave behind is the
    // floor under them, the least of a few readings, each taken once those threads have caught
    // up (on a loaded machine they lag by several rounds).
    constexpr int floorRounds = 5;
    const auto round = [&]
    {
        clickEditButton(true);
        clickEditButton(false);
        for (const int width : k_widths)
            setWidth(width);
    };

    drawFrame();
    const double atStart = residentMegabytes();
    std::vector<double> afterRound;
    double largestUntrimmed = 0.0;
    double largestHeapFreeResident = 0.0;
    for (int index = 0; index < rounds; ++index)
    {
        round();
        largestUntrimmed = std::max(largestUntrimmed, residentMegabytes());
        const bool forTheFloor = index < floorRounds || index >= rounds - floorRounds;
        afterRound.push_back(forTheFloor ? settledTrimmedResidentMegabytes() : trimmedResidentMegabytes());
        // Once the other threads have freed what they will, so that nothing is freed between the
        // trim and the reading.
        if (forTheFloor)
            largestHeapFreeResident = std::max(largestHeapFreeResident, heapFreeResidentMegabytes());
    }
    const double firstFloor = *std::min_element(afterRound.begin(), afterRound.begin() + floorRounds);
    const double lastFloor = *std::min_element(afterRound.end() - floorRounds, afterRound.end());
    const double largest = *std::max_element(afterRound.begin(), afterRound.end());
    std::printf("resident at start %.1f MB, after the first rounds %.1f MB, after the last rounds %.1f MB, at most "
                "%.1f MB (%.1f MB before the allocator handed back its free pages)\n",
                atStart, firstFloor, lastFloor, largest, largestUntrimmed);
    std::printf("free memory the heap kept resident after a trim: at most %.1f MB\n", largestHeapFreeResident);
    EXPECT_LT(largestHeapFreeResident, allowedHeapFreeResidentMegabytes);
    EXPECT_LT(lastFloor - firstFloor, allowedGrowthMegabytes);
}

// Holds the OpenGL thread as it takes the views' next upload, with what that frame replaces not
// yet freed, until opened (at the latest as the gate goes).
class UploadGate
{
public:
    explicit UploadGate(Verod::UI::Layout::MainEditorComponent& frame) : m_frame(frame)
    {
        // The OpenGL thread keeps its own hold on what it waits on and sets.
        m_frame.setOnUploadTaken([opened = m_opened, reached = m_reached] {
            reached->store(true);
            opened.wait();
        });
    }
    ~UploadGate()
    {
        open();
        m_frame.setOnUploadTaken(nullptr);
    }
    UploadGate(const UploadGate&) = delete;
    UploadGate& operator=(const UploadGate&) = delete;

    bool reached() const { return m_reached->load(); }
    void open()
    {
        if (! m_isOpen.exchange(true))
            m_opening.set_value();
    }

private:
    Verod::UI::Layout::MainEditorComponent& m_frame;
    std::promise<void> m_opening;
    std::shared_future<void> m_opened = m_opening.get_future().share();
    std::shared_ptr<std::atomic<bool>> m_reached = std::make_shared<std::atomic<bool>>(false);
    std::atomic<bool> m_isOpen { false };
};

TEST_F(EditorMemoryTest, ASettledResizeHandsBackTheFramesFreedBuffers)
{
    constexpr double allowedFreeResidentMegabytes = 5.0;
    auto& frame = main();
    drawFrame();
    for (int round = 0; round < 3; ++round)
        for (const int width : k_widths)
            setWidth(width);
    // A last size whose frame is held, with the buffers of the size before and the views' old
    // parts not yet freed, past the time the size settles in and until the background's picture,
    // composed anew at that size, has been let go a few seconds later: the hand-back waits.
    const int before = frame.getMemoryHandBacks();
    {
        UploadGate gate(frame);
        m_editor->setSize(1000, juce::roundToInt(1000 / 1.53));
        ASSERT_TRUE(pumpUntil([&] { return gate.reached(); }, 10000));
        ASSERT_TRUE(pumpUntil([&] {
            return (frame.isMemoryHandBackWaitingForFrames() && ! frame.getBackground().holdsMainPicture())
                   || frame.getMemoryHandBacks() != before;
        }, 60000));
        EXPECT_EQ(frame.getMemoryHandBacks(), before) << "handed back before the frame freed what it replaced";
    }
    // Then it follows the frame's frees.
    ASSERT_TRUE(pumpUntil([&] { return frame.getMemoryHandBacks() != before; }, 60000));
    const double settled = residentMegabytes();
    const double trimmed = trimmedResidentMegabytes();
    std::printf("resident once the size has settled %.1f MB, %.1f MB after handing back every free page\n", settled,
                trimmed);
    EXPECT_LT(settled - trimmed, allowedFreeResidentMegabytes);
}

// Handing pages back flushes the address translations of every core the audio thread and the
// render workers run on, in the middle of their blocks: while a voice plays, a settled resize
// waits, and the hand-back follows once the voices have stopped.
TEST_F(EditorMemoryTest, TheHandBackWaitsUntilNoVoicePlays)
{
    m_processor->prepareToPlay(48000.0, 512);
    ASSERT_TRUE(pumpUntil([this] { return Verod::Test::keysSettled(*m_processor); },
                          static_cast<int>(Verod::Test::k_prepareTimeoutMs)));
    juce::AudioBuffer<float> buffer(2, 512);
    const int note = m_processor->getMidiNoteFromSampleKeyIndex(0);
    // Plays blocks as a sound card would while the message loop runs; a held note is started
    // again in every block, as the fixture's samples are short.
    const auto play = [&](bool held, int milliseconds)
    {
        const auto end = juce::Time::getMillisecondCounterHiRes() + milliseconds;
        while (juce::Time::getMillisecondCounterHiRes() < end)
        {
            juce::MidiBuffer midi;
            midi.addEvent(held ? juce::MidiMessage::noteOn(1, note, 0.8f) : juce::MidiMessage::noteOff(1, note), 0);
            m_processor->processBlock(buffer, midi);
            juce::MessageManager::getInstance()->runDispatchLoopUntil(5);
        }
    };

    drawFrame();
    play(true, 50);
    ASSERT_TRUE(m_processor->getSampler().hasSoundingVoices());
    const int before = main().getMemoryHandBacks();
    for (const int width : k_widths)
        setWidth(width);
    play(true, 1500);
    EXPECT_EQ(main().getMemoryHandBacks(), before) << "the heap was trimmed while a voice played";

    // Once the note is let go and its voice has stopped, the hand-back follows; blocks run until
    // it has (a minute at most on a loaded machine), and one more second shows it came once.
    ASSERT_TRUE(pumpUntil([&] {
        play(false, 10);
        return main().getMemoryHandBacks() != before;
    }, 60000));
    EXPECT_FALSE(m_processor->getSampler().hasSoundingVoices());
    play(false, 1000);
    EXPECT_EQ(main().getMemoryHandBacks(), before + 1);
}
} // namespace
} // namespace Verod::Tests

// The editor's resident memory over a session of use without a note played: the edit page opened
// and closed through its button and the window resized through the sizes it allows, every step
// drawn by the OpenGL frame with the visualiser running.
#include "UI/Layout/EditorFixture.h"

#include <malloc.h>
#include <unistd.h>

#include <array>
#include <cstdio>
#include <fstream>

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
            frame.getOpenGLContext().triggerRepaint();
            ASSERT_TRUE(pumpUntil([&] { return frame.getFramesDrawn() > before; }, 10000));
        }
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
    drawFrame();
    const double beforeOpening = trimmedResidentMegabytes();
    clickEditButton(true);
    const double open = trimmedResidentMegabytes();
    clickEditButton(false);
    const double afterClosing = trimmedResidentMegabytes();
    std::printf("resident before opening %.1f MB, open %.1f MB, after closing %.1f MB\n", beforeOpening, open,
                afterClosing);
    // The page's picture with its texture is about 26 MB; its widgets, the hidden page the
    // editor keeps and the other pictures' textures about 12 MB more, which stay.
    EXPECT_GT(open - beforeOpening, 30.0);
    EXPECT_LT(afterClosing - beforeOpening, 20.0);
}

TEST_F(EditorMemoryTest, FiftyRoundsOfTheEditPageAndTenSizesKeepResidentMemoryFlat)
{
    constexpr int rounds = 50;
    constexpr double allowedGrowthMegabytes = 20.0;
    const auto round = [&]
    {
        clickEditButton(true);
        clickEditButton(false);
        for (const int width : k_widths)
            setWidth(width);
    };

    drawFrame();
    const double atStart = residentMegabytes();
    round();
    const double afterFirstRound = trimmedResidentMegabytes();
    double largest = afterFirstRound, largestUntrimmed = residentMegabytes();
    for (int index = 1; index < rounds; ++index)
    {
        round();
        largestUntrimmed = std::max(largestUntrimmed, residentMegabytes());
        largest = std::max(largest, trimmedResidentMegabytes());
    }
    std::printf("resident at start %.1f MB, after the first round %.1f MB, at most %.1f MB after a later one "
                "(%.1f MB before the allocator handed back its free pages)\n",
                atStart, afterFirstRound, largest, largestUntrimmed);
    EXPECT_LT(largest - afterFirstRound, allowedGrowthMegabytes);
}
TEST_F(EditorMemoryTest, ASettledResizeHandsBackTheFramesFreedBuffers)
{
    constexpr double allowedFreeResidentMegabytes = 5.0;
    drawFrame();
    for (int round = 0; round < 3; ++round)
        for (const int width : k_widths)
            setWidth(width);
    // The display's refresh notices that the size has settled and queues the hand-back on the
    // OpenGL thread, which runs it before its next frame.
    pumpUntil([] { return false; }, 1500);
    drawFrame();
    const double settled = residentMegabytes();
    const double trimmed = trimmedResidentMegabytes();
    std::printf("resident once the size has settled %.1f MB, %.1f MB after handing back every free page\n", settled,
                trimmed);
    EXPECT_LT(settled - trimmed, allowedFreeResidentMegabytes);
}
} // namespace
} // namespace Verod::Tests

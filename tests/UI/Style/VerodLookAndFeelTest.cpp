/*
 * Checks the fonts returned by the stylesheet getters and the slider areas computed by the look
 * and feel. One table of getters drives both the face test and the racing test, so a row added
 * there is covered by both. The racing test does its work in a child process and gets back only an
 * exit code. The layout test asks for the rectangles directly, without showing a slider on screen.
 */
#include "UI/Style/VerodLookAndFeel.h"

#include <gtest/gtest.h>

#include <functional>
#include <thread>
#include <vector>

namespace
{
namespace Stylesheet = Verod::UI::Stylesheet;
using Verod::UI::Style::VerodLnF;

struct FontCase
{
    const char* getterName;
    juce::Font (*getter)();
    const char* family;
    const char* style;
    float kerning;
};

// Family and style as the packaged font files name them (see the README's font table).
const FontCase kFonts[] = {
    { "getNexaRegular", Stylesheet::getNexaRegular, "League Spartan", "Regular", 0.02f },
    { "getNexaExtraBold", Stylesheet::getNexaExtraBold, "League Spartan", "ExtraBold", 0.02f },
    { "getNexaHeavy", Stylesheet::getNexaHeavy, "League Spartan", "Black", 0.0f },
    { "getInterRegular", Stylesheet::getInterRegular, "Inter", "Regular", 0.0f },
    { "getInterMedium", Stylesheet::getInterMedium, "Inter", "Medium", 0.0f },
    { "getInterSemiBold", Stylesheet::getInterSemiBold, "Inter", "Semi Bold", 0.0f },
    { "getRubikMedium", Stylesheet::getRubikMedium, "Manrope", "Medium", 0.0f },
    { "getFontAwesomeSolid", Stylesheet::getFontAwesomeSolid, "Inter", "Bold", 0.0f },
};

TEST (Fonts, EachGetterCarriesItsFilesFaceAndKerning)
{
    for (const auto& font : kFonts)
    {
        SCOPED_TRACE (font.getterName);
        const auto result = font.getter();
        auto* typeface = result.getTypefacePtr().get();
        ASSERT_NE (typeface, nullptr);
        // The family is matched as a prefix, so a face whose name carries more words after "Inter"
        // still passes; the style must match exactly, which is what tells the Inter rows apart.
        EXPECT_TRUE (typeface->getName().startsWith (font.family)) << typeface->getName();
        EXPECT_EQ (typeface->getStyle(), font.style);
        EXPECT_FLOAT_EQ (result.getExtraKerningFactor(), font.kerning);
        EXPECT_EQ (font.getter().getTypefacePtr().get(), typeface) << "a second call gives the same typeface";
    }
}

TEST (Fonts, IconFaceHasOutlinesForPlusAndMinus)
{
    auto typeface = Stylesheet::getFontAwesomeSolid().getTypefacePtr();
    for (const juce::String character : { "+", "-" })
    {
        SCOPED_TRACE (character);
        juce::Array<int> glyphs;
        juce::Array<float> offsets;
        typeface->getGlyphPositions (character, glyphs, offsets);
        // Checked before glyphs[0] is read, because a juce::Array returns a default value for an
        // index out of range, and the test would then go on to examine glyph 0.
        ASSERT_EQ (glyphs.size(), 1);
        juce::Path outline;
        ASSERT_TRUE (typeface->getOutlineForGlyph (glyphs[0], outline));
        EXPECT_FALSE (outline.isEmpty());
        EXPECT_GT (outline.getBounds().getWidth(), 0.0f);
    }
}

TEST (FontsDeathTest, RacingFirstCallsShareOneTypeface)
{
    // Runs in a fresh process, so these really are the first calls of each getter.
    GTEST_FLAG_SET (death_test_style, "threadsafe");
    // The child's variables are lost to the parent, so the outcome of all getters is folded into
    // allSame and travels back as exit code 0 or 1.
    EXPECT_EXIT (
        {
            bool allSame = true;
            for (const auto& font : kFonts)
            {
                constexpr int racers = 8;
                // Sized before the threads start, so each thread writes its own element without a
                // lock and no reallocation can happen under them.
                std::vector<juce::Typeface*> seen (racers, nullptr);
                std::atomic<int> ready { 0 };
                std::vector<std::thread> threads;
                for (int i = 0; i < racers; ++i)
                    threads.emplace_back ([&, i] {
                        ++ready;
                        // Holds every thread until all eight have started, so that their calls
                        // overlap. Without the wait, an early thread could finish its call before
                        // the last one was created.
                        while (ready < racers)
                            std::this_thread::yield();
                        seen[static_cast<size_t> (i)] = font.getter().getTypefacePtr().get();
                    });
                for (auto& thread : threads)
                    thread.join();
                // The null test is needed because eight null pointers would also be equal to each
                // other.
                for (auto* typeface : seen)
                    allSame = allSame && typeface != nullptr && typeface == seen.front();
            }
            std::exit (allSame ? 0 : 1);
        },
        testing::ExitedWithCode (0), "");
}

TEST (VerodLnF, LaysOutFadersAndForeignRotarySliders)
{
    VerodLnF lookAndFeel;
    struct Case
    {
        const char* label;
        juce::Slider::SliderStyle style;
        juce::Rectangle<int> bounds;
        juce::Rectangle<int> slider;
        juce::Rectangle<int> text;
    };
    // The two vertical faders show the clamping: the text takes the bottom 30 pixels and the track
    // keeps 10 clear at each end. Height 121 leaves 121 - 30 - 20 = 71 for the track; height 40
    // would leave -10, and 0 is expected.
    const Case cases[] = {
        // A rotary slider that is not one of our knobs is laid out like a Plain knob.
        { "rotary 100x80", juce::Slider::RotaryVerticalDrag, { 0, 0, 100, 80 }, { 5, 2, 90, 54 }, { 0, 58, 100, 18 } },
        { "vertical fader 50x121", juce::Slider::LinearVertical, { 0, 0, 50, 121 }, { 0, 10, 50, 71 }, { 0, 91, 50, 30 } },
        { "horizontal 200x30", juce::Slider::LinearHorizontal, { 0, 0, 200, 30 }, { 50, 0, 145, 30 }, { 0, 0, 40, 30 } },
        { "two-value 200x30", juce::Slider::TwoValueHorizontal, { 0, 0, 200, 30 }, { 25, 0, 150, 30 }, {} },
        // Too small to hold anything: empty areas, no failure.
        { "rotary 15x10", juce::Slider::RotaryHorizontalDrag, { 0, 0, 15, 10 }, { 5, 0, 5, 0 }, { 0, 0, 15, 6 } },
        { "vertical fader 50x40", juce::Slider::LinearVertical, { 0, 0, 50, 40 }, { 0, 10, 50, 0 }, { 0, 10, 50, 30 } },
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.label);
        // Built with NoTextBox, yet most rows expect a text area, so that area must not depend on
        // the slider's own text box setting.
        juce::Slider slider (c.style, juce::Slider::NoTextBox);
        slider.setBounds (c.bounds);
        const auto layout = lookAndFeel.getSliderLayout (slider);
        EXPECT_EQ (layout.sliderBounds, c.slider);
        EXPECT_EQ (layout.textBoxBounds, c.text);
    }
}
} // namespace

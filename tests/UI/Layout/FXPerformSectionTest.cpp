/*
 * Plays a phrase through the processor and checks which knobs of the effects pop-up it locks, then
 * checks the pop-up's low cut knob and its click area. Notes are sent from a second thread
 * standing in for the audio thread, so their effect on the knobs shows only after the message loop
 * has run.
 */
#include "UI/Layout/EditorFixture.h"

#include <thread>

namespace Verod::Tests
{
namespace
{
using Knob = Verod::UI::Layout::FXPerformSection::Knob;

class EffectsPopupTest : public EditorFixture
{
protected:
    void SetUp() override
    {
        EditorFixture::SetUp();
        m_processor->prepareToPlay(48000.0, 512);
    }

    void trigger(int note, bool on)
    {
        juce::MidiBuffer midi;
        midi.addEvent(on ? juce::MidiMessage::noteOn(1, note, 1.0f) : juce::MidiMessage::noteOff(1, note), 0);
        // The event goes straight to the phrase player, not through processBlock; 512 is the block
        // size given to prepareToPlay.
        m_processor->getPhrasePlayer().processMidi(midi, 512);
    }

    void setPhraseParam(int phrase, PhraseParamSet::Parameter parameter, float value)
    {
        m_processor->getParameterManager().setValue(m_processor->getPhraseParameterSet(phrase).getParam(parameter).id, value, true);
    }

    // The states come in Knob order, so one comparison shows the locked knob and that the others
    // stayed free.
    std::vector<bool> enabled()
    {
        std::vector<bool> result;
        for (int k = 0; k < Verod::UI::Layout::FXPerformSection::NumKnobs; ++k)
            result.push_back(popup().getKnob(static_cast<Knob>(k)).isEnabled());
        return result;
    }

    Verod::UI::Layout::FXPerformSection& popup() { return main().getFxPerformSection(); }
    static constexpr int k_phrase2Note = 66;
};

TEST_F(EffectsPopupTest, PlayingPhraseLocksOnlyTheKnobsItDrives)
{
    // Clears these switches in all five phrases, so that of them only the one set next is on.
    for (int phrase = 0; phrase < 5; ++phrase)
        for (auto p : { PhraseParamSet::Delay, PhraseParamSet::Filter, PhraseParamSet::Reverb, PhraseParamSet::LowCut, PhraseParamSet::HighCut })
            setPhraseParam(phrase, p, 0.0f);
    setPhraseParam(2, PhraseParamSet::Reverb, 1.0f);
    // With no phrase playing every knob is free, whatever the phrases hold.
    EXPECT_EQ(enabled(), std::vector<bool>(5, true));

    // The audio thread only raises a flag; the message thread's evaluation applies it.
    std::thread audio([this] { trigger(k_phrase2Note, true); });
    // After the join the note has been handled, so the playing index can be read at once; the knob
    // still needs the message loop.
    audio.join();
    ASSERT_EQ(m_processor->getPhrasePlayer().getPhraseIndexPlaying(), 2);
    ASSERT_TRUE(pumpUntil([this] { return ! popup().getKnob(Knob::Reverb).isEnabled(); }));
    EXPECT_EQ(enabled(), (std::vector<bool> { true, true, false, true, true }));

    // A change on the message thread is evaluated at once.
    setPhraseParam(2, PhraseParamSet::Reverb, 0.0f);
    EXPECT_TRUE(popup().getKnob(Knob::Reverb).isEnabled());
    // The phrase's Filter switch locks the knob called Mod: the two enums do not match name for
    // name.
    setPhraseParam(2, PhraseParamSet::Filter, 1.0f);
    EXPECT_FALSE(popup().getKnob(Knob::Mod).isEnabled());
    // Another phrase's switch changes nothing while phrase 2 plays.
    setPhraseParam(0, PhraseParamSet::Delay, 1.0f);
    EXPECT_TRUE(popup().getKnob(Knob::Delay).isEnabled());

    // Phrase 2's Filter and phrase 0's Delay are still on here, so the knobs come free because the
    // phrase ended.
    std::thread release([this] { trigger(k_phrase2Note, false); });
    release.join();
    ASSERT_TRUE(pumpUntil([this] { return enabled() == std::vector<bool>(5, true); }));
}

TEST_F(EffectsPopupTest, LoCutDrivesTheGlobalHighPassAndTheBottomLetsClicksThrough)
{
    auto& manager = m_processor->getParameterManager();
    const auto loPassBefore = manager.getValue("global_lo_pass");
    auto& knob = popup().getKnob(Knob::LoCut);
    // The synchronous notification runs the knob's listeners before setValue returns, so the
    // parameter is read without pumping messages.
    knob.setValue(1000.0, juce::sendNotificationSync);
    EXPECT_NEAR(manager.getValue("global_hi_pass"), 1000.0f, 1.0f);
    EXPECT_FLOAT_EQ(manager.getValue("global_lo_pass"), loPassBefore);

    const auto h = popup().getHeight();
    // The bottom 30 rows let clicks through: at a height of 151, y 120 still hits while y 121 and
    // y 150 do not.
    EXPECT_TRUE(popup().hitTest(100, h - 31));
    EXPECT_FALSE(popup().hitTest(100, h - 30));
    EXPECT_FALSE(popup().hitTest(100, h - 1));
}
} // namespace
} // namespace Verod::Tests

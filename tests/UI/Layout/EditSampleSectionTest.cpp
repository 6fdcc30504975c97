/*
 * Checks the sample section, which edits one of fourteen keys at a time and rebuilds its controls
 * and waveform display for the chosen one. The choice is a property in the processor's state tree,
 * written by the selector, by the tests or by an incoming MIDI note. The rebuild count tells how
 * often that happened. Voices are built on the sampler's worker, so tests that depend on them
 * first wait until the keys have settled; one test takes over the engine's allocator to stop or
 * fail that worker at a chosen moment.
 */
#include "UI/Layout/EditSampleSection.h"

#include "Core/Error.h"
#include "Engine/Memory/vezAllocator.h"
#include "UI/Layout/EditPageFixture.h"
#include "UI/WidgetHarness.h"
#include "Support/SettledKeys.h"
#include "Support/ThreadStartCounter.h"

#include <gtest/gtest.h>

#include <atomic>
#include <new>
#include <sstream>
#include <thread>

namespace Verod::Tests
{
namespace
{
using namespace Verod::UI::Components;
using Verod::UI::Layout::EditSampleSection;

class EditSampleSectionTest : public EditPageFixture
{
protected:
    std::unique_ptr<EditSampleSection> open()
    {
        auto section = std::make_unique<EditSampleSection>(*m_processor);
        section->setSize(1208, 232);
        pumpMessages(10);
        return section;
    }
    juce::ValueTree state() { return m_processor->getParameterManager().getAPVTS().state; }
    float value(const juce::String& id) { return m_processor->getParameterManager().getValue(id); }
    // Only for controls that are a rotary slider or a two-state switch, as the copyable ones are:
    // the second cast is followed without a null test.
    static juce::String idOf(juce::Component* control)
    {
        if (auto* knob = dynamic_cast<VerodRotarySlider2*>(control))
            return knob->getParam().id;
        return dynamic_cast<VerodTwoStateSwitch*>(control)->getParam()->id;
    }
};

TEST_F(EditSampleSectionTest, ChoosingAKeyRebuildsEveryControlOnIt)
{
    auto section = open();
    auto& selector = section->getSampleSelector();
    // Entries are named from one while keys are indexed from zero, so index 13 reads "Sample 14".
    ASSERT_EQ(selector.getNumItems(), 14);
    EXPECT_EQ(selector.getItemText(0), "Sample 1");
    EXPECT_EQ(selector.getItemText(13), "Sample 14");
    EXPECT_EQ(static_cast<int>(state().getProperty("edit_ui_note_selected_val")), 0) << "written back on opening";

    const auto* displayBefore = section->getSampleDisplay();
    // Opening may already have counted rebuilds, so the test compares differences and not totals.
    const int rebuildsBefore = section->getRebuildCount();
    selector.setSelectedItemIndex(4, juce::sendNotificationSync);
    EXPECT_EQ(section->getEditedKey(), 4);
    EXPECT_EQ(section->getRebuildCount(), rebuildsBefore + 1);
    EXPECT_NE(section->getSampleDisplay(), displayBefore);
    for (auto* control : section->getCopyableControls())
        EXPECT_TRUE(idOf(control).endsWith("_4")) << idOf(control);
    EXPECT_EQ(idOf(section->getCopyableControls()[0]), "attack_4");

    // Choosing the entry already selected rebuilds nothing.
    selector.setSelectedItemIndex(4, juce::sendNotificationSync);
    EXPECT_EQ(section->getRebuildCount(), rebuildsBefore + 1);
}

// Every key chosen (a click on the on-screen keyboard writes the same property) shows its
// waveform before the next, decoded on the message thread itself: no thread is started for it.
TEST_F(EditSampleSectionTest, ChoosingKeyAfterKeyStartsNoThreadAndShowsTheLastKeysWaveform)
{
    using Verod::Testing::ThreadStartCounter;
    if (!ThreadStartCounter::isAvailable())
        GTEST_SKIP() << ThreadStartCounter::unavailableReason();
    auto section = open();
    // Loading at start-up may use threads of its own. It has to be over before the counter is
    // made, or those could be counted against the key choices.
    ASSERT_TRUE(pumpUntil([this] { return Verod::Test::keysSettled(*m_processor); },
                          static_cast<int>(Verod::Test::k_prepareTimeoutMs)));
    state().setProperty("edit_ui_note_selected_val", 1, nullptr);
    // Key 1 is the yardstick: its preview length and its sample's length give the scale for the
    // other keys.
    const int frames = section->getSampleDisplay()->getPreviewBuffer().getNumSamples();
    ASSERT_GT(frames, 0);

    // Every key's sample has a length of its own: the preview of the key chosen last has its length.
    const ThreadStartCounter counter;
    for (const int key : { 3, 9, 0, 12 })
    {
        state().setProperty("edit_ui_note_selected_val", key, nullptr);
        EXPECT_EQ(section->getEditedKey(), key);
        // A preview's length is proportional to its sample's length. If key 1 showed 1000 frames
        // and another sample were twice as long, 2000 would be expected, give or take 20 for
        // rounding.
        const double expected = static_cast<double>(frames) * editPageSampleFrames(key) / editPageSampleFrames(1);
        EXPECT_NEAR(section->getSampleDisplay()->getPreviewBuffer().getNumSamples(), expected, 0.01 * expected)
            << "key " << key;
    }
    EXPECT_EQ(counter.count(), 0u);
}

TEST_F(EditSampleSectionTest, ControlsSitAtTheirFixedRectangles)
{
    auto section = open();
    const auto controls = section->getCopyableControls();
    // In the order of getCopyableControls: index 0 is attack, 2 is pan, and index 4, the smaller
    // 32 by 50 box, is BPM warp. The loop runs over the section's controls, so a control added
    // there needs a rectangle here.
    const juce::Rectangle<int> expected[] { { 921, 38, 70, 76 },  { 989, 38, 70, 76 },  { 1057, 38, 70, 76 },
                                            { 1125, 38, 70, 76 }, { 940, 136, 32, 50 }, { 989, 136, 70, 76 },
                                            { 1057, 136, 70, 76 }, { 1125, 136, 70, 76 } };
    for (int index = 0; index < controls.size(); ++index)
        EXPECT_EQ(controls[index]->getBounds(), expected[index]) << index;
    EXPECT_EQ(section->getSampleDisplay()->getBounds(), juce::Rectangle<int>(309, 23, 591, 142));
    EXPECT_EQ(section->getSampleSelector().getBounds(), juce::Rectangle<int>(183, 23, 57, 27));
    EXPECT_EQ(section->getMidiSelectToggle().getBounds(), juce::Rectangle<int>(147, 22, 28, 28));
}

TEST_F(EditSampleSectionTest, MidiNoteSelectsTheKeyOnlyWhileTheToggleIsOn)
{
    auto section = open();
    // The toggle is off in the first pass, so the note must leave key 0 selected. The same note
    // then selects key 4 once the toggle is on.
    for (const bool toggle : { false, true })
    {
        SCOPED_TRACE(toggle);
        // A click flips the toggle, so it is sent only when the state differs from the one wanted.
        if (section->getMidiSelectToggle().getToggleState() != toggle)
            section->getMidiSelectToggle().triggerClick();
        pumpMessages(10);
        EXPECT_EQ(static_cast<bool>(state().getProperty("selected_notes_from_midi")), toggle);
        juce::MidiBuffer midi;
        midi.addEvent(juce::MidiMessage::noteOn(1, 55, 0.8f), 0);
        runBlock(midi);
        // The note is handled in the audio block, and the selection follows through the message
        // thread, which needs time to run.
        pumpMessages(100);
        EXPECT_EQ(section->getEditedKey(), toggle ? 4 : 0);
        EXPECT_EQ(section->getSampleSelector().getSelectedItemIndex(), toggle ? 4 : 0);
        midi.clear();
        // Releases the note, so that the next pass begins with a fresh note-on.
        midi.addEvent(juce::MidiMessage::noteOff(1, 55), 0);
        runBlock(midi);
    }
}

TEST_F(EditSampleSectionTest, BindingCompletionRebuildsOnlyForTheEditedKey)
{
    auto section = open();
    // Let the bindings the processor made at start-up report in first: every key's voice is
    // ready, and no completion has rebuilt the section for a while.
    ASSERT_TRUE(pumpUntil([this] { return Verod::Test::keysSettled(*m_processor); },
                          static_cast<int>(Verod::Test::k_prepareTimeoutMs)));
    // Ends after three rounds in a row without a new rebuild. The -1 can never equal a count, so
    // the first round does not count as quiet and at least four rounds run. A rebuild in between
    // sets the tally back to zero.
    for (int quiet = 0, last = -1; quiet < 3;)
    {
        pumpMessages(100);
        const int count = section->getRebuildCount();
        quiet = count == last ? quiet + 1 : 0;
        last = count;
    }
    const int before = section->getRebuildCount();
    // The sampler's worker reports completions.
    std::thread worker([&section] {
        section->sampleBindingAssignCompleted(7, 3);
        section->sampleBindingAssignCompleted(0, 5);
    });
    // Both reports have been made from the other thread by now; the rebuild is looked for after
    // the message thread has run.
    worker.join();
    pumpMessages(50);
    EXPECT_EQ(section->getRebuildCount(), before + 1);

    // A completion that arrives after the section is gone finds nothing.
    section->sampleBindingAssignCompleted(0, 5);
    section.reset();
    pumpMessages(20);
}

// Engine memory as the sampler's worker finds it while a voice is built: handed out, refused,
// or held at a gate until the test opens it. The message thread's own always passes.
class WorkerEngineMemory
{
public:
    // Pass allocates as usual, Hold blocks the calling thread until the mode changes, and Refuse
    // throws std::bad_alloc.
    enum class Mode
    {
        Pass,
        Hold,
        Refuse
    };

    // Installed while the worker is idle, every key settled; put back once no key waits for it.
    explicit WorkerEngineMemory(Verod::Plugin::PluginAudioProcessor& processor) : m_processor(processor)
    {
        // The mode is static and would keep its value from an earlier object, so it is set before
        // the functions that read it are installed.
        s_mode = Mode::Pass;
        // setFunctions returns the functions that were in use, and the destructor puts them back.
        // The default free fits because the blocks come from the default allocator in the end.
        m_normal = vezAllocator::setFunctions({ &allocate, &reallocate, &vezAllocator::defaultFree });
    }
    // The order matters. The gate opens first, since a held worker would never finish its key;
    // then messages run until no key is pending, or the time limit passes; only then are the
    // earlier functions restored. This also happens when a failed assertion leaves the test early.
    ~WorkerEngineMemory()
    {
        set(Mode::Pass);
        pumpUntil([this] {
            auto& sampler = m_processor.getSampler();
            for (size_t key = 0; key < 14; ++key)
                if (sampler.getKeyBinding(m_processor.getMidiNoteFromSampleKeyIndex(key)).Status
                    == Verod::Core::Sampler::Sampler::KeyStatus::Pending)
                    return false;
            return true;
        }, static_cast<int>(Verod::Test::k_prepareTimeoutMs));
        vezAllocator::setFunctions(m_normal);
    }

    void set(Mode mode)
    {
        // The value is stored before the wake-up. A waiting thread looks at it again when notified
        // and would go back to sleep if it still read Hold.
        s_mode = mode;
        s_mode.notify_all();
    }

private:
    // The message thread skips both checks: if it were held at the gate, the test could never
    // reach the call that opens it.
    static void* allocate(int size, vezAlloc::MemoryAlignment_t alignment)
    {
        if (!juce::MessageManager::existsAndIsCurrentThread())
        {
            if (s_mode == Mode::Refuse)
                throw std::bad_alloc();
            // Returns at once unless the mode is Hold. A thread that was held goes on to an
            // ordinary allocation.
            s_mode.wait(Mode::Hold);
        }
        return vezAllocator::defaultMalloc(size, alignment);
    }
    // Resizing a null block is a new allocation, so it goes through the gate too. Existing blocks
    // are resized without it.
    static void* reallocate(void* block, int size, vezAlloc::MemoryAlignment_t alignment)
    {
        return block == nullptr ? allocate(size, alignment) : vezAllocator::defaultRealloc(block, size, alignment);
    }

    // Static because the allocator takes plain function pointers, which carry no object; only one
    // instance may therefore exist at a time. Atomic because the test writes it while the worker
    // reads it.
    static inline std::atomic<Mode> s_mode { Mode::Pass };
    Verod::Plugin::PluginAudioProcessor& m_processor;
    vezAllocator::Functions m_normal {};
};

// The chosen key's voice rebuilt by the sampler itself brings its waveform back, with no other
// choice: for a new rate (the key chosen while its voice is rebuilt, the worker held before it
// has one), and when memory is back after a shortage left the key without a voice.
TEST_F(EditSampleSectionTest, ARebuiltVoiceBringsTheChosenKeysWaveformBack)
{
    constexpr int k_key = 5;
    // The MIDI note that plays key index 5.
    constexpr int k_note = 57;
    const auto frames = [](EditSampleSection& section) { return section.getSampleDisplay()->getPreviewBuffer().getNumSamples(); };
    for (const bool shortage : { true, false })
    {
        SCOPED_TRACE(shortage ? "memory back after a shortage" : "a new rate");
        ASSERT_TRUE(Verod::Test::waitForSettledKeys(*m_processor));
        auto section = open();
        // The shortage case binds the key to the sample of the key after it.
        const int shown = shortage ? k_key + 1 : k_key;
        state().setProperty("edit_ui_note_selected_val", shown, nullptr);
        const int expected = frames(*section);
        ASSERT_GT(expected, 0);
        // Moves away from the key, so that choosing k_key further down is a real change; setting a
        // property to its present value would notify nobody.
        state().setProperty("edit_ui_note_selected_val", 0, nullptr);

        // Declared after the section, so it is destroyed first, and the section still exists while
        // its destructor pumps messages.
        WorkerEngineMemory memory(*m_processor);
        if (shortage)
        {
            std::ostringstream errors;
            // The refused allocation is expected, so its error text is collected and printed only
            // if the key does not fail as planned.
            Verod::Core::Error::s_output = &errors;
            memory.set(WorkerEngineMemory::Mode::Refuse);
            // Sample numbers count from one and key indexes from zero: key index 6 shows sample 7,
            // so shown + 1 is 7.
            m_processor->assignSample(k_note, shown + 1, {});
            // The outcome is stored and asserted later. An assertion here could return with the
            // error output still pointing at the local stream, which is about to be destroyed.
            const bool failed = pumpUntil([this] {
                return m_processor->getSampler().getKeyBinding(k_note).Status == Verod::Core::Sampler::Sampler::KeyStatus::Failed;
            }, static_cast<int>(Verod::Test::k_prepareTimeoutMs));
            memory.set(WorkerEngineMemory::Mode::Pass);
            Verod::Core::Error::s_output = &std::cerr;
            ASSERT_TRUE(failed) << errors.str();
            state().setProperty("edit_ui_note_selected_val", k_key, nullptr);
            ASSERT_EQ(frames(*section), 0) << "a key without a voice shows no waveform";
            // Tries the key again, at the same rate.
            m_processor->prepareToPlay(m_processor->getSampleRate(), BLOCK_SIZE);
        }
        else
        {
            // The gate closes before the rate changes. Otherwise the worker might finish the voice
            // before the key is chosen, and the empty waveform could not be seen.
            memory.set(WorkerEngineMemory::Mode::Hold);
            m_processor->prepareToPlay(44100.0, BLOCK_SIZE);
            state().setProperty("edit_ui_note_selected_val", k_key, nullptr);
            ASSERT_EQ(frames(*section), 0) << "chosen while its voice is rebuilt";
            memory.set(WorkerEngineMemory::Mode::Pass);
        }
        // Nothing chooses a key after the memory is released, so the waveform can only return if
        // the section reacts to the finished voice by itself.
        EXPECT_TRUE(pumpUntil([&] { return frames(*section) == expected; }, 30000))
            << frames(*section) << " frames shown, " << expected << " expected";
        EXPECT_EQ(section->getEditedKey(), k_key);
    }
}

TEST_F(EditSampleSectionTest, CopyToAllNamesTheKeyCountedFromOne)
{
    auto section = open();
    struct Case
    {
        int key;
        int control;
        const char* text;
    };
    // Keys are indexed from zero and named from one, so key 3 gives "Attack 4". The second number
    // is the control's place in getCopyableControls.
    const Case cases[] {
        { 3, 0, "Copy Attack 4 To All Samples" },
        { 0, 2, "Copy Pan 1 To All Samples" },
        { 9, 6, "Copy Fine 10 To All Samples" },
        { 12, 7, "Copy Formant 13 To All Samples" },
        { 1, 4, "Copy BPM Warp 2 To All Samples" },
    };
    for (const auto& c : cases)
    {
        section->getSampleSelector().setSelectedItemIndex(c.key, juce::sendNotificationSync);
        EXPECT_EQ(section->getCopyToAllText(*section->getCopyableControls()[c.control]), c.text);
    }
    // The selector is not one of the copyable controls, so it has no such text.
    EXPECT_TRUE(section->getCopyToAllText(section->getSampleSelector()).isEmpty());
}

TEST_F(EditSampleSectionTest, CopyToAllWritesEveryOtherKey)
{
    auto section = open();
    setValue("pan_0", -30.0f);
    // Gives key 5 a different value first, so that the loop shows it being overwritten.
    setValue("pan_5", 20.0f);
    section->copyParameterToAllKeys(0, "pan_0");
    for (int key = 0; key < 14; ++key)
        EXPECT_FLOAT_EQ(value("pan_" + juce::String(key)), -30.0f) << key;
    EXPECT_FLOAT_EQ(value("attack_1"), value("attack_0")) << "other parameters untouched";
}

TEST_F(EditSampleSectionTest, PasteReadsTheCopiedKeyAtPasteTime)
{
    auto section = open();
    // The copy is made before the values are written. The paste still brings 123 and -6, so what
    // is remembered is the key and not its settings.
    section->copySampleSettings(2);
    setValue("attack_2", 123.0f);
    setValue("volume_2", -6.0f);
    const int before = section->getRebuildCount();
    section->pasteSampleSettings(5);
    EXPECT_FLOAT_EQ(value("attack_5"), 123.0f);
    EXPECT_FLOAT_EQ(value("volume_5"), -6.0f);
    // A paste writes several parameters but rebuilds the section only once.
    EXPECT_EQ(section->getRebuildCount(), before + 1);

    // The copy memory lives with the section: a new page has nothing to paste.
    section.reset();
    section = open();
    setValue("attack_2", 50.0f);
    // Nothing has been copied in this section, so the paste leaves key 5 at 123 although key 2 now
    // holds 50.
    section->pasteSampleSettings(5);
    EXPECT_FLOAT_EQ(value("attack_5"), 123.0f);
}

TEST_F(EditSampleSectionTest, RightClickOpensAMenuLeftClickNone)
{
    auto section = open();
    MouseHarness mouse(*section);
    struct Case
    {
        const char* label;
        juce::Point<float> where;
        juce::ModifierKeys buttons;
        bool menu;
    };
    auto* attackKnob = section->getCopyableControls().getFirst();
    ASSERT_NE(attackKnob, nullptr);
    const auto attack = attackKnob->getBounds().getCentre().toFloat();
    // The selector and the grid box lie inside the section but open no menu on a right click. The
    // attack point is taken from the knob's bounds, so it follows the layout, while the other
    // points are fixed.
    const Case cases[] {
        { "right on the section", { 600.0f, 10.0f }, juce::ModifierKeys::rightButtonModifier, true },
        { "right on a knob", attack, juce::ModifierKeys::rightButtonModifier, true },
        { "left on the section", { 600.0f, 10.0f }, juce::ModifierKeys::leftButtonModifier, false },
        { "right on the selector", { 211.0f, 36.0f }, juce::ModifierKeys::rightButtonModifier, false },
        { "right on the grid box", { 717.0f, 198.0f }, juce::ModifierKeys::rightButtonModifier, false },
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE(c.label);
        mouse.press(c.where, c.buttons);
        mouse.release(c.where);
        pumpMessages(20);
        // Returns true only if a menu was open, so this one call both checks the result and closes
        // the menu.
        EXPECT_EQ(juce::PopupMenu::dismissAllActiveMenus(), c.menu);
        // Lets the dismissed menu finish closing before the next press, which it could otherwise
        // catch.
        pumpMessages(20);
    }
}
} // namespace
} // namespace Verod::Tests

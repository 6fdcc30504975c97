/*
 * Exercises the parameter registry from registration to saved state. Most tests build a Registry,
 * write through its manager and read what listeners, audio callbacks, the host or the saved tree
 * received. Listeners hear a write as it happens, while the callback waits for the next update and
 * then runs once with the latest value. Link results take one step more: they are decided on the
 * audio thread and reach the other parameter once settleLinks has run. Tests that count calls
 * therefore run a first update and clear the log, because that update runs every callback.
 */
#include "Parameters/ParameterManager.h"

#include "Parameters/ParameterTestFixture.h"
#include "Support/HostileTrees.h"

#include <gtest/gtest.h>

#include <functional>
#include <stdexcept>
#include <string>

using namespace ParameterTest;
using ParamData = ParameterManager::ParamData;
using LinkInfo = ParameterManager::LinkInfo;

namespace
{

// Builds a 20 Hz to 20 kHz parameter whose legal part is limited by lowest and highest, both given
// as positions from 0 to 1 and not in Hz. With the defaults 0 and 1 the whole range is legal.
ParamData frequencyParam(const juce::String& id, float defaultValue, float lowest = 0.0f, float highest = 1.0f)
{
    auto param = floatParam(id, 20.0f, 20000.0f, defaultValue);
    param.range = ParamData::generateFrequencyRange(20.0f, 20000.0f, lowest, highest);
    return param;
}

} // namespace

//==============================================================================
TEST(FrequencyRange, MapsLogarithmicallyAndSnapsWithinItsLimits)
{
    // Selects which of the range's three conversions a row exercises. The input is a position for
    // ToValue and a frequency for the other two.
    enum class Op { ToValue, ToPosition, Snap };
    struct Case
    {
        const char* label;
        float lowest, highest;
        Op op;
        float input, expected, tolerance;
    };
    // The expected values follow 20 * 1000^position. Position 0.5 gives 20 * 31.6228 = 632.456,
    // and 1 kHz lies at log(50) / log(1000) = 0.56632. A legal part starting at 0.01 begins at 20
    // * 1000^0.01 = 21.4304, and one ending at 0.99 stops at 18665.09. Inputs outside the range
    // must land on 0 or 1 exactly, hence the zero tolerance.
    const Case cases[] = {
        { "middle position", 0.0f, 1.0f, Op::ToValue, 0.5f, 632.456f, 0.01f },
        { "middle value back", 0.0f, 1.0f, Op::ToPosition, 632.456f, 0.5f, 1e-5f },
        { "1 kHz", 0.0f, 1.0f, Op::ToPosition, 1000.0f, 0.56632f, 1e-5f },
        { "below the range", 0.0f, 1.0f, Op::ToPosition, 0.0f, 0.0f, 0.0f },
        { "above the range", 0.0f, 1.0f, Op::ToPosition, 30000.0f, 1.0f, 0.0f },
        { "lowest hundredth kept free", 0.01f, 1.0f, Op::Snap, 20.0f, 21.4304f, 1e-3f },
        { "highest hundredth kept free", 0.0f, 0.99f, Op::Snap, 20000.0f, 18665.09f, 0.05f },
        { "legal value untouched", 0.01f, 0.99f, Op::Snap, 1000.0f, 1000.0f, 0.01f },
    };

    for (const auto& c : cases)
    {
        const auto range = ParamData::generateFrequencyRange(20.0f, 20000.0f, c.lowest, c.highest);
        // A position beyond the ends is clamped by convertTo0to1, whereas the narrower legal part
        // shows only through snapToLegalValue.
        const float result = c.op == Op::ToValue      ? range.convertFrom0to1(c.input)
                             : c.op == Op::ToPosition ? range.convertTo0to1(c.input)
                                                      : range.snapToLegalValue(c.input);
        EXPECT_NEAR(result, c.expected, c.tolerance) << c.label;
    }
}

TEST(ParameterRegistration, FillsDefaultTextsAndKeepsTheUnitOutOfTheFrameworkLabel)
{
    // The choice gets neither a range nor a default here, so registration has to work with the
    // list of names alone.
    ParamData choice;
    choice.type = ParamData::Choice;
    choice.id = "mode";
    choice.name = "Mode";
    choice.choices = { "Hall", "Plate", "Spring" };

    Registry registry({ floatParam("gain", -24.0f, 24.0f, 12.5f, "dB"), floatParam("time", 0.0f, 1000.0f, 100.0f, "ms"),
                        floatParam("mix", 0.0f, 100.0f, 50.0f, "%"), choice });
    auto& manager = registry.manager;

    struct TextCase
    {
        const char* id;
        const char* text;
    };
    for (const auto& c : { TextCase { "gain", "12.5dB" }, TextCase { "time", "100.0ms" }, TextCase { "mix", "50.0%" } })
    {
        auto* param = manager.getParam(c.id);
        EXPECT_EQ(param->getCurrentValueAsText(), c.text) << c.id;
        // The text above already carries the unit. A host that appends the label to the text would
        // show it twice if the label held it too.
        EXPECT_TRUE(param->getLabel().isEmpty()) << c.id;
    }

    auto* gain = manager.getParam("gain");
    // Parsing accepts a space before the unit, although the parameter's own text has none. Text
    // without a number reads as 0, which for this range is the middle and not the lowest value,
    // -24.
    EXPECT_FLOAT_EQ(gain->convertFrom0to1(gain->getValueForText("12.5 dB")), 12.5f);
    EXPECT_FLOAT_EQ(gain->convertFrom0to1(gain->getValueForText("loud")), 0.0f);

    auto* mode = manager.getParam("mode");
    // getText takes a position, so index 2 of three choices is converted to 1.0 first. In the
    // other direction names match regardless of case, and an unknown name falls back to index 0.
    EXPECT_EQ(mode->getText(mode->convertTo0to1(2.0f), 0), "Spring");
    EXPECT_FLOAT_EQ(mode->convertFrom0to1(mode->getValueForText("PLATE")), 1.0f);
    EXPECT_FLOAT_EQ(mode->convertFrom0to1(mode->getValueForText("Cathedral")), 0.0f);
}

TEST(ParameterRegistration, BuildsEachKindWithItsDefaultAndMarksLinkedParametersMeta)
{
    // The default is neither 0 nor 1 on purpose: 0.3 must come out as fully on, so the switch
    // cannot be left at a value between its two states.
    auto flag = boolParam("flag", 0.3f);
    ParamData steps;
    steps.type = ParamData::Int;
    steps.id = "steps";
    // Fractions are cut off, not rounded: 1.9 becomes 1, 7.9 becomes 7 and the default 4.99
    // becomes 4. Rounding would give 2, 8 and 5.
    steps.range = { 1.9f, 7.9f };
    steps.defaultValue = 4.99f;

    Registry registry({ flag, steps, floatParam("source", 0.0f, 1.0f, 0.0f), floatParam("target", 0.0f, 1.0f, 0.0f),
                        boolParam("lock"), floatParam("loose", 0.0f, 1.0f, 0.0f) },
                      { LinkInfo("source", "target", "lock", LinkInfo::Copy, LinkInfo::Plain, 0.0f) });
    auto& manager = registry.manager;

    EXPECT_FLOAT_EQ(manager.getValue("flag"), 1.0f);

    auto* stepsParam = dynamic_cast<juce::AudioParameterInt*>(manager.getParam("steps"));
    ASSERT_NE(stepsParam, nullptr);
    EXPECT_EQ(stepsParam->getRange().getStart(), 1);
    EXPECT_EQ(stepsParam->getRange().getEnd(), 7);
    EXPECT_EQ(stepsParam->get(), 4);

    // All three parties of a link count as meta, the lock included, since changing any of them can
    // move another parameter. The unlinked one must stay ordinary.
    for (const char* id : { "source", "target", "lock" })
        EXPECT_TRUE(manager.getParam(id)->isMetaParameter()) << id;
    EXPECT_FALSE(manager.getParam("loose")->isMetaParameter());

    // Reading an unknown id is harmless and yields null or 0. Writing one ends the process, as the
    // death test below shows.
    EXPECT_EQ(manager.getParam("never_registered"), nullptr);
    EXPECT_FLOAT_EQ(manager.getValue("never_registered"), 0.0f);
}

TEST(ParameterRegistrationDeathTest, WritingAnUnregisteredParameterEndsTheProcessWithALine)
{
    // The threadsafe style runs the test binary again for the dying statement instead of
    // continuing from a bare fork, which matters when the process may already have other threads.
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    Registry registry({ floatParam("known", 0.0f, 1.0f, 0.0f) });

    EXPECT_DEATH(registry.manager.setValue("never_registered", 1.0f, true), "Assertion `parameter != nullptr` failed");
}

TEST(ParameterRegistration, ResetToDefaultStaysInsideTheLegalPartOfTheRange)
{
    // The default of 20 Hz sits at position 0, below the legal part that starts at 0.01, so the
    // default itself is not a legal value.
    Registry registry({ frequencyParam("global_lo_pass", 20.0f, 0.01f, 1.0f) });
    auto& manager = registry.manager;

    // Moves away from the default first, so that the reset has something to do. It must then stop
    // at 21.4304 Hz, position 0.01, and not at 20 Hz.
    manager.setValue("global_lo_pass", 5000.0f, true);
    manager.resetParamToDefault("global_lo_pass");

    EXPECT_NEAR(manager.getValue("global_lo_pass"), 21.4304f, 1e-3f);
    EXPECT_NEAR(manager.getNormalizedValue("global_lo_pass"), 0.01f, 1e-5f);
}

// Counts what the host would hear: the processor's listeners are the host's side.
struct HostListener : juce::AudioProcessorListener
{
    void audioProcessorParameterChanged(juce::AudioProcessor*, int, float) override { ++changes; }
    void audioProcessorChanged(juce::AudioProcessor*, const ChangeDetails&) override {}
    int changes = 0;
};

// A write without host notification (the audio thread's LFO writes, the processor's own
// corrections) must still reach listeners, the next block's callback and the saved state,
// whatever the kind, and never the host.
TEST(ParameterRegistration, SilentWriteOfEveryKindReachesListenersAndTheNextCallback)
{
    // Starts from the float helper for its id, range and default, then switches the type.
    // Registration goes by the type, so the same fields describe an integer parameter.
    auto intParam = floatParam("steps", 0.0f, 10.0f, 0.0f);
    intParam.type = ParamData::Int;
    auto choice = floatParam("mode", 0.0f, 2.0f, 0.0f);
    choice.type = ParamData::Choice;
    choice.choices = { "One", "Two", "Three" };

    struct Case
    {
        const char* id;
        float plainValue;
    };
    const Case cases[] = { { "mix", 25.0f }, { "power", 1.0f }, { "steps", 7.0f }, { "mode", 2.0f } };

    Registry registry({ floatParam("mix", 0.0f, 100.0f, 50.0f, "%"), boolParam("power"), intParam, choice });
    auto& manager = registry.manager;
    // Uses up the callbacks that registration leaves pending. Without this the callback count of 1
    // below could come from registration and not from the write.
    updateOnAudioThread(manager);
    HostListener host;
    registry.processor.addListener(&host);

    for (const auto& c : cases)
    {
        registry.log = {};
        LoggingListener listener(registry.log);
        manager.addParameterListener(c.id, &listener);

        manager.setValue(c.id, c.plainValue, false);

        EXPECT_FLOAT_EQ(manager.getValue(c.id), c.plainValue) << c.id;
        // This has to stop the test when it fails, because the next line reads element 0 of the
        // list.
        ASSERT_EQ(registry.log.listenerCalls.size(), 1u) << c.id;
        EXPECT_FLOAT_EQ(registry.log.listenerCalls[0].value, c.plainValue) << c.id;
        EXPECT_EQ(host.changes, 0) << c.id;

        updateOnAudioThread(manager);
        EXPECT_EQ(registry.log.callbackCount(c.id), 1) << c.id;

        juce::MemoryBlock saved;
        manager.saveState(saved);
        // Reads the saved bytes back as a tree and finds the parameter's child by its id. No
        // message loop runs between write and save, so saveState itself must pick up the latest
        // value.
        const auto tree = juce::ValueTree::readFromData(saved.getData(), saved.getSize());
        EXPECT_FLOAT_EQ(static_cast<float>(tree.getChildWithProperty("id", c.id).getProperty("value")), c.plainValue)
            << c.id;
        // The listener lives only for this pass of the loop, so it must leave the manager before
        // it is destroyed.
        manager.removeParameterListener(c.id, &listener);
    }

    // The same write with notification does reach the host: the count above can see it.
    manager.setValue("power", 0.0f, true);
    EXPECT_EQ(host.changes, 1);
    registry.processor.removeListener(&host);
}

// A set equal to the value the parameter shows (the user turning a knob to where a phrase's LFO
// holds it) is the user's like any other: the framework drops it, the registry must not.
TEST(ParameterRegistration, EverySetIsAChangeAlsoOneEqualToTheValueShown)
{
    auto intParam = floatParam("steps", 0.0f, 10.0f, 0.0f);
    intParam.type = ParamData::Int;
    auto choice = floatParam("mode", 0.0f, 2.0f, 0.0f);
    choice.type = ParamData::Choice;
    choice.choices = { "One", "Two", "Three" };
    Registry registry({ floatParam("mix", 0.0f, 100.0f, 50.0f, "%"), boolParam("power"), intParam, choice });
    auto& manager = registry.manager;

    // Counts the changes handed over on the audio thread, separately from the callbacks. The loops
    // below expect exactly one of each for every set.
    struct Observer : ParameterManager::ChangeObserver
    {
        void changeReachedAudioThread(const ParameterManager::Reader&, float) override { ++changes; }
        int changes = 0;
    } observer;
    // The manager gets a bare pointer to a local that is destroyed before the registry, so the end
    // of the test takes it back with nullptr.
    manager.setChangeObserver(&observer);
    updateOnAudioThread(manager);

    using Set = std::function<void(ParameterManager&, const juce::String&, float)>;
    struct Way
    {
        const char* name;
        Set set;
    };
    // Four routes by which a value can arrive. The second splits one change into two calls,
    // setting and then telling, and that pair must still count as a single change for listener,
    // callback and observer.
    const Way ways[] = {
        { "the host, told", [](ParameterManager& m, const juce::String& id, float position) {
             m.getParam(id)->setValueNotifyingHost(position);
         } },
        { "a host's wrapper: set, then told", [](ParameterManager& m, const juce::String& id, float position) {
             m.getParam(id)->setValue(position);
             m.getParam(id)->sendValueChangedMessageToListeners(position);
         } },
        { "the registry, quietly", [](ParameterManager& m, const juce::String& id, float position) {
             m.setNormValue(id, position, false);
         } },
        { "the registry, telling the host", [](ParameterManager& m, const juce::String& id, float position) {
             m.setNormValue(id, position, true);
         } },
    };
    struct Case
    {
        const char* id;
        float plainValue;
    };
    const Case cases[] = { { "mix", 25.0f }, { "power", 1.0f }, { "steps", 7.0f }, { "mode", 2.0f } };

    for (const auto& way : ways)
        for (const auto& c : cases)
        {
            SCOPED_TRACE(std::string(way.name) + ", " + c.id);
            auto* parameter = manager.getParam(c.id);
            // Puts the parameter back to its default and uses up that change before the listener
            // is added. The first set below is then a real move, for example mix from 50 to 25,
            // and the second goes from 25 to 25.
            manager.setNormValue(c.id, parameter->getDefaultValue(), true);
            updateOnAudioThread(manager);
            LoggingListener listener(registry.log);
            manager.addParameterListener(c.id, &listener);

            // Once to a new value, heard once; then to the same value again, heard again.
            for (int set = 1; set <= 2; ++set)
            {
                registry.log = {};
                observer.changes = 0;
                // The routes take positions, so the plain value is converted first: 25 of 0 to 100
                // becomes 0.25, and choice 2 of 0 to 2 becomes 1.
                way.set(manager, c.id, parameter->convertTo0to1(c.plainValue));
                EXPECT_EQ(registry.log.listenerCount(c.id), 1) << "set " << set;
                updateOnAudioThread(manager);
                EXPECT_EQ(registry.log.callbackCount(c.id), 1) << "set " << set;
                EXPECT_EQ(observer.changes, 1) << "set " << set;
                EXPECT_FLOAT_EQ(manager.getValue(c.id), c.plainValue) << "set " << set;
            }
            manager.removeParameterListener(c.id, &listener);
        }
    manager.setChangeObserver(nullptr);
}

//==============================================================================
class ChangeRouting : public ::testing::Test
{
protected:
    ChangeRouting()
        : registry({ floatParam("a", 0.0f, 10.0f, 0.0f), floatParam("b", 0.0f, 10.0f, 0.0f),
                     floatParam("c", 0.0f, 10.0f, 0.0f) })
    {
    }

    // Runs the registration pass, so that later updates only show later changes.
    void startAudio()
    {
        // Every callback runs on the first update even without a change, so the log is cleared
        // afterwards and not before.
        updateOnAudioThread(registry.manager);
        registry.log = {};
    }

    // Must stay ahead of the two references below. Members are initialised in the order of
    // declaration, and both bind to parts of this object.
    Registry registry;
    ParameterManager& manager = registry.manager;
    CallLog& log = registry.log;
};

// Skips startAudio on purpose, since the registration pass is what is being tested. The two writes
// to b merge into that pass and add no callback of their own.
TEST_F(ChangeRouting, FirstUpdateRunsEveryCallbackOnceWithTheCurrentValue)
{
    manager.setValue("b", 3.0f, true);
    manager.setValue("b", 4.0f, true);

    updateOnAudioThread(manager);

    ASSERT_EQ(log.callbacks.size(), 3u);
    for (const char* id : { "a", "b", "c" })
        EXPECT_EQ(log.callbackCount(id), 1) << id;
    // Index 1 is b, so this also pins the order of the first pass to the order of registration.
    // Only the later of its two values, 4, may appear.
    EXPECT_FLOAT_EQ(log.callbacks[1].value, 4.0f);

    log = {};
    updateOnAudioThread(manager);
    EXPECT_TRUE(log.callbacks.empty());
}

TEST_F(ChangeRouting, EditorChangesReachListenersOnceAndTheCallbackOnceWithTheFinalValue)
{
    startAudio();
    LoggingListener listener(log);
    manager.addParameterListener("a", &listener);

    for (float value : { 1.0f, 2.0f, 3.0f })
        manager.setValue("a", value, true);
    EXPECT_EQ(log.listenerCount("a"), 3);

    // The audio thread's replay runs the callback only: a listener lock taken there could
    // make it wait for the editor.
    updateOnAudioThread(manager);

    EXPECT_EQ(log.listenerCount("a"), 3);
    ASSERT_EQ(log.callbacks.size(), 1u);
    EXPECT_FLOAT_EQ(log.callbacks[0].value, 3.0f);
    manager.removeParameterListener("a", &listener);
}

// A second change to b replaces its value but keeps its place: b, a, b runs as b with 2 and then
// a. Queueing each write separately would give three callbacks.
TEST_F(ChangeRouting, CallbacksRunInTheOrderParametersFirstChanged)
{
    startAudio();

    manager.setValue("b", 1.0f, true);
    manager.setValue("a", 1.0f, true);
    manager.setValue("b", 2.0f, true);
    updateOnAudioThread(manager);

    ASSERT_EQ(log.callbacks.size(), 2u);
    EXPECT_EQ(log.callbacks[0].id, "b");
    EXPECT_FLOAT_EQ(log.callbacks[0].value, 2.0f);
    EXPECT_EQ(log.callbacks[1].id, "a");
}

TEST_F(ChangeRouting, AudioThreadWritesReachListenersOnceAndTheNextBlockOnce)
{
    LoggingListener listener(log);
    manager.addParameterListener("c", &listener);

    std::thread audio([&] {
        // The first update runs the registration callbacks, so the log is cleared between it and
        // the writes. The main thread waits in join meanwhile, so the log is used by one thread at
        // a time.
        manager.update();
        log = {};
        for (int i = 1; i <= 5; ++i)
            manager.setValue("c", static_cast<float>(i), false);
        // Checked before the next update: listeners have heard all five writes, but the callback
        // must not run inside setValue, even on the audio thread.
        EXPECT_EQ(log.listenerCount("c"), 5);
        EXPECT_TRUE(log.callbacks.empty());
        manager.update();
    });
    audio.join();

    EXPECT_EQ(log.listenerCount("c"), 5);
    ASSERT_EQ(log.callbacks.size(), 1u);
    EXPECT_FLOAT_EQ(log.callbacks[0].value, 5.0f);
    manager.removeParameterListener("c", &listener);
}

// The audio thread reads its modulated parameters through readers found once: each must read
// what a lookup by name reads on that thread, the audio thread's own decisions included.
TEST_F(ChangeRouting, ReadersReadWhatALookupByNameReadsOnEachThread)
{
    manager.setValue("a", 2.0f, true);
    // Takes the value expected for b because it depends on the calling thread: 6 on the audio
    // thread after its decision, 0 elsewhere. Over the range 0 to 10 the matching positions are
    // 0.6 and 0.
    auto expectReadersMatchLookups = [&](float expectedB) {
        for (const char* id : { "a", "b", "c" })
        {
            const auto reader = manager.findReader(id);
            EXPECT_TRUE(reader.isValid()) << id;
            EXPECT_FLOAT_EQ(manager.getValue(reader), manager.getValue(id)) << id;
            EXPECT_FLOAT_EQ(manager.getNormalizedValue(reader), manager.getNormalizedValue(id)) << id;
        }
        EXPECT_FLOAT_EQ(manager.getValue(manager.findReader("a")), 2.0f);
        EXPECT_FLOAT_EQ(manager.getValue(manager.findReader("b")), expectedB);
        EXPECT_FLOAT_EQ(manager.getNormalizedValue(manager.findReader("b")), expectedB / 10.0f);
    };

    std::thread audio([&] {
        manager.update();
        // Unlike setValue, this leaves the parameter itself untouched for now. Only reads on the
        // audio thread see the 6 at once.
        manager.setValueFromAudioThread("b", 6.0f, false);
        expectReadersMatchLookups(6.0f);
    });
    audio.join();
    // The parameter itself hears of the audio thread's decision only when the message thread
    // writes it: until then the other threads read the value it had.
    expectReadersMatchLookups(0.0f);

    // An unknown id and a default-built reader behave alike: both are invalid and read as 0, so a
    // caller may keep and read one without checking it first.
    for (const auto& reader : { manager.findReader("unregistered"), ParameterManager::Reader {} })
    {
        EXPECT_FALSE(reader.isValid());
        EXPECT_EQ(manager.getValue(reader), 0.0f);
        EXPECT_EQ(manager.getNormalizedValue(reader), 0.0f);
    }
}

// A change that finds its queue full must still reach its callback, or the engine stays out
// of step with the parameter.
TEST_F(ChangeRouting, ChangeThatFindsThePendingQueueFullIsNotLost)
{
    startAudio();
    LoggingListener listener(log);
    manager.addParameterListener("a", &listener);

    // Fills the queue with SIZE - 1 changes to b while no update empties it, so the change to a
    // that follows finds no room.
    for (int i = 0; i < ParameterManager::UpdateFifo::SIZE - 1; ++i)
        manager.setValue("b", static_cast<float>(i % 2), true);
    manager.setValue("a", 7.0f, true);
    // Listeners are called directly by the set, so a full queue cannot hold this call back.
    EXPECT_EQ(log.listenerCount("a"), 1);

    updateOnAudioThread(manager);

    EXPECT_EQ(log.callbackCount("a"), 1);
    EXPECT_FLOAT_EQ(log.lastCallbackValue("a"), 7.0f);
    // The many writes to b still end in one callback, so making up for the full queue must not run
    // callbacks twice.
    EXPECT_EQ(log.callbackCount("b"), 1);
    manager.removeParameterListener("a", &listener);
}

// The same demand for writes made on the audio thread itself. Filling the queue and emptying it
// both happen on that thread, with the registration pass finished first.
TEST_F(ChangeRouting, ChangeThatFindsTheAudioQueueFullIsNotLost)
{
    std::thread audio([&] {
        manager.update();
        log = {};
        for (int i = 0; i < ParameterManager::UpdateFifo::SIZE - 1; ++i)
            manager.setValue("b", static_cast<float>(i % 2), false);
        manager.setValue("c", 9.0f, false);
        manager.update();
    });
    audio.join();

    EXPECT_EQ(log.callbackCount("c"), 1);
    EXPECT_EQ(log.callbackCount("b"), 1);
}

TEST_F(ChangeRouting, ListenerListsIgnoreDuplicatesAndSurviveSelfRemoval)
{
    struct RemovingListener : ParameterManager::Listener
    {
        ParameterManager& manager;
        int calls = 0;
        explicit RemovingListener(ParameterManager& m) : manager(m) {}
        // Removes itself while the manager is still going through the list that called it. The
        // listeners after it in that same pass must still be reached.
        void parameterChanged(const juce::String& id, float) override
        {
            ++calls;
            manager.removeParameterListener(id, this);
        }
    };

    LoggingListener logging(log);
    RemovingListener removing(manager);
    manager.addParameterListener("a", &logging);
    manager.addParameterListener("a", &logging);
    manager.addParameterListener("a", &removing); // added last, so it runs first
    manager.addParameterListener("a", nullptr);

    // The first set calls both listeners, and the removing one leaves during it. The second
    // reaches only the logging one. It was added twice, yet its total is 2 and not 4, and the null
    // listener is ignored.
    manager.setValue("a", 1.0f, true);
    manager.setValue("a", 2.0f, true);
    EXPECT_EQ(removing.calls, 1);
    EXPECT_EQ(log.listenerCount("a"), 2);

    // One removal is enough although the listener was added twice, so the count stays at 2 after
    // the third set.
    manager.removeParameterListener("a", &logging);
    manager.setValue("a", 3.0f, true);
    EXPECT_EQ(log.listenerCount("a"), 2);

    // Adding or removing a listener for an unknown id throws, unlike reading its value, which
    // gives 0.
    EXPECT_THROW(manager.addParameterListener("missing", &logging), std::out_of_range);
    EXPECT_THROW(manager.removeParameterListener("missing", &logging), std::out_of_range);
}

//==============================================================================
TEST(ParameterLinks, MinimumGapPushesThePartnerAheadAndStopsAtTheEnds)
{
    struct Case
    {
        const char* label;
        const char* lower;
        const char* upper;
        float gap;
        float startLower, startUpper;
        const char* moved;
        float to;
        float expectedLower, expectedUpper;
    };
    // The moved side keeps its value and pushes the partner: low at 0.45 with a gap of 0.1 puts
    // high at 0.55. At an end the moved side gives way instead: low at 0.95 would need high at
    // 1.05, so high stops at 1 and low goes back to 0.9. Low at 0.35 needs only 0.45, so high
    // stays at 0.5. A gap of 0 lets the two meet but not cross.
    const Case cases[] = {
        { "low pushes high", "reverb_lo", "reverb_hi", 0.1f, 0.3f, 0.5f, "reverb_lo", 0.45f, 0.45f, 0.55f },
        { "low stops one gap short", "reverb_lo", "reverb_hi", 0.1f, 0.3f, 0.5f, "reverb_lo", 0.95f, 0.9f, 1.0f },
        { "high pushes low", "reverb_lo", "reverb_hi", 0.1f, 0.3f, 0.5f, "reverb_hi", 0.35f, 0.25f, 0.35f },
        { "high stops one gap above", "reverb_lo", "reverb_hi", 0.1f, 0.3f, 0.5f, "reverb_hi", 0.05f, 0.0f, 0.1f },
        { "far move leaves partner", "reverb_lo", "reverb_hi", 0.1f, 0.3f, 0.5f, "reverb_lo", 0.35f, 0.35f, 0.5f },
        { "start passes end", "sampleStart_0", "sampleEnd_0", 0.0f, 0.2f, 0.6f, "sampleStart_0", 0.8f, 0.8f, 0.8f },
        { "end passes start", "sampleStart_0", "sampleEnd_0", 0.0f, 0.2f, 0.6f, "sampleEnd_0", 0.1f, 0.1f, 0.1f },
    };

    for (const auto& c : cases)
    {
        // The gap is Normalised, so it is a distance between positions and not in Hz, although
        // both ranges are frequencies. The defaults put the pair at positions 0 and 1, so setting
        // the start positions never breaks the gap on the way.
        Registry registry({ frequencyParam(c.lower, 20.0f), frequencyParam(c.upper, 20000.0f) },
                          { LinkInfo(c.lower, c.upper, {}, LinkInfo::MinGap, LinkInfo::Normalised, c.gap) });
        auto& manager = registry.manager;

        std::thread audio([&] {
            manager.update();
            manager.setNormValue(c.upper, c.startUpper, true);
            manager.setNormValue(c.lower, c.startLower, true);
            manager.setNormValue(c.moved, c.to, true);
        });
        audio.join();
        // The results decided on the audio thread are still waiting here. The reads below happen
        // on another thread and see the pushed partner only after it has been written.
        settleLinks(manager);

        EXPECT_NEAR(manager.getNormalizedValue(c.lower), c.expectedLower, 1e-5f) << c.label;
        EXPECT_NEAR(manager.getNormalizedValue(c.upper), c.expectedUpper, 1e-5f) << c.label;
    }
}

TEST(ParameterLinks, LockedCopyFollowsBothWaysOnlyWhileLocked)
{
    Registry registry({ floatParam("delay_l_time", 0.0f, 2000.0f, 100.0f, "ms"),
                        floatParam("delay_r_time", 0.0f, 2000.0f, 100.0f, "ms"), boolParam("delay_lr_lock") },
                      { LinkInfo("delay_l_time", "delay_r_time", "delay_lr_lock", LinkInfo::Copy, LinkInfo::Plain, 0.0f) });
    auto& manager = registry.manager;

    // Each step is a change the audio thread makes (as a host's automation would).
    const auto onAudioThread = [&](const char* id, float value) {
        // Each step gets its own thread and is joined before the next begins, so there is never
        // more than one thread acting as the audio thread.
        std::thread audio([&] {
            manager.update();
            manager.setValue(id, value, true);
        });
        audio.join();
        settleLinks(manager);
    };

    onAudioThread("delay_l_time", 400.0f);
    EXPECT_FLOAT_EQ(manager.getValue("delay_r_time"), 100.0f) << "lock off";

    // Switching the lock on is itself enough to align the pair: right takes 400 from left, without
    // either time being moved again.
    onAudioThread("delay_lr_lock", 1.0f);
    EXPECT_FLOAT_EQ(manager.getValue("delay_r_time"), 400.0f) << "lock switched on";

    // The link is declared from left to right, but while locked a change on the target's side
    // travels back to the source as well.
    onAudioThread("delay_r_time", 250.0f);
    EXPECT_FLOAT_EQ(manager.getValue("delay_l_time"), 250.0f) << "right moves left";
}

// Blocks may decide many results before the message thread writes any; the last one is written,
// also when it equals the value the target still shows from before.
TEST(ParameterLinks, LastResultOfManyBlocksIsWrittenEvenWhenTheTargetStillShowsIt)
{
    Registry registry({ floatParam("a", 0.0f, 1.0f, 0.0f), floatParam("b", 0.0f, 1.0f, 0.0f) },
                      { LinkInfo("a", "b", {}, LinkInfo::Copy, LinkInfo::Plain, 0.0f) });
    auto& manager = registry.manager;

    // Each of the 300 blocks decides a new result for b, rising to 300 / 400 = 0.75, and none is
    // written while this thread runs. So b still shows 0 when the last result, also 0, is decided.
    std::thread audio([&] {
        for (int step = 1; step <= 300; ++step)
        {
            manager.update();
            manager.setValue("a", static_cast<float>(step) / 400.0f, false);
        }
        manager.update();
        manager.setValue("a", 0.0f, false); // what "b" still shows: nothing was written yet
    });
    audio.join();
    settleLinks(manager);

    EXPECT_FLOAT_EQ(manager.getValue("a"), 0.0f);
    // If the final result were dropped for being equal to what b shows, an earlier one such as
    // 0.75 would be written and b would end out of step with a.
    EXPECT_FLOAT_EQ(manager.getValue("b"), 0.0f);
}

TEST(ParameterLinks, ChainIsFollowedWithoutReapplyingTheFirstLink)
{
    Registry registry({ floatParam("a", 0.0f, 1.0f, 0.0f), floatParam("b", 0.0f, 1.0f, 0.0f),
                        floatParam("c", 0.0f, 1.0f, 0.0f) },
                      { LinkInfo("a", "b", {}, LinkInfo::Copy, LinkInfo::Plain, 0.0f),
                        LinkInfo("b", "c", {}, LinkInfo::Copy, LinkInfo::Plain, 0.0f) });
    auto& manager = registry.manager;
    LoggingListener listener(registry.log);
    for (const char* id : { "a", "b", "c" })
        manager.addParameterListener(id, &listener);

    std::thread audio([&] {
        manager.update();
        // Cleared after the registration pass and before the one write, so that each count below
        // belongs to the chain alone.
        registry.log = {};
        manager.setValue("a", 0.5f, true);
        manager.update();
    });
    audio.join();
    settleLinks(manager);

    for (const char* id : { "a", "b", "c" })
    {
        EXPECT_FLOAT_EQ(manager.getValue(id), 0.5f) << id;
        // A Copy link also works from target to source, so the change to b could be sent back to
        // a. A count of 2 would reveal such an echo, and 0 for c would mean that the chain stopped
        // after its first link.
        EXPECT_EQ(registry.log.listenerCount(id), 1) << id;
        EXPECT_EQ(registry.log.callbackCount(id), 1) << id;
    }
    for (const char* id : { "a", "b", "c" })
        manager.removeParameterListener(id, &listener);
}

TEST(ParameterLinks, MirrorMovesTheTargetTheOtherWayAndItsOffsetIsSaved)
{
    Registry registry({ floatParam("up", 0.0f, 1.0f, 0.6f), floatParam("down", 0.0f, 1.0f, 0.4f), boolParam("mirror") },
                      { LinkInfo("up", "down", "mirror", LinkInfo::Mirror, LinkInfo::Normalised, 0.0f) });
    auto& manager = registry.manager;

    std::thread audio([&] {
        manager.update();
        // Equal to the default, yet it still counts as a change. The order matters: up must be
        // known to the link before the lock is switched on, and the move to 0.7 must follow it.
        manager.setValue("up", 0.6f, true); // remembered before the lock engages
        manager.setValue("mirror", 1.0f, true);
        manager.setValue("up", 0.7f, true);
    });
    audio.join();
    settleLinks(manager);

    // With the lock on, up rose by 0.1 from 0.6 to 0.7, so down falls by the same amount, from 0.4
    // to 0.3.
    EXPECT_NEAR(manager.getValue("down"), 0.3f, 1e-6f);

    juce::MemoryBlock saved;
    manager.saveState(saved);
    const auto tree = juce::ValueTree::readFromData(saved.getData(), saved.getSize());
    // The offset is a property of the saved root itself, not of one of the children that hold the
    // parameters.
    EXPECT_NEAR(static_cast<float>(tree.getProperty("mirror_delta")), 0.4f, 1e-6f);
}

//==============================================================================
class ParameterState : public ::testing::Test
{
protected:
    ParameterState()
        : registry({ floatParam("gain", -24.0f, 24.0f, 0.0f, "dB"), floatParam("mix", 0.0f, 100.0f, 50.0f, "%"),
                     boolParam("power") })
    {
        // Finishes the registration pass, so that callbacks logged in the tests come from their
        // own changes or from loading.
        updateOnAudioThread(manager);
        registry.log = {};
    }

    // Takes a snapshot of the plain values of all three parameters, so that the state before
    // saving and after loading can be compared in one step.
    std::map<juce::String, float> values() const
    {
        return { { "gain", manager.getValue("gain") }, { "mix", manager.getValue("mix") }, { "power", manager.getValue("power") } };
    }

    Registry registry;
    ParameterManager& manager = registry.manager;
};

TEST_F(ParameterState, SaveHoldsTheLatestValuesAndLoadRestoresThem)
{
    manager.setValue("gain", 6.0f, true);
    manager.setValue("power", 1.0f, true);

    // Saved straight after the change, with no message loop to copy values into the tree.
    juce::MemoryBlock saved;
    manager.saveState(saved);
    const auto savedValues = values();

    manager.setValue("gain", -12.0f, true);
    manager.setValue("mix", 10.0f, true);
    // Uses up the changes made after saving. What the log holds after the load then comes from the
    // load alone.
    updateOnAudioThread(manager);
    registry.log = {};
    LoggingListener listener(registry.log);
    manager.addParameterListener("gain", &listener);

    ASSERT_TRUE(manager.loadState(saved.getData(), static_cast<int>(saved.getSize())));

    EXPECT_EQ(values(), savedValues);
    EXPECT_FLOAT_EQ(savedValues.at("gain"), 6.0f);
    // The listener hears of the restored value during loadState, before any update has run.
    EXPECT_EQ(registry.log.listenerCount("gain"), 1);

    // The load queues its changes for the audio thread like ordinary sets. This update runs the
    // callbacks for gain and mix, and does not call the listener a second time.
    updateOnAudioThread(manager);
    EXPECT_EQ(registry.log.listenerCount("gain"), 1);
    EXPECT_EQ(registry.log.callbackCount("gain"), 1);
    EXPECT_EQ(registry.log.callbackCount("mix"), 1);
    EXPECT_FLOAT_EQ(registry.log.lastCallbackValue("gain"), 6.0f);
    manager.removeParameterListener("gain", &listener);
}

TEST_F(ParameterState, SaveReplacesTheBlocksContents)
{
    juce::MemoryBlock fresh;
    manager.saveState(fresh);

    // Starts out far larger than the state needs. Equality of blocks covers size as well as bytes,
    // so appending to the old contents or leaving the tail in place would fail.
    juce::MemoryBlock reused(100000, true);
    manager.saveState(reused);

    EXPECT_EQ(reused, fresh);
}

TEST_F(ParameterState, BytesThatAreNotThisStateAreRefusedAndChangeNothing)
{
    manager.setValue("gain", 3.0f, true);
    // The reference for every case below. Gain is moved off its default first, so a refused load
    // that reset the parameters would show up as well.
    juce::MemoryBlock before;
    manager.saveState(before);

    juce::ValueTree wrongType("other_state");
    // The child is built like a real parameter entry, so only the root's type speaks against it.
    // If it were applied, gain would read -20 instead of 3.
    wrongType.appendChild(juce::ValueTree("PARAM").setProperty("id", "gain", nullptr).setProperty("value", -20.0f, nullptr),
                          nullptr);
    juce::MemoryOutputStream wrongTypeBytes;
    wrongType.writeToStream(wrongTypeBytes);

    const char garbage[] = "\x07not a value tree at all";
    // Right type, but counts the bytes cannot hold: the framework's reader would try to allocate them.
    const auto arrayBomb = HostileTrees::arrayDeclaring("test_state", "processor_order", 0x7fffffff);
    const auto childrenBomb = HostileTrees::childrenDeclaring("test_state", 0x60000000);

    // Holds plain pointers without owning them. The streams and buffers above must outlive the
    // table, which they do as locals declared earlier.
    struct Case
    {
        const char* label;
        const void* data;
        int size;
    };
    // The last checks before the two oversized trees separate pointer and size: a valid pointer
    // with no bytes, then a null pointer that claims 16. Each must be refused by itself.
    const Case cases[] = {
        { "garbage", garbage, static_cast<int>(sizeof(garbage)) },
        { "wrong type", wrongTypeBytes.getData(), static_cast<int>(wrongTypeBytes.getDataSize()) },
        { "empty", garbage, 0 },
        { "null", nullptr, 16 },
        { "array declaring 2^31-1 elements", arrayBomb.data(), static_cast<int>(arrayBomb.size()) },
        { "root declaring 0x60000000 children", childrenBomb.data(), static_cast<int>(childrenBomb.size()) },
    };

    for (const auto& c : cases)
    {
        EXPECT_FALSE(manager.loadState(c.data, c.size)) << c.label;

        juce::MemoryBlock after;
        manager.saveState(after);
        // Comparing the whole saved state covers more than the one value below. It also lets the
        // cases share one registry, since each must leave it just as it found it.
        EXPECT_EQ(after, before) << c.label;
        EXPECT_FLOAT_EQ(manager.getValue("gain"), 3.0f) << c.label;
    }
}

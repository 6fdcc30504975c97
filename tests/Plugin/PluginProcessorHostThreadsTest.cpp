#include "Plugin/Constants.h"
#include "Plugin/PluginProcessor.h"
#include "Plugin/HostLikeSession.h"
#include "Support/FixtureBank.h"
#include "Support/ProcessorFixtures.h"
#include "Support/SettledKeys.h"

#include <gtest/gtest.h>

#include <array>
#include <cmath>
#include <cstdint>
#include <functional>
#include <limits>
#include <memory>
#include <random>
#include <string>
#include <utility>
#include <vector>

// What the user sets while a phrase plays, driven as a host drives the instrument: the blocks on
// an audio thread of their own, the user's changes from the message thread between blocks or
// inside one (after its parameter update, or where a phrase ends), the message thread's delivery
// of what the audio thread decided at any of those points or never. Whatever the threads do, the
// values after the phrases are the ones the same changes give without a phrase, less the moves
// made during a phrase of a target whose LFO is on at that phrase's end (that target comes back
// to its value from the phrase start; a filter is still pushed by the other filter's moves). A
// move to the value a parameter shows is a move like any other, and one made after a load and
// before the block that takes the load in is a move after the load.
namespace
{
using Verod::Plugin::PluginAudioProcessor;
using Verod::Test::HostLikeSession;

constexpr double k_rate = 48000.0;
constexpr int k_block = 480;
constexpr std::array<int, 2> k_phraseNotes { 61, 63 };

// The targets moved: the two filters tied by their link, and the three mixes.
struct Target
{
    const char* id;
    std::array<const char*, 2> toggles; // its LFO's switch in phrase 0 and phrase 1
    const juce::Identifier* lfo;
};
const std::array<Target, 5> k_targets { {
    { "global_hi_pass", { "loCut_0", "loCut_1" }, &Verod::Plugin::Constants::LOCUT_LFO_ID },
    { "global_lo_pass", { "hiCut_0", "hiCut_1" }, &Verod::Plugin::Constants::HICUT_LFO_ID },
    { "Reverb_mix", { "reverb_0", "reverb_1" }, &Verod::Plugin::Constants::REVERB_LFO_ID },
    { "Delay_mix", { "delay_0", "delay_1" }, &Verod::Plugin::Constants::DELAY_LFO_ID },
    { "Modulation_mix", { "filter_0", "filter_1" }, &Verod::Plugin::Constants::MOD_LFO_ID },
} };
constexpr std::size_t k_numTargets = k_targets.size();
using Values = std::array<float, k_numTargets>;

struct Event
{
    enum Kind
    {
        Move,     // the user sets a target to a normalised position
        Toggle,   // a target's LFO in a phrase switched on (1) or off (0)
        Deliver,  // the message thread writes what the audio thread decided
        Save,     // a state saved, between blocks, once every change has reached the audio thread
        Load,     // an earlier save loaded, while the blocks go on, completing between blocks or inside one
        PhraseOn, // a phrase key pressed: starts, retriggers or switches
        PhraseOff,
        Blocks // blocks rendered; the first carries the keys and the landings since the last
    } kind;
    enum Where
    {
        Between,
        AfterUpdate,
        AtPhraseEnd
    } where = Between;
    int target = 0;
    int phrase = 0;
    float value = 0.0f; // a move's position; NaN: the position the parameter shows as the move lands
    int count = 1;
};

struct Sequence
{
    std::string name;
    Values start {}; // normalised
    std::array<std::array<bool, k_numTargets>, 2> lfosOn {};
    std::array<Values, 2> lfoPositions {};
    std::vector<Event> events;
};

const char* kindName(Event::Kind kind)
{
    constexpr std::array<const char*, 8> names { "move", "lfo", "deliver", "save", "load", "press", "release", "blocks" };
    return names[static_cast<std::size_t>(kind)];
}

std::string describe(const Sequence& s)
{
    juce::String text;
    text << "start";
    for (const float start : s.start)
        text << " " << start;
    text << ";";
    for (int p = 0; p < 2; ++p)
        for (std::size_t t = 0; t < k_numTargets; ++t)
            text << " " << k_targets[t].toggles[static_cast<std::size_t>(p)] << (s.lfosOn[static_cast<std::size_t>(p)][t] ? " on" : " off")
                 << " at " << s.lfoPositions[static_cast<std::size_t>(p)][t];
    text << ";";
    for (const auto& e : s.events)
    {
        text << " " << kindName(e.kind);
        if (e.kind == Event::Move)
            text << " " << k_targets[static_cast<std::size_t>(e.target)].id << " "
                 << (std::isnan(e.value) ? juce::String("to the shown value") : juce::String(e.value));
        if (e.kind == Event::Toggle)
            text << " " << k_targets[static_cast<std::size_t>(e.target)].toggles[static_cast<std::size_t>(e.phrase)]
                 << (e.value > 0.5f ? " on" : " off");
        if (e.kind == Event::PhraseOn || e.kind == Event::PhraseOff)
            text << " " << e.phrase;
        if (e.kind == Event::Load)
            text << " save " << e.count;
        if (e.kind == Event::Blocks)
            text << " " << e.count;
        if (e.where == Event::AfterUpdate)
            text << " (after the update)";
        if (e.where == Event::AtPhraseEnd)
            text << " (at the phrase end)";
    }
    return text.toStdString();
}

// A move as the audio thread takes it in: in the update of block `appliedAt`.
struct AppliedMove
{
    std::int64_t appliedAt;
    int target;
    float value;
};

// A phrase that played from the block it started in to the block it ended in, and which of its
// LFOs were on as the audio thread saw them when it ended.
struct PlayedPhrase
{
    std::int64_t startedIn = 0;
    std::int64_t endedIn = std::numeric_limits<std::int64_t>::max();
    int phrase = 0;
    std::array<bool, k_numTargets> lfosOnAtEnd {};
};

// The phrases of a run, heard on the audio thread.
class PhraseLog : public Verod::Core::Phrase::PhrasePlayer::Listener
{
public:
    PhraseLog(PluginAudioProcessor& p, const HostLikeSession& session) : m_processor(p), m_session(session)
    {
        m_processor.getPhrasePlayer().addListener(this);
    }
    ~PhraseLog() override { m_processor.getPhrasePlayer().removeListener(this); }

    // Read on the message thread between blocks only.
    const std::vector<PlayedPhrase>& phrases() const { return m_phrases; }

private:
    void phraseStarted(int phrase) override { m_phrases.push_back({ m_session.blocksRendered(), std::numeric_limits<std::int64_t>::max(), phrase, {} }); }
    void phraseEnded(int phrase) override
    {
        if (m_phrases.empty())
            return;
        auto& played = m_phrases.back();
        played.endedIn = m_session.blocksRendered();
        for (std::size_t t = 0; t < k_numTargets; ++t)
            played.lfosOnAtEnd[t] = m_processor.getParameterManager().getValue(k_targets[t].toggles[static_cast<std::size_t>(phrase)]) >= 0.5f;
    }

    PluginAudioProcessor& m_processor;
    const HostLikeSession& m_session;
    std::vector<PlayedPhrase> m_phrases;
};

using Verod::Test::savedValue;

class HostThreadsTest : public ::testing::Test
{
protected:
    static void SetUpTestSuite()
    {
        auto spec = Verod::Test::makeBankDescription(14);
        Verod::Test::installBank(Verod::Test::FixtureBank::fromDescription(spec, Verod::Test::monoSine16(440.0, k_rate, static_cast<int>(k_rate))),
                                 "Fixture.sbe");
    }

    void SetUp() override
    {
        processor = std::make_unique<PluginAudioProcessor>();
        processor->prepareToPlay(k_rate, k_block);
        ASSERT_TRUE(Verod::Test::waitForSettledKeys(*processor));
        session = std::make_unique<HostLikeSession>(*processor, k_block);
    }

    void TearDown() override { session.reset(); }

    ParameterManager& parameters() { return processor->getParameterManager(); }
    juce::RangedAudioParameter& param(std::size_t target) { return *parameters().getParam(k_targets[target].id); }
    float plain(std::size_t target, float position) { return param(target).convertFrom0to1(position); }
    void setNormalised(const char* id, float position) { parameters().setNormValue(id, position, true); }

    // A position that gives exactly the value the parameter holds: setting it is a set equal to
    // what the parameter shows, which the framework would drop.
    float shownPosition(std::size_t target)
    {
        auto& parameter = dynamic_cast<juce::AudioParameterFloat&>(param(target));
        float position = param(target).getValue();
        for (int step = 0; step < 16 && parameter.convertFrom0to1(position) != parameter.get(); ++step)
            position = std::nextafter(position, parameter.convertFrom0to1(position) < parameter.get() ? 2.0f : -1.0f);
        EXPECT_EQ(parameter.convertFrom0to1(position), parameter.get()) << k_targets[target].id;
        return position;
    }


    // Sets the targets as the sequence starts them, the low-pass before the high-pass so the link
    // pushes neither, every LFO switched off, and lets the audio thread take them in.
    void setStart(const Sequence& s)
    {
        for (const auto& target : k_targets)
            for (const auto* toggle : target.toggles)
                setNormalised(toggle, 0.0f);
        setNormalised(k_targets[0].id, 0.0f);
        session->blocks(1);
        setNormalised(k_targets[1].id, s.start[1]);
        for (std::size_t t = 0; t < k_numTargets; ++t)
            if (t != 1)
                setNormalised(k_targets[t].id, s.start[t]);
        session->blocks(2);
        session->deliver();
    }

    Values played()
    {
        Values values {};
        session->onAudioThread([&] {
            for (std::size_t t = 0; t < k_numTargets; ++t)
                values[t] = parameters().getValue(k_targets[t].id);
        });
        return values;
    }

    Values shown()
    {
        Values values {};
        for (std::size_t t = 0; t < k_numTargets; ++t)
            values[t] = param(t).convertFrom0to1(param(t).getValue());
        return values;
    }

    juce::MemoryBlock save()
    {
        juce::MemoryBlock state;
        processor->getStateInformation(state);
        return state;
    }

    struct Run
    {
        std::vector<AppliedMove> moves;
        std::vector<PlayedPhrase> phrases;
        // The saves in order, each with the index of the move it follows (moves[0..movesBefore)),
        // and whether a phrase played then (with its LFOs as they stood).
        struct SaveAt
        {
            juce::MemoryBlock state;
            std::int64_t block; // made before this block
            std::size_t movesBefore;
            std::size_t loadsBefore;
            std::array<bool, k_numTargets> lfosOn; // of the phrase playing then
        };
        std::vector<SaveAt> saves;
        // The loads in order: which save, and after how many moves.
        std::vector<std::pair<int, std::size_t>> loads;
        Values played {}, shown {}, saved {};
    };

    // Plays the sequence with its phrases, as a host would.
    Run playWithPhrases(const Sequence& s)
    {
        Run run;
        setStart(s);
        for (int p = 0; p < 2; ++p)
            for (std::size_t t = 0; t < k_numTargets; ++t)
            {
                setNormalised(k_targets[t].toggles[static_cast<std::size_t>(p)], s.lfosOn[static_cast<std::size_t>(p)][t] ? 1.0f : 0.0f);
                Verod::Test::setFlatLfo(*processor, p, *k_targets[t].lfo, s.lfoPositions[static_cast<std::size_t>(p)][t]);
            }
        session->blocks(1);

        PhraseLog log(*processor, *session);
        juce::MidiBuffer midi;
        std::vector<std::function<void()>> afterUpdate, atPhraseEnd;
        std::array<float, 2 * k_numTargets> toggles {};
        for (int p = 0; p < 2; ++p)
            for (std::size_t t = 0; t < k_numTargets; ++t)
                toggles[static_cast<std::size_t>(p) * k_numTargets + t] = s.lfosOn[static_cast<std::size_t>(p)][t] ? 1.0f : 0.0f;

        // A move's position is known once it lands (a move to the shown value reads it then).
        const auto land = [&](Event::Where where, std::function<void()> work, int target = -1,
                              std::shared_ptr<const float> value = {}) {
            const auto next = session->blocksRendered();
            if (where == Event::Between)
            {
                work();
                if (target >= 0)
                    run.moves.push_back({ next, target, *value });
                return;
            }
            auto& at = where == Event::AfterUpdate ? afterUpdate : atPhraseEnd;
            at.push_back([this, &run, work, target, value] {
                work();
                // Inside block n (or, if its point never came, just after it): the next update.
                if (target >= 0)
                    run.moves.push_back({ session->blocksRendered() + 1, target, *value });
            });
        };
        for (const auto& e : s.events)
        {
            const auto target = static_cast<std::size_t>(e.target);
            switch (e.kind)
            {
                case Event::Move:
                {
                    auto position = std::make_shared<float>(e.value);
                    land(e.where, [this, target, position] {
                        if (std::isnan(*position))
                            *position = shownPosition(target);
                        setNormalised(k_targets[target].id, *position);
                    }, e.target, position);
                    break;
                }
                case Event::Toggle:
                    land(e.where, [this, target, p = e.phrase, v = e.value] {
                        setNormalised(k_targets[target].toggles[static_cast<std::size_t>(p)], v);
                    });
                    toggles[static_cast<std::size_t>(e.phrase) * k_numTargets + target] = e.value;
                    break;
                case Event::Deliver:
                    land(e.where, [this] { session->deliver(); });
                    break;
                case Event::Save:
                {
                    const int playing = processor->getPhrasePlayer().getPhraseIndexPlaying();
                    Run::SaveAt at { save(), session->blocksRendered(), run.moves.size(), run.loads.size(), {} };
                    if (playing >= 0)
                        for (std::size_t t = 0; t < k_numTargets; ++t)
                            at.lfosOn[t] = toggles[static_cast<std::size_t>(playing) * k_numTargets + t] > 0.5f;
                    run.saves.push_back(std::move(at));
                    break;
                }
                case Event::Load:
                {
                    const auto& state = run.saves[static_cast<std::size_t>(e.count)].state;
                    session->load(state, e.where == Event::AfterUpdate);
                    run.loads.push_back({ e.count, run.moves.size() });
                    // The LFOs' switches come back as the state holds them.
                    for (int p = 0; p < 2; ++p)
                        for (std::size_t t = 0; t < k_numTargets; ++t)
                            toggles[static_cast<std::size_t>(p) * k_numTargets + t] =
                                savedValue(state, k_targets[t].toggles[static_cast<std::size_t>(p)]);
                    break;
                }
                case Event::PhraseOn:
                    midi.addEvent(juce::MidiMessage::noteOn(1, k_phraseNotes[static_cast<std::size_t>(e.phrase)], 1.0f), 0);
                    break;
                case Event::PhraseOff:
                    midi.addEvent(juce::MidiMessage::noteOff(1, k_phraseNotes[static_cast<std::size_t>(e.phrase)]), 0);
                    break;
                case Event::Blocks:
                    for (int i = 0; i < e.count; ++i)
                    {
                        HostLikeSession::Landings landings;
                        if (!afterUpdate.empty())
                            landings.afterUpdate = [all = afterUpdate] { for (const auto& f : all) f(); };
                        if (!atPhraseEnd.empty())
                            landings.atPhraseEnd = [all = atPhraseEnd] { for (const auto& f : all) f(); };
                        afterUpdate.clear();
                        atPhraseEnd.clear();
                        session->block(std::exchange(midi, {}), landings);
                    }
                    break;
            }
        }
        EXPECT_EQ(processor->getPhrasePlayer().getPhraseIndexPlaying(), -1) << "the sequence ends with no phrase playing";
        run.phrases = log.phrases();
        run.played = played();
        session->deliver();
        run.shown = shown();
        const auto after = save();
        for (std::size_t t = 0; t < k_numTargets; ++t)
            run.saved[t] = savedValue(after, k_targets[t].id);
        return run;
    }

    // The same moves and loads without a phrase, taken in by the audio thread in the same groups,
    // less the moves made during a phrase of a target whose LFO was on at its end. A run cut short
    // at a save (made before block `cut`) takes the phrase playing then as ending there, with its
    // LFOs as they stood. Returns the values played.
    Values withoutPhrases(const Sequence& s, const Run& run, std::size_t moveCount, std::size_t loadCount,
                          std::int64_t cut, const std::array<bool, k_numTargets>& lfosOnAtCut)
    {
        setStart(s);
        const auto dropped = [&](const AppliedMove& move) {
            for (const auto& phrase : run.phrases)
            {
                if (phrase.startedIn >= cut)
                    break;
                const bool endsAtCut = phrase.endedIn >= cut;
                const auto end = endsAtCut ? cut : phrase.endedIn;
                if (phrase.startedIn < move.appliedAt && move.appliedAt <= end)
                    return (endsAtCut ? lfosOnAtCut : phrase.lfosOnAtEnd)[static_cast<std::size_t>(move.target)];
            }
            return false;
        };
        std::size_t nextLoad = 0;
        const auto loadsUpTo = [&](std::size_t moves) {
            for (; nextLoad < loadCount && run.loads[nextLoad].second <= moves; ++nextLoad)
            {
                session->load(run.saves[static_cast<std::size_t>(run.loads[nextLoad].first)].state);
                session->block();
            }
        };
        std::int64_t group = -1;
        for (std::size_t i = 0; i < moveCount; ++i)
        {
            loadsUpTo(i);
            const auto& move = run.moves[i];
            if (move.appliedAt != group)
            {
                session->block();
                group = move.appliedAt;
            }
            if (!dropped(move))
                setNormalised(k_targets[static_cast<std::size_t>(move.target)].id, move.value);
        }
        loadsUpTo(moveCount);
        session->blocks(2);
        return played();
    }

    void check(const Sequence& s)
    {
        SCOPED_TRACE(s.name + ": " + describe(s));
        const auto run = playWithPhrases(s);
        const auto near = [](float value, float expected) {
            return std::abs(value - expected) <= 0.002f * std::abs(expected) + 0.01f;
        };
        for (std::size_t i = 0; i < run.saves.size(); ++i)
        {
            const auto& at = run.saves[i];
            const auto expected = withoutPhrases(s, run, at.movesBefore, at.loadsBefore, at.block, at.lfosOn);
            for (std::size_t t = 0; t < k_numTargets; ++t)
                EXPECT_PRED2(near, savedValue(at.state, k_targets[t].id), expected[t])
                    << k_targets[t].id << " saved by save " << i;
        }
        const auto expected = withoutPhrases(s, run, run.moves.size(), run.loads.size(),
                                             std::numeric_limits<std::int64_t>::max(), {});
        for (std::size_t t = 0; t < k_numTargets; ++t)
        {
            const auto* id = k_targets[t].id;
            EXPECT_PRED2(near, run.played[t], expected[t]) << id << " played after";
            EXPECT_PRED2(near, run.shown[t], expected[t]) << id << " shown after";
            EXPECT_PRED2(near, run.saved[t], expected[t]) << id << " saved after";
        }
    }

    std::unique_ptr<PluginAudioProcessor> processor;
    std::unique_ptr<HostLikeSession> session;
};

// Builders for the hand-written sequences.
Event move(int target, float position, Event::Where where = Event::Between)
{
    return { Event::Move, where, target, 0, position };
}
Event lfo(int target, bool on, Event::Where where = Event::Between, int phrase = 0)
{
    return { Event::Toggle, where, target, phrase, on ? 1.0f : 0.0f };
}
Event blocks(int count) { return { Event::Blocks, Event::Between, 0, 0, 0.0f, count }; }
Event deliver(Event::Where where = Event::Between) { return { Event::Deliver, where }; }
Event press(int phrase) { return { Event::PhraseOn, Event::Between, 0, phrase }; }
Event release(int phrase) { return { Event::PhraseOff, Event::Between, 0, phrase }; }
Event saveNow() { return { Event::Save }; }
Event loadSave(int index, Event::Where where = Event::Between) { return { Event::Load, where, 0, 0, 0.0f, index }; }
// A move to the position the parameter shows as the move lands.
Event moveToShown(int target, Event::Where where = Event::Between)
{
    return move(target, std::numeric_limits<float>::quiet_NaN(), where);
}

constexpr int k_hiPass = 0, k_loPass = 1, k_mix = 2, k_delayMix = 3, k_modulationMix = 4;

Sequence seeded(int n)
{
    std::mt19937 random(static_cast<std::uint32_t>(7000 + n));
    std::uniform_real_distribution<float> unit(0.0f, 1.0f);
    const auto chance = [&](int percent) { return static_cast<int>(random() % 100) < percent; };
    Sequence s;
    s.name = "seeded " + std::to_string(n);
    const float loPass = 0.1f + 0.9f * unit(random);
    s.start = { (loPass - 0.05f) * unit(random), loPass, unit(random), unit(random), unit(random) };
    for (auto& phrase : s.lfosOn)
        for (auto& on : phrase)
            on = chance(50);
    // Now and then an LFO flat at an end of its target's range.
    for (auto& phrase : s.lfoPositions)
        for (auto& position : phrase)
            position = chance(20) ? static_cast<float>(random() % 2) : 0.05f + 0.9f * unit(random);

    int playing = 0;
    int saves = 0;
    s.events = { press(0), blocks(2) };
    const int steps = 10 + static_cast<int>(random() % 8);
    for (int i = 0; i < steps; ++i)
    {
        const auto where = static_cast<Event::Where>(random() % 3);
        const int target = static_cast<int>(random() % k_numTargets);
        const int roll = static_cast<int>(random() % 100);
        if (roll < 40)
            s.events.push_back(chance(30) ? moveToShown(target, where) : move(target, unit(random), where));
        else if (roll < 55)
            s.events.push_back(lfo(target, chance(50), where, playing >= 0 ? playing : 0));
        else if (roll < 65)
            s.events.push_back(deliver(where));
        else if (roll < 72)
        {
            // Every change made so far has reached the audio thread.
            s.events.push_back(blocks(2));
            s.events.push_back(saveNow());
            ++saves;
        }
        else if (roll < 77 && saves > 0)
        {
            s.events.push_back(blocks(2));
            s.events.push_back(loadSave(static_cast<int>(random() % static_cast<unsigned>(saves)),
                                        chance(50) ? Event::AfterUpdate : Event::Between));
            // A move after the load and before the block that takes the load in.
            if (chance(50))
                s.events.push_back(move(static_cast<int>(random() % k_numTargets), unit(random)));
        }
        else if (roll < 85)
        {
            // A retrigger, a switch to the other phrase, or a start after a gap.
            const int phrase = playing >= 0 && chance(50) ? playing : static_cast<int>(random() % 2);
            s.events.push_back(press(phrase));
            playing = phrase;
        }
        else if (roll < 90 && playing >= 0)
        {
            s.events.push_back(release(playing));
            playing = -1;
        }
        s.events.push_back(blocks(1 + static_cast<int>(random() % 3)));
    }
    if (playing >= 0)
    {
        // The end, with something landing inside its block now and then.
        if (chance(50))
            s.events.push_back(move(static_cast<int>(random() % k_numTargets), unit(random),
                                    chance(50) ? Event::AfterUpdate : Event::AtPhraseEnd));
        s.events.push_back(release(playing));
        s.events.push_back(blocks(1));
        if (chance(50))
            s.events.push_back(deliver());
    }
    s.events.push_back(blocks(3));
    return s;
}

std::vector<Sequence> handWritten()
{
    const std::array<bool, k_numTargets> none {};
    const auto only = [](int target) {
        std::array<bool, k_numTargets> on {};
        on[static_cast<std::size_t>(target)] = true;
        return on;
    };
    const std::array<bool, k_numTargets> bothFilters { true, true, false, false, false };
    const Values lfoPositions { 0.7f, 0.4f, 0.8f, 0.6f, 0.2f };
    const Values start { 0.2f, 0.9f, 0.5f, 0.4f, 0.6f };
    std::vector<Sequence> sequences {
        { "a move in the block the phrase ends in, delivered before the next block",
          start, { only(k_hiPass), none }, { lfoPositions, lfoPositions },
          { press(0), blocks(3), move(k_hiPass, 0.5f, Event::AfterUpdate), release(0), blocks(1), deliver(), blocks(2) } },
        { "the same at the phrase end", start, { only(k_hiPass), none }, { lfoPositions, lfoPositions },
          { press(0), blocks(3), move(k_hiPass, 0.5f, Event::AtPhraseEnd), release(0), blocks(1), deliver(), blocks(2) } },
        { "a move while the LFO holds the filter, delivered, the LFO then off", start,
          { only(k_hiPass), none }, { lfoPositions, lfoPositions },
          { press(0), blocks(3), move(k_hiPass, 0.5f, Event::AfterUpdate), blocks(1), deliver(), blocks(1),
            lfo(k_hiPass, false), blocks(2), deliver(), release(0), blocks(2) } },
        { "a load in the first blocks of a phrase, both filters' LFOs on", { 0.3f, 0.6f, 0.5f, 0.4f, 0.6f },
          { bothFilters, none }, { lfoPositions, lfoPositions },
          { saveNow(), move(k_loPass, 0.9f), blocks(2), press(0), blocks(1), loadSave(0), blocks(2), release(0),
            blocks(2), deliver() } },
        { "a mix set with its LFO off, the LFO on, then off", { 0.2f, 0.9f, 0.3f, 0.4f, 0.6f }, { none, none },
          { lfoPositions, lfoPositions },
          { press(0), blocks(2), move(k_mix, 0.6f), blocks(2), lfo(k_mix, true), blocks(2), deliver(),
            lfo(k_mix, false), blocks(2), release(0), blocks(2), deliver() } },
        { "a mix set while its LFO holds it, the LFO then off", { 0.2f, 0.9f, 0.3f, 0.4f, 0.6f }, { only(k_mix), none },
          { lfoPositions, lfoPositions },
          { press(0), blocks(2), deliver(), move(k_mix, 0.6f), blocks(2), deliver(), lfo(k_mix, false), blocks(2),
            release(0), blocks(2), deliver() } },
    };

    // Each target held by its LFO at an end of its range, shown there, and set by the user to
    // what it shows; the LFO then off: the user's value stays after the phrase.
    struct AtAnEnd
    {
        int target;
        float end;
    };
    for (const auto [target, end] : { AtAnEnd { k_mix, 1.0f }, AtAnEnd { k_delayMix, 1.0f }, AtAnEnd { k_modulationMix, 0.0f },
                                      AtAnEnd { k_hiPass, 0.0f }, AtAnEnd { k_loPass, 1.0f } })
    {
        auto positions = lfoPositions;
        positions[static_cast<std::size_t>(target)] = end;
        sequences.push_back({ std::string("set to the value its LFO holds at a range end, the LFO then off: ")
                                  + k_targets[static_cast<std::size_t>(target)].id,
                              { 0.2f, 0.6f, 0.3f, 0.3f, 0.7f }, { only(target), none }, { positions, positions },
                              { press(0), blocks(2), deliver(), moveToShown(target), blocks(1), lfo(target, false),
                                blocks(2), release(0), blocks(2), deliver() } });
    }

    // A move after a load and before the block that takes the load in, the load completing
    // inside a block or between two: a move after the load, not part of the phrase's new start.
    for (const int target : { k_mix, k_hiPass })
        for (const bool lfoOnAtEnd : { true, false })
            for (const auto where : { Event::AfterUpdate, Event::Between })
            {
                std::vector<Event> events { press(0), blocks(2), saveNow(), move(target, 0.8f), blocks(2),
                                            loadSave(0, where), move(target, 0.096f), blocks(2) };
                if (!lfoOnAtEnd)
                    events.push_back(lfo(target, false));
                for (const auto& e : { blocks(1), release(0), blocks(2), deliver() })
                    events.push_back(e);
                sequences.push_back({ std::string("a move in a load's gap, the LFO ") + (lfoOnAtEnd ? "on" : "off")
                                          + " at the end: " + k_targets[static_cast<std::size_t>(target)].id,
                                      { 0.2f, 0.9f, 0.543f, 0.4f, 0.6f }, { only(target), none },
                                      { lfoPositions, lfoPositions }, std::move(events) });
            }
    return sequences;
}

TEST_F(HostThreadsTest, WhatTheUserSetsDuringPhrasesEndsAsWithoutThem)
{
    for (const auto& s : handWritten())
        check(s);
#if defined(__SANITIZE_THREAD__)
    constexpr int seededCount = 8;
#else
    constexpr int seededCount = 60;
#endif
    for (int n = 0; n < seededCount; ++n)
        check(seeded(n));
}

} // namespace

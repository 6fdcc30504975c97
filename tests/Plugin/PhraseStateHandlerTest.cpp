/*
 * Checks the handler that keeps phrase steps and LFO curves in a ValueTree, reports edits to
 * listeners and passes them to the phrase player through a job queue. Edits made through the
 * handler, directly in the tree or by loading a whole state queue jobs, and audioThreadUpdate
 * applies these to the player. The tests follow both sides: the recorded listener calls and queue
 * length on one, the notes the player then produces on the other. They also feed in full, missing
 * and out-of-range content.
 */
#include "Plugin/PhraseStateHandler.h"

#include "Plugin/Constants.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <functional>
#include <string>
#include <vector>

using Verod::Core::Phrase::PhrasePlayer;
using Verod::Plugin::PhraseStateHandler;
namespace Constants = Verod::Plugin::Constants;

namespace
{
// Turns each call into a line of text, so that one vector comparison checks kind, order and
// arguments together. Added nodes are logged without their values.
struct RecordingListener : PhraseStateHandler::Listener
{
    std::vector<std::string> calls;

    void sampleStepChanged(int phrase, int step, int note) override
    {
        calls.push_back("step " + std::to_string(phrase) + " " + std::to_string(step) + " " + std::to_string(note));
    }
    void lfoNodeChanged(juce::Identifier lfo, int phrase, int node, float pos, float val, float curve) override
    {
        calls.push_back("changed " + describe(lfo, phrase, node) + " " + juce::String(pos).toStdString() + " "
                        + juce::String(val).toStdString() + " " + juce::String(curve).toStdString());
    }
    void lfoNodeAdded(juce::Identifier lfo, int phrase, int node, float, float, float) override
    {
        calls.push_back("added " + describe(lfo, phrase, node));
    }
    void lfoNodeRemoved(juce::Identifier lfo, int phrase, int node) override
    {
        calls.push_back("removed " + describe(lfo, phrase, node));
    }
    void stateWasReset() override { calls.push_back("reset"); }

    static std::string describe(const juce::Identifier& lfo, int phrase, int node)
    {
        return lfo.toString().toStdString() + " " + std::to_string(phrase) + " " + std::to_string(node);
    }
};

// The order is relied on: entry i is child i + 1 of every phrase tree, after the step tree, so the
// pitch LFO is child 2. The number is the LFO's default normalised value.
const std::vector<std::pair<juce::Identifier, float>> k_lfos {
    { Constants::DELAY_LFO_ID, 0.0f }, { Constants::PITCH_LFO_ID, 0.5f },  { Constants::MOD_LFO_ID, 0.0f },
    { Constants::VOL_LFO_ID, 1.0f },   { Constants::REVERB_LFO_ID, 0.0f }, { Constants::HICUT_LFO_ID, 1.0f },
    { Constants::LOCUT_LFO_ID, 0.0f },
};

class PhraseStateHandlerTest : public ::testing::Test
{
protected:
    PhraseStateHandlerTest()
    {
        // Each LFO is registered on both sides, because the jobs the handler queues for it must
        // find a place in the player.
        for (const auto& [id, defaultValue] : k_lfos)
        {
            m_handler.registerLfoState(id, defaultValue);
            m_player.registerLfoState(id);
        }
        m_player.initialize(48000.0, 512);
        // Attached last, so the calls recorded in a test do not include the building of the
        // layout.
        m_handler.addListener(&m_listener);
    }
    // The listener is declared after the handler and is destroyed before it, so it is detached
    // here.
    ~PhraseStateHandlerTest() override { m_handler.removeListener(&m_listener); }

    juce::ValueTree stepTree(int phrase) const
    {
        // A name that is not found gives an invalid tree, not a failure.
        return m_state.getChildWithName("phrase_tree_" + juce::String(phrase)).getChildWithName("sample_step_tree");
    }
    juce::ValueTree lfoTree(int phrase, const juce::Identifier& lfo) const
    {
        return m_state.getChildWithName("phrase_tree_" + juce::String(phrase)).getChildWithName(lfo);
    }

    // A copy of the current state with every step of `phrase` set to `note`, loaded as a host
    // restore would load it.
    void loadStateWithSteps(int phrase, int note)
    {
        // The edits go into a detached copy, so the handler hears nothing until the copy is
        // assigned.
        auto copy = m_state.createCopy();
        auto steps = copy.getChildWithName("phrase_tree_" + juce::String(phrase)).getChildWithName("sample_step_tree");
        for (int step = 0; step < 16; ++step)
            steps.setProperty(juce::Identifier(juce::String(step)), note, nullptr);
        // Assigning to the tree that listeners are attached to makes JUCE report a redirect, not
        // single property changes; this is how the handler learns of a load.
        m_state = copy;
    }

    // The first note the phrase plays once started: what the audio side holds for its steps.
    int firstNotePlayed(int phrase)
    {
        // Reads the player only, so queued changes must have been applied by audioThreadUpdate
        // first. The search covers 200 blocks of 512 samples, 102400 samples or about 2.1 seconds
        // at 48 kHz, and gives -1 if no note starts.
        auto& player = m_player.getPhrase(phrase);
        player.start();
        for (int block = 0; block < 200; ++block)
        {
            juce::MidiBuffer midi;
            player.process(120.0, 0.0, 512, 0, 512, midi);
            for (const auto event : midi)
                if (event.getMessage().isNoteOn())
                    return event.getMessage().getNoteNumber();
        }
        return -1;
    }

    // The handler is built from the state and the player, so both are declared before it and
    // outlive it.
    juce::ValueTree m_state { "verod_state" };
    PhrasePlayer m_player;
    PhraseStateHandler m_handler { m_state, m_player };
    RecordingListener m_listener;
};

TEST_F(PhraseStateHandlerTest, NewHandlerBuildsTheLayoutWithoutQueueingJobs)
{
    EXPECT_EQ(m_handler.getNumQueuedJobs(), 0);
    for (int phrase = 0; phrase < 5; ++phrase)
    {
        const auto phraseTree = m_state.getChildWithName("phrase_tree_" + juce::String(phrase));
        // One step tree plus seven LFO trees. The check stops the test on failure, since the lines
        // below address the children by index.
        ASSERT_EQ(phraseTree.getNumChildren(), 8) << "phrase " << phrase;
        EXPECT_EQ(phraseTree.getChild(0).getType().toString(), "sample_step_tree");
        EXPECT_EQ(static_cast<int>(stepTree(phrase)["phrase_index"]), phrase);
        // A step without a note reads as -1.
        for (int step = 0; step < 16; ++step)
            EXPECT_EQ(m_handler.getKeyStepMidiNote(phrase, step), -1);
        for (size_t lfo = 0; lfo < k_lfos.size(); ++lfo)
        {
            const auto tree = phraseTree.getChild(static_cast<int>(lfo) + 1);
            EXPECT_EQ(tree.getType(), k_lfos[lfo].first);
            EXPECT_EQ(static_cast<int>(tree["phrase_index"]), phrase);
            // A curve holds at most twenty nodes. Ids 0 and 1 are in use from the start, which
            // leaves 18 free ids, beginning with 2.
            EXPECT_EQ(tree["avail_nodes"].size(), 18);
            EXPECT_EQ(static_cast<int>(tree["avail_nodes"][0]), 2);
            EXPECT_EQ(m_handler.getActiveNodeIds(k_lfos[lfo].first, phrase), juce::Array<int>({ 0, 1 }));
        }
    }
    EXPECT_FLOAT_EQ(m_handler.getDefNormVal(Constants::VOL_LFO_ID), 1.0f);
    EXPECT_FLOAT_EQ(m_handler.getDefNormVal("lfo_unknown"), 0.0f);
    EXPECT_TRUE(m_listener.calls.empty());
}

TEST_F(PhraseStateHandlerTest, NodeIdsComeFromTheFrontAndReturnAtTheBack)
{
    // Free ids form a queue. After 2 and 3 are handed out, the removed 2 goes to the back, so the
    // next node gets 4. Three additions and one removal make the four jobs checked below.
    EXPECT_EQ(m_handler.addLfoNode(Constants::PITCH_LFO_ID, 0, 0.3f, 0.2f), 2);
    EXPECT_EQ(m_handler.addLfoNode(Constants::PITCH_LFO_ID, 0, 0.6f, 0.2f), 3);
    EXPECT_TRUE(m_handler.removeLfoNode(Constants::PITCH_LFO_ID, 0, 2));
    EXPECT_EQ(m_handler.addLfoNode(Constants::PITCH_LFO_ID, 0, 0.4f, 0.2f), 4);

    EXPECT_EQ(m_listener.calls, (std::vector<std::string> { "added lfo_pitch 0 2", "added lfo_pitch 0 3",
                                                            "removed lfo_pitch 0 2", "added lfo_pitch 0 4" }));
    EXPECT_EQ(m_handler.getNumQueuedJobs(), 4);
}

TEST_F(PhraseStateHandlerTest, NodeOperationsOnMissingTreesChangeNothing)
{
    // Uses up all 18 free ids; with the two initial nodes the curve is then full.
    for (int i = 0; i < 18; ++i)
        ASSERT_GE(m_handler.addLfoNode(Constants::MOD_LFO_ID, 2, 0.5f, 0.5f), 0);
    // The additions above are still queued, so the later check compares with this count and not
    // with zero.
    const int jobs = m_handler.getNumQueuedJobs();
    m_listener.calls.clear();

    float pos = -1.0f, val = -1.0f, curve = -1.0f;
    EXPECT_EQ(m_handler.addLfoNode(Constants::MOD_LFO_ID, 2, 0.5f, 0.5f), -1) << "twenty nodes already";
    EXPECT_EQ(m_handler.addLfoNode("lfo_unknown", 2, 0.5f, 0.5f), -1);
    // Phrase 3 still has only nodes 0 and 1, so node 7 cannot be removed, set or read, and a
    // failed read leaves the output variables as they were.
    EXPECT_FALSE(m_handler.removeLfoNode(Constants::MOD_LFO_ID, 3, 7));
    EXPECT_FALSE(m_handler.setLfoNodeValues(Constants::MOD_LFO_ID, 3, 7, 0.1f, 0.1f, 0.1f));
    EXPECT_FALSE(m_handler.getLfoNodeValues(Constants::MOD_LFO_ID, 3, 7, pos, val, curve));
    EXPECT_EQ(pos, -1.0f);
    // Valid phrases are 0 to 4 and valid steps 0 to 15; the calls from here on step just outside,
    // or well outside, those ranges.
    EXPECT_EQ(m_handler.addLfoNode(Constants::MOD_LFO_ID, 5, 0.5f, 0.5f), -1);
    EXPECT_EQ(m_handler.getKeyStepMidiNote(7, 0), -1);
    m_handler.setKeyStepMidiNote(-1, 0, 60);
    m_handler.setKeyStepMidiNote(0, 16, 60);

    EXPECT_TRUE(m_listener.calls.empty());
    EXPECT_EQ(m_handler.getNumQueuedJobs(), jobs);
}

TEST_F(PhraseStateHandlerTest, SettingNodeValuesReportsOnlyRealChangesPositionFirst)
{
    // Node 1 already holds exactly these values. The result is true because the node exists, not
    // because something changed.
    EXPECT_TRUE(m_handler.setLfoNodeValues(Constants::VOL_LFO_ID, 1, 1, 1.0f, 1.0f, 0.5f));
    EXPECT_TRUE(m_listener.calls.empty());
    EXPECT_EQ(m_handler.getNumQueuedJobs(), 0);

    EXPECT_TRUE(m_handler.setLfoNodeValues(Constants::VOL_LFO_ID, 1, 1, 0.75f, 0.25f, 0.125f));
    // The three values are written one after another, and each report carries the node as it
    // stands at that moment. The first therefore shows the new position 0.75 beside the old value
    // 1 and curve 0.5.
    EXPECT_EQ(m_listener.calls, (std::vector<std::string> { "changed lfo_vol 1 1 0.75 1 0.5",
                                                            "changed lfo_vol 1 1 0.75 0.25 0.5",
                                                            "changed lfo_vol 1 1 0.75 0.25 0.125" }));
    EXPECT_EQ(m_handler.getNumQueuedJobs(), 3);

    float pos = 0.0f, val = 0.0f, curve = 0.0f;
    ASSERT_TRUE(m_handler.getLfoNodeValues(Constants::VOL_LFO_ID, 1, 1, pos, val, curve));
    EXPECT_EQ(std::vector<float>({ pos, val, curve }), std::vector<float>({ 0.75f, 0.25f, 0.125f }));
}

TEST_F(PhraseStateHandlerTest, StepChangesReachTheListenersAndThePlayer)
{
    m_handler.setKeyStepMidiNote(2, 0, 64);
    // Writing the value already there triggers no ValueTree callback. Writing 3 is a real change,
    // but the property is not a step, so neither a call nor a job follows. The queued note still
    // goes to phrase 2.
    stepTree(2).setProperty("phrase_index", 2, nullptr);
    stepTree(2).setProperty("phrase_index", 3, nullptr);
    EXPECT_EQ(m_listener.calls, (std::vector<std::string> { "step 2 0 64" }));
    EXPECT_EQ(m_handler.getNumQueuedJobs(), 1);

    m_handler.audioThreadUpdate();
    EXPECT_EQ(m_handler.getNumQueuedJobs(), 0);
    EXPECT_EQ(firstNotePlayed(2), 64);
}

TEST_F(PhraseStateHandlerTest, StateLoadQueuesTheWholeContent)
{
    loadStateWithSteps(1, 50);
    // A load queues one job per step and one per LFO curve: 80 + 35 = 115. Steps without a note
    // count too.
    EXPECT_EQ(m_handler.getNumQueuedJobs(), 5 * 16 + 5 * 7);
    // The reset call comes after the reports of the single steps, so a listener that acts on it
    // sees the whole new state.
    EXPECT_EQ(m_listener.calls.back(), "reset");
    EXPECT_EQ(std::count(m_listener.calls.begin(), m_listener.calls.end(), "step 1 15 50"), 1);

    m_handler.audioThreadUpdate();
    EXPECT_EQ(firstNotePlayed(1), 50);
}

TEST_F(PhraseStateHandlerTest, StateLoadsBeyondTheQueueStillDeliverTheNewestContent)
{
    // Nothing drains the queue: 115 jobs per load fill it during the eighteenth load.
    for (int load = 0; load < 20; ++load)
        loadStateWithSteps(0, 40 + load);
    // Seventeen loads queue 17 * 115 = 1955 jobs and the eighteenth would bring 2070, so the count
    // stops at 2047, the most the queue holds.
    EXPECT_EQ(m_handler.getNumQueuedJobs(), 2047);

    // This edit arrives while the queue is full, so it cannot travel as a job of its own. The
    // update must still yield 70, not 59 from the last load or an older note from the queue.
    m_handler.setKeyStepMidiNote(0, 0, 70);
    m_handler.audioThreadUpdate();
    EXPECT_EQ(firstNotePlayed(0), 70);

    // Once the audio side has caught up, changes travel as jobs again.
    m_handler.setKeyStepMidiNote(3, 0, 71);
    EXPECT_EQ(m_handler.getNumQueuedJobs(), 1);
    m_handler.audioThreadUpdate();
    EXPECT_EQ(firstNotePlayed(3), 71);
}

TEST_F(PhraseStateHandlerTest, ForeignStateValuesAreLeftOutOrLimited)
{
    // Each case damages a copy of a good state and names the number of jobs that loading it should
    // queue.
    struct Case
    {
        const char* label;
        std::function<void(juce::ValueTree&)> edit;
        int expectedJobs;
    };
    const int all = 5 * 16 + 5 * 7;
    // The lost jobs show how much a bad value costs: a wrong phrase index on a step tree drops its
    // 16 steps, a note of 300 drops one step, and a wrong phrase index on an LFO tree drops that
    // one curve.
    const std::vector<Case> cases {
        { "phrase index out of range", [](juce::ValueTree& s) { s.getChild(1).getChild(0).setProperty("phrase_index", 7, nullptr); },
          all - 16 },
        { "step value out of range", [](juce::ValueTree& s) { s.getChild(0).getChild(0).setProperty("3", 300, nullptr); }, all - 1 },
        { "LFO phrase index out of range", [](juce::ValueTree& s) { s.getChild(0).getChild(1).setProperty("phrase_index", -3, nullptr); },
          all - 1 },
        { "unregistered LFO", [](juce::ValueTree& s)
          {
              // Takes over the content of a registered LFO, so that only the name is foreign. The
              // extra tree adds no job.
              juce::ValueTree unknown { "lfo_unknown" };
              unknown.copyPropertiesAndChildrenFrom(s.getChild(0).getChild(1), nullptr);
              s.getChild(0).appendChild(unknown, nullptr);
          },
          all },
        { "more than twenty nodes and values out of range", [](juce::ValueTree& s)
          {
              auto lfo = s.getChild(0).getChild(2);
              // Ids 2 to 29 join the existing 0 and 1, making 30 nodes for 20 places. Even ids get
              // a position of 5, odd ids NaN, and the curve value is text. The curve still counts
              // as one job.
              for (int id = 2; id < 30; ++id)
              {
                  juce::ValueTree node { juce::Identifier(juce::String(id)) };
                  node.setProperty("node_pos", id % 2 == 0 ? 5.0 : std::nan(""), nullptr);
                  node.setProperty("node_val", -2.0, nullptr);
                  node.setProperty("node_curve_val", "text", nullptr);
                  lfo.appendChild(node, nullptr);
              }
          },
          all },
    };

    const auto base = m_state.createCopy();
    for (const auto& c : cases)
    {
        // Every case starts from the undamaged state, so no edit carries over into the next one.
        auto copy = base.createCopy();
        c.edit(copy);
        m_state = copy;
        EXPECT_EQ(m_handler.getNumQueuedJobs(), c.expectedJobs) << c.label;
        // A job the player has no place for would end the process here.
        m_handler.audioThreadUpdate();
    }

    // The state of the last case is still loaded, so this is the overfilled pitch curve. All
    // twenty entries must be in use and limited to 0 to 1.
    auto curve = PhraseStateHandler::createLfoPosInfoFromLfoTree(lfoTree(0, Constants::PITCH_LFO_ID));
    for (const auto& node : curve)
    {
        EXPECT_TRUE(node.Active);
        // Comparisons with NaN are false, so a NaN that got through would fail here as well.
        EXPECT_TRUE(node.Pos >= 0.0f && node.Pos <= 1.0f);
        EXPECT_TRUE(node.Val >= 0.0f && node.Val <= 1.0f);
        EXPECT_TRUE(node.CurveVal >= 0.0f && node.CurveVal <= 1.0f);
    }
    // A step change of a foreign step name reaches nobody.
    m_listener.calls.clear();
    // Step names run from 0 to 15 without leading zeros, so 07 is not taken for step 7.
    stepTree(0).setProperty("16", 60, nullptr);
    stepTree(0).setProperty("07", 60, nullptr);
    EXPECT_TRUE(m_listener.calls.empty());
}

TEST_F(PhraseStateHandlerTest, CurveIsSortedWithInactiveEntriesLast)
{
    // Gets id 2 but lies between nodes 0 and 1, so the result shows sorting by position and not by
    // id.
    m_handler.addLfoNode(Constants::DELAY_LFO_ID, 4, 0.5f, 0.9f);
    const auto curve = PhraseStateHandler::createLfoPosInfoFromLfoTree(lfoTree(4, Constants::DELAY_LFO_ID));
    EXPECT_EQ(std::vector<float>({ curve[0].Pos, curve[1].Pos, curve[2].Pos }), std::vector<float>({ 0.0f, 0.5f, 1.0f }));
    EXPECT_FLOAT_EQ(curve[1].Val, 0.9f);
    EXPECT_TRUE(curve[2].Active);
    // Unused entries sit at position 1 too, so the real end node at 1 has to come before them; the
    // check of entry 19 covers the last one.
    EXPECT_FALSE(curve[3].Active);
    EXPECT_FLOAT_EQ(curve[19].Pos, 1.0f);
}

TEST_F(PhraseStateHandlerTest, CopyPasteAndResetOfModulation)
{
    m_handler.pasteModulation(3, Constants::VOL_LFO_ID);
    EXPECT_TRUE(m_listener.calls.empty()) << "nothing copied yet";

    // One phrase below and one above the valid range; copying, pasting and resetting there must
    // all be without effect.
    for (const int phrase : { -1, 5 })
    {
        m_handler.copyModulation(phrase, Constants::PITCH_LFO_ID);
        m_handler.pasteModulation(phrase, Constants::PITCH_LFO_ID);
        m_handler.resetModulation(phrase, Constants::PITCH_LFO_ID);
    }
    EXPECT_TRUE(m_listener.calls.empty());

    m_handler.addLfoNode(Constants::PITCH_LFO_ID, 0, 0.5f, 0.8f);
    m_handler.copyModulation(0, Constants::PITCH_LFO_ID);
    m_listener.calls.clear();
    m_handler.pasteModulation(3, Constants::VOL_LFO_ID);

    const auto pasted = lfoTree(3, Constants::VOL_LFO_ID);
    // The phrase index stays that of the target, while the default value 0.5 comes from the copied
    // pitch curve and replaces the volume LFO's 1. Three nodes in use leave 17 free ids.
    EXPECT_EQ(static_cast<int>(pasted["phrase_index"]), 3);
    EXPECT_FLOAT_EQ(static_cast<float>(pasted["def_norm_val"]), 0.5f);
    EXPECT_EQ(pasted["avail_nodes"].size(), 17);
    EXPECT_EQ(m_handler.getActiveNodeIds(Constants::VOL_LFO_ID, 3), juce::Array<int>({ 0, 1, 2 }));
    // The old nodes are removed from the last to the first, then the pasted ones are added in
    // order, and a single reset closes the sequence.
    EXPECT_EQ(m_listener.calls, (std::vector<std::string> { "removed lfo_vol 3 1", "removed lfo_vol 3 0", "added lfo_vol 3 0",
                                                            "added lfo_vol 3 1", "added lfo_vol 3 2", "reset" }));

    m_listener.calls.clear();
    m_handler.resetModulation(0, Constants::PITCH_LFO_ID);
    EXPECT_EQ(m_handler.getActiveNodeIds(Constants::PITCH_LFO_ID, 0), juce::Array<int>({ 0, 1 }));
    EXPECT_EQ(lfoTree(0, Constants::PITCH_LFO_ID)["avail_nodes"].size(), 18);
    // Three nodes removed, two default nodes added and the closing reset make six calls.
    EXPECT_EQ(m_listener.calls.size(), 6u);
    EXPECT_EQ(m_listener.calls.back(), "reset");
}
} // namespace

#pragma once

#include "Core/Constants.h"
#include "Core/Phrase/Phrase.h"
#include "Core/Phrase/PhrasePlayer.h"

#include <juce_data_structures/juce_data_structures.h>

#include <array>
#include <atomic>
#include <cstdint>
#include <vector>

namespace Verod::Plugin
{
// Keeps the editable content of the five phrases (sixteen step notes, the breakpoint curves of
// the registered LFOs) in the state tree, tells the editor about every change and carries every
// change to the phrase player through a lock-free queue of jobs.
//
// Threads: every operation, tree event and listener call runs on the thread that changes the
// state tree (the message thread); the audio thread only calls audioThreadUpdate, which reads no
// tree and allocates nothing. When the job queue overflows (no audio thread draining it, or a
// burst of changes), the newest complete content goes over as one snapshot instead, applied
// after the jobs that were queued before it.
class PhraseStateHandler : private juce::ValueTree::Listener
{
public:
    using LfoPosInfo = Verod::Core::Phrase::Phrase::LfoPosInfo;
    static constexpr int k_numLfoNodes = Verod::Core::Phrase::Phrase::k_numLfoNodes;
    using LfoCurve = std::array<LfoPosInfo, static_cast<size_t>(k_numLfoNodes)>;

    class Listener
    {
    public:
        virtual ~Listener() = default;
        virtual void sampleStepChanged(int phraseIndex, int step, int note) { juce::ignoreUnused(phraseIndex, step, note); }
        virtual void lfoNodeChanged(juce::Identifier lfoId, int phraseIndex, int nodeId, float pos, float val, float curve)
        {
            juce::ignoreUnused(lfoId, phraseIndex, nodeId, pos, val, curve);
        }
        virtual void lfoNodeAdded(juce::Identifier lfoId, int phraseIndex, int nodeId, float pos, float val, float curve)
        {
            juce::ignoreUnused(lfoId, phraseIndex, nodeId, pos, val, curve);
        }
        virtual void lfoNodeRemoved(juce::Identifier lfoId, int phraseIndex, int nodeId)
        {
            juce::ignoreUnused(lfoId, phraseIndex, nodeId);
        }
        virtual void stateWasReset() {}
    };

    // One change for the phrase player. Plain data, so the audio thread neither allocates nor
    // frees when it takes a job out; the LFO is named by its registration index.
    struct Job
    {
        enum class Kind
        {
            Step,
            Curve
        };

        Kind kind = Kind::Step;
        int phraseIndex = 0;
        int step = 0;
        int note = Verod::Core::Phrase::Phrase::k_rest;
        int lfoIndex = 0;
        LfoCurve curve {};
    };

    // Single producer (message thread), single consumer (audio thread). Holds at most
    // k_capacity - 1 jobs; all slots exist from construction.
    class UpdateFifo
    {
    public:
        static constexpr int k_capacity = 2048;

        UpdateFifo() : m_jobs(static_cast<size_t>(k_capacity)) {}
        // False when the queue is full; the job is then dropped and the queue unchanged.
        bool addToFIFO(const Job& job);
        int getNumReady() const noexcept { return m_fifo.getNumReady(); }

        template <typename Function>
        void runJobs(Function&& run)
        {
            while (m_fifo.getNumReady() > 0)
            {
                const auto read = juce::AbstractFifo::ScopedRead(m_fifo, 1);
                if (read.blockSize1 == 0)
                    return;
                run(m_jobs[static_cast<size_t>(read.startIndex1)]);
            }
        }

    private:
        juce::AbstractFifo m_fifo { k_capacity };
        std::vector<Job> m_jobs;
    };

    PhraseStateHandler(juce::ValueTree& state, Verod::Core::Phrase::PhrasePlayer& player);
    ~PhraseStateHandler() override;

    // Before audio runs: adds the LFO's tree to every phrase (no job, no listener call).
    void registerLfoState(juce::Identifier lfoId, float defaultValue);
    juce::ValueTree createLfoNodeTree(int nodeId, float pos, float val, float curve) const;

    int addLfoNode(juce::Identifier lfoId, int phraseIndex, float pos, float val);
    bool removeLfoNode(juce::Identifier lfoId, int phraseIndex, int nodeId);
    bool setLfoNodeValues(juce::Identifier lfoId, int phraseIndex, int nodeId, float pos, float val, float curve);
    bool getLfoNodeValues(juce::Identifier lfoId, int phraseIndex, int nodeId, float& pos, float& val, float& curve);
    float getDefNormVal(const juce::Identifier& lfoId) const;
    juce::Array<int> getActiveNodeIds(juce::Identifier lfoId, int phraseIndex) const;

    void setKeyStepMidiNote(int phraseIndex, int step, int note) const;
    int getKeyStepMidiNote(int phraseIndex, int step) const;

    // Audio thread, once per block before the phrase player runs.
    void audioThreadUpdate();
    int getNumQueuedJobs() const noexcept { return m_updateFifo.getNumReady(); }

    void addListener(Listener* listener) { m_listeners.add(listener); }
    void removeListener(Listener* listener) { m_listeners.remove(listener); }

    void initialUpdate();

    void copyModulation(int phraseIndex, juce::Identifier lfoId);
    void pasteModulation(int phraseIndex, juce::Identifier lfoId);
    void resetModulation(int phraseIndex, juce::Identifier lfoId);

    // The first twenty node children fill the curve; values are limited to 0..1 so a foreign
    // state cannot hand the player a curve outside its range.
    static LfoCurve createLfoPosInfoFromLfoTree(juce::ValueTree lfoTree);

private:
    static constexpr int k_numPhrases = Verod::Core::Constants::k_numPhrases;
    static constexpr int k_numSteps = Verod::Core::Constants::k_numPhraseSteps;
    static constexpr int k_maxLfos = 16;

    // The whole phrase content, sent when jobs no longer fit the queue.
    struct Snapshot
    {
        std::uint32_t generation = 0;
        std::array<std::array<int, k_numSteps>, k_numPhrases> steps {};
        std::array<std::array<bool, k_maxLfos>, k_numPhrases> hasCurve {};
        std::array<std::array<LfoCurve, k_maxLfos>, k_numPhrases> curves {};
    };

    void valueTreePropertyChanged(juce::ValueTree& tree, const juce::Identifier& property) override;
    void valueTreeChildAdded(juce::ValueTree& parent, juce::ValueTree& child) override;
    void valueTreeChildRemoved(juce::ValueTree& parent, juce::ValueTree& child, int index) override;
    void valueTreeRedirected(juce::ValueTree& tree) override;

    void handleStepChanged(juce::ValueTree& stepTree, const juce::Identifier& property);
    void handleNodeChanged(juce::ValueTree& nodeTree);
    void queueCurveJob(const juce::ValueTree& lfoTree, int phraseIndex);
    void queueJob(const Job& job);
    void publishSnapshot();
    void applyJob(const Job& job);
    void applySnapshot(const Snapshot& snapshot);

    juce::ValueTree getPhraseTree(int phraseIndex) const;
    juce::ValueTree getOrCreatePhraseTree(int phraseIndex);
    juce::ValueTree getOrCreateStepTree(juce::ValueTree phraseTree, int phraseIndex);
    juce::ValueTree getLfoTree(const juce::Identifier& lfoId, int phraseIndex);
    juce::ValueTree getNodeTree(const juce::ValueTree& lfoTree, int nodeId) const;
    juce::ValueTree createLfoTree(const juce::Identifier& lfoId, int phraseIndex, float defaultValue) const;
    int getLfoIndex(const juce::Identifier& lfoId) const;
    bool isLfoTree(const juce::ValueTree& tree) const { return tree.hasProperty(m_availNodesId); }
    static int readNodeId(const juce::ValueTree& nodeTree);
    static bool isValidPhrase(int phraseIndex) { return phraseIndex >= 0 && phraseIndex < k_numPhrases; }

    std::array<juce::Identifier, static_cast<size_t>(k_numPhrases)> m_phraseTreeIds;
    std::array<juce::Identifier, static_cast<size_t>(k_numSteps)> m_stepIds;
    const juce::Identifier m_sampleStepTreeId { "sample_step_tree" };
    const juce::Identifier m_phraseIndexId { "phrase_index" };
    const juce::Identifier m_nodePosId { "node_pos" };
    const juce::Identifier m_nodeValId { "node_val" };
    const juce::Identifier m_nodeCurveValId { "node_curve_val" };
    const juce::Identifier m_availNodesId { "avail_nodes" };
    const juce::Identifier m_defNormValId { "def_norm_val" };

    juce::ValueTree& m_state;
    Verod::Core::Phrase::PhrasePlayer& m_player;
    juce::ValueTree m_modulationClipboard;
    juce::ListenerList<Listener> m_listeners;
    UpdateFifo m_updateFifo;

    // Registered before audio runs and only read afterwards.
    std::vector<juce::Identifier> m_lfoIds;

    // Triple buffer of snapshots: the message thread fills m_snapshots[m_writeIndex] and swaps
    // it with the middle one; the audio thread swaps the middle one into m_readIndex when it is
    // marked fresh. While a published snapshot is not yet applied, changes rebuild the snapshot
    // instead of queueing jobs, so no job can overtake it.
    static constexpr int k_freshBit = 4;
    std::array<Snapshot, 3> m_snapshots {};
    int m_writeIndex = 0;
    int m_readIndex = 1;
    std::atomic<int> m_middleIndex { 2 };
    std::uint32_t m_publishedGeneration = 0;
    std::atomic<std::uint32_t> m_appliedGeneration { 0 };
};
} // namespace Verod::Plugin

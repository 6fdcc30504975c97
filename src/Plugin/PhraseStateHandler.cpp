// GCC 12 takes the framework's listener-list iterator, which unlinks itself when the loop ends,
// for a dangling pointer.
#if defined(__GNUC__) && !defined(__clang__) && __GNUC__ >= 12
    #pragma GCC diagnostic ignored "-Wdangling-pointer"
#endif

#include "Plugin/PhraseStateHandler.h"

#include <algorithm>
#include <cmath>

namespace Verod::Plugin
{
namespace
{
using Verod::Core::Phrase::Phrase;

// Takes a value as stored in the state and returns it clamped to 0..1, or the fallback if it is
// not a number. A stored 1.7 gives 1.0, while text such as "0.5" gives the fallback, because the
// type is checked and not just whether it converts.
float limitToUnit(const juce::var& value, float fallback)
{
    const auto number = static_cast<float>(static_cast<double>(value));
    if (!value.isDouble() && !value.isInt() && !value.isInt64() && !value.isBool())
        return fallback;
    // NaN has to be caught before the clamp, whose comparisons it would pass unchanged. A NaN
    // position would then break the ordering that the sort in createLfoPosInfoFromLfoTree relies
    // on.
    if (std::isnan(number))
        return fallback;
    return juce::jlimit(0.0f, 1.0f, number);
}

// Accepts the two marker values and the MIDI note range 0 to 127. Job and snapshot paths both use
// it, so no other step value reaches the player.
bool isPlayableStepValue(int note)
{
    return note == Phrase::k_rest || note == Phrase::k_hold || (note >= 0 && note <= 127);
}

// Reads a decimal name such as "7" or "15"; -1 for anything else ("07", "x", "").
int readDecimalName(const juce::String& name)
{
    // The three-character limit also keeps getIntValue well inside the range of int.
    if (name.isEmpty() || name.length() > 3 || !name.containsOnly("0123456789"))
        return -1;
    const int value = name.getIntValue();
    // Converting back rejects leading zeros: "07" reads as 7, which prints as "7" and does not
    // match, so the result is -1. Each number therefore has exactly one accepted name.
    return juce::String(value) == name ? value : -1;
}
} // namespace

// Returns false when the queue is full and leaves the job out; queueJob then publishes a snapshot
// instead.
bool PhraseStateHandler::UpdateFifo::addToFIFO(const Job& job)
{
    // The reserved slot is released to the reader when this object goes out of scope, which is
    // after the job has been copied in. A request for one slot cannot wrap around, so the first
    // block is enough.
    const auto write = juce::AbstractFifo::ScopedWrite(m_fifo, 1);
    if (write.blockSize1 == 0)
        return false;
    m_jobs[static_cast<size_t>(write.startIndex1)] = job;
    return true;
}

// Builds the identifiers, then a step tree for each phrase with all steps at rest. LFO trees are
// not made here; registerLfoState adds them.
PhraseStateHandler::PhraseStateHandler(juce::ValueTree& state, Verod::Core::Phrase::PhrasePlayer& player)
    : m_state(state), m_player(player)
{
    // Identifiers are prepared once, so later lookups by phrase or step index build no strings.
    for (int phrase = 0; phrase < k_numPhrases; ++phrase)
        m_phraseTreeIds[static_cast<size_t>(phrase)] = juce::Identifier("phrase_tree_" + juce::String(phrase));
    for (int step = 0; step < k_numSteps; ++step)
        m_stepIds[static_cast<size_t>(step)] = juce::Identifier(juce::String(step));

    for (int phrase = 0; phrase < k_numPhrases; ++phrase)
    {
        // A step tree already present in the state is reused, so the index and the rests are
        // written explicitly to bring it to the same starting content as a new one.
        auto stepTree = getOrCreateStepTree(getOrCreatePhraseTree(phrase), phrase);
        stepTree.setProperty(m_phraseIndexId, phrase, nullptr);
        for (const auto& stepId : m_stepIds)
            stepTree.setProperty(stepId, Phrase::k_rest, nullptr);
    }
    // Only now: building the layout above must queue nothing.
    m_state.addListener(this);
}

// The state tree may outlive this object, so it must not keep a pointer to it as a listener.
PhraseStateHandler::~PhraseStateHandler()
{
    m_state.removeListener(this);
}

//==============================================================================
// Tree layout

juce::ValueTree PhraseStateHandler::getPhraseTree(int phraseIndex) const
{
    // A bad index gives an invalid tree. Reads on an invalid tree return defaults and child
    // lookups return another invalid tree, so callers can chain calls and test only the last
    // result.
    if (!isValidPhrase(phraseIndex))
        return {};
    return m_state.getChildWithName(m_phraseTreeIds[static_cast<size_t>(phraseIndex)]);
}

juce::ValueTree PhraseStateHandler::getOrCreatePhraseTree(int phraseIndex)
{
    if (!isValidPhrase(phraseIndex))
        return {};
    return m_state.getOrCreateChildWithName(m_phraseTreeIds[static_cast<size_t>(phraseIndex)], nullptr);
}

juce::ValueTree PhraseStateHandler::getOrCreateStepTree(juce::ValueTree phraseTree, int phraseIndex)
{
    if (!phraseTree.isValid())
        return {};
    auto stepTree = phraseTree.getChildWithName(m_sampleStepTreeId);
    if (stepTree.isValid())
        return stepTree;
    // Complete before it is attached, so attaching it queues nothing.
    stepTree = juce::ValueTree(m_sampleStepTreeId);
    stepTree.setProperty(m_phraseIndexId, phraseIndex, nullptr);
    for (const auto& stepId : m_stepIds)
        stepTree.setProperty(stepId, Phrase::k_rest, nullptr);
    // Inserted at index 0, ahead of any LFO trees the phrase already has.
    phraseTree.addChild(stepTree, 0, nullptr);
    return stepTree;
}

juce::ValueTree PhraseStateHandler::getLfoTree(const juce::Identifier& lfoId, int phraseIndex)
{
    // The phrase tree is created when absent but the LFO tree is not, so an unknown LFO id gives
    // an invalid tree.
    return getOrCreatePhraseTree(phraseIndex).getChildWithName(lfoId);
}

juce::ValueTree PhraseStateHandler::getNodeTree(const juce::ValueTree& lfoTree, int nodeId) const
{
    if (nodeId < 0 || nodeId >= k_numLfoNodes)
        return {};
    // A node is found by its type name, the decimal id, and not by its place among the children.
    // Removing other nodes therefore does not disturb its id.
    return lfoTree.getChildWithName(juce::Identifier(juce::String(nodeId)));
}

int PhraseStateHandler::readNodeId(const juce::ValueTree& nodeTree)
{
    return readDecimalName(nodeTree.getType().toString());
}

// Builds a detached node, so setting its properties raises no events. The values are stored as
// double because juce::var has no float type.
juce::ValueTree PhraseStateHandler::createLfoNodeTree(int nodeId, float pos, float val, float curve) const
{
    juce::ValueTree node { juce::Identifier(juce::String(nodeId)) };
    node.setProperty(m_nodePosId, static_cast<double>(pos), nullptr);
    node.setProperty(m_nodeValId, static_cast<double>(val), nullptr);
    node.setProperty(m_nodeCurveValId, static_cast<double>(curve), nullptr);
    return node;
}

// Builds a detached default LFO: node 0 at position 0 and node 1 at position 1, both at the
// default value. Ids 0 and 1 are in use from the start, so the free list begins at 2.
juce::ValueTree PhraseStateHandler::createLfoTree(const juce::Identifier& lfoId, int phraseIndex, float defaultValue) const
{
    juce::ValueTree lfo { lfoId };
    lfo.setProperty(m_phraseIndexId, phraseIndex, nullptr);
    juce::Array<juce::var> freeIds;
    for (int id = 2; id < k_numLfoNodes; ++id)
        freeIds.add(id);
    lfo.setProperty(m_availNodesId, freeIds, nullptr);
    lfo.setProperty(m_defNormValId, static_cast<double>(defaultValue), nullptr);
    lfo.appendChild(createLfoNodeTree(0, 0.0f, defaultValue, 0.5f), nullptr);
    lfo.appendChild(createLfoNodeTree(1, 1.0f, defaultValue, 0.5f), nullptr);
    return lfo;
}

// An id's place in m_lfoIds is the LFO index used by jobs and snapshots, so the order must not
// change afterwards. The audio thread reads this vector without a lock, so registration has to be
// complete before audioThreadUpdate runs.
void PhraseStateHandler::registerLfoState(juce::Identifier lfoId, float defaultValue)
{
    // An LFO beyond k_maxLfos still gets its trees but no index, and queueCurveJob then passes
    // over it.
    if (getLfoIndex(lfoId) < 0 && static_cast<int>(m_lfoIds.size()) < k_maxLfos)
        m_lfoIds.push_back(lfoId);
    for (int phrase = 0; phrase < k_numPhrases; ++phrase)
        getOrCreatePhraseTree(phrase).appendChild(createLfoTree(lfoId, phrase, defaultValue), nullptr);
}

int PhraseStateHandler::getLfoIndex(const juce::Identifier& lfoId) const
{
    const auto found = std::find(m_lfoIds.begin(), m_lfoIds.end(), lfoId);
    return found == m_lfoIds.end() ? -1 : static_cast<int>(found - m_lfoIds.begin());
}

//==============================================================================
// Node and step operations

int PhraseStateHandler::addLfoNode(juce::Identifier lfoId, int phraseIndex, float pos, float val)
{
    // Takes the first id from the LFO's free list and returns it, or -1 if the LFO is unknown,
    // full or has no usable list. With 2, 3, 4 free, the new node gets id 2 and 3, 4 remain.
    auto lfo = getLfoTree(lfoId, phraseIndex);
    if (!lfo.isValid())
        return -1;
    const auto* stored = lfo.getProperty(m_availNodesId).getArray();
    if (stored == nullptr || stored->isEmpty() || lfo.getNumChildren() >= k_numLfoNodes)
        return -1;

    // Works on a copy, because the tree notices a change only when a different value is set
    // through setProperty.
    auto freeIds = *stored;
    const int id = static_cast<int>(freeIds.getFirst());
    // A free-id list from a foreign state may name an id out of range or in use.
    if (id < 0 || id >= k_numLfoNodes || getNodeTree(lfo, id).isValid())
        return -1;
    // The id leaves the free list before the node is attached. Attaching notifies the listeners at
    // once, and they then see a list that agrees with the nodes.
    freeIds.remove(0);
    lfo.setProperty(m_availNodesId, freeIds, nullptr);
    lfo.appendChild(createLfoNodeTree(id, pos, val, 0.5f), nullptr);
    return id;
}

bool PhraseStateHandler::removeLfoNode(juce::Identifier lfoId, int phraseIndex, int nodeId)
{
    auto lfo = getLfoTree(lfoId, phraseIndex);
    if (!lfo.isValid())
        return false;
    auto node = getNodeTree(lfo, nodeId);
    if (!node.isValid())
        return false;

    juce::Array<juce::var> freeIds;
    if (const auto* stored = lfo.getProperty(m_availNodesId).getArray())
        freeIds = *stored;
    // The freed id goes to the back of the list, so it is reused last: removing node 2 while 3, 4
    // are free leaves 3, 4, 2.
    freeIds.add(nodeId);
    lfo.setProperty(m_availNodesId, freeIds, nullptr);
    lfo.removeChild(node, nullptr);
    return true;
}

bool PhraseStateHandler::setLfoNodeValues(juce::Identifier lfoId, int phraseIndex, int nodeId, float pos, float val,
                                          float curve)
{
    // Writes into the tree only; the property events carry the change to the listeners and the
    // player. Changing all three values raises three events, and the curves queued by the first
    // two mix new and old values until the third arrives.
    auto node = getNodeTree(getLfoTree(lfoId, phraseIndex), nodeId);
    if (!node.isValid())
        return false;
    // The tree reports only values that really change, one property at a time.
    const auto values = createLfoNodeTree(nodeId, pos, val, curve);
    for (const auto* id : { &m_nodePosId, &m_nodeValId, &m_nodeCurveValId })
        node.setProperty(*id, values.getProperty(*id), nullptr);
    return true;
}

bool PhraseStateHandler::getLfoNodeValues(juce::Identifier lfoId, int phraseIndex, int nodeId, float& pos, float& val,
                                          float& curve)
{
    // On failure the three output arguments are left untouched. On success they hold the stored
    // values, which are not clamped here as they are for the player.
    const auto node = getNodeTree(getLfoTree(lfoId, phraseIndex), nodeId);
    if (!node.isValid())
        return false;
    pos = static_cast<float>(node.getProperty(m_nodePosId));
    val = static_cast<float>(node.getProperty(m_nodeValId));
    curve = static_cast<float>(node.getProperty(m_nodeCurveValId));
    return true;
}

float PhraseStateHandler::getDefNormVal(const juce::Identifier& lfoId) const
{
    // registerLfoState stores the same default in every phrase, so phrase 0 is read for all of
    // them. An unknown LFO gives 0.0.
    return static_cast<float>(getPhraseTree(0).getChildWithName(lfoId).getProperty(m_defNormValId, 0.0));
}

// The ids come in child order, which is the order of insertion and not of position. A child whose
// name is not a decimal number appears as -1.
juce::Array<int> PhraseStateHandler::getActiveNodeIds(juce::Identifier lfoId, int phraseIndex) const
{
    juce::Array<int> ids;
    for (const auto& node : getPhraseTree(phraseIndex).getChildWithName(lfoId))
        ids.add(readNodeId(node));
    return ids;
}

// Can be const because a ValueTree is a handle to shared data. The player hears of the new note
// through valueTreePropertyChanged, where its range is checked.
void PhraseStateHandler::setKeyStepMidiNote(int phraseIndex, int step, int note) const
{
    if (step < 0 || step >= k_numSteps)
        return;
    auto stepTree = getPhraseTree(phraseIndex).getChildWithName(m_sampleStepTreeId);
    if (stepTree.isValid())
        stepTree.setProperty(m_stepIds[static_cast<size_t>(step)], note, nullptr);
}

int PhraseStateHandler::getKeyStepMidiNote(int phraseIndex, int step) const
{
    if (step < 0 || step >= k_numSteps)
        return Phrase::k_rest;
    const auto stepTree = getPhraseTree(phraseIndex).getChildWithName(m_sampleStepTreeId);
    // The default also covers a bad phrase index or a missing step tree, since an invalid tree
    // returns the default it is given.
    return static_cast<int>(stepTree.getProperty(m_stepIds[static_cast<size_t>(step)], Phrase::k_rest));
}

// Turns an LFO tree into the fixed-size array the player takes, with used entries first and sorted
// by position. Nothing in the result refers back to the tree.
PhraseStateHandler::LfoCurve PhraseStateHandler::createLfoPosInfoFromLfoTree(juce::ValueTree lfoTree)
{
    static const juce::Identifier posId { "node_pos" }, valId { "node_val" }, curveId { "node_curve_val" };
    LfoCurve curve {};
    // Children beyond the size of the array are ignored.
    const int numNodes = std::min(lfoTree.getNumChildren(), k_numLfoNodes);
    for (int i = 0; i < numNodes; ++i)
    {
        const auto node = lfoTree.getChild(i);
        auto& entry = curve[static_cast<size_t>(i)];
        entry.Active = true;
        // A node with an unreadable position goes to the end of the curve; an unreadable value or
        // curve amount becomes the middle, 0.5.
        entry.Pos = limitToUnit(node.getProperty(posId), 1.0f);
        entry.Val = limitToUnit(node.getProperty(valId), 0.5f);
        entry.CurveVal = limitToUnit(node.getProperty(curveId), 0.5f);
    }
    // Children are in insertion order, so positions 0.0, 1.0, 0.4 become 0.0, 0.4, 1.0, followed
    // by the inactive entries. The stable sort keeps nodes at equal positions in child order.
    std::stable_sort(curve.begin(), curve.end(), [](const LfoPosInfo& a, const LfoPosInfo& b)
                     { return a.Active != b.Active ? a.Active : (a.Active && a.Pos < b.Pos); });
    return curve;
}

//==============================================================================
// Copy, paste, reset and whole-state pushes

void PhraseStateHandler::copyModulation(int phraseIndex, juce::Identifier lfoId)
{
    if (!isValidPhrase(phraseIndex))
        return;
    const auto lfo = getLfoTree(lfoId, phraseIndex);
    // The deep copy is detached, so later edits to the phrase do not reach the clipboard. A
    // missing LFO leaves an empty but valid tree, which pasteModulation tells apart from nothing
    // having been copied.
    m_modulationClipboard = lfo.isValid() ? lfo.createCopy() : juce::ValueTree(lfoId);
}

void PhraseStateHandler::pasteModulation(int phraseIndex, juce::Identifier lfoId)
{
    if (!isValidPhrase(phraseIndex))
        return;
    if (!m_modulationClipboard.isValid())
        return;
    // Copying the properties replaces the target's phrase index too. Without this, pasting a curve
    // from phrase 0 into phrase 3 would mark the target as phrase 0, and its node events would go
    // to the wrong phrase.
    m_modulationClipboard.setProperty(m_phraseIndexId, phraseIndex, nullptr);

    auto target = getLfoTree(lfoId, phraseIndex);
    if (target.isValid())
    {
        // The free-id list comes across with the other properties, so it matches the nodes copied
        // below.
        target.copyPropertiesFrom(m_modulationClipboard, nullptr);
        // Runs backwards so that the remaining indices stay valid as children are removed.
        for (int i = target.getNumChildren(); --i >= 0;)
            target.removeChild(i, nullptr);
        // A tree can have only one parent, so each node is copied; the clipboard keeps its own
        // nodes and can be pasted again.
        for (const auto& node : m_modulationClipboard)
            target.appendChild(node.createCopy(), nullptr);
    }
    m_listeners.call([](Listener& l) { l.stateWasReset(); });
}

void PhraseStateHandler::resetModulation(int phraseIndex, juce::Identifier lfoId)
{
    if (!isValidPhrase(phraseIndex))
        return;
    auto target = getLfoTree(lfoId, phraseIndex);
    if (target.isValid())
    {
        // Built before anything is cleared. For phrase 0 the default value is read from the very
        // tree being reset, and after its properties are removed it would come back as 0.0.
        const auto fresh = createLfoTree(lfoId, phraseIndex, getDefNormVal(lfoId));
        // Nodes go while the tree is still an LFO tree, so each removal reaches the listeners.
        for (int i = target.getNumChildren(); --i >= 0;)
            target.removeChild(i, nullptr);
        target.removeAllProperties(nullptr);
        // The properties return before the nodes, because valueTreeChildAdded reads the phrase
        // index from the parent and drops the event if it is absent.
        target.copyPropertiesFrom(fresh, nullptr);
        for (const auto& node : fresh)
            target.appendChild(node.createCopy(), nullptr);
    }
    m_listeners.call([](Listener& l) { l.stateWasReset(); });
}

void PhraseStateHandler::initialUpdate()
{
    // Takes the same path as a replaced state, so the listeners and the player receive the content
    // already in the tree.
    valueTreeRedirected(m_state);
}

// Swapping the whole state raises no event for single properties, so the content is pushed by
// hand. Missing phrase and step trees are created on the way.
void PhraseStateHandler::valueTreeRedirected(juce::ValueTree&)
{
    for (int phrase = 0; phrase < k_numPhrases; ++phrase)
    {
        auto phraseTree = getOrCreatePhraseTree(phrase);
        auto stepTree = getOrCreateStepTree(phraseTree, phrase);
        for (const auto& stepId : m_stepIds)
            handleStepChanged(stepTree, stepId);

        // One node per LFO is enough, since handleNodeChanged queues the complete curve. Listeners
        // learn about the other nodes from stateWasReset below.
        for (auto child : phraseTree)
            if (isLfoTree(child))
                if (auto first = getNodeTree(child, 0); first.isValid())
                    handleNodeChanged(first);
    }
    m_listeners.call([](Listener& l) { l.stateWasReset(); });
}

//==============================================================================
// Tree events

void PhraseStateHandler::valueTreePropertyChanged(juce::ValueTree& tree, const juce::Identifier& property)
{
    // Step trees are recognised by type and nodes by having a position. Changes elsewhere, such as
    // to an LFO's free-id list, match neither and are ignored.
    if (tree.getType() == m_sampleStepTreeId)
    {
        if (property != m_phraseIndexId)
            handleStepChanged(tree, property);
    }
    else if (tree.hasProperty(m_nodePosId))
    {
        handleNodeChanged(tree);
    }
}

void PhraseStateHandler::valueTreeChildAdded(juce::ValueTree& parent, juce::ValueTree& child)
{
    if (!isLfoTree(parent))
        return;
    const int phrase = parent.getProperty(m_phraseIndexId, -1);
    if (!isValidPhrase(phrase))
        return;
    const auto lfoId = parent.getType();
    const int nodeId = readNodeId(child);
    const auto pos = static_cast<float>(child.getProperty(m_nodePosId));
    const auto val = static_cast<float>(child.getProperty(m_nodeValId));
    const auto curve = static_cast<float>(child.getProperty(m_nodeCurveValId));
    m_listeners.call([&](Listener& l) { l.lfoNodeAdded(lfoId, phrase, nodeId, pos, val, curve); });
    // Queued after the child is in place, so the curve built from the parent includes the new
    // node.
    queueCurveJob(parent, phrase);
}

// JUCE calls this after the child has left the parent. The curve built here is therefore already
// without it, while the child's name can still be read.
void PhraseStateHandler::valueTreeChildRemoved(juce::ValueTree& parent, juce::ValueTree& child, int)
{
    if (!isLfoTree(parent))
        return;
    const int phrase = parent.getProperty(m_phraseIndexId, -1);
    if (!isValidPhrase(phrase))
        return;
    const auto lfoId = parent.getType();
    const int nodeId = readNodeId(child);
    m_listeners.call([&](Listener& l) { l.lfoNodeRemoved(lfoId, phrase, nodeId); });
    queueCurveJob(parent, phrase);
}

void PhraseStateHandler::handleStepChanged(juce::ValueTree& stepTree, const juce::Identifier& property)
{
    // Anything a foreign state could hold that the phrases have no place for is left out.
    const int phrase = stepTree.getProperty(m_phraseIndexId, -1);
    const int step = readDecimalName(property.toString());
    if (!isValidPhrase(phrase) || step < 0 || step >= k_numSteps)
        return;
    const auto& value = stepTree.getProperty(property);
    // A void value means the property was removed, and the step then counts as a rest.
    const int note = value.isVoid() ? Phrase::k_rest : static_cast<int>(value);
    if (!isPlayableStepValue(note))
        return;

    Job job;
    job.kind = Job::Kind::Step;
    job.phraseIndex = phrase;
    job.step = step;
    job.note = note;
    queueJob(job);
    m_listeners.call([&](Listener& l) { l.sampleStepChanged(phrase, step, note); });
}

void PhraseStateHandler::handleNodeChanged(juce::ValueTree& nodeTree)
{
    // A node holds neither its LFO nor its phrase; both come from the parent, so a detached node
    // is ignored.
    const auto lfo = nodeTree.getParent();
    if (!lfo.isValid())
        return;
    const int phrase = lfo.getProperty(m_phraseIndexId, -1);
    if (!isValidPhrase(phrase))
        return;
    const auto lfoId = lfo.getType();
    const int nodeId = readNodeId(nodeTree);
    const auto pos = static_cast<float>(nodeTree.getProperty(m_nodePosId));
    const auto val = static_cast<float>(nodeTree.getProperty(m_nodeValId));
    const auto curve = static_cast<float>(nodeTree.getProperty(m_nodeCurveValId));
    m_listeners.call([&](Listener& l) { l.lfoNodeChanged(lfoId, phrase, nodeId, pos, val, curve); });
    queueCurveJob(lfo, phrase);
}

void PhraseStateHandler::queueCurveJob(const juce::ValueTree& lfoTree, int phraseIndex)
{
    // The player knows only the registered LFOs.
    const int lfoIndex = getLfoIndex(lfoTree.getType());
    if (lfoIndex < 0)
        return;
    Job job;
    job.kind = Job::Kind::Curve;
    job.phraseIndex = phraseIndex;
    job.lfoIndex = lfoIndex;
    // The job carries the whole curve and not just the changed node. It needs nothing from earlier
    // jobs, and the audio thread does not have to read the tree.
    job.curve = createLfoPosInfoFromLfoTree(lfoTree);
    queueJob(job);
}

//==============================================================================
// Hand-over to the audio thread

void PhraseStateHandler::queueJob(const Job& job)
{
    // A snapshot still waiting holds the newest content; a job must not overtake it.
    if (m_publishedGeneration != m_appliedGeneration.load(std::memory_order_acquire) || !m_updateFifo.addToFIFO(job))
        publishSnapshot();
}

// Writes the complete state into the slot owned by this side and swaps it with the middle one. The
// three slots let writer and reader each hold one while the third changes hands, so neither waits.
// An unread snapshot may be replaced, since the newer one covers everything in it.
void PhraseStateHandler::publishSnapshot()
{
    auto& snapshot = m_snapshots[static_cast<size_t>(m_writeIndex)];
    snapshot.generation = ++m_publishedGeneration;
    for (int phrase = 0; phrase < k_numPhrases; ++phrase)
    {
        const auto p = static_cast<size_t>(phrase);
        const auto phraseTree = getPhraseTree(phrase);
        const auto stepTree = phraseTree.getChildWithName(m_sampleStepTreeId);
        for (size_t step = 0; step < m_stepIds.size(); ++step)
        {
            const int note = stepTree.getProperty(m_stepIds[step], Phrase::k_rest);
            snapshot.steps[p][step] = isPlayableStepValue(note) ? note : Phrase::k_rest;
        }
        // The slot is reused and still holds flags from an earlier snapshot, so they are cleared
        // before the registered LFOs are filled in.
        snapshot.hasCurve[p].fill(false);
        for (size_t lfo = 0; lfo < m_lfoIds.size(); ++lfo)
        {
            const auto lfoTree = phraseTree.getChildWithName(m_lfoIds[lfo]);
            snapshot.hasCurve[p][lfo] = lfoTree.isValid();
            if (lfoTree.isValid())
                snapshot.curves[p][lfo] = createLfoPosInfoFromLfoTree(lfoTree);
        }
    }
    // With the writer on slot 0 and slot 2 in the middle, the middle becomes 0 with the fresh bit
    // and the writer continues on 2. The bit is masked off because the slot coming back may be a
    // snapshot that was not read. Release ordering makes the content visible to the reader before
    // the index.
    m_writeIndex = m_middleIndex.exchange(m_writeIndex | k_freshBit, std::memory_order_acq_rel) & ~k_freshBit;
}

void PhraseStateHandler::audioThreadUpdate()
{
    // Read before the jobs run: a snapshot seen here is newer than every job queued so far,
    // and none can be queued after it until it has been applied.
    const bool snapshotWaiting = (m_middleIndex.load(std::memory_order_acquire) & k_freshBit) != 0;
    // The jobs go first because they are older than the waiting snapshot; run afterwards, they
    // would overwrite its newer content.
    m_updateFifo.runJobs([this](const Job& job) { applyJob(job); });
    if (!snapshotWaiting)
        return;
    // Hands back the old read slot without the fresh bit, so the same snapshot is not taken twice.
    // If a newer one was published since the check above, the swap simply yields that one.
    m_readIndex = m_middleIndex.exchange(m_readIndex, std::memory_order_acq_rel) & ~k_freshBit;
    const auto& snapshot = m_snapshots[static_cast<size_t>(m_readIndex)];
    applySnapshot(snapshot);
    // Once this equals the published generation, queueJob may use the queue again. If generation 4
    // was applied while 5 is already waiting, the two still differ and further changes keep going
    // out as snapshots.
    m_appliedGeneration.store(snapshot.generation, std::memory_order_release);
}

// Phrase, step and LFO index were checked before the job was queued, so they are used here without
// another test.
void PhraseStateHandler::applyJob(const Job& job)
{
    auto& phrase = m_player.getPhrase(job.phraseIndex);
    if (job.kind == Job::Kind::Step)
        phrase.setKeyForStep(job.step, job.note);
    else
        phrase.setLfoNodeInfo(m_lfoIds[static_cast<size_t>(job.lfoIndex)], job.curve);
}

void PhraseStateHandler::applySnapshot(const Snapshot& snapshot)
{
    for (int phraseIndex = 0; phraseIndex < k_numPhrases; ++phraseIndex)
    {
        const auto p = static_cast<size_t>(phraseIndex);
        auto& phrase = m_player.getPhrase(phraseIndex);
        for (int step = 0; step < k_numSteps; ++step)
            phrase.setKeyForStep(step, snapshot.steps[p][static_cast<size_t>(step)]);
        // An LFO whose tree was missing when the snapshot was taken keeps the curve the player
        // already has.
        for (size_t lfo = 0; lfo < m_lfoIds.size(); ++lfo)
            if (snapshot.hasCurve[p][lfo])
                phrase.setLfoNodeInfo(m_lfoIds[lfo], snapshot.curves[p][lfo]);
    }
}
} // namespace Verod::Plugin

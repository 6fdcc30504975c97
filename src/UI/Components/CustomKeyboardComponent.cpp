#include "UI/Components/CustomKeyboardComponent.h"

#include "Plugin/PluginProcessor.h"

namespace Verod::UI::Components
{

namespace
{
const juce::Identifier k_editSelectionId { "edit_ui_note_selected_val" };
const juce::Identifier k_phraseSelectionId { "phrase_ui_note_selected_val" };
constexpr int k_lowestNote = 48;
constexpr int k_highestNote = 71;
constexpr int k_bandWidth = 844;
constexpr int k_firstPhraseKey = 5; // black keys 0..4 are the modifiers, 5..9 the phrase keys

juce::String blackKeyTooltip(int note)
{
    switch (note)
    {
        case 49: return "/2 Modifier : Hold this key down whilst triggering a sample to playback in half time.";
        case 51: return "x2 Modifier : Hold this key down whilst triggering a sample to playback in double time.";
        case 54: return "Reverse Modifier : Hold this key down whilst triggering a sample to playback in reverse.";
        case 56: return "Octave Down Modifier : Hold this key down whilst triggering a sample to playback one octave lower.";
        case 58: return "Octave Up Modifier : Hold this key down whilst triggering a sample to playback one octave higher.";
        case 61: return "Modifier A : Hold this key down to trigger the phrase mapped to Modifier A.";
        case 63: return "Modifier B : Hold this key down to trigger the phrase mapped to Modifier B.";
        case 66: return "Modifier C : Hold this key down to trigger the phrase mapped to Modifier C.";
        case 68: return "Modifier D : Hold this key down to trigger the phrase mapped to Modifier D.";
        case 70: return "Modifier E : Hold this key down to trigger the phrase mapped to Modifier E.";
        default: return {};
    }
}
} // namespace

CustomKeyboardComponent::CustomKeyboardComponent(Verod::Plugin::PluginAudioProcessor& processor,
                                                 juce::MidiKeyboardState& state,
                                                 juce::KeyboardComponentBase::Orientation keyOrientation)
    : juce::KeyboardComponentBase(keyOrientation), m_processor(processor), m_keyboardState(state)
{
    // On the tree object itself, which a host restore redirects, not on a copy.
    m_processor.getParameterManager().getAPVTS().state.addListener(this);
    setScrollButtonsVisible(false);
    setBlackNoteLengthProportion(1.0f);
    setBlackNoteWidthProportion(1.0f);

    m_keyboardState.addListener(this);
    setRepaintsOnMouseActivity(true);
    startTimerHz(50);

    int blackIndex = 0;
    int whiteIndex = 0;
    for (int note = k_lowestNote; note <= k_highestNote; ++note)
    {
        KeyboardNote* key = nullptr;
        if (juce::MidiMessage::isMidiNoteBlack(note))
        {
            key = m_blackKeys.add(new KeyboardNote(note, ++blackIndex));
            key->setTooltip(blackKeyTooltip(note));
        }
        else
        {
            key = m_whiteKeys.add(new KeyboardNote(note, 0));
            key->setTooltip(sampleKeyTooltip(whiteIndex++));
        }
        addAndMakeVisible(key);
        key->addMouseListener(this, false);
    }

    const auto tree = stateTree();
    m_editIndicator.m_index = tree.getProperty(k_editSelectionId, 0);
    m_phraseIndicator.m_index = m_phraseIndicator.m_slotForBlackKey[static_cast<int>(tree.getProperty(k_phraseSelectionId, 0)) + k_firstPhraseKey];
    m_editIndicator.repaint();
    m_phraseIndicator.repaint();

    addChildComponent(m_editIndicator);
    addChildComponent(m_phraseIndicator);
    m_processor.getPhrasePlayer().addListener(this);
}

CustomKeyboardComponent::~CustomKeyboardComponent()
{
    m_processor.getPhrasePlayer().removeListener(this);
    m_keyboardState.removeListener(this);
    m_processor.getParameterManager().getAPVTS().state.removeListener(this);
    for (auto* key : m_whiteKeys)
        key->removeMouseListener(this);
    for (auto* key : m_blackKeys)
        key->removeMouseListener(this);
    stopTimer();
}

juce::ValueTree CustomKeyboardComponent::stateTree() const
{
    return m_processor.getParameterManager().getAPVTS().state;
}

int CustomKeyboardComponent::sampleForKey(int keyIndex) const
{
    return stateTree().getProperty(Verod::Plugin::BankStateHandler::getIdForKeyIndex(keyIndex), keyIndex + 1);
}

juce::String CustomKeyboardComponent::sampleKeyTooltip(int keyIndex) const
{
    const int id = sampleForKey(keyIndex);
    return "White Keys : Bank " + juce::String((id - 1) / 14 + 1) + " Sample " + juce::String((id - 1) % 14 + 1)
           + "\n\nPress the key on your MIDI keyboard or click the key to trigger a sample.";
}

juce::Range<float> CustomKeyboardComponent::getKeyPosition(int midiNoteNumber, float width) const
{
    static constexpr std::array<float, 12> notePos { 0.0f, 0.5f, 1.0f, 1.5f, 2.0f, 3.0f, 3.5f, 4.0f, 4.5f, 5.0f, 5.5f, 6.0f };
    const float start = static_cast<float>(midiNoteNumber / 12) * 7.0f * width
                        + notePos[static_cast<size_t>(midiNoteNumber % 12)] * width;
    return { start, start + width };
}

void CustomKeyboardComponent::resized()
{
    const auto bounds = getLocalBounds();
    const float kw = getKeyWidth();
    const int kwi = static_cast<int>(kw);
    int top = bounds.getY() + (bounds.getHeight() - kwi) / 2;
    if (m_showBanks)
    {
        const int m = std::min(bounds.getHeight(), 90);
        top = bounds.getY() + bounds.getHeight() - m + (m - kwi) / 2;
    }
    m_keyArea = { bounds.getX() + (bounds.getWidth() - k_bandWidth) / 2, top, k_bandWidth, kwi };

    if (m_showBanks)
    {
        m_editIndicator.setBounds({});
        m_phraseIndicator.setBounds({});
    }
    else
    {
        m_editIndicator.setBounds(m_keyArea.getX(), top + kwi - 4, k_bandWidth, 10);
        m_phraseIndicator.setBounds(m_keyArea.getX(), top - 3, k_bandWidth, 10);
    }

    // The base lays out while it is being set up, before the keys exist.
    if (m_whiteKeys.size() != k_numSampleKeys || m_blackKeys.size() != k_numBlackKeys)
        return;
    const float origin = getKeyPosition(k_lowestNote, kw).getStart();
    int whiteCount = 0;
    int blackCount = 0;
    const auto place = [&](KeyboardNote& key) {
        const int note = key.getMidiNote();
        const bool black = juce::MidiMessage::isMidiNoteBlack(note);
        const int index = black ? blackCount++ : whiteCount++;
        const int shift = (black ? index < 5 : index < 7) ? -5 : 5; // the two octaves stand 10 px apart
        const float s = getKeyPosition(note, kw).getStart() - origin;
        key.setBounds(m_keyArea.getX() + juce::roundToInt(s) + shift, top, juce::roundToInt(kw), getHeight());
    };
    for (int note = k_lowestNote; note <= k_highestNote; ++note)
    {
        const bool black = juce::MidiMessage::isMidiNoteBlack(note);
        place(black ? *m_blackKeys.getUnchecked(blackCount) : *m_whiteKeys.getUnchecked(whiteCount));
    }
}

void CustomKeyboardComponent::paint(juce::Graphics&)
{
}

void CustomKeyboardComponent::showBanks(bool show)
{
    m_showBanks = show;
    // In the bank view the sample keys take dropped samples, so they become draggable too.
    for (auto* key : m_whiteKeys)
    {
        key->setShowBanks(show);
        key->setDraggable(show);
    }
    for (auto* key : m_blackKeys)
        key->setShowBanks(show);
    resized();
    repaint();
}

void CustomKeyboardComponent::showIndicator(bool show)
{
    m_editIndicator.setVisible(show);
    m_phraseIndicator.setVisible(show);
    m_phraseIndicator.toFront(false);
}

void CustomKeyboardComponent::setEditMode(bool editMode)
{
    for (auto* key : m_whiteKeys)
        key->setEditMode(editMode);
}

void CustomKeyboardComponent::mouseMove(const juce::MouseEvent&)
{
}

void CustomKeyboardComponent::mouseDrag(const juce::MouseEvent&)
{
}

void CustomKeyboardComponent::mouseDown(const juce::MouseEvent& e)
{
    auto* key = dynamic_cast<KeyboardNote*>(e.eventComponent);
    if (key == nullptr)
        return;
    if (const int k = m_whiteKeys.indexOf(key); k >= 0)
    {
        // The right button opens the key's copy and paste menu, which comes with the bank view.
        if (e.mods.isRightButtonDown())
            return;
        m_keyboardState.noteOn(m_midiChannel, key->getMidiNote(), 1.0f);
        stateTree().setProperty(k_editSelectionId, k, nullptr);
        m_editIndicator.m_index = k;
        m_editIndicator.repaint();
        return;
    }
    if (const int j = m_blackKeys.indexOf(key); j >= 0)
    {
        m_keyboardState.noteOn(m_midiChannel, key->getMidiNote(), 1.0f);
        m_phraseIndicator.m_index = m_phraseIndicator.m_slotForBlackKey[j];
        m_phraseIndicator.repaint();
        if (j >= k_firstPhraseKey)
            stateTree().setProperty(k_phraseSelectionId, j - k_firstPhraseKey, nullptr);
    }
}

void CustomKeyboardComponent::mouseUp(const juce::MouseEvent& e)
{
    auto* key = dynamic_cast<KeyboardNote*>(e.eventComponent);
    if (key == nullptr)
        return;
    if (m_whiteKeys.contains(key) || m_blackKeys.contains(key))
        m_keyboardState.noteOff(m_midiChannel, key->getMidiNote(), 1.0f);
}

void CustomKeyboardComponent::timerCallback()
{
    auto& sampler = m_processor.getSampler();
    for (int k = 0; k < m_whiteKeys.size(); ++k)
        m_whiteKeys.getUnchecked(k)->setPlaybackPosition(sampler.getAssignedSamplePlaybackPosition(k));

    if (m_noteStateChanged.exchange(false))
    {
        for (auto* keys : { &m_whiteKeys, &m_blackKeys })
            for (auto* key : *keys)
            {
                if (m_keyboardState.isNoteOn(m_midiChannel, key->getMidiNote()))
                    key->setMidiNoteOn();
                else
                    key->setMidiNoteOff();
            }
    }
    if (m_phraseStateChanged.exchange(false))
        for (size_t i = 0; i < m_phraseRunning.size(); ++i)
        {
            auto* key = m_blackKeys[k_firstPhraseKey + static_cast<int>(i)];
            const bool running = m_phraseRunning[i].load();
            if (key != nullptr && key->isLatched() != running)
                key->setLatched(running);
        }
}

void CustomKeyboardComponent::handleNoteOn(juce::MidiKeyboardState*, int, int, float)
{
    m_noteStateChanged.store(true);
}

void CustomKeyboardComponent::handleNoteOff(juce::MidiKeyboardState*, int, int, float)
{
    m_noteStateChanged.store(true);
}

void CustomKeyboardComponent::phraseStarted(int phraseIndex)
{
    if (phraseIndex < 0 || phraseIndex >= static_cast<int>(m_phraseRunning.size()))
        return;
    m_phraseRunning[static_cast<size_t>(phraseIndex)].store(true);
    m_phraseStateChanged.store(true);
}

void CustomKeyboardComponent::phraseEnded(int phraseIndex)
{
    if (phraseIndex < 0 || phraseIndex >= static_cast<int>(m_phraseRunning.size()))
        return;
    m_phraseRunning[static_cast<size_t>(phraseIndex)].store(false);
    m_phraseStateChanged.store(true);
}

void CustomKeyboardComponent::valueTreePropertyChanged(juce::ValueTree& tree, const juce::Identifier& property)
{
    if (property == k_editSelectionId)
    {
        const int value = tree.getProperty(property);
        if (value >= 0)
        {
            m_editIndicator.m_index = value;
            m_editIndicator.repaint();
        }
    }
    else if (property == k_phraseSelectionId)
    {
        const int value = tree.getProperty(property);
        if (value >= 0)
        {
            m_phraseIndicator.m_index = m_phraseIndicator.m_slotForBlackKey[value + k_firstPhraseKey];
            m_phraseIndicator.repaint();
        }
    }
}

void CustomKeyboardComponent::sampleBindingAssignCompleted(int keyIndex, int)
{
    if (keyIndex < 0 || keyIndex >= m_whiteKeys.size())
        return;
    m_whiteKeys.getUnchecked(keyIndex)->setTooltip(sampleKeyTooltip(keyIndex));
}

// The bank view's drag and drop and preview come with the bank browser.
void CustomKeyboardComponent::onNoteDragStarted(KeyboardNote*) {}
void CustomKeyboardComponent::onNoteDragMoved(KeyboardNote*) {}
void CustomKeyboardComponent::onNoteDragEnded(KeyboardNote*) {}
void CustomKeyboardComponent::onBankNoteClicked(KeyboardNote*) {}
void CustomKeyboardComponent::onBankNoteReleased(KeyboardNote*) {}

} // namespace Verod::UI::Components

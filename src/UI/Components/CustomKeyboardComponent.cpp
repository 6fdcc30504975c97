/*
 * Runs a two-octave on-screen keyboard whose white keys play samples and whose black keys are
 * modifiers and phrase keys, with rows of bank samples above it that can be auditioned or dragged
 * onto the white keys. It listens to the mouse on its child keys and turns presses into notes on
 * the shared MidiKeyboardState; note and phrase callbacks only set atomic flags, which
 * timerCallback later turns into key visuals. The selected key and phrase and the sample bound to
 * each white key live in the processor's state tree, and listener callbacks keep indicators and
 * tooltips in step with it. Drops and pastes end in the processor's assignSample.
 */
#include "UI/Components/CustomKeyboardComponent.h"

#include "Plugin/Constants.h"
#include "Plugin/PluginProcessor.h"
#include "UI/Style/VerodLookAndFeel.h"
#include "UI/Widgets/EditorMenuParent.h"
#include "VerodImageData.h"

namespace Verod::UI::Components
{

namespace
{
// Both names are stored in the state tree, so renaming one makes existing states fall back to the
// first key or phrase.
const juce::Identifier k_editSelectionId { "edit_ui_note_selected_val" };
const juce::Identifier k_phraseSelectionId { "phrase_ui_note_selected_val" };
// Notes 48 to 71 are two full octaves: 14 white keys, which is also the number of samples in a
// bank row, and 10 black keys.
constexpr int k_lowestNote = 48;
constexpr int k_highestNote = 71;
constexpr int k_bandWidth = 844;
constexpr int k_firstPhraseKey = 5; // black keys 0..4 are the modifiers, 5..9 the phrase keys
constexpr int k_bankAreaWidth = 1166;
constexpr int k_samplesPerRow = 14;
const char* const k_bankSampleTooltip = "Single Sample  : Click to play this sample. Click and drag into an empty slot on the keyboard to load an individual sample.";
const char* const k_bankHandleTooltip = "Bank Selector Handle : Click and drag onto the keyboard to load this entire bank.";

// Values start at 1 because a PopupMenu answers 0 when it is dismissed without a choice.
enum KeyMenuItem
{
    CopySample = 1,
    PasteSample = 2
};

juce::Image imageFromMemory(const void* data, int size)
{
    // The cache hands back the already decoded image while it still holds one for the same data,
    // so repeated calls need not decode again.
    return juce::ImageCache::getFromMemory(data, size);
}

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
    // The picture lies over the key area, so it lets the mouse through to what is beneath it.
    m_keyboardDragImage.setInterceptsMouseClicks(false, false);
    addChildComponent(m_keyboardDragImage);
    m_outline.loadPathFromData(Verod::UI::Stylesheet::WhiteNoteTriangle, sizeof(Verod::UI::Stylesheet::WhiteNoteTriangle));
    setScrollButtonsVisible(false);
    setBlackNoteLengthProportion(1.0f);
    setBlackNoteWidthProportion(1.0f);

    m_keyboardState.addListener(this);
    setRepaintsOnMouseActivity(true);
    m_ticker.start();

    int blackIndex = 0;
    int whiteIndex = 0;
    for (int note = k_lowestNote; note <= k_highestNote; ++note)
    {
        KeyboardNote* key = nullptr;
        if (juce::MidiMessage::isMidiNoteBlack(note))
        {
            // Black keys are numbered from 1 to 10 in note order, while white keys all get 0 here;
            // their zero-based position is counted in whiteIndex, which the tooltip uses to look
            // up the bound sample.
            key = m_blackKeys.add(new KeyboardNote(note, ++blackIndex));
            key->setTooltip(blackKeyTooltip(note));
        }
        else
        {
            key = m_whiteKeys.add(new KeyboardNote(note, 0));
            key->setTooltip(sampleKeyTooltip(whiteIndex++));
        }
        addAndMakeVisible(key);
        // Being a mouse listener on the key makes its presses arrive in mouseDown and mouseUp with
        // the key as eventComponent, which is how those methods tell the keys apart.
        key->addMouseListener(this, false);
    }

    buildBankRows();

    // Selections already in the tree cause no property change for a listener that has just been
    // added, so they are read once here.
    showSelections(stateTree());

    addChildComponent(m_editIndicator);
    addChildComponent(m_phraseIndicator);
    m_processor.getPhrasePlayer().addListener(this);
    // A drop, a paste or the randomiser rebinds keys: their tooltips follow the finished binding.
    m_processor.getBankStateHandler().addListener(this);
}

// Undoes each registration made in the constructor and in buildBankRows, because the processor's
// objects and the keyboard state are only referenced here and would otherwise go on calling a
// destroyed component. A listener added anywhere else in this class needs its counterpart here.
CustomKeyboardComponent::~CustomKeyboardComponent()
{
    m_processor.getBankStateHandler().removeListener(this);
    m_processor.getPhrasePlayer().removeListener(this);
    m_keyboardState.removeListener(this);
    // ValueTree listeners belong to the individual ValueTree object, so this has to be the same
    // object that the constructor used; the copy returned by stateTree() would not do.
    m_processor.getParameterManager().getAPVTS().state.removeListener(this);
    for (auto* key : m_whiteKeys)
        key->removeMouseListener(this);
    for (auto* key : m_blackKeys)
        key->removeMouseListener(this);
    for (auto* row : m_bankRows)
    {
        row->m_background.m_handle.removeMouseListener(this);
        for (auto* note : row->m_spacerNotes)
            note->removeMouseListener(this);
        for (auto* note : row->m_sampleNotes)
        {
            note->removeMouseListener(this);
            note->removeDragListener(this);
        }
    }
    m_menu.reset();
    m_ticker.stop();
}

// Creates the rows once, with each row mirroring the note layout of the keyboard. Sample numbers
// run on from row to row: row 0 holds 1 to 14, row 1 holds 15 to 28. With 20 samples in the active
// bank, the whole first row and the first six notes of the second are draggable; without an active
// bank only the first row is.
void CustomKeyboardComponent::buildBankRows()
{
    // The draggable flags follow the bank that is active now: a sample the bank lacks neither
    // previews nor drags.
    size_t sampleCount = k_samplesPerRow;
    auto& manager = m_processor.getSampleBankManager();
    if (const auto bank = manager.getSampleBank(manager.getActiveSampleBankId()))
        sampleCount = bank->getSamples().size();

    int sampleIndex = 0;
    for (int r = 0; r < k_numBankRows; ++r)
    {
        auto* row = m_bankRows.add(new BankKeyboard(r));
        addAndMakeVisible(row->m_background);
        row->m_background.m_handle.addMouseListener(this, false);
        for (int note = k_lowestNote; note <= k_highestNote; ++note)
        {
            if (juce::MidiMessage::isMidiNoteBlack(note))
            {
                // Spacers stand in the black key places, so placeKeys can lay out a row exactly
                // like the keyboard, and mouse moves over them still reach mouseMove. They get no
                // drag listener, as they carry no sample.
                auto* spacer = row->m_spacerNotes.add(new KeyboardNote(note, 0));
                spacer->setIsBankNote(true);
                addChildComponent(spacer);
                spacer->addMouseListener(this, false);
                continue;
            }
            auto* sample = row->m_sampleNotes.add(new KeyboardNote(note, sampleIndex + 1));
            sample->setDraggable(static_cast<size_t>(sampleIndex) < sampleCount);
            sample->setIsBankNote(true);
            sample->addDragListener(this);
            sample->addMouseListener(this, false);
            // Added hidden; showBanks makes the row's notes visible.
            addChildComponent(sample);
            sample->setTooltip(k_bankSampleTooltip);
            ++sampleIndex;
        }
    }
    m_bankDragImage.setInterceptsMouseClicks(false, false);
    // Added after the keys and the rows, so the picture of the dragged bank is drawn above them.
    addAndMakeVisible(m_bankDragImage);
}

CustomKeyboardComponent::BankBackgroundComponent::BankBackgroundComponent(int bankIndex) : m_bankIndex(bankIndex)
{
    addAndMakeVisible(m_label);
    addAndMakeVisible(m_handle);
    m_handle.setTooltip(k_bankHandleTooltip);
    m_handle.setMouseCursor(juce::MouseCursor::DraggingHandCursor);
    // The handle is a grip, not a switch.
    m_handle.setClickingTogglesState(false);
    // The background itself lets the mouse through, but its children still receive it; without the
    // second argument the handle could not be grabbed.
    setInterceptsMouseClicks(false, true);
    m_label.setText("Bank " + juce::String(m_bankIndex + 1), juce::dontSendNotification);
    m_label.setFont(Verod::UI::Stylesheet::getNexaRegular().withExtraKerningFactor(0.02f).withPointHeight(12.0f));
    m_label.setColour(juce::Label::textColourId, Verod::UI::Stylesheet::PRIMARY);
}

CustomKeyboardComponent::BankBackgroundComponent::~BankBackgroundComponent() = default;

void CustomKeyboardComponent::BankBackgroundComponent::paint(juce::Graphics& g)
{
    // The highlight keeps 40 px clear at either side. The lower bound of zero matters while the
    // component has no size yet or the bank view is closed.
    const auto area = juce::Rectangle<int>(40, 0, std::max(getWidth() - 80, 0), getHeight()).toFloat();
    g.setColour(juce::Colours::white.withAlpha(m_isHighlighted ? 0.2f : 0.0f));
    g.fillRoundedRectangle(area, 8.0f);
}

// Places the label to the left of the row's notes and the handle to the right of them. At the 1159
// px width given by layOutBankRows the label covers x 85 to 135, and the handle, centred in the
// strip from 1117 to 1141 and then moved 90 px left, covers 1027 to 1051. The notes' band lies
// between, from 159 to 1003, so a change to either offset must keep clear of it.
void CustomKeyboardComponent::BankBackgroundComponent::resized()
{
    auto area = getLocalBounds();
    area.removeFromRight(18);
    const auto handleStrip = area.removeFromRight(24);
    m_handle.setBounds(juce::Rectangle<int>(24, 24).withCentre(handleStrip.getCentre()).translated(-90, 0));
    area.removeFromLeft(85);
    const auto labelStrip = area.removeFromLeft(50);
    m_label.setBounds(juce::Rectangle<int>(50, 24).withCentre(labelStrip.getCentre()));
}

// The returned ValueTree is another reference to the same shared data, so properties set through
// it change the plugin's state and notify its listeners. It serves for reading and writing only;
// listeners go on the processor's own object.
juce::ValueTree CustomKeyboardComponent::stateTree() const
{
    return m_processor.getParameterManager().getAPVTS().state;
}

int CustomKeyboardComponent::sampleForKey(int keyIndex) const
{
    // A key without a stored binding plays the sample with its own number, so key 0 reads as
    // sample 1 and key 13 as sample 14, which is the first bank in order.
    return stateTree().getProperty(Verod::Plugin::BankStateHandler::getIdForKeyIndex(keyIndex), keyIndex + 1);
}

juce::String CustomKeyboardComponent::sampleKeyTooltip(int keyIndex) const
{
    const int id = sampleForKey(keyIndex);
    // Sample numbers start at 1, hence the subtraction before dividing: sample 30 gives 29 / 14 +
    // 1 = 3 and 29 % 14 + 1 = 2, shown as Bank 3 Sample 2.
    return "White Keys : Bank " + juce::String((id - 1) / 14 + 1) + " Sample " + juce::String((id - 1) % 14 + 1)
           + "\n\nPress the key on your MIDI keyboard or click the key to trigger a sample.";
}

// Gives black and white keys the same full width and sets each black key half a width after the
// white key below it. Measured in widths, note 48 starts at 4 * 7 + 0 = 28, note 49 at 28.5 and
// note 71 at 5 * 7 + 6 = 41. The values count from note 0, so placeKeys subtracts the start of the
// lowest note.
juce::Range<float> CustomKeyboardComponent::getKeyPosition(int midiNoteNumber, float width) const
{
    static constexpr std::array<float, 12> notePos { 0.0f, 0.5f, 1.0f, 1.5f, 2.0f, 3.0f, 3.5f, 4.0f, 4.5f, 5.0f, 5.5f, 6.0f };
    const float start = static_cast<float>(midiNoteNumber / 12) * 7.0f * width
                        + notePos[static_cast<size_t>(midiNoteNumber % 12)] * width;
    return { start, start + width };
}

// Centres the key band in the plain view and moves it into the bottom 90 px in the bank view,
// leaving the space above to the rows. With a key width of 60, a height of 120 gives a top of 30,
// and a height of 450 in the bank view gives 360 + 15 = 375. m_keyArea is also the target that
// mouseUp tests when a whole bank is dropped.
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
        // Empty bounds keep the indicators out of the bank view whatever showIndicator has set.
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
    placeKeys(m_whiteKeys, m_blackKeys, m_keyArea.getX(), top, kw, getHeight());
    layOutBankRows(kw);
}

// Lays out the main keys and each bank row alike, relying on both arrays being in ascending note
// order. With a width of 60, note 59 starts at 360 - 5 = 355 and ends at 415, while note 60 starts
// at 420 + 5 = 425, which leaves the gap between the octaves. An index past the end of an
// OwnedArray reads as null, so an incomplete array is skipped over.
void CustomKeyboardComponent::placeKeys(const juce::OwnedArray<KeyboardNote>& white, const juce::OwnedArray<KeyboardNote>& black,
                                        int x0, int top, float width, int height)
{
    const float origin = getKeyPosition(k_lowestNote, width).getStart();
    int whiteCount = 0;
    int blackCount = 0;
    for (int note = k_lowestNote; note <= k_highestNote; ++note)
    {
        const bool isBlack = juce::MidiMessage::isMidiNoteBlack(note);
        const int index = isBlack ? blackCount++ : whiteCount++;
        auto* key = isBlack ? black[index] : white[index];
        if (key == nullptr)
            continue;
        // The first octave holds black indices 0 to 4 and white indices 0 to 6.
        const int shift = (isBlack ? index < 5 : index < 7) ? -5 : 5; // the two octaves stand 10 px apart
        const float s = getKeyPosition(note, width).getStart() - origin;
        key->setBounds(x0 + juce::roundToInt(s) + shift, top, juce::roundToInt(width), height);
    }
}

// Depends on m_keyArea and m_showBanks, so resized sets the key area before calling it.
void CustomKeyboardComponent::layOutBankRows(float width)
{
    const auto bounds = getLocalBounds();
    m_bankArea = m_showBanks ? juce::Rectangle<int>(bounds.getX() + (bounds.getWidth() - k_bankAreaWidth) / 2, bounds.getY() - 5,
                                                    k_bankAreaWidth, bounds.getHeight())
                             : juce::Rectangle<int>();
    m_keyboardDragImage.setBounds(m_keyArea);

    // Rows fill the upper eight ninths, Bank 8 at the top and Bank 1 just above the keys.
    const int rowHeight = m_bankArea.getHeight() / 9;
    // The 5 px added here cancel the 5 px the bank area was moved up, so the top row starts at the
    // component's upper edge. At a height of 450 a row is 50 px high; with eight rows the last one
    // starts at 0 and row 0 at 350.
    const int firstTop = m_bankArea.getY() + 5 + (std::min(std::max(m_bankArea.getHeight() - 10, 0), rowHeight) - rowHeight) / 2;
    const int x0 = m_bankArea.getX() + 5 + (std::max(m_bankArea.getWidth() - 10, 0) - k_bandWidth) / 2;
    for (int r = 0; r < m_bankRows.size(); ++r)
    {
        auto& row = *m_bankRows.getUnchecked(r);
        if (!m_showBanks)
        {
            row.m_area = {};
            row.m_background.setBounds({});
            for (auto* notes : { &row.m_sampleNotes, &row.m_spacerNotes })
                for (auto* note : *notes)
                    note->setBounds({});
            continue;
        }
        const int rowTop = firstTop + (m_bankRows.size() - 1 - r) * rowHeight;
        row.m_area = { x0, rowTop, k_bandWidth, rowHeight };
        // Raising the width to at least 7 before subtracting 7 keeps it from going negative.
        row.m_background.setBounds(m_bankArea.getX() + 2, rowTop, std::max(m_bankArea.getWidth(), 7) - 7, rowHeight);
        placeKeys(row.m_sampleNotes, row.m_spacerNotes, x0, rowTop, width, getHeight());
    }

    m_dashedOutline.clear();
    const float dashes[] { 2.0f, 4.0f };
    // The dashes are made in the outline's own units; paint scales them together with the shape.
    juce::PathStrokeType(0.5f).createDashedStroke(m_dashedOutline, m_outline, dashes, 2);
}

void CustomKeyboardComponent::paint(juce::Graphics& g)
{
    const int kw = static_cast<int>(getKeyWidth());
    // m_dropRect has a width only during a sample drag: onNoteDragMoved sets it and
    // onNoteDragEnded empties it.
    if (m_dropRect.getWidth() > 0)
    {
        // The ghost key marks the place the dragged sample left, with its number.
        const auto ghost = juce::Rectangle<int>(m_dropRect.getX() + 7, m_dropRect.getY() + 21, kw - 14, kw - 14).toFloat();
        // Works on copies, since applyTransform changes the path itself and the members have to
        // keep their original shape for the next paint.
        auto outline = m_outline;
        auto dashed = m_dashedOutline;
        const auto fit = [&](juce::Path& path) {
            path.applyTransform(juce::RectanglePlacement(juce::RectanglePlacement::centred)
                                    .getTransformToFit(path.getBounds(), ghost));
        };
        fit(outline);
        fit(dashed);
        g.setColour(juce::Colours::white.withAlpha(0.2f));
        g.fillPath(outline);
        g.setColour(juce::Colours::white.withAlpha(0.75f));
        g.strokePath(dashed, juce::PathStrokeType(1.0f));
        g.setColour(juce::Colours::white.withAlpha(0.5f));
        g.setFont(Verod::UI::Stylesheet::getInterSemiBold().withPointHeight(12.0f));
        g.drawText(juce::String(m_dragLabelNumber), m_dropRect.getX() + 7, m_dropRect.getY() + 26, kw - 14, kw - 14,
                   juce::Justification::centred, true);
    }
    if (m_showBanks)
    {
        g.setColour(Verod::UI::Stylesheet::PRIMARY);
        g.setFont(Verod::UI::Stylesheet::getInterRegular().withPointHeight(10.0f));
        g.drawFittedText("Drag & drop single samples or a whole bank", m_keyArea.getX(), m_keyArea.getY() - 20,
                         m_keyArea.getWidth(), 20, juce::Justification::centred, 1);
    }
}

// Switches between the plain keyboard and the bank view. The flag is set first because resized
// reads it to choose the layout.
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
    for (auto* row : m_bankRows)
    {
        row->m_background.setVisible(show);
        for (auto* notes : { &row->m_sampleNotes, &row->m_spacerNotes })
            for (auto* note : *notes)
            {
                note->setVisible(show);
                note->setShowBanks(show);
            }
    }
    // The component's size has not changed, so JUCE would not call this by itself; without it the
    // rows would keep their empty bounds after being shown.
    resized();
    repaint();
}

// Swaps the real keys for a single picture while a bank is dragged and back again afterwards. It
// decides by m_draggedBank alone, so callers must update that field first.
void CustomKeyboardComponent::toggleMainKeyboard()
{
    const bool dragging = m_draggedBank > 0;
    for (auto* keys : { &m_whiteKeys, &m_blackKeys })
        for (auto* key : *keys)
            key->setVisible(!dragging);
    // The drag pictures are decoded when a row is first dragged, not with the editor.
    if (dragging && !m_keyboardDragImage.getImage().isValid())
        m_keyboardDragImage.setImage(imageFromMemory(Assets::Images::drag_keyboard_png, Assets::Images::drag_keyboard_pngSize));
    m_keyboardDragImage.setVisible(dragging);
}

// Marks by sample number, not by position, since a key may be bound to a sample from any row. If
// the bound number has no note in the rows, nothing changes.
void CustomKeyboardComponent::highlightBankSamples(int keyIndex, bool assigned)
{
    const int id = sampleForKey(keyIndex);
    for (auto* row : m_bankRows)
        for (auto* note : row->m_sampleNotes)
            if (note->getSampleID() == id)
                note->setAssigned(assigned);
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

void CustomKeyboardComponent::mouseMove(const juce::MouseEvent& e)
{
    if (!m_showBanks)
        return;
    // Events arrive from the child notes as well, in their own coordinates; converting them makes
    // the position comparable with the backgrounds' bounds.
    const auto pointer = e.getEventRelativeTo(this).position.toInt();
    for (auto* row : m_bankRows)
    {
        auto& background = row->m_background;
        const bool over = background.getBounds().contains(pointer);
        // Only a row the pointer entered or left repaints.
        if (background.m_isHighlighted == over)
            continue;
        background.m_isHighlighted = over;
        background.repaint();
        for (auto* note : row->m_sampleNotes)
            note->setMouseOver(over);
    }
}

void CustomKeyboardComponent::mouseDrag(const juce::MouseEvent& e)
{
    if (!m_showBanks || !m_bankDragImage.isVisible())
        return;
    const auto pointer = e.getEventRelativeTo(this).position;
    // Holds the 350 by 60 picture so that the pointer lies 262 px from its left edge and at half
    // its height: a pointer at (600, 200) puts the corner at (338, 170).
    m_bankDragImage.setBounds(static_cast<int>(pointer.x - 262.0f), static_cast<int>(pointer.y - 30.0f), 350, 60);
}

// Sorts a press into three cases: a row's handle starts a bank drag, a white key plays and becomes
// the edit selection or opens its menu, and a black key plays and moves the phrase indicator.
void CustomKeyboardComponent::mouseDown(const juce::MouseEvent& e)
{
    m_bankDragImage.setVisible(false);
    for (int r = 0; r < m_bankRows.size(); ++r)
        if (e.originalComponent == &m_bankRows.getUnchecked(r)->m_background.m_handle)
        {
            if (!m_bankDragImage.getImage().isValid())
                m_bankDragImage.setImage(imageFromMemory(Assets::Images::drag_bank_png, Assets::Images::drag_bank_pngSize));
            m_bankDragImage.setVisible(true);
            // Stored counting from 1, so that a value above zero means a bank drag is in progress.
            // The picture is visible from here on but has empty bounds until the first mouseDrag
            // places it.
            m_draggedBank = r + 1;
            toggleMainKeyboard();
            return;
        }

    // The notes in the bank rows are KeyboardNotes too, but they are in neither key array, so they
    // pass through both searches below without playing a note.
    auto* key = dynamic_cast<KeyboardNote*>(e.eventComponent);
    if (key == nullptr)
        return;
    if (const int k = m_whiteKeys.indexOf(key); k >= 0)
    {
        if (e.mods.isRightButtonDown())
        {
            showKeyMenu(k);
            return;
        }
        // The keyboard state calls handleNoteOn in turn, so a clicked key lights up by the same
        // path as one played over MIDI.
        m_keyboardState.noteOn(m_midiChannel, key->getMidiNote(), 1.0f);
        if (m_showBanks)
            highlightBankSamples(k, true);
        stateTree().setProperty(k_editSelectionId, k, nullptr);
        m_editIndicator.m_index = k;
        m_editIndicator.repaint();
        return;
    }
    if (const int j = m_blackKeys.indexOf(key); j >= 0)
    {
        m_keyboardState.noteOn(m_midiChannel, key->getMidiNote(), 1.0f);
        // Set directly instead of waiting for the tree's callback: a modifier key moves the
        // indicator without storing a phrase, and a click back on the phrase that is still stored
        // changes no property and so sends no callback.
        m_phraseIndicator.m_index = m_phraseIndicator.m_slotForBlackKey[j];
        m_phraseIndicator.repaint();
        // Black keys 5 to 9 store phrases 0 to 4; for modifiers the stored phrase stays as it was.
        if (j >= k_firstPhraseKey)
            stateTree().setProperty(k_phraseSelectionId, j - k_firstPhraseKey, nullptr);
    }
}

// JUCE sends the release to the component that was pressed, even if the pointer has left it, so
// the note that ends is the one that mouseDown started.
void CustomKeyboardComponent::mouseUp(const juce::MouseEvent& e)
{
    if (auto* key = dynamic_cast<KeyboardNote*>(e.eventComponent))
    {
        if (const int k = m_whiteKeys.indexOf(key); k >= 0)
        {
            // The press that opened the menu played nothing, so its release ends nothing.
            if (!e.mods.isRightButtonDown() && !e.mods.isPopupMenu())
                m_keyboardState.noteOff(m_midiChannel, key->getMidiNote(), 1.0f);
            highlightBankSamples(k, false);
        }
        else if (m_blackKeys.contains(key))
            m_keyboardState.noteOff(m_midiChannel, key->getMidiNote(), 1.0f);
    }

    if (m_draggedBank > 0)
    {
        m_bankDragImage.setVisible(false);
        m_bankDragImage.setBounds({});
        // Only a release over the key band binds the bank. Bank 3 gives (3 - 1) * 14 + k + 1, so
        // its samples 29 to 42 go to the keys from left to right. Released elsewhere, the drag
        // ends without any assignment.
        if (m_keyArea.contains(e.getEventRelativeTo(this).position.toInt()))
            for (int k = 0; k < k_numSampleKeys; ++k)
                m_processor.assignSample(m_processor.getMidiNoteFromSampleKeyIndex(static_cast<size_t>(k)),
                                         (m_draggedBank - 1) * k_samplesPerRow + k + 1, {});
        // Cleared before the call, since toggleMainKeyboard shows the keys again only when no bank
        // is being dragged.
        m_draggedBank = -1;
        toggleMainKeyboard();
    }
}

void CustomKeyboardComponent::showKeyMenu(int keyIndex)
{
    m_menu = std::make_unique<juce::PopupMenu>();
    m_menu->setLookAndFeel(&getLookAndFeel());
    m_menu->addItem(CopySample, "Copy Sample");
    m_menu->addItem(PasteSample, "Paste Sample");

    auto* parent = Verod::UI::findEditorMenuParent(*this);
    // The key is captured now: the menu may answer after other keys were pressed.
    juce::Component::SafePointer<CustomKeyboardComponent> safe(this);
    // The call returns at once and the answer comes later. The deletion check closes the menu if
    // the keyboard goes away first, and the SafePointer keeps the callback from touching a deleted
    // component.
    m_menu->showMenuAsync(juce::PopupMenu::Options().withDeletionCheck(*this).withParentComponent(parent),
                          [safe, keyIndex](int result) {
                              if (auto* keyboard = safe.getComponent())
                                  keyboard->handleKeyMenuResult(keyIndex, result);
                          });
}

// Copy remembers the sample and also the key it came from, because paste binds the sample and then
// transfers that key's settings. The settings are read when pasting, so changes made to the source
// key after copying are included. A dismissed menu, or a paste while nothing has been copied, does
// nothing.
void CustomKeyboardComponent::handleKeyMenuResult(int keyIndex, int result)
{
    if (keyIndex < 0 || keyIndex >= k_numSampleKeys)
        return;
    if (result == CopySample)
    {
        m_copiedSampleId = m_processor.getBankStateHandler().getSampleForKeyIndex(keyIndex);
        m_copiedKeyIndex = keyIndex;
    }
    else if (result == PasteSample && m_copiedSampleId != -1)
    {
        m_processor.assignSample(m_processor.getMidiNoteFromSampleKeyIndex(static_cast<size_t>(keyIndex)), m_copiedSampleId, {});
        updateAllParameters(m_processor.getSampleParameterSet(static_cast<size_t>(keyIndex)),
                            m_processor.getSampleParameterSet(static_cast<size_t>(m_copiedKeyIndex)));
    }
}

// Pairs the parameters of two keys by their place in the set: the ids differ from key to key, the
// enumerator is shared. The loop needs the enumerators to run from 0 without gaps up to
// NUM_PARAMETERS.
void CustomKeyboardComponent::updateAllParameters(const SampleParamSet& destination, const SampleParamSet& source)
{
    auto& manager = m_processor.getParameterManager();
    for (int p = 0; p < SampleParamSet::NUM_PARAMETERS; ++p)
    {
        const auto parameter = static_cast<SampleParamSet::Parameter>(p);
        manager.setValue(destination.getParam(parameter).id, manager.getValue(source.getParam(parameter).id), true);
    }
}

// Brings the key visuals up to date from the flags set by the note and phrase callbacks. Playback
// positions are polled on each call, whereas note and phrase states are walked only after a
// change, so several changes between two calls cost one pass.
void CustomKeyboardComponent::timerCallback()
{
    auto& sampler = m_processor.getSampler();
    for (int k = 0; k < m_whiteKeys.size(); ++k)
        m_whiteKeys.getUnchecked(k)->setPlaybackPosition(sampler.getAssignedSamplePlaybackPosition(k));

    // The flag is cleared before the states are read. A note that changes during the loop sets it
    // again and is picked up by the next call; clearing it afterwards could lose that change.
    if (m_noteStateChanged.exchange(false))
    {
        for (int k = 0; k < m_whiteKeys.size(); ++k)
        {
            auto* key = m_whiteKeys.getUnchecked(k);
            if (m_keyboardState.isNoteOn(m_midiChannel, key->getMidiNote()))
            {
                key->setMidiNoteOn();
                if (m_showBanks)
                    highlightBankSamples(k, true);
            }
            else
                key->setMidiNoteOff();
        }
        for (auto* key : m_blackKeys)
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
            // Phrase 2 belongs to black key 5 + 2 = 7. The lookup gives null past the end of the
            // array, which the check below relies on.
            auto* key = m_blackKeys[k_firstPhraseKey + static_cast<int>(i)];
            const bool running = m_phraseRunning[i].load();
            if (key != nullptr && key->isLatched() != running)
                key->setLatched(running);
        }
}

// MidiKeyboardState calls its listeners on the thread that feeds it, which may be the audio
// thread, so this touches no component and leaves the drawing to timerCallback.
void CustomKeyboardComponent::handleNoteOn(juce::MidiKeyboardState*, int, int, float)
{
    m_noteStateChanged.store(true);
}

void CustomKeyboardComponent::handleNoteOff(juce::MidiKeyboardState*, int, int, float)
{
    m_noteStateChanged.store(true);
}

// Stores the phrase's state first and raises the flag second, so a timer call that sees the flag
// also sees the new state. Indices outside the array are ignored.
void CustomKeyboardComponent::phraseStarted(int phraseIndex)
{
    if (phraseIndex < 0 || phraseIndex >= static_cast<int>(m_phraseRunning.size()))
        return;
    m_phraseRunning[static_cast<size_t>(phraseIndex)].store(true);
    m_phraseStateChanged.store(true);
}

// A phrase that starts and ends between two timer calls leaves only its last state, so its key
// never latches.
void CustomKeyboardComponent::phraseEnded(int phraseIndex)
{
    if (phraseIndex < 0 || phraseIndex >= static_cast<int>(m_phraseRunning.size()))
        return;
    m_phraseRunning[static_cast<size_t>(phraseIndex)].store(false);
    m_phraseStateChanged.store(true);
}

// A negative index leaves the indicator where it is.
void CustomKeyboardComponent::showEditSelection(int keyIndex)
{
    if (keyIndex < 0)
        return;
    m_editIndicator.m_index = keyIndex;
    m_editIndicator.repaint();
}

void CustomKeyboardComponent::showPhraseSelection(int phraseIndex)
{
    if (phraseIndex < 0)
        return;
    // Phrases count from 0 but the slot table is indexed by black key, so phrase 1 looks up entry
    // 6.
    m_phraseIndicator.m_index = m_phraseIndicator.m_slotForBlackKey[phraseIndex + k_firstPhraseKey];
    m_phraseIndicator.repaint();
}

void CustomKeyboardComponent::showSelections(const juce::ValueTree& tree)
{
    // Absent selections read as the first key and the first phrase, as the edit page reads them.
    showEditSelection(tree.getProperty(k_editSelectionId, 0));
    showPhraseSelection(tree.getProperty(k_phraseSelectionId, 0));
}

// Selections written to the tree by any other part of the plugin move the indicators through here,
// as do the ones mouseDown stores.
void CustomKeyboardComponent::valueTreePropertyChanged(juce::ValueTree& tree, const juce::Identifier& property)
{
    if (property == k_editSelectionId)
        showEditSelection(tree.getProperty(property));
    else if (property == k_phraseSelectionId)
        showPhraseSelection(tree.getProperty(property));
}

// Replacing the whole tree sends no change for its single properties, so both selections have to
// be read again here.
void CustomKeyboardComponent::valueTreeRedirected(juce::ValueTree& tree)
{
    // A loaded preset or host state brings its own selections, which the edit page shows too.
    showSelections(tree);
}

void CustomKeyboardComponent::sampleBindingAssignCompleted(int keyIndex, int)
{
    if (keyIndex < 0 || keyIndex >= m_whiteKeys.size())
        return;
    // The text is built from the binding in the state tree, so the new binding must be stored
    // there before this is called.
    m_whiteKeys.getUnchecked(keyIndex)->setTooltip(sampleKeyTooltip(keyIndex));
}

void CustomKeyboardComponent::onNoteDragStarted(KeyboardNote* note)
{
    if (note == nullptr)
        return;
    // Turns the sample number into its place within the row, as the key tooltips do: sample 30 is
    // labelled 2.
    m_dragLabelNumber = (note->getSampleID() - 1) % k_samplesPerRow + 1;
}

// Moves the ghost key to the place the sample came from, repainting only when that place differs
// from the one already shown, and marks the white keys as possible targets.
void CustomKeyboardComponent::onNoteDragMoved(KeyboardNote* note)
{
    if (note == nullptr)
        return;
    if (m_dropRect != note->getOriginalBounds())
    {
        m_dropRect = note->getOriginalBounds();
        repaint();
    }
    for (auto* key : m_whiteKeys)
        key->setDragSelected(true);
}

void CustomKeyboardComponent::onNoteDragEnded(KeyboardNote* note)
{
    if (note == nullptr)
        return;
    // Reported while the sample still lies where it was dropped. The drop point is the middle of
    // the sample's drawn triangle, and only a key's own triangle takes it: a sample let go over
    // a black key, the gap between the octaves or the rows binds nothing.
    const auto dropPoint = note->getPosition().toFloat() + note->getTriangleArea().getCentre();
    for (int k = 0; k < m_whiteKeys.size(); ++k)
    {
        auto* key = m_whiteKeys.getUnchecked(k);
        if (key->isVisible() && key->triangleContains(dropPoint - key->getPosition().toFloat()))
            m_processor.assignSample(key->getMidiNote(), note->getSampleID(), {});
        // The loop runs on after a hit because each key has to lose the mark set by
        // onNoteDragMoved.
        key->setDragSelected(false);
    }
    m_dropRect = {};
}

// Auditions by sample number through the processor instead of sending a note, so it does not
// depend on which key, if any, the sample is bound to.
void CustomKeyboardComponent::onBankNoteClicked(KeyboardNote* note)
{
    if (note != nullptr)
        m_processor.startSample(note->getSampleID());
}

// The preview lasts no longer than the press that started it.
void CustomKeyboardComponent::onBankNoteReleased(KeyboardNote* note)
{
    if (note != nullptr)
        m_processor.stopPreview();
}

} // namespace Verod::UI::Components

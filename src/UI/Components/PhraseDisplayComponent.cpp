/*
 * Shows one phrase as a row of step cells, where a menu assigns samples and a handle stretches
 * them over several steps. Step values are read from and written to the phrase state handler; only
 * the rectangles of cells and handles are cached here. A write comes back through
 * sampleStepChanged, which rebuilds the handles and repaints. A sample and the hold steps after it
 * form a run, and the code for dragging and removing rewrites hold steps so that none is left
 * extending the wrong sample.
 */
#include "UI/Components/PhraseDisplayComponent.h"

#include "Core/Constants.h"
#include "Plugin/Constants.h"
#include "Plugin/PluginProcessor.h"
#include "UI/Style/Stylesheet.h"
#include "UI/Style/VerodLookAndFeel.h"
#include "UI/Widgets/EditorMenuParent.h"
#include "VerodImageData.h"

#include <cmath>
#include <ctime>
#include <cstdlib>
#include <limits>

namespace Verod::UI::Components
{

namespace
{
constexpr int k_numKeys = 14;

// These index m_images, so their order must match the order in which the constructor loads the
// pictures.
enum ImageIndex
{
    IdleImage = 0,
    HoverImage,
    LatchImage,
    HoldImage,
    RelativeImage
};

float randomDraw()
{
    return static_cast<float>(std::rand()) * std::ldexp(1.0f, -31);
}

// Only the outer ends of the row are rounded: the first step on its left corners, the last on its
// right ones. The cells between are plain rectangles.
juce::Path stepShape(juce::Rectangle<float> cell, int step, int numSteps)
{
    juce::Path path;
    const bool first = step == 0;
    const bool last = step == numSteps - 1;
    if (first || last)
        path.addRoundedRectangle(cell.getX(), cell.getY(), cell.getWidth(), cell.getHeight(), 3.0f, 3.0f, first, last,
                                 first, last);
    else
        path.addRectangle(cell);
    return path;
}
} // namespace

PhraseDisplayComponent::ClickPopupLnf::ClickPopupLnf()
    : font(Verod::UI::Stylesheet::getInterMedium().withPointHeight(12.0f).withExtraKerningFactor(0.02f))
{
    // JUCE makes the menu window opaque when this colour is opaque, and the corners outside the
    // rounded body could then not show what lies behind.
    setColour(juce::PopupMenu::backgroundColourId, juce::Colours::transparentBlack);
}

void PhraseDisplayComponent::ClickPopupLnf::drawPopupMenuBackground(juce::Graphics& g, int width, int height)
{
    g.fillAll(juce::Colours::transparentBlack);
    const juce::Rectangle<float> body(0.0f, 0.0f, static_cast<float>(width), static_cast<float>(height));
    g.setColour(juce::Colours::white);
    g.fillRoundedRectangle(body, 3.0f);
    g.setColour(juce::Colours::black.withAlpha(0.1f));
    g.drawRoundedRectangle(body, 3.0f, 2.0f);
}

void PhraseDisplayComponent::ClickPopupLnf::drawPopupMenuItem(juce::Graphics& g, const juce::Rectangle<int>& area,
                                                              bool, bool, bool isHighlighted, bool isTicked, bool,
                                                              const juce::String& text, const juce::String&,
                                                              const juce::Drawable*, const juce::Colour*)
{
    // A ticked item gets the same grey fill as a highlighted one and no tick mark, so the fill
    // alone shows the current choice. It is inset by one pixel to keep clear of the body's
    // outline.
    if (isHighlighted || isTicked)
    {
        g.setColour(Verod::UI::Stylesheet::LIGHT_GREY);
        g.fillRect(area.getX() + 1, area.getY() + 1, std::max(0, area.getWidth() - 2), std::max(0, area.getHeight() - 2));
    }
    g.setColour(Verod::UI::Stylesheet::COMBO_TXT);
    g.setFont(font);
    g.drawFittedText(text, area.getX() + 12, area.getY(), std::max(0, area.getWidth() - 12), area.getHeight(),
                     juce::Justification::centredLeft, 1);
}

void PhraseDisplayComponent::ClickPopupLnf::getIdealPopupMenuItemSize(const juce::String&, bool, int, int& idealWidth,
                                                                      int& idealHeight)
{
    // The size ignores the text, so every item is equally large; drawFittedText has to fit longer
    // names into it.
    idealWidth = 96;
    idealHeight = 26;
}

int PhraseDisplayComponent::ClickPopupLnf::getPopupMenuBorderSize()
{
    return 0;
}

// Given a parent component, JUCE shows the menu inside it instead of in a desktop window of its
// own. The selected id is passed twice: once so that the item is scrolled into view, once so that
// it starts out highlighted.
juce::PopupMenu::Options PhraseDisplayComponent::ClickPopupLnf::getOptionsForComboBoxPopupMenu(juce::ComboBox& box,
                                                                                             juce::Label&)
{
    auto* editor = Verod::UI::findEditorMenuParent(box);
    return juce::PopupMenu::Options()
        .withTargetComponent(&box)
        .withItemThatMustBeVisible(box.getSelectedId())
        .withInitiallySelectedItem(box.getSelectedId())
        .withMinimumWidth(66)
        .withMaximumNumColumns(1)
        .withParentComponent(editor)
        .withStandardItemHeight(26);
}

PhraseDisplayComponent::PhraseDisplayComponent(Verod::Plugin::PluginAudioProcessor& processor,
                                               Verod::Plugin::PhraseStateHandler& phraseStateHandler)
    : m_processor(processor), m_phraseStateHandler(&phraseStateHandler)
{
    // Seeds the generator that randomDraw and randomizePhraseSteps draw from. std::srand acts on
    // the whole process, not just on this component.
    std::srand(static_cast<unsigned>(std::time(nullptr)));
    for (const auto& [data, size] : { std::pair { Assets::Images::phraseDisplay_idle_png, Assets::Images::phraseDisplay_idle_pngSize },
                                      std::pair { Assets::Images::phraseDisplay_hover_png, Assets::Images::phraseDisplay_hover_pngSize },
                                      std::pair { Assets::Images::toggle_icon_png, Assets::Images::toggle_icon_pngSize },
                                      std::pair { Assets::Images::trigger_icon_png, Assets::Images::trigger_icon_pngSize },
                                      std::pair { Assets::Images::relative_icon_png, Assets::Images::relative_icon_pngSize } })
        m_images.push_back(juce::ImageCache::getFromMemory(data, size));
    // One flag per step; mouseDown and paint index it by step without a range check.
    m_stepPressed.assign(static_cast<size_t>(m_numSteps), false);

    m_phraseStateHandler->addListener(this);
    auto& apvts = m_processor.getParameterManager().getAPVTS();
    // paint picks each step's icon from these parameters, so a change to one of them has to cause
    // a repaint. The destructor removes the same set, which relies on playbackId giving the same
    // ids again.
    for (int key = 0; key < k_numKeys; ++key)
        apvts.addParameterListener(playbackId(key), this);
}

PhraseDisplayComponent::~PhraseDisplayComponent()
{
    m_phraseStateHandler->removeListener(this);
    auto& apvts = m_processor.getParameterManager().getAPVTS();
    for (int key = 0; key < k_numKeys; ++key)
        apvts.removeParameterListener(playbackId(key), this);
    // The menu refers to m_popupLnf, so it is detached before either member is destroyed.
    if (m_popupMenu != nullptr)
        m_popupMenu->setLookAndFeel(nullptr);
}

juce::String PhraseDisplayComponent::playbackId(int keyIndex) const
{
    return m_processor.getSampleParameterSet(static_cast<size_t>(keyIndex)).getParam(SampleParamSet::Playback).id;
}

int PhraseDisplayComponent::getStepIn(int phrase, int step) const
{
    return m_phraseStateHandler->getKeyStepMidiNote(phrase, step);
}

void PhraseDisplayComponent::setStepIn(int phrase, int step, int value) const
{
    m_phraseStateHandler->setKeyStepMidiNote(phrase, step, value);
}

void PhraseDisplayComponent::setPhraseIndex(int phraseIndex)
{
    m_phraseIndex = phraseIndex;
    // The handles are derived from the step values and would still be those of the old phrase. The
    // step values need no refresh, since paint reads them anew.
    calculateHandleBounds();
    repaint();
}

juce::String PhraseDisplayComponent::getTooltip()
{
    return m_tooltipText;
}

// The arguments are ignored and all handles rebuilt, because one step can change a whole run:
// turning a hold into a sample moves the handle of the run before it and adds a new one.
void PhraseDisplayComponent::sampleStepChanged(int, int, int)
{
    calculateHandleBounds();
    repaint();
}

void PhraseDisplayComponent::parameterChanged(const juce::String&, float)
{
    // Parameter listeners can be called on another thread, such as the audio thread, but repaint
    // belongs on the message thread. Off that thread the call is deferred through the async
    // updater.
    if (juce::MessageManager::existsAndIsCurrentThread())
        handleAsyncUpdate();
    else
        triggerAsyncUpdate();
}

void PhraseDisplayComponent::handleAsyncUpdate()
{
    repaint();
}

void PhraseDisplayComponent::resized()
{
    m_stepBounds.clear();
    auto area = getLocalBounds().toFloat();
    // One pixel per step is set aside for the gap to its right, including the last step. With 16
    // steps over 816 pixels, for example, each cell would be 50 wide.
    const float cellWidth = (area.getWidth() - static_cast<float>(m_numSteps)) / static_cast<float>(m_numSteps);
    for (int step = 0; step < m_numSteps; ++step)
    {
        m_stepBounds.push_back(area.removeFromLeft(std::min(cellWidth, area.getWidth())));
        area.removeFromLeft(std::min(1.0f, area.getWidth()));
    }
}

// Builds one handle per run, on the right edge of the run's last step, while stepIndex keeps the
// step the run starts on. Sample, hold, hold, empty from step 0 gives a single handle with
// stepIndex 0 lying on step 2. A note without a sample key gets none.
void PhraseDisplayComponent::calculateHandleBounds()
{
    if (m_stepBounds.empty())
        return;
    m_handles.clear();
    for (int step = 0; step < m_numSteps; ++step)
    {
        const auto& cell = m_stepBounds[static_cast<size_t>(step)];
        const float t = std::min(cell.getWidth(), 3.0f);
        const juce::Rectangle<float> strip(cell.getRight() - t, cell.getY(), t, cell.getHeight());
        const int value = getStep(step);
        if (value == k_holdStep)
        {
            if (m_handles.empty())
                return;
            // Each further hold moves the current run's handle one cell on, so it ends up on the
            // last.
            m_handles.back().bounds = strip;
        }
        else if (value != k_emptyStep && m_processor.getSampleKeyIndexFromMidiNote(value) >= 0)
        {
            m_handles.push_back({ strip, step });
        }
    }
}

// Draws in layers: a grey base for each cell, a translucent tint over filled ones, then number and
// icon, and the handles last, since they lie on top of the cells.
void PhraseDisplayComponent::paint(juce::Graphics& g)
{
    namespace Style = Verod::UI::Stylesheet;
    g.setFont(Style::getInterSemiBold().withPointHeight(12.0f).withExtraKerningFactor(0.02f));
    auto& apvts = m_processor.getParameterManager().getAPVTS();

    for (int step = 0; step < static_cast<int>(m_stepBounds.size()); ++step)
    {
        const auto cell = m_stepBounds[static_cast<size_t>(step)];
        const auto shape = stepShape(cell, step, m_numSteps);
        const int value = getStep(step);
        const int key = value >= 0 ? m_processor.getSampleKeyIndexFromMidiNote(value) : -1;
        // A note that is no white key (a hand-edited state) shows as an empty step.
        const bool empty = value == k_emptyStep || (value >= 0 && key < 0) || (value < 0 && value != k_holdStep);
        const bool hovered = step == m_hoveredStep;

        g.setColour(hovered && empty ? juce::Colour(0xFFE0E0E0) : Style::LIGHT_GREY);
        g.fillPath(shape);
        const juce::Rectangle<float> label(cell.getX() + 8.0f, cell.getY() + 61.0f, 20.0f, 20.0f);

        if (empty)
        {
            // A pressed step keeps the hover picture even after the pointer has left it, until
            // mouseUp clears the flag.
            const bool lit = hovered || m_stepPressed[static_cast<size_t>(step)];
            g.drawImage(m_images[lit ? HoverImage : IdleImage], label, juce::RectanglePlacement::stretchToFit);
            continue;
        }
        g.setColour(Style::SECONDARY.withAlpha(hovered ? 0.3f : 0.2f));
        g.fillPath(shape);
        // A hold is tinted like its sample but carries no number or icon, so only the first step
        // of a run is labelled.
        if (value == k_holdStep)
            continue;

        g.setColour(Style::SECONDARY);
        g.drawFittedText(juce::String(key + 1), label.toNearestInt(), juce::Justification::centred, 1);

        const float playback = apvts.getParameter(playbackId(key))->getValue();
        // getValue is normalised to 0..1: the two ends select the trigger and toggle pictures, and
        // everything between them the relative one.
        const auto image = playback == 0.0f ? HoldImage : (playback == 1.0f ? LatchImage : RelativeImage);
        const auto inner = juce::Rectangle<float>(cell.getX() + 8.0f, cell.getY() + 6.0f, std::max(0.0f, cell.getWidth() - 16.0f),
                                                  std::max(0.0f, cell.getHeight() - 12.0f));
        // In a cell 100 high the inner area ends at 94, s is 20 and the icon starts at 74. If less
        // than 20 is left, the icon keeps its size and is centred on what there is.
        const float s = std::min(inner.getHeight(), 20.0f);
        const juce::Rectangle<float> icon(inner.getX() + (inner.getWidth() - 20.0f) / 2.0f,
                                          inner.getBottom() - s + (s - 20.0f) / 2.0f, 20.0f, 20.0f);
        g.drawImage(m_images[static_cast<size_t>(image)], icon, juce::RectanglePlacement::stretchToFit);
    }

    for (const auto& handle : m_handles)
    {
        juce::Graphics::ScopedSaveState state(g);
        // The last cell has rounded right corners, and an unclipped handle would paint over them.
        // The saved state drops the clip again before the next handle.
        if (!m_stepBounds.empty() && handle.bounds.intersects(m_stepBounds.back()))
            g.reduceClipRegion(stepShape(m_stepBounds.back(), m_numSteps - 1, m_numSteps));
        g.setColour(Style::BLUE);
        g.fillRect(handle.bounds);
        g.setColour(juce::Colours::white);
        const auto& h = handle.bounds;
        g.fillRect(juce::Rectangle<float>(h.getX() + (h.getWidth() - 1.0f) / 2.0f, h.getY() + (h.getHeight() - 6.0f) / 2.0f, 1.0f, 6.0f));
    }
}

// Returns -1 for points outside all cells, including the one-pixel gaps between them, so callers
// must check before indexing.
int PhraseDisplayComponent::stepAt(juce::Point<float> position) const
{
    const auto point = position.roundToInt().toFloat();
    for (size_t i = 0; i < m_stepBounds.size(); ++i)
        if (m_stepBounds[i].contains(point))
            return static_cast<int>(i);
    return -1;
}

void PhraseDisplayComponent::mouseMove(const juce::MouseEvent& e)
{
    const int step = stepAt(e.position);
    // In a gap the last hovered step stays lit, which avoids flicker when the pointer moves from
    // cell to cell.
    if (step < 0)
        return;
    m_hoveredStep = step;
    repaint();
    if (getStep(step) == k_emptyStep)
    {
        m_tooltipText = "";
        return;
    }
    const auto cell = m_stepBounds[static_cast<size_t>(step)];
    const auto point = e.position.roundToInt().toFloat();
    // The tooltip zones are a strip of up to 4 pixels on the right edge and, left of it, the
    // middle and bottom thirds. In a cell 90 high these cover 30 to 60 and 60 to 90; the top third
    // has no tooltip.
    const float t = std::min(cell.getWidth(), 4.0f);
    const float x = cell.getX(), y = cell.getY(), w = cell.getWidth(), h = cell.getHeight();
    if (juce::Rectangle<float>(x + w - t, y, t, h).contains(point))
        m_tooltipText = "Sample Mode - Sample Dragger : Drag this across the steps to set the number of steps the sample plays for in the phrase.";
    else if (juce::Rectangle<float>(x, y + (h - h / 3.0f) / 2.0f, w - t, h / 3.0f).contains(point))
        m_tooltipText = "Sample Mode - Sample Number : Set which sample is triggered in each step.";
    else if (juce::Rectangle<float>(x, y + 2.0f * h / 3.0f, w - t, h - 2.0f * h / 3.0f).contains(point))
        m_tooltipText = "Sample Mode - Playback : Set the sample playback mode to Trigger, Toggle or Relative.";
    else
        m_tooltipText = "";
}

void PhraseDisplayComponent::mouseExit(const juce::MouseEvent&)
{
    m_hoveredStep = -1;
    repaint();
}

void PhraseDisplayComponent::mouseDown(const juce::MouseEvent& e)
{
    // Handles are tested before cells. Their grab zone reaches 10 pixels to both sides, 23 in all
    // for a full-width handle, so it overlaps the cells around it, and testing cells first would
    // open the menu instead.
    for (const auto& handle : m_handles)
    {
        const auto zone = handle.bounds.withLeft(handle.bounds.getX() - 10.0f).withRight(handle.bounds.getRight() + 10.0f);
        if (zone.contains(e.position))
        {
            m_isDraggingHandle = true;
            m_dragHandleStep = handle.stepIndex;
            return;
        }
    }

    const int step = stepAt(e.position);
    if (step < 0)
        return;
    m_stepPressed[static_cast<size_t>(step)] = !m_stepPressed[static_cast<size_t>(step)];
    if (e.mods.isRightButtonDown())
    {
        removeStepSelection(step);
    }
    else
    {
        initPopupMenu(step);
        // The menu is placed in the grandparent component if there is one; otherwise JUCE gives it
        // a window of its own.
        auto options = juce::PopupMenu::Options().withMousePosition();
        if (auto* parent = getParentComponent(); parent != nullptr && parent->getParentComponent() != nullptr)
            options = options.withParentComponent(parent->getParentComponent());
        // The menu closes later: the phrase and step it edits are fixed now, and the editor may
        // be gone by then.
        juce::Component::SafePointer<PhraseDisplayComponent> safe(this);
        const int phrase = m_phraseIndex;
        m_popupMenu->showMenuAsync(options, [safe, phrase, step](int result) {
            auto* self = safe.getComponent();
            if (self == nullptr)
                return;
            // A dismissed menu returns 0 and matches neither branch. Sample ids start at 2, so
            // result 5 means key index 3, shown as "Sample 4". Choosing a sample on a hold step
            // splits the run there: the holds after it now extend the new sample.
            if (result == 1)
                self->removeStepSelectionIn(phrase, step);
            else if (result >= 2 && result < 2 + k_numKeys)
                self->setStepIn(phrase, step, self->m_processor.getMidiNoteFromSampleKeyIndex(static_cast<size_t>(result - 2)));
        });
    }
    repaint();
}

// Stretches or shrinks the run grabbed in mouseDown so that it ends at the step nearest to the
// pointer.
void PhraseDisplayComponent::mouseDrag(const juce::MouseEvent& e)
{
    if (!m_isDraggingHandle)
        return;
    // Only the run's step index survives the writes below: each write rebuilds m_handles.
    const auto handle = std::find_if(m_handles.begin(), m_handles.end(),
                                     [this](const HandleInfo& h) { return h.stepIndex == m_dragHandleStep; });
    // The run can vanish during the drag if its first step is changed from elsewhere; the drag
    // then does nothing.
    if (handle == m_handles.end())
        return;
    const int origin = handle->stepIndex;

    int target = 0;
    float nearest = std::numeric_limits<float>::max();
    for (size_t i = 0; i < m_stepBounds.size(); ++i)
    {
        const auto& cell = m_stepBounds[i];
        const float t = std::min(cell.getWidth(), 3.0f);
        // Measures to the middle of the strip where a handle would sit on that step, so the handle
        // snaps to the closest right edge even when the pointer is in a gap or outside the row.
        const juce::Point<float> anchor(cell.getRight() - t + t / 2.0f, cell.getCentreY());
        const float distance = anchor.getDistanceFrom(e.position);
        if (distance < nearest)
        {
            nearest = distance;
            target = static_cast<int>(i);
        }
    }
    // A run cannot end before its first step, so dragging further left leaves it as it is.
    if (target < origin)
        return;
    // Samples lying between origin and target are overwritten, and dragging back does not restore
    // them.
    for (int step = origin + 1; step <= target; ++step)
        setStep(step, k_holdStep);
    // Holds left after the target would still extend the run. Dragging a run of steps 2 to 6 back
    // to 4 empties 5 and 6. The loop passes over empty steps and stops at the next sample, whose
    // own holds must stay.
    for (int step = target + 1; step < m_numSteps; ++step)
    {
        const int value = getStep(step);
        if (value == k_holdStep)
            setStep(step, k_emptyStep);
        else if (value != k_emptyStep)
            break;
    }
}

void PhraseDisplayComponent::mouseUp(const juce::MouseEvent&)
{
    m_isDraggingHandle = false;
    // All flags are cleared, not just one, because the button can be released over a different
    // step from the one pressed.
    std::fill(m_stepPressed.begin(), m_stepPressed.end(), false);
}

// Builds a new menu for each click, since the ticked item depends on the step. The old menu is
// detached from the look and feel before it is replaced.
void PhraseDisplayComponent::initPopupMenu(int step)
{
    if (m_popupMenu != nullptr)
        m_popupMenu->setLookAndFeel(nullptr);
    m_popupMenu = std::make_unique<juce::PopupMenu>();
    m_popupMenu->setLookAndFeel(&m_popupLnf);
    const int value = getStep(step);
    const int key = value >= 0 ? m_processor.getSampleKeyIndexFromMidiNote(value) : -1;
    // Ids start at 1 because JUCE reports 0 for a dismissed menu. The id offset of 2 for samples
    // must match the result handling in mouseDown.
    m_popupMenu->addItem(1, "-", true, value == k_emptyStep);
    for (int k = 0; k < k_numKeys; ++k)
        m_popupMenu->addItem(k + 2, "Sample " + juce::String(k + 1), true, key == k);
}

void PhraseDisplayComponent::removeStepSelection(int step)
{
    removeStepSelectionIn(m_phraseIndex, step);
}

// Empties a step and repairs the run it belonged to. The phrase is a parameter because the menu
// may close after another phrase has been selected for display.
void PhraseDisplayComponent::removeStepSelectionIn(int phrase, int step)
{
    // Read before the step is overwritten, since the old value decides which repair is needed.
    const int old = getStepIn(phrase, step);
    setStepIn(phrase, step, k_emptyStep);
    if (old == k_emptyStep)
        return;
    // Emptying a hold cuts its run in two. With a sample on step 0 and holds on 1 to 4, removing
    // step 2 leaves 0 and 1 as they are and puts the same sample on step 3, so that step 4 still
    // has something to extend.
    if (old == k_holdStep)
    {
        int origin = k_emptyStep;
        for (int i = step - 1; i >= 0; --i)
        {
            const int value = getStepIn(phrase, i);
            if (value != k_holdStep)
            {
                origin = value;
                break;
            }
        }
        if (step + 1 < m_numSteps && getStepIn(phrase, step + 1) == k_holdStep)
            setStepIn(phrase, step + 1, origin);
        return;
    }
    // Without their sample the holds directly after it would extend whatever comes before, so they
    // are emptied up to the first step that is no hold.
    for (int i = step + 1; i < m_numSteps && getStepIn(phrase, i) == k_holdStep; ++i)
        setStepIn(phrase, i, k_emptyStep);
}

// Replaces the whole phrase in two passes: the first writes a sample or an empty step everywhere,
// the second turns some steps into holds.
void PhraseDisplayComponent::randomizePhraseSteps()
{
    for (int step = 0; step < m_numSteps; ++step)
    {
        if (randomDraw() < 0.75f)
            setStep(step, m_processor.getMidiNoteFromSampleKeyIndex(static_cast<size_t>(std::rand() % k_numKeys)));
        else
            setStep(step, k_emptyStep);
    }
    // Starts at step 1, as step 0 has nothing to extend. Going left to right lets a hold follow a
    // hold made just before, so runs can grow longer than two steps; a step after an empty one is
    // left alone.
    for (int step = 1; step < m_numSteps; ++step)
        if (randomDraw() < 0.4f && getStep(step - 1) != k_emptyStep)
            setStep(step, k_holdStep);
}

} // namespace Verod::UI::Components

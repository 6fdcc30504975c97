/*
 * Assembles the plugin editor under one content component and wires its buttons to handlers that
 * switch between the perform, edit, bank and effects views and the dialogs. Two flags,
 * m_isEditOpen and m_isBankViewOpen, outlive the hiding of their views, so closing one view can
 * bring the other back. The visualiser setting decides how the window is drawn: while it is on, an
 * OpenGL context is attached and repaints are collected as damage for its frames; while it is off,
 * paint draws the still background in software. The destructor ends the periodic callbacks before
 * it detaches the context.
 */
#include "UI/Layout/MainEditorComponent.h"

#include "Plugin/Constants.h"
#include "Plugin/PluginProcessor.h"
#include "UI/Layout/RepaintCollector.h"
#include "UI/Rendering/Renderer.h"
#include "UI/Style/Stylesheet.h"
#include "UI/Style/VerodLookAndFeel.h"

#include <cstdlib>
#include <ctime>

namespace Verod::UI::Layout
{
namespace
{
const std::array<const char*, 4> k_macroTooltips { "Warmer : Add smooth, warm saturation to the audio.",
                                                   "Speaker : Run the audio through a speaker emulation.",
                                                   "Doubler : Add stereo width to the audio by doubling it.",
                                                   "Ethereal : Add a long, dreamy reverb tail to the audio." };
// Two pairs that mirror each other about the centre of a 1224-point width: the first knob starts
// 78 points from the left edge, and the last ends at 1040 + 106 = 1146, 78 points from the right.
const std::array<juce::Rectangle<int>, 4> k_macroBounds { { { 78, 322, 106, 130 },
                                                            { 228, 322, 106, 130 },
                                                            { 890, 322, 106, 130 },
                                                            { 1040, 322, 106, 130 } } };
// The preference key under which toggleVisualiser stores the setting that the constructor reads
// back.
const juce::String k_renderGl { "render_gl" };
} // namespace

MainEditorComponent::MainEditorComponent(Verod::Plugin::PluginAudioProcessor& processor)
    : m_processor(processor),
      m_topBar(processor),
      m_keyboardSection(processor),
      m_fxPerformSection(processor),
      m_presetCombo(*processor.getPresetManager(), *processor.getFavoritesManager(), m_presetWindow, m_windowCloser),
      m_presetWindow(*processor.getPresetManager(), *processor.getFavoritesManager()),
      m_saveScreen(processor, m_saveButton),
      m_keyChoicePopup(processor),
      m_keyChoiceCombo(processor, m_keyChoicePopup),
      m_outputMeter(processor, processor.getOutputParam(), processor.getParameterManager()),
      m_audioDecisions(Verod::Plugin::PluginAudioProcessor::AUDIO_DECISIONS_PER_SECOND,
                       [this] { m_processor.deliverAudioDecisions(); })
{
    using Verod::UI::Components::VerodIconSlider;
    auto& apvts = processor.getParameterManager().getAPVTS();
    // The index ties each knob to its parameter and its icon, and below to its tooltip and bounds.
    // The icons count up from PlayMacro1, so those enum values must stay consecutive.
    for (int i = 0; i < 4; ++i)
    {
        const auto& param = processor.getMacroParamForIndex(i);
        auto& macro = m_macroKnobs[static_cast<size_t>(i)];
        macro.knob = std::make_unique<VerodIconSlider>(static_cast<VerodIconSlider::Icon>(VerodIconSlider::PlayMacro1 + i), param.name);
        macro.attachment = std::make_unique<juce::AudioProcessorValueTreeState::SliderAttachment>(apvts, param.id, *macro.knob);
    }

    // Without a stored preference the visualiser starts enabled. The still background is the
    // inverse of this setting.
    const bool enabled = m_processor.getPreferences().getProperty(k_renderGl, true);
    m_visualiserEnabled = enabled;
    m_background.setShowStaticBackground(! enabled);
    m_background.repaint();

    // The views paint nothing beneath themselves: clicks they do not take reach this component.
    m_content.setInterceptsMouseClicks(false, true);
    m_content.setComponentID(Verod::Plugin::Constants::EDITOR_MENU_PARENT_ID);
    addAndMakeVisible(m_content);
    for (size_t i = 0; i < m_macroKnobs.size(); ++i)
    {
        m_macroKnobs[i].knob->setTooltip(k_macroTooltips[i]);
        m_content.addAndMakeVisible(*m_macroKnobs[i].knob);
    }
    m_content.addAndMakeVisible(m_topBar);
    // Added hidden, unlike the top bar: effectsHandler makes it visible.
    m_content.addChildComponent(m_fxPerformSection);
    m_topBar.onEditButtonClicked = [this](bool open) { editHandler(open); };
    m_effectsButton.onClick = [this] { effectsHandler(); };
    m_banksButton.onClick = [this] { banksHandler(); };

    m_outputMeter.setTooltip("Output: Adjust global output level.");
    m_content.addAndMakeVisible(m_outputMeter);

    // This first page stays hidden. editHandler replaces it with a new one each time the page is
    // opened.
    m_editSection = std::make_unique<EditSection>(processor);
    m_content.addChildComponent(*m_editSection);

    m_content.addAndMakeVisible(m_keyboardSection);
    m_content.addChildComponent(m_keyChoicePopup);
    m_keyChoiceCombo.setTooltip("Select Key\t: Select the key to play the samples in.");
    m_content.addAndMakeVisible(m_keyChoiceCombo);
    m_keyChoiceCombo.onMouseDown = [this] { keyChooserHandler(); };

    m_effectsButton.setTooltip("Effects : Click to open the panel of effects and filters.");
    m_content.addAndMakeVisible(m_effectsButton);
    m_banksButton.setTooltip("Select Banks & Samples : Click to display the banks of samples you can load into the instrument.");
    m_content.addAndMakeVisible(m_banksButton);
    m_presetCombo.setTooltip("Preset Browser : Click to open the preset browser.");
    m_content.addAndMakeVisible(m_presetCombo);

    m_content.addChildComponent(m_presetWindow);
    m_presetWindow.setAlwaysOnTop(true);
    m_content.addChildComponent(m_windowCloser);
    m_windowCloser.onCloseRequested = [this] { closerHandler(); };

    m_saveButton.setTooltip("Save Preset : Click to save the current settings as a new preset.");
    m_content.addAndMakeVisible(m_saveButton);
    // A sibling without this flag stays beneath the button even when it is brought to the front,
    // as saveHandler does with the window closer.
    m_saveButton.setAlwaysOnTop(true);
    m_saveButton.onClick = [this] { saveHandler(); };

    m_infoButton.setTooltip("Tooltip On/Off : Click to turn the tooltip windows on or off.");
    m_content.addAndMakeVisible(m_infoButton);
    m_infoButton.onStateChange = [this] { infoHandler(); };

    m_tooltip.setMillisecondsBeforeTipAppears(250);
    m_tooltip.setAlwaysOnTop(true);
    m_content.addAndMakeVisible(m_tooltip);

    m_previousPresetButton.setTooltip("Previous Preset : Click to load the previous preset.");
    m_content.addAndMakeVisible(m_previousPresetButton);
    m_previousPresetButton.onMouseDown = [this] { m_processor.getPresetManager()->incrementPreset(false); };
    m_nextPresetButton.setTooltip("Next Preset : Click to load the next preset.");
    m_content.addAndMakeVisible(m_nextPresetButton);
    m_nextPresetButton.onMouseDown = [this] { m_processor.getPresetManager()->incrementPreset(true); };

    m_content.addChildComponent(m_saveScreen);
    m_saveScreen.setAlwaysOnTop(true);

    m_randomiseButton.setTooltip("Randomise : Click to randomise the selection of playable samples mapped to the white keys.");
    m_content.addAndMakeVisible(m_randomiseButton);
    m_randomiseButton.onClick = [this] { randomizeLoadedSamples(); };
    // The button triggers an action and holds no on or off state.
    m_randomiseButton.setClickingTogglesState(false);

    m_openGLContext.setOpenGLVersionRequired(juce::OpenGLContext::openGL4_1);
    // Nothing the frame draws tests depth or stencil: a window with neither buffer spares a
    // buffer the size of the window. The alpha channel stays, as the back-buffer stamp is kept in it.
    juce::OpenGLPixelFormat pixelFormat;
    pixelFormat.depthBufferBits = 0;
    pixelFormat.stencilBufferBits = 0;
    m_openGLContext.setPixelFormat(pixelFormat);
    m_openGLContext.setRenderer(this);
    // Frames are drawn on request instead of in a constant loop.
    m_openGLContext.setContinuousRepainting(false);
    // The frame composes the views itself, painted on the message thread: the framework's own
    // painting of them would take the message manager's lock for every frame.
    m_openGLContext.setComponentPaintingEnabled(false);
    // JUCE wants the renderer, pixel format and painting mode set while the context is detached,
    // so attaching comes after them. With the visualiser off, the context is already in the wanted
    // state and this call returns at once.
    updateFrameAttachment();
    // Announced to the processor before the timer starts delivering. The destructor undoes the two
    // steps in the opposite order.
    m_processor.addAudioDecisionDeliverer();
    m_audioDecisions.start();
    m_displayClock->add(m_displayRefresh);
}

MainEditorComponent::~MainEditorComponent()
{
    // The display clock and the decision timer stop first, so neither calls into an editor that is
    // being taken apart.
    m_displayClock->remove(m_displayRefresh);
    m_audioDecisions.stop();
    m_processor.removeAudioDecisionDeliverer();
    // The context calls this object as its renderer, so it must be detached while the members are
    // still alive.
    m_openGLContext.detach();
    // Cancelled after the detach, so an update triggered up to that point is dropped too.
    cancelPendingUpdate();
    // The views go after the frame's members: their last repaints must not reach them.
    m_content.setCachedComponentImage(nullptr);
    setFrameOverlay(nullptr);
}

void MainEditorComponent::resized()
{
    const auto bounds = getLocalBounds();
    m_content.setBounds(bounds);
    m_background.setBounds(bounds);
    auto rest = bounds;
    // Each removeFrom call shrinks rest, so the order matters: the top bar and keyboard take their
    // strips before the effects pop-up is placed in what remains.
    m_topBar.setBounds(rest.removeFromTop(60));
    m_keyboardBounds = rest.removeFromBottom(90);
    m_keyboardSection.setBounds(m_keyboardBounds);
    m_bankViewBounds = bounds.withTrimmedTop(60);
    // The bank view is at most 793 points high and keeps its bottom edge. In an editor 900 points
    // high, 840 remain below the top bar, so its top moves from 60 to 107.
    if (m_bankViewBounds.getHeight() > 793)
        m_bankViewBounds = m_bankViewBounds.withTop(m_bankViewBounds.getBottom() - 793);
    // The shift of 40 points lays the foot of the pop-up over the top of the keyboard. The lowest
    // 30 of them let clicks through, so only 10 points of the keys are blocked.
    m_fxPerformSection.setBounds(rest.removeFromBottom(151).withSizeKeepingCentre(564, 151).translated(0, 40));
    if (m_editSection != nullptr)
        m_editSection->setBounds(0, 68, 1224, 693);
    m_keyChoiceCombo.setBounds(40, bounds.getBottom() - 55, 83, 29);
    m_keyChoicePopup.setBounds(19, 204, 175, 550);
    m_outputMeter.setBounds(929, 23, 106, 53);
    m_effectsButton.setBounds(bounds.getRight() - 83, bounds.getBottom() - 55, 28, 28);
    m_banksButton.setBounds(142, bounds.getBottom() - 50, 20, 19);
    m_randomiseButton.setBounds(bounds.getRight() - 151, bounds.getBottom() - 50, 20, 20);
    for (size_t i = 0; i < m_macroKnobs.size(); ++i)
        m_macroKnobs[i].knob->setBounds(k_macroBounds[i]);
    m_previousPresetButton.setBounds(347, 18, 32, 32);
    m_nextPresetButton.setBounds(387, 18, 32, 32);
    m_presetCombo.setBounds(427, 18, 359, 32);
    m_presetWindow.setBounds(336, 64, 555, 548);
    m_windowCloser.setBounds(bounds);
    m_saveButton.setBounds(726, 22, 25, 25);
    m_infoButton.setBounds(751, 21, 27, 27);
    m_saveScreen.setBounds(416, 64, 385, 217);
}

//==============================================================================
// Switching rules

void MainEditorComponent::closeBankView()
{
    // m_isBankViewOpen is left as it is: editHandler reads it to bring the bank view back once the
    // edit page closes.
    m_keyboardSection.showBanks(false);
    // Silent, because a click message would run banksHandler from within the handler that is
    // closing the view.
    m_banksButton.setToggleState(false, juce::dontSendNotification);
}

void MainEditorComponent::restorePerformLayout()
{
    m_keyboardSection.setBounds(m_keyboardBounds);
    setMacroKnobsVisible(true);
    setVisualiserAllowed(true);
}

void MainEditorComponent::takeEditPageAway()
{
    if (m_editSection != nullptr)
    {
        // The page is only unparented. The object stays in m_editSection until editHandler builds
        // the next one, and removing a page that is not a child does nothing.
        m_content.removeChildComponent(m_editSection.get());
        releaseEditPagePicture();
        m_topBar.setEditButtonToggleState(false);
        // Without the page the keys play again: the keyboard shows its perform state until the
        // page comes back (m_isEditOpen remembers that it should).
        m_keyboardSection.showIndicator(false);
        m_keyboardSection.setEditMode(false);
    }
}

void MainEditorComponent::setMacroKnobsVisible(bool visible)
{
    for (auto& macro : m_macroKnobs)
        macro.knob->setVisible(visible);
}

void MainEditorComponent::editHandler(bool open)
{
    if (open)
    {
        releaseEditPagePicture();
        // The assignment destroys the previous page, so its picture is released first.
        m_editSection = std::make_unique<EditSection>(m_processor);
        m_content.addAndMakeVisible(*m_editSection);
        m_keyboardSection.showIndicator(true);
        m_keyboardSection.setEditMode(true);
        m_isEditOpen = true;
    }
    else
    {
        if (m_editSection != nullptr)
            m_content.removeChildComponent(m_editSection.get());
        releaseEditPagePicture();
        m_isEditOpen = false;
        m_keyboardSection.showIndicator(false);
        m_keyboardSection.setEditMode(false);
    }
    closeBankView();
    restorePerformLayout();
    m_keyboardSection.setBounds(m_keyboardBounds);
    // A newly built page has empty bounds until this call gives it its place.
    resized();
    m_keyChoicePopup.setVisible(false);
    // Returns to the bank view that was open before the edit page. The button is set first,
    // because banksHandler takes its direction from the toggle state. For example, opening banks,
    // then edit, then closing edit ends in the bank view.
    if (! open && m_isBankViewOpen)
    {
        m_banksButton.setToggleState(true, juce::dontSendNotification);
        banksHandler();
    }
}

void MainEditorComponent::effectsHandler()
{
    // The pop-up's visibility is the state that gets flipped, and the button is made to follow it,
    // so the two agree whatever the button showed before.
    m_fxPerformSection.setVisible(! m_fxPerformSection.isVisible());
    m_effectsButton.setToggleState(m_fxPerformSection.isVisible(), juce::dontSendNotification);
    m_fxPerformSection.toFront(false);
    takeEditPageAway();
    closeBankView();
    restorePerformLayout();
    m_keyChoicePopup.setVisible(false);
}

void MainEditorComponent::banksHandler()
{
    takeEditPageAway();
    // The button has already toggled when its click arrives, so its state is the one wanted now.
    const bool open = m_banksButton.getToggleState();
    m_keyboardSection.setBounds(open ? m_bankViewBounds : m_keyboardBounds);
    setMacroKnobsVisible(! open);
    setVisualiserAllowed(! open);
    m_isBankViewOpen = open;
    m_keyboardSection.showBanks(open);
    m_effectsButton.setToggleState(false, juce::dontSendNotification);
    m_fxPerformSection.setVisible(false);
    m_keyChoicePopup.setVisible(false);
    // Brings back an edit page that the bank view had pushed aside. With the page open, a first
    // click on the banks button takes it away but leaves m_isEditOpen true; a second click gets
    // here and reopens it through editHandler. That call passes true, which skips the branch
    // leading back to this handler, so the two do not recurse.
    if (! open && m_isEditOpen && m_topBar.onEditButtonClicked)
    {
        m_topBar.onEditButtonClicked(true);
        // Needed because takeEditPageAway switched the edit button off at the start of this
        // handler.
        m_topBar.setEditButtonToggleState(true);
    }
}

void MainEditorComponent::keyChooserHandler()
{
    // Clears the other views out of the way but leaves m_isEditOpen and m_isBankViewOpen alone.
    // Showing the key popup is not done here.
    takeEditPageAway();
    m_effectsButton.setToggleState(false, juce::dontSendNotification);
    m_fxPerformSection.setVisible(false);
    closeBankView();
    restorePerformLayout();
    m_keyboardSection.setBounds(m_keyboardBounds);
    resized();
}

void MainEditorComponent::closerHandler()
{
    if (m_presetWindow.isVisible())
    {
        // The combo is told as well, so that it does not go on treating its window as open.
        m_presetWindow.setVisible(false);
        m_presetCombo.setWindowOpen(false);
    }
    if (m_saveScreen.isVisible())
    {
        // Silent, because a click message would run saveHandler, which would flip the closer and
        // the save screen once more.
        m_saveButton.setToggleState(false, juce::dontSendNotification);
        m_saveScreen.setVisible(false);
        m_presetCombo.setWindowOpen(false);
    }
}

void MainEditorComponent::saveHandler()
{
    m_windowCloser.setVisible(! m_windowCloser.isVisible());
    // The closer spans the whole editor, so it is raised before the save screen, which must end up
    // above it.
    m_windowCloser.toFront(true);
    m_saveScreen.setVisible(! m_saveScreen.isVisible());
    // Without the focus, which would pass to the name field and hide its placeholder: the user
    // clicks into the field to type.
    m_saveScreen.toFront(false);
    m_presetCombo.setWindowOpen(m_saveScreen.isVisible());
}

void MainEditorComponent::infoHandler()
{
    // JUCE reports hovering and pressing through onStateChange too, not just toggling. Reading the
    // toggle state each time makes the extra calls harmless.
    m_showTooltips = m_infoButton.getToggleState();
    m_tooltip.setShowTooltips(m_showTooltips);
}

//==============================================================================
// Randomiser

void MainEditorComponent::randomizeLoadedSamples()
{
    const auto bank = m_processor.getSampleBankManager().getSampleBank(0);
    // Without a first bank there is nothing to draw from, and the present samples stay on their
    // keys.
    if (bank == nullptr)
        return;
    juce::Array<int> ids;
    for (const auto& entry : bank->getSamples())
        ids.add(entry.first);

    std::srand(static_cast<unsigned>(std::time(nullptr)));
    for (int key = 0; key < Verod::Plugin::Constants::NUM_PLAYABLE_SAMPLES; ++key)
    {
        // With fewer samples than playable keys, the remaining keys keep the samples they have.
        if (ids.isEmpty())
            break;
        // Each drawn id leaves the list, so no sample lands on two keys. With ids 3, 7 and 9 and a
        // random value of 10, the index is 10 % 3 = 1, so 7 is taken and the next draw is between
        // 3 and 9. The empty check above also keeps this from dividing by zero.
        const int index = std::rand() % ids.size();
        const int sampleId = ids.removeAndReturn(index);
        const int note = m_processor.getMidiNoteFromSampleKeyIndex(static_cast<size_t>(key));
        // The handler needs only the processor, which outlives any editor.
        auto* processor = &m_processor;
        // Start and end are reset in the completion handler, so a trim set for the previous sample
        // is not carried over to the new one.
        m_processor.assignSample(note, sampleId, [processor, key](bool)
        {
            auto& set = processor->getSampleParameterSet(static_cast<size_t>(key));
            auto& manager = processor->getParameterManager();
            manager.resetParamToDefault(set.getParam(SampleParamSet::SampleStart).id);
            manager.resetParamToDefault(set.getParam(SampleParamSet::SampleEnd).id);
        });
    }
}

//==============================================================================
// Visualiser menu

void MainEditorComponent::mouseDown(const juce::MouseEvent& e)
{
    juce::Component::mouseDown(e);
    // Only a right click inside the menu area opens the menu. Such clicks arrive here because the
    // content component does not take clicks for itself.
    if (! e.mods.isRightButtonDown() || ! m_visualiserMenuArea.contains(e.getPosition()))
        return;
    juce::PopupMenu menu;
    menu.setLookAndFeel(&getLookAndFeel());
    menu.addItem(1, getVisualiserMenuText(), true, false);
    // The menu answers later, when the editor may already be gone. The safe pointer then reads as
    // null and the answer is dropped.
    juce::Component::SafePointer<MainEditorComponent> safe(this);
    menu.showMenuAsync(juce::PopupMenu::Options()
                           .withTargetComponent(this)
                           .withTargetScreenArea(juce::Rectangle<int>(e.getScreenX(), e.getScreenY(), 1, 1))
                           .withParentComponent(&m_content),
                       [safe](int result)
                       {
                           // A menu dismissed without a choice gives 0, so only item 1 switches
                           // the visualiser.
                           if (result == 1 && safe != nullptr)
                               safe->toggleVisualiser();
                       });
}

juce::String MainEditorComponent::getVisualiserMenuText() const
{
    return isVisualiserEnabled() ? "Stop Audio Visualizer" : "Start Audio Visualizer";
}

void MainEditorComponent::toggleVisualiser()
{
    // The new state is stored before updateFrameAttachment runs, since that method decides from
    // isVisualiserEnabled whether to attach.
    const bool enabled = ! isVisualiserEnabled();
    m_visualiserEnabled = enabled;
    m_processor.getPreferences().setProperty(k_renderGl, enabled);
    m_background.setShowStaticBackground(! enabled);
    updateFrameAttachment();
}

void MainEditorComponent::updateFrameAttachment()
{
    // Compares the wanted state with the actual one, so repeated calls neither attach twice nor
    // detach a context that is not attached.
    const bool attach = isVisualiserEnabled();
    if (attach == m_openGLContext.isAttached())
        return;
    // A stopped visualiser needs no frames: every repaint would otherwise re-render and swap the
    // whole window through the OpenGL context, where software painting redraws only the changed
    // area. The still picture is then painted by paint() under the components.
    if (attach)
    {
        // The component owns the collector it is given, so passing nullptr later deletes it. Both
        // collectors are in place before the context attaches, so repaints from then on are
        // recorded as damage.
        m_content.setCachedComponentImage(new RepaintCollector(m_content, m_openGLContext, [this](juce::Rectangle<int> area)
                                                               { addLayerDamage(area); }));
        collectOverlayRepaints(true);
        // The new context asks for the layer and the background, painted whole.
        m_openGLContext.attachTo(*this);
    }
    else
    {
        // Detaching comes first, so the renderer is no longer running when the collectors, the
        // damage and the upload are cleared.
        m_openGLContext.detach();
        m_content.setCachedComponentImage(nullptr);
        collectOverlayRepaints(false);
        m_layerDamage.clear();
        cancelPendingUpdate();
        // What was painted for the frame and never taken goes with it.
        const std::scoped_lock lock(m_uploadLock);
        m_upload = {};
    }
    // The whole window changes hands between the two ways of drawing, so all of it is painted
    // afresh.
    repaint();
}

void MainEditorComponent::setFrameOverlay(juce::Component* overlay)
{
    // The previous overlay loses its collector and its listener before the pointer moves on.
    // Passing nullptr therefore just unhooks it, which is what the destructor relies on.
    if (m_frameOverlay != nullptr)
    {
        collectOverlayRepaints(false);
        m_frameOverlay->removeComponentListener(&m_overlayWatcher);
    }
    m_frameOverlay = overlay;
    if (overlay == nullptr)
        return;
    overlay->addComponentListener(&m_overlayWatcher);
    // Repaints are collected only while frames are being drawn. If the context is attached later,
    // updateFrameAttachment installs the collector then.
    collectOverlayRepaints(m_openGLContext.isAttached());
    requestFrame();
}

void MainEditorComponent::collectOverlayRepaints(bool collect)
{
    auto* overlay = m_frameOverlay.getComponent();
    // The overlay is not owned here and may have been deleted elsewhere, in which case there is
    // nothing to hook or unhook.
    if (overlay == nullptr)
        return;
    if (! collect)
    {
        overlay->setCachedComponentImage(nullptr);
        return;
    }
    overlay->setCachedComponentImage(new RepaintCollector(*overlay, m_openGLContext, [this](juce::Rectangle<int> area)
                                                          {
                                                              // The overlay is looked up again on each repaint
                                                              // instead of being captured. Its area is in its own
                                                              // coordinates and is converted to the editor's, in
                                                              // which the damage is recorded.
                                                              if (auto* source = m_frameOverlay.getComponent())
                                                                  addLayerDamage(getLocalArea(source, area));
                                                          }));
}

void MainEditorComponent::paint(juce::Graphics& g)
{
    // With the context attached, the frame paints the background itself, beneath the views.
    if (m_openGLContext.isAttached())
        return;
    // Fills first, so that wherever the background leaves pixels open the clear colour shows.
    g.fillAll(m_clearColour);
    // The background is not added as a child, so it has to be painted by hand. No offset is
    // needed, because resized gives it the editor's full local bounds.
    m_background.paintEntireComponent(g, false);
}
} // namespace Verod::UI::Layout

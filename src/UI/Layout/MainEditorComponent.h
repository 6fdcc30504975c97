#pragma once

#include "UI/Components/KeyChoiceComponent.h"
#include "UI/Components/OutputMeterSlider.h"
#include "UI/Layout/BackgroundComponent.h"
#include "UI/Layout/EditSection.h"
#include "UI/Layout/FramePacer.h"
#include "UI/Layout/FXPerformSection.h"
#include "UI/Layout/KeyboardSection.h"
#include "UI/Layout/SaveScreen.h"
#include "UI/Layout/TopBarComponent.h"
#include "UI/Layout/VisualiserFeed.h"
#include "UI/Preset/PresetCombo.h"
#include "UI/Preset/PresetIconButtons.h"
#include "UI/Preset/PresetWindow.h"
#include "UI/Preset/WindowCloserComponent.h"
#include "UI/Rendering/BackBufferStamp.h"
#include "UI/Widgets/CaretButton.h"
#include "UI/Widgets/FrameTicker.h"
#include "UI/Widgets/TooltipComponent.h"
#include "UI/Widgets/VerodButton.h"
#include "UI/Widgets/VerodSlider.h"

#include <juce_audio_processors/juce_audio_processors.h>
#include <juce_opengl/juce_opengl.h>

#include <array>
#include <atomic>
#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <utility>
#include <vector>

namespace Verod::Plugin
{
class PluginAudioProcessor;
}

namespace Verod::UI::Rendering
{
class Renderer;
}

namespace Verod::UI::Layout
{
// The root of everything the user sees, at 1224 x 800 design points (the editor window scales
// it). It builds every view and is the one place where the views open and close one another.
// It also owns the OpenGL frame that paints the background and the visualiser beneath the
// component tree while the visualiser runs; while it is stopped the editor paints in software.
// The views live in a content component whose repaints, while the frame runs, are collected
// and drawn by the frame at most 60 times a second, together with the visualiser's steps.
class MainEditorComponent : public juce::Component, public juce::OpenGLRenderer, private juce::AsyncUpdater
{
public:
    explicit MainEditorComponent(Verod::Plugin::PluginAudioProcessor& processor);
    ~MainEditorComponent() override;

    void mouseDown(const juce::MouseEvent&) override;
    void mouseDrag(const juce::MouseEvent&) override {}
    void mouseUp(const juce::MouseEvent&) override {}
    void mouseWheelMove(const juce::MouseEvent&, const juce::MouseWheelDetails&) override {}
    void paint(juce::Graphics&) override;
    void resized() override;

    // Message thread. A new scale gives the frame new buffers at the new size.
    void setScale(float scale);
    float getScale() const { return m_scale.load(std::memory_order_relaxed); }
    // A component beside this one in the window that lies over it (the editor's resize grip).
    // The OpenGL frame covers everything the window paints beneath it, so while the frame runs
    // it paints the overlay too, over the views, where the overlay lies. Null for none; the
    // overlay must outlive this component or be unset first. Message thread.
    void setFrameOverlay(juce::Component* overlay);

    void newOpenGLContextCreated() override;
    void renderOpenGL() override;
    void openGLContextClosing() override;

    void randomizeLoadedSamples();

    // What the switching rules act on, for the editor's own checks.
    TopBarComponent& getTopBar() { return m_topBar; }
    KeyboardSection& getKeyboardSection() { return m_keyboardSection; }
    FXPerformSection& getFxPerformSection() { return m_fxPerformSection; }
    EditSection* getEditSection() { return m_editSection.get(); }
    bool isEditOpen() const { return m_isEditOpen; }
    bool isBankViewOpen() const { return m_isBankViewOpen; }
    bool isVisualiserAllowed() const { return m_renderVisualiser.load(std::memory_order_relaxed); }
    bool isVisualiserEnabled() const { return m_visualiserEnabled.load(std::memory_order_relaxed); }
    // The component holding every view; menus opened inside the editor sit beside it.
    juce::Component& getContent() { return m_content; }
    // Frames the OpenGL context has drawn since the editor opened, and how many of them it drew
    // only in part, over the frame before.
    int getFramesDrawn() const { return m_framesDrawn.load(std::memory_order_relaxed); }
    int getFramesDrawnInPart() const { return m_framesDrawnInPart.load(std::memory_order_relaxed); }
    // Times the editor has handed the heap's free pages back to the system. Message thread.
    int getMemoryHandBacks() const { return m_memoryHandBacks; }
    // Message thread: a hand-back is due, or it is due and waits for the frames to free what
    // they replaced.
    bool isMemoryHandBackPending() const { return m_handBackFreedMemoryAt != 0; }
    bool isMemoryHandBackWaitingForFrames() const { return m_handBackWaitsForFrames; }
    // Tests hold the OpenGL thread here with what a frame took but has not yet freed: it calls
    // this as it takes the views' upload. Message thread.
    void setOnUploadTaken(std::function<void()> hook)
    {
        const std::scoped_lock lock(m_uploadLock);
        m_onUploadTaken = std::move(hook);
    }
    // Message thread: the next frame draws everything anew over whatever the window's buffer
    // holds, as a reference for the frames drawn in part.
    void drawNextFrameWhole();
    // Message thread: a frame is asked for, or what the views painted for one waits to be taken.
    bool hasFrameWorkPending();
    // Message thread: the frames have caught up with what the editor shows. No frame work is
    // pending, every frame asked of the context has been drawn to its end without asking the
    // layer anew, and the sprites' history holds the present level in every slot. Until then
    // frames keep coming with nothing changing, however long a starved frame takes.
    bool haveFramesCaughtUp();
    juce::Button& getEffectsButton() { return m_effectsButton; }
    juce::Button& getBanksButton() { return m_banksButton; }
    juce::Button& getRandomiseButton() { return m_randomiseButton; }
    juce::Button& getSaveButton() { return m_saveButton; }
    juce::Button& getInfoButton() { return m_infoButton; }
    Verod::UI::Preset::PresetCombo& getPresetCombo() { return m_presetCombo; }
    Verod::UI::Preset::PresetWindow& getPresetWindow() { return m_presetWindow; }
    Verod::UI::Preset::WindowCloserComponent& getWindowCloser() { return m_windowCloser; }
    Verod::UI::Components::SaveScreen& getSaveScreen() { return m_saveScreen; }
    Verod::UI::Components::TooltipComponent& getTooltipWindow() { return m_tooltip; }
    Verod::UI::Components::KeyChoiceComboBox& getKeyChooserBox() { return m_keyChoiceCombo; }
    Verod::UI::Components::KeyChoicePopupMenu& getKeyChooserPopup() { return m_keyChoicePopup; }
    juce::Slider& getMacroKnob(int index) { return *m_macroKnobs[static_cast<size_t>(index)].knob; }
    Verod::UI::Components::OutputMeterSlider& getOutputMeter() { return m_outputMeter; }
    BackgroundComponent& getBackground() { return m_background; }
    juce::Component& getPreviousPresetButton() { return m_previousPresetButton; }
    juce::Component& getNextPresetButton() { return m_nextPresetButton; }
    juce::OpenGLContext& getOpenGLContext() { return m_openGLContext; }
    // The menu's answer, as if the user had chosen its only item.
    void toggleVisualiser();
    juce::String getVisualiserMenuText() const;
    bool isInVisualiserMenuArea(juce::Point<int> position) const { return m_visualiserMenuArea.contains(position); }

private:
    struct MacroKnob
    {
        std::unique_ptr<Verod::UI::Components::VerodIconSlider> knob;
        std::unique_ptr<juce::AudioProcessorValueTreeState::SliderAttachment> attachment;
    };

    void editHandler(bool open);
    void effectsHandler();
    void banksHandler();
    void keyChooserHandler();
    void closerHandler();
    void saveHandler();
    void infoHandler();

    void closeBankView();
    void restorePerformLayout();
    void takeEditPageAway();
    // Lets the edit page's picture go and hands the freed pages back once no voice plays.
    void releaseEditPagePicture();
    // Hands the heap's free pages back to the system.
    void handBackFreedMemory();
    // Whether the frames have freed what the uploads painted so far replaced; asks a frame when
    // none is coming. Message thread.
    bool haveFramesFreedWhatTheyReplaced();
    void setMacroKnobsVisible(bool visible);
    void setVisualiserAllowed(bool allowed);
    void onDisplayRefresh();
    // Message thread: the frame will repaint this part of the components' layer, and a frame is
    // asked for as soon as the pacing allows.
    void addLayerDamage(juce::Rectangle<int> area);
    void requestFrame();
    // Message thread: asks the context for the frame the pacing let through, and counts it.
    void askFrame();
    // Message thread, in a message of its own (asked for from any thread), so that the views are
    // never painted halfway through another component's handling: once a frame is due, paints
    // the layer and asks for the frame.
    void handleAsyncUpdate() override;
    // Message thread: the OpenGL thread asked for the layer to be painted anew.
    bool frameAsksForPainting();
    // Message thread: paints what changed of the components' layer, and the background when the
    // frame's size changed, for the OpenGL thread to take.
    void paintLayer();
    // Message thread: the size in pixels the context gives the frame, as it sizes its viewport.
    juce::Rectangle<int> frameSizeInPixels() const;
    // Attaches the OpenGL context while the visualiser runs and detaches it while it is stopped.
    void updateFrameAttachment();
    // While the frame runs, the overlay's repaints go to the components' layer, not the window.
    void collectOverlayRepaints(bool collect);
    // Message thread: the layer repaints where the overlay was and where it now is, when it
    // moved, was resized, shown or hidden.
    void trackFrameOverlay();
    void paintFrameOverlay(juce::Graphics& g);
    // OpenGL thread: takes what the message thread painted into the frame's buffers. Adds the
    // layer's repainted parts to repainted (the frame's pixels, y down); wholeRepaint says the
    // layer or the background was made anew.
    void takeLayerUpload(juce::RectangleList<int>& repainted, bool& wholeRepaint);
    // OpenGL thread: one painted part of the layer over the background outside the hole (y up).
    void compositeLayerPart(juce::Rectangle<int> area, const juce::Image& views, juce::Rectangle<int> hole);
    // OpenGL thread: draws the components' layer over this part of the frame (its pixels, y down).
    void drawComponentLayer(juce::Rectangle<int> part, int width, int height);
    // OpenGL thread: draws this part of the frame (y down) whole: the background in the hole (y
    // up), the sprites where they reach (y down), the components' layer over both.
    void drawFramePart(juce::Rectangle<int> part, juce::Rectangle<int> hole, juce::Rectangle<int> spriteArea,
                       int width, int height);
    // OpenGL thread: the sprites' largest scale, and the rectangle they cover at it in a frame of
    // this size (its pixels, y down).
    float largestSpriteScale();
    juce::Rectangle<int> spriteAreaInPixels(int width, int height);
    // OpenGL thread: the background hole's step the sprites' largest scale asks for, growing at
    // once and shrinking once they have stayed smaller a while; the message thread repaints the
    // layer for it.
    void fitBackgroundHole(std::int64_t now);
    // The background hole of a step, in design points.
    juce::Rectangle<int> backgroundHoleOfStep(std::size_t step) const;
    // OpenGL thread: the background hole in a frame of this size, its pixels, y up.
    juce::Rectangle<int> backgroundHoleInPixels(int width, int height) const;

    Verod::Plugin::PluginAudioProcessor& m_processor;
    // Declared before the views, so that it outlives them.
    juce::Component m_content;
    TopBarComponent m_topBar;
    KeyboardSection m_keyboardSection;
    FXPerformSection m_fxPerformSection;
    std::unique_ptr<EditSection> m_editSection;
    bool m_isEditOpen = false;
    bool m_isBankViewOpen = false;
    Verod::UI::Components::CaretButton m_previousPresetButton { true };
    Verod::UI::Components::CaretButton m_nextPresetButton { false };
    Verod::UI::Preset::PresetCombo m_presetCombo;
    Verod::UI::Preset::PresetWindow m_presetWindow;
    Verod::UI::Preset::WindowCloserComponent m_windowCloser;
    Verod::UI::Preset::SaveButton m_saveButton;
    Verod::UI::Components::SaveScreen m_saveScreen;
    Verod::UI::Preset::InfoButton m_infoButton;
    Verod::UI::Components::TooltipComponent m_tooltip;
    bool m_showTooltips = false;
    Verod::UI::Components::KeyChoicePopupMenu m_keyChoicePopup;
    Verod::UI::Components::KeyChoiceComboBox m_keyChoiceCombo;
    Verod::UI::Components::VerodIconButton m_effectsButton { Verod::UI::Components::VerodIconButton::Icon::CustomDial };
    Verod::UI::Components::VerodIconButton m_banksButton { Verod::UI::Components::VerodIconButton::Icon::Bank };
    Verod::UI::Components::VerodIconButton m_randomiseButton { Verod::UI::Components::VerodIconButton::Icon::Randomize };
    juce::Rectangle<int> m_keyboardBounds;
    juce::Rectangle<int> m_bankViewBounds;
    std::array<MacroKnob, 4> m_macroKnobs;
    Verod::UI::Components::OutputMeterSlider m_outputMeter;

    juce::OpenGLContext m_openGLContext;
    std::unique_ptr<Verod::UI::Rendering::Renderer> m_renderer;
    // Read by the OpenGL thread each frame.
    std::atomic<bool> m_renderVisualiser { true };
    std::atomic<bool> m_visualiserEnabled { true };
    juce::Colour m_clearColour { juce::Colour::fromString("ff83c6b9") };
    std::atomic<float> m_scale { 1.0f };
    BackgroundComponent m_background;

    // What the message thread painted for the frame, waiting for the OpenGL thread to take it.
    // The views are painted in software on the message thread, where they live; the frame
    // composes them over the background, so it never waits for the message thread.
    struct LayerUpload
    {
        // The background over the clear colour at the frame's size, when it was composed anew.
        juce::Image background;
        // Parts of the views painted over transparent pixels: where (the frame's pixels, y
        // down) and what.
        std::vector<std::pair<juce::Rectangle<int>, juce::Image>> parts;
        // The layer's size in pixels, and the hole step the parts were painted for.
        int width = 0;
        int height = 0;
        std::size_t holeStep = 0;
        // The parts cover the whole layer: it is made anew at this size.
        bool whole = false;
        // Counted up by every upload painted; one taken stands for those merged into it.
        std::uint64_t sequence = 0;
    };
    std::mutex m_uploadLock;
    LayerUpload m_upload;
    // See setOnUploadTaken; under m_uploadLock.
    std::function<void()> m_onUploadTaken;
    // Message thread: uploads painted. OpenGL thread: the last one a frame took. Stored by the
    // OpenGL thread as a frame begins: every upload up to this one was taken by a frame that has
    // ended, and what it replaced (the views' parts, the buffers of an old size) is freed.
    std::uint64_t m_uploadsPainted = 0;
    std::uint64_t m_uploadTakenLast = 0;
    std::atomic<std::uint64_t> m_uploadsFreed { 0 };

    // Message thread: the size, background and hole step the layer was last painted for.
    juce::Rectangle<int> m_layerSize;
    bool m_composedStatic = false;
    std::size_t m_layerHoleStep = 0;
    // The parts of the layer to repaint, in design points. Message thread.
    juce::RectangleList<int> m_layerDamage;
    // Set by the OpenGL thread when a new context has lost the frame's buffers: the message
    // thread paints the layer and the background anew.
    std::atomic<bool> m_layerLost { false };
    // Set by the OpenGL thread when its frame and the layer differ in size: the message thread
    // paints at the size it now has.
    std::atomic<bool> m_frameResized { false };
    // The hole step the sprites ask for, set by the OpenGL thread and painted for by the
    // message thread.
    std::atomic<std::size_t> m_wantedHoleStep { 0 };

    // The background composed at the frame's size, and the components' layer: the views and
    // the background outside the hole, drawn over every frame by its nearest texel. OpenGL
    // thread only.
    juce::OpenGLFrameBuffer m_composedBackground;
    juce::OpenGLFrameBuffer m_componentLayer;
    // The components' layer carries the background everywhere but in this hole, where the frame
    // copies it under the sprites: the full-window copy would cost the software renderer as much
    // as drawing the layer itself. In design points; OpenGL thread only. The hole holds the
    // sprites at the scale of one of a few steps; a new hole repaints the whole layer.
    juce::Rectangle<int> m_backgroundHole { 0, 0, 1224, 800 };
    std::size_t m_backgroundHoleStep = 0;
    // The step last asked for, and when a smaller one may be asked for. OpenGL thread only.
    std::size_t m_askedHoleStep = 0;
    std::int64_t m_backgroundHoleShrinksAt = 0;
    VisualiserFeed m_visualiserFeed;
    juce::Rectangle<int> m_visualiserMenuArea { 144, 335, 555, 472 };
    std::atomic<int> m_framesDrawn { 0 };
    std::atomic<int> m_framesDrawnInPart { 0 };
    std::atomic<bool> m_drawNextFrameWhole { false };
    // Frames the message thread has asked of the context, and the count as the last frame to
    // end found it when it began: equal when every frame asked for has been drawn.
    std::atomic<int> m_framesAsked { 0 };
    std::atomic<int> m_framesAnswered { 0 };
    // Whether the window's back buffer still holds the last frame, in which case a frame draws
    // only the layer's repainted parts and, when the sprites moved or faded, where they are and
    // were. OpenGL thread only.
    Verod::UI::Rendering::BackBufferStamp m_backBufferStamp;
    // Where the last frame drew the sprites (its pixels, y down); empty when it drew none.
    juce::Rectangle<int> m_drawnSpriteArea;
    // The sprites' overall opacity in the last frame.
    float m_drawnSpriteAlpha = -1.0f;
    // The context draws on request only: the views ask when they change, and the display
    // clock's tick asks while the sprites move, together at most 60 times a second. Message
    // thread.
    FramePacer m_framePacer;
    // When the freed memory is handed back, after the last change of scale or the edit page's
    // picture was let go; 0 when nothing is due.
    std::int64_t m_handBackFreedMemoryAt = 0;
    // Once due, the hand-back waits for the frames to have freed what replaced the uploads
    // painted so far (see haveFramesFreedWhatTheyReplaced).
    bool m_handBackWaitsForFrames = false;
    std::uint64_t m_handBackAfterUpload = 0;
    // When the background's picture is let go, after its last composition; 0 when nothing is due.
    std::int64_t m_releaseBackgroundPictureAt = 0;
    int m_memoryHandBacks = 0;
    // The display clock's tick: frames the sprites need, paced with the views' own.
    struct DisplayRefresh : Verod::UI::Widgets::DisplayClock::Listener
    {
        explicit DisplayRefresh(MainEditorComponent& owner) : m_owner(owner) {}
        void displayTick(double) override { m_owner.onDisplayRefresh(); }
        MainEditorComponent& m_owner;
    };
    juce::SharedResourcePointer<Verod::UI::Widgets::DisplayClock> m_displayClock;
    DisplayRefresh m_displayRefresh { *this };
    // Delivers what the audio thread decided to the parameters and the views, on the display
    // clock's ticks, in place of the processor's own timers.
    Verod::UI::Widgets::FrameTicker m_audioDecisions;

    // Asks for a frame when the overlay moves, is resized, shown or hidden.
    struct OverlayWatcher : juce::ComponentListener
    {
        explicit OverlayWatcher(MainEditorComponent& owner) : m_owner(owner) {}
        void componentMovedOrResized(juce::Component&, bool, bool) override { m_owner.requestFrame(); }
        void componentVisibilityChanged(juce::Component&) override { m_owner.requestFrame(); }
        MainEditorComponent& m_owner;
    };
    juce::Component::SafePointer<juce::Component> m_frameOverlay;
    OverlayWatcher m_overlayWatcher { *this };
    // Where the layer last painted the overlay, in design points; empty for nowhere. Message
    // thread.
    juce::Rectangle<int> m_frameOverlayArea;
};
} // namespace Verod::UI::Layout

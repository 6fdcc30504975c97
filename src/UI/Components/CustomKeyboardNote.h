#pragma once

#include <juce_gui_basics/juce_gui_basics.h>

#include <map>

namespace Verod::UI::Components
{

// One key of the on-screen keyboard or one sample of the bank browser, drawn as a rounded
// triangle (white notes point up, black notes down). It reports presses and drags to its
// listeners and never changes parameters or state itself.
class KeyboardNote : public juce::Component, public juce::SettableTooltipClient, public juce::Timer
{
public:
    class Listener
    {
    public:
        virtual ~Listener() = default;
        virtual void onNoteDragStarted(KeyboardNote* note) = 0;
        virtual void onNoteDragMoved(KeyboardNote* note) = 0;
        virtual void onNoteDragEnded(KeyboardNote* note) = 0;
        virtual void onBankNoteClicked(KeyboardNote* note) = 0;
        virtual void onBankNoteReleased(KeyboardNote* note) = 0;
    };

    KeyboardNote(int midiNote, int sampleId);
    ~KeyboardNote() override;

    void mouseDown(const juce::MouseEvent& e) override;
    void mouseDrag(const juce::MouseEvent& e) override;
    void mouseUp(const juce::MouseEvent& e) override;
    bool hitTest(int x, int y) override;
    void paint(juce::Graphics& g) override;
    void resized() override;
    void timerCallback() override;

    int getMidiNote() const { return m_midiNote; }
    int getSampleID() const { return m_sampleId; }
    juce::Rectangle<int>& getOriginalBounds() { return m_homeBounds; }
    float getPlaybackPosition() const { return m_playbackPosition; }
    bool isNoteOn() const { return m_isNoteOn; }
    bool isAssigned() const { return m_isAssigned; }
    bool isLatched() const { return m_isLatched; }

    void setMidiNoteOn();
    void setMidiNoteOff();
    void setAssigned(bool assigned);
    void setLatched(bool latched);
    void setShowBanks(bool show);
    void setDraggable(bool draggable);
    void setDragSelected(bool selected);
    void setMouseOver(bool over);
    void setEditMode(bool editMode) { m_isEditMode = editMode; }
    void setIsBankNote(bool isBankNote) { m_isBankNote = isBankNote; }
    // Smooths the voice's progress at the keyboard's 50 updates a second; a negative position
    // (playing backwards) counts from the end.
    void setPlaybackPosition(float position);

    // Where paint fits the triangle, in local coordinates, and whether a local point lies in
    // it; neither depends on a paint having happened.
    juce::Rectangle<float> getTriangleArea() const;
    bool triangleContains(juce::Point<float> localPoint) const;

    void addDragListener(Listener* listener);
    void removeDragListener(Listener* listener);
    void loadIcon();
    void paintMainNote(juce::Graphics& g, juce::Rectangle<int> r);
    void paintBankNote(juce::Graphics& g, juce::Rectangle<int> r);

private:
    template <typename Callback>
    void tell(Callback&& callback);
    void fitOutline();

    int m_midiNote;
    int m_sampleId;
    float m_playbackPosition = 0.0f;
    bool m_isBlack;
    bool m_isNoteOn = false;
    bool m_isDraggable = false;
    bool m_showBanks = false;
    bool m_isBankNote = false;
    bool m_isDragSelected = false;
    bool m_isMouseOver = false;
    bool m_isDragging = false;
    bool m_isAssigned = false;
    bool m_isLatched = false;
    bool m_isEditMode = false;
    juce::Path m_outline;
    juce::Path m_dashedOutline;
    juce::Image m_icon;
    juce::Image m_iconActive;
    juce::Image m_shadow;
    juce::Rectangle<int> m_homeBounds;
    juce::ComponentDragger m_dragger;
    juce::ListenerList<Listener> m_dragListeners;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR(KeyboardNote)
};

// The strip that carries one small dot under the sample key chosen for editing, or over the
// phrase key chosen for phrase editing.
class SelectedKeyIndicator : public juce::Component
{
public:
    SelectedKeyIndicator(int index, bool forWhiteKeys);

    void paint(juce::Graphics& g) override;
    void resized() override {}

    int m_index;
    bool m_forWhiteKeys;
    std::map<int, int> m_slotForBlackKey { { 0, -1 }, { 1, -1 }, { 2, -1 }, { 3, -1 }, { 4, -1 },
                                           { 5, 7 },  { 6, 8 },  { 7, 10 }, { 8, 11 }, { 9, 12 } };
};

} // namespace Verod::UI::Components

#pragma once

#include <juce_gui_basics/juce_gui_basics.h>

#include <memory>

namespace Verod::Plugin
{
class PluginAudioProcessor;
}

namespace Verod::UI::Components
{
// The name field of the save overlay, with its grey placeholder while empty and unfocused.
class PresetTextField : public juce::TextEditor
{
public:
    class PresetTextFieldLnf : public juce::LookAndFeel_V4
    {
    public:
        void fillTextEditorBackground(juce::Graphics&, int, int, juce::TextEditor&) override {}
        void drawTextEditorOutline(juce::Graphics&, int width, int height, juce::TextEditor&) override;
    };

    PresetTextField();
    ~PresetTextField() override;
    void paintOverChildren(juce::Graphics&) override;

protected:
    void focusGained(FocusChangeType) override;
    void focusLost(FocusChangeType) override;

private:
    PresetTextFieldLnf m_lookAndFeel;
};

class CancelButton : public juce::Button
{
public:
    CancelButton() : juce::Button("Cancel") {}
    void paintButton(juce::Graphics&, bool, bool) override;
};

class SaveButton : public juce::Button
{
public:
    SaveButton() : juce::Button("Save") {}
    void paintButton(juce::Graphics&, bool, bool) override;
};

// The overlay in which the user names the current sound and saves it as a user preset. It
// closes itself after a save or Cancel by switching its opener, the save toggle, off with
// notification; a save that writes nothing keeps it open with the name and says so.
class SaveScreen : public juce::Component, public juce::TextEditor::Listener
{
public:
    SaveScreen(Verod::Plugin::PluginAudioProcessor& processor, juce::ToggleButton& saveToggle);
    ~SaveScreen() override;

    void paint(juce::Graphics&) override;
    void resized() override;
    void visibilityChanged() override;
    void textEditorReturnKeyPressed(juce::TextEditor&) override;

    // Made when first asked for; the overlay lets it go a moment after it closes.
    juce::TextEditor& getNameField() { return nameField(); }
    bool hasNameField() const noexcept { return m_nameField != nullptr; }
    juce::Label& getTitle() { return m_title; }
    juce::Button& getCancelButton() { return m_cancelButton; }
    juce::Button& getSaveButton() { return m_saveButton; }

private:
    void save();
    void cancel();
    PresetTextField& nameField();
    void releaseNameField();

    Verod::Plugin::PluginAudioProcessor& m_processor;
    juce::Label m_title;
    // The framework's text fields listen to every mouse event on the desktop, which keeps a
    // timer polling the mouse ten times a second: the field lives only while the overlay shows.
    std::unique_ptr<PresetTextField> m_nameField;
    // What the field held when it went, for the next one.
    juce::String m_keptName;
    CancelButton m_cancelButton;
    SaveButton m_saveButton;
    juce::Image m_shadow;
    juce::ToggleButton& m_saveToggle;
};
} // namespace Verod::UI::Components

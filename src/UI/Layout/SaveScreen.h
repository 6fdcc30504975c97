#pragma once

#include <juce_gui_basics/juce_gui_basics.h>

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

    juce::TextEditor& getNameField() { return m_nameField; }
    juce::Label& getTitle() { return m_title; }
    juce::Button& getCancelButton() { return m_cancelButton; }
    juce::Button& getSaveButton() { return m_saveButton; }

private:
    void save();
    void cancel();

    Verod::Plugin::PluginAudioProcessor& m_processor;
    juce::Label m_title;
    PresetTextField m_nameField;
    CancelButton m_cancelButton;
    SaveButton m_saveButton;
    juce::Image m_shadow;
    juce::ToggleButton& m_saveToggle;
};
} // namespace Verod::UI::Components

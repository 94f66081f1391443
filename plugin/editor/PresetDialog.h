#pragma once

#include <juce_gui_basics/juce_gui_basics.h>

#include <functional>

/** The preset commands' questions ("Save preset", "Rename preset", "Delete preset", "Replace
    preset"), asked inside the editor: a panel over the build display, below the header, with
    an optional name field and folder choice, a confirming button and Cancel. It covers the
    whole window with a dimmed backdrop that takes every click, so nothing else changes while it
    is open, and it leaves the status line under it readable.

    Inside the editor rather than a window of its own: hosts embed the editor, and a separate
    window of a plug-in can open behind the host's. Return confirms, Escape cancels.
*/
class PresetDialog : public juce::Component
{
public:
    struct Question
    {
        juce::String title;        ///< "Save preset"
        juce::String message;      ///< a line under the title; empty for none
        bool asksForName = false;
        juce::String name;         ///< the name field's text at the start
        juce::StringArray folders; ///< the folder choice's items; none: no choice shown
        int folder = 0;            ///< the item chosen at the start
        juce::String confirmText;  ///< the confirming button: "Save", "Rename", "Delete", "Replace"
    };

    /** The owner answers both: it closes the dialog, or keeps it open with a problem shown. */
    PresetDialog (const Question& question, std::function<void (PresetDialog&)> onConfirm, std::function<void()> onCancel);

    /** The name as typed and the chosen folder's item text. */
    juce::String enteredName() const { return nameEditor.getText(); }
    juce::String chosenFolder() const { return folderBox.getText(); }
    int chosenFolderIndex() const { return folderBox.getSelectedItemIndex(); }

    /** Shows why the answer can't be taken, in red under the title. */
    void showProblem (const juce::String& problem);

    void confirm();
    void cancel();

    void paint (juce::Graphics& g) override;
    void resized() override;
    bool keyPressed (const juce::KeyPress& key) override;
    /** Focuses the name field (or the confirming button) once the dialog is on screen. */
    void parentHierarchyChanged() override;

    juce::Rectangle<int> panelBounds() const;

    static constexpr int panelWidth = 360;

    juce::Label titleLabel, messageLabel;
    juce::TextEditor nameEditor;
    juce::ComboBox folderBox;
    juce::TextButton confirmButton, cancelButton { "Cancel" };

private:
    std::function<void (PresetDialog&)> onConfirm;
    std::function<void()> onCancel;
    bool hasName, hasFolders;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (PresetDialog)
};

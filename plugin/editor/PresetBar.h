#pragma once

#include "../PresetLibrary.h"
#include "ChoiceBox.h"
#include "PresetDialog.h"

#include <juce_gui_basics/juce_gui_basics.h>

#include <functional>
#include <memory>
#include <vector>

class KestroveProcessor;

/** The header's preset browser: previous and next arrows, then the preset box, which names the
    loaded sound (a factory program or a user preset, with " *" while the sound differs from it)
    and opens the preset menu:

    - the 11 factory programs;
    - the user's presets (PresetLibrary), a sub-folder as a sub-menu;
    - "Save preset...", "Save" (over the loaded user preset), "Rename...", "Delete..." (asks
      first), "Import..." (copies a .vstpreset into the folder and loads it) and "Show preset
      folder".

    The arrows step through the factory programs and then the user presets, in menu order, and
    wrap around. A factory program is selected as the host selects one; a preset file's sound is
    loaded through the processor, which sets every parameter through the host.

    What goes wrong (a bad file, a name the file system refuses, a folder that can't be read)
    is reported through `report` (the editor's status line) and changes nothing. Dialogs open
    over `dialogHost` (the editor's canvas). The folder is read afresh whenever the menu opens
    or an arrow is pressed, never before, so a window that is only looked at reads nothing.
*/
class PresetBar : public juce::Component
{
public:
    /** The box: a combo box in look and in what screen readers hear, whose list is the preset menu. */
    class Box : public ChoiceBox
    {
    public:
        explicit Box (PresetBar& owner);
        void showPopup() override;
        /** Up and left step back, down and right forward; Return, Space and Alt+Down open the menu. */
        bool keyPressed (const juce::KeyPress& key) override;

    private:
        PresetBar& bar;
    };

    /** An arrow: a button's face with a triangle pointing the way it steps. */
    class StepButton : public juce::Button
    {
    public:
        StepButton (const juce::String& name, int direction);
        void paintButton (juce::Graphics& g, bool highlighted, bool down) override;

        const int direction;  ///< -1 previous, +1 next
    };

    PresetBar (KestroveProcessor& processor, juce::Component& dialogHost, std::function<void (const juce::String&)> report);
    ~PresetBar() override;

    void resized() override;

    /** From the editor's timer: the box's text follows the loaded preset and its " *". */
    void refresh();

    /** The box's text for the loaded preset now. */
    juce::String loadedText() const;

    //==============================================================================
    /** The library at the processor's preset folder (read at each use: tests move it). */
    PresetLibrary library() const;

    /** Steps to the previous (-1) or next (+1) preset, wrapping. */
    void step (int direction);

    /** The menu for a listing of the folder; the user presets it lists are kept for the answer. */
    juce::PopupMenu buildMenu (const PresetLibrary::Listing& listing);
    /** Reads the folder, builds the menu and shows it under the box. */
    void showMenu();
    /** The menu's answer (0: dismissed). */
    void menuItemChosen (int itemId);

    /** Item IDs: the factory programs from 1, the commands from 100, user presets from 1000. */
    enum ItemIds
    {
        firstProgramItem = 1,
        savePresetAsItem = 100,
        saveItem,
        renameItem,
        deleteItem,
        importItem,
        showFolderItem,
        firstUserPresetItem = 1000
    };

    //==============================================================================
    // The commands. The ask... ones open a dialog whose answer calls the plain one.
    void loadFactoryProgram (int index);
    /** Loads a preset file; true when it loaded. */
    bool loadFile (const juce::File& file);

    void askToSaveAs();
    /** Saves the current sound as a new preset (replaceExisting: over a file of that name, which
        otherwise is asked about first). True when it was saved. */
    bool saveAs (const juce::String& typedName, const juce::String& relativeFolder, bool replaceExisting);
    /** Saves the current sound over the loaded user preset. */
    bool saveOverLoaded();
    /** Writes the current sound to the file under the name and makes it the loaded preset; a
        failure goes to the status line. */
    bool writeSound (const juce::File& target, const juce::String& name);
    void askToRename();
    bool renameLoaded (const juce::String& typedName);
    void askToDelete();
    bool deleteLoaded();
    void openImportChooser();
    /** The import chooser's answer: none (cancelled) changes nothing. */
    bool importFile (const juce::File& file);
    void showFolder();

    /** Whether the loaded preset is a file of the user's folder (Save, Rename and Delete act on it). */
    bool loadedPresetIsInLibrary() const;

    /** Closes an open dialog without an answer. */
    void closeDialog();
    /** From the editor's timer: deletes a dialog closed since. */
    void tidy();

    //==============================================================================
    Box box { *this };
    StepButton previousButton { "Previous preset", -1 }, nextButton { "Next preset", 1 };

    /** The open dialog, if any; the editor's canvas shows it. */
    std::unique_ptr<PresetDialog> dialog;
    std::unique_ptr<PresetDialog> closedDialog;  ///< closed, deleted at the next question or tick
    std::unique_ptr<juce::FileChooser> importChooser;  ///< alive while its dialog is open

    /** Opens the preset folder in the system's file manager (tests replace it). */
    std::function<void (const juce::File&)> revealFolder;

    /** The user presets of the last menu built, by item ID order. */
    std::vector<PresetLibrary::Preset> menuPresets;

private:
    /** Where the last step that failed left off, so that the next step moves past it. */
    struct FailedStep
    {
        juce::String from, at;  ///< position keys (see positionKey)
    };

    juce::String positionKey() const;
    void openDialog (const PresetDialog::Question& question, std::function<bool (PresetDialog&)> onConfirm);
    /** Shows a problem both in the dialog (if one is open) and in the status line. */
    void fail (const juce::String& message);

    KestroveProcessor& owner;
    juce::Component& dialogHost;
    std::function<void (const juce::String&)> report;
    FailedStep failedStep;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (PresetBar)
};

/*
 * Steps through, loads, saves, renames, deletes and imports presets from two arrows and a box.
 * What it shows comes from the processor's loadedPreset record; actions change that record,
 * directly or through the processor, and then call refresh() so the box follows. A step, the menu
 * and the save question each scan the library afresh. Questions pass through openDialog(), whose
 * answer callback returns true when the dialog may close. A closed dialog is parked in
 * closedDialog, because it may still be running that callback, and is freed by the next question
 * or by tidy().
 */
#include "PresetBar.h"

#include "../KestroveProcessor.h"
#include "../PresetFile.h"

namespace
{
// Within the bar: the two arrows, then the box, each as tall as the bar.
constexpr int stepButtonWidth = 26;
constexpr int gap = 4;

/** What the box adds to the name while the sound differs from the loaded preset. */
constexpr const char* changedMark = " *";

/** The folder choice's first item: the preset folder itself. */
constexpr const char* topFolderItem = "(top folder)";

// Recurses depth first, subfolders above presets. All levels append to the same `numbered` list,
// so an item's id gives its place there and no two folders share an id.
void addFolderToMenu (juce::PopupMenu& menu, const PresetLibrary::Folder& folder, const juce::File& loaded,
                      std::vector<PresetLibrary::Preset>& numbered)
{
    for (const auto& sub : folder.folders)
    {
        juce::PopupMenu subMenu;
        addFolderToMenu (subMenu, sub, loaded, numbered);
        // A folder with nothing in it is still listed, but greyed out.
        menu.addSubMenu (sub.name, subMenu, subMenu.getNumItems() > 0);
    }

    for (const auto& preset : folder.presets)
    {
        // The id is taken before the push: with 3 presets already numbered this one gets
        // firstUserPresetItem + 3 and lands at index 3, where menuItemChosen() looks it up.
        const int id = PresetBar::firstUserPresetItem + (int) numbered.size();
        numbered.push_back (preset);
        menu.addItem (id, preset.name, true, preset.file == loaded);
    }
}

// Lists a folder ahead of its own subfolders. The entries are relative paths, so a chosen entry
// can go to saveAs() as it stands.
void collectFolders (const PresetLibrary::Folder& folder, juce::StringArray& into)
{
    for (const auto& sub : folder.folders)
    {
        into.add (sub.relativePath);
        collectFolders (sub, into);
    }
}
} // namespace

//==============================================================================
PresetBar::Box::Box (PresetBar& owner) : bar (owner) {}

// The box holds no list of its own; opening it shows the bar's menu, built from a new scan.
void PresetBar::Box::showPopup() { bar.showMenu(); }

bool PresetBar::Box::keyPressed (const juce::KeyPress& key)
{
    // The comparison with a bare key code holds only without modifiers, so an arrow pressed with
    // Shift, for example, goes on to ChoiceBox.
    if (key == juce::KeyPress::upKey || key == juce::KeyPress::leftKey)
    {
        bar.step (-1);
        return true;
    }

    if (key == juce::KeyPress::downKey || key == juce::KeyPress::rightKey)
    {
        bar.step (1);
        return true;
    }

    return ChoiceBox::keyPressed (key);
}

PresetBar::StepButton::StepButton (const juce::String& name, int stepDirection)
    : juce::Button (name), direction (stepDirection)
{
    // The button paints only a triangle, so its name reaches the user through the accessibility
    // title and the tooltip.
    setTitle (name);
    setTooltip (name);
}

void PresetBar::StepButton::paintButton (juce::Graphics& g, bool highlighted, bool down)
{
    getLookAndFeel().drawButtonBackground (g, *this, findColour (juce::TextButton::buttonColourId), highlighted, down);

    // A triangle 8 px wide and 10 px tall, centred, pointing the way the button steps.
    constexpr float halfWidth = 4.0f, halfHeight = 5.0f;
    const auto centre = getLocalBounds().toFloat().getCentre();
    // The direction serves as a sign: with -1 the tip lies 4 px left of the centre and the back 4
    // px right of it, with 1 the other way round. A value other than these would stretch the
    // triangle.
    const float tip = centre.x + (float) direction * halfWidth;
    const float back = centre.x - (float) direction * halfWidth;

    juce::Path triangle;
    triangle.addTriangle (back, centre.y - halfHeight, back, centre.y + halfHeight, tip, centre.y);
    g.setColour (findColour (juce::TextButton::textColourOffId).withMultipliedAlpha (isEnabled() ? 1.0f : 0.5f));
    g.fillPath (triangle);
}

//==============================================================================
PresetBar::PresetBar (KestroveProcessor& processor, juce::Component& host, std::function<void (const juce::String&)> reporter)
    : revealFolder ([] (const juce::File& folder) { folder.startAsProcess(); }),
      owner (processor),
      dialogHost (host),
      report (std::move (reporter))
{
    previousButton.onClick = [this] { step (-1); };
    nextButton.onClick = [this] { step (1); };
    addAndMakeVisible (previousButton);
    addAndMakeVisible (nextButton);

    box.setTitle ("Preset");
    addAndMakeVisible (box);

    // The gaps between the controls are the window's background (its right-click menu).
    setInterceptsMouseClicks (false, true);

    // Comes last so that the box shows the loaded preset's name from the start.
    refresh();
}

PresetBar::~PresetBar() = default;

void PresetBar::resized()
{
    // Each removeFromLeft() cuts from what remains, so the order of the calls is the order on
    // screen. The box takes the rest: a bar 200 px wide leaves it 200 - 26 - 4 - 26 - 4 = 140.
    auto area = getLocalBounds();
    previousButton.setBounds (area.removeFromLeft (stepButtonWidth));
    area.removeFromLeft (gap);
    nextButton.setBounds (area.removeFromLeft (stepButtonWidth));
    area.removeFromLeft (gap);
    box.setBounds (area);
}

juce::String PresetBar::loadedText() const
{
    return owner.loadedPreset.name + (owner.soundDiffersFromLoadedPreset() ? changedMark : "");
}

void PresetBar::refresh()
{
    const auto text = loadedText();
    // Unchanged text is not set again, so calling this often costs little. No notification goes
    // out, because the text follows the state and is not a choice made by the user.
    if (box.getText() != text)
        box.setText (text, juce::dontSendNotification);
}

// Made anew on each call, so a change of the processor's userPresetFolder counts from the next
// action on.
PresetLibrary PresetBar::library() const { return PresetLibrary (owner.userPresetFolder); }

bool PresetBar::loadedPresetIsInLibrary() const
{
    // An empty file means the sound has no file behind it. Save, Rename and Delete all depend on
    // this answer, both when the menu is built and again when they run.
    const auto& file = owner.loadedPreset.file;
    return file != juce::File() && library().contains (file);
}

//==============================================================================
juce::String PresetBar::positionKey() const
{
    // A key instead of an index, because files may come and go between two scans and shift the
    // indexes. With neither a program nor a file the key is empty and step() finds no position for
    // it.
    const auto& loaded = owner.loadedPreset;
    if (loaded.factoryProgram >= 0)
        return "program " + juce::String (loaded.factoryProgram);
    return loaded.file.getFullPathName();
}

void PresetBar::step (int direction)
{
    // Factory programs and user presets form one ring, programs first. The keys must follow that
    // order, because the chosen index less the number of programs is used as an index into
    // listing.inOrder.
    const auto listing = library().scan();

    juce::StringArray keys;
    for (int i = 0; i < owner.getNumPrograms(); ++i)
        keys.add ("program " + juce::String (i));
    for (const auto& preset : listing.inOrder)
        keys.add (preset.file.getFullPathName());

    // After a step that failed the next one goes on from the preset that failed, as long as
    // the loaded preset is still the one it failed from.
    const auto current = positionKey();
    // Say A is loaded and B after it can't be read: the first step stores { A, B }, and the next
    // one starts from B and reaches C instead of trying B again. If another preset is loaded in
    // between, `from` no longer matches and the stored step is ignored.
    const auto from = failedStep.from == current ? failedStep.at : current;
    const int position = keys.indexOf (from);
    const int count = keys.size();
    // With 5 entries, forward from 4 gives (4 + 1 + 5) % 5 = 0 and back from 0 gives (0 - 1 + 5) %
    // 5 = 4; adding the count keeps the remainder from going negative. A position not found, such
    // as a file removed since, starts at the first entry going forward and at the last going back.
    const int next = position < 0 ? (direction > 0 ? 0 : count - 1) : (position + direction + count) % count;

    // Cleared before the load and set again only if it fails, so one success ends the memory of a
    // failure.
    failedStep = {};
    bool loaded = true;
    if (next < owner.getNumPrograms())
        loadFactoryProgram (next);
    else
        loaded = loadFile (listing.inOrder[(size_t) (next - owner.getNumPrograms())].file);

    // `current` was taken before the load and still names the preset the step left from. A problem
    // with the scan is reported only after a successful load, whose own empty report comes first;
    // after a failed load it would hide the reason.
    if (! loaded)
        failedStep = { current, keys[next] };
    else if (listing.problem.isNotEmpty())
        report (listing.problem);
}

juce::PopupMenu PresetBar::buildMenu (const PresetLibrary::Listing& listing)
{
    juce::PopupMenu menu;
    const auto& loaded = owner.loadedPreset;

    for (int i = 0; i < owner.getNumPrograms(); ++i)
        menu.addItem (firstProgramItem + i, owner.getProgramName (i), true, loaded.factoryProgram == i);

    // Must be emptied before the folders are added, since the ids count from its size. It belongs
    // to the menu built last, so it has to stay unchanged until that menu is answered.
    menuPresets.clear();
    if (! listing.root.folders.empty() || ! listing.root.presets.empty())
    {
        menu.addSeparator();
        addFolderToMenu (menu, listing.root, loaded.file, menuPresets);
    }

    const bool inLibrary = loadedPresetIsInLibrary();
    menu.addSeparator();
    menu.addItem (savePresetAsItem, "Save preset...");
    menu.addItem (saveItem, "Save", inLibrary);
    menu.addItem (renameItem, "Rename...", inLibrary);
    menu.addItem (deleteItem, "Delete...", inLibrary);
    menu.addItem (importItem, "Import...");
    menu.addItem (showFolderItem, "Show preset folder");
    return menu;
}

void PresetBar::showMenu()
{
    // A scan with a problem is reported, yet the menu still opens with whatever the scan did find.
    const auto listing = library().scan();
    if (listing.problem.isNotEmpty())
        report (listing.problem);

    auto menu = buildMenu (listing);
    // The menu opens outside the bar's component tree and would not inherit the editor's look by
    // itself.
    menu.setLookAndFeel (&getLookAndFeel());

    const auto options = juce::PopupMenu::Options()
                             .withTargetComponent (&box)
                             .withMinimumWidth (box.getWidth())
                             .withMaximumNumColumns (1)
                             .withStandardItemHeight (box.getHeight() - 2);  // as a combo box's own list

    menu.showMenuAsync (options, [safeThis = juce::Component::SafePointer<PresetBar> (this)] (int itemId)
    {
        // The menu is asynchronous, so the editor may have been closed before the answer arrives.
        if (safeThis == nullptr)
            return;

        safeThis->box.hidePopup();  // the box's own record that its list is open
        safeThis->menuItemChosen (itemId);
    });
}

void PresetBar::menuItemChosen (int itemId)
{
    // JUCE answers 0 when the menu is dismissed without a choice.
    if (itemId <= 0)
        return;

    // Tested first, as the user presets have the highest ids and no upper limit.
    if (itemId >= firstUserPresetItem)
    {
        const auto index = (size_t) (itemId - firstUserPresetItem);
        if (index < menuPresets.size())
            loadFile (menuPresets[index].file);
        return;
    }

    // Only the upper end is tested, so the ids of the action items below must lie above the last
    // program's and under firstUserPresetItem to reach the switch.
    if (itemId < firstProgramItem + owner.getNumPrograms())
    {
        loadFactoryProgram (itemId - firstProgramItem);
        return;
    }

    switch (itemId)
    {
        case savePresetAsItem: askToSaveAs(); break;
        case saveItem: saveOverLoaded(); break;
        case renameItem: askToRename(); break;
        case deleteItem: askToDelete(); break;
        case importItem: openImportChooser(); break;
        case showFolderItem: showFolder(); break;
        default: break;
    }
}

//==============================================================================
void PresetBar::loadFactoryProgram (int index)
{
    owner.setCurrentProgram (index);
    report ({});
    refresh();
}

bool PresetBar::loadFile (const juce::File& file)
{
    // An empty message means the load succeeded. It is reported either way, so a success replaces
    // the text of an earlier failure.
    const auto message = owner.loadPreset (file);
    report (message);
    refresh();
    return message.isEmpty();
}

void PresetBar::askToSaveAs()
{
    const auto lib = library();
    const auto listing = lib.scan();
    if (listing.problem.isNotEmpty())
        report (listing.problem);

    PresetDialog::Question question;
    question.title = "Save preset";
    question.message = "Saved in " + lib.folder().getFullPathName();
    question.asksForName = true;
    question.name = owner.loadedPreset.name;
    question.confirmText = "Save";

    juce::StringArray folders;
    collectFolders (listing.root, folders);
    // Without subfolders there is nothing to choose and the dialog asks for the name alone.
    // Otherwise entry 0 is the top folder and the real paths start at 1.
    if (! folders.isEmpty())
    {
        question.folders.add (topFolderItem);
        question.folders.addArray (folders);
        // Proposes the folder the loaded preset is in. A path that isn't in the list gives -1,
        // which jmax turns into 0, the top folder.
        if (loadedPresetIsInLibrary())
            question.folder = juce::jmax (0, question.folders.indexOf (lib.relativeFolderOf (owner.loadedPreset.file)));
    }

    openDialog (question, [this] (PresetDialog& d)
    {
        // Entry 0 is a label and not a path, so it is passed on as an empty relative folder.
        const auto folder = d.chosenFolderIndex() > 0 ? d.chosenFolder() : juce::String();
        return saveAs (d.enteredName(), folder, false);
    });
}

bool PresetBar::saveAs (const juce::String& typedName, const juce::String& relativeFolder, bool replaceExisting)
{
    if (const auto problem = PresetLibrary::nameProblem (typedName); problem.isNotEmpty())
    {
        fail (problem);
        return false;
    }

    const auto name = PresetLibrary::trimmedName (typedName);
    const auto target = library().fileFor (relativeFolder, name);

    // Nothing is written yet: the replace question takes the place of the save dialog, and its
    // answer calls this method again with replaceExisting set. Returning false tells the first
    // dialog's callback that the save isn't done.
    if (target.exists() && ! replaceExisting)
    {
        PresetDialog::Question question;
        question.title = "Replace preset";
        question.message = "A preset named \"" + name + "\" is already there. Replace it with this sound?";
        question.confirmText = "Replace";
        openDialog (question, [this, name, relativeFolder] (PresetDialog&) { return saveAs (name, relativeFolder, true); });
        return false;
    }

    return writeSound (target, name);
}

bool PresetBar::saveOverLoaded()
{
    // Checked again although the menu greys the item out, since the menu may have been open for a
    // while.
    if (! loadedPresetIsInLibrary())
        return false;

    // A copy: writing the file makes it the loaded preset anew.
    const auto target = owner.loadedPreset.file;
    return writeSound (target, owner.loadedPreset.name);
}

bool PresetBar::writeSound (const juce::File& target, const juce::String& name)
{
    // The file is written before the processor hears of it, so a failed write leaves the loaded
    // preset's record as it was.
    if (const auto problem = PresetLibrary::writeFile (target, owner.presetFileContents (name)); problem.isNotEmpty())
    {
        fail (problem);
        return false;
    }

    owner.rememberPresetFile (target);
    report ({});
    refresh();
    return true;
}

void PresetBar::askToRename()
{
    if (! loadedPresetIsInLibrary())
        return;

    PresetDialog::Question question;
    question.title = "Rename preset";
    question.message = "Renames " + owner.loadedPreset.file.getFileName();
    question.asksForName = true;
    question.name = owner.loadedPreset.name;
    question.confirmText = "Rename";
    openDialog (question, [this] (PresetDialog& d) { return renameLoaded (d.enteredName()); });
}

bool PresetBar::renameLoaded (const juce::String& typedName)
{
    // The loaded preset may have changed while the question was open.
    if (! loadedPresetIsInLibrary())
        return false;

    if (const auto problem = PresetLibrary::nameProblem (typedName); problem.isNotEmpty())
    {
        fail (problem);
        return false;
    }

    const auto name = PresetLibrary::trimmedName (typedName);
    const auto old = owner.loadedPreset.file;
    const auto target = old.getSiblingFile (name + PresetFile::fileExtension);

    // The same file under another case is a rename too (on systems that ignore case it is the
    // same file); any other file of that name is kept.
    if (target.exists() && target != old)
    {
        fail ("A preset named \"" + name + "\" is already there");
        return false;
    }

    // The file keeps its sound; its meta-information takes the new name.
    const auto contents = PresetFile::readFile (old);
    // Read before the move, so a file that can't be read keeps its old name and place.
    if (! contents.isGood())
    {
        fail (PresetFile::messageFor (old, contents.problem));
        return false;
    }

    if (! old.moveFileTo (target))
    {
        fail ("Couldn't rename " + old.getFileName() + " to " + target.getFileName());
        return false;
    }

    // Updated between the move and the write: should the write below fail, the file is already at
    // the target, and the record must point there for later saves and renames to find it.
    owner.loadedPreset.file = target;
    owner.loadedPreset.name = name;

    if (const auto problem = PresetLibrary::writeFile (target, PresetFile::write (contents.componentState, name));
        problem.isNotEmpty())
    {
        fail (problem);
        refresh();
        return false;
    }

    report ({});
    refresh();
    return true;
}

void PresetBar::askToDelete()
{
    if (! loadedPresetIsInLibrary())
        return;

    PresetDialog::Question question;
    question.title = "Delete preset";
    question.message = "Delete \"" + owner.loadedPreset.name + "\"? Its file is removed from the preset folder.";
    question.confirmText = "Delete";
    openDialog (question, [this] (PresetDialog&) { return deleteLoaded(); });
}

bool PresetBar::deleteLoaded()
{
    if (! loadedPresetIsInLibrary())
        return false;

    const auto file = owner.loadedPreset.file;
    // JUCE also returns true here for a file that is already gone, so that counts as deleted.
    if (! file.deleteFile())
    {
        fail ("Couldn't delete " + file.getFileName());
        return false;
    }

    // The sound stays as it is, now saved nowhere: the box keeps its name and marks it.
    owner.loadedPreset.file = juce::File();
    // With the file cleared, loadedPresetIsInLibrary() is false and the menu greys out Save,
    // Rename and Delete until a preset in the folder is loaded or saved.
    owner.loadedPreset.values.clear();
    report ({});
    refresh();
    return true;
}

void PresetBar::openImportChooser()
{
    // The bar owns the chooser, so closing the editor while the dialog is open destroys it and
    // the callback below never runs on a dead bar.
    importChooser = std::make_unique<juce::FileChooser> ("Import a preset", juce::File(),
                                                         juce::String ("*") + PresetFile::fileExtension, true, false,
                                                         nullptr);
    importChooser->launchAsync (juce::FileBrowserComponent::openMode | juce::FileBrowserComponent::canSelectFiles,
                                [this] (const juce::FileChooser& chooser) { importFile (chooser.getResult()); });
}

bool PresetBar::importFile (const juce::File& file)
{
    if (! file.existsAsFile())
        return false;  // a cancelled dialog, or a file gone meanwhile

    const auto lib = library();
    // A file already in the library is loaded where it lies; copying it would only leave a second
    // one beside it.
    if (lib.contains (file))
        return loadFile (file);

    // The file is checked whole before anything is copied.
    juce::MemoryBlock bytes;
    // Read once: the same bytes are checked, copied and loaded, so a change to the source file in
    // the meantime can't make the three differ.
    if (const auto problem = PresetFile::loadBytes (file, bytes); problem.isNotEmpty())
    {
        fail (PresetFile::messageFor (file, problem));
        return false;
    }

    juce::String problem;
    // An empty result means the data holds no usable sound, and `problem` then says why.
    if (owner.soundInPresetData (bytes.getData(), bytes.getSize(), file, problem).isEmpty())
    {
        fail (problem);
        return false;
    }

    // A file of the same name already in the folder is kept; the copy takes a free name.
    auto target = lib.folder().getChildFile (file.getFileName());
    // If "Pad" is taken the copy becomes "Pad (2)", and if that is taken too, "Pad (3)".
    for (int copyNumber = 2; target.exists(); ++copyNumber)
        target = lib.folder().getChildFile (file.getFileNameWithoutExtension() + " (" + juce::String (copyNumber) + ")"
                                            + PresetFile::fileExtension);

    if (const auto written = PresetLibrary::writeFile (target, bytes); written.isNotEmpty())
    {
        fail (written);
        return false;
    }

    // Loaded under the copy's path, so a later Save or Rename works on the file in the library and
    // leaves the imported one alone.
    const auto message = owner.loadPresetData (bytes.getData(), bytes.getSize(), target);
    report (message);
    refresh();
    return message.isEmpty();
}

void PresetBar::showFolder()
{
    const auto lib = library();
    // The folder may not exist before the first save, so it is made before it is shown.
    if (const auto problem = lib.createFolder(); problem.isNotEmpty())
    {
        fail (problem);
        return;
    }

    report ({});
    if (revealFolder != nullptr)
        revealFolder (lib.folder());
}

//==============================================================================
void PresetBar::openDialog (const PresetDialog::Question& question, std::function<bool (PresetDialog&)> onConfirm)
{
    // The answer's own code may open the next question (Save asks about replacing); the dialog
    // that answered closes only if it is still the one open.
    auto next = std::make_unique<PresetDialog> (question,
        [this, onConfirm] (PresetDialog& answered)
        {
            // onConfirm must run first, because it may put another dialog in `dialog`. The address
            // is compared afterwards, so a follow-up question is not closed by the answer to the
            // one before it.
            if (onConfirm (answered) && dialog.get() == &answered)
                closeDialog();
        },
        [this] { closeDialog(); });

    closedDialog.reset();  // not the one that may be answering: that is still `dialog`
    // Parks the dialog that may be answering right now, which keeps it alive until its callback
    // has returned.
    closeDialog();
    dialog = std::move (next);
    dialogHost.addAndMakeVisible (*dialog);
    dialog->setBounds (dialogHost.getLocalBounds());
}

void PresetBar::closeDialog()
{
    if (dialog == nullptr)
        return;

    // Kept until the next question or tick: this may run inside the dialog's own callback.
    dialogHost.removeChildComponent (dialog.get());
    closedDialog = std::move (dialog);
}

// Must be called from outside the dialogs' callbacks, since it destroys the dialog closed last.
void PresetBar::tidy() { closedDialog.reset(); }

void PresetBar::fail (const juce::String& message)
{
    // Callers return false after this, so an open dialog stays up with the message and the user
    // can correct the entry.
    if (dialog != nullptr)
        dialog->showProblem (message);
    report (message);
}

// The header's preset browser, driven through the editor as a user drives it: the menu, the
// arrows, the dialogs and drops, in a scratch preset folder of the test's own.

#include "EditorTestSupport.h"
#include "PresetFile.h"
#include "support/PresetTestSupport.h"
#include "support/TestFiles.h"

#include <cstdlib>

namespace editor_tests
{
namespace
{
/** An editor whose preset folder is a scratch folder that does not exist yet. */
struct PresetBarFixture : public EditorFixture
{
    PresetBarFixture()
    {
        const auto* info = ::testing::UnitTest::GetInstance()->current_test_info();
        scratch = scratchFolder (juce::String ("presets-") + info->name());
        processor->userPresetFolder = folder = scratch.getChildFile ("Kestrove");
    }

    PresetBar& bar() { return editor->presetBar; }

    juce::PopupMenu menu() { return bar().buildMenu (bar().library().scan()); }

    /** Saves through the dialog, as a user types the name and presses Save. */
    void saveThroughDialog (const juce::String& name, int folderIndex = 0)
    {
        bar().menuItemChosen (PresetBar::savePresetAsItem);
        ASSERT_NE (bar().dialog, nullptr);
        bar().dialog->nameEditor.setText (name, false);
        if (folderIndex > 0)
            bar().dialog->folderBox.setSelectedItemIndex (folderIndex, juce::dontSendNotification);
        bar().dialog->confirm();
        tick();
    }

    juce::String status() const { return editor->currentStatusLine().text; }

    /** The user presets and the commands as the menu shows them: "name" or "-name" when disabled,
        a sub-menu as "folder/" followed by its items. */
    static juce::StringArray itemsAfterThePrograms (const juce::PopupMenu& menu)
    {
        juce::StringArray items;
        for (juce::PopupMenu::MenuItemIterator it (menu); it.next();)
        {
            const auto& item = it.getItem();
            if (item.itemID >= PresetBar::firstProgramItem && item.itemID < PresetBar::savePresetAsItem)
                continue;
            if (item.isSeparator)
                items.add ("|");
            else if (item.subMenu != nullptr)
            {
                items.add (item.text + "/");
                for (const auto& sub : itemsAfterThePrograms (*item.subMenu))
                    items.add ("  " + sub);
            }
            else
                items.add ((item.isEnabled ? "" : "-") + item.text + (item.isTicked ? " (ticked)" : ""));
        }
        return items;
    }

    juce::File scratch, folder;
};

juce::MemoryBlock fileBytes (const juce::File& file)
{
    juce::MemoryBlock bytes;
    file.loadFileAsData (bytes);
    return bytes;
}
} // namespace

TEST_F (PresetBarFixture, SaveListLoadStepRenameAndDeleteThroughTheEditor)
{
    // Nothing is read or made before it is needed.
    EXPECT_EQ (itemsAfterThePrograms (menu()),
               juce::StringArray ({ "|", "Save preset...", "-Save", "-Rename...", "-Delete...", "Import...", "Show preset folder" }));
    EXPECT_FALSE (folder.exists());

    setPlain ("decay", 420.0f);
    setPlain ("fills", 35.0f);
    tick();
    EXPECT_EQ (bar().box.getText(), "Classic Trance 8 *");

    // Save preset...: the dialog offers the loaded name; the folder is made by this first save.
    bar().menuItemChosen (PresetBar::savePresetAsItem);
    ASSERT_NE (bar().dialog, nullptr);
    EXPECT_EQ (bar().dialog->nameEditor.getText(), "Classic Trance 8");
    EXPECT_EQ (bar().dialog->getParentComponent(), &editor->canvas);
    bar().dialog->nameEditor.setText ("Long Decay", false);
    bar().dialog->confirm();
    tick();
    EXPECT_EQ (bar().dialog, nullptr);
    const auto longDecay = folder.getChildFile ("Long Decay.vstpreset");
    ASSERT_TRUE (longDecay.existsAsFile());
    EXPECT_EQ (bar().box.getText(), "Long Decay");
    EXPECT_EQ (fileBytes (longDecay), processor->presetFileContents ("Long Decay"));

    // Changed, marked, saved over, unmarked.
    setPlain ("decay", 500.0f);
    tick();
    EXPECT_EQ (bar().box.getText(), "Long Decay *");
    bar().menuItemChosen (PresetBar::saveItem);
    tick();
    EXPECT_EQ (bar().box.getText(), "Long Decay");
    EXPECT_EQ (fileBytes (longDecay), processor->presetFileContents ("Long Decay"));

    // A second preset, and a third in a sub-folder chosen in the dialog.
    setPlain ("tune", -3.0f);
    saveThroughDialog ("Another");
    ASSERT_TRUE (folder.getChildFile ("Risers").createDirectory());
    setPlain ("tune", 6.0f);
    saveThroughDialog ("Up High", 1);  // item 0 is the top folder, 1 "Risers"
    ASSERT_TRUE (folder.getChildFile ("Risers/Up High.vstpreset").existsAsFile());

    EXPECT_EQ (itemsAfterThePrograms (menu()),
               juce::StringArray ({ "|", "Risers/", "  Up High (ticked)", "Another", "Long Decay", "|", "Save preset...",
                                    "Save", "Rename...", "Delete...", "Import...", "Show preset folder" }));

    // Loading from the menu restores the sound.
    bar().menuItemChosen (PresetBar::firstProgramItem + 3);
    ASSERT_EQ (processor->getCurrentProgram(), 3);
    const auto loadMenu = menu();
    int longDecayItem = 0;
    for (juce::PopupMenu::MenuItemIterator it (loadMenu); it.next();)
        if (it.getItem().text == "Long Decay")
            longDecayItem = it.getItem().itemID;
    bar().menuItemChosen (longDecayItem);
    tick();
    EXPECT_EQ (bar().box.getText(), "Long Decay");
    EXPECT_EQ (plain ("decay"), 500.0f);
    EXPECT_EQ (plain ("fills"), 35.0f);
    EXPECT_EQ (plain ("tune"), 0.0f);
    EXPECT_EQ (processor->getCurrentProgram(), 0);  // the program it was made from

    // The arrows: factory programs, then the user presets in menu order, wrapping both ways.
    bar().loadFactoryProgram (10);
    bar().nextButton.onClick();
    EXPECT_EQ (bar().box.getText(), "Up High");
    bar().nextButton.onClick();
    EXPECT_EQ (bar().box.getText(), "Another");
    bar().nextButton.onClick();
    EXPECT_EQ (bar().box.getText(), "Long Decay");
    bar().nextButton.onClick();
    EXPECT_EQ (bar().box.getText(), "Classic Trance 8");
    EXPECT_EQ (processor->getCurrentProgram(), 0);
    bar().previousButton.onClick();
    EXPECT_EQ (bar().box.getText(), "Long Decay");
    bar().previousButton.onClick();
    EXPECT_EQ (bar().box.getText(), "Another");
    EXPECT_EQ (plain ("tune"), -3.0f);

    // The box's keys step too.
    bar().box.keyPressed (juce::KeyPress (juce::KeyPress::downKey));
    EXPECT_EQ (bar().box.getText(), "Long Decay");
    bar().box.keyPressed (juce::KeyPress (juce::KeyPress::upKey));
    EXPECT_EQ (bar().box.getText(), "Another");

    // Rename...: the file moves, keeps its sound and takes the new name inside too.
    const auto anotherSound = preset_tests::chunk (fileBytes (folder.getChildFile ("Another.vstpreset")), "Comp");
    bar().menuItemChosen (PresetBar::renameItem);
    ASSERT_NE (bar().dialog, nullptr);
    EXPECT_EQ (bar().dialog->nameEditor.getText(), "Another");
    bar().dialog->nameEditor.setText ("Renamed", false);
    bar().dialog->confirm();
    tick();
    EXPECT_FALSE (folder.getChildFile ("Another.vstpreset").exists());
    const auto renamed = folder.getChildFile ("Renamed.vstpreset");
    ASSERT_TRUE (renamed.existsAsFile());
    EXPECT_EQ (preset_tests::chunk (fileBytes (renamed), "Comp"), anotherSound);
    EXPECT_EQ (preset_tests::chunk (fileBytes (renamed), "Info").toString(), PresetFile::metaInformation ("Renamed"));
    EXPECT_EQ (bar().box.getText(), "Renamed");

    // A rename onto another preset's name keeps both files.
    bar().renameLoaded ("Long Decay");
    EXPECT_EQ (status(), "A preset named \"Long Decay\" is already there");
    EXPECT_TRUE (renamed.existsAsFile());

    // Delete... asks first; Cancel keeps the file, Delete removes it and the sound stays, unsaved.
    bar().menuItemChosen (PresetBar::deleteItem);
    ASSERT_NE (bar().dialog, nullptr);
    EXPECT_EQ (bar().dialog->titleLabel.getText(), "Delete preset");
    bar().dialog->cancel();
    tick();
    EXPECT_EQ (bar().dialog, nullptr);
    EXPECT_TRUE (renamed.existsAsFile());

    bar().menuItemChosen (PresetBar::deleteItem);
    ASSERT_NE (bar().dialog, nullptr);
    bar().dialog->confirm();
    tick();
    EXPECT_FALSE (renamed.exists());
    EXPECT_EQ (bar().box.getText(), "Renamed *");
    EXPECT_EQ (plain ("tune"), -3.0f);
    const auto after = itemsAfterThePrograms (menu());
    EXPECT_TRUE (after.contains ("-Save") && after.contains ("-Rename...") && after.contains ("-Delete...")) << after.joinIntoString (", ");
}

TEST_F (PresetBarFixture, ANameTheFileSystemRefusesIsNamedAndNothingIsWritten)
{
    bar().menuItemChosen (PresetBar::savePresetAsItem);
    ASSERT_NE (bar().dialog, nullptr);
    bar().dialog->nameEditor.setText ("Risers/Long", false);
    bar().dialog->confirm();
    tick();

    const juce::String problem ("A preset name can't contain any of / \\ : * ? \" < > | (nor control characters)");
    EXPECT_EQ (status(), problem);
    EXPECT_EQ (editor->currentStatusLine().colour, Palette::red);
    ASSERT_NE (bar().dialog, nullptr);  // still open, to put the name right
    EXPECT_EQ (bar().dialog->messageLabel.getText(), problem);
    EXPECT_FALSE (folder.exists());
    EXPECT_EQ (bar().box.getText(), "Classic Trance 8");

    bar().dialog->nameEditor.setText ("  ", false);
    bar().dialog->confirm();
    EXPECT_EQ (status(), "Give the preset a name");
    EXPECT_FALSE (folder.exists());

    // Put right, it saves, and the message goes.
    bar().dialog->nameEditor.setText ("Risers Long", false);
    bar().dialog->confirm();
    tick();
    EXPECT_TRUE (folder.getChildFile ("Risers Long.vstpreset").existsAsFile());
    EXPECT_EQ (status(), "Drop your own snare sample anywhere on the plugin");
}

TEST_F (PresetBarFixture, SavingOverAnExistingNameAsksFirst)
{
    saveThroughDialog ("Same");
    const auto same = folder.getChildFile ("Same.vstpreset");
    const auto first = fileBytes (same);

    setPlain ("space", 90.0f);
    saveThroughDialog ("Same");
    ASSERT_NE (bar().dialog, nullptr);
    EXPECT_EQ (bar().dialog->titleLabel.getText(), "Replace preset");
    EXPECT_EQ (fileBytes (same), first);  // not yet

    bar().dialog->cancel();
    tick();
    EXPECT_EQ (fileBytes (same), first);

    saveThroughDialog ("Same");
    ASSERT_NE (bar().dialog, nullptr);
    bar().dialog->confirm();
    tick();
    EXPECT_EQ (bar().dialog, nullptr);
    EXPECT_EQ (fileBytes (same), processor->presetFileContents ("Same"));
    EXPECT_EQ (bar().box.getText(), "Same");
}

TEST_F (PresetBarFixture, ABadFileInTheFolderIsNamedChangesNothingAndTheArrowsGoPastIt)
{
    saveThroughDialog ("A good one");
    auto damaged = fileBytes (folder.getChildFile ("A good one.vstpreset"));
    damaged.setSize (damaged.getSize() - 5);  // cut inside its chunk list
    ASSERT_TRUE (folder.getChildFile ("B damaged.vstpreset").replaceWithData (damaged.getData(), damaged.getSize()));
    setPlain ("tune", 4.0f);
    saveThroughDialog ("C good too");

    bar().menuItemChosen (PresetBar::firstProgramItem + 10);
    setPlain ("width", 10.0f);
    bar().nextButton.onClick();
    ASSERT_EQ (bar().box.getText(), "A good one");

    const preset_tests::Snapshot before (*processor);
    bar().nextButton.onClick();
    tick();
    EXPECT_EQ (status(), "B damaged.vstpreset is cut short: its chunk list ends early");
    EXPECT_TRUE (preset_tests::Snapshot (*processor) == before);
    EXPECT_EQ (bar().box.getText(), "A good one");

    bar().nextButton.onClick();
    tick();
    EXPECT_EQ (bar().box.getText(), "C good too");
    EXPECT_EQ (plain ("tune"), 4.0f);
    EXPECT_EQ (status(), "Drop your own snare sample anywhere on the plugin");
}

TEST_F (PresetBarFixture, ImportCopiesAGoodPresetIntoTheFolderAndLoadsItAndRefusesABadOne)
{
    TestFiles files;
    KestroveProcessor elsewhere;
    preset_tests::shapeSound (elsewhere);
    const auto outside = files.directory().getChildFile ("Shared Roll.vstpreset");
    ASSERT_TRUE (outside.replaceWithData (elsewhere.presetFileContents ("Shared Roll").getData(),
                                          elsewhere.presetFileContents ("Shared Roll").getSize()));

    EXPECT_TRUE (bar().importFile (outside));
    tick();
    const auto copy = folder.getChildFile ("Shared Roll.vstpreset");
    ASSERT_TRUE (copy.existsAsFile());
    EXPECT_EQ (fileBytes (copy), fileBytes (outside));
    EXPECT_EQ (processor->loadedPreset.file, copy);
    EXPECT_EQ (bar().box.getText(), "Shared Roll");
    EXPECT_EQ (plain ("decay"), 333.0f);

    // Imported again: the one there is kept, the copy takes a free name.
    EXPECT_TRUE (bar().importFile (outside));
    EXPECT_TRUE (folder.getChildFile ("Shared Roll (2).vstpreset").existsAsFile());
    EXPECT_TRUE (copy.existsAsFile());

    // A bad file: named, not copied, nothing changed.
    const auto bad = files.directory().getChildFile ("Not one.vstpreset");
    ASSERT_TRUE (bad.replaceWithText ("VST3 but nothing after it"));
    const preset_tests::Snapshot before (*processor);
    EXPECT_FALSE (bar().importFile (bad));
    tick();
    EXPECT_EQ (status(), "Not one.vstpreset is cut short: it ends inside its header");
    EXPECT_FALSE (folder.getChildFile ("Not one.vstpreset").exists());
    EXPECT_TRUE (preset_tests::Snapshot (*processor) == before);

    // A cancelled chooser gives no file and changes nothing.
    EXPECT_FALSE (bar().importFile (juce::File()));
}

TEST_F (PresetBarFixture, ShowPresetFolderMakesTheFolderAndOpensIt)
{
    juce::File shown;
    bar().revealFolder = [&shown] (const juce::File& f) { shown = f; };
    EXPECT_FALSE (folder.exists());
    bar().menuItemChosen (PresetBar::showFolderItem);
    EXPECT_TRUE (folder.isDirectory());
    EXPECT_EQ (shown, folder);
}

TEST_F (PresetBarFixture, AFolderThatCannotBeReadIsNamedAndTheMenuStillWorks)
{
    ASSERT_TRUE (createFolderShared (scratch));
    ASSERT_TRUE (folder.replaceWithText ("a file where the preset folder should be"));

    const auto listing = bar().library().scan();
    EXPECT_TRUE (listing.problem.isNotEmpty());
    bar().nextButton.onClick();  // still steps through the factory programs
    tick();
    EXPECT_EQ (bar().box.getText(), "Big Room 4");
    EXPECT_EQ (status(), "Can't read the preset folder " + folder.getFullPathName() + ": it is not a folder");

    EXPECT_EQ (itemsAfterThePrograms (menu()),
               juce::StringArray ({ "|", "Save preset...", "-Save", "-Rename...", "-Delete...", "Import...", "Show preset folder" }));

    // Saving there fails with a message, and the file in the way is left alone.
    EXPECT_FALSE (bar().saveAs ("Nowhere", {}, false));
    EXPECT_TRUE (status().startsWith ("Couldn't create the folder " + folder.getFullPathName())) << status();
    EXPECT_TRUE (folder.existsAsFile());
}

TEST_F (PresetBarFixture, ADroppedPresetLoadsAndADroppedSampleStillLoadsAsTheSample)
{
    TestFiles files;
    KestroveProcessor elsewhere;
    preset_tests::shapeSound (elsewhere);
    const auto preset = files.directory().getChildFile ("Dropped.vstpreset");
    const auto bytes = elsewhere.presetFileContents ("Dropped");
    ASSERT_TRUE (preset.replaceWithData (bytes.getData(), bytes.getSize()));
    const auto sample = files.writeWav ("dropped snare.wav", TestFiles::decayingNoise (4800), 48000.0);

    const juce::StringArray presetDrop { preset.getFullPathName() };
    ASSERT_TRUE (editor->isInterestedInFileDrag (presetDrop));
    editor->fileDragEnter (presetDrop, 10, 10);
    EXPECT_TRUE (editor->dragHoldsPreset);
    editor->filesDropped (presetDrop, 10, 10);
    tick();
    EXPECT_EQ (bar().box.getText(), "Dropped");
    EXPECT_EQ (plain ("decay"), 333.0f);
    EXPECT_EQ (processor->loadedPreset.file, preset);
    // From outside the folder: loaded, but not the folder's to save over, rename or delete.
    EXPECT_FALSE (bar().loadedPresetIsInLibrary());

    const juce::StringArray sampleDrop { sample.getFullPathName(), preset.getFullPathName() };
    editor->fileDragEnter (sampleDrop, 10, 10);
    EXPECT_FALSE (editor->dragHoldsPreset);
    editor->filesDropped (sampleDrop, 10, 10);
    ASSERT_NE (std::atomic_load (&processor->publishedSample), nullptr);
    EXPECT_EQ (std::atomic_load (&processor->publishedSample)->path, sample.getFullPathName());
    tick();
    EXPECT_EQ (bar().box.getText(), "Dropped *");
}

TEST_F (PresetBarFixture, APresetThatJucesHostingMadeFromAHostStateLoadsInTheEditor)
{
    // The built bundle, loaded through JUCE's VST3 hosting by a helper program, saves its state
    // as a host's own preset browser does.
    TestFiles files;
    const auto made = files.directory().getChildFile ("Host made.vstpreset");
    const juce::String samplePath ("/nowhere/kestrove/host snare.wav");
    const juce::StringArray command { KESTROVE_HOST_PRESET_TOOL, made.getFullPathName(), "--sample", samplePath,
                                      "decay=321", "snareType=Clap", "fills=20", "keyTrack=on" };
    juce::ChildProcess maker;
    // Under Wine, with many test programs starting at once, creating the child now and then
    // fails outright; a few tries tell that apart from a helper that does not start.
    bool started = false;
    for (int attempt = 0; attempt < 3 && ! started; ++attempt)
    {
        if (attempt > 0)
            juce::Thread::sleep (500);
        started = maker.start (command);
    }
    ASSERT_TRUE (started) << command.joinIntoString (" ");
    const auto output = maker.readAllProcessOutput();
    ASSERT_TRUE (maker.waitForProcessToFinish (120000)) << output;  // a generous bound against a hang
    ASSERT_EQ (maker.getExitCode(), 0u) << output;

    // Made by the host: the component and controller states, and no name inside.
    const auto bytes = fileBytes (made);
    const auto layout = preset_tests::layoutOf (bytes);
    EXPECT_NE (layout.find ("Comp"), nullptr);
    EXPECT_NE (layout.find ("Cont"), nullptr);
    EXPECT_EQ (layout.find ("Info"), nullptr);

    editor->filesDropped ({ made.getFullPathName() }, 10, 10);
    tick();
    EXPECT_EQ (status(), "Sample not found: host snare.wav");
    EXPECT_EQ (bar().box.getText(), "Host made");
    EXPECT_EQ (plain ("decay"), 321.0f);
    EXPECT_EQ (plain ("snareType"), 3.0f);
    EXPECT_EQ (plain ("fills"), 20.0f);
    EXPECT_EQ (plain ("keyTrack"), 1.0f);
    EXPECT_EQ (processor->savedSamplePath(), samplePath);
}

TEST_F (PresetBarFixture, APresetNeitherKeepsNorChangesTheWindowsSize)
{
    editor->setZoomPercent (150.0f);
    ASSERT_EQ (editor->getWidth(), 1968);
    saveThroughDialog ("Sized");

    // The saved sound leaves the size out.
    const auto saved = PresetFile::pluginStateIn (preset_tests::chunk (fileBytes (folder.getChildFile ("Sized.vstpreset")), "Comp"));
    auto xml = juce::AudioProcessor::getXmlFromBinary (saved.getData(), (int) saved.getSize());
    ASSERT_NE (xml, nullptr);
    EXPECT_FALSE (xml->hasAttribute ("editorZoom"));

    // A preset made from a project saved at 175 % (as a host may make one) loads its sound only.
    KestroveProcessor other;
    other.setParameterNotifyingHost ("decay", 250.0f);
    juce::MemoryBlock state;
    other.getStateInformation (state);
    auto atOtherSize = juce::AudioProcessor::getXmlFromBinary (state.getData(), (int) state.getSize());
    atOtherSize->setAttribute ("editorZoom", 175.0);
    juce::AudioProcessor::copyXmlToBinary (*atOtherSize, state);
    const auto file = scratch.getChildFile ("At 175.vstpreset");
    const auto bytes = PresetFile::write (PresetFile::componentStateFor (state), "At 175");
    ASSERT_TRUE (file.replaceWithData (bytes.getData(), bytes.getSize()));

    EXPECT_TRUE (bar().loadFile (file));
    tick();
    EXPECT_EQ (plain ("decay"), 250.0f);
    EXPECT_EQ (editor->getWidth(), 1968);
    EXPECT_EQ (processor->editorZoomPercent.load(), 150.0f);
}

#if JUCE_LINUX
TEST (PresetBarStandardFolder, TheFirstSaveMakesTheStandardFolderUnderTheUsersHome)
{
    // A home of the test's own: the real one is never touched.
    const auto home = scratchFolder ("presets-home");
    const auto* realHome = std::getenv ("HOME");
    const juce::String savedHome = realHome != nullptr ? realHome : "";
    ::setenv ("HOME", home.getFullPathName().toRawUTF8(), 1);

    {
        KestroveProcessor processor;
        KestroveEditor editor (processor);
        const auto expected = home.getChildFile (".vst3/presets/Halvorine/Kestrove");
        EXPECT_EQ (processor.userPresetFolder, expected);
        EXPECT_FALSE (expected.exists());
        EXPECT_TRUE (editor.presetBar.saveAs ("First", {}, false));
        EXPECT_TRUE (expected.getChildFile ("First.vstpreset").existsAsFile());
    }

    ::setenv ("HOME", savedHome.toRawUTF8(), 1);
}
#endif
} // namespace editor_tests

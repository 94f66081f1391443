// The sample status line and the editor's sample intake: which dragged or dropped files it
// takes, what reaches the loader, and what the status line then says in which colour.

#include "EditorTestSupport.h"

namespace editor_tests
{
namespace
{
// Each test gets an editor, a processor and a scratch folder of its own, writes real or fake sound
// files there and hands them over as a drop, a chooser answer or a direct load. The outcome is
// read back from the processor's sample name, the editor's load message and the status line, both
// as a text and colour pair and as rendered pixels. Status text follows state as soon as it is
// asked for, whereas the tests run tick() before they check whether Clear is enabled.
struct SampleIntake : public EditorFixture
{
    // current_test_info() is null outside a running test. GoogleTest builds the fixture as part of
    // the test, so the name is there, and it keeps the tests' folders apart.
    SampleIntake() : folder (scratchFolder (::testing::UnitTest::GetInstance()->current_test_info()->name())) {}

    // The default contents make a .wav that passes the extension check and then fails in the
    // loader, which is how the tests provoke a load error.
    juce::File textFile (const juce::String& name, const juce::String& contents = "not a sound")
    {
        auto file = folder.getChildFile (name);
        file.replaceWithText (contents);
        return file;
    }

    KestroveEditor::StatusLine status() const { return editor->currentStatusLine(); }

    /** The most saturated ink in the status area, which is the status text's colour. */
    juce::Colour statusInk() const
    {
        const auto image = render();
        // Starting from the background means distance 0, so the first differing pixel replaces it.
        // An empty status area returns the background itself.
        juce::Colour best = Palette::background;
        // Covers x 800 to 1291 and y 288 to 325. Glyph edges blend into the background, so the
        // pixel furthest from it is the one nearest to the pure text colour. Anything else painted
        // here in a stronger colour would be mistaken for text.
        for (int y = 288; y < 326; ++y)
            for (int x = 800; x < 1292; ++x)
                if (channelDistance (image.getPixelAt (x, y), Palette::background) > channelDistance (best, Palette::background))
                    best = image.getPixelAt (x, y);
        return best;
    }

    juce::File folder;
};

// Compared character for character with the editor's text, so a rewording there has to be made
// here too.
constexpr const char* dropHint = "Drop your own snare sample anywhere on the plugin";
constexpr const char* no909Hint = "No sample loaded, so the 909 plays instead. Drop a file anywhere on the plugin.";
} // namespace

// The steps build on each other: each adds a state that outranks the earlier ones without undoing
// them, so reordering them would stop the test from proving precedence.
TEST_F (SampleIntake, StatusLineRowsInOrderOfPrecedence)
{
    // otherwise
    EXPECT_EQ (status().text, dropHint);
    EXPECT_EQ (status().colour, Palette::textDim);

    // Sample chosen but none loaded
    setPlain ("snareType", 6.0f);
    EXPECT_EQ (status().text, no909Hint);
    EXPECT_EQ (status().colour, Palette::red);

    // A sample, playing
    ASSERT_EQ (processor->loadSample (writeWav (folder.getChildFile ("crack.wav"))), "");
    EXPECT_EQ (plain ("snareType"), 6.0f);
    EXPECT_EQ (status().text, "Sample: crack.wav");
    EXPECT_EQ (status().colour, Palette::text);

    // A sample, but another type chosen
    setPlain ("snareType", 2.0f);
    EXPECT_EQ (status().text, "Sample: crack.wav  (set Type to Sample to use it)");
    EXPECT_EQ (status().colour, Palette::textDim);

    // A restored sample whose file is gone
    processor->missingSamplePath = folder.getChildFile ("lost.wav").getFullPathName();
    processor->sampleMissing = true;
    EXPECT_EQ (status().text, "Sample not found: lost.wav");
    EXPECT_EQ (status().colour, Palette::red);

    // A failed load through the editor beats everything
    editor->loadSampleFile (textFile ("broken.wav"));
    EXPECT_TRUE (editor->loadMessage.isNotEmpty());
    EXPECT_EQ (status().text, editor->loadMessage);
    EXPECT_EQ (status().colour, Palette::red);
}

// Reads the colour from pixels, so it also catches a paint routine that ignores the colour
// currentStatusLine() reports.
TEST_F (SampleIntake, StatusLineIsPaintedInItsRowsColour)
{
    EXPECT_LE (channelDistance (statusInk(), Palette::textDim), 16);

    setPlain ("snareType", 6.0f);
    EXPECT_LE (channelDistance (statusInk(), Palette::red), 16);

    ASSERT_EQ (processor->loadSample (writeWav (folder.getChildFile ("crack.wav"))), "");
    EXPECT_LE (channelDistance (statusInk(), Palette::text), 16);
}

TEST_F (SampleIntake, AMissingSampleStillEnablesClear)
{
    // No lost.wav is ever written; the display name comes from the stored path alone.
    processor->missingSamplePath = folder.getChildFile ("lost.wav").getFullPathName();
    processor->sampleMissing = true;
    tick();
    EXPECT_EQ (processor->sampleDisplayName(), "lost.wav");
    EXPECT_TRUE (editor->clearButton.isEnabled());
    EXPECT_EQ (editor->statusKey, "lost.wav!0");
}

TEST_F (SampleIntake, OnlyFilesWithAKnownAudioExtensionAreTaken)
{
    const auto wav = folder.getChildFile ("a.wav").getFullPathName();
    const auto txt = folder.getChildFile ("notes.txt").getFullPathName();

    // One known extension is enough to accept a mixed drag, as with notes.txt plus a.wav. An empty
    // list and a name without an extension are refused. None of these files is created, so the
    // answer can rest on names only.
    const std::pair<juce::StringArray, bool> cases[] = {
        { {}, false },
        { { txt }, false },
        { { txt, folder.getChildFile ("README").getFullPathName() }, false },
        { { wav }, true },
        { { txt, wav }, true },
        { { folder.getChildFile ("b.aiff").getFullPathName() }, true },
        { { folder.getChildFile ("c.flac").getFullPathName() }, true },
        { { folder.getChildFile ("d.mp3").getFullPathName() }, true },
        { { folder.getChildFile ("no-file-needed.wav").getFullPathName() }, true },  // existence is the loader's business
    };

    for (const auto& [files, taken] : cases)
        EXPECT_EQ (editor->isInterestedInFileDrag (files), taken) << files.joinIntoString (", ");
}

TEST_F (SampleIntake, DragHighlightLastsFromEnterToExitOrDrop)
{
    const juce::StringArray files { writeWav (folder.getChildFile ("snare.wav")).getFullPathName() };

    editor->fileDragEnter (files, 100, 100);
    EXPECT_TRUE (editor->dragHighlight);
    editor->fileDragExit (files);
    EXPECT_FALSE (editor->dragHighlight);

    editor->fileDragEnter (files, 100, 100);
    // No fileDragExit comes before this, so the drop has to end the highlight by itself.
    editor->filesDropped (files, 100, 100);
    EXPECT_FALSE (editor->dragHighlight);
    EXPECT_EQ (processor->sampleDisplayName(), "snare.wav");
}

TEST_F (SampleIntake, OnlyTheFirstAcceptableFileOfADropLoads)
{
    const auto notes = textFile ("notes.txt");
    const auto second = writeWav (folder.getChildFile ("second.wav"));
    const auto third = writeWav (folder.getChildFile ("third.wav"));

    // The unsuitable file comes first, so taking element 0 blindly would fail, and third.wav would
    // win if later files replaced earlier ones.
    editor->filesDropped ({ notes.getFullPathName(), second.getFullPathName(), third.getFullPathName() }, 10, 10);
    EXPECT_EQ (processor->sampleDisplayName(), "second.wav");
    // Skipping notes.txt is not an error and leaves no message.
    EXPECT_EQ (editor->loadMessage, "");
    EXPECT_EQ (status().text, "Sample: second.wav");
}

TEST_F (SampleIntake, ADropOfOnlyUnknownFilesLoadsNothing)
{
    // The file exists but its extension rules it out before the loader, so unlike a broken .wav it
    // produces no message.
    editor->filesDropped ({ textFile ("notes.txt").getFullPathName() }, 10, 10);
    EXPECT_EQ (processor->sampleDisplayName(), "");
    EXPECT_EQ (editor->loadMessage, "");
    EXPECT_EQ (status().text, dropHint);
}

TEST_F (SampleIntake, ABrokenFileShowsItsMessageInRedUntilAGoodLoad)
{
    const auto good = writeWav (folder.getChildFile ("good.wav"));
    ASSERT_EQ (processor->loadSample (good), "");

    editor->filesDropped ({ textFile ("broken.wav").getFullPathName() }, 10, 10);
    EXPECT_TRUE (editor->loadMessage.isNotEmpty());
    EXPECT_TRUE (editor->loadMessage.contains ("broken.wav")) << editor->loadMessage;
    EXPECT_EQ (status().text, editor->loadMessage);
    EXPECT_EQ (status().colour, Palette::red);
    EXPECT_LE (channelDistance (statusInk(), Palette::red), 16);
    EXPECT_EQ (processor->sampleDisplayName(), "good.wav");  // the previous sample stays

    // The message outlives other changes...
    setPlain ("snareType", 1.0f);
    tick();
    EXPECT_EQ (status().text, editor->loadMessage);

    // ...until the next successful load.
    const auto better = writeWav (folder.getChildFile ("better.wav"));
    editor->filesDropped ({ better.getFullPathName() }, 10, 10);
    EXPECT_EQ (editor->loadMessage, "");
    // The type was set to 1 above, yet the hint about Type is absent: a successful load has moved
    // the type back to Sample.
    EXPECT_EQ (status().text, "Sample: better.wav");
    EXPECT_EQ (status().colour, Palette::text);
}

TEST_F (SampleIntake, ASilentFileIsRefusedWithAMessage)
{
    // The extension is acceptable, so the refusal comes from the loader and takes the same route
    // as a broken file.
    editor->filesDropped ({ writeWav (folder.getChildFile ("quiet.wav"), true).getFullPathName() }, 10, 10);
    EXPECT_TRUE (editor->loadMessage.isNotEmpty());
    EXPECT_EQ (status().colour, Palette::red);
    EXPECT_EQ (processor->sampleDisplayName(), "");
}

TEST_F (SampleIntake, ClearDropsTheSampleAndAnyMessage)
{
    editor->filesDropped ({ textFile ("broken.wav").getFullPathName() }, 10, 10);
    ASSERT_TRUE (editor->loadMessage.isNotEmpty());

    // Calling onClick directly runs the handler whatever the button's enabled state. No sample is
    // loaded here, so this covers clearing a message alone.
    editor->clearButton.onClick();
    EXPECT_EQ (editor->loadMessage, "");
    // The failed load left the type alone, hence the general hint and not the one about the 909.
    EXPECT_EQ (status().text, dropHint);
    EXPECT_EQ (status().colour, Palette::textDim);

    editor->filesDropped ({ writeWav (folder.getChildFile ("snare.wav")).getFullPathName() }, 10, 10);
    tick();
    ASSERT_TRUE (editor->clearButton.isEnabled());
    editor->clearButton.onClick();
    tick();
    EXPECT_EQ (processor->sampleDisplayName(), "");
    EXPECT_FALSE (editor->clearButton.isEnabled());
    // The type stays on Sample, so the line says the 909 stands in.
    EXPECT_EQ (status().text, no909Hint);
}

// Covers a failed load and a clear only, because a successful load does change the type.
TEST_F (SampleIntake, TheEditorNeverSetsTheSnareTypeItself)
{
    setPlain ("snareType", 3.0f);
    editor->filesDropped ({ textFile ("broken.wav").getFullPathName() }, 10, 10);
    EXPECT_EQ (plain ("snareType"), 3.0f);
    editor->clearButton.onClick();
    EXPECT_EQ (plain ("snareType"), 3.0f);
}

TEST_F (SampleIntake, TheChoosersAnswerLoadsOnlyAFileThatExists)
{
    // Cancelled: no file.
    editor->sampleChosen (juce::File());
    EXPECT_EQ (processor->sampleDisplayName(), "");
    EXPECT_EQ (editor->loadMessage, "");

    // A folder, or a file deleted while the dialog was open.
    editor->sampleChosen (folder);
    editor->sampleChosen (folder.getChildFile ("gone.wav"));
    EXPECT_EQ (processor->sampleDisplayName(), "");
    EXPECT_EQ (editor->loadMessage, "");

    editor->sampleChosen (writeWav (folder.getChildFile ("picked.wav")));
    EXPECT_EQ (processor->sampleDisplayName(), "picked.wav");
    EXPECT_EQ (status().text, "Sample: picked.wav");

    // This file exists, so it reaches the loader and fails there with a message, while the earlier
    // sample stays loaded.
    editor->sampleChosen (textFile ("picked-broken.wav"));
    EXPECT_EQ (status().colour, Palette::red);
    EXPECT_EQ (processor->sampleDisplayName(), "picked.wav");
}
} // namespace editor_tests

// The Linux and the Windows builds against each other: a preset saved through the editor by one
// is the same file the other saves for the same sound, and it loads in the other's editor.

#include "editor/KestroveEditor.h"
#include "support/CrossPlatformResults.h"
#include "support/PresetTestSupport.h"
#include "support/TestFiles.h"

TEST (CrossPlatformPreset, APresetSavedByEitherSystemLoadsInTheOther)
{
    TestFiles files;

    // The same sound on both systems, with a sample path that neither has.
    KestroveProcessor processor;
    processor.userPresetFolder = files.directory().getChildFile ("saved");
    juce::MemoryBlock ours;
    {
        KestroveEditor editor (processor);
        preset_tests::shapeSound (processor);
        ASSERT_TRUE (editor.presetBar.saveAs ("Shared build", {}, false));
        ASSERT_TRUE (processor.userPresetFolder.getChildFile ("Shared build.vstpreset").loadFileAsData (ours));
    }
    ASSERT_TRUE (crossplatform::writeResult ("preset.vstpreset", ours));

    CROSS_PLATFORM_OTHER_RESULT (theirs, "preset.vstpreset");
    EXPECT_EQ (ours, *theirs) << "the " << crossplatform::otherSystem() << " build saves another file";

    // The other system's file, dropped on this system's editor.
    const auto theirFile = files.directory().getChildFile ("From " + crossplatform::otherSystem() + ".vstpreset");
    ASSERT_TRUE (theirFile.replaceWithData (theirs->getData(), theirs->getSize()));

    KestroveProcessor loaded;
    loaded.userPresetFolder = files.directory().getChildFile ("loaded");
    KestroveEditor editor (loaded);
    editor.filesDropped ({ theirFile.getFullPathName() }, 10, 10);
    editor.timerCallback();

    EXPECT_EQ (editor.presetBar.box.getText(), "From " + crossplatform::otherSystem());
    for (int i = 0; i < processor.getParameters().size(); ++i)
        EXPECT_EQ (loaded.getParameters()[i]->getValue(), processor.getParameters()[i]->getValue())
            << processor.getParameters()[i]->getName (64);
    EXPECT_EQ (loaded.getCurrentProgram(), 4);
    EXPECT_EQ (loaded.savedSamplePath(), "/nowhere/kestrove/kept snare.wav");
    EXPECT_TRUE (loaded.sampleMissing);
}

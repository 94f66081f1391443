// The whole window at its defaults, against kept reference pictures at 100 % and 200 %.
//
// After an intended visual change, regenerate the reference and commit it:
//   KESTROVE_UPDATE_REFERENCE=1 build/tests/kestrove-tests --gtest_filter='ReferenceImage.*'
// On a mismatch the test writes the actual picture and a difference picture (differing
// pixels in white) to the test scratch folder and names them in its failure message.

#include "EditorTestSupport.h"

#include <cstdlib>

namespace editor_tests
{
namespace
{
/** A pixel counts as different when a channel is off by more than this (antialiasing may
    round differently between compilers)... */
constexpr int channelTolerance = 24;
/** ...and the pictures differ when more pixels than this differ: one changed letter of a
    caption already makes several dozen. */
#if JUCE_WINDOWS
/** JUCE draws text through GDI in the MinGW build (it has no DirectWrite there), so every
    glyph's edges differ from the FreeType picture kept for Linux: 2590 pixels under Wine 8.0
    with the embedded DejaVu Sans, all of them in text. The shapes, colours and layout must still match,
    and anything beyond the text's share shows. */
constexpr int differingPixelsAllowed = 3000;
/** At 200 %: 1839 pixels measured, all in text (GDI hints less at that size, so fewer differ
    than at 100 % although the edges are twice as long). */
constexpr int differingPixelsAllowedAt200 = 2200;
#else
constexpr int differingPixelsAllowed = 20;
constexpr int differingPixelsAllowedAt200 = 20;
#endif

// From the build, not from __FILE__: a compiler cache may rewrite source paths relative to
// the build tree, and the tests run from another folder.
juce::File referenceFolder() { return juce::File (KESTROVE_TEST_REFERENCE_DIR); }

bool writePng (const juce::Image& image, const juce::File& file)
{
    file.getParentDirectory().createDirectory();
    file.deleteFile();
    juce::FileOutputStream out (file);
    return out.openedOk() && juce::PNGImageFormat().writeImageToStream (image, out);
}

/** Opaque RGB, as the window shows it, so that the kept picture is small. */
juce::Image opaque (const juce::Image& image)
{
    juce::Image rgb (juce::Image::RGB, image.getWidth(), image.getHeight(), true);
    juce::Graphics g (rgb);
    g.fillAll (juce::Colours::black);
    g.drawImageAt (image, 0, 0);
    return rgb;
}

/** Paints the editor whole, as its window shows it, and compares it with a kept picture. */
void expectMatchesKeptPicture (KestroveEditor& editor, const juce::String& fileName, int allowed)
{
    juce::Image actual (juce::Image::ARGB, editor.getWidth(), editor.getHeight(), true);
    {
        juce::Graphics g (actual);
        editor.paintEntireComponent (g, true);
    }
    actual = opaque (actual);

    const auto referenceFile = referenceFolder().getChildFile (fileName);

    if (const char* update = std::getenv ("KESTROVE_UPDATE_REFERENCE"); update != nullptr && juce::String (update) == "1")
    {
        ASSERT_TRUE (writePng (actual, referenceFile)) << referenceFile.getFullPathName();
        std::cout << "rewrote " << referenceFile.getFullPathName() << std::endl;
        return;
    }

    const auto reference = juce::ImageFileFormat::loadFrom (referenceFile);
    ASSERT_TRUE (reference.isValid()) << "no reference picture at " << referenceFile.getFullPathName()
                                      << "; make it with KESTROVE_UPDATE_REFERENCE=1";
    ASSERT_EQ (reference.getWidth(), actual.getWidth());
    ASSERT_EQ (reference.getHeight(), actual.getHeight());

    juce::Image difference (juce::Image::RGB, actual.getWidth(), actual.getHeight(), true);
    int differing = 0;
    for (int y = 0; y < actual.getHeight(); ++y)
        for (int x = 0; x < actual.getWidth(); ++x)
            if (channelDistance (actual.getPixelAt (x, y), reference.getPixelAt (x, y)) > channelTolerance)
            {
                ++differing;
                difference.setPixelAt (x, y, juce::Colours::white);
            }

    std::cout << differing << " pixels differ from " << referenceFile.getFullPathName() << std::endl;
    if (differing > allowed)
    {
        const auto folder = scratchFolder ("reference-image");
        const auto name = referenceFile.getFileNameWithoutExtension();
        writePng (actual, folder.getChildFile (name + "-actual.png"));
        writePng (difference, folder.getChildFile (name + "-difference.png"));
        ADD_FAILURE() << differing << " pixels differ from " << referenceFile.getFullPathName() << "; see "
                      << folder.getFullPathName() << " (regenerate with KESTROVE_UPDATE_REFERENCE=1 after an intended change)";
    }
}
} // namespace

TEST (ReferenceImage, DefaultEditorMatchesTheKeptPicture)
{
    KestroveProcessor processor;
    auto editor = std::make_unique<KestroveEditor> (processor);
    expectMatchesKeptPicture (*editor, "editor-default.png", differingPixelsAllowed);
}

TEST (ReferenceImage, EditorAt200PercentMatchesTheKeptPicture)
{
    // The whole window drawn afresh at twice the size, not the 100 % picture enlarged.
    KestroveProcessor processor;
    auto editor = std::make_unique<KestroveEditor> (processor);
    editor->setZoomPercent (200.0f);
    ASSERT_EQ (editor->getWidth(), 2624);
    expectMatchesKeptPicture (*editor, "editor-200.png", differingPixelsAllowedAt200);
}
} // namespace editor_tests

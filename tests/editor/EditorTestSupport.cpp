/*
 * Builds a real processor and editor for each test, in a home folder named after that test, and
 * provides the helpers tests use to set parameters, paint the editor and compare pixels. Nothing
 * here runs a message loop: tests move the editor on by calling its timer callback themselves. The
 * folders made here hang below scratchRoot(), with test homes under "home" and scratchFolder()
 * results beside it.
 */
#include "EditorTestSupport.h"
#include "support/TestFiles.h"

#include <cmath>
#include <cstdlib>

namespace editor_tests
{
EditorFixture::EditorFixture()
    : home (testHomeFolder()),
      processor (std::make_unique<KestroveProcessor>()),
      editor (std::make_unique<KestroveEditor> (*processor))
{
   #if ! JUCE_LINUX
    editor->exporter.folder = home.exportFolder();
    // Nothing from outside moves a Windows profile's documents either: the presets go to the
    // test's home too (on Linux the standard folder is already under it).
    processor->userPresetFolder = home.folder().getChildFile ("VST3 Presets").getChildFile ("Halvorine").getChildFile ("Kestrove");
   #endif
}

juce::File testHomeFolder()
{
    const auto* test = ::testing::UnitTest::GetInstance()->current_test_info();
    const auto name = test != nullptr ? juce::String (test->test_suite_name()) + "." + test->name() : juce::String ("no-test");
    // Parameterised tests have slashes in their names. Turning them into dots first keeps the
    // parts apart in one folder name: "Set/Suite.Case/1" becomes "Set.Suite.Case.1".
    return scratchRoot().getChildFile ("home").getChildFile (juce::File::createLegalFileName (name.replaceCharacter ('/', '.')));
}

EditorFixture::~EditorFixture()
{
    // The editor refers to the processor, so it goes first. Both are gone before home, a member,
    // is destroyed.
    editor.reset();
    processor.reset();
}

void EditorFixture::setPlain (const char* parameterId, float plainValue)
{
    // A failed ASSERT leaves only this function; the calling test is marked as failed but runs on.
    ASSERT_TRUE (processor->setParameterNotifyingHost (parameterId, plainValue)) << parameterId;
}

float EditorFixture::plain (const char* parameterId) const
{
    return processor->parameters.getRawParameterValue (parameterId)->load();
}

juce::Image EditorFixture::render() const
{
    juce::Image image (juce::Image::ARGB, editor->getWidth(), editor->getHeight(), true);
    juce::Graphics g (image);
    editor->paintEntireComponent (g, true);
    return image;
}

int channelDistance (juce::Colour a, juce::Colour b)
{
    // Alpha is not compared. For example (10, 20, 30) against (12, 20, 25) gives 5.
    return juce::jmax (std::abs ((int) a.getRed() - (int) b.getRed()),
                       std::abs ((int) a.getGreen() - (int) b.getGreen()),
                       std::abs ((int) a.getBlue() - (int) b.getBlue()));
}

::testing::AssertionResult pixelIs (const juce::Image& image, int x, int y, juce::Colour expected, int tolerance)
{
    const auto actual = image.getPixelAt (x, y);
    if (channelDistance (actual, expected) <= tolerance)
        return ::testing::AssertionSuccess();

    return ::testing::AssertionFailure() << "pixel (" << x << ", " << y << ") is #" << actual.toDisplayString (false)
                                         << ", expected #" << expected.toDisplayString (false);
}

juce::Colour over (juce::Colour below, juce::Colour top)
{
    return below.overlaidWith (top);
}

int countPixels (const juce::Image& image, juce::Rectangle<int> area, juce::Colour colour, int tolerance)
{
    int count = 0;
    for (int y = area.getY(); y < area.getBottom(); ++y)
        for (int x = area.getX(); x < area.getRight(); ++x)
            if (channelDistance (image.getPixelAt (x, y), colour) <= tolerance)
                ++count;
    return count;
}

juce::File scratchRoot()
{
    const auto* base = std::getenv ("KESTROVE_TEST_TMP");
    const auto root = base != nullptr ? juce::File (base) : juce::File::getSpecialLocation (juce::File::tempDirectory);
    return root.getChildFile ("editor");
}

juce::File scratchFolder (const juce::String& name)
{
    auto folder = scratchRoot().getChildFile (name);
    // Files left by an earlier run go first. Two tests using the same name would empty each
    // other's folder.
    folder.deleteRecursively();
    createFolderShared (folder);
    return folder;
}

bool waitForRender (KestroveEditor& editor)
{
    constexpr int longestWaitMs = 60000;
    const auto end = juce::Time::getMillisecondCounter() + (juce::uint32) longestWaitMs;
    while (editor.exporter.isRendering() && juce::Time::getMillisecondCounter() < end)
    {
        // The test blocks the thread that would deliver timer messages, so the callback is made by
        // hand after each short sleep.
        juce::Thread::sleep (5);
        editor.timerCallback();
    }
    return ! editor.exporter.isRendering();
}

juce::File writeWav (const juce::File& file, bool silent)
{
    constexpr double sampleRate = 48000.0;
    constexpr int length = 9600;  // 0.2 s

    juce::AudioBuffer<float> buffer (1, length);
    // The fixed seed gives the same noise in every run. Its peak bound falls from 0.8 to about
    // 0.29 after 1500 samples and 0.001 at the end.
    juce::Random random (42);
    for (int i = 0; i < length; ++i)
        buffer.setSample (0, i, silent ? 0.0f : (random.nextFloat() * 2.0f - 1.0f) * 0.8f * std::exp (-(float) i / 1500.0f));

    // A JUCE file output stream appends to an existing file, so the old one must go first.
    file.deleteFile();
    juce::WavAudioFormat wav;
    std::unique_ptr<juce::AudioFormatWriter> writer (
        wav.createWriterFor (file.createOutputStream().release(), sampleRate, 1, 16, {}, 0));
    if (writer != nullptr)
        writer->writeFromAudioSampleBuffer (buffer, 0, length);
    return file;
}
} // namespace editor_tests

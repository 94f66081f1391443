// The standalone app "Kestrove" for real: the built program (or the one KESTROVE_TEST_APP
// names, such as the portable archive's) started on the private X server of a machine with no
// audio device, as a user starts it. Its window must open and say that no device runs, and
// the build must come out of it as a file through its editor, as a user gets it out: today by
// dragging from the "Audio" and "MIDI" boxes onto another program's window (the XDND drop
// target, kestrove-xdnd-target). Where the boxes are comes from the same editor built here.

#include "KestroveProcessor.h"
#include "X11TestMain.h"
#include "StandaloneAppSession.h"
#include "XTestPointer.h"
#include "editor/KestroveEditor.h"
#include "standalone/NoDeviceNotice.h"

#include <gtest/gtest.h>

#include <memory>
#include <ostream>

namespace
{
juce::File appUnderTest()
{
    const auto chosen = juce::SystemStats::getEnvironmentVariable ("KESTROVE_TEST_APP", {});
    return juce::File (chosen.isNotEmpty() ? chosen : juce::String (KESTROVE_TEST_APP));
}

/** Where the editor's parts sit inside the editor, from an editor built in this process: the
    app shows the same editor at its own size. */
struct EditorLayout
{
    EditorLayout()
    {
        KestroveProcessor processor;
        KestroveEditor editor (processor);
        size = { editor.getWidth(), editor.getHeight() };
        audio = editor.getLocalArea (&editor.audioSource, editor.audioSource.getLocalBounds());
        midi = editor.getLocalArea (&editor.midiSource, editor.midiSource.getLocalBounds());
        hits = (int) editor.displayHits.size();
    }

    juce::Point<int> size;
    juce::Rectangle<int> audio, midi;
    int hits = 0;
};

/** The framework's title bar, drawn by the app's window itself. */
int titleBarHeight()
{
    juce::DocumentWindow probe ({}, juce::Colours::black, 0, false);
    return probe.getTitleBarHeight();
}

/** The app on the private server with a drop target beside it, and the pointer. */
struct StandaloneApp : ::testing::Test
{
    static constexpr int targetSize = 300;
    /** Where the drop target goes: beside the app's window, never over it, on any screen
        that holds the window and the target side by side. */
    static constexpr int targetGap = 40;
    juce::Point<int> targetCentre;

    void SetUp() override
    {
        if (x11test::serverProblem().isNotEmpty())
            GTEST_SKIP() << x11test::serverProblem();
        ASSERT_TRUE (appUnderTest().existsAsFile()) << "no app at " << appUnderTest().getFullPathName();

        const auto* test = ::testing::UnitTest::GetInstance()->current_test_info();
        folder = juce::File (juce::SystemStats::getEnvironmentVariable ("KESTROVE_TEST_TMP", juce::File::getSpecialLocation (juce::File::tempDirectory).getFullPathName()))
                     .getChildFile ("standalone-app")
                     .getChildFile (juce::String (test->name()).replaceCharacter ('/', '-') + "-" + juce::String (juce::Time::getMillisecondCounter()));
        folder.deleteRecursively();
        ASSERT_TRUE (folder.createDirectory());

        session = std::make_unique<StandaloneAppSession> (folder);
        ASSERT_TRUE (session->windows.isOpen());
        ASSERT_TRUE (session->start ({ appUnderTest().getFullPathName() }));
        window = session->waitForWindow();
        ASSERT_FALSE (window.isEmpty()) << "the app showed no window; it printed:\n" << session->output();
        targetCentre = { window.getRight() + targetGap + targetSize / 2, window.getCentreY() };
    }

    void TearDown() override
    {
        if (target != nullptr && target->isRunning())
            target->kill();
        session.reset();
        folder.deleteRecursively();
    }

    /** The window's frame on each side but the top, where the title bar and the notice are. */
    int frame() const { return (window.getWidth() - layout.size.x) / 2; }

    /** The editor's top-left corner on the screen: the app shows it at the window's bottom. */
    juce::Point<int> editorOrigin() const
    {
        return { window.getX() + frame(), window.getBottom() - frame() - layout.size.y };
    }

    juce::Point<int> onScreen (juce::Rectangle<int> inEditor) const { return inEditor.getCentre() + editorOrigin(); }

    void startDropTarget()
    {
        received = folder.getChildFile ("received.txt");
        target = std::make_unique<juce::ChildProcess>();
        ASSERT_TRUE (target->start (juce::StringArray { KESTROVE_XDND_TARGET, received.getFullPathName(),
                                                        juce::String (targetCentre.x - targetSize / 2),
                                                        juce::String (targetCentre.y - targetSize / 2),
                                                        juce::String (targetSize) },
                                    0));
        const auto ready = received.getSiblingFile (received.getFileName() + ".ready");
        ASSERT_TRUE (StandaloneAppSession::waitUntil ([&] { return ready.exists(); }, 20000)) << "the drop target did not come up";
    }

    /** The one file the target was given, once it took the drop. */
    juce::File droppedFile()
    {
        EXPECT_TRUE (StandaloneAppSession::waitUntil ([&] { return ! target->isRunning(); }, 20000))
            << "the drop never reached the target";
        EXPECT_EQ (target->getExitCode(), 0u);
        const auto lines = juce::StringArray::fromLines (received.loadFileAsString().trim());
        EXPECT_EQ (lines.size(), 1) << received.loadFileAsString();
        return lines.isEmpty() ? juce::File() : juce::File (lines[0]);
    }

    EditorLayout layout;
    juce::File folder, received;
    std::unique_ptr<StandaloneAppSession> session;
    juce::Rectangle<int> window;
    std::unique_ptr<juce::ChildProcess> target;
    /** The app is another program: each pointer event is given a moment to reach it. */
    static constexpr int pointerStepMs = 25;
    XTestPointer pointer { [] { juce::Thread::sleep (pointerStepMs); } };
};

TEST_F (StandaloneApp, OpensItsWindowAndSaysThatNoAudioDeviceRuns)
{
    // The window holds the editor at its size, below the title bar and the notice strip.
    EXPECT_EQ (window.getWidth(), layout.size.x + 2 * frame());
    EXPECT_EQ (window.getHeight(), layout.size.y + 2 * frame() + titleBarHeight() + NoDeviceNotice::height)
        << "no notice strip between the title bar and the editor";

    // The strip is drawn in the notice's colour, left of its text, once the window has painted.
    const juce::Point<int> inStrip { window.getX() + frame() + 2, window.getY() + frame() + titleBarHeight() + NoDeviceNotice::height / 2 };
    EXPECT_TRUE (StandaloneAppSession::waitUntil ([&] { return session->windows.pixelAt (inStrip) == juce::Colours::lightgoldenrodyellow; }, 10000))
        << "the strip shows " << session->windows.pixelAt (inStrip).toDisplayString (false);

    // Closed as a desktop closes it, it ends by itself and keeps its settings in the user's own
    // configuration folder.
    EXPECT_TRUE (session->closeAndWait()) << session->output();
    EXPECT_TRUE (session->home().getChildFile (".config/Kestrove.settings").existsAsFile());
}

/** One way the build leaves the app as a file: it delivers the build of the given kind to the
    drop target's folder, or to wherever the app writes it, and returns the file. Today the
    drag from the editor's boxes; a click's "Save as..." is the next. */
struct ExportRoute
{
    const char* name;
    BuildExporter::Kind kind;
    juce::File (*deliver) (StandaloneApp& test, BuildExporter::Kind kind);
};

/** Presses on the box and moves on while the button is held, as a hand does, until the app's
    drag is under way (for "Audio", once its render is done), then over the drop target and let
    go there. */
juce::File dragOut (StandaloneApp& test, BuildExporter::Kind kind)
{
    test.startDropTarget();
    const auto box = kind == BuildExporter::Kind::audio ? test.layout.audio : test.layout.midi;
    const auto from = test.onScreen (box);

    test.pointer.moveTo (from - juce::Point<int> (10, 0));
    test.pointer.glideTo (from - juce::Point<int> (10, 0), from, 5);
    test.pointer.button (true);

    // Back and forth inside the box, past the drag threshold, until the drag starts.
    int step = 0;
    const bool started = StandaloneAppSession::waitUntil ([&]
                                                          {
                                                              test.pointer.moveTo (from + juce::Point<int> (step++ % 2 == 0 ? 8 : 4, 0));
                                                              return test.session->windows.isDragUnderWay();
                                                          },
                                                          30000);
    EXPECT_TRUE (started) << "no drag started from the box; the app printed:\n" << test.session->output();

    test.pointer.glideTo (from, test.targetCentre, 20);
    test.pointer.glideTo (test.targetCentre, test.targetCentre + juce::Point<int> (6, 6), 3);
    const auto accepting = test.received.getSiblingFile (test.received.getFileName() + ".accepting");
    EXPECT_TRUE (StandaloneAppSession::waitUntil ([&] { return accepting.exists(); }, 20000)) << "the target never heard the drag";
    juce::Thread::sleep (200);
    test.pointer.button (false);
    return test.droppedFile();
}

/** Names the route in a test's listing. */
void PrintTo (const ExportRoute& route, std::ostream* stream) { *stream << route.name; }

const ExportRoute exportRoutes[] {
    { "MidiByDrag", BuildExporter::Kind::midi, dragOut },
    { "AudioByDrag", BuildExporter::Kind::audio, dragOut },
};

struct StandaloneAppExport : StandaloneApp, ::testing::WithParamInterface<ExportRoute>
{
};

TEST_P (StandaloneAppExport, DeliversTheDefaultBuildWithoutAnAudioDevice)
{
    const auto route = GetParam();
    const auto file = route.deliver (*this, route.kind);
    ASSERT_TRUE (file.existsAsFile()) << file.getFullPathName();
    EXPECT_TRUE (file.isAChildOf (folder)) << "the app wrote outside its user's folders: " << file.getFullPathName();

    if (route.kind == BuildExporter::Kind::midi)
    {
        EXPECT_EQ (file.getFileName(), "Kestrove Classic Trance 8 140bpm.mid");
        juce::MidiFile midi;
        juce::FileInputStream stream (file);
        ASSERT_TRUE (midi.readFrom (stream));
        int notes = 0;
        for (const auto* event : *midi.getTrack (0))
            notes += event->message.isNoteOn() ? 1 : 0;
        EXPECT_EQ (notes, layout.hits);
    }
    else
    {
        // Rendered offline at the rate the silent clock gives, which is also the exports' own.
        EXPECT_EQ (file.getFileName(), "Kestrove Classic Trance 8 140bpm.wav");
        juce::AudioFormatManager formats;
        formats.registerBasicFormats();
        std::unique_ptr<juce::AudioFormatReader> reader (formats.createReaderFor (file));
        ASSERT_NE (reader, nullptr);
        EXPECT_EQ (reader->numChannels, 2u);
        EXPECT_EQ (reader->bitsPerSample, 24u);
        EXPECT_EQ (reader->sampleRate, 48000.0);
        constexpr double defaultBuildSeconds = 32 * 60.0 / 140.0;  // 8 bars of 4 beats at 140 BPM
        EXPECT_GT ((double) reader->lengthInSamples / reader->sampleRate, defaultBuildSeconds);
        juce::AudioBuffer<float> audio (2, (int) reader->lengthInSamples);
        reader->read (&audio, 0, audio.getNumSamples(), 0, true, true);
        EXPECT_GT (audio.getMagnitude (0, audio.getNumSamples()), 0.1f);
    }

    EXPECT_TRUE (session->closeAndWait()) << session->output();
}

INSTANTIATE_TEST_SUITE_P (StandaloneApp, StandaloneAppExport, ::testing::ValuesIn (exportRoutes),
                          [] (const ::testing::TestParamInfo<ExportRoute>& route) { return std::string (route.param.name); });
} // namespace

// The editor's drag sources for real: the editor in a window of its own on a private X server,
// the pointer driven through the XTest extension, and a separate program that takes drops by
// the X drag-and-drop protocol (kestrove-xdnd-target), as a DAW's window would. The test reads
// back the file the target was given.

#include "KestroveProcessor.h"
#include "X11Wake.h"
#include "XTestPointer.h"
#include "editor/KestroveEditor.h"

#include <gtest/gtest.h>

#include <cerrno>
#include <csignal>
#include <cstdlib>
#include <functional>
#include <memory>

#include <sys/types.h>

namespace juce
{
// The framework's one-step message dispatch (the run-loop helpers are compiled out, as modal
// loops are forbidden in this build).
bool dispatchNextMessageOnSystemQueue (bool returnIfNoPendingMessages);
} // namespace juce

namespace
{
/** The private X server: found a free display number, started before JUCE opens a display. */
struct PrivateServer
{
    static constexpr int firstDisplay = 140;  ///< clear of the numbers desktops and the render tool use
    static constexpr int displaysToTry = 60;
    static constexpr int startTimeoutMs = 5000;

    juce::String start()
    {
        if (! juce::File ("/usr/bin/Xvfb").existsAsFile())
            return "Xvfb is not installed (scripts/install-deps.sh installs it)";

        // A random first choice keeps test processes that CTest runs at once apart.
        const int offset = juce::Random::getSystemRandom().nextInt (displaysToTry);
        for (int attempt = 0; attempt < displaysToTry; ++attempt)
        {
            const int number = firstDisplay + (offset + attempt) % displaysToTry;
            if (displayIsTaken (number))
                continue;

            server = std::make_unique<juce::ChildProcess>();
            if (! server->start (juce::StringArray { "/usr/bin/Xvfb", ":" + juce::String (number), "-screen", "0",
                                                     "1920x1080x24", "-nolisten", "tcp" },
                                 0))
                return "cannot start Xvfb";

            const auto socket = socketFile (number);
            const auto end = juce::Time::getMillisecondCounter() + (juce::uint32) startTimeoutMs;
            while (server->isRunning() && ! socket.exists() && juce::Time::getMillisecondCounter() < end)
                juce::Thread::sleep (10);

            if (server->isRunning() && socket.exists())
            {
                displayNumber = number;
                setenv ("DISPLAY", (":" + juce::String (number)).toRawUTF8(), 1);
                return {};
            }
            server->kill();
        }
        return "no free display number for Xvfb";
    }

    ~PrivateServer() { stop(); }

    /** Asked to end, the server removes its lock and socket; ChildProcess::kill() sends SIGKILL,
        which leaves both behind, and in time every display number would look taken. */
    void stop()
    {
        if (server == nullptr || ! server->isRunning())
            return;

        if (const auto pid = lockOwner (displayNumber); pid > 0)
            ::kill (pid, SIGTERM);
        if (! server->waitForProcessToFinish (stopTimeoutMs))
            server->kill();
    }

    static juce::File lockFile (int number) { return juce::File ("/tmp/.X" + juce::String (number) + "-lock"); }
    static juce::File socketFile (int number) { return juce::File ("/tmp/.X11-unix/X" + juce::String (number)); }

    /** The process that an X server's lock file names, or 0 for none. */
    static pid_t lockOwner (int number)
    {
        const auto lock = lockFile (number);
        return lock.existsAsFile() ? (pid_t) lock.loadFileAsString().trim().getIntValue() : 0;
    }

    /** Whether a live server holds the display. When none does, a lock or socket that a killed
        server left behind is cleared, as an X server clears them: the wait for the new
        server's socket must not find the old one and connect to nothing. */
    static bool displayIsTaken (int number)
    {
        if (const auto pid = lockOwner (number); pid > 0 && (::kill (pid, 0) == 0 || errno == EPERM))
            return true;

        return ! (lockFile (number).deleteFile() && socketFile (number).deleteFile());
    }

    static constexpr int stopTimeoutMs = 2000;
    std::unique_ptr<juce::ChildProcess> server;
    int displayNumber = -1;
};

juce::String serverProblem;

/** The editor on the desktop, as a host shows it, and the XDND target beside it. */
struct ExternalDrag : ::testing::Test
{
    static constexpr int targetSize = 300;
    const juce::Point<int> targetCentre { 1600, 250 };

    void SetUp() override
    {
        if (serverProblem.isNotEmpty())
            GTEST_SKIP() << serverProblem;

        const auto* test = ::testing::UnitTest::GetInstance()->current_test_info();
        folder = juce::File::getSpecialLocation (juce::File::tempDirectory)
                     .getChildFile ("kestrove-x11-tests")
                     .getChildFile (juce::String (test->name()) + "-" + juce::String (juce::Time::getMillisecondCounter()));
        folder.deleteRecursively();
        ASSERT_TRUE (folder.createDirectory());

        processor = std::make_unique<KestroveProcessor>();
        editor = std::make_unique<KestroveEditor> (*processor);
        editor->exporter.folder = folder.getChildFile ("Kestrove");
        editor->setTopLeftPosition (0, 0);
        editor->addToDesktop (0);
        editor->setVisible (true);
        pumpFor (300);
        ASSERT_TRUE (editor->isShowing());

        received = folder.getChildFile ("received.txt");
        target = std::make_unique<juce::ChildProcess>();
        ASSERT_TRUE (target->start (juce::StringArray { KESTROVE_XDND_TARGET, received.getFullPathName(),
                                                        juce::String (targetCentre.x - targetSize / 2),
                                                        juce::String (targetCentre.y - targetSize / 2),
                                                        juce::String (targetSize) },
                                    0));
        const auto ready = received.getSiblingFile (received.getFileName() + ".ready");
        ASSERT_TRUE (pumpUntil ([&] { return ready.exists(); })) << "the drop target did not come up";
        ASSERT_TRUE (pointer.isOpen());
    }

    void TearDown() override
    {
        if (target != nullptr && target->isRunning())
            target->kill();
        if (editor != nullptr)
            editor->removeFromDesktop();
        editor.reset();
        processor.reset();
        folder.deleteRecursively();
    }

    /** Waits for the target to take the drop and returns the one file it was given. */
    juce::File droppedFile()
    {
        EXPECT_TRUE (pumpUntil ([&] { return ! target->isRunning(); })) << "the drop never reached the target";
        EXPECT_EQ (target->getExitCode(), 0u);

        const auto lines = juce::StringArray::fromLines (received.loadFileAsString().trim());
        EXPECT_EQ (lines.size(), 1) << received.loadFileAsString();
        return lines.isEmpty() ? juce::File() : juce::File (lines[0]);
    }

    /** Points at the source and presses, once the editor's window has seen the pointer come
        in; true when the source heard the press. */
    bool pressOn (juce::Component& source)
    {
        pointer.moveTo (source.getScreenBounds().getCentre());
        if (! pumpUntil ([&] { return source.isMouseOver(); }))
            return false;

        pointer.button (true);
        return pumpUntil ([&] { return source.isMouseButtonDown(); });
    }

    /** From the source, past the threshold, over to the target and let go once the target has
        said it takes the drop (and its word has had a moment to reach the source). */
    void dragTo (juce::Point<int> from)
    {
        pointer.glideTo (from, from + juce::Point<int> (12, 0), 4);
        pointer.glideTo (from + juce::Point<int> (12, 0), targetCentre, 20);
        pointer.glideTo (targetCentre, targetCentre + juce::Point<int> (6, 6), 3);
        const auto accepting = received.getSiblingFile (received.getFileName() + ".accepting");
        EXPECT_TRUE (pumpUntil ([&] { return accepting.exists(); })) << "the target never heard the drag";
        pumpFor (200);
        pointer.button (false);
    }

    /** Runs the message loop for a while, waking the framework to its X events now and then. */
    void pumpFor (int milliseconds)
    {
        const auto end = juce::Time::getMillisecondCounter() + (juce::uint32) milliseconds;
        auto nextNudge = juce::Time::getMillisecondCounter();
        while (juce::Time::getMillisecondCounter() < end)
        {
            if (editor != nullptr && juce::Time::getMillisecondCounter() >= nextNudge)
            {
                wake.nudge (*editor);
                nextNudge = juce::Time::getMillisecondCounter() + (juce::uint32) nudgeEveryMs;
            }
            if (! juce::dispatchNextMessageOnSystemQueue (true))
                juce::Thread::sleep (2);
        }
    }

    /** Runs the message loop until the condition holds or the time is up; says whether it
        holds. Every wait on the X server is one of these: on a loaded machine each step of a
        drag can take far longer to arrive than it does on a quiet one. */
    bool pumpUntil (std::function<bool()> condition, int timeoutMs = 20000)
    {
        const auto end = juce::Time::getMillisecondCounter() + (juce::uint32) timeoutMs;
        while (! condition() && juce::Time::getMillisecondCounter() < end)
            pumpFor (10);
        return condition();
    }

    juce::File folder, received;
    std::unique_ptr<KestroveProcessor> processor;
    std::unique_ptr<KestroveEditor> editor;
    std::unique_ptr<juce::ChildProcess> target;
    /** Each pointer event is given a moment of the message loop to be handled. */
    static constexpr int pointerStepMs = 25;
    XTestPointer pointer { [this] { pumpFor (pointerStepMs); } };
    static constexpr int nudgeEveryMs = 50;
    X11Wake wake;
};

TEST_F (ExternalDrag, MidiIsDroppedOnAnotherApplication)
{
    processor->parameters.getParameter ("fills")->setValueNotifyingHost (1.0f);
    editor->timerCallback();

    ASSERT_TRUE (pressOn (editor->midiSource));
    dragTo (editor->midiSource.getScreenBounds().getCentre());

    const auto file = droppedFile();
    EXPECT_EQ (file.getFileName(), "Kestrove Classic Trance 8 140bpm.mid");
    EXPECT_EQ (file.getParentDirectory(), editor->exporter.folder);

    juce::MidiFile midi;
    juce::FileInputStream stream (file);
    ASSERT_TRUE (midi.readFrom (stream));
    int notes = 0;
    for (const auto* event : *midi.getTrack (0))
        notes += event->message.isNoteOn() ? 1 : 0;
    EXPECT_EQ (notes, (int) editor->displayHits.size());
    EXPECT_GT (notes, 80) << "fills 100 % adds ghost hits";

    EXPECT_TRUE (pumpUntil ([&] { return ! editor->exportDragActive; })) << "the source heard that the drop is done";
    EXPECT_EQ (processor->hitsTriggered, 0) << "the playing instance played nothing";
}

TEST_F (ExternalDrag, AudioIsRenderedWhileHeldThenDropped)
{
    processor->parameters.getParameter ("length")->setValueNotifyingHost (0.0f);  // 1 bar
    editor->timerCallback();

    const auto request = editor->exporter.currentRequest();
    ASSERT_EQ (editor->exporter.readyFile (BuildExporter::Kind::audio, request), juce::File());

    ASSERT_TRUE (pressOn (editor->audioSource));
    // The press alone starts the render; a bar's render may be done before it is looked at.
    EXPECT_TRUE (editor->exporter.isRendering()
                 || editor->exporter.readyFile (BuildExporter::Kind::audio, request) != juce::File());

    // Still held: the drag waits for the file, then goes with the next movement.
    ASSERT_TRUE (pumpUntil ([&] { return ! editor->exporter.isRendering(); }, 30000));
    dragTo (editor->audioSource.getScreenBounds().getCentre());

    const auto file = droppedFile();
    EXPECT_EQ (file.getFileName(), "Kestrove Classic Trance 8 140bpm.wav");

    juce::AudioFormatManager formats;
    formats.registerBasicFormats();
    std::unique_ptr<juce::AudioFormatReader> reader (formats.createReaderFor (file));
    ASSERT_NE (reader, nullptr);
    EXPECT_EQ (reader->numChannels, 2u);
    EXPECT_EQ (reader->bitsPerSample, 24u);
    juce::AudioBuffer<float> audio (2, (int) reader->lengthInSamples);
    reader->read (&audio, 0, audio.getNumSamples(), 0, true, true);
    EXPECT_GT (audio.getMagnitude (0, audio.getNumSamples()), 0.1f);
}
} // namespace

int main (int argc, char** argv)
{
    testing::InitGoogleTest (&argc, argv);

    // The display has to be there before the framework first looks for one.
    // KESTROVE_X11_USE_DISPLAY=1 runs on $DISPLAY instead, to watch the drag on a desktop.
    PrivateServer server;
    if (juce::SystemStats::getEnvironmentVariable ("KESTROVE_X11_USE_DISPLAY", {}).isEmpty())
        serverProblem = server.start();
    XTestPointer::carryOnAfterXErrors();

    juce::ScopedJuceInitialiser_GUI juce;
    return RUN_ALL_TESTS();
}

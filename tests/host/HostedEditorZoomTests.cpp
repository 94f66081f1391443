// The built bundle's editor at other sizes, opened in a real window as a DAW opens it: the host
// resizing it (snapped to the layout's aspect ratio and limits, laid out at the matching zoom),
// the host's content scale times the zoom, the size through a save and a restore, and the
// pictures at 150 % and 200 %, drawn afresh at that size. On Linux the window is on a private
// Xvfb (EditorScreenshot), started before the bundle loads.

#include "EditorScreenshot.h"
#include "HostedPluginFixture.h"
#include "support/CrossPlatformResults.h"
#include "support/TestFiles.h"

#include <juce_gui_basics/juce_gui_basics.h>

#include <cmath>
#include <iostream>

namespace juce
{
// The framework's one-step message dispatch (the run-loop helpers are compiled out).
bool dispatchNextMessageOnSystemQueue (bool returnIfNoPendingMessages);
} // namespace juce

namespace
{
constexpr int layoutWidth = 1312;  ///< the editor at 100 %
constexpr int layoutHeight = 588;
/** A pixel differs when a channel is off by more than antialiasing's rounding (as in ReferenceImage). */
constexpr int channelTolerance = 24;

/** The two systems' pictures at 150 % differ where their text is drawn: GDI draws it in the
    MinGW build, FreeType in the Linux one, and every glyph's edges differ. Measured under Wine
    8.0 with the embedded DejaVu Sans: 4750 pixels, all in text (2590 at 100 %, which
    WindowsPlatform allows 3000 for; the edges are half as long again). Shapes, colours and
    layout must still match, and anything beyond the text's share shows. */
constexpr int crossSystemPixelsAllowedAt150 = 5500;
#if ! JUCE_WINDOWS
/** The bundle's window against the in-process picture kept at 200 %, on Linux (as ReferenceImage's). */
constexpr int differingPixelsAllowedAt200 = 20;
#endif

void pumpMessages (int milliseconds)
{
    const auto end = juce::Time::getMillisecondCounter() + (juce::uint32) milliseconds;
    while (juce::Time::getMillisecondCounter() < end)
        if (! juce::dispatchNextMessageOnSystemQueue (true))
            juce::Thread::sleep (5);
}

/** Runs the message loop until it has had nothing to do for a moment. JUCE 7.0.5's XEmbedComponent
    (the host side of the embedded plug-in window on Linux) answers each resize of the plug-in's
    window with an asynchronous call to itself, which crashes when it runs after the window has
    gone: every such call must have run before the window closes, with no loop in between. */
void settleMessages()
{
    constexpr int idleMs = 100;
    constexpr int longestMs = 2000;
    const auto giveUp = juce::Time::getMillisecondCounter() + (juce::uint32) longestMs;
    auto idleSince = juce::Time::getMillisecondCounter();
    while (juce::Time::getMillisecondCounter() < giveUp
           && juce::Time::getMillisecondCounter() - idleSince < (juce::uint32) idleMs)
    {
        if (juce::dispatchNextMessageOnSystemQueue (true))
            idleSince = juce::Time::getMillisecondCounter();
        else
            juce::Thread::sleep (2);
    }
}

/** The bundle, loaded once a display is there for its editor. */
std::unique_ptr<juce::AudioPluginInstance> loadWithDisplay()
{
    if (const auto problem = kestrove_host::prepareScreenshotDisplay(); problem.isNotEmpty())
    {
        ADD_FAILURE() << problem;
        return nullptr;
    }
    return loadBuiltPlugin();
}

/** The hosted editor in a top-level window with a native frame, as a DAW gives a plug-in. */
struct OpenEditor
{
    explicit OpenEditor (juce::AudioPluginInstance& plugin) : editor (plugin.createEditorIfNeeded())
    {
        if (editor == nullptr)
            return;
        window.setUsingNativeTitleBar (true);
        window.setContentNonOwned (editor.get(), true);
        window.setTopLeftPosition (40, 40);
        window.setVisible (true);
        pumpMessages (300);
    }

    ~OpenEditor()
    {
        settleMessages();
        window.setVisible (false);
        window.clearContentComponent();
        editor.reset();  // the plug-in's editor goes with its view, and writes what it keeps
    }

    /** The host asks for a size, as when the user drags the DAW's window frame. */
    juce::Rectangle<int> hostResizesTo (int width, int height)
    {
        editor->setSize (width, height);
        pumpMessages (100);
        return editor->getLocalBounds();
    }

    const kestrove_host::DesktopTurn onlyWindowOnTheDesktop;  ///< first in, last out
    std::unique_ptr<juce::AudioProcessorEditor> editor;
    juce::DocumentWindow window { "Kestrove", juce::Colours::black, 0, true };
};

/** The size the plug-in saved with its state, in percent; 0 when it saved none. */
double savedZoom (juce::AudioPluginInstance& plugin)
{
    auto xml = savedPluginXml (plugin);
    return xml != nullptr && xml->hasAttribute ("editorZoom") ? xml->getDoubleAttribute ("editorZoom") : 0.0;
}

/** Restores the plug-in's own state with a size, as from a project saved at that zoom. */
void restoreWithZoom (juce::AudioPluginInstance& plugin, double percent)
{
    auto xml = savedPluginXml (plugin);
    ASSERT_NE (xml, nullptr);
    xml->setAttribute ("editorZoom", percent);
    juce::MemoryBlock blob;
    juce::AudioProcessor::copyXmlToBinary (*xml, blob);
    const auto state = hostStateWithComponent (blob);
    plugin.setStateInformation (state.getData(), (int) state.getSize());
}

juce::Image screenshotAt (juce::AudioPluginInstance& plugin, double percent, const juce::File& file)
{
    restoreWithZoom (plugin, percent);
    const auto error = kestrove_host::saveEditorScreenshot (plugin, file);
    EXPECT_TRUE (error.isEmpty()) << error;
    return juce::ImageFileFormat::loadFrom (file);
}

int differingPixels (const juce::Image& a, const juce::Image& b)
{
    int differing = 0;
    for (int y = 0; y < a.getHeight(); ++y)
        for (int x = 0; x < a.getWidth(); ++x)
        {
            const auto p = a.getPixelAt (x, y);
            const auto q = b.getPixelAt (x, y);
            const int distance = std::max ({ std::abs (p.getRed() - q.getRed()), std::abs (p.getGreen() - q.getGreen()),
                                             std::abs (p.getBlue() - q.getBlue()) });
            differing += distance > channelTolerance ? 1 : 0;
        }
    return differing;
}

/** A picture enlarged by repeating pixels: what a window that scaled a bitmap would show. */
juce::Image enlargedByRepetition (const juce::Image& image, int width, int height)
{
    juce::Image enlarged (juce::Image::RGB, width, height, false);
    for (int y = 0; y < height; ++y)
        for (int x = 0; x < width; ++x)
            enlarged.setPixelAt (x, y, image.getPixelAt (x * image.getWidth() / width, y * image.getHeight() / height));
    return enlarged;
}

juce::Image referencePicture (const char* name)
{
    return juce::ImageFileFormat::loadFrom (juce::File (KESTROVE_TEST_REFERENCE_DIR).getChildFile (name));
}

juce::File scratch (const juce::String& name)
{
    const auto base = juce::SystemStats::getEnvironmentVariable ("KESTROVE_TEST_TMP",
                                                                 juce::File::getSpecialLocation (juce::File::tempDirectory).getFullPathName());
    return juce::File (base).getChildFile ("hosted-editor-zoom").getChildFile (name);
}
} // namespace

TEST (HostedEditorZoom, AHostResizeIsSnappedToTheLayoutAndShownAtThatZoom)
{
    struct Row
    {
        juce::Point<int> asked;
        juce::Point<int> given;  ///< within a pixel: the framework rounds the snapped height up
        double zoom;
    };
    const Row rows[] = {
        { { 1968, 882 }, { 1968, 882 }, 150.0 },     // a step
        { { 2000, 1000 }, { 2000, 896 }, 152.44 },   // too tall: the width decides
        { { 2000, 700 }, { 1562, 700 }, 119.05 },    // too wide: the height decides
        { { 5000, 3000 }, { 2624, 1176 }, 200.0 },   // beyond the largest
        { { 300, 200 }, { 984, 441 }, 75.0 },        // below the smallest
    };

    auto plugin = loadWithDisplay();
    ASSERT_NE (plugin, nullptr);
    OpenEditor open (*plugin);
    ASSERT_NE (open.editor, nullptr);
    ASSERT_NE (open.window.getPeer(), nullptr) << "no window on the desktop";
    EXPECT_EQ (open.editor->getLocalBounds(), juce::Rectangle<int> (layoutWidth, layoutHeight));

    // Each answer shows that the view said it can resize (else the host keeps the plug-in's own
    // size) and snapped the size it was offered.
    for (const auto& row : rows)
    {
        const auto given = open.hostResizesTo (row.asked.x, row.asked.y);
        EXPECT_NEAR (given.getWidth(), row.given.x, 1) << row.asked.toString();
        EXPECT_NEAR (given.getHeight(), row.given.y, 1) << row.asked.toString();
        EXPECT_NEAR (savedZoom (*plugin), row.zoom, 0.1) << "the plug-in laid itself out at " << row.asked.toString();
    }
}

TEST (HostedEditorZoom, TheSizeSurvivesASaveAndAStateWithoutOneOpensAtTheUsersOwn)
{
    auto plugin = loadWithDisplay();
    ASSERT_NE (plugin, nullptr);
    const auto withoutSize = componentState (*plugin);  // as a project saved before sizes were

    // The user sizes this project's window to 175 %...
    {
        OpenEditor open (*plugin);
        ASSERT_NE (open.editor, nullptr);
        open.hostResizesTo (2296, 1029);
    }
    juce::MemoryBlock project;
    plugin->getStateInformation (project);
    EXPECT_DOUBLE_EQ (savedZoom (*plugin), 175.0);

    // ...and later another one to 125 %, which new windows now open at.
    {
        auto other = loadWithDisplay();
        ASSERT_NE (other, nullptr);
        OpenEditor open (*other);
        ASSERT_NE (open.editor, nullptr);
        open.hostResizesTo (1640, 735);
    }

    // The first project opens at its own size.
    auto reloaded = loadWithDisplay();
    ASSERT_NE (reloaded, nullptr);
    reloaded->setStateInformation (project.getData(), (int) project.getSize());
    {
        OpenEditor open (*reloaded);
        ASSERT_NE (open.editor, nullptr);
        EXPECT_EQ (open.editor->getLocalBounds(), juce::Rectangle<int> (2296, 1029));
    }

    // A state without a size opens at the user's own, and saves no size of its own.
    auto older = loadWithDisplay();
    ASSERT_NE (older, nullptr);
    const auto state = hostStateWithComponent (withoutSize);
    older->setStateInformation (state.getData(), (int) state.getSize());
    {
        OpenEditor open (*older);
        ASSERT_NE (open.editor, nullptr);
        EXPECT_EQ (open.editor->getLocalBounds(), juce::Rectangle<int> (1640, 735));
    }
    EXPECT_EQ (componentState (*older), withoutSize);
}

TEST (HostedEditorZoom, TheHostsContentScaleMultipliesTheZoom)
{
    auto plugin = loadWithDisplay();
    ASSERT_NE (plugin, nullptr);
    OpenEditor open (*plugin);
    ASSERT_NE (open.editor, nullptr);

    // A host at 150 % (VST3 IPlugViewContentScaleSupport) over the plug-in's own 100 %.
    open.editor->setScaleFactor (1.5f);
    pumpMessages (200);
    EXPECT_EQ (open.editor->getLocalBounds(), juce::Rectangle<int> (1968, 882));
    EXPECT_EQ (savedZoom (*plugin), 0.0) << "the host's scale is no choice of the user's";

    // The user's 150 % on top: the window is both.
    open.hostResizesTo (2952, 1323);
    EXPECT_EQ (open.editor->getLocalBounds(), juce::Rectangle<int> (2952, 1323));
    EXPECT_NEAR (savedZoom (*plugin), 150.0, 0.05) << "the zoom saved is the user's alone";
}

TEST (HostedEditorZoom, PicturesAt150And200AreTheLayoutDrawnAfreshAtThatSize)
{
    auto plugin = loadWithDisplay();
    ASSERT_NE (plugin, nullptr);
    const auto atFullSize = referencePicture ("editor-default.png");
    ASSERT_TRUE (atFullSize.isValid());

    struct Row
    {
        double zoom;
        int width, height;
    };
    for (const auto& row : { Row { 150.0, 1968, 882 }, Row { 200.0, 2624, 1176 } })
    {
        const auto picture = screenshotAt (*plugin, row.zoom, scratch ("bundle-" + juce::String ((int) row.zoom) + ".png"));
        ASSERT_TRUE (picture.isValid());
        ASSERT_EQ (picture.getWidth(), row.width);
        ASSERT_EQ (picture.getHeight(), row.height);

        // Not the 100 % picture enlarged: text and arcs are drawn again at the finer size.
        const int fromEnlarged = differingPixels (picture, enlargedByRepetition (atFullSize, row.width, row.height));
        std::cout << row.zoom << " %: " << fromEnlarged << " of " << row.width * row.height
                  << " pixels differ from the 100 % picture enlarged" << std::endl;
        EXPECT_GT (fromEnlarged, row.width * row.height / 100);
        EXPECT_LT (fromEnlarged, row.width * row.height / 20) << "only edges differ, not the layout";
    }

   #if ! JUCE_WINDOWS
    // The kept 200 % picture, which the in-process editor matches too.
    const auto at200 = juce::ImageFileFormat::loadFrom (scratch ("bundle-200.png"));
    const auto reference = referencePicture ("editor-200.png");
    ASSERT_TRUE (reference.isValid());
    const int differing = differingPixels (at200, reference);
    std::cout << differing << " pixels differ from the kept 200 % picture" << std::endl;
    EXPECT_LE (differing, differingPixelsAllowedAt200);
   #endif
}

TEST (CrossPlatformEditor, TheBundlesEditorAt150PercentLooksTheSameOnBothSystems)
{
    auto plugin = loadWithDisplay();
    ASSERT_NE (plugin, nullptr);
    const auto file = scratch ("cross-platform-150.png");
    const auto picture = screenshotAt (*plugin, 150.0, file);
    ASSERT_TRUE (picture.isValid());
    EXPECT_EQ (picture.getWidth(), 1968) << "the window opens at 150 %";
    EXPECT_EQ (picture.getHeight(), 882);

    juce::MemoryBlock png;
    ASSERT_TRUE (file.loadFileAsData (png));
    ASSERT_TRUE (crossplatform::writeResult ("editor-150.png", png));

    CROSS_PLATFORM_OTHER_RESULT (theirs, "editor-150.png");
    const auto other = juce::ImageFileFormat::loadFrom (theirs->getData(), theirs->getSize());
    ASSERT_TRUE (other.isValid());
    ASSERT_EQ (other.getBounds(), picture.getBounds());

    const int differing = differingPixels (picture, other);
    std::cout << differing << " of " << picture.getWidth() * picture.getHeight() << " pixels differ from the "
              << crossplatform::otherSystem() << " picture" << std::endl;
    EXPECT_LE (differing, crossSystemPixelsAllowedAt150);
}


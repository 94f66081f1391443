// The editor at the size the user wants: the zoom steps and the sizes between them, the layout
// under the zoom's transform, the corner, the host's scale, the zoom menu, and what remembers a
// size (the project's state and the user's own settings file).

#include "EditorTestSupport.h"

#include "editor/KestroveLookAndFeel.h"
#include "support/ScratchSettings.h"

#include <cmath>

namespace editor_tests
{
namespace
{
struct ZoomStep
{
    int percent;
    int width, height;
};

/** Every step of the menu and its window. */
const ZoomStep zoomSteps[] = {
    { 75, 984, 441 }, { 100, 1312, 588 }, { 125, 1640, 735 }, { 150, 1968, 882 }, { 175, 2296, 1029 }, { 200, 2624, 1176 },
};

/** A component on the canvas: its bounds in its parent and its rectangle on the canvas. */
struct OnCanvas
{
    juce::Component* component;
    juce::Rectangle<int> inParent, onCanvas;
};

/** Every component the canvas holds, depth first. */
void collectOnCanvas (juce::Component& parent, juce::Point<int> offset, std::vector<OnCanvas>& into)
{
    for (auto* child : parent.getChildren())
    {
        const auto onCanvas = child->getBounds() + offset;
        into.push_back ({ child, child->getBounds(), onCanvas });
        collectOnCanvas (*child, onCanvas.getPosition(), into);
    }
}

/** The saved XML of a processor. */
std::unique_ptr<juce::XmlElement> savedXml (KestroveProcessor& processor)
{
    juce::MemoryBlock state;
    processor.getStateInformation (state);
    return juce::AudioProcessor::getXmlFromBinary (state.getData(), (int) state.getSize());
}

juce::MemoryBlock withEditorZoom (KestroveProcessor& processor, const juce::String& zoomText)
{
    auto xml = savedXml (processor);
    xml->setAttribute ("editorZoom", zoomText);
    juce::MemoryBlock state;
    juce::AudioProcessor::copyXmlToBinary (*xml, state);
    return state;
}

/** A mouse event on a component at a position of its own, as the framework would deliver it. */
juce::MouseEvent mouseEventOn (juce::Component& component, juce::Point<float> position, juce::Point<float> downPosition,
                               juce::ModifierKeys modifiers, bool dragged)
{
    const auto now = juce::Time::getCurrentTime();
    return juce::MouseEvent (juce::Desktop::getInstance().getMainMouseSource(), position, modifiers,
                             juce::MouseInputSource::defaultPressure, juce::MouseInputSource::defaultOrientation,
                             juce::MouseInputSource::defaultRotation, juce::MouseInputSource::defaultTiltX,
                             juce::MouseInputSource::defaultTiltY, &component, &component, now, downPosition, now, 1,
                             dragged);
}

/** The picture enlarged by repeating pixels: what a window that scaled a bitmap would show. */
juce::Image enlargedByRepetition (const juce::Image& image, int width, int height)
{
    juce::Image enlarged (juce::Image::ARGB, width, height, false);
    for (int y = 0; y < height; ++y)
        for (int x = 0; x < width; ++x)
            enlarged.setPixelAt (x, y, image.getPixelAt (x * image.getWidth() / width, y * image.getHeight() / height));
    return enlarged;
}

/** Pixels of an area that differ by more than antialiasing's rounding. */
int differingPixels (const juce::Image& a, const juce::Image& b, juce::Rectangle<int> area)
{
    constexpr int channelTolerance = 24;
    int differing = 0;
    for (int y = area.getY(); y < area.getBottom(); ++y)
        for (int x = area.getX(); x < area.getRight(); ++x)
            differing += channelDistance (a.getPixelAt (x, y), b.getPixelAt (x, y)) > channelTolerance ? 1 : 0;
    return differing;
}
} // namespace

TEST (EditorZoomSizes, EachStepIsTheLayoutTimesTheZoom)
{
    for (const auto& step : zoomSteps)
    {
        const auto bounds = EditorZoom::windowBounds ((float) step.percent);
        EXPECT_EQ (bounds, juce::Rectangle<int> (step.width, step.height)) << step.percent;
        EXPECT_EQ (EditorZoom::percentFor (bounds), (float) step.percent);
    }

    EXPECT_EQ (EditorZoom::stepsPercent.size(), std::size (zoomSteps));
}

TEST (EditorZoomSizes, AnySizeShowsTheWholeLayoutWithinTheLimits)
{
    EXPECT_EQ (EditorZoom::percentFor ({ 300, 200 }), 75.0f);    // too small: the smallest
    EXPECT_EQ (EditorZoom::percentFor ({ 5000, 3000 }), 200.0f); // too large: the largest
    // Off the aspect ratio, the side with less room decides.
    EXPECT_FLOAT_EQ (EditorZoom::percentFor ({ 2000, 1000 }), 100.0f * 2000.0f / 1312.0f);
    EXPECT_FLOAT_EQ (EditorZoom::percentFor ({ 2000, 700 }), 100.0f * 700.0f / 588.0f);
    EXPECT_EQ (EditorZoom::limited (std::nanf ("")), 100.0f);
    EXPECT_EQ (EditorZoom::limited (50.0f), 75.0f);
}

class EditorAtEachZoom : public EditorFixture, public ::testing::WithParamInterface<ZoomStep>
{
};

TEST_P (EditorAtEachZoom, TheWindowIsTheLayoutScaledAndEveryControlWithIt)
{
    const auto step = GetParam();
    std::vector<OnCanvas> atFullSize;
    collectOnCanvas (editor->canvas, {}, atFullSize);
    ASSERT_GT (atFullSize.size(), 60u);

    editor->setZoomPercent ((float) step.percent);

    EXPECT_EQ (editor->getWidth(), step.width);
    EXPECT_EQ (editor->getHeight(), step.height);
    EXPECT_EQ (editor->zoomPercent, (float) step.percent);
    // The layout itself never changes; only its transform does.
    EXPECT_EQ (editor->canvas.getBounds(), juce::Rectangle<int> (1312, 588));
    EXPECT_EQ (editor->layoutWidth(), 1312);
    EXPECT_EQ (editor->statusArea(), juce::Rectangle<int> (800, 286, 492, 40));

    const float zoom = (float) step.percent / 100.0f;
    for (const auto& placed : atFullSize)
    {
        const auto* component = placed.component;
        EXPECT_EQ (component->getBounds(), placed.inParent) << component->getName();
        const auto shown = editor->getLocalArea (component, component->getLocalBounds().toFloat());
        const auto expected = placed.onCanvas.toFloat() * zoom;
        EXPECT_NEAR (shown.getX(), expected.getX(), 1.0f) << component->getName() << " at " << step.percent;
        EXPECT_NEAR (shown.getY(), expected.getY(), 1.0f) << component->getName();
        EXPECT_NEAR (shown.getRight(), expected.getRight(), 1.0f) << component->getName();
        EXPECT_NEAR (shown.getBottom(), expected.getBottom(), 1.0f) << component->getName();
    }

    // The whole window is painted at its size, the background to its edges.
    const auto picture = render();
    EXPECT_EQ (picture.getBounds(), juce::Rectangle<int> (step.width, step.height));
    EXPECT_TRUE (pixelIs (picture, step.width - 1, step.height - 1, Palette::background));
    EXPECT_TRUE (pixelIs (picture, 0, step.height - 1, Palette::background));
}

INSTANTIATE_TEST_SUITE_P (Steps, EditorAtEachZoom, ::testing::ValuesIn (zoomSteps),
                          [] (const auto& testInfo) { return "Percent" + std::to_string (testInfo.param.percent); });

TEST_F (EditorFixture, TheWindowResizesByItsCornerAtTheLayoutsAspectRatio)
{
    EXPECT_TRUE (editor->isResizable());
    auto* constrainer = editor->getConstrainer();
    ASSERT_EQ (constrainer, &editor->zoomConstrainer);
    EXPECT_DOUBLE_EQ (constrainer->getFixedAspectRatio(), 1312.0 / 588.0);
    EXPECT_EQ (constrainer->getMinimumWidth(), 984);
    EXPECT_EQ (constrainer->getMinimumHeight(), 441);
    EXPECT_EQ (constrainer->getMaximumWidth(), 2624);
    EXPECT_EQ (constrainer->getMaximumHeight(), 1176);

    juce::ResizableCornerComponent* corner = nullptr;
    for (auto* child : editor->getChildren())
        if (auto* found = dynamic_cast<juce::ResizableCornerComponent*> (child))
            corner = found;
    ASSERT_NE (corner, nullptr);
    EXPECT_TRUE (corner->isVisible());
    auto& grip = static_cast<juce::Component&> (*corner);  // its mouse handlers, as the framework calls them
    EXPECT_EQ (corner->getBounds().getBottomRight(), editor->getLocalBounds().getBottomRight());

    // A drag of the corner by (300, 40): the width wins, the height follows at the aspect ratio,
    // and the zoom lies between the steps.
    const juce::Point<float> press (9.0f, 9.0f);
    grip.mouseDown (mouseEventOn (*corner, press, press, juce::ModifierKeys::leftButtonModifier, false));
    grip.mouseDrag (mouseEventOn (*corner, press + juce::Point<float> (300.0f, 40.0f), press,
                                     juce::ModifierKeys::leftButtonModifier, true));
    grip.mouseUp (mouseEventOn (*corner, press + juce::Point<float> (300.0f, 40.0f), press, {}, true));

    EXPECT_EQ (editor->getWidth(), 1612);
    EXPECT_NEAR (editor->getHeight(), 1612.0 * 588.0 / 1312.0, 1.0);
    EXPECT_NEAR (editor->zoomPercent, 100.0f * 1612.0f / 1312.0f, 0.1f);
    EXPECT_FLOAT_EQ (editor->canvas.getTransform().mat00, editor->zoomPercent / 100.0f);
    EXPECT_EQ (processor->editorZoomPercent.load(), editor->zoomPercent) << "the project remembers it";

    // A drag far out stops at the largest size.
    grip.mouseDown (mouseEventOn (*corner, press, press, juce::ModifierKeys::leftButtonModifier, false));
    grip.mouseDrag (mouseEventOn (*corner, press + juce::Point<float> (3000.0f, 3000.0f), press,
                                     juce::ModifierKeys::leftButtonModifier, true));
    EXPECT_EQ (editor->getBounds().getWidth(), 2624);
    EXPECT_EQ (editor->getBounds().getHeight(), 1176);
}

TEST_F (EditorFixture, TheCornerGripShowsOnlyUnderThePointer)
{
    // At rest the window shows nothing over the layout, so every kept picture stays as it is.
    auto inkOf = [this] (bool over, bool dragging)
    {
        juce::Image image (juce::Image::ARGB, 18, 18, true);
        juce::Graphics g (image);
        editor->lookAndFeel->drawCornerResizer (g, 18, 18, over, dragging);
        return countPixels (image, image.getBounds(), juce::Colours::transparentBlack, 0);
    };

    EXPECT_EQ (inkOf (false, false), 18 * 18);
    EXPECT_LT (inkOf (true, false), 18 * 18 - 20);
    EXPECT_LT (inkOf (true, true), 18 * 18 - 20);
}

TEST_F (EditorFixture, TheHostsScaleMultipliesTheZoomAndTheMenuShowsTheUsersOwn)
{
    // What JUCE's VST3 wrapper does with the host's content scale: a transform on the editor.
    editor->setScaleFactor (1.5f);
    EXPECT_EQ (editor->getWidth(), 1312);
    EXPECT_EQ (editor->zoomPercent, 100.0f);
    EXPECT_EQ (editor->getBounds().toFloat().transformedBy (editor->getTransform()), juce::Rectangle<float> (1968.0f, 882.0f));

    editor->setZoomPercent (150.0f);
    EXPECT_EQ (editor->getWidth(), 1968);
    EXPECT_EQ (editor->getBounds().toFloat().transformedBy (editor->getTransform()), juce::Rectangle<float> (2952.0f, 1323.0f));
    EXPECT_EQ (processor->editorZoomPercent.load(), 150.0f) << "the project keeps the user's zoom, not the host's scale";

    const auto menu = EditorZoom::createMenu (editor->zoomPercent);
    juce::PopupMenu::MenuItemIterator items (menu);
    int ticked = 0;
    while (items.next())
        if (items.getItem().isTicked)
            ticked = items.getItem().itemID;
    EXPECT_EQ (ticked, 150);
}

TEST (EditorZoomMenu, HasTheSixStepsWithTheCurrentOneTicked)
{
    struct Row
    {
        float current;
        int ticked;  ///< 0: none
    };
    // A zoom within a pixel of a step (a host rounding the size) still ticks it.
    for (const auto& row : { Row { 100.0f, 100 }, Row { 175.0f, 175 }, Row { 75.0f, 75 }, Row { 150.1f, 150 }, Row { 150.3f, 0 },
                             Row { 133.7f, 0 } })
    {
        const auto menu = EditorZoom::createMenu (row.current);
        juce::PopupMenu::MenuItemIterator items (menu);
        juce::StringArray texts;
        juce::Array<int> ids;
        int ticked = 0;
        while (items.next())
        {
            const auto& item = items.getItem();
            if (item.isSectionHeader)
            {
                EXPECT_EQ (item.text, "Zoom");
                continue;
            }
            texts.add (item.text);
            ids.add (item.itemID);
            if (item.isTicked)
            {
                EXPECT_EQ (ticked, 0) << "one tick only";
                ticked = item.itemID;
            }
        }
        EXPECT_EQ (texts.joinIntoString (" "), "75% 100% 125% 150% 175% 200%");
        EXPECT_EQ (ids, juce::Array<int> ({ 75, 100, 125, 150, 175, 200 }));
        EXPECT_EQ (ticked, row.ticked) << row.current;
    }
}

//==============================================================================
TEST_F (EditorFixture, AChosenZoomIsSavedWithTheProjectAndOpensThereAgain)
{
    EXPECT_FALSE (savedXml (*processor)->hasAttribute ("editorZoom")) << "nothing chosen, nothing saved";

    editor->setZoomPercent (150.0f);
    auto xml = savedXml (*processor);
    EXPECT_EQ (xml->getStringAttribute ("editorZoom"), "150.0");

    juce::MemoryBlock state;
    processor->getStateInformation (state);
    KestroveProcessor restored;
    restored.setStateInformation (state.getData(), (int) state.getSize());
    EXPECT_EQ (restored.editorZoomPercent.load(), 150.0f);
    KestroveEditor reopened (restored);
    EXPECT_EQ (reopened.getWidth(), 1968);
    EXPECT_EQ (reopened.getHeight(), 882);

    // A size between the steps comes back to the same window.
    editor->setSize (1700, 762);
    processor->getStateInformation (state);
    KestroveProcessor again;
    again.setStateInformation (state.getData(), (int) state.getSize());
    KestroveEditor reopenedAgain (again);
    EXPECT_EQ (reopenedAgain.getBounds(), editor->getBounds());
}

TEST_F (EditorFixture, AStateWithoutASizeOpensAtTheUsersOwnAndSavesNone)
{
    // The user chose 125 % in another project; this one was saved before sizes were saved.
    {
        KestroveProcessor other;
        KestroveEditor otherEditor (other);
        otherEditor.setZoomPercent (125.0f);
    }

    juce::MemoryBlock oldState;
    processor->getStateInformation (oldState);
    KestroveProcessor restored;
    restored.setStateInformation (oldState.getData(), (int) oldState.getSize());
    {
        KestroveEditor reopened (restored);
        EXPECT_EQ (reopened.getWidth(), 1640);
        EXPECT_EQ (reopened.zoomPercent, 125.0f);
    }

    // Opening at the user's size is no choice of this project's: its bytes stay as they were.
    juce::MemoryBlock saved;
    restored.getStateInformation (saved);
    EXPECT_EQ (saved, oldState);
}

TEST_F (EditorFixture, AnOpenWindowFollowsARestoredStatesSize)
{
    KestroveProcessor source;
    const auto at175 = withEditorZoom (source, "175");
    juce::MemoryBlock without;
    source.getStateInformation (without);

    processor->setStateInformation (at175.getData(), (int) at175.getSize());
    tick();
    EXPECT_EQ (editor->getWidth(), 2296);

    // Back to a state without: the user's own size, which is 100 % here; nothing is written.
    processor->setStateInformation (without.getData(), (int) without.getSize());
    tick();
    EXPECT_EQ (editor->getWidth(), 1312);
    EXPECT_FALSE (UserSettings::file().exists());
    EXPECT_EQ (processor->editorZoomPercent.load(), 0.0f);
}

TEST (EditorZoomState, ASavedSizeIsReadWithinTheLimitsAndNothingElseCounts)
{
    struct Row
    {
        const char* saved;
        float restored;  ///< the processor's value
        int window;      ///< the editor's width
    };
    const Row rows[] = {
        { "150", 150.0f, 1968 },   { "133.5", 133.5f, 1752 }, { "500", 500.0f, 2624 }, { "10", 10.0f, 984 },
        { "0", 0.0f, 1312 },       { "-150", 0.0f, 1312 },    { "zoom", 0.0f, 1312 },  { "nan", 0.0f, 1312 },
        { "inf", 0.0f, 1312 },
    };

    for (const auto& row : rows)
    {
        KestroveProcessor source;
        const auto state = withEditorZoom (source, row.saved);
        KestroveProcessor restored;
        restored.setStateInformation (state.getData(), (int) state.getSize());
        EXPECT_EQ (restored.editorZoomPercent.load(), row.restored) << row.saved;
        KestroveEditor editor (restored);
        EXPECT_EQ (editor.getWidth(), row.window) << row.saved;

        // The parameters and the program are as they would be without it.
        juce::MemoryBlock plain, withIt;
        source.getSoundStateInformation (plain);
        restored.getSoundStateInformation (withIt);
        EXPECT_EQ (plain, withIt) << row.saved;
    }
}

//==============================================================================
TEST (EditorUserSettings, AreInTheScratchFolderTheTestsGaveThem)
{
    EXPECT_EQ (UserSettings::file(), scratch_settings::currentFolder().getChildFile ("Kestrove.settings"));
    EXPECT_EQ (UserSettings::loadZoomPercent(), 100.0f) << "no file yet";
}

TEST (EditorUserSettings, TheLastChoiceIsTheDefaultOfNewWindows)
{
    KestroveProcessor first;
    {
        KestroveEditor editor (first);
        editor.setZoomPercent (175.0f);
        editor.setZoomPercent (125.0f);
    }  // written at the latest when the window closes

    EXPECT_TRUE (UserSettings::file().existsAsFile());
    EXPECT_EQ (UserSettings::loadZoomPercent(), 125.0f);

    KestroveProcessor second;
    KestroveEditor editor (second);
    EXPECT_EQ (editor.getWidth(), 1640);
    EXPECT_EQ (second.editorZoomPercent.load(), 0.0f) << "the new project has chosen nothing";
}

TEST (EditorUserSettings, AMissingOrBrokenFileMeans100Percent)
{
    const char* const contents[] = {
        "",                                                                         // empty
        "this is no settings file \x01\x02",                                        // not XML
        "<?xml version=\"1.0\"?><PROPERTIES><VALUE name=\"editorZoom\" val=\"500\"/></PROPERTIES>",   // out of range
        "<?xml version=\"1.0\"?><PROPERTIES><VALUE name=\"editorZoom\" val=\"big\"/></PROPERTIES>",   // no number
        "<?xml version=\"1.0\"?><PROPERTIES><VALUE name=\"somethingElse\" val=\"150\"/></PROPERTIES>", // no zoom
    };

    for (const char* text : contents)
    {
        ASSERT_TRUE (UserSettings::file().replaceWithText (text));
        EXPECT_EQ (UserSettings::loadZoomPercent(), 100.0f) << text;
        KestroveProcessor processor;
        KestroveEditor editor (processor);
        EXPECT_EQ (editor.getWidth(), 1312) << text;
    }

    // One the framework wrote itself reads back.
    ASSERT_TRUE (UserSettings::file().replaceWithText (
        "<?xml version=\"1.0\"?><PROPERTIES><VALUE name=\"editorZoom\" val=\"150.0\"/></PROPERTIES>"));
    EXPECT_EQ (UserSettings::loadZoomPercent(), 150.0f);
}

TEST (EditorUserSettings, AFolderThatCannotBeWrittenLeavesTheChoiceUnremembered)
{
    // The settings folder's place is taken by a file: nothing can be written there.
    const auto blocker = scratch_settings::currentFolder().getChildFile ("taken");
    ASSERT_TRUE (blocker.replaceWithText ("a file, not a folder"));
    scratch_settings::setEnvironmentVariable (scratch_settings::variable, blocker.getChildFile ("settings").getFullPathName());

    KestroveProcessor processor;
    {
        KestroveEditor editor (processor);
        editor.setZoomPercent (150.0f);
        EXPECT_EQ (editor.getWidth(), 1968) << "the window takes the size all the same";
    }
    EXPECT_EQ (UserSettings::loadZoomPercent(), 100.0f);
    EXPECT_EQ (processor.editorZoomPercent.load(), 150.0f) << "the project still has it";
}

//==============================================================================
TEST (EditorZoomPictures, EachSizeIsDrawnAfreshNotEnlarged)
{
    // The same window at 100 % and at a zoom: the zoomed picture agrees with the 100 % one
    // enlarged by repeating pixels in its flat areas, and differs where text and arcs are drawn
    // again at the finer size.
    KestroveProcessor processor;
    KestroveEditor editor (processor);
    juce::Image atFullSize (juce::Image::ARGB, 1312, 588, true);
    {
        juce::Graphics g (atFullSize);
        editor.paintEntireComponent (g, true);
    }

    const auto titleArea = juce::Rectangle<int> (20, 12, 110, 26);              // "Kestrove"
    const auto knobArea = editor.snareKnobs[0].slider.getBounds().withHeight (76); // the TUNE knob's ring

    for (const int percent : { 150, 200 })
    {
        editor.setZoomPercent ((float) percent);
        juce::Image zoomed (juce::Image::ARGB, editor.getWidth(), editor.getHeight(), true);
        {
            juce::Graphics g (zoomed);
            editor.paintEntireComponent (g, true);
        }
        const auto enlarged = enlargedByRepetition (atFullSize, zoomed.getWidth(), zoomed.getHeight());
        const float zoom = (float) percent / 100.0f;
        auto scaled = [zoom] (juce::Rectangle<int> area) { return (area.toFloat() * zoom).getSmallestIntegerContainer(); };

        const int total = differingPixels (zoomed, enlarged, zoomed.getBounds());
        const int inTitle = differingPixels (zoomed, enlarged, scaled (titleArea));
        const int inKnob = differingPixels (zoomed, enlarged, scaled (knobArea));
        // Background between the GROOVE knobs and the separator: nothing is drawn there.
        const int inEmpty = differingPixels (zoomed, enlarged, scaled ({ 330, 330, 400, 60 }));
        std::cout << percent << " %: " << total << " of " << zoomed.getWidth() * zoomed.getHeight()
                  << " pixels differ from the 100 % picture enlarged (title " << inTitle << ", TUNE knob " << inKnob
                  << ", empty background " << inEmpty << ")" << std::endl;

        EXPECT_GT (inTitle, 100) << "the title's letters are drawn at the finer size";
        EXPECT_GT (inKnob, 100) << "the knob's ring is drawn at the finer size";
        EXPECT_EQ (inEmpty, 0);
        // Only edges differ: a layout moved by a pixel would differ over far more.
        EXPECT_LT (total, zoomed.getWidth() * zoomed.getHeight() / 20);
    }
}

//==============================================================================
TEST_F (EditorFixture, AZoomLeavesTheExportedFilesCurrent)
{
    // The window's size is saved with the project but makes no other build: a file made for
    // the build is still the one a drag hands out after a zoom.
    editor->exporter.folder = scratchFolder ("zoom-export").getChildFile ("Kestrove");
    const auto requestBefore = editor->exporter.currentRequest();
    const auto before = editor->buildFileForDrag (BuildExporter::Kind::midi);
    ASSERT_TRUE (before.existsAsFile());

    editor->setZoomPercent (175.0f);
    EXPECT_TRUE (editor->exporter.currentRequest().sameBuildAs (requestBefore));
    EXPECT_EQ (editor->buildFileForDrag (BuildExporter::Kind::midi), before);
}
} // namespace editor_tests

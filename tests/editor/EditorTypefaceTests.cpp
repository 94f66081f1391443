// The editor's own typeface: embedded in the module, loaded once for every editor, bold from
// the bold face, and kept to the editor: JUCE's default typeface, its default look-and-feel
// and the machine's own fonts stay as they were.

#include "EditorTestSupport.h"

#include "editor/Fonts.h"
#include "editor/KestroveLookAndFeel.h"

#include <atomic>
#include <thread>
#include <vector>

namespace editor_tests
{
namespace
{
bool isEditorFace (const juce::Typeface::Ptr& face)
{
    return face != nullptr && (face == editorTypeface (false) || face == editorTypeface (true));
}

/** How many pixels a white text leaves on black. */
int inkOf (const juce::Font& font, const juce::String& text)
{
    juce::Image image (juce::Image::RGB, 200, 40, true);
    {
        juce::Graphics g (image);
        g.setColour (juce::Colours::white);
        g.setFont (font);
        g.drawText (text, image.getBounds(), juce::Justification::centredLeft, false);
    }

    int ink = 0;
    for (int y = 0; y < image.getHeight(); ++y)
        for (int x = 0; x < image.getWidth(); ++x)
            ink += image.getPixelAt (x, y).getBrightness() > 0.5f ? 1 : 0;
    return ink;
}

/** Every component below a parent, depth first. */
void collectDescendants (juce::Component& parent, std::vector<juce::Component*>& into)
{
    for (auto* child : parent.getChildren())
    {
        into.push_back (child);
        collectDescendants (*child, into);
    }
}

int countDifferingPixels (const juce::Image& a, const juce::Image& b)
{
    int differing = 0;
    for (int y = 0; y < a.getHeight(); ++y)
        for (int x = 0; x < a.getWidth(); ++x)
            differing += a.getPixelAt (x, y) != b.getPixelAt (x, y) ? 1 : 0;
    return differing;
}

juce::Image paint (KestroveEditor& editor)
{
    juce::Image image (juce::Image::ARGB, editor.getWidth(), editor.getHeight(), true);
    juce::Graphics g (image);
    editor.paintEntireComponent (g, true);
    return image;
}
} // namespace

TEST (EditorTypeface, IsDejaVuSansInTwoFacesFromTheModule)
{
    const auto regular = editorTypeface (false);
    const auto bold = editorTypeface (true);
    ASSERT_NE (regular, nullptr);
    ASSERT_NE (bold, nullptr);
    EXPECT_NE (regular, bold);

    EXPECT_EQ (regular->getName(), "DejaVu Sans");
    EXPECT_EQ (bold->getName(), "DejaVu Sans");
    EXPECT_FALSE (juce::Font (regular).isBold());
    EXPECT_TRUE (juce::Font (bold).isBold());
}

TEST (EditorTypeface, BoldFontsDrawWithTheBoldFace)
{
    // A font made from one face would ignore a bold flag: the bold face must be the one used.
    const auto plain = makeFont (10.5f, juce::Font::plain);
    const auto bold = makeFont (10.5f, juce::Font::bold);
    EXPECT_EQ (plain.getTypefacePtr(), editorTypeface (false));
    EXPECT_EQ (bold.getTypefacePtr(), editorTypeface (true));

    // DejaVu Sans Bold is wider letter for letter and leaves clearly more ink.
    const juce::String caption ("PITCH SWEEP");
    EXPECT_GT (bold.getStringWidthFloat (caption), plain.getStringWidthFloat (caption) * 1.05f);
    EXPECT_GT (inkOf (bold, caption), inkOf (plain, caption) * 5 / 4);
}

TEST (EditorTypeface, KeepsItsFaceThroughWhatJucesDrawingDoesToAFont)
{
    // Labels and fitted text change the height, squeeze and kerning of the font they are given;
    // none of that may send the font back to JUCE's cache, which finds faces by name.
    for (const bool bold : { false, true })
    {
        auto font = makeFont (10.5f, bold ? juce::Font::bold : juce::Font::plain)
                        .withHeight (16.0f)
                        .withHorizontalScale (0.8f)
                        .withExtraKerningFactor (0.05f);
        font.setUnderline (true);
        EXPECT_EQ (font.getTypefacePtr(), editorTypeface (bold));
        EXPECT_EQ (inEditorTypeface (font).getTypefacePtr(), editorTypeface (bold));
        EXPECT_FLOAT_EQ (inEditorTypeface (font).getHorizontalScale(), 0.8f);
        EXPECT_FLOAT_EQ (inEditorTypeface (font).getExtraKerningFactor(), 0.05f);
        EXPECT_TRUE (inEditorTypeface (font).isUnderlined());
    }
}

TEST (EditorTypeface, JucesDefaultFontsTurnIntoTheEditorsAtTheSameSizeAndStyle)
{
    const auto plain = inEditorTypeface (juce::Font (15.0f));
    EXPECT_EQ (plain.getTypefacePtr(), editorTypeface (false));
    EXPECT_FLOAT_EQ (plain.getHeight(), 15.0f);

    const auto bold = inEditorTypeface (juce::Font (12.0f, juce::Font::bold));
    EXPECT_EQ (bold.getTypefacePtr(), editorTypeface (true));
    EXPECT_FLOAT_EQ (bold.getHeight(), 12.0f);
    EXPECT_TRUE (bold.isBold());
}

TEST_F (EditorFixture, EveryControlTextIsDrawnInTheEditorsTypeface)
{
    auto& lookAndFeel = *editor->lookAndFeel;
    std::vector<juce::Component*> components;
    collectDescendants (*editor, components);

    int labels = 0, boxes = 0, buttons = 0;
    for (auto* component : components)
    {
        if (auto* label = dynamic_cast<juce::Label*> (component))
        {
            ++labels;
            EXPECT_TRUE (isEditorFace (lookAndFeel.getLabelFont (*label).getTypefacePtr())) << label->getText();
        }
        if (auto* box = dynamic_cast<juce::ComboBox*> (component))
        {
            ++boxes;
            EXPECT_TRUE (isEditorFace (lookAndFeel.getComboBoxFont (*box).getTypefacePtr())) << box->getText();
        }
        if (auto* button = dynamic_cast<juce::TextButton*> (component))
        {
            ++buttons;
            EXPECT_TRUE (isEditorFace (lookAndFeel.getTextButtonFont (*button, button->getHeight()).getTypefacePtr()))
                << button->getButtonText();
        }
    }
    EXPECT_TRUE (isEditorFace (lookAndFeel.getPopupMenuFont().getTypefacePtr()));

    // At least: 20 knobs with a caption and a value box, 8 choices with a caption and a text,
    // and the program box's text; 9 boxes; Key Track, Mono, Load..., Clear and Preview.
    EXPECT_GE (labels, 20 * 2 + 8 * 2 + 1);
    EXPECT_GE (boxes, 9);
    EXPECT_GE (buttons, 5);

    // The captions are bold and come from the bold face.
    EXPECT_EQ (lookAndFeel.getLabelFont (editor->snareKnobs[0].caption).getTypefacePtr(), editorTypeface (true));
    EXPECT_EQ (lookAndFeel.getLabelFont (editor->rhythmChoices[0].caption).getTypefacePtr(), editorTypeface (true));
}

TEST (EditorTypeface, IsLoadedOnceForEveryEditorOfTheProcess)
{
    const auto regular = editorTypeface (false);
    const auto bold = editorTypeface (true);

    KestroveProcessor first, second;
    auto firstEditor = std::make_unique<KestroveEditor> (first);
    auto secondEditor = std::make_unique<KestroveEditor> (second);
    paint (*firstEditor);
    paint (*secondEditor);

    EXPECT_EQ (editorTypeface (false), regular);
    EXPECT_EQ (editorTypeface (true), bold);
    for (auto* editor : { firstEditor.get(), secondEditor.get() })
    {
        EXPECT_EQ (editor->lookAndFeel->getLabelFont (editor->curveKnob.caption).getTypefacePtr(), bold);
        EXPECT_EQ (editor->lookAndFeel->getComboBoxFont (editor->presetBar.box).getTypefacePtr(), regular);
    }

    // Closing one editor leaves the other's fonts, and its picture, as they were.
    const auto before = paint (*secondEditor);
    firstEditor.reset();
    EXPECT_EQ (secondEditor->lookAndFeel->getLabelFont (secondEditor->curveKnob.caption).getTypefacePtr(), bold);
    const auto after = paint (*secondEditor);
    EXPECT_EQ (countDifferingPixels (before, after), 0);
}

TEST (EditorTypeface, AFirstUseFromSeveralThreadsAtOnceLoadsOneFace)
{
    // CTest runs this test in a process of its own, so this really is the first use there.
    constexpr int threadCount = 8;
    std::atomic<int> waiting { threadCount };
    std::vector<juce::Typeface::Ptr> regular (threadCount), bold (threadCount);
    std::vector<std::thread> threads;

    for (int i = 0; i < threadCount; ++i)
        threads.emplace_back ([&, i]
        {
            // All start together, as several hosts' threads might.
            --waiting;
            while (waiting.load() > 0)
                std::this_thread::yield();
            regular[(size_t) i] = editorTypeface (false);
            bold[(size_t) i] = editorTypeface (true);
        });

    for (auto& thread : threads)
        thread.join();

    for (int i = 0; i < threadCount; ++i)
    {
        ASSERT_NE (regular[(size_t) i], nullptr);
        EXPECT_EQ (regular[(size_t) i], editorTypeface (false));
        EXPECT_EQ (bold[(size_t) i], editorTypeface (true));
    }
}

TEST (EditorTypeface, LeavesJucesDefaultsAndTheMachinesFontsAsTheyWere)
{
    // What the process draws with when it asks for no typeface, or by name for the machine's
    // own DejaVu Sans, before any editor draws...
    const auto defaultName = juce::Font::getDefaultTypefaceForFont (juce::Font (15.0f))->getName();
    const juce::Font machineDejaVu ("DejaVu Sans", 10.5f, juce::Font::plain);
    const auto machineFace = machineDejaVu.getTypefacePtr();
    EXPECT_FALSE (isEditorFace (machineFace));

    KestroveProcessor first, second;
    {
        KestroveEditor firstEditor (first), secondEditor (second);
        paint (firstEditor);
        paint (secondEditor);

        // ...is still what it draws with while editors are open...
        EXPECT_EQ (juce::Font::getDefaultTypefaceForFont (juce::Font (15.0f))->getName(), defaultName);
        EXPECT_FALSE (isEditorFace (juce::Font (15.0f).getTypefacePtr()));
        EXPECT_FALSE (isEditorFace (juce::Font (10.5f, juce::Font::bold).getTypefacePtr()));
        EXPECT_FALSE (isEditorFace (juce::Font ("DejaVu Sans", 10.5f, juce::Font::plain).getTypefacePtr()));
        EXPECT_FALSE (isEditorFace (juce::Font ("DejaVu Sans", 10.5f, juce::Font::bold).getTypefacePtr()));
        EXPECT_EQ (dynamic_cast<TypefaceLookAndFeel*> (&juce::LookAndFeel::getDefaultLookAndFeel()), nullptr);

        // ...and the editors' fonts are theirs although the machine's face of the same name
        // went through JUCE's cache first.
        EXPECT_EQ (firstEditor.lookAndFeel->getComboBoxFont (firstEditor.presetBar.box).getTypefacePtr(),
                   editorTypeface (false));
    }

    EXPECT_EQ (machineDejaVu.getTypefacePtr(), machineFace);
    EXPECT_EQ (juce::Font::getDefaultTypefaceForFont (juce::Font (15.0f))->getName(), defaultName);
    EXPECT_EQ (dynamic_cast<TypefaceLookAndFeel*> (&juce::LookAndFeel::getDefaultLookAndFeel()), nullptr);
}
} // namespace editor_tests

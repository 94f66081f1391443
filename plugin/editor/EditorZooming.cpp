// The editor's side of its size: the zoom menu on the background, the corner and the host's
// resizing (both through the constrainer), and what a choice leaves behind: the project's size
// in the processor, for the saved state, and the user's own in their settings file, for
// windows opened later. A size the editor takes by itself (a new window, a restored project)
// is nobody's choice and is not remembered again.

#include "KestroveEditor.h"

#include "../KestroveProcessor.h"
#include "Palette.h"

#include <cmath>

void KestroveEditor::setZoomPercent (float percent)
{
    const auto bounds = EditorZoom::windowBounds (percent);
    setSize (bounds.getWidth(), bounds.getHeight());

    // Also when the window was at that size already: the choice is the project's now.
    rememberZoomChoice (zoomPercent);
}

void KestroveEditor::showZoom (float percent)
{
    const juce::ScopedValueSetter<bool> byItself (sizingItself, true);
    const auto bounds = EditorZoom::windowBounds (percent);
    setSize (bounds.getWidth(), bounds.getHeight());
}

void KestroveEditor::rememberZoomChoice (float percent)
{
    owner.editorZoomPercent.store (percent);
    projectZoomSeen = percent;
    userSettings.rememberZoomPercent (percent);
}

void KestroveEditor::mouseDown (const juce::MouseEvent& event)
{
    // Heard from the canvas and from the editor's own strip; the controls have their own clicks.
    if (event.mods.isPopupMenu())
        showZoomMenu();
}

void KestroveEditor::showZoomMenu()
{
    // The menu is drawn at the canvas's scale, like the combo boxes' menus.
    const auto options = juce::PopupMenu::Options().withTargetComponent (&canvas).withMousePosition().withDeletionCheck (*this);

    juce::Component::SafePointer<KestroveEditor> editor (this);
    EditorZoom::createMenu (zoomPercent).showMenuAsync (options, [editor] (int chosenPercent)
    {
        if (editor != nullptr && chosenPercent > 0)  // 0: dismissed
            editor->setZoomPercent ((float) chosenPercent);
    });
}

void KestroveEditor::paint (juce::Graphics& g)
{
    // The pixels the canvas covers whole; a partly covered edge pixel gets the background
    // under the canvas's own edge, which is the same colour.
    const auto covered = canvas.getLocalBounds().toFloat().transformedBy (canvas.getTransform());
    const auto whole = juce::Rectangle<int>::leftTopRightBottom ((int) std::ceil (covered.getX()), (int) std::ceil (covered.getY()),
                                                                 (int) std::floor (covered.getRight()),
                                                                 (int) std::floor (covered.getBottom()));
    g.excludeClipRegion (whole);
    g.fillAll (Palette::background);
}

/*
 * Builds and runs a question panel drawn over a dimmed backdrop. The constructor turns a Question
 * into child components, and whether the name field and folder choice exist is settled there for
 * the dialog's whole life. Painting and layout both start from panelBounds(), so the drawn panel
 * and the controls in it stay aligned. Button clicks and the Return and Escape keys lead to
 * confirm() or cancel(), which only call the owner's callbacks; the dialog never closes itself.
 */
#include "PresetDialog.h"

#include "Fonts.h"
#include "Palette.h"

namespace
{
// The panel: under the header (which ends at y 40) and over the build display, clear of the
// status line at y 286.
constexpr int panelTop = 60;
constexpr int margin = 16;
constexpr int rowHeight = 26;
constexpr int rowGap = 10;
constexpr int titleHeight = 18;
constexpr int messageHeight = 32;  ///< two lines of 11.5 pt text
constexpr int buttonWidth = 90;
constexpr float cornerRadius = 6.0f;
constexpr float backdropAlpha = 0.6f;  ///< the window behind stays visible, plainly not in play
} // namespace

PresetDialog::PresetDialog (const Question& question, std::function<void (PresetDialog&)> confirmed,
                            std::function<void()> cancelled)
    : onConfirm (std::move (confirmed)), onCancel (std::move (cancelled)),
      hasName (question.asksForName), hasFolders (! question.folders.isEmpty())
{
    setWantsKeyboardFocus (true);

    titleLabel.setText (question.title, juce::dontSendNotification);
    titleLabel.setFont (makeFont (13.0f, juce::Font::bold));
    titleLabel.setColour (juce::Label::textColourId, Palette::text);
    addAndMakeVisible (titleLabel);

    messageLabel.setText (question.message, juce::dontSendNotification);
    messageLabel.setFont (makeFont (11.5f, juce::Font::plain));
    messageLabel.setJustificationType (juce::Justification::topLeft);
    addAndMakeVisible (messageLabel);

    if (hasName)
    {
        // False keeps the initial text from being announced as a change.
        nameEditor.setText (question.name, false);
        nameEditor.setFont (makeFont (13.0f, juce::Font::plain));
        nameEditor.setTitle ("Preset name");
        nameEditor.setColour (juce::TextEditor::backgroundColourId, Palette::control);
        nameEditor.setColour (juce::TextEditor::outlineColourId, Palette::outline);
        nameEditor.setColour (juce::TextEditor::focusedOutlineColourId, Palette::pink);
        nameEditor.setColour (juce::TextEditor::textColourId, Palette::text);
        // A focused text editor uses up Return and Escape itself, so they would not reach
        // keyPressed() from here without these two callbacks.
        nameEditor.onReturnKey = [this] { confirm(); };
        nameEditor.onEscapeKey = [this] { cancel(); };
        addAndMakeVisible (nameEditor);
    }

    if (hasFolders)
    {
        // Item IDs start at 1 because a combo box reserves 0 for "nothing selected"; the selection
        // below goes by index, so folder 0 is the item with ID 1.
        folderBox.addItemList (question.folders, 1);
        folderBox.setSelectedItemIndex (question.folder, juce::dontSendNotification);
        folderBox.setTitle ("Folder");
        addAndMakeVisible (folderBox);
    }

    confirmButton.setButtonText (question.confirmText);
    confirmButton.onClick = [this] { confirm(); };
    addAndMakeVisible (confirmButton);

    cancelButton.onClick = [this] { cancel(); };
    addAndMakeVisible (cancelButton);
}

// Overwrites the question's message and leaves the entered name and folder alone, so the answer
// can be corrected and confirmed again. The red stays for the rest of the dialog's life.
void PresetDialog::showProblem (const juce::String& problem)
{
    messageLabel.setText (problem, juce::dontSendNotification);
    messageLabel.setColour (juce::Label::textColourId, Palette::red);
}

void PresetDialog::confirm()
{
    // The callback may delete this dialog; nothing here touches it after the call.
    if (onConfirm != nullptr)
        onConfirm (*this);
}

void PresetDialog::cancel()
{
    if (onCancel != nullptr)
        onCancel();
}

juce::Rectangle<int> PresetDialog::panelBounds() const
{
    const int rows = (hasName ? 1 : 0) + (hasFolders ? 1 : 0) + 1;  // the buttons' row
    // Each row counts a gap after it, so the last one is taken off again. With name and folder
    // there are 3 rows: 16 + 18 + 5 + 32 + 3 * 36 + 16 - 10 = 185, which puts the bottom at y 245.
    // A new row must be added both here and in resized().
    const int height = margin + titleHeight + rowGap / 2 + messageHeight + rows * (rowHeight + rowGap) + margin - rowGap;
    return { (getWidth() - panelWidth) / 2, panelTop, panelWidth, height };
}

void PresetDialog::paint (juce::Graphics& g)
{
    g.fillAll (Palette::background.withAlpha (backdropAlpha));

    const auto panel = panelBounds().toFloat();
    g.setColour (Palette::panel);
    g.fillRoundedRectangle (panel, cornerRadius);
    g.setColour (Palette::outline);
    // Half a pixel inwards, so the one-pixel outline falls wholly inside the panel's edge.
    g.drawRoundedRectangle (panel.reduced (0.5f), cornerRadius, 1.0f);
}

void PresetDialog::resized()
{
    auto area = panelBounds().reduced (margin);
    titleLabel.setBounds (area.removeFromTop (titleHeight));
    area.removeFromTop (rowGap / 2);
    messageLabel.setBounds (area.removeFromTop (messageHeight));

    if (hasName)
    {
        nameEditor.setBounds (area.removeFromTop (rowHeight));
        area.removeFromTop (rowGap);
    }

    if (hasFolders)
    {
        folderBox.setBounds (area.removeFromTop (rowHeight));
        area.removeFromTop (rowGap);
    }

    auto buttons = area.removeFromTop (rowHeight);
    // Cut from the right: Cancel sits at the edge and the confirming button to its left.
    cancelButton.setBounds (buttons.removeFromRight (buttonWidth));
    buttons.removeFromRight (rowGap);
    confirmButton.setBounds (buttons.removeFromRight (buttonWidth));
}

bool PresetDialog::keyPressed (const juce::KeyPress& key)
{
    if (key == juce::KeyPress::escapeKey)
    {
        cancel();
        return true;
    }

    if (key == juce::KeyPress::returnKey)
    {
        confirm();
        return true;
    }

    return false;
}

// Also runs when the dialog is removed or a parent moves, hence the check: focus can only be taken
// while on screen. Selecting the whole name lets typing replace it.
void PresetDialog::parentHierarchyChanged()
{
    if (! isShowing())
        return;

    if (hasName)
    {
        nameEditor.grabKeyboardFocus();
        nameEditor.selectAll();
    }
    else
    {
        confirmButton.grabKeyboardFocus();
    }
}

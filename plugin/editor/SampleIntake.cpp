// The editor's side of the user's own sample: the whole window takes dropped audio files (and
// .vstpreset files, which load as presets), Load... opens a file chooser and Clear drops the
// sample. Decoding and switching the snare type are the processor's work; this decides which
// file reaches it and keeps its message.

#include "KestroveEditor.h"

#include "../KestroveProcessor.h"
#include "../PresetFile.h"

namespace
{
/** Drops bring absolute paths; anything else is taken relative to the working folder
    rather than tripping the file class's check. */
juce::File fileFromPath (const juce::String& path)
{
    return juce::File::getCurrentWorkingDirectory().getChildFile (path);
}
} // namespace

bool KestroveEditor::isAcceptableSampleFile (const juce::String& path) const
{
    // Only the extension is judged here; the loader reports anything wrong with the contents.
    const auto extension = fileFromPath (path).getFileExtension();
    return extension.isNotEmpty() && owner.formatManager.findFormatForFileExtension (extension) != nullptr;
}

bool KestroveEditor::isPresetFile (const juce::String& path)
{
    return fileFromPath (path).getFileExtension().equalsIgnoreCase (PresetFile::fileExtension);
}

bool KestroveEditor::isInterestedInFileDrag (const juce::StringArray& files)
{
    // Our own build being dragged out passes over the window first; it is not a sample.
    if (exportDragActive)
        return false;

    for (const auto& path : files)
        if (isPresetFile (path) || isAcceptableSampleFile (path))
            return true;

    return false;
}

void KestroveEditor::fileDragEnter (const juce::StringArray& files, int, int)
{
    dragHighlight = true;

    // The overlay names what the drop will do: the first file that is taken decides.
    dragHoldsPreset = false;
    for (const auto& path : files)
    {
        if (isPresetFile (path) || isAcceptableSampleFile (path))
        {
            dragHoldsPreset = isPresetFile (path);
            break;
        }
    }

    canvas.repaint();
}

void KestroveEditor::fileDragExit (const juce::StringArray&)
{
    dragHighlight = false;
    canvas.repaint();
}

void KestroveEditor::filesDropped (const juce::StringArray& files, int, int)
{
    dragHighlight = false;

    // One file at a time: the first acceptable one wins (a preset or a sample), the rest of the
    // drop is ignored.
    for (const auto& path : files)
    {
        if (isPresetFile (path))
        {
            presetBar.loadFile (fileFromPath (path));
            break;
        }

        if (isAcceptableSampleFile (path))
        {
            loadSampleFile (fileFromPath (path));
            break;
        }
    }

    canvas.repaint();
}

void KestroveEditor::loadSampleFile (const juce::File& file)
{
    loadMessage = owner.loadSample (file);
    exportMessage.clear();  // the status line shows the newest message
    presetMessage.clear();
    canvas.repaint (statusArea());
}

void KestroveEditor::setPresetMessage (const juce::String& message)
{
    presetMessage = message;
    loadMessage.clear();  // the status line shows the newest message
    exportMessage.clear();
    canvas.repaint (statusArea());
}

void KestroveEditor::openSampleChooser()
{
    // The editor owns the chooser, so closing the editor while the dialog is open destroys
    // it and the callback below never runs on a dead editor.
    fileChooser = std::make_unique<juce::FileChooser> ("Load a snare sample", juce::File(),
                                                       owner.formatManager.getWildcardForAllFormats(),
                                                       true, false, nullptr);

    fileChooser->launchAsync (juce::FileBrowserComponent::openMode | juce::FileBrowserComponent::canSelectFiles,
                              [this] (const juce::FileChooser& chooser) { sampleChosen (chooser.getResult()); });
}

void KestroveEditor::sampleChosen (const juce::File& chosen)
{
    // A cancelled dialog gives no file; one gone meanwhile, or a folder, is ignored.
    if (chosen.existsAsFile())
        loadSampleFile (chosen);
}

void KestroveEditor::clearLoadedSample()
{
    owner.clearSample();
    loadMessage.clear();
    exportMessage.clear();
    presetMessage.clear();
    canvas.repaint (statusArea());
}

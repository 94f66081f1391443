// Dragging the build out of the editor into a DAW, as audio or as MIDI.
//
// The framework's external drag (performExternalDragDropOfFiles) hands the host a file that
// must exist when the drag starts, and it has to be started from a mouse-down or mouse-drag
// event while the button is held (on X11 it grabs the pointer for the rest of the gesture).
// So "MIDI" writes its file on the first drag event and hands it over at once. "Audio" cannot:
// a long build at a slow tempo takes a moment to render. A press on it starts the render in
// the background (unless the file for the current settings is ready, or a render is already
// running, in which case nothing new starts) and the box shows the progress; the first drag
// event after the file is ready hands it over, so a user who keeps the button held and moves
// on gets the drag as soon as the render is done, and a later drag of the same build gets the
// same file at once. A press during a render of other settings starts nothing; when that render
// ends the status line asks for another press, and the drag hands out nothing until then (the
// file it has is not the build the user now hears).

#include "KestroveEditor.h"

#include "../KestroveProcessor.h"
#include "Fonts.h"

namespace
{
constexpr float captionHeight = 10.5f;
} // namespace

void KestroveEditor::setUpBuildDragOut()
{
    dragCaption.setText ("DRAG THE BUILD", juce::dontSendNotification);
    dragCaption.setFont (makeFont (captionHeight, juce::Font::bold));
    canvas.addAndMakeVisible (dragCaption);

    audioSource.setTooltip ("Drag into your DAW: the build as a WAV file (24-bit stereo, at the host tempo, "
                            "with its tail). A press renders it and the box shows how far; the drag then hands it over. "
                            "A click or Enter saves it with Save as...");
    audioSource.onPress = [this] { buildSourcePressed (BuildExporter::Kind::audio); };
    audioSource.onDrag = [this] { return buildSourceDragged (BuildExporter::Kind::audio); };
    audioSource.onClick = [this] { buildSourceClicked (BuildExporter::Kind::audio); };
    canvas.addAndMakeVisible (audioSource);

    midiSource.setTooltip ("Drag into your DAW: the build as MIDI notes, one per hit (note 38 on channel 10, "
                           "velocity from the hit's level), to play the groove on another drum instrument. "
                           "A click or Enter saves it with Save as...");
    midiSource.onPress = [this] { buildSourcePressed (BuildExporter::Kind::midi); };
    midiSource.onDrag = [this] { return buildSourceDragged (BuildExporter::Kind::midi); };
    midiSource.onClick = [this] { buildSourceClicked (BuildExporter::Kind::midi); };
    canvas.addAndMakeVisible (midiSource);

    askForSaveFile = [this] (const juce::String& title, const juce::File& offered, const juce::String& pattern,
                             std::function<void (const juce::File&)> answer)
    {
        // The system's own dialog, which asks before it names a file that exists.
        saveChooser = std::make_unique<juce::FileChooser> (title, offered, pattern, true, false, nullptr);
        saveChooser->launchAsync (juce::FileBrowserComponent::saveMode | juce::FileBrowserComponent::canSelectFiles
                                      | juce::FileBrowserComponent::warnAboutOverwriting,
                                  [answer = std::move (answer)] (const juce::FileChooser& chooser) { answer (chooser.getResult()); });
    };
}

void KestroveEditor::buildSourcePressed (BuildExporter::Kind kind)
{
    if (kind != BuildExporter::Kind::audio)
        return;

    // Taken even while a render runs, so that a render of settings changed since is not
    // handed out as this build.
    pressedAudioRequest = exporter.currentRequest();
    if (exporter.isRendering() || exporter.readyFile (pressedAudioRequest) != juce::File())
        return;

    setExportMessage (exporter.startAudioRender (pressedAudioRequest));
    updateBuildExport();
}

juce::File KestroveEditor::buildFileForDrag (BuildExporter::Kind kind)
{
    juce::File file;

    if (kind == BuildExporter::Kind::audio)
        file = exporter.readyFile (pressedAudioRequest);  // none while rendering, or after a failure
    else
        setExportMessage (exporter.makeMidiFile (exporter.currentRequest(), file));

    if (file != juce::File())
        setExportMessage ({});

    return file;
}

bool KestroveEditor::buildSourceDragged (BuildExporter::Kind kind)
{
    const bool audio = kind == BuildExporter::Kind::audio;
    if (audio && exporter.isRendering())
        return false;  // the drag starts with the first drag event once the file is there

    auto& source = audio ? audioSource : midiSource;
    const auto file = buildFileForDrag (kind);

    // Without a window of its own there is nothing for the framework to drag from.
    if (file == juce::File() || source.getPeer() == nullptr)
        return true;  // one attempt (and at most one message) per gesture

    exportDragActive = true;
    juce::Component::SafePointer<KestroveEditor> editor (this);
    const bool started = juce::DragAndDropContainer::performExternalDragDropOfFiles (
        { file.getFullPathName() }, false, &source, [editor]
        {
            if (editor != nullptr)
                editor->exportDragActive = false;
        });

    if (! started)
        exportDragActive = false;

    return true;
}

void KestroveEditor::setExportMessage (const juce::String& message)
{
    if (message != exportMessage)
    {
        exportMessage = message;
        canvas.repaint (statusArea());
    }
}

void KestroveEditor::updateBuildExport()
{
    juce::String failure;
    if (exporter.collectFinishedRender (failure))
    {
        // A press while it rendered asked for other settings, whose file this render is not:
        // the drag has nothing for that press, and says why.
        const bool rendered = failure.isEmpty();
        if (rendered && exporter.readyFile (pressedAudioRequest) == juce::File())
            failure = settingsChangedMessage;

        // A file chosen meanwhile is saved now, if this is its build; a failed render has said
        // why it is not.
        if (rendered && pendingAudioSave != nullptr)
        {
            if (const auto saved = finishAudioSave(); saved.isNotEmpty())
                failure = saved;
        }
        pendingAudioSave.reset();

        setExportMessage (failure);
    }

    audioSource.setProgress (exporter.isRendering() ? exporter.renderProgress() : -1.0f);
}

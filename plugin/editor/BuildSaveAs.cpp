// Saving the build without a drag: a click (or Enter, Space, a screen reader's press) on "Audio"
// or "MIDI" asks for a file by "Save as..." and writes the build there.
//
// The press of the click has already done what a drag's press does: on "Audio" it started the
// render of the current build in the background, into the export folder, with the progress on
// the box. The chooser opens at once; the file chosen is written when the render of the build
// asked for is done (at once when it already is), as a copy of the very file a drag would hand
// out, so the two are the same bytes. "MIDI" writes the same bytes its drag's file holds. A
// render of other settings saves nothing and says so, as the drag does; the build saved is
// always the one the click asked for, whatever has been turned since.
//
// The chosen file is written whole or not at all (AtomicFileSave). The user's platform chooser
// asks before a file is replaced; a file in the export folder is never replaced (a host may be
// playing it where it lies), unless it already holds this very build, when nothing is written.

#include "KestroveEditor.h"

#include "AtomicFileSave.h"

namespace
{
using Kind = BuildExporter::Kind;

const char* const chooserTitle = "Save as...";

juce::String cannotSaveMessage (const juce::File& target)
{
    return "Cannot save the build: " + target.getFullPathName() + " cannot be written";
}

/** Whether two files hold the same bytes (the same file, too). */
bool sameContent (const juce::File& a, const juce::File& b)
{
    if (a == b)
        return true;

    if (a.getSize() != b.getSize())
        return false;

    juce::MemoryBlock first, second;
    return a.loadFileAsData (first) && b.loadFileAsData (second) && first == second;
}

/** Saves over the chosen file unless it already holds the build, never over a file of the
    export folder; the message for the status line, empty on success. */
juce::String saveBuild (const juce::File& target, const juce::File& exportFolder,
                        const std::function<bool (const juce::File&)>& holdsTheBuild,
                        const std::function<bool (const juce::File&)>& write)
{
    if (target.existsAsFile() && holdsTheBuild (target))
        return {};

    if (target.exists() && target.isAChildOf (exportFolder))
        return "Cannot save the build over " + target.getFileName() + ": files in the export folder are never replaced";

    return write (target) ? juce::String() : cannotSaveMessage (target);
}
} // namespace

void KestroveEditor::buildSourceClicked (Kind kind)
{
    const bool audio = kind == Kind::audio;

    // The press of this click took the request and started its render. When it could not
    // (the export folder cannot be written), the status line already says why.
    const auto request = audio ? pressedAudioRequest : exporter.currentRequest();
    if ((audio && ! exporter.isRendering() && exporter.readyFile (request) == juce::File()) || askForSaveFile == nullptr)
        return;

    juce::Component::SafePointer<KestroveEditor> editor (this);
    askForSaveFile (chooserTitle, exporter.exportFileFor (request, kind), audio ? "*.wav" : "*.mid",
                    [editor, kind, request] (const juce::File& chosen)
                    {
                        if (editor != nullptr)
                            editor->saveAsChosen (kind, request, chosen);
                    });
}

juce::File KestroveEditor::withTypeExtension (const juce::File& chosen, const char* extension)
{
    if (chosen.getFileExtension().isNotEmpty())
        return chosen;

    // A name typed without its extension ("riser") would be a file no DAW takes for audio or
    // MIDI, so the type's extension is added; but only where that name is free, since the
    // chooser's question about replacing a file was about the name as typed.
    const auto completed = chosen.withFileExtension (extension);
    return completed.exists() ? chosen : completed;
}

void KestroveEditor::saveAsChosen (Kind kind, const BuildExporter::Request& request, const juce::File& typed)
{
    if (typed == juce::File())
        return;  // cancelled

    const auto chosen = withTypeExtension (typed, kind == Kind::midi ? ".mid" : ".wav");

    if (kind == Kind::midi)
    {
        const auto bytes = BuildExporter::midiFileBytes (request);
        setExportMessage (saveBuild (
            chosen, exporter.folder, [&bytes] (const juce::File& file)
            {
                juce::MemoryBlock held;
                return file.getSize() == (juce::int64) bytes.getSize() && file.loadFileAsData (held) && held == bytes;
            },
            [&bytes] (const juce::File& file) { return AtomicFileSave::writeData (file, bytes); }));
        return;
    }

    // A later click's file replaces an earlier one still waiting.
    pendingAudioSave = std::make_unique<PendingSave> (PendingSave { chosen, request });
    if (exporter.isRendering())
        return;  // the timer saves it when the render ends; the box shows how far it is

    // The render of this build ended in a failure, which the status line shows.
    if (exporter.readyFile (request) == juce::File() && exportMessage.isNotEmpty())
    {
        pendingAudioSave.reset();
        return;
    }

    setExportMessage (finishAudioSave());
}

juce::String KestroveEditor::finishAudioSave()
{
    const auto save = std::move (pendingAudioSave);
    if (save == nullptr)
        return {};

    // Never a build other than the one asked for.
    const auto rendered = exporter.readyFile (save->request);
    if (rendered == juce::File())
        return settingsChangedMessage;

    return saveBuild (
        save->target, exporter.folder, [&rendered] (const juce::File& file) { return sameContent (file, rendered); },
        [&rendered] (const juce::File& file) { return AtomicFileSave::copyFile (rendered, file); });
}

#pragma once

#include <juce_core/juce_core.h>

#include <vector>

/** The user's own presets: .vstpreset files in the standard per-user VST3 preset folder for the
    vendor and the plug-in, where hosts that browse VST3 presets look for them too, and in its
    sub-folders, which the preset menu shows as sub-menus.

    - Linux: ~/.vst3/presets/Halvorine/Kestrove/
    - Windows: Documents\VST3 Presets\Halvorine\Kestrove\
    - macOS: ~/Library/Audio/Presets/Halvorine/Kestrove/

    The folder is created by the first save, never before, and nothing in it is ever removed
    but by the user's own Delete. A preset is named by its file: the name without ".vstpreset".
    Names are held to what every one of these systems can store, so that presets can be
    shared between them.

    Runs on the message thread; every operation goes to the disk at once.
*/
class PresetLibrary
{
public:
    /** The standard folder for this user and system. */
    static juce::File standardFolder();

    explicit PresetLibrary (juce::File rootFolder) : root (std::move (rootFolder)) {}

    const juce::File& folder() const noexcept { return root; }

    /** One preset in the folder. */
    struct Preset
    {
        juce::String name;  ///< the file's name without the extension
        juce::File file;
    };

    /** A folder and what it holds, sub-folders first, each part in natural name order. */
    struct Folder
    {
        juce::String name;          ///< empty for the root
        juce::String relativePath;  ///< from the root, with "/" between folders; empty for the root
        std::vector<Folder> folders;
        std::vector<Preset> presets;
    };

    struct Listing
    {
        Folder root;
        /** Every preset in menu order: a folder's sub-folders (each in full) before its presets. */
        std::vector<Preset> inOrder;
        /** Why (part of) the folder could not be read; empty when all of it was. A folder that
            does not exist yet is no problem: it has no presets. */
        juce::String problem;
    };

    /** Reads the folder and its sub-folders (at most maximumDepth below it). Hidden files and
        folders (a leading dot) are left out. */
    Listing scan() const;

    /** Sub-folders are read this deep and no deeper, so that a link looping back up the tree
        cannot make the listing endless. */
    static constexpr int maximumDepth = 8;

    /** Why a name can't be a preset's, or empty when it can. The name is taken as typed, less
        the spaces around it (see trimmedName). */
    static juce::String nameProblem (const juce::String& name);
    static juce::String trimmedName (const juce::String& typed) { return typed.trim(); }

    /** The file a preset of that name has in a folder given by its relative path. */
    juce::File fileFor (const juce::String& relativeFolder, const juce::String& name) const;

    /** Whether a file lies in the library (in the root folder or below it). */
    bool contains (const juce::File& file) const;
    /** The relative path of the folder a file of the library lies in; "" for the root. */
    juce::String relativeFolderOf (const juce::File& file) const;

    /** Writes a file whole or not at all: into a hidden file beside it, then moved over it. The
        folders on the way are created. Returns an empty string, or why it failed. */
    static juce::String writeFile (const juce::File& target, const juce::MemoryBlock& bytes);

    /** Creates the root folder if it is missing; returns an empty string, or why it failed. */
    juce::String createFolder() const;

private:
    juce::File root;
};

#pragma once

#include <juce_core/juce_core.h>

#include <map>

/** What an ELF file asks of the system that loads it, read from the file itself: the shared
    libraries it needs (its DT_NEEDED entries) and, for each, the symbol versions it needs of
    it (its version-needed entries, "GLIBC_2.14" and the like). 64-bit little-endian files
    only, which is every x86-64 Linux file. */
struct ElfDependencies
{
    /** Reads the file; an empty error when it is an ELF file that could be read. */
    static ElfDependencies read (const juce::File& file);

    /** True when the file begins as every ELF file does. */
    static bool isElfFile (const juce::File& file);

    /** The highest GLIBC_ version the file needs, as "2.31", or empty when it needs none. */
    juce::String highestGlibcVersion() const;

    /** Compares two dotted version numbers ("2.9" < "2.14"); negative, 0 or positive. */
    static int compareVersions (const juce::String& a, const juce::String& b);

    juce::String error;
    juce::StringArray needed;
    std::map<juce::String, juce::StringArray> versionsNeeded;  ///< library file name to its version names
};

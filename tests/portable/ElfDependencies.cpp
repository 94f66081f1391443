/*
 * Reads an ELF file's needed libraries and symbol versions from its section headers, without
 * loading or running it. The whole file is taken into memory, and read copies each header, entry
 * and version record out through readRecord, which checks the bounds. Names are offsets into the
 * string table that a section links to, and stringAt resolves them. highestGlibcVersion then
 * searches the collected versions, using compareVersions to rank them.
 */
#include "ElfDependencies.h"

#include <elf.h>

#include <cstring>

namespace
{
// Checks the offset before subtracting, since the sizes are unsigned and would wrap. The bytes are
// copied because a record in the file need not be aligned for its type.
template <typename Record>
bool readRecord (const juce::MemoryBlock& data, size_t offset, Record& record)
{
    if (offset > data.getSize() || data.getSize() - offset < sizeof (Record))
        return false;
    std::memcpy (&record, static_cast<const char*> (data.getData()) + offset, sizeof (Record));
    return true;
}

// Empty when the index lies outside the table or the file. The length search stops at the end of
// the data, so a name without a closing zero cannot run past it.
juce::String stringAt (const juce::MemoryBlock& data, const Elf64_Shdr& table, size_t index)
{
    const size_t offset = (size_t) table.sh_offset + index;
    if (index >= table.sh_size || offset >= data.getSize())
        return {};
    const auto* start = static_cast<const char*> (data.getData()) + offset;
    return juce::String (juce::CharPointer_UTF8 (start), strnlen (start, data.getSize() - offset));
}
} // namespace

bool ElfDependencies::isElfFile (const juce::File& file)
{
    juce::FileInputStream stream (file);
    char magic[SELFMAG] {};
    // A file shorter than the magic number fails the read count and is not ELF.
    return stream.openedOk() && stream.read (magic, SELFMAG) == SELFMAG && std::memcmp (magic, ELFMAG, SELFMAG) == 0;
}

ElfDependencies ElfDependencies::read (const juce::File& file)
{
    ElfDependencies result;
    juce::MemoryBlock data;
    Elf64_Ehdr header {};
    if (! file.loadFileAsData (data) || ! readRecord (data, 0, header) || std::memcmp (header.e_ident, ELFMAG, SELFMAG) != 0
        || header.e_ident[EI_CLASS] != ELFCLASS64 || header.e_ident[EI_DATA] != ELFDATA2LSB)
    {
        result.error = "not a 64-bit little-endian ELF file";
        return result;
    }

    std::vector<Elf64_Shdr> sections (header.e_shnum);
    // Steps by the entry size the header states, not by the size of the struct.
    for (size_t i = 0; i < sections.size(); ++i)
        if (! readRecord (data, (size_t) header.e_shoff + i * header.e_shentsize, sections[i]))
        {
            result.error = "its section headers are cut short";
            return result;
        }

    for (const auto& section : sections)
    {
        // sh_link is the index of the section's string table; one out of range leaves the names
        // unreadable, so the section is passed over.
        if (section.sh_link >= sections.size())
            continue;
        const auto& strings = sections[section.sh_link];

        if (section.sh_type == SHT_DYNAMIC)
        {
            for (size_t offset = 0; offset + sizeof (Elf64_Dyn) <= section.sh_size; offset += sizeof (Elf64_Dyn))
            {
                Elf64_Dyn entry {};
                // DT_NULL ends the list even when the section has room for more entries.
                if (! readRecord (data, (size_t) section.sh_offset + offset, entry) || entry.d_tag == DT_NULL)
                    break;
                if (entry.d_tag == DT_NEEDED)
                    result.needed.add (stringAt (data, strings, (size_t) entry.d_un.d_val));
            }
        }
        else if (section.sh_type == SHT_GNU_verneed)
        {
            // A chain of libraries, each with a chain of the versions needed of it.
            size_t need = (size_t) section.sh_offset;
            // vn_next and vn_aux count in bytes from the current library record, vna_next from the
            // current version record. A vn_next of 0 marks the last library; going on would read
            // the same record again.
            for (Elf64_Word i = 0; i < section.sh_info; ++i)
            {
                Elf64_Verneed library {};
                if (! readRecord (data, need, library))
                    break;
                auto& versions = result.versionsNeeded[stringAt (data, strings, library.vn_file)];
                size_t aux = need + library.vn_aux;
                for (Elf64_Half j = 0; j < library.vn_cnt; ++j)
                {
                    Elf64_Vernaux version {};
                    if (! readRecord (data, aux, version))
                        break;
                    versions.add (stringAt (data, strings, version.vna_name));
                    aux += version.vna_next;
                }
                if (library.vn_next == 0)
                    break;
                need += library.vn_next;
            }
        }
    }
    return result;
}

int ElfDependencies::compareVersions (const juce::String& a, const juce::String& b)
{
    const auto left = juce::StringArray::fromTokens (a, ".", {});
    const auto right = juce::StringArray::fromTokens (b, ".", {});
    // A part that one side lacks reads as 0, so "2.31" equals "2.31.0". Parts compare as numbers:
    // for "2.9" and "2.14" the second gives 9 - 14 = -5, so 2.9 is lower.
    for (int i = 0; i < juce::jmax (left.size(), right.size()); ++i)
    {
        const int difference = left[i].getIntValue() - right[i].getIntValue();
        if (difference != 0)
            return difference;
    }
    return 0;
}

juce::String ElfDependencies::highestGlibcVersion() const
{
    // Kept without its prefix, "GLIBC_2.14" becoming "2.14". Names with anything but digits and
    // dots after the prefix, such as GLIBC_PRIVATE, have no number to rank and are skipped.
    juce::String highest;
    for (const auto& [library, versions] : versionsNeeded)
        for (const auto& version : versions)
            if (version.startsWith ("GLIBC_") && version.substring (6).containsOnly ("0123456789.")
                && (highest.isEmpty() || compareVersions (version.substring (6), highest) > 0))
                highest = version.substring (6);
    return highest;
}

#include "RegularFile.h"

#if JUCE_WINDOWS
 #include <windows.h>
#else
 #include <sys/stat.h>
#endif

bool isRegularFile (const juce::File& file)
{
    const auto path = file.getFullPathName();

    if (path.isEmpty())
        return false;

   #if JUCE_WINDOWS
    // Pipes, consoles, serial ports and volumes are reached through the device namespace;
    // a long path ("\\?\C:\...") is still an ordinary one.
    if (path.startsWith ("\\\\.\\") || path.startsWith ("//./"))
        return false;

    WIN32_FILE_ATTRIBUTE_DATA attributes;

    if (! GetFileAttributesExW (path.toWideCharPointer(), GetFileExInfoStandard, &attributes))
        return false;

    return (attributes.dwFileAttributes & (FILE_ATTRIBUTE_DIRECTORY | FILE_ATTRIBUTE_DEVICE)) == 0;
   #else
    struct stat status;
    return stat (path.toRawUTF8(), &status) == 0 && S_ISREG (status.st_mode);
   #endif
}

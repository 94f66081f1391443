/* Ahead of libjpeg's own jpeglib.h in the Windows build. JUCE includes <jpeglib.h> inside a
   namespace of its own and then names that namespace's boolean; with MinGW, windows.h has
   already declared a global boolean, so libjpeg's jmorecfg.h declares none and JUCE's name
   would be missing. Declaring libjpeg's type (unsigned char on Windows) here, where JUCE
   includes us, fills the gap without touching JUCE's files. */
typedef unsigned char boolean;
#include_next <jpeglib.h>

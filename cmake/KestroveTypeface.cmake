# The editor's own typeface, DejaVu Sans regular and bold, embedded in the module as binary
# data so that the editor draws the same on every machine, whatever fonts it has installed.
#
# The defaults are where Debian's fonts-dejavu-core puts the files (scripts/install-deps.sh
# installs it); on macOS or for a Windows cross-build, point the variables at the same files.
set(KESTROVE_TYPEFACE_REGULAR "/usr/share/fonts/truetype/dejavu/DejaVuSans.ttf" CACHE FILEPATH
    "DejaVu Sans (regular) font file embedded as the editor's typeface")
set(KESTROVE_TYPEFACE_BOLD "/usr/share/fonts/truetype/dejavu/DejaVuSans-Bold.ttf" CACHE FILEPATH
    "DejaVu Sans Bold font file embedded as the editor's bold typeface")

foreach(face IN ITEMS REGULAR BOLD)
    if(NOT EXISTS "${KESTROVE_TYPEFACE_${face}}")
        message(FATAL_ERROR "No font file at KESTROVE_TYPEFACE_${face}=${KESTROVE_TYPEFACE_${face}}: "
            "install Debian's fonts-dejavu-core (scripts/install-deps.sh does) or set the variable "
            "to the DejaVu Sans file")
    endif()
endforeach()

# Copied under fixed names, so that the resource names in the code do not depend on where the
# files came from; configure_file also re-runs CMake when a file changes.
set(kestrove_typeface_dir "${CMAKE_CURRENT_BINARY_DIR}/typeface")
configure_file("${KESTROVE_TYPEFACE_REGULAR}" "${kestrove_typeface_dir}/EditorSans.ttf" COPYONLY)
configure_file("${KESTROVE_TYPEFACE_BOLD}" "${kestrove_typeface_dir}/EditorSansBold.ttf" COPYONLY)

juce_add_binary_data(kestrove_typeface
    HEADER_NAME KestroveTypefaceData.h
    NAMESPACE KestroveTypefaceData
    SOURCES
        "${kestrove_typeface_dir}/EditorSans.ttf"
        "${kestrove_typeface_dir}/EditorSansBold.ttf")

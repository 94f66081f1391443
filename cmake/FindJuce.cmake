# Finds JUCE: a source tree given in KESTROVE_JUCE_DIR (for macOS or a newer JUCE),
# else Debian's juce-modules-source package, whose version file accepts only 7.0.5.
set(KESTROVE_JUCE_DIR "" CACHE PATH "Path to a JUCE source tree; empty uses the installed JUCE 7.0.5 package")

if(KESTROVE_JUCE_DIR)
    add_subdirectory("${KESTROVE_JUCE_DIR}" "${CMAKE_BINARY_DIR}/JUCE" EXCLUDE_FROM_ALL)
else()
    find_package(JUCE 7.0.5 CONFIG REQUIRED)
endif()

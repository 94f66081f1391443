# Finds JUCE: a source tree given in KESTROVE_JUCE_DIR (for macOS or a newer JUCE),
# else Debian's juce-modules-source package, whose version file accepts only 7.0.5.
set(KESTROVE_JUCE_DIR "" CACHE PATH "Path to a JUCE source tree; empty uses the installed JUCE 7.0.5 package")

# The portable build's Debian 11 root cannot run the JUCE package's juceaide (built against
# Debian 12's C library); it passes the same program started through Debian 12's own loader.
set(KESTROVE_JUCEAIDE "" CACHE FILEPATH "A juceaide to run instead of the JUCE package's")
if(KESTROVE_JUCEAIDE AND NOT TARGET juce::juceaide)
    add_executable(juce::juceaide IMPORTED)
    set_target_properties(juce::juceaide PROPERTIES IMPORTED_LOCATION "${KESTROVE_JUCEAIDE}")
endif()

if(KESTROVE_JUCE_DIR)
    add_subdirectory("${KESTROVE_JUCE_DIR}" "${CMAKE_BINARY_DIR}/JUCE" EXCLUDE_FROM_ALL)
else()
    find_package(JUCE 7.0.5 CONFIG REQUIRED)
endif()

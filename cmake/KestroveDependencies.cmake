# System codec libraries and shared compile settings.
#
# Debian's JUCE ships without its bundled FLAC, Ogg Vorbis, PNG and JPEG sources, so every target
# that compiles juce_audio_formats or juce_graphics uses the system libraries instead, through
# kestrove_codecs. On Linux they are the system's (static archives in the portable build); for
# Windows they are the static libraries that scripts/windows-libs.sh cross-builds (their CMake
# packages bring FLAC__NO_DLL and the link order vorbisenc, vorbisfile, vorbis, ogg).
add_library(kestrove_codecs INTERFACE)
if(WIN32)
    find_package(FLAC CONFIG REQUIRED)
    find_package(Vorbis CONFIG REQUIRED)
    # zlib's static library, not the import library of a zlib1.dll that users would lack.
    set(ZLIB_USE_STATIC_LIBS ON)
    find_package(PNG REQUIRED)
    find_package(JPEG REQUIRED)
    find_package(ZLIB REQUIRED)
    target_link_libraries(kestrove_codecs INTERFACE
        Vorbis::vorbisenc Vorbis::vorbisfile FLAC::FLAC PNG::PNG JPEG::JPEG ZLIB::ZLIB)
    target_include_directories(kestrove_codecs SYSTEM BEFORE INTERFACE "${CMAKE_CURRENT_LIST_DIR}/windows-include")
elseif(KESTROVE_STATIC_LIBRARIES)
    # The portable build's static archives (cmake/KestroveStaticLibraries.cmake); the codecs'
    # headers are the system's.
    target_link_libraries(kestrove_codecs INTERFACE ${KESTROVE_STATIC_CODECS} ${KESTROVE_STATIC_IMAGES} m)
else()
    find_package(PkgConfig REQUIRED)
    pkg_check_modules(KESTROVE_CODECS REQUIRED IMPORTED_TARGET flac vorbis vorbisenc vorbisfile ogg libpng libjpeg)
    target_link_libraries(kestrove_codecs INTERFACE PkgConfig::KESTROVE_CODECS)
endif()

# Settings every target that compiles JUCE modules shares.
add_library(kestrove_juce_settings INTERFACE)
target_compile_definitions(kestrove_juce_settings INTERFACE
    JUCE_WEB_BROWSER=0
    JUCE_USE_CURL=0
    JUCE_VST3_CAN_REPLACE_VST2=0
    JUCE_DISPLAY_SPLASH_SCREEN=0
    JUCE_USE_MP3AUDIOFORMAT=1
    JUCE_USE_FLAC=1
    JUCE_USE_OGGVORBIS=1
    JUCE_INCLUDE_FLAC_CODE=0
    JUCE_INCLUDE_OGGVORBIS_CODE=0
    JUCE_STRICT_REFCOUNTEDPOINTER=1)
target_link_libraries(kestrove_juce_settings INTERFACE kestrove_codecs)

# Our own sources are held to JUCE's recommended warnings; JUCE's headers are included
# as system headers so their warnings stay out of our builds.
add_library(kestrove_warnings INTERFACE)
target_link_libraries(kestrove_warnings INTERFACE juce::juce_recommended_warning_flags)

# Sanitizer builds (used by the robustness checks); empty by default.
set(KESTROVE_SANITIZE "" CACHE STRING "Sanitizers to build with, e.g. address,undefined or thread")
if(KESTROVE_SANITIZE)
    add_compile_options(-fsanitize=${KESTROVE_SANITIZE} -fno-omit-frame-pointer -g)
    add_link_options(-fsanitize=${KESTROVE_SANITIZE})
endif()

# The fuzz build (clang only): libFuzzer's coverage, ASan and UBSan in every target; the fuzz
# targets of tests/fuzz alone link libFuzzer's driver. Used in a tree of its own.
option(KESTROVE_FUZZ "Build the libFuzzer targets instead of the tests (needs clang)" OFF)
if(KESTROVE_FUZZ)
    if(NOT CMAKE_CXX_COMPILER_ID MATCHES "Clang")
        message(FATAL_ERROR "KESTROVE_FUZZ needs clang: configure with -DCMAKE_CXX_COMPILER=clang++")
    endif()
    add_compile_options(-fsanitize=fuzzer-no-link,address,undefined -fno-omit-frame-pointer -g)
    add_link_options(-fsanitize=address,undefined)
endif()

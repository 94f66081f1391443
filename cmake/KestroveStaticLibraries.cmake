# The portable Linux build (scripts/build-portable.sh, in a Debian 11 root) links the codec,
# image and font libraries and the C++ runtime statically, so that the bundle and the app need
# nothing of the system but glibc 2.31 or newer (and ALSA for the app; JUCE opens the X11 and
# JACK libraries at run time). The codecs' archives are Debian's own (from their -dev
# packages); zlib, libpng, libjpeg and FreeType are position-independent builds of Debian's
# sources (scripts/portable-libs.sh), found first on CMAKE_PREFIX_PATH, as Debian's archives
# of those four cannot go into a shared module. Included before JUCE is found: JUCE's targets
# for FreeType and the image libraries have to be ours.
option(KESTROVE_STATIC_LIBRARIES
    "Link the codec, image and font libraries and the C++ runtime statically (the portable Linux build)" OFF)
if(NOT KESTROVE_STATIC_LIBRARIES)
    return()
endif()
if(NOT CMAKE_SYSTEM_NAME STREQUAL "Linux")
    message(FATAL_ERROR "KESTROVE_STATIC_LIBRARIES is for the Linux build")
endif()

# The full paths of static archives, in the order given (each before the libraries it uses,
# as the linker reads archives once), or a clear error for one that is missing.
function(kestrove_static_archives out_var)
    set(archives)
    foreach(name IN LISTS ARGN)
        find_library(KESTROVE_STATIC_${name} NAMES "lib${name}.a")
        if(NOT KESTROVE_STATIC_${name})
            message(FATAL_ERROR "No static archive lib${name}.a: install the library's -dev package")
        endif()
        list(APPEND archives "${KESTROVE_STATIC_${name}}")
    endforeach()
    set(${out_var} "${archives}" PARENT_SCOPE)
endfunction()

kestrove_static_archives(KESTROVE_STATIC_CODECS vorbisenc vorbisfile vorbis FLAC ogg)
kestrove_static_archives(KESTROVE_STATIC_IMAGES png16 jpeg z)
kestrove_static_archives(KESTROVE_STATIC_FREETYPE freetype z)

# JUCE (Debian's 7.0.5) links FreeType, libpng and libjpeg through pkg-config targets of its
# own, which take the shared libraries; it makes each one only if it does not exist yet. Made
# here first, under the names JUCE gives them, they link the archives instead.
find_package(PkgConfig REQUIRED)
pkg_check_modules(KESTROVE_FREETYPE REQUIRED freetype2)
pkg_check_modules(KESTROVE_IMAGES REQUIRED libpng libjpeg)
foreach(juce_target IN ITEMS juce_graphics_LINUX_DEPS JUCE_IMG_LINUX_DEPS)
    add_library(pkgconfig_${juce_target} INTERFACE)
    add_library(juce::pkgconfig_${juce_target} ALIAS pkgconfig_${juce_target})
endforeach()
target_include_directories(pkgconfig_juce_graphics_LINUX_DEPS INTERFACE ${KESTROVE_FREETYPE_INCLUDE_DIRS})
target_link_libraries(pkgconfig_juce_graphics_LINUX_DEPS INTERFACE ${KESTROVE_STATIC_FREETYPE} m)
target_include_directories(pkgconfig_JUCE_IMG_LINUX_DEPS INTERFACE ${KESTROVE_IMAGES_INCLUDE_DIRS})
target_link_libraries(pkgconfig_JUCE_IMG_LINUX_DEPS INTERFACE ${KESTROVE_STATIC_IMAGES} m)

# juce_core links zlib by its bare name, "z", which the linker would find as the shared library;
# a target of that name is what CMake links for it instead.
add_library(z STATIC IMPORTED GLOBAL)
set_target_properties(z PROPERTIES IMPORTED_LOCATION "${KESTROVE_STATIC_z}")

# The C++ runtime in every module and program; only the shared libraries a file uses named in
# it (JUCE's ALSA is the app's, not the bundle's); the released files without their symbol tables.
add_link_options(-static-libstdc++ -static-libgcc -Wl,--as-needed "$<$<CONFIG:Release>:-s>")

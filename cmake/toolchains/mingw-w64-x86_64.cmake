# Cross-compiles for Windows x64 with Debian's MinGW-w64 GCC (posix thread model, for std::thread
# and std::mutex).
#
# KESTROVE_WINDOWS_DEPS_DIR is the install folder of the codec and image libraries that
# scripts/windows-libs.sh cross-builds; library and header look-ups see only it and the MinGW
# sysroot, never the build machine's Linux libraries. Packages are looked up there too; JUCE's
# CMake config belongs to the build machine and is passed in as JUCE_DIR.
set(CMAKE_SYSTEM_NAME Windows)
set(CMAKE_SYSTEM_PROCESSOR AMD64)

set(mingw_triple x86_64-w64-mingw32)
set(CMAKE_C_COMPILER ${mingw_triple}-gcc-posix)
set(CMAKE_CXX_COMPILER ${mingw_triple}-g++-posix)
set(CMAKE_RC_COMPILER ${mingw_triple}-windres)
set(CMAKE_AR ${mingw_triple}-gcc-ar-posix CACHE FILEPATH "Archiver")
set(CMAKE_RANLIB ${mingw_triple}-gcc-ranlib-posix CACHE FILEPATH "Ranlib")

set(KESTROVE_WINDOWS_DEPS_DIR "" CACHE PATH "Install folder of the cross-built codec and image libraries")
list(APPEND CMAKE_TRY_COMPILE_PLATFORM_VARIABLES KESTROVE_WINDOWS_DEPS_DIR)

set(CMAKE_FIND_ROOT_PATH /usr/${mingw_triple})
if(KESTROVE_WINDOWS_DEPS_DIR)
    list(APPEND CMAKE_FIND_ROOT_PATH "${KESTROVE_WINDOWS_DEPS_DIR}")
    list(APPEND CMAKE_PREFIX_PATH "${KESTROVE_WINDOWS_DEPS_DIR}")
endif()
set(CMAKE_FIND_ROOT_PATH_MODE_PROGRAM NEVER)
set(CMAKE_FIND_ROOT_PATH_MODE_LIBRARY ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_INCLUDE ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_PACKAGE ONLY)

# The C and C++ runtimes and winpthreads linked in, so that the module and the programs import
# only DLLs that every Windows machine has.
foreach(kind EXE SHARED MODULE)
    set(CMAKE_${kind}_LINKER_FLAGS_INIT "-static -static-libgcc -static-libstdc++")
endforeach()

# The released module without its symbol tables: 6 MB instead of 13.
set(CMAKE_MODULE_LINKER_FLAGS_RELEASE_INIT "-s")

# CTest and test discovery run the Windows programs through Wine, by a script that starts a
# program once more when Wine started nothing at all.
find_program(KESTROVE_WINE wine)
if(KESTROVE_WINE)
    set(CMAKE_CROSSCOMPILING_EMULATOR "${CMAKE_CURRENT_LIST_DIR}/../../scripts/wine-run.sh")
endif()

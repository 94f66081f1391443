// What the Windows build must be, beyond what every platform's tests check: the module
// exports exactly the Windows VST3 entry points and imports only DLLs that every Windows 10
// machine has (the C and C++ runtimes, winpthreads and the codec libraries are linked in),
// read from the module's own PE headers; the bundle's editor, opened by a host in a real
// window (under Wine, on Xvfb), paints the picture kept for the Linux build; and the
// standalone app, Kestrove.exe, opens its window and closes when asked. In the Linux tree
// each test is skipped with the reason; the Linux bundle's exports are checked by
// Vst3Factory.ExportsOnlyTheModuleEntryPoints, its picture by ReferenceImage and its app by
// StandaloneApp (kestrove-x11-tests).

#include "EditorScreenshot.h"
#include "HostedPluginFixture.h"

#include <juce_core/juce_core.h>
#include <juce_graphics/juce_graphics.h>

#include <gtest/gtest.h>

#if JUCE_WINDOWS
 #include <windows.h>

 #include <cwchar>
 #include <string>
#endif

namespace
{
#if JUCE_WINDOWS
/** The built module mapped as an image, without running its code, and its PE tables. */
struct MappedModule
{
    MappedModule()
        : module (LoadLibraryExW (juce::String (KESTROVE_TEST_SHARED_OBJECT).toWideCharPointer(), nullptr, DONT_RESOLVE_DLL_REFERENCES))
    {
    }

    ~MappedModule()
    {
        if (module != nullptr)
            FreeLibrary (module);
    }

    const BYTE* base() const { return reinterpret_cast<const BYTE*> (module); }

    const IMAGE_DATA_DIRECTORY& directory (int index) const
    {
        const auto* dos = reinterpret_cast<const IMAGE_DOS_HEADER*> (base());
        const auto* nt = reinterpret_cast<const IMAGE_NT_HEADERS64*> (base() + dos->e_lfanew);
        return nt->OptionalHeader.DataDirectory[index];
    }

    juce::StringArray exportedNames() const
    {
        juce::StringArray names;
        const auto& entry = directory (IMAGE_DIRECTORY_ENTRY_EXPORT);
        if (entry.VirtualAddress == 0)
            return names;
        const auto* exports = reinterpret_cast<const IMAGE_EXPORT_DIRECTORY*> (base() + entry.VirtualAddress);
        const auto* nameOffsets = reinterpret_cast<const DWORD*> (base() + exports->AddressOfNames);
        for (DWORD i = 0; i < exports->NumberOfNames; ++i)
            names.add (reinterpret_cast<const char*> (base() + nameOffsets[i]));
        exportedFunctions = (int) exports->NumberOfFunctions;
        return names;
    }

    /** The DLLs the module imports from, loaded at once or delay-loaded. */
    juce::StringArray importedLibraries() const
    {
        juce::StringArray names;
        const auto& entry = directory (IMAGE_DIRECTORY_ENTRY_IMPORT);
        if (entry.VirtualAddress != 0)
            for (auto* import = reinterpret_cast<const IMAGE_IMPORT_DESCRIPTOR*> (base() + entry.VirtualAddress); import->Name != 0; ++import)
                names.add (reinterpret_cast<const char*> (base() + import->Name));

        const auto& delayed = directory (IMAGE_DIRECTORY_ENTRY_DELAY_IMPORT);
        if (delayed.VirtualAddress != 0)
            for (auto* import = reinterpret_cast<const IMAGE_DELAYLOAD_DESCRIPTOR*> (base() + delayed.VirtualAddress); import->DllNameRVA != 0; ++import)
                names.add (reinterpret_cast<const char*> (base() + import->DllNameRVA));
        return names;
    }

    HMODULE module;
    mutable int exportedFunctions = -1;
};
#endif
} // namespace

TEST (WindowsPlatform, ModuleExportsExactlyTheVst3EntryPoints)
{
   #if JUCE_WINDOWS
    MappedModule module;
    ASSERT_NE (module.module, nullptr) << "cannot map " << KESTROVE_TEST_SHARED_OBJECT;

    auto names = module.exportedNames();
    names.sort (false);
    EXPECT_EQ (names.joinIntoString (" "), "ExitDll GetPluginFactory InitDll");
    EXPECT_EQ (module.exportedFunctions, 3) << "nothing is exported by ordinal alone";
   #else
    GTEST_SKIP() << "checks a Windows DLL's export table; this is the Linux build";
   #endif
}

TEST (WindowsPlatform, ModuleImportsOnlyDllsThatEveryWindowsHas)
{
   #if JUCE_WINDOWS
    // Windows 10's own DLLs that JUCE's GUI, audio, file and network code call into. MinGW's
    // runtimes (libstdc++-6, libgcc_s_seh-1, libwinpthread-1) and zlib1 are not among them: a
    // user would have to install them.
    const juce::StringArray everyWindowsHas { "advapi32.dll", "comctl32.dll", "comdlg32.dll", "crypt32.dll", "d2d1.dll",
                                              "dwmapi.dll",   "dwrite.dll",   "dxgi.dll",     "gdi32.dll",   "imm32.dll",
                                              "kernel32.dll", "msvcrt.dll",   "ole32.dll",    "oleaut32.dll", "opengl32.dll",
                                              "rpcrt4.dll",   "setupapi.dll", "shell32.dll",  "shlwapi.dll", "user32.dll",
                                              "uxtheme.dll",  "version.dll",  "wininet.dll",  "winmm.dll",   "ws2_32.dll",
                                              "wsock32.dll" };

    MappedModule module;
    ASSERT_NE (module.module, nullptr) << "cannot map " << KESTROVE_TEST_SHARED_OBJECT;

    const auto imported = module.importedLibraries();
    EXPECT_FALSE (imported.isEmpty());
    for (const auto& name : imported)
        EXPECT_TRUE (everyWindowsHas.contains (name.toLowerCase())) << "the module imports " << name
                                                                    << ", which a Windows machine may not have";
   #else
    GTEST_SKIP() << "checks a Windows DLL's import table; this is the Linux build";
   #endif
}

TEST (WindowsPlatform, RealTimeChecksRunOnLinuxOnly)
{
    // Said here so that the Windows run shows it rather than leaving the suite out silently.
   #if ! JUCE_WINDOWS
    GTEST_SKIP() << "this is the Linux build, where kestrove-rt-tests runs them";
   #endif
    GTEST_SKIP() << "kestrove-rt-tests counts the audio thread's allocations and locks by replacing malloc and "
                    "pthread's locks through ELF symbol interposition, which has no Windows counterpart; "
                    "it runs in the Linux suites";
}

TEST (WindowsPlatform, BundleEditorInARealWindowPaintsTheReferencePicture)
{
   #if JUCE_WINDOWS
    /** A pixel differs when a channel is off by more than this (as in ReferenceImage)... */
    constexpr int channelTolerance = 24;
    /** ...and GDI's text differs from FreeType's at the glyphs' edges: 2590 pixels measured
        under Wine 8.0 with the embedded DejaVu Sans, all in text, as many as ReferenceImage's
        in-process picture. Shapes, colours, layout and a window that never painted still show. */
    constexpr int differingPixelsAllowed = 3000;

    auto plugin = loadBuiltPlugin();
    ASSERT_NE (plugin, nullptr);

    const auto folder = juce::File (juce::SystemStats::getEnvironmentVariable ("KESTROVE_TEST_TMP",
                                                                               juce::File::getSpecialLocation (juce::File::tempDirectory).getFullPathName()))
                            .getChildFile ("windows-editor");
    const auto screenshot = folder.getChildFile ("bundle-editor.png");
    const auto error = kestrove_host::saveEditorScreenshot (*plugin, screenshot);
    ASSERT_TRUE (error.isEmpty()) << error;

    const auto actual = juce::ImageFileFormat::loadFrom (screenshot);
    const auto referenceFile = juce::File (KESTROVE_TEST_REFERENCE_DIR).getChildFile ("editor-default.png");
    const auto reference = juce::ImageFileFormat::loadFrom (referenceFile);
    ASSERT_TRUE (actual.isValid());
    ASSERT_TRUE (reference.isValid()) << referenceFile.getFullPathName();
    ASSERT_EQ (actual.getWidth(), reference.getWidth());
    ASSERT_EQ (actual.getHeight(), reference.getHeight());

    int differing = 0;
    for (int y = 0; y < actual.getHeight(); ++y)
        for (int x = 0; x < actual.getWidth(); ++x)
        {
            const auto a = actual.getPixelAt (x, y);
            const auto b = reference.getPixelAt (x, y);
            const int distance = std::max ({ std::abs (a.getRed() - b.getRed()), std::abs (a.getGreen() - b.getGreen()),
                                             std::abs (a.getBlue() - b.getBlue()) });
            differing += distance > channelTolerance ? 1 : 0;
        }

    std::cout << differing << " of " << actual.getWidth() * actual.getHeight() << " pixels differ from "
              << referenceFile.getFullPathName() << " (picture: " << screenshot.getFullPathName() << ")" << std::endl;
    EXPECT_LE (differing, differingPixelsAllowed);
   #else
    GTEST_SKIP() << "the Linux editor's picture is checked by ReferenceImage.DefaultEditorMatchesTheKeptPicture";
   #endif
}

#if JUCE_WINDOWS
/** The shown top-level window of a process with the given title, or none. */
HWND shownWindowOf (DWORD processId, const wchar_t* title)
{
    struct Search
    {
        DWORD processId;
        const wchar_t* title;
        HWND found = nullptr;
    } search { processId, title };

    EnumWindows ([] (HWND window, LPARAM parameter) -> BOOL
                 {
                     auto& wanted = *reinterpret_cast<Search*> (parameter);
                     DWORD owner = 0;
                     GetWindowThreadProcessId (window, &owner);
                     wchar_t text[64] {};
                     GetWindowTextW (window, text, 64);
                     if (owner == wanted.processId && IsWindowVisible (window) && std::wcscmp (text, wanted.title) == 0)
                     {
                         wanted.found = window;
                         return FALSE;
                     }
                     return TRUE;
                 },
                 reinterpret_cast<LPARAM> (&search));
    return search.found;
}
#endif

TEST (WindowsPlatform, StandaloneAppOpensItsWindowAndClosesWhenAsked)
{
   #if JUCE_WINDOWS
    constexpr DWORD startTimeoutMs = 60000;  // Wine's first window in a fresh process is slow
    constexpr DWORD closeTimeoutMs = 20000;

    std::wstring commandLine = L"\"" + std::wstring (juce::String (KESTROVE_TEST_APP).toWideCharPointer()) + L"\"";
    STARTUPINFOW startup {};
    startup.cb = sizeof (startup);
    PROCESS_INFORMATION process {};
    ASSERT_TRUE (CreateProcessW (nullptr, commandLine.data(), nullptr, nullptr, FALSE, 0, nullptr, nullptr, &startup, &process))
        << "cannot start " << KESTROVE_TEST_APP << " (error " << GetLastError() << ")";

    HWND window = nullptr;
    for (DWORD waited = 0; window == nullptr && waited < startTimeoutMs; waited += 100)
    {
        if (WaitForSingleObject (process.hProcess, 100) == WAIT_OBJECT_0)
            break;
        window = shownWindowOf (process.dwProcessId, L"Kestrove");
    }
    EXPECT_NE (window, nullptr) << "Kestrove.exe showed no window titled \"Kestrove\"";

    // Closed as the title bar's close button closes it: it ends by itself, with exit code 0.
    if (window != nullptr)
        PostMessageW (window, WM_CLOSE, 0, 0);
    const bool ended = WaitForSingleObject (process.hProcess, closeTimeoutMs) == WAIT_OBJECT_0;
    EXPECT_TRUE (ended) << "Kestrove.exe did not end when its window was closed";
    DWORD exitCode = 1;
    if (! ended)
        TerminateProcess (process.hProcess, 1);
    else
        GetExitCodeProcess (process.hProcess, &exitCode);
    EXPECT_EQ (exitCode, 0u);
    CloseHandle (process.hThread);
    CloseHandle (process.hProcess);
   #else
    GTEST_SKIP() << "the Linux app is started on a desktop by StandaloneApp (kestrove-x11-tests)";
   #endif
}

TEST (WindowsPlatform, RealDragOutRunsOnLinuxOnly)
{
    // Said here so that the Windows run shows it rather than leaving the suite out silently.
   #if ! JUCE_WINDOWS
    GTEST_SKIP() << "this is the Linux build, where kestrove-x11-tests runs it";
   #endif
    GTEST_SKIP() << "kestrove-x11-tests drags the build out of a real editor window with X11's XTest and XDND; "
                    "the in-process drag tests run here, the drag through the desktop in the Linux suite";
}

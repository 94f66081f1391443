/*
 * Loads the built plug-in bundle as a bare shared library and checks what its factory tells a host
 * and which symbols it exports. Two sets of helpers with the same signatures hide the platform's
 * loader calls, so OpenedModule is written once. Its constructor loads the library, enters the
 * module and fetches the factory; its destructor undoes these steps in reverse. The first test
 * compares the reported class IDs with ones that classId lays out byte by byte, while the second
 * runs nm on the file itself.
 */
#include "HostedPluginFixture.h"

#include <juce_core/juce_core.h>

#include <pluginterfaces/base/ipluginbase.h>

#include <gtest/gtest.h>

#include <cstring>

#if JUCE_WINDOWS
 #include <windows.h>
#else
 #include <dlfcn.h>
#endif

/** The bundle's raw VST3 factory, opened exactly as a host's module loader does: dlopen and
    ModuleEntry/ModuleExit on Linux, LoadLibrary and InitDll/ExitDll on Windows. */
namespace
{
using GetFactoryFunction = Steinberg::IPluginFactory* (*) ();

#if JUCE_WINDOWS
using InitFunction = bool (*)();
using ExitFunction = bool (*)();

void* openLibrary() { return LoadLibraryW (builtModulePath().toWideCharPointer()); }
void* findSymbol (void* handle, const char* name) { return reinterpret_cast<void*> (GetProcAddress (static_cast<HMODULE> (handle), name)); }
void closeLibrary (void* handle) { FreeLibrary (static_cast<HMODULE> (handle)); }
juce::String openError() { return "LoadLibrary failed with error " + juce::String ((int) GetLastError()); }
bool enterModule (void* handle) { auto init = reinterpret_cast<InitFunction> (findSymbol (handle, "InitDll")); return init != nullptr && init(); }
ExitFunction findModuleExit (void* handle) { return reinterpret_cast<ExitFunction> (findSymbol (handle, "ExitDll")); }
#else
using ModuleEntryFunction = bool (*) (void*);
using ExitFunction = bool (*)();

// RTLD_NOW binds the module's undefined functions at load, so a missing one fails here and not at
// a first call; RTLD_LOCAL keeps its symbols out of the lookups of libraries loaded later.
void* openLibrary() { return dlopen (builtModulePath().toRawUTF8(), RTLD_NOW | RTLD_LOCAL); }
void* findSymbol (void* handle, const char* name) { return dlsym (handle, name); }
void closeLibrary (void* handle) { dlclose (handle); }
// dlerror clears its message when read and returns null when there is none, so it is called once
// and the result kept.
juce::String openError() { const char* error = dlerror(); return error != nullptr ? error : ""; }
bool enterModule (void* handle) { auto entry = reinterpret_cast<ModuleEntryFunction> (findSymbol (handle, "ModuleEntry")); return entry != nullptr && entry (handle); }
ExitFunction findModuleExit (void* handle) { return reinterpret_cast<ExitFunction> (findSymbol (handle, "ModuleExit")); }
#endif

// Holds the library open and one reference to the factory. A failed load leaves handle null and
// fills error; a missing symbol or a refused entry leaves factory null and error empty, so a test
// checks handle first and then factory.
struct OpenedModule
{
    OpenedModule()
    {
        handle = openLibrary();
        if (handle == nullptr)
        {
            error = openError();
            return;
        }

        auto getFactory = reinterpret_cast<GetFactoryFunction> (findSymbol (handle, "GetPluginFactory"));
        moduleExit = findModuleExit (handle);
        // The exit function is looked up before the module is entered, so a module that could not
        // be left again is not entered.
        if (getFactory == nullptr || moduleExit == nullptr || ! enterModule (handle))
            return;

        factory = getFactory();
    }

    ~OpenedModule()
    {
        // The factory's code lives in the library, so the reference goes back before the module
        // exits, and the unload comes last.
        if (factory != nullptr)
            factory->release();
        // moduleExit is set even when the entry failed; a non-null factory shows that it
        // succeeded.
        if (moduleExit != nullptr && factory != nullptr)
            moduleExit();
        if (handle != nullptr)
            closeLibrary (handle);
    }

    void* handle = nullptr;
    ExitFunction moduleExit = nullptr;
    Steinberg::IPluginFactory* factory = nullptr;
    juce::String error;
};

// Lays out the words most significant byte first, so 0xABCDEF01 becomes AB CD EF 01, then four
// characters of each code. Both strings need at least four characters.
std::array<unsigned char, 16> classId (juce::uint32 word1, juce::uint32 word2, const char* manufacturer, const char* plugin)
{
    std::array<unsigned char, 16> id {};
    for (int i = 0; i < 4; ++i)
    {
        id[(size_t) i] = (unsigned char) (word1 >> (24 - 8 * i));
        id[(size_t) (4 + i)] = (unsigned char) (word2 >> (24 - 8 * i));
        id[(size_t) (8 + i)] = (unsigned char) manufacturer[i];
        id[(size_t) (12 + i)] = (unsigned char) plugin[i];
    }
   #if JUCE_WINDOWS
    // The SDK keeps a UID as a COM GUID on Windows: the first word, then the second word's two
    // halves, each least significant byte first; the last eight bytes as they are.
    std::swap (id[0], id[3]);
    std::swap (id[1], id[2]);
    // 0x9182FAEB, stored above as 91 82 FA EB, becomes 82 91 EB FA.
    std::swap (id[4], id[5]);
    std::swap (id[6], id[7]);
   #endif
    return id;
}

std::array<unsigned char, 16> toArray (const Steinberg::TUID tuid)
{
    std::array<unsigned char, 16> id {};
    std::memcpy (id.data(), tuid, id.size());
    return id;
}
} // namespace

TEST (Vst3Factory, FactoryAndClassInformation)
{
    OpenedModule module;
    ASSERT_NE (module.handle, nullptr) << module.error;
    ASSERT_NE (module.factory, nullptr);

    Steinberg::PFactoryInfo factoryInfo;
    ASSERT_EQ (module.factory->getFactoryInfo (&factoryInfo), Steinberg::kResultOk);
    EXPECT_STREQ (factoryInfo.vendor, "Halvorine");
    EXPECT_STREQ (factoryInfo.url, "");
    EXPECT_STREQ (factoryInfo.email, "");
    EXPECT_EQ (factoryInfo.flags, 16);  // Unicode class information

    ASSERT_EQ (module.factory->countClasses(), 2);

    Steinberg::IPluginFactory2* factory2 = nullptr;
    ASSERT_EQ (module.factory->queryInterface (INLINE_UID_OF (Steinberg::IPluginFactory2), reinterpret_cast<void**> (&factory2)),
               Steinberg::kResultOk);
    ASSERT_NE (factory2, nullptr);

    struct ExpectedClass
    {
        const char* category;
        std::array<unsigned char, 16> id;
    };

    // Listed in the factory's own class order, because the loop uses one index for both; the two
    // IDs differ only in the second word.
    const ExpectedClass expected[] = {
        { "Audio Module Class", classId (0xABCDEF01, 0x9182FAEB, "Hlvr", "Kstv") },
        { "Component Controller Class", classId (0xABCDEF01, 0x1234ABCD, "Hlvr", "Kstv") },
    };

    for (Steinberg::int32 index = 0; index < 2; ++index)
    {
        Steinberg::PClassInfo2 info;
        ASSERT_EQ (factory2->getClassInfo2 (index, &info), Steinberg::kResultOk);
        const auto& want = expected[index];
        EXPECT_STREQ (info.category, want.category);
        EXPECT_EQ (toArray (info.cid), want.id) << "class " << index;
        EXPECT_EQ (info.cardinality, 0x7FFFFFFF);
        EXPECT_EQ (info.classFlags, 2u);  // simple mode supported
        EXPECT_STREQ (info.name, "Kestrove");
        EXPECT_STREQ (info.subCategories, "Instrument|Drum");
        EXPECT_STREQ (info.vendor, "Halvorine");
        EXPECT_STREQ (info.version, "0.1.0");
        EXPECT_STREQ (info.sdkVersion, "VST 3.8.0");

        Steinberg::PClassInfo plain;
        ASSERT_EQ (module.factory->getClassInfo (index, &plain), Steinberg::kResultOk);
        EXPECT_EQ (toArray (plain.cid), want.id);
    }

    // queryInterface added a reference, which must go back before module unloads the library at
    // the end of the test.
    factory2->release();
}

TEST (Vst3Factory, ExportsOnlyTheModuleEntryPoints)
{
   #if JUCE_WINDOWS
    GTEST_SKIP() << "nm reads ELF only; WindowsPlatform.ModuleExportsExactlyTheVst3EntryPoints checks the DLL's exports";
   #endif
    juce::ChildProcess nm;
    ASSERT_TRUE (nm.start (juce::StringArray { "nm", "-D", "--defined-only", builtModulePath() }));
    const auto output = nm.readAllProcessOutput();
    ASSERT_EQ (nm.getExitCode(), 0u) << output;

    juce::StringArray exported;
    for (const auto& line : juce::StringArray::fromLines (output))
    {
        const auto fields = juce::StringArray::fromTokens (line, " ", "");
        // nm prints a defined symbol as address, type and name; shorter lines name no symbol and
        // are left out.
        if (fields.size() >= 3)
            exported.add (fields[fields.size() - 1]);
    }
    exported.sort (false);

    EXPECT_EQ (exported.joinIntoString (" "), "GetPluginFactory ModuleEntry ModuleExit");
}

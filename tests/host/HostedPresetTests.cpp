// Presets through the built bundle and JUCE's VST3 hosting: a file the plug-in's code writes is
// what Steinberg's own preset-file code writes for the same state, byte for byte, and a host
// that applies it (VST3PluginFormat::setStateFromVSTPresetFile) gets every parameter and the
// sample path back.

#include "HostedPluginFixture.h"
#include "PresetFile.h"

// Steinberg's code as JUCE's hosting compiles it, in Steinberg's own namespace.
#include <public.sdk/source/common/memorystream.h>
#include <public.sdk/source/vst/vstpresetfile.h>

namespace
{
constexpr const char* keptSamplePath = "/nowhere/kestrove/preset snare.wav";

/** A bundle instance with a sound of its own and a sample path that no machine has. */
std::unique_ptr<juce::AudioPluginInstance> shapedPlugin()
{
    auto source = loadBuiltPlugin();
    if (source == nullptr)
        return nullptr;
    source->setCurrentProgram (7);
    setHosted (*source, "decay", "275");
    setHosted (*source, "snareType", "Snare + clap");
    setHosted (*source, "mono", "on");
    setHosted (*source, "pitchRise", "-5");
    setHosted (*source, "variation", "6");

    auto shaped = loadBuiltPlugin();
    if (shaped == nullptr)
        return nullptr;
    const auto host = hostStateWithComponent (withSamplePath (*source, keptSamplePath));
    shaped->setStateInformation (host.getData(), (int) host.getSize());
    return shaped;
}

/** A host applying a .vstpreset through the hosting call named for it. JUCE marks it
    deprecated in favour of the extensions visitor's setPreset, which it calls. */
bool applyVstPreset (juce::AudioPluginInstance& plugin, const juce::MemoryBlock& preset)
{
    JUCE_BEGIN_IGNORE_WARNINGS_GCC_LIKE ("-Wdeprecated-declarations")
    return juce::VST3PluginFormat::setStateFromVSTPresetFile (&plugin, preset);
    JUCE_END_IGNORE_WARNINGS_GCC_LIKE
}

/** What Steinberg's code writes for a host-made preset with meta-information added: the
    preset file class reads the host's file, writes the "Info" chunk after its last chunk and
    the chunk list after that. */
juce::MemoryBlock steinbergWithInfo (const juce::MemoryBlock& hostPreset, const juce::String& info)
{
    Steinberg::MemoryStream stream;
    Steinberg::int32 written = 0;
    stream.write (const_cast<void*> (hostPreset.getData()), (Steinberg::int32) hostPreset.getSize(), &written);

    Steinberg::Vst::PresetFile file (&stream);
    if (! file.readChunkList() || ! file.writeMetaInfo (info.toRawUTF8(), (Steinberg::int32) info.getNumBytesAsUTF8())
        || ! file.writeChunkList())
        return {};

    Steinberg::int64 end = 0;
    stream.tell (&end);
    return { stream.getData(), (size_t) end };
}
} // namespace

TEST (HostedPreset, TheFileIsByteForByteWhatSteinbergsCodeWritesForTheSameState)
{
    auto plugin = shapedPlugin();
    ASSERT_NE (plugin, nullptr);

    const auto hostPreset = kestrove_host::hostMadePreset (*plugin);
    ASSERT_GT (hostPreset.getSize(), 48u);
    const auto component = componentState (*plugin);

    const auto ours = PresetFile::write (component, "Snare & Clap <8>");
    const auto theirs = steinbergWithInfo (hostPreset, PresetFile::metaInformation ("Snare & Clap <8>"));
    ASSERT_GT (theirs.getSize(), hostPreset.getSize());
    EXPECT_EQ (ours, theirs);

    // The component state the plug-in puts there for itself is the host's, trailer and all.
    EXPECT_EQ (PresetFile::componentStateFor (PresetFile::pluginStateIn (component)), component);
}

TEST (HostedPreset, AHostAppliesThePlugInsPresetAndGetsEveryParameterAndTheSamplePathBack)
{
    auto source = shapedPlugin();
    ASSERT_NE (source, nullptr);
    const auto preset = PresetFile::write (componentState (*source), "Applied");

    auto target = loadBuiltPlugin();
    ASSERT_NE (target, nullptr);
    ASSERT_TRUE (applyVstPreset (*target, preset));

    for (auto* parameter : source->getParameters())
    {
        auto* hosted = dynamic_cast<juce::HostedAudioProcessorParameter*> (parameter);
        ASSERT_NE (hosted, nullptr);
        auto* restored = kestrove_host::findParameter (*target, hosted->getParameterID());
        ASSERT_NE (restored, nullptr) << hosted->getParameterID();
        EXPECT_EQ (restored->getCurrentValueAsText(), parameter->getCurrentValueAsText()) << parameter->getName (64);
    }
    EXPECT_EQ (hostedParameter (*target, "decay").getCurrentValueAsText(), "275 ms");
    EXPECT_EQ (target->getCurrentProgram(), 7);
    EXPECT_EQ (savedPluginXml (*target)->getStringAttribute ("samplePath"), keptSamplePath);
    EXPECT_EQ (componentState (*target), componentState (*source));
}

TEST (HostedPreset, AFileOfAnotherPlugInIsNotAppliedByTheHost)
{
    auto source = shapedPlugin();
    ASSERT_NE (source, nullptr);
    auto preset = PresetFile::write (componentState (*source), "Elsewhere");
    std::memcpy (juce::addBytesToPointer (preset.getData(), 8), "0123456789ABCDEF0123456789ABCDEF", 32);

    auto target = loadBuiltPlugin();
    ASSERT_NE (target, nullptr);
    const auto before = componentState (*target);
    EXPECT_FALSE (applyVstPreset (*target, preset));
    EXPECT_EQ (componentState (*target), before);
}

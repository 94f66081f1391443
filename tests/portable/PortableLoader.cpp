// kestrove-portable-loader: the smallest VST3 host that plays a build, for checking a module
// on a system other than the one that built it (the portable archive's in a Debian 11 root).
// It needs nothing but the C library, the C++ runtime and the VST3 interface headers: no JUCE,
// so that whatever fails to load is the module, not the host.
//
//     kestrove-portable-loader MODULE.so OUTPUT.f32 HOLD_SECONDS TOTAL_SECONDS [STATE]
//
// Opens the module as a host's module loader does (dlopen, ModuleEntry, GetPluginFactory),
// creates the audio component, restores the component state read from the file STATE if one is
// given, and plays note 60 at velocity 110 from the first sample, released after HOLD_SECONDS,
// at 140 BPM, 48 kHz, in blocks of 512 samples, for TOTAL_SECONDS. Writes the stereo output
// interleaved as 32-bit floats (native byte order) to OUTPUT. Exits 0 on success, else 1 with
// a line on standard error.

#include <pluginterfaces/base/ibstream.h>
#include <pluginterfaces/base/ipluginbase.h>
#include <pluginterfaces/vst/ivstaudioprocessor.h>
#include <pluginterfaces/vst/ivstcomponent.h>
#include <pluginterfaces/vst/ivstevents.h>
#include <pluginterfaces/vst/ivstprocesscontext.h>

#include <dlfcn.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

using namespace Steinberg;

namespace
{
constexpr double sampleRate = 48000.0;
constexpr int blockSize = 512;
constexpr double tempo = 140.0;
constexpr int16 noteNumber = 60;
constexpr float noteVelocity = 110.0f / 127.0f;  // the render tool's default velocity

int fail (const std::string& message)
{
    std::fprintf (stderr, "kestrove-portable-loader: %s\n", message.c_str());
    return 1;
}

/** The objects the host hands the plug-in live on the stack here; reference counting is
    answered but owns nothing. */
template <class Interface>
class Unowned : public Interface
{
public:
    tresult PLUGIN_API queryInterface (const TUID wanted, void** object) override
    {
        if (FUnknownPrivate::iidEqual (wanted, FUnknown_iid) || FUnknownPrivate::iidEqual (wanted, interfaceId()))
        {
            *object = this;
            return kResultOk;
        }
        *object = nullptr;
        return kNoInterface;
    }
    uint32 PLUGIN_API addRef() override { return 1; }
    uint32 PLUGIN_API release() override { return 1; }

private:
    static const TUID& interfaceId();
};

template <> const TUID& Unowned<Vst::IEventList>::interfaceId() { return Vst::IEventList_iid; }
template <> const TUID& Unowned<IBStream>::interfaceId() { return IBStream_iid; }

/** The block's note events. */
class EventList : public Unowned<Vst::IEventList>
{
public:
    int32 PLUGIN_API getEventCount() override { return (int32) events.size(); }
    tresult PLUGIN_API getEvent (int32 index, Vst::Event& event) override
    {
        if (index < 0 || index >= (int32) events.size())
            return kInvalidArgument;
        event = events[(size_t) index];
        return kResultOk;
    }
    tresult PLUGIN_API addEvent (Vst::Event& event) override
    {
        events.push_back (event);
        return kResultOk;
    }

    std::vector<Vst::Event> events;
};

Vst::Event noteEvent (bool on, int32 sampleOffset)
{
    Vst::Event event {};
    event.busIndex = 0;
    event.sampleOffset = sampleOffset;
    if (on)
    {
        event.type = Vst::Event::kNoteOnEvent;
        event.noteOn.channel = 0;
        event.noteOn.pitch = noteNumber;
        event.noteOn.velocity = noteVelocity;
        event.noteOn.noteId = -1;
    }
    else
    {
        event.type = Vst::Event::kNoteOffEvent;
        event.noteOff.channel = 0;
        event.noteOff.pitch = noteNumber;
        event.noteOff.velocity = 0.0f;
        event.noteOff.noteId = -1;
    }
    return event;
}

/** A saved component state, read back by the plug-in. */
class MemoryStream : public Unowned<IBStream>
{
public:
    explicit MemoryStream (std::vector<char> bytes) : data (std::move (bytes)) {}

    tresult PLUGIN_API read (void* buffer, int32 numBytes, int32* numBytesRead) override
    {
        const auto count = (int32) std::min<int64> (numBytes, (int64) data.size() - position);
        if (count > 0)
            std::memcpy (buffer, data.data() + position, (size_t) count);
        position += std::max<int32> (count, 0);
        if (numBytesRead != nullptr)
            *numBytesRead = std::max<int32> (count, 0);
        return kResultOk;
    }
    tresult PLUGIN_API write (void*, int32, int32*) override { return kNotImplemented; }
    tresult PLUGIN_API seek (int64 pos, int32 mode, int64* result) override
    {
        const int64 base = mode == kIBSeekSet ? 0 : mode == kIBSeekCur ? position : (int64) data.size();
        position = std::clamp<int64> (base + pos, 0, (int64) data.size());
        if (result != nullptr)
            *result = position;
        return kResultOk;
    }
    tresult PLUGIN_API tell (int64* pos) override
    {
        *pos = position;
        return kResultOk;
    }

private:
    std::vector<char> data;
    int64 position = 0;
};

/** The module, opened and entered, and closed in reverse. */
struct Module
{
    ~Module()
    {
        if (factory != nullptr)
            factory->release();
        if (exit != nullptr)
            exit();
        if (handle != nullptr)
            dlclose (handle);
    }

    void* handle = nullptr;
    bool (*exit)() = nullptr;
    IPluginFactory* factory = nullptr;
};
} // namespace

int main (int argc, char** argv)
{
    if (argc != 5 && argc != 6)
        return fail ("usage: kestrove-portable-loader MODULE.so OUTPUT.f32 HOLD_SECONDS TOTAL_SECONDS [STATE]");

    const std::string modulePath = argv[1], outputPath = argv[2];
    const auto holdSamples = (int64) std::llround (std::atof (argv[3]) * sampleRate);
    const auto totalSamples = (int64) std::llround (std::atof (argv[4]) * sampleRate);
    if (holdSamples < 1 || totalSamples < holdSamples)
        return fail ("the hold must be positive and no longer than the render");

    Module module;
    module.handle = dlopen (modulePath.c_str(), RTLD_NOW | RTLD_LOCAL);
    if (module.handle == nullptr)
        return fail (std::string ("cannot open the module: ") + dlerror());

    auto entry = reinterpret_cast<bool (*) (void*)> (dlsym (module.handle, "ModuleEntry"));
    auto getFactory = reinterpret_cast<IPluginFactory* (*) ()> (dlsym (module.handle, "GetPluginFactory"));
    if (entry == nullptr || getFactory == nullptr || ! entry (module.handle))
        return fail ("the module has no VST3 entry points, or ModuleEntry failed");
    module.exit = reinterpret_cast<bool (*)()> (dlsym (module.handle, "ModuleExit"));

    module.factory = getFactory();
    if (module.factory == nullptr)
        return fail ("GetPluginFactory returned nothing");

    // The audio component's class, by its category.
    PClassInfo componentClass {};
    bool found = false;
    for (int32 i = 0; i < module.factory->countClasses() && ! found; ++i)
        found = module.factory->getClassInfo (i, &componentClass) == kResultOk
             && std::strcmp (componentClass.category, kVstAudioEffectClass) == 0;
    if (! found)
        return fail ("the factory lists no audio component");

    Vst::IComponent* component = nullptr;
    if (module.factory->createInstance (componentClass.cid, Vst::IComponent_iid, reinterpret_cast<void**> (&component)) != kResultOk
        || component == nullptr)
        return fail ("cannot create the audio component");
    if (component->initialize (nullptr) != kResultOk)
        return fail ("the component did not initialise");

    if (argc == 6)
    {
        std::ifstream file (argv[5], std::ios::binary);
        std::vector<char> bytes ((std::istreambuf_iterator<char> (file)), std::istreambuf_iterator<char>());
        if (bytes.empty())
            return fail (std::string ("cannot read the state ") + argv[5]);
        MemoryStream stream (std::move (bytes));
        if (component->setState (&stream) != kResultOk)
            return fail ("the component refused the state");
    }

    Vst::IAudioProcessor* processor = nullptr;
    if (component->queryInterface (Vst::IAudioProcessor_iid, reinterpret_cast<void**> (&processor)) != kResultOk
        || processor == nullptr)
        return fail ("the component is no audio processor");

    Vst::ProcessSetup setup { Vst::kOffline, Vst::kSample32, blockSize, sampleRate };
    if (processor->setupProcessing (setup) != kResultOk)
        return fail ("the processor refused 48 kHz, 512-sample blocks");
    component->activateBus (Vst::kAudio, Vst::kOutput, 0, true);
    component->activateBus (Vst::kEvent, Vst::kInput, 0, true);
    component->setActive (true);
    processor->setProcessing (true);

    std::vector<float> left (blockSize), right (blockSize), interleaved;
    interleaved.reserve ((size_t) totalSamples * 2);
    float* channels[] = { left.data(), right.data() };

    Vst::ProcessContext context {};
    context.state = Vst::ProcessContext::kPlaying | Vst::ProcessContext::kTempoValid;
    context.sampleRate = sampleRate;
    context.tempo = tempo;

    for (int64 start = 0; start < totalSamples; start += blockSize)
    {
        const auto length = (int32) std::min<int64> (blockSize, totalSamples - start);

        EventList events;
        if (start == 0)
            events.events.push_back (noteEvent (true, 0));
        if (holdSamples >= start && holdSamples < start + length)
            events.events.push_back (noteEvent (false, (int32) (holdSamples - start)));

        Vst::AudioBusBuffers output;
        output.numChannels = 2;
        output.channelBuffers32 = channels;

        context.projectTimeSamples = start;
        Vst::ProcessData data;
        data.processMode = Vst::kOffline;
        data.symbolicSampleSize = Vst::kSample32;
        data.numSamples = length;
        data.numOutputs = 1;
        data.outputs = &output;
        data.inputEvents = &events;
        data.processContext = &context;

        if (processor->process (data) != kResultOk)
            return fail ("process() failed");

        for (int32 i = 0; i < length; ++i)
        {
            interleaved.push_back (left[(size_t) i]);
            interleaved.push_back (right[(size_t) i]);
        }
    }

    processor->setProcessing (false);
    component->setActive (false);
    processor->release();
    component->terminate();
    component->release();

    std::ofstream out (outputPath, std::ios::binary | std::ios::trunc);
    out.write (reinterpret_cast<const char*> (interleaved.data()), (std::streamsize) (interleaved.size() * sizeof (float)));
    if (! out)
        return fail ("cannot write " + outputPath);
    return 0;
}

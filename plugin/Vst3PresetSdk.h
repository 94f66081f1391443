#pragma once

/*  Steinberg's preset-file code (PresetFile in vstpresetfile.*) and the memory stream it reads
    and writes, from the VST3 SDK that JUCE carries, in a namespace of our own: `kestrove_vst3`
    stands for `Steinberg` everywhere below.

    JUCE's VST3 wrapper compiles these sources into the bundle, and JUCE's hosting compiles them
    into the render tool and the hosting tests, each in Steinberg's own namespace; the shared code
    that the in-process tests and the benchmark link has no copy at all. Under its own name our
    copy links the same way into every one of them and never meets theirs.

    Include this header after every other: the renaming holds to the end of the file that
    includes it. Vst3PresetSdk.cpp compiles the sources.
*/

#include <juce_core/juce_core.h>

/** The SDK is not held to our warnings (nor JUCE's own inclusion of it to JUCE's). */
#define KESTROVE_BEGIN_IGNORING_SDK_WARNINGS \
    JUCE_BEGIN_IGNORE_WARNINGS_GCC_LIKE ("-Wall", "-Wextra", "-Wshadow", "-Wconversion", "-Wsign-conversion", \
                                         "-Wsign-compare", "-Wfloat-conversion", "-Wcast-align", "-Wswitch-enum", \
                                         "-Wredundant-decls", "-Woverloaded-virtual", "-Wreorder", \
                                         "-Wzero-as-null-pointer-constant", "-Wunused-parameter", "-Wold-style-cast", \
                                         "-Wnon-virtual-dtor", "-Wclass-memaccess", "-Wmissing-field-initializers", \
                                         "-Wformat", "-Wunused-function", "-Wdeprecated-declarations", "-Wextra-semi", \
                                         "-Wcomma", "-Wshadow-field-in-constructor", "-Wmissing-prototypes", \
                                         "-Wimplicit-fallthrough", "-Wunreachable-code", "-Wcpp")
#define KESTROVE_END_IGNORING_SDK_WARNINGS JUCE_END_IGNORE_WARNINGS_GCC_LIKE

// As JUCE's own inclusion of the SDK sets it: the SDK's release build, whatever ours is.
#undef DEVELOPMENT
#define DEVELOPMENT 0

#define Steinberg kestrove_vst3

KESTROVE_BEGIN_IGNORING_SDK_WARNINGS
#include <pluginterfaces/base/smartpointer.h>
#include <public.sdk/source/common/memorystream.h>
#include <public.sdk/source/vst/vstpresetfile.h>
KESTROVE_END_IGNORING_SDK_WARNINGS

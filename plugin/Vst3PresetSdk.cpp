// Compiles Steinberg's preset-file code and what it needs under our namespace; see
// Vst3PresetSdk.h. The list is the smallest that links: vstpresetfile's buffer stream needs the
// SDK's buffer and string classes, and those its object base and update handler.

#include "Vst3PresetSdk.h"

KESTROVE_BEGIN_IGNORING_SDK_WARNINGS

#include <public.sdk/source/vst/vstpresetfile.cpp>
#include <public.sdk/source/common/memorystream.cpp>
#include <pluginterfaces/base/funknown.cpp>
#include <pluginterfaces/base/coreiids.cpp>
#include <base/source/fbuffer.cpp>
#include <base/source/fstring.cpp>
#include <base/source/fobject.cpp>
#include <base/source/baseiids.cpp>
#include <base/source/updatehandler.cpp>
#include <base/thread/source/flock.cpp>

KESTROVE_END_IGNORING_SDK_WARNINGS

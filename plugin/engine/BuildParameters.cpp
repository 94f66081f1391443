/*
 * Reads the parameters' current values and passes them to BuildValues, which makes the build's
 * shape and groove from them; nothing is kept here between calls.
 */
#include "../KestroveProcessor.h"
#include "BuildValues.h"

BuildShape KestroveProcessor::readBuildShape() const noexcept
{
    return BuildValues::shapeFrom (readParameter ("length"), readParameter ("startRate"), readParameter ("endRate"),
                                   readParameter ("motion"), readParameter ("curve"));
}

GrooveSettings KestroveProcessor::readGroove() const noexcept
{
    return BuildValues::grooveFrom (readParameter ("fills"), readParameter ("skips"), readParameter ("altLevel"),
                                    readParameter ("variation"));
}

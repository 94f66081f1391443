#include "UserSettings.h"

#include "EditorZoom.h"

#include <cmath>

namespace
{
const juce::String zoomKey { "editorZoom" };

/** Long enough for a corner drag's steps to come together, short enough that a host that
    closes the plug-in at once still finds the choice written by the destructor. */
constexpr int saveDelayMs = 500;

juce::PropertiesFile::Options fileOptions()
{
    juce::PropertiesFile::Options options;
    options.applicationName = "Kestrove";
    options.filenameSuffix = "settings";
    options.storageFormat = juce::PropertiesFile::storeAsXML;  // readable, and small
    options.millisecondsBeforeSaving = saveDelayMs;
    return options;
}

std::unique_ptr<juce::PropertiesFile> openFile()
{
    // The framework writes the file through a temporary one beside it, so the folder must exist.
    const auto settings = UserSettings::file();
    settings.getParentDirectory().createDirectory();
    return std::make_unique<juce::PropertiesFile> (settings, fileOptions());
}
} // namespace

UserSettings::UserSettings() = default;

UserSettings::~UserSettings()
{
    if (properties != nullptr)
        properties->saveIfNeeded();
}

juce::File UserSettings::file()
{
    const auto chosen = juce::SystemStats::getEnvironmentVariable ("KESTROVE_SETTINGS_DIR", {});
    if (chosen.isNotEmpty() && juce::File::isAbsolutePath (chosen))
        return juce::File (chosen).getChildFile ("Kestrove.settings");

    // Linux: $XDG_CONFIG_HOME or ~/.config; Windows: the roaming AppData; macOS: ~/Library.
    auto folder = juce::File::getSpecialLocation (juce::File::userApplicationDataDirectory);
   #if JUCE_MAC
    folder = folder.getChildFile ("Application Support");
   #endif
    return folder.getChildFile ("Halvorine").getChildFile ("Kestrove").getChildFile ("Kestrove.settings");
}

float UserSettings::loadZoomPercent()
{
    const auto settings = file();
    if (! settings.existsAsFile())
        return EditorZoom::defaultPercent;

    juce::PropertiesFile properties (settings, fileOptions());
    if (! properties.containsKey (zoomKey))
        return EditorZoom::defaultPercent;

    // Anything but a zoom in the menu's range is a file damaged or edited by hand.
    const auto percent = (float) properties.getDoubleValue (zoomKey);
    const bool usable = std::isfinite (percent) && percent >= EditorZoom::minimumPercent
                        && percent <= EditorZoom::maximumPercent;
    return usable ? percent : EditorZoom::defaultPercent;
}

void UserSettings::rememberZoomPercent (float percent)
{
    if (properties == nullptr)
        properties = openFile();

    properties->setValue (zoomKey, (double) EditorZoom::limited (percent));
}

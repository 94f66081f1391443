#pragma once

#include <juce_data_structures/juce_data_structures.h>

#include <memory>

/** The plug-in's small settings file of the user's own, in the user's application-data folder:
    ~/.config/Halvorine/Kestrove/Kestrove.settings on Linux (under $XDG_CONFIG_HOME when that is
    set), %APPDATA%\Halvorine\Kestrove\Kestrove.settings on Windows, and
    ~/Library/Application Support/Halvorine/Kestrove/Kestrove.settings on macOS. The environment
    variable KESTROVE_SETTINGS_DIR names another folder for it; the tests use a scratch one.

    It holds the zoom the user last chose, which a new editor opens at unless its project has a
    size of its own. A missing file, one that does not read, or one without a usable zoom means
    100 %. It is written only when the user chooses a size; a folder that cannot be written
    leaves the choice unremembered, without a message, as the window itself is unaffected.
    The file is never deleted. Message thread only.
*/
class UserSettings
{
public:
    UserSettings();
    /** Writes a choice that is still waiting. */
    ~UserSettings();

    /** Where the file is, whether or not it exists. */
    static juce::File file();

    /** The zoom a new editor opens at when its project has none: the user's last choice, or
        100 % when there is none to be read. */
    static float loadZoomPercent();

    /** Keeps the user's choice. The file is written a moment later, so that a corner drag
        writes it once rather than at every step, and at the latest when this object goes. */
    void rememberZoomPercent (float percent);

private:
    std::unique_ptr<juce::PropertiesFile> properties;  ///< opened at the first choice

    JUCE_DECLARE_NON_COPYABLE (UserSettings)
};

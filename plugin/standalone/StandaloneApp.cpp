// The standalone app "Kestrove": the instrument in a window of its own, played through the
// computer's audio and MIDI devices (or, without a device, silently: see StandaloneWindow).
// The framework's default standalone app, with the window replaced by ours.

#include "StandaloneWindow.h"

#include <juce_audio_plugin_client/juce_audio_plugin_client.h>

#include <memory>

namespace
{
class StandaloneApp : public juce::JUCEApplication
{
public:
    StandaloneApp()
    {
        // Where the framework's standalone app keeps its settings, so they carry over:
        // ~/.config/Kestrove.settings on Linux, the user's application data on Windows.
        juce::PropertiesFile::Options options;
        options.applicationName = getApplicationName();
        options.filenameSuffix = ".settings";
        options.osxLibrarySubFolder = "Application Support";
       #if JUCE_LINUX || JUCE_BSD
        options.folderName = "~/.config";
       #endif
        appProperties.setStorageParameters (options);
    }

    const juce::String getApplicationName() override { return JucePlugin_Name; }
    const juce::String getApplicationVersion() override { return JucePlugin_VersionString; }
    bool moreThanOneInstanceAllowed() override { return true; }
    void anotherInstanceStarted (const juce::String&) override {}

    void initialise (const juce::String&) override
    {
        window = std::make_unique<StandaloneWindow> (getApplicationName(), appProperties.getUserSettings());
        window->setVisible (true);
    }

    void shutdown() override
    {
        window = nullptr;
        appProperties.saveIfNeeded();
    }

    void systemRequestedQuit() override
    {
        if (window != nullptr)
            window->pluginHolder->savePluginState();

        // An open dialog is closed first; the request comes back once it has gone.
        if (juce::ModalComponentManager::getInstance()->cancelAllModalComponents())
        {
            juce::Timer::callAfterDelay (100, []
            {
                if (auto* app = juce::JUCEApplicationBase::getInstance())
                    app->systemRequestedQuit();
            });
        }
        else
        {
            quit();
        }
    }

private:
    juce::ApplicationProperties appProperties;
    std::unique_ptr<StandaloneWindow> window;
};
} // namespace

START_JUCE_APPLICATION (StandaloneApp)

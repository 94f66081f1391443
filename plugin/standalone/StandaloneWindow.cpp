/*
 * Keeps a strip above the editor in step with whether the silent clock is standing in for an audio
 * device. A change reported by the device manager leads to updateNotice(), which flips
 * noticeShown; getContentComponentBorder() turns that flag into extra top border, and resized()
 * places the strip there.
 */
#include "StandaloneWindow.h"

StandaloneWindow::StandaloneWindow (const juce::String& title, juce::PropertySet* settings)
    : juce::StandaloneFilterWindow (title,
                                    juce::LookAndFeel::getDefaultLookAndFeel().findColour (juce::ResizableWindow::backgroundColourId),
                                    settings, false)
{
    notice.onSettings = [this] { pluginHolder->showAudioSettingsDialog(); };
    // Added hidden, to match noticeShown's initial false.
    juce::Component::addChildComponent (notice);

    clock = std::make_unique<SilentAudioClock> (getDeviceManager(), pluginHolder->player);
    getDeviceManager().addChangeListener (this);
    updateNotice();
}

StandaloneWindow::~StandaloneWindow()
{
    getDeviceManager().removeChangeListener (this);
    // Before the framework's window lets go of the processor and the device manager.
    clock.reset();
}

juce::BorderSize<int> StandaloneWindow::getContentComponentBorder()
{
    auto border = juce::StandaloneFilterWindow::getContentComponentBorder();
    if (noticeShown)
        border.setTop (border.getTop() + NoDeviceNotice::height);
    return border;
}

void StandaloneWindow::resized()
{
    juce::StandaloneFilterWindow::resized();

    // The base class's border, without the strip's height: the override, while the strip shows,
    // would push it down by its own height, onto the editor.
    const auto border = juce::StandaloneFilterWindow::getContentComponentBorder();
    notice.setBounds (border.getLeft(), border.getTop(), getWidth() - border.getLeftAndRight(), NoDeviceNotice::height);
}

void StandaloneWindow::changeListenerCallback (juce::ChangeBroadcaster*)
{
    updateNotice();
}

void StandaloneWindow::updateNotice()
{
    const bool show = clock != nullptr && clock->isStandingIn();
    if (show == noticeShown)
        return;

    // Set before the resizing below, which reads it through getContentComponentBorder().
    noticeShown = show;
    notice.setVisible (show);

    // The window grows or shrinks by the strip; the editor keeps its size.
    if (auto* content = getContentComponent())
        setContentComponentSize (content->getWidth(), content->getHeight());
    resized();
}

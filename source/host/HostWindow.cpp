/*
 * Wraps a plug-in's editor in a window that owns it, is sized to it and is centred, and hands
 * closing to a callback. Keys that reach the window are recorded under a lock, so another thread
 * can read them.
 */
#include "host/HostWindow.h"

HostWindow::HostWindow (const juce::String& title, juce::AudioProcessorEditor* editor, std::function<void()> onCloseToUse, float contentScale)
    : DocumentWindow (title, juce::Colours::black, DocumentWindow::allButtons)
    , onClose (std::move (onCloseToUse))
{
    // The framework's hosting passes this on to the plug-in's view as its content scale.
    if (contentScale != 1.0f)
        editor->setScaleFactor (contentScale);

    setUsingNativeTitleBar (true);
    setContentOwned (editor, true);
    setResizable (editor->isResizable(), false);
    centreWithSize (getWidth(), getHeight());
    setVisible (true);
}

void HostWindow::closeButtonPressed()
{
    if (onClose != nullptr)
        onClose();
}

bool HostWindow::keyPressed (const juce::KeyPress& key)
{
    const std::lock_guard<std::mutex> guard (keysLock);
    keysReceived.add (key.getTextDescription());
    // Returning false leaves the key unused, so it goes on to the window's parents.
    return false;
}

juce::StringArray HostWindow::getKeysReceived() const
{
    const std::lock_guard<std::mutex> guard (keysLock);
    return keysReceived;
}

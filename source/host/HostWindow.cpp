#include "host/HostWindow.h"

HostWindow::HostWindow (const juce::String& title, juce::AudioProcessorEditor* editor, std::function<void()> onCloseToUse)
    : DocumentWindow (title, juce::Colours::black, DocumentWindow::allButtons)
    , onClose (std::move (onCloseToUse))
{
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

#pragma once

#include <juce_audio_processors/juce_audio_processors.h>

// A plain window around a plug-in's editor that follows the editor's size.
class HostWindow : public juce::DocumentWindow
{
public:
    HostWindow (const juce::String& title, juce::AudioProcessorEditor* editor, std::function<void()> onClose);

    void closeButtonPressed() override;

private:
    std::function<void()> onClose;
};

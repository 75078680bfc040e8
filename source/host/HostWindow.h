#pragma once

#include <juce_audio_processors/juce_audio_processors.h>

#include <mutex>

// A plain window around a plug-in's editor that follows the editor's size.
class HostWindow : public juce::DocumentWindow
{
public:
    // contentScale is the scale the host gives the plug-in's view, as a DAW on a scaled display
    // does; 1 gives none, and the plug-in goes by the desktop's.
    HostWindow (const juce::String& title, juce::AudioProcessorEditor* editor, std::function<void()> onClose, float contentScale = 1.0f);

    void closeButtonPressed() override;

    // Keys that reached the window and nothing in it used: what a DAW's transport would hear.
    bool keyPressed (const juce::KeyPress& key) override;
    juce::StringArray getKeysReceived() const;

private:
    std::function<void()> onClose;
    mutable std::mutex keysLock;
    juce::StringArray keysReceived;
};

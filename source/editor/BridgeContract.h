#pragma once

#include <juce_core/juce_core.h>

#include <vector>

// What the page and the plug-in agree on, read from BridgeContract.json, the one list of it: the
// page's tests play the plug-in from the same file.
class BridgeContract
{
public:
    struct NativeFunction
    {
        juce::String name;
        int arguments = 0;
        // The events the function sends before its promise resolves.
        juce::StringArray answersWith;
    };

    static const BridgeContract& get();

    const std::vector<NativeFunction>& nativeFunctions() const noexcept { return functions; }
    const juce::StringArray& events() const noexcept { return eventNames; }
    const juce::StringArray& initialData() const noexcept { return initialDataKeys; }
    // The number the page uses for a mode ("cloud", "local"); 0 for an unknown name.
    int modeNumber (const juce::String& name) const;
    // The smallest page, in the page's own pixels.
    int minimumEditorWidth() const noexcept { return minimumWidth; }
    int minimumEditorHeight() const noexcept { return minimumHeight; }
    // The zooms the settings offer, smallest first.
    const std::vector<double>& editorZoomChoices() const noexcept { return zoomChoices; }

private:
    BridgeContract();

    std::vector<NativeFunction> functions;
    juce::StringArray eventNames, initialDataKeys;
    juce::StringPairArray modes;
    int minimumWidth = 0, minimumHeight = 0;
    std::vector<double> zoomChoices;
};

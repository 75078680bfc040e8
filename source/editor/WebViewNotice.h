#pragma once

#include <juce_gui_basics/juce_gui_basics.h>

// Drawn by the editor in place of its page when the web view cannot show it: WebKitGTK is not
// installed, or the web view's helper never brought the page up. It says what to install and
// that the plug-in goes on working without its window.
class WebViewNotice : public juce::Component
{
public:
    enum class Reason
    {
        webViewUnavailable,
        pageDidNotStart
    };

    WebViewNotice();

    void show (Reason reason);

    // The lines shown for a reason, first the heading.
    static juce::StringArray linesFor (Reason reason);
    static juce::String traceName (Reason reason);

    void paint (juce::Graphics& g) override;

private:
    Reason reason = Reason::webViewUnavailable;
};

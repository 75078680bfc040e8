#pragma once

#include <juce_gui_extra/juce_gui_extra.h>

// Address of a page development server; allowed as a navigation target and origin only.
extern const juce::String localDevServerAddress;

// The editor's web view. It never leaves the embedded page: external links go through
// the page's "openToExternal" instead.
class SinglePageBrowser : public juce::WebBrowserComponent
{
public:
    using juce::WebBrowserComponent::WebBrowserComponent;

    bool pageAboutToLoad (const juce::String& newURL) override;
    void pageFinishedLoading (const juce::String& url) override;
};

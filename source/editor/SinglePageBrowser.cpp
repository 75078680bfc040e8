#include "editor/SinglePageBrowser.h"

const juce::String localDevServerAddress = "http://localhost:5173/";

bool SinglePageBrowser::pageAboutToLoad (const juce::String& newURL)
{
    return newURL == localDevServerAddress || newURL == getResourceProviderRoot();
}

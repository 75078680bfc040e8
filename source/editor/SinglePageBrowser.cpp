#include "editor/SinglePageBrowser.h"

const juce::String localDevServerAddress = "http://localhost:5173/";

bool SinglePageBrowser::pageAboutToLoad (const juce::String& newURL)
{
    return newURL == localDevServerAddress || newURL == getResourceProviderRoot();
}

void SinglePageBrowser::pageFinishedLoading (const juce::String& url)
{
    // The host tests act as a user of the real page (choosing, typing, clicking) with a
    // script they hand over in RIGSHOT_PAGE_TEST_SCRIPT, next to the bridge trace that lets
    // them watch it. Unset, as for every user, nothing happens.
    const auto path = juce::SystemStats::getEnvironmentVariable ("RIGSHOT_PAGE_TEST_SCRIPT", {});

    if (path.isEmpty() || ! juce::File::isAbsolutePath (path) || ! url.startsWith (getResourceProviderRoot()))
        return;

    if (const auto script = juce::File (path).loadFileAsString(); script.isNotEmpty())
        evaluateJavascript (script);
}

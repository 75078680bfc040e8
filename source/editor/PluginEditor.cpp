#include "editor/PluginEditor.h"

#include "editor/BridgeContract.h"
#include "editor/EventScript.h"
#include "editor/PageResources.h"
#include "utils/ExternalLauncher.h"
#include "utils/JsonUtils.h"

#include <algorithm>
#include <map>
#include <utility>

namespace
{
    // How long the page may take to make its first call before the editor says it did not start.
    constexpr int pageStartTimeoutMs = 20000;

    juce::String dumpCompact (const nlohmann::json& document)
    {
        return juce::String::fromUTF8 (document.dump (-1, ' ', false, nlohmann::json::error_handler_t::replace).c_str());
    }

    juce::String picturesDocument (const std::map<juce::String, juce::String>& pictures)
    {
        if (pictures.empty())
            return "{}";

        auto document = nlohmann::json::object();

        for (const auto& [id, dataUrl] : pictures)
            document[id.toStdString()] = dataUrl.toStdString();

        return dumpCompact (document);
    }

    // The page gets the functions in the contract's order; an adapter the contract does not list
    // comes last, where the test that compares with the contract sees it.
    template <typename Entries>
    Entries inContractOrder (Entries entries)
    {
        const auto& listed = BridgeContract::get().nativeFunctions();
        const auto position = [&listed] (const juce::String& name)
        {
            const auto found = std::find_if (listed.begin(), listed.end(), [&name] (const auto& function)
                                             { return function.name == name; });
            return std::distance (listed.begin(), found);
        };

        std::stable_sort (entries.begin(), entries.end(), [&position] (const auto& a, const auto& b)
                          { return position (a.first) < position (b.first); });
        return entries;
    }
} // namespace

RigshotAudioProcessorEditor::RigshotAudioProcessorEditor (RigshotAudioProcessor& processorToEdit)
    : AudioProcessorEditor (processorToEdit)
    , audioProcessor (processorToEdit)
    , nativeFunctions (inContractOrder (createNativeFunctions()))
    , webComponent (createWebViewOptions())
{
    fullScreenWindow = std::make_unique<FullScreenImageWindow>();
    audioProcessor.addTriggerListener (this);
    addChildComponent (notice);

    if (juce::WebBrowserComponent::areOptionsSupported ({}))
    {
        addAndMakeVisible (webComponent);
        webComponent.goToURL (juce::WebBrowserComponent::getResourceProviderRoot());
        startTimer (pageStartTimeoutMs);
    }
    else
    {
        showNotice (WebViewNotice::Reason::webViewUnavailable);
    }

    const auto height = (int) audioProcessor.getTreeProperty ("height", 650);
    const auto width = (int) audioProcessor.getTreeProperty ("width", 850);
    setSize (width, height);
    setResizable (true, true);
    setResizeLimits (600, 500, std::numeric_limits<int>::max(), std::numeric_limits<int>::max());
}

RigshotAudioProcessorEditor::~RigshotAudioProcessorEditor()
{
    audioProcessor.removeTriggerListener (this);
}

juce::WebBrowserComponent::Options RigshotAudioProcessorEditor::createWebViewOptions()
{
    const std::map<juce::String, std::function<juce::String()>> documents = {
        { "appProperties", [this]
          { return stringPairArrayToJsonString (audioProcessor.getAllAppProperties()); } },
        { "status", [this]
          { return dumpCompact (audioProcessor.getStatus()); } },
        { "parameters", [this]
          { return valueTreeToJsonString (audioProcessor.copyTree()); } },
        { "projects", [this]
          { return dumpCompact (audioProcessor.getProjects()); } },
        { "cachedPictures", [this]
          { return getCachedPictures(); } },
        { "localPictures", [this]
          { return dumpCompact (audioProcessor.getLocalPicturesJson()); } },
    };

    auto options = juce::WebBrowserComponent::Options{}
                       .withBackend (juce::WebBrowserComponent::Options::Backend::webview2)
                       .withWinWebView2Options (juce::WebBrowserComponent::Options::WinWebView2{}
                                                    .withUserDataFolder (juce::File::getSpecialLocation (juce::File::tempDirectory)))
                       .withNativeIntegrationEnabled();

    for (const auto& key : BridgeContract::get().initialData())
    {
        const auto found = documents.find (key);
        jassert (found != documents.end());
        const auto document = found != documents.end() ? found->second() : juce::String ("null");
        options = options.withInitialisationData (key, document);
        trace.initialData (key, document.getNumBytesAsUTF8());
    }

    options = options.withUserScript ("document.addEventListener('contextmenu', event => event.preventDefault());");

    for (const auto& [name, adapter] : nativeFunctions)
    {
        options = options.withNativeFunction (name, [this, name = name, adapter = adapter] (const juce::Array<juce::var>& arguments, juce::WebBrowserComponent::NativeFunctionCompletion completion)
                                              {
                                                  trace.call (name);

                                                  // The page is up after all: a late start is no failure.
                                                  if (! std::exchange (pageAnswered, true) && notice.isVisible())
                                                      notice.setVisible (false);

                                                  adapter (arguments, std::move (completion)); });
    }

    return options.withResourceProvider ([this] (const juce::String& url)
                                         { return getResource (url); },
                                         juce::URL (localDevServerAddress).getOrigin());
}

std::optional<juce::WebBrowserComponent::Resource> RigshotAudioProcessorEditor::getResource (const juce::String& url)
{
    return getPageResource (url);
}

void RigshotAudioProcessorEditor::paint (juce::Graphics& g)
{
    g.fillAll (getLookAndFeel().findColour (juce::ResizableWindow::backgroundColourId));
}

void RigshotAudioProcessorEditor::timerCallback()
{
    stopTimer();

    if (! pageAnswered)
        showNotice (WebViewNotice::Reason::pageDidNotStart);
}

void RigshotAudioProcessorEditor::showNotice (WebViewNotice::Reason reason)
{
    notice.show (reason);
    notice.toFront (false);
    trace.notice (WebViewNotice::traceName (reason));
}

void RigshotAudioProcessorEditor::resized()
{
    notice.setBounds (getLocalBounds());
    audioProcessor.setTreeProperty ("width", getWidth());
    audioProcessor.setTreeProperty ("height", getHeight());
    webComponent.setBounds (getLocalBounds());
}

//==============================================================================
void RigshotAudioProcessorEditor::emit (const juce::Identifier& event, const juce::String& payload)
{
    jassert (BridgeContract::get().events().contains (event.toString()));

    if (onEventEmitted != nullptr)
        onEventEmitted (event, payload);

    trace.event (event.toString(), payload.getNumBytesAsUTF8());

    if (webComponent.isVisible())
        webComponent.evaluateJavascript (makeEventScript (event, payload));
}

void RigshotAudioProcessorEditor::sendAppProperties()
{
    emit ("appPropertiesUpdate", stringPairArrayToJsonString (audioProcessor.getAllAppProperties()));
}

void RigshotAudioProcessorEditor::sendStatus()
{
    try
    {
        emit ("statusUpdate", dumpCompact (audioProcessor.getStatus()));
    }
    catch (const std::exception&)
    {
    }
}

void RigshotAudioProcessorEditor::sendParameters()
{
    emit ("parametersUpdate", valueTreeToJsonString (audioProcessor.copyTree()));
}

void RigshotAudioProcessorEditor::sendProjects()
{
    try
    {
        emit ("projectsUpdate", dumpCompact (audioProcessor.getProjects()));
    }
    catch (const std::exception&)
    {
    }
}

juce::String RigshotAudioProcessorEditor::getCachedPictures()
{
    std::map<juce::String, juce::String> copy;
    {
        // Copying shares the strings' storage, so the lock is held only briefly.
        const juce::ScopedLock lock (audioProcessor.getPicturesLock());
        copy = audioProcessor.getPicturesUnlocked().cachedPictures;
    }
    return picturesDocument (copy);
}

void RigshotAudioProcessorEditor::sendCachedPictures()
{
    try
    {
        emit ("cachedPicturesUpdate", getCachedPictures());
    }
    catch (const std::exception&)
    {
    }
}

void RigshotAudioProcessorEditor::sendCachedPicturesHD()
{
    std::map<juce::String, juce::String> copy;
    {
        const juce::ScopedLock lock (audioProcessor.getPicturesLock());
        copy = audioProcessor.getPicturesUnlocked().cachedPicturesHD;
    }

    if (copy.empty())
        return;

    try
    {
        emit ("cachedPicturesHDUpdate", picturesDocument (copy));
    }
    catch (const std::exception&)
    {
    }
}

void RigshotAudioProcessorEditor::sendLocalPictures()
{
    try
    {
        emit ("localPicturesUpdate", dumpCompact (audioProcessor.getLocalPicturesJson()));
    }
    catch (const std::exception&)
    {
    }

    sendCachedPictures();
    sendCachedPicturesHD();
}

void RigshotAudioProcessorEditor::sendConnectionInfo()
{
    emit ("connectionInfoUpdate", dumpCompact (audioProcessor.getConnectionInfo()));
}

void RigshotAudioProcessorEditor::sendToast (const nlohmann::json& toast)
{
    try
    {
        emit ("displayToast", dumpCompact (toast));
    }
    catch (const std::exception&)
    {
    }
}

void RigshotAudioProcessorEditor::triggered (Trigger trigger)
{
    const bool localMode = audioProcessor.getTreeMode (Mode::none) == Mode::local;

    switch (trigger)
    {
        case Trigger::toasts:
            for (const auto& toast : audioProcessor.takeToasts())
                sendToast (toast);
            break;

        case Trigger::projects:
            sendProjects();
            break;

        case Trigger::pictures:
            if (localMode)
                sendLocalPictures();
            else
                sendCachedPictures();
            break;

        case Trigger::picturesHD:
            sendCachedPicturesHD();
            break;

        case Trigger::connection:
            sendConnectionInfo();
            break;

        case Trigger::everything:
            sendAppProperties();
            sendParameters();
            sendStatus();

            if (localMode)
                sendLocalPictures();
            else
                sendProjects();
            break;
    }
}

//==============================================================================
void RigshotAudioProcessorEditor::sendSelectionDocuments()
{
    sendStatus();
    sendParameters();
    sendProjects();
}

void RigshotAudioProcessorEditor::setSelectedProjectId (std::optional<juce::String> projectId)
{
    if (projectId.has_value())
    {
        audioProcessor.setTreeProperty ("selectedProjectId", *projectId);
        audioProcessor.setTreeProperty ("selectedVersionId", audioProcessor.findMostRecentVersionIdOfProject (*projectId).value_or (juce::String()));
    }
    else
    {
        audioProcessor.setTreeProperty ("selectedProjectId", "");
        audioProcessor.setTreeProperty ("selectedVersionId", "");
    }

    audioProcessor.setSelectedTrackId ("");
    sendSelectionDocuments();
}

void RigshotAudioProcessorEditor::setSelectedVersionId (std::optional<juce::String> versionId)
{
    audioProcessor.setTreeProperty ("selectedVersionId", versionId.value_or (juce::String()));
    audioProcessor.setSelectedTrackId ("");
    sendSelectionDocuments();
}

void RigshotAudioProcessorEditor::setSelectedTrackId (std::optional<juce::String> trackId)
{
    audioProcessor.setSelectedTrackId (trackId.value_or (juce::String()));
    sendSelectionDocuments();
}

//==============================================================================
void RigshotAudioProcessorEditor::showImage (const juce::Image& image)
{
    const auto invertVertical = audioProcessor.isSettingOn (settings::invertVerticalZoomScroll);
    const auto invertHorizontal = audioProcessor.isSettingOn (settings::invertHorizontalZoomScroll);
    fullScreenWindow->showWithImage (image, invertHorizontal, invertVertical);
}

void RigshotAudioProcessorEditor::showFullScreenImage (const juce::Image& image)
{
    fullScreenWindow->hide();
    showImage (image);
}

void RigshotAudioProcessorEditor::openFullscreen (const juce::String& pictureId)
{
    juce::Image hd, display;
    {
        const juce::ScopedLock lock (audioProcessor.getPicturesLock());
        const auto& pictures = audioProcessor.getPicturesUnlocked();

        if (auto found = pictures.cachedImagesHD.find (pictureId); found != pictures.cachedImagesHD.end())
            hd = found->second;

        if (auto found = pictures.cachedImages.find (pictureId); found != pictures.cachedImages.end())
            display = found->second;
    }

    if (hd.isValid())
        showFullScreenImage (hd);
    else if (display.isValid())
        showFullScreenImage (display);
}

void RigshotAudioProcessorEditor::hideFullscreenWindow()
{
    fullScreenWindow->hide();
}

void RigshotAudioProcessorEditor::openToExternal (const juce::String& url)
{
    launchExternally (url);
}

#include "editor/PluginEditor.h"

#include "core/RecallSheetExport.h"
#include "editor/BridgeContract.h"
#include "editor/DisplayScale.h"
#include "editor/EventScript.h"
#include "editor/PictureAddress.h"
#include "local/LocalPictureStore.h"
#include "picture/DisplayCopy.h"
#include "picture/PictureFormats.h"
#include "state/Settings.h"
#include "state/StateKeys.h"
#include "utils/ExternalLauncher.h"
#include "utils/JsonUtils.h"
#include "utils/PageResources.h"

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

    // The page's document of pictures: id to the address the page loads the bytes from. The
    // bytes themselves never travel in a document: a change costs the page a few bytes per
    // picture, and it loads only the pictures it shows.
    juce::String picturesDocument (const std::map<juce::String, LocalPictureStore::Picture>& pictures, bool full)
    {
        auto document = nlohmann::json::object();

        for (const auto& [id, picture] : pictures)
            if (full ? picture.hasFull() : picture.display != nullptr)
                document[id.toStdString()] = PictureAddress::make (id, full, picture.version).toStdString();

        return document.empty() ? juce::String ("{}") : dumpCompact (document);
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

    // The tree as the page reads it: the capture link's secret reaches the page only inside the
    // link the connection document shows.
    juce::String parametersDocument (const juce::ValueTree& tree)
    {
        auto forThePage = tree;
        forThePage.removeProperty (stateKeys::captureSecret, nullptr);
        return valueTreeToJsonString (forThePage);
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

    const auto height = (int) audioProcessor.getTreeProperty (stateKeys::height, 650);
    const auto width = (int) audioProcessor.getTreeProperty (stateKeys::width, 850);
    setResizable (true, true);
    applyScale();
    setSize (width, height);
}

RigshotAudioProcessorEditor::~RigshotAudioProcessorEditor()
{
    audioProcessor.removeTriggerListener (this);
    // A decode given up on would deliver into a freed editor: it is waited for.
    viewerDecoder.removeAllJobs (true, -1);
}

juce::WebBrowserComponent::Options RigshotAudioProcessorEditor::createWebViewOptions()
{
    const std::map<juce::String, std::function<juce::String()>> documents = {
        { "appProperties", [this]
          { return stringPairArrayToJsonString (audioProcessor.getAllAppProperties()); } },
        { "status", [this]
          { return dumpCompact (audioProcessor.getStatus()); } },
        { "parameters", [this]
          { return parametersDocument (audioProcessor.copyTree()); } },
        { "projects", [this]
          { return dumpCompact (audioProcessor.getProjects()); } },
        { "cachedPictures", [this]
          { return getCachedPictures(); } },
        { "localPictures", [this]
          { return dumpCompact (audioProcessor.getLocalPicturesJson()); } },
        { "marks", [this]
          { return dumpCompact (audioProcessor.getMarksDocument()); } },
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

                                                  if (! std::exchange (pageAnswered, true))
                                                  {
                                                      forgetSentDocuments();

                                                      // The page is up after all: a late start is no failure.
                                                      if (notice.isVisible())
                                                          notice.setVisible (false);
                                                  }

                                                  adapter (arguments, std::move (completion)); });
    }

    return options.withResourceProvider ([this] (const juce::String& url)
                                         { return getResource (url); },
                                         juce::URL (localDevServerAddress).getOrigin());
}

std::optional<juce::WebBrowserComponent::Resource> RigshotAudioProcessorEditor::getResource (const juce::String& url)
{
    const auto address = PictureAddress::parse (url);

    if (! address)
        return getPageResource (url);

    const auto held = audioProcessor.getPictureStore().find (address->id);

    // A full-resolution copy held as its file is read here, on the message thread: the framework
    // asks for the bytes there and waits for them. It is one read of one file, and a file gone
    // serves nothing, as a copy not loaded does.
    auto bytes = held ? (address->full ? LocalPictureStore::readFull (*held) : held->display) : nullptr;

    // The page is given only what its web view shows: the full-resolution copies are held so, and
    // the display copy (JPEG) stands in for any that is not.
    if (bytes != nullptr && address->full && ! LocalPictureStore::isShownAsIs (bytes->getData(), bytes->getSize()))
        bytes = held->display;

    if (bytes == nullptr)
        return std::nullopt;

    const auto header = readPictureHeader (bytes->getData(), bytes->getSize());
    const auto* first = static_cast<const std::byte*> (bytes->getData());
    return juce::WebBrowserComponent::Resource{ std::vector<std::byte> (first, first + bytes->getSize()), header ? header->mimeType() : "image/jpeg" };
}

void RigshotAudioProcessorEditor::setScaleFactor (float newScale)
{
    hostScale = newScale;
    applyScale();
}

void RigshotAudioProcessorEditor::applyScale()
{
    const auto scale = display_scale::effective (hostScale, display_scale::ofDesktop());
    const auto zoom = display_scale::userZoom (audioProcessor.getSetting (settings::editorZoom));

    if (std::exchange (displayScale, scale) == scale && std::exchange (userZoom, zoom) == zoom)
        return;

    userZoom = zoom;

    // The framework draws the editor and sizes the window through this transform, the web view's
    // window included; the editor's own size, which the host saves, stays in logical pixels.
    AudioProcessorEditor::setScaleFactor ((float) scale);

    // The page never gets smaller than its minimum in its own pixels, whatever the zoom.
    const auto& contract = BridgeContract::get();
    setResizeLimits (juce::roundToInt (contract.minimumEditorWidth() * zoom), juce::roundToInt (contract.minimumEditorHeight() * zoom), std::numeric_limits<int>::max(), std::numeric_limits<int>::max());

    const auto page = display_scale::pageScale (scale * zoom);
    webComponent.setPageScale (page.windowScale, page.zoom);
    fullScreenWindow->setScale (scale);
}

juce::Point<int> RigshotAudioProcessorEditor::logicalSizeForPage (int pageWidth, int pageHeight) const
{
    return { juce::roundToInt (pageWidth * userZoom), juce::roundToInt (pageHeight * userZoom) };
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
    audioProcessor.setTreeProperty (stateKeys::width, getWidth());
    audioProcessor.setTreeProperty (stateKeys::height, getHeight());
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

void RigshotAudioProcessorEditor::emitDocument (const juce::Identifier& event, const juce::String& payload, Send when)
{
    auto& last = lastSent[event.toString()];

    if (when == Send::ifChanged && last == payload)
        return;

    last = payload;
    emit (event, payload);
}

void RigshotAudioProcessorEditor::sendAppProperties (Send when)
{
    emitDocument ("appPropertiesUpdate", stringPairArrayToJsonString (audioProcessor.getAllAppProperties()), when);
}

void RigshotAudioProcessorEditor::sendStatus (Send when)
{
    try
    {
        emitDocument ("statusUpdate", dumpCompact (audioProcessor.getStatus()), when);
    }
    catch (const std::exception&)
    {
    }
}

void RigshotAudioProcessorEditor::sendParameters (Send when)
{
    emitDocument ("parametersUpdate", parametersDocument (audioProcessor.copyTree()), when);
}

void RigshotAudioProcessorEditor::sendProjects (Send when)
{
    try
    {
        emitDocument ("projectsUpdate", dumpCompact (audioProcessor.getProjects()), when);
    }
    catch (const std::exception&)
    {
    }
}

juce::String RigshotAudioProcessorEditor::getCachedPictures()
{
    return picturesDocument (audioProcessor.getPictureStore().snapshot().pictures, false);
}

void RigshotAudioProcessorEditor::sendPictureAddresses (const std::map<juce::String, LocalPictureStore::Picture>& pictures, bool full, Send when)
{
    const auto document = picturesDocument (pictures, full);

    // Nothing to tell before the first full-resolution copy is in.
    if (full && document == "{}")
        return;

    try
    {
        emitDocument (full ? "cachedPicturesHDUpdate" : "cachedPicturesUpdate", document, when);
    }
    catch (const std::exception&)
    {
    }
}

void RigshotAudioProcessorEditor::sendCachedPictures (Send when)
{
    sendPictureAddresses (audioProcessor.getPictureStore().snapshot().pictures, false, when);
}

void RigshotAudioProcessorEditor::sendCachedPicturesHD (Send when)
{
    sendPictureAddresses (audioProcessor.getPictureStore().snapshot().pictures, true, when);
}

void RigshotAudioProcessorEditor::sendLocalPictures (Send when)
{
    try
    {
        emitDocument ("localPicturesUpdate", dumpCompact (audioProcessor.getLocalPicturesJson()), when);
    }
    catch (const std::exception&)
    {
    }

    // Both address documents from one look at the store.
    const auto pictures = audioProcessor.getPictureStore().snapshot().pictures;
    sendPictureAddresses (pictures, false, when);
    sendPictureAddresses (pictures, true, when);
}

void RigshotAudioProcessorEditor::sendMarks (Send when)
{
    try
    {
        emitDocument ("marksUpdate", dumpCompact (audioProcessor.getMarksDocument()), when);
    }
    catch (const std::exception&)
    {
    }
}

void RigshotAudioProcessorEditor::sendConnectionInfo()
{
    emit ("connectionInfoUpdate", dumpCompact (audioProcessor.getConnectionInfo()));
}

void RigshotAudioProcessorEditor::sendRecallSheetProgress()
{
    emit ("recallSheetProgress", dumpCompact (audioProcessor.getRecallSheet().getProgress()));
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
            sendProjects (Send::ifChanged);
            break;

        case Trigger::pictures:
            if (localMode)
                sendLocalPictures (Send::ifChanged);
            else
                sendCachedPictures (Send::ifChanged);

            // A turn, a deletion, a change of mode or a restore changes the marks too.
            sendMarks (Send::ifChanged);
            break;

        case Trigger::picturesHD:
            sendCachedPicturesHD (Send::ifChanged);
            break;

        case Trigger::connection:
            sendConnectionInfo();
            break;

        case Trigger::recallSheet:
            sendRecallSheetProgress();
            break;

        case Trigger::everything:
            // The zoom may have changed in the settings, here or in another instance.
            applyScale();
            sendAppProperties (Send::ifChanged);
            sendParameters (Send::ifChanged);
            sendStatus (Send::ifChanged);

            if (localMode)
                sendLocalPictures (Send::ifChanged);
            else
                sendProjects (Send::ifChanged);

            sendMarks (Send::ifChanged);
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
        audioProcessor.setTreeProperty (stateKeys::selectedProjectId, *projectId);
        audioProcessor.setTreeProperty (stateKeys::selectedVersionId, audioProcessor.findMostRecentVersionIdOfProject (*projectId).value_or (juce::String()));
    }
    else
    {
        audioProcessor.setTreeProperty (stateKeys::selectedProjectId, "");
        audioProcessor.setTreeProperty (stateKeys::selectedVersionId, "");
    }

    audioProcessor.setSelectedTrackId ("");
    sendSelectionDocuments();
}

void RigshotAudioProcessorEditor::setSelectedVersionId (std::optional<juce::String> versionId)
{
    audioProcessor.setTreeProperty (stateKeys::selectedVersionId, versionId.value_or (juce::String()));
    audioProcessor.setSelectedTrackId ("");
    sendSelectionDocuments();
}

void RigshotAudioProcessorEditor::setSelectedTrackId (std::optional<juce::String> trackId)
{
    audioProcessor.setSelectedTrackId (trackId.value_or (juce::String()));
    sendSelectionDocuments();
}

//==============================================================================
void RigshotAudioProcessorEditor::openToExternal (const juce::String& url)
{
    launchExternally (url);
}

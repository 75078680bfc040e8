#pragma once

#include "core/PluginProcessor.h"
#include "editor/BridgeTrace.h"
#include "editor/FullScreenImageWindow.h"
#include "editor/SinglePageBrowser.h"
#include "editor/WebViewNotice.h"
#include "local/LocalPictureStore.h"

#include <juce_audio_processors/juce_audio_processors.h>

#include <map>
#include <optional>

class RigshotAudioProcessorEditor : public juce::AudioProcessorEditor, public Notifier::Listener, private juce::Timer
{
public:
    explicit RigshotAudioProcessorEditor (RigshotAudioProcessor& processorToEdit);
    ~RigshotAudioProcessorEditor() override;

    void paint (juce::Graphics& g) override;
    void resized() override;
    // The host's content scale: the framework passes it on, and 1 when the host never gave one.
    void setScaleFactor (float newScale) override;
    void triggered (Trigger trigger) override;

    //============================================================================== documents for the page
    // The page asks for a document when it starts and whenever it wants it again: that is always
    // answered. A change sends only the documents that differ from what the page was last sent,
    // so a description typed or a picture arriving does not carry every other document along.
    enum class Send
    {
        always,
        ifChanged
    };

    void sendAppProperties (Send when = Send::always);
    void sendStatus (Send when = Send::always);
    void sendParameters (Send when = Send::always);
    void sendProjects (Send when = Send::always);
    void sendCachedPictures (Send when = Send::always);
    void sendCachedPicturesHD (Send when = Send::always);
    void sendLocalPictures (Send when = Send::always);
    void sendMarks (Send when = Send::always);
    void sendToast (const nlohmann::json& toast);
    // The page (re)started: what was sent before may not have reached it.
    void forgetSentDocuments() { lastSent.clear(); }
    void sendConnectionInfo();
    juce::String getCachedPictures();

    void setSelectedProjectId (std::optional<juce::String> projectId);
    void setSelectedVersionId (std::optional<juce::String> versionId);
    void setSelectedTrackId (std::optional<juce::String> trackId);

    //============================================================================== full screen and links
    // Shows the picture once it is decoded (its full-resolution copy when held) with its marks,
    // drawn unless the page has them hidden; nothing for an unknown id.
    void openFullscreen (const juce::String& pictureId, bool marksShown = true);
    void showFullScreenImage (const juce::Image& image, rigshot::SharedMarks marks = nullptr, bool marksShown = true);
    void hideFullscreenWindow();
    void openToExternal (const juce::String& url);
    std::optional<juce::WebBrowserComponent::Resource> getResource (const juce::String& url);

    //============================================================================== bridge
    // Runs one native function; complete is called with the value the page's promise resolves
    // to, at once or, for the edits that wait for the service, later on the message thread.
    using NativeAdapter = std::function<void (const juce::Array<juce::var>&, juce::WebBrowserComponent::NativeFunctionCompletion)>;

    // Runs a native function exactly as a call from the page would.
    void callNativeFunction (const juce::String& name, const juce::Array<juce::var>& arguments, juce::WebBrowserComponent::NativeFunctionCompletion complete);
    // The same, returning the completion value when it came at once (void otherwise).
    juce::var callNativeFunction (const juce::String& name, const juce::Array<juce::var>& arguments);
    juce::StringArray getNativeFunctionNames() const;

    // Sees every event as it is emitted, whether or not the web view is showing.
    std::function<void (const juce::Identifier& event, const juce::String& payload)> onEventEmitted;

    FullScreenImageWindow& getFullScreenWindow() noexcept { return *fullScreenWindow; }

    // Device pixels per logical pixel of the editor (the host's or the desktop's scale), and the
    // user's zoom of the page on top.
    double getDisplayScale() const noexcept { return displayScale; }
    double getUserZoom() const noexcept { return userZoom; }
    // The page's size in its own pixels: the editor's logical size over the user's zoom.
    juce::Point<int> logicalSizeForPage (int pageWidth, int pageHeight) const;

private:
    void timerCallback() override;
    // Takes the scales as they are now (the host's, the desktop's, the settings') to the editor,
    // the page, the size limits and the full-screen viewer.
    void applyScale();
    void showNotice (WebViewNotice::Reason reason);

    std::vector<std::pair<juce::String, NativeAdapter>> createNativeFunctions();
    juce::WebBrowserComponent::Options createWebViewOptions();
    void emit (const juce::Identifier& event, const juce::String& payload);
    void emitDocument (const juce::Identifier& event, const juce::String& payload, Send when);
    void sendPictureAddresses (const std::map<juce::String, LocalPictureStore::Picture>& pictures, bool full, Send when);
    void sendSelectionDocuments();
    void showImage (const juce::Image& image, rigshot::SharedMarks marks, bool marksShown);
    std::function<void (bool)> whileOpen (juce::WebBrowserComponent::NativeFunctionCompletion complete);

    RigshotAudioProcessor& audioProcessor;
    BridgeTrace trace;
    std::vector<std::pair<juce::String, NativeAdapter>> nativeFunctions;
    SinglePageBrowser webComponent;
    WebViewNotice notice;
    bool pageAnswered = false;
    double hostScale = 1.0;
    double displayScale = 0.0;
    double userZoom = 0.0;
    // Message thread only: the last document of each kind the page was sent.
    std::map<juce::String, juce::String> lastSent;
    std::unique_ptr<FullScreenImageWindow> fullScreenWindow;
    // Message thread only: the latest picture asked for in the full-screen viewer.
    std::uint64_t viewerRequest = 0;
    juce::ThreadPool viewerDecoder{ juce::ThreadPoolOptions{}.withNumberOfThreads (1).withThreadName ("Rigshot viewer") };

    JUCE_DECLARE_WEAK_REFERENCEABLE (RigshotAudioProcessorEditor)
    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (RigshotAudioProcessorEditor)
};

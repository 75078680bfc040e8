#pragma once

#include "core/PluginProcessor.h"
#include "editor/BridgeTrace.h"
#include "editor/FullScreenImageWindow.h"
#include "editor/SinglePageBrowser.h"
#include "editor/WebViewNotice.h"

#include <juce_audio_processors/juce_audio_processors.h>

#include <optional>

class RigshotAudioProcessorEditor : public juce::AudioProcessorEditor, public Notifier::Listener, private juce::Timer
{
public:
    explicit RigshotAudioProcessorEditor (RigshotAudioProcessor& processorToEdit);
    ~RigshotAudioProcessorEditor() override;

    void paint (juce::Graphics& g) override;
    void resized() override;
    void triggered (Trigger trigger) override;

    //============================================================================== documents for the page
    void sendAppProperties();
    void sendStatus();
    void sendParameters();
    void sendProjects();
    void sendCachedPictures();
    void sendCachedPicturesHD();
    void sendLocalPictures();
    void sendToast (const nlohmann::json& toast);
    void sendConnectionInfo();
    juce::String getCachedPictures();

    void setSelectedProjectId (std::optional<juce::String> projectId);
    void setSelectedVersionId (std::optional<juce::String> versionId);
    void setSelectedTrackId (std::optional<juce::String> trackId);

    //============================================================================== full screen and links
    // Shows the picture once it is decoded (its full-resolution copy when held); nothing for an
    // unknown id.
    void openFullscreen (const juce::String& pictureId);
    void showFullScreenImage (const juce::Image& image);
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

private:
    void timerCallback() override;
    void showNotice (WebViewNotice::Reason reason);

    std::vector<std::pair<juce::String, NativeAdapter>> createNativeFunctions();
    juce::WebBrowserComponent::Options createWebViewOptions();
    void emit (const juce::Identifier& event, const juce::String& payload);
    void sendSelectionDocuments();
    void showImage (const juce::Image& image);
    std::function<void (bool)> whileOpen (juce::WebBrowserComponent::NativeFunctionCompletion complete);

    RigshotAudioProcessor& audioProcessor;
    BridgeTrace trace;
    std::vector<std::pair<juce::String, NativeAdapter>> nativeFunctions;
    SinglePageBrowser webComponent;
    WebViewNotice notice;
    bool pageAnswered = false;
    std::unique_ptr<FullScreenImageWindow> fullScreenWindow;
    // Message thread only: the latest picture asked for in the full-screen viewer.
    std::uint64_t viewerRequest = 0;
    juce::ThreadPool viewerDecoder{ juce::ThreadPoolOptions{}.withNumberOfThreads (1).withThreadName ("Rigshot viewer") };

    JUCE_DECLARE_WEAK_REFERENCEABLE (RigshotAudioProcessorEditor)
    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (RigshotAudioProcessorEditor)
};

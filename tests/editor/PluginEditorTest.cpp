#include "editor/PluginEditor.h"
#include "core/RecallSheetExport.h"
#include "editor/BridgeContract.h"
#include "local/LocalPictureFiles.h"
#include "local/LocalPictureStore.h"
#include "support/HeldPictures.h"
#include "support/ProcessorFixture.h"
#include "support/TestPictures.h"

#include <csignal>

#include <fcntl.h>
#include <unistd.h>

using namespace testing_support;

namespace
{
    // The calls the stand-in opener recorded: one list of arguments per call.
    std::vector<juce::StringArray> recordedCalls (const juce::File& log)
    {
        juce::MemoryBlock bytes;
        log.loadFileAsData (bytes);
        std::vector<juce::StringArray> calls;
        const auto* data = static_cast<const char*> (bytes.getData());
        std::size_t at = 0;

        const auto nextField = [&]() -> std::optional<juce::String>
        {
            const auto* end = static_cast<const char*> (std::memchr (data + at, 0, bytes.getSize() - at));

            if (end == nullptr)
                return std::nullopt;

            auto field = juce::String::fromUTF8 (data + at, (int) (end - (data + at)));
            at = (std::size_t) (end - data) + 1;
            return field;
        };

        while (at < bytes.getSize())
        {
            const auto count = nextField();

            if (! count)
                break;

            juce::StringArray arguments;

            // The opener writes a call field by field: one still being written is not counted yet.
            for (int i = 0; i < count->getIntValue(); ++i)
            {
                const auto argument = nextField();

                if (! argument)
                    return calls;

                arguments.add (*argument);
            }

            calls.push_back (arguments);
        }

        return calls;
    }

    bool completedWithTrue (const juce::var& value)
    {
        return value.isBool() && (bool) value;
    }

    // The editor is built but never put on the desktop, so no web view process starts;
    // the events it emits are observed directly.
    class PluginEditorTest : public ProcessorFixture
    {
    protected:
        void SetUp() override
        {
            processor = &makeProcessor();
            onMessageThread ([this]
                             {
                                 editor = std::make_unique<RigshotAudioProcessorEditor> (*processor);
                                 editor->onEventEmitted = [this] (const juce::Identifier& event, const juce::String& payload)
                                 {
                                     EXPECT_TRUE (BridgeContract::get().events().contains (event.toString())) << event.toString() << " is not in the contract";
                                     events.push_back ({ event.toString(), payload }); }; });
        }

        void TearDown() override
        {
            onMessageThread ([this]
                             { editor.reset(); });
            ProcessorFixture::TearDown();
        }

        juce::var call (const juce::String& name, std::initializer_list<juce::var> list = {})
        {
            const juce::Array<juce::var> arguments (list);
            juce::var result;
            onMessageThread ([&]
                             { result = editor->callNativeFunction (name, arguments); });
            return result;
        }

        juce::StringArray eventNames() const
        {
            juce::StringArray names;

            for (const auto& [name, payload] : events)
                names.add (name);

            return names;
        }

        RigshotAudioProcessor* processor = nullptr;
        std::unique_ptr<RigshotAudioProcessorEditor> editor;
        std::vector<std::pair<juce::String, juce::String>> events;
    };
} // namespace

// The page and its tests know the functions from the contract file; the editor must offer exactly
// those, and the ones that answer with documents must send the events the page waits for.
TEST_F (PluginEditorTest, offersTheContractsFunctionsAndAnswersWithItsEvents)
{
    juce::StringArray listed;

    for (const auto& function : BridgeContract::get().nativeFunctions())
        listed.add (function.name);

    EXPECT_EQ (editor->getNativeFunctionNames().joinIntoString (","), listed.joinIntoString (","));

    for (const auto& function : BridgeContract::get().nativeFunctions())
    {
        if (function.answersWith.isEmpty())
            continue;

        // Read on the message thread, at once: a function may also start work whose events come later.
        juce::StringArray sent;
        onMessageThread ([&]
                         {
                             events.clear();
                             editor->callNativeFunction (function.name, {});
                             sent = eventNames(); });
        EXPECT_FALSE (sent.isEmpty()) << function.name;

        // In the listed order; a pictures document with nothing in it may be left out.
        int next = 0;

        for (const auto& event : sent)
        {
            const auto at = function.answersWith.indexOf (event, false, next);
            EXPECT_GE (at, next) << function.name << " sent " << event;
            next = at + 1;
        }
    }

    EXPECT_EQ (BridgeContract::get().modeNumber ("cloud"), (int) Mode::cloud);
    EXPECT_EQ (BridgeContract::get().modeNumber ("local"), (int) Mode::local);
}

// An editor opened while its web view's helper is gone (here it cannot start: there is no display)
// hands it more initial data than a pipe holds, so the write blocks until the helper has gone and
// then fails; the failed write must not end the host with SIGPIPE, which a DAW does not ignore.
TEST_F (PluginEditorTest, aHelperThatIsGoneDoesNotEndTheHost)
{
    if (juce::SystemStats::getEnvironmentVariable ("DISPLAY", {}).isNotEmpty())
        GTEST_SKIP() << "needs no display, so that the web view's helper cannot start";

    ASSERT_TRUE (juce::WebBrowserComponent::areOptionsSupported ({})) << "without WebKitGTK no helper is started, and nothing is written to one";

    // SIGPIPE keeps its default action, which ends the process, as in most DAWs.
    struct sigaction pipeAction
    {
    };
    ASSERT_EQ (::sigaction (SIGPIPE, nullptr, &pipeAction), 0);
    ASSERT_EQ (pipeAction.sa_handler, SIG_DFL);

    int ends[2];
    ASSERT_EQ (::pipe (ends), 0);
    const auto pipeBytes = ::fcntl (ends[1], F_GETPIPE_SZ);
    ::close (ends[0]);
    ::close (ends[1]);
    ASSERT_GT (pipeBytes, 0);

    // The initial pictures document names every picture the instance holds: ids alone worth
    // twice what a pipe holds.
    const auto display = makePatternImage (8, 8);
    long long idBytes = 0;

    for (int i = 0; idBytes <= 2 * (long long) pipeBytes; ++i)
    {
        const auto id = "gone-helper-" + juce::String (i) + "-" + juce::String::repeatedString ("x", 200);
        holdPicture (*processor, id, display);
        idBytes += id.getNumBytesAsUTF8();
    }

    onMessageThread ([&]
                     {
                         auto second = std::make_unique<RigshotAudioProcessorEditor> (*processor);
                         second.reset(); });

    // Still here, with the message thread running.
    bool answered = false;
    onMessageThread ([&]
                     { answered = true; });
    EXPECT_TRUE (answered);
}

TEST_F (PluginEditorTest, opensAtTheStoredSizeWithinLimits)
{
    onMessageThread ([&]
                     {
                         EXPECT_EQ (editor->getWidth(), 850);
                         EXPECT_EQ (editor->getHeight(), 650);
                         EXPECT_EQ ((int) processor->getTreeProperty ("width"), 850);
                         editor->setSize (1000, 700);
                         editor.reset();
                         editor = std::make_unique<RigshotAudioProcessorEditor> (*processor);
                         EXPECT_EQ (editor->getWidth(), 1000);
                         EXPECT_EQ (editor->getHeight(), 700); });
}

TEST_F (PluginEditorTest, convertsArgumentsLikeThePageExpects)
{
    EXPECT_TRUE (completedWithTrue (call ("editAppProperty", { "invertVerticalZoomScroll", true })));
    EXPECT_EQ (processor->getAppProperty ("invertVerticalZoomScroll"), "1");
    call ("editAppProperty", { "invertVerticalZoomScroll", false });
    EXPECT_EQ (processor->getAppProperty ("invertVerticalZoomScroll"), "0");
    call ("editAppProperty", { "resizeMaxDimensionLocal", 1134 });
    EXPECT_EQ (processor->getAppProperty ("resizeMaxDimensionLocal"), "1134");

    // The resize completes at once and happens later, never below 600 x 500.
    EXPECT_TRUE (completedWithTrue (call ("resizeEditor", { 300, 200 })));
    drainMessageThread();
    onMessageThread ([&]
                     { EXPECT_EQ (editor->getBounds().getWidth(), 600); EXPECT_EQ (editor->getHeight(), 500); });
    call ("resizeEditor", { 1000.9, 700.2 });
    drainMessageThread();
    onMessageThread ([&]
                     { EXPECT_EQ (editor->getWidth(), 1000); EXPECT_EQ (editor->getHeight(), 700); });

    // Missing arguments read as empty values; unknown extra ones are ignored.
    EXPECT_TRUE (completedWithTrue (call ("closeFullscreen", { 1, 2, 3 })));
    EXPECT_TRUE (completedWithTrue (call ("openInFullscreen", { "no-such-picture" })));
    EXPECT_TRUE (completedWithTrue (call ("openToExternal", { "mailto:someone@example.com" })));
}

TEST_F (PluginEditorTest, selectingAProjectClearsVersionAndTrack)
{
    onMessageThread ([&]
                     {
                         processor->setTreeProperty ("selectedProjectId", "p1");
                         processor->setTreeProperty ("selectedVersionId", "v1"); });

    call ("setSelectedProjectId", { juce::var() });
    EXPECT_EQ (processor->getTreeProperty ("selectedProjectId").toString(), "");
    EXPECT_EQ (processor->getTreeProperty ("selectedVersionId").toString(), "");

    events.clear();
    call ("setSelectedProjectId", { "" });
    EXPECT_TRUE (processor->treeHasProperty ("selectedProjectId"));
    EXPECT_EQ (processor->getTreeProperty ("selectedProjectId").toString(), "");
    EXPECT_EQ (eventNames().joinIntoString (","), juce::StringArray ({ "statusUpdate", "parametersUpdate", "projectsUpdate" }).joinIntoString (","));
}

TEST_F (PluginEditorTest, dispatchesTriggersToEvents)
{
    const struct
    {
        Trigger trigger;
        juce::StringArray expected;
    } cases[] = {
        { Trigger::projects, { "projectsUpdate" } },
        // Local mode without full-resolution pictures: no HD event.
        { Trigger::pictures, { "localPicturesUpdate", "cachedPicturesUpdate", "marksUpdate" } },
        { Trigger::picturesHD, {} },
        { Trigger::connection, { "connectionInfoUpdate" } },
        { Trigger::recallSheet, { "recallSheetProgress" } },
        { Trigger::everything, { "appPropertiesUpdate", "parametersUpdate", "statusUpdate", "localPicturesUpdate", "cachedPicturesUpdate", "marksUpdate" } },
    };

    for (const auto& c : cases)
    {
        onMessageThread ([&]
                         {
                             events.clear();
                             editor->forgetSentDocuments();
                             processor->triggerChange (c.trigger); });
        EXPECT_EQ (eventNames().joinIntoString (","), c.expected.joinIntoString (",")) << Notifier::nameOf (c.trigger);
    }

    // In cloud mode a general change ends with the projects, and "pictures" sends only the cached pictures.
    onMessageThread ([&]
                     { processor->setTreeProperty ("mode", (int) Mode::cloud); });
    events.clear();
    onMessageThread ([&]
                     { editor->forgetSentDocuments(); processor->triggerChange(); });
    EXPECT_EQ (eventNames().joinIntoString (","), juce::StringArray ({ "appPropertiesUpdate", "parametersUpdate", "statusUpdate", "projectsUpdate", "marksUpdate" }).joinIntoString (","));
    events.clear();
    onMessageThread ([&]
                     { editor->forgetSentDocuments(); processor->triggerChange (Trigger::pictures); });
    EXPECT_EQ (eventNames().joinIntoString (","), juce::StringArray ({ "cachedPicturesUpdate", "marksUpdate" }).joinIntoString (","));
    EXPECT_EQ (events[0].second, "{}");
}

// A change sends the page only the documents that differ from what it was last sent; what the page
// asks for is always answered.
TEST_F (PluginEditorTest, aChangeSendsOnlyTheDocumentsThatChanged)
{
    const auto photo = encodeJpeg (makePatternImage (64, 48));
    ASSERT_TRUE (processor->insertLocalPictureBytes ("a", photo, std::nullopt));
    ASSERT_TRUE (processor->insertLocalPictureBytes ("b", photo, std::nullopt));

    const auto sentAfter = [&] (std::function<void()> change)
    {
        onMessageThread ([&]
                         {
                             events.clear();
                             change(); });
        drainMessageThread();
        juce::StringArray names;
        onMessageThread ([&]
                         { names = eventNames(); });
        return names.joinIntoString (",");
    };

    // Whatever the page was sent before (the first local pictures document also names the
    // instance's folder in the parameters), then only the parameters, where the change itself is
    // written, while nothing else changes.
    for (int i = 0; i < 2; ++i)
        sentAfter ([&]
                   { processor->triggerChange(); });
    EXPECT_EQ (sentAfter ([&]
                          { processor->triggerChange(); }),
               "parametersUpdate");
    EXPECT_EQ (sentAfter ([&]
                          { processor->editLocalDescription ("a", "Kick"); }),
               "localPicturesUpdate");
    EXPECT_EQ (sentAfter ([&]
                          { processor->moveLocalPictureToPosition ("b", 0); }),
               "localPicturesUpdate");
    EXPECT_EQ (sentAfter ([&]
                          { processor->getPictureStore().remove ("b"); processor->triggerChange (Trigger::pictures); }),
               "localPicturesUpdate,cachedPicturesUpdate");

    // Asked for by the page: sent, changed or not.
    EXPECT_EQ (sentAfter ([&]
                          { editor->callNativeFunction ("sendLocalPictures", {}); }),
               "localPicturesUpdate,cachedPicturesUpdate");
    EXPECT_EQ (sentAfter ([&]
                          { editor->callNativeFunction ("sendAppProperties", {}); }),
               "appPropertiesUpdate");
}

TEST_F (PluginEditorTest, deliversQueuedToastsInOrderOnce)
{
    processor->pushToast ({ { "type", "success" }, { "message", "one" } });
    processor->pushToast ({ { "type", "error" }, { "message", "two" } });
    processor->pushToast ({ { "type", "success" }, { "message", "three" } });

    onMessageThread ([&]
                     { processor->triggerChange (Trigger::toasts); });
    ASSERT_EQ (eventNames().joinIntoString (","), juce::StringArray ({ "displayToast", "displayToast", "displayToast" }).joinIntoString (","));
    EXPECT_EQ (juce::JSON::parse (events[0].second)["message"].toString(), "one");
    EXPECT_EQ (juce::JSON::parse (events[1].second)["type"].toString(), "error");
    EXPECT_EQ (juce::JSON::parse (events[2].second)["message"].toString(), "three");

    events.clear();
    onMessageThread ([&]
                     { processor->triggerChange (Trigger::toasts); });
    EXPECT_TRUE (events.empty());
}

TEST_F (PluginEditorTest, documentsAreCompactJsonTheProcessorHolds)
{
    events.clear();
    call ("sendStatus");
    call ("sendAppProperties");
    call ("sendParameters");
    ASSERT_EQ (events.size(), 3u);

    const auto status = juce::JSON::parse (events[0].second);
    EXPECT_FALSE ((bool) status["status"]["logged"]);
    EXPECT_FALSE (events[0].second.containsChar ('\n'));
    EXPECT_EQ (juce::JSON::parse (events[1].second)["versionNumber"].toString(), "10");
    EXPECT_EQ ((int) juce::JSON::parse (events[2].second)["mode"], 2);
}

// The picture documents carry addresses; the editor serves each address the bytes it names, and a
// turned picture gets a new address so that the web view does not show its cached old bytes.
TEST_F (PluginEditorTest, picturesAreServedByTheAddressesTheDocumentsCarry)
{
    const auto display = encodeJpeg (makePatternImage (40, 30));
    const auto full = encodePng (makePatternImage (80, 60));
    const juce::String ids[] = { "plain", "a/b?c=d%20e", juce::String::fromUTF8 ("Ünïcødé id") };
    auto& store = processor->getPictureStore();

    for (const auto& id : ids)
        store.putDownloaded (id, LocalPictureStore::share (display), LocalPictureStore::share (full), store.getGeneration());

    onMessageThread ([&]
                     {
                         events.clear();
                         editor->callNativeFunction ("sendLocalPictures", {}); });
    const auto findEvent = [this] (const char* name)
    {
        const auto found = std::find_if (events.begin(), events.end(), [name] (const auto& event)
                                         { return event.first == name; });
        return found != events.end() ? nlohmann::json::parse (found->second.toStdString()) : nlohmann::json();
    };
    const auto displays = findEvent ("cachedPicturesUpdate");
    const auto fulls = findEvent ("cachedPicturesHDUpdate");

    for (const auto& id : ids)
    {
        const auto key = id.toStdString();
        ASSERT_TRUE (displays.contains (key) && fulls.contains (key)) << key;
        std::optional<juce::WebBrowserComponent::Resource> shown, shownFull;
        onMessageThread ([&]
                         {
                             shown = editor->getResource (juce::String::fromUTF8 (displays[key].get<std::string>().c_str()));
                             shownFull = editor->getResource (juce::String::fromUTF8 (fulls[key].get<std::string>().c_str())); });
        ASSERT_TRUE (shown && shownFull) << key;
        EXPECT_EQ (juce::MemoryBlock (shown->data.data(), shown->data.size()), display) << key;
        EXPECT_EQ (shown->mimeType, "image/jpeg");
        EXPECT_EQ (juce::MemoryBlock (shownFull->data.data(), shownFull->data.size()), full) << key;
        EXPECT_EQ (shownFull->mimeType, "image/png");
    }

    // New bytes, new address.
    const auto before = displays["plain"].get<std::string>();
    store.replace ("plain", LocalPictureStore::share (encodeJpeg (makePatternImage (30, 40))), nullptr);
    EXPECT_NE (nlohmann::json::parse (editor->getCachedPictures().toStdString())["plain"].get<std::string>(), before);

    // Addresses of nothing held, and paths that only look like addresses, serve nothing.
    for (const auto* path : { "/pictures/6e6f6e65/display", "/pictures/706c61696e/thumbnail", "/pictures/xyz/display", "/pictures//display", "/pictures/706c61696e" })
    {
        std::optional<juce::WebBrowserComponent::Resource> served;
        onMessageThread ([&]
                         { served = editor->getResource (path); });
        EXPECT_FALSE (served.has_value()) << path;
    }
}

// A session of two hundred pictures: each is saved, comes back after a reopen with its record and,
// from its file, its full-resolution copy, and is served at the address the page is given.
TEST_F (PluginEditorTest, twoHundredPicturesSurviveAReopenAndAreEachServed)
{
    auto& first = makeProcessor();
    const auto photo = withExifOrientation (encodeJpeg (makePatternImage (64, 48)), 6);
    constexpr int count = 200;

    for (int i = 0; i < count; ++i)
        ASSERT_TRUE (first.insertLocalPictureBytes ("p" + juce::String (i), photo, "Shot " + juce::String (i))) << i;

    juce::MemoryBlock saved;
    first.getStateInformation (saved);
    const auto before = first.getPictureStore().snapshot();

    // The editor's instance is the reopened one.
    processor->setStateInformation (saved.getData(), (int) saved.getSize());
    auto& store = processor->getPictureStore();
    ASSERT_TRUE (waitUntil ([&]
                            {
                                const auto held = store.snapshot().pictures;
                                return std::all_of (held.begin(), held.end(), [] (const auto& entry)
                                                    { return entry.second.hasFull(); }); }));

    const auto after = store.snapshot();
    ASSERT_EQ (after.pictures.size(), (std::size_t) count);
    ASSERT_EQ (after.records.size(), (std::size_t) count);

    for (const auto& [id, record] : before.records)
    {
        const auto& reopened = after.records.at (id);
        EXPECT_EQ (reopened.description, record.description) << id;
        EXPECT_EQ (reopened.position, record.position) << id;
        EXPECT_EQ (reopened.fileName, record.fileName) << id;
        EXPECT_EQ (*after.pictures.at (id).display, *before.pictures.at (id).display) << id;
    }

    // On the message thread, where the reopen's own triggers are still being sent.
    std::map<juce::String, nlohmann::json> documents;
    onMessageThread ([&]
                     {
                         events.clear();
                         editor->callNativeFunction ("sendLocalPictures", {});

                         for (const auto& [name, payload] : events)
                             documents[name] = nlohmann::json::parse (payload.toStdString()); });

    ASSERT_EQ (documents["localPicturesUpdate"].size(), (std::size_t) count);
    ASSERT_EQ (documents["cachedPicturesUpdate"].size(), (std::size_t) count);
    ASSERT_EQ (documents["cachedPicturesHDUpdate"].size(), (std::size_t) count);

    onMessageThread ([&]
                     {
                         for (const auto& [id, address] : documents["cachedPicturesHDUpdate"].items())
                         {
                             const auto served = editor->getResource (juce::String (address.get<std::string>()));
                             ASSERT_TRUE (served.has_value()) << id;
                             EXPECT_EQ (juce::MemoryBlock (served->data.data(), served->data.size()), photo) << id;
                         } });
}

// A reopened project's full-resolution copies are served from their files, as what is in them. A
// file that went away under the instance serves nothing, as a copy never loaded does, unless
// another copy of the project only moved it to the deleted pictures.
TEST_F (PluginEditorTest, aReopenedPicturesFullCopyIsServedFromItsFile)
{
    auto& original = makeProcessor();
    const auto png = encodePng (makePatternImage (60, 40));
    const struct
    {
        const char* id;
        std::function<void (const juce::File&)> meanwhile;
        bool served;
    } cases[] = {
        { "kept", [] (const juce::File&) {}, true },
        { "deleted-by-the-original", [&original] (const juce::File&)
          { onMessageThread ([&original]
                             { original.deleteLocalPicture ("deleted-by-the-original"); }); },
          true },
        { "removed", [] (const juce::File& file)
          { ASSERT_TRUE (file.deleteFile()); },
          false },
        { "overwritten", [] (const juce::File& file)
          { ASSERT_TRUE (file.replaceWithText ("no longer a picture")); },
          false },
    };

    for (const auto& c : cases)
        ASSERT_TRUE (original.insertLocalPictureBytes (c.id, png, std::nullopt)) << c.id;

    juce::MemoryBlock saved;
    original.getStateInformation (saved);
    processor->setStateInformation (saved.getData(), (int) saved.getSize());
    processor->loadLocalPicturesHDIfAny();

    nlohmann::json addresses;
    onMessageThread ([&]
                     {
                         events.clear();
                         editor->callNativeFunction ("sendLocalPictures", {});

                         for (const auto& [name, payload] : events)
                             if (name == "cachedPicturesHDUpdate")
                                 addresses = nlohmann::json::parse (payload.toStdString()); });

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.id);
        const auto held = processor->getPictureStore().find (c.id);
        ASSERT_TRUE (held.has_value());
        ASSERT_EQ (held->full, nullptr);
        ASSERT_TRUE (held->fullFile.existsAsFile());
        ASSERT_TRUE (addresses.contains (c.id));
        c.meanwhile (held->fullFile);

        std::optional<juce::WebBrowserComponent::Resource> served;
        onMessageThread ([&]
                         { served = editor->getResource (juce::String (addresses[c.id].get<std::string>())); });
        ASSERT_EQ (served.has_value(), c.served);

        if (served)
        {
            EXPECT_EQ (juce::MemoryBlock (served->data.data(), served->data.size()), png);
            EXPECT_EQ (served->mimeType, "image/png");
        }
    }
}

// A picture the page adds or turns is decoded and encoded on a worker: the call returns at once and
// the page's promise settles once the work is done.
TEST_F (PluginEditorTest, addingTurningAndDeletingAPictureRunOffTheMessageThread)
{
    const auto dataUrl = juce::String (toDataUrl (encodeJpeg (makePatternImage (64, 48))));
    std::atomic<int> answered{ 0 };
    juce::var added;

    onMessageThread ([&]
                     {
                         editor->callNativeFunction ("addLocalPicture", juce::Array<juce::var> { juce::var ("picked"), juce::var (dataUrl) }, [&] (const juce::var& value)
                                                     {
                                                         added = value;
                                                         ++answered; });
                         // Answered later, from the message thread, never inside the call.
                         EXPECT_EQ (answered.load(), 0); });
    ASSERT_TRUE (waitUntil ([&]
                            { return answered.load() == 1; }));
    EXPECT_TRUE (completedWithTrue (added));
    EXPECT_EQ (heldPictures (*processor).displayImages.at ("picked").getWidth(), 64);

    onMessageThread ([&]
                     {
                         editor->callNativeFunction ("rotateLocalPicture", juce::Array<juce::var> { juce::var ("picked"), juce::var (true) }, [&] (const juce::var&)
                                                     { ++answered; });
                         EXPECT_EQ (answered.load(), 1); });
    ASSERT_TRUE (waitUntil ([&]
                            { return answered.load() == 2; }));
    EXPECT_EQ (heldPictures (*processor).displayImages.at ("picked").getWidth(), 48);

    // Deleting lists the folder and removes files: also a worker's job.
    const auto folder = juce::File (processor->getLocalFolderForInstance (false));
    ASSERT_EQ (LocalPictureFiles::findFiles (folder, "picked").size(), 1);
    onMessageThread ([&]
                     {
                         editor->callNativeFunction ("deleteLocalPicture", juce::Array<juce::var> { juce::var ("picked") }, [&] (const juce::var&)
                                                     { ++answered; });
                         EXPECT_EQ (answered.load(), 2); });
    ASSERT_TRUE (waitUntil ([&]
                            { return answered.load() == 3; }));
    EXPECT_FALSE (processor->getPictureStore().find ("picked").has_value());
    EXPECT_TRUE (LocalPictureFiles::findFiles (folder, "picked").isEmpty());
}

// The page sends a picture's whole list and takes over what comes back: the marks the instance
// holds, whether it took the list or refused it; a turn done on the worker tells the page too.
TEST_F (PluginEditorTest, marksFromThePageAreAnsweredWithTheMarksHeld)
{
    ASSERT_TRUE (processor->insertLocalPictureBytes ("p", encodeJpeg (makePatternImage (64, 48)), std::nullopt));
    const juce::String pin = R"([{"kind":"pin","points":[[0.25,0.1]],"color":"#e53935","width":1,"number":1}])";
    const auto lastMarks = [&]
    {
        juce::String last;
        onMessageThread ([&]
                         {
                             for (const auto& [name, payload] : events)
                                 if (name == "marksUpdate")
                                     last = payload; });
        return last;
    };

    events.clear();
    EXPECT_TRUE (completedWithTrue (call ("setPictureMarks", { "p", pin })));
    EXPECT_EQ (lastMarks(), R"({"p":[{"color":"#e53935","kind":"pin","number":1,"points":[[0.25,0.1]],"width":1}]})");

    events.clear();
    EXPECT_FALSE (completedWithTrue (call ("setPictureMarks", { "p", R"([{"kind":"pin"}])" })));
    EXPECT_EQ (lastMarks(), R"({"p":[{"color":"#e53935","kind":"pin","number":1,"points":[[0.25,0.1]],"width":1}]})");

    events.clear();
    onMessageThread ([&]
                     { editor->callNativeFunction ("rotateLocalPicture", juce::Array<juce::var>{ juce::var ("p"), juce::var (true) }, [] (const juce::var&) {}); });
    EXPECT_TRUE (waitUntil ([&]
                            { return lastMarks().contains ("[[0.9,0.25]]"); }))
        << lastMarks();
}

TEST_F (PluginEditorTest, openToExternalHandsHostileAddressesOverAsOneArgumentAndRunsNothing)
{
    const auto home = juce::File::getSpecialLocation (juce::File::userHomeDirectory);
    const auto log = home.getChildFile ("xdg-open.calls");
    const auto marker = home.getChildFile ("payload-ran");
    const auto touch = "touch " + marker.getFullPathName();

    const juce::String opened[] = {
        "file:///pictures/2026_Track_$(" + touch + ").jpeg",
        "file:///pictures/`" + touch + "`.jpeg",
        "file:///pictures/\"; " + touch + "; echo \".jpeg",
        "http://example.com/a;" + touch,
        "https://example.com/a|" + touch,
        "file:///pictures/a folder/with spaces & 'quotes'.jpeg",
    };

    for (const auto& url : opened)
    {
        SCOPED_TRACE (url);
        log.deleteFile();
        EXPECT_TRUE (completedWithTrue (call ("openToExternal", { url })));
        ASSERT_TRUE (waitUntil ([&]
                                { return ! recordedCalls (log).empty(); }));
        const auto calls = recordedCalls (log);
        ASSERT_EQ (calls.size(), 1u);
        EXPECT_EQ (calls[0], juce::StringArray (url));
    }

    // Refused before anything starts: other schemes, and control characters that a shell or
    // the opener could take as the end of the address.
    const juce::String refused[] = {
        "javascript:alert(1)",
        "ftp://example.com/a",
        "/etc/passwd",
        "",
        "file:///pictures/a\n" + touch,
        "http://example.com/a\r\n" + touch,
        "https://example.com/\x1b[31m",
    };

    log.deleteFile();

    for (const auto& url : refused)
        EXPECT_TRUE (completedWithTrue (call ("openToExternal", { url }))) << url;

    // A stray start would have written by now; the opener of the cases above ran long ago.
    juce::Thread::sleep (300);
    EXPECT_FALSE (log.exists());
    EXPECT_FALSE (marker.exists()) << "a payload ran";
}

TEST_F (PluginEditorTest, resizeRequestsOfAnyNumberStayWithinLimits)
{
    const double infinity = std::numeric_limits<double>::infinity();
    const struct
    {
        juce::var width, height;
        int expectedWidth, expectedHeight;
    } cases[] = {
        { std::nan (""), std::nan (""), 600, 500 },
        { infinity, -infinity, 600, 500 },
        { 1e300, 1e300, 16384, 16384 },
        { -1e300, "abc", 600, 500 },
        { 640.0, 480.0, 640, 500 },
    };

    for (const auto& c : cases)
    {
        EXPECT_TRUE (completedWithTrue (call ("resizeEditor", { c.width, c.height })));
        drainMessageThread();
        onMessageThread ([&]
                         {
                             EXPECT_EQ (editor->getWidth(), c.expectedWidth) << c.width.toString();
                             EXPECT_EQ (editor->getHeight(), c.expectedHeight) << c.height.toString(); });
    }
}

// The zoom chosen in the settings makes the page larger in the same logical pixels: the page asks
// for its size in its own pixels and never gets below its minimum in them. A host's content scale
// draws the whole editor larger and the full-screen viewer with it; the saved size stays logical.
TEST_F (PluginEditorTest, theScaleAndTheZoomKeepThePageAtLeastItsMinimum)
{
    call ("editAppProperty", { "editorZoom", "1.5" });
    drainMessageThread();
    onMessageThread ([&]
                     {
                         EXPECT_EQ (editor->getUserZoom(), 1.5);
                         EXPECT_EQ (editor->getConstrainer()->getMinimumWidth(), 900);
                         EXPECT_EQ (editor->getConstrainer()->getMinimumHeight(), 750); });

    call ("resizeEditor", { 600, 500 });
    drainMessageThread();
    onMessageThread ([&]
                     { EXPECT_EQ (editor->getWidth(), 900); EXPECT_EQ (editor->getHeight(), 750); });
    call ("resizeEditor", { 800, 600 });
    drainMessageThread();
    onMessageThread ([&]
                     { EXPECT_EQ (editor->getWidth(), 1200); EXPECT_EQ (editor->getHeight(), 900); });

    // A zoom beyond the choices is held to the largest.
    call ("editAppProperty", { "editorZoom", "12" });
    drainMessageThread();
    onMessageThread ([&]
                     { EXPECT_EQ (editor->getUserZoom(), 2.0); EXPECT_EQ (editor->getConstrainer()->getMinimumWidth(), 1200); });

    call ("editAppProperty", { "editorZoom", "1" });
    drainMessageThread();
    onMessageThread ([&]
                     {
                         editor->setScaleFactor (2.0f);
                         EXPECT_EQ (editor->getDisplayScale(), 2.0);
                         EXPECT_EQ (editor->getTransform(), juce::AffineTransform::scale (2.0f));
                         EXPECT_EQ (editor->getFullScreenWindow().getScale(), 2.0);
                         EXPECT_EQ (editor->getConstrainer()->getMinimumWidth(), 600);
                         EXPECT_EQ ((int) processor->getTreeProperty ("width"), editor->getWidth()); });
}

// The sheet goes where the save dialog says (here the file a test names in its place), with the
// form's extension; "Open" hands the written file to the safe opener as one file: address, and
// opens nothing before a sheet is written. Choices outside the contract start nothing.
TEST_F (PluginEditorTest, aRecallSheetIsWrittenWhereChosenAndOpenedThroughTheSafeOpener)
{
    const auto home = juce::File::getSpecialLocation (juce::File::userHomeDirectory);
    const auto log = home.getChildFile ("xdg-open.calls");
    const auto chosen = home.getChildFile ("Amp room & 'more' recall sheet.pdf");
    log.deleteFile();

    EXPECT_FALSE (completedWithTrue (call ("openRecallSheet")));
    EXPECT_FALSE (completedWithTrue (call ("exportRecallSheet", { "track", "a5", "pdf" })));
    EXPECT_FALSE (completedWithTrue (call ("exportRecallSheet", { "everything", "a4", "pdf" })));

    ::setenv ("RIGSHOT_SHEET_TEST_FILE", chosen.withFileExtension ("sheet").getFullPathName().toRawUTF8(), 1);
    const auto started = call ("exportRecallSheet", { "track", "letter", "pdf" });
    ::unsetenv ("RIGSHOT_SHEET_TEST_FILE");
    ASSERT_TRUE (completedWithTrue (started));
    ASSERT_TRUE (waitUntil ([&]
                            { return ! processor->getRecallSheet().isRunning(); },
                            std::chrono::seconds (60)));
    EXPECT_TRUE (chosen.existsAsFile());

    // Asked and answered in one turn of the message thread: the export's own word of its end may
    // still be on its way to the page, and would come in between.
    juce::StringArray sent;
    juce::String answer;
    onMessageThread ([&]
                     {
                         events.clear();
                         editor->callNativeFunction ("sendRecallSheetProgress", {});
                         sent = eventNames();
                         answer = events.empty() ? juce::String() : events[0].second; });
    ASSERT_EQ (sent.joinIntoString (","), "recallSheetProgress");
    const auto progress = nlohmann::json::parse (answer.toStdString());
    EXPECT_EQ (progress["state"], "done");
    EXPECT_EQ (progress["file"], chosen.getFileName().toStdString());
    EXPECT_EQ (progress["instances"], 1);

    EXPECT_TRUE (completedWithTrue (call ("openRecallSheet")));
    ASSERT_TRUE (waitUntil ([&]
                            { return ! recordedCalls (log).empty(); }));
    const auto calls = recordedCalls (log);
    ASSERT_EQ (calls.size(), 1u);
    ASSERT_EQ (calls[0].size(), 1);
    EXPECT_TRUE (calls[0][0].startsWith ("file://")) << calls[0][0];
    EXPECT_EQ (juce::URL (calls[0][0]).getLocalFile(), chosen) << calls[0][0];
}

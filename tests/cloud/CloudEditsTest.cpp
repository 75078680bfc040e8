/*
 * Exercises the processor's editing calls createProject, createTrack and updateDescription against
 * the fake service. It checks the request each sends, how the answer is merged into the projects
 * tree and the selection, the toasts and triggers emitted, and what follows refusals, unmergeable
 * answers, broken preconditions and a slow service. Most scenarios start from
 * makeEditingProcessor, which leaves a signed-in cloud-mode processor on p1/v2/t2 with toasts and
 * recorded requests cleared, so checks see only the edit's own effects. LogCapture takes over the
 * JUCE logger to read error lines, and onMessage runs a call on the message thread and returns its
 * result. The last scenario goes through the editor's native function to show that the message
 * thread keeps answering while the request waits.
 */
#include "cloud/RestRequest.h"
#include "editor/PluginEditor.h"
#include "support/CloudFixture.h"
#include "support/HeldPictures.h"

using namespace testing_support;

namespace
{
    // Installs itself as the current JUCE logger on construction and removes itself on
    // destruction, so it collects lines only while in scope. The lines are guarded by a lock
    // because log calls may come from other threads, and get returns a copy.
    class LogCapture : public juce::Logger
    {
    public:
        LogCapture() { juce::Logger::setCurrentLogger (this); }
        ~LogCapture() override { juce::Logger::setCurrentLogger (nullptr); }

        void logMessage (const juce::String& message) override
        {
            const juce::ScopedLock lock (linesLock);
            lines.add (message);
        }

        juce::StringArray get() const
        {
            const juce::ScopedLock lock (linesLock);
            return lines;
        }

    private:
        juce::CriticalSection linesLock;
        juce::StringArray lines;
    };

    class CloudEdits : public CloudFixture
    {
    protected:
        // Signed in, in cloud mode, with the service's tree and track t2 of p1/v2 selected.
        RigshotAudioProcessor& makeEditingProcessor()
        {
            auto& processor = makeProcessor();
            enterCloudMode (processor);
            signIn (processor);
            sync (processor);
            select (processor, "p1", "v2", "t2");
            settle (processor);
            // Drains the toasts from sign-in and sync, then clears recorded requests, so later
            // counts start at zero.
            processor.takeToasts();
            cloud->clearRequests();
            return processor;
        }

        // Formats each toast as "type: message"; for example {"type":"success","message":"X"}
        // becomes "success: X".
        static std::vector<std::string> messages (const std::vector<nlohmann::json>& toasts)
        {
            std::vector<std::string> result;

            for (const auto& toast : toasts)
                result.push_back (toast["type"].get<std::string>() + ": " + toast["message"].get<std::string>());

            return result;
        }

        // The named triggers, in the order written.
        static juce::StringArray named (const TriggerRecorder& recorder)
        {
            juce::StringArray result;

            // Values made only of digits and minus signs are skipped, leaving names such as
            // "toasts" and "projects".
            for (const auto& value : recorder.withoutResets())
                if (! value.containsOnly ("-0123456789"))
                    result.add (value);

            return result;
        }

        template <typename Fn>
        static auto onMessage (Fn fn)
        {
            // The result is default-constructed from fn's return type and filled inside the
            // message-thread call. It is returned right after onMessageThread, so it relies on fn
            // having run by then.
            decltype (fn()) result{};
            onMessageThread ([&]
                             { result = fn(); });
            return result;
        }
    };
} // namespace

// createProject posts {"project":{"title":...}} with the bearer token. The answered project is
// merged under its id p1000 beside p1, it and its version are selected, and the track is cleared.
// The last two triggers are "toasts" then "projects".
TEST_F (CloudEdits, createdProjectIsMergedAndSelected)
{
    auto& processor = makeEditingProcessor();
    TriggerRecorder recorder (processor);

    EXPECT_TRUE (onMessage ([&]
                            { return processor.createProject ("Demo \"B\""); }));

    const auto sent = cloud->requestsTo ("POST", "/api/v1/projects/");
    ASSERT_EQ (sent.size(), 1u);
    EXPECT_EQ (nlohmann::json::parse (sent[0]["body"].get<std::string>()), nlohmann::json ({ { "project", { { "title", "Demo \"B\"" } } } }));
    EXPECT_EQ (sent[0]["headers"]["authorization"], "Bearer good-token");

    const auto created = cloud->getProjects()["p1000"];
    EXPECT_EQ (processor.getProjects()["projects"]["p1000"], created);
    EXPECT_TRUE (processor.getProjects()["projects"].contains ("p1"));

    // The created project's first version key is the version the selection must point to.
    const auto versionId = created["versions"].begin().key();
    EXPECT_EQ (processor.getTreeProperty ("selectedProjectId").toString(), "p1000");
    EXPECT_EQ (processor.getTreeProperty ("selectedVersionId").toString().toStdString(), versionId);
    EXPECT_EQ (processor.getTreeProperty ("selectedTrackId").toString(), "");

    EXPECT_EQ (messages (processor.takeToasts()), std::vector<std::string>{ "success: A new project has been created" });
    const auto triggers = named (recorder);
    ASSERT_GE (triggers.size(), 2);
    EXPECT_EQ (triggers[triggers.size() - 2], "toasts");
    EXPECT_EQ (triggers[triggers.size() - 1], "projects");
}

// Of the two versions, va is dated 2024 and vb 2023, so the later one, va, must be selected.
TEST_F (CloudEdits, createdProjectWithTwoVersionsSelectsTheLaterOne)
{
    auto& processor = makeEditingProcessor();
    cloud->script ({ { "method", "POST" }, { "path", "/api/v1/projects/" }, { "status", 201 }, { "times", 1 }, { "body", { { "id", "px" }, { "title", "X" }, { "versions", { { "va", { { "id", "va" }, { "inserted_at", "2024-05-01T10:00:00Z" } } }, { "vb", { { "id", "vb" }, { "inserted_at", "2023-05-01T10:00:00Z" } } } } } } } });

    EXPECT_TRUE (onMessage ([&]
                            { return processor.createProject ("X"); }));
    EXPECT_EQ (processor.getTreeProperty ("selectedVersionId").toString(), "va");
}

// createTrack posts version_id before track, selects a new track id rather than t2, merges it
// under v2 with its title, and holds no display images for it.
TEST_F (CloudEdits, createdTrackIsMergedAndShown)
{
    auto& processor = makeEditingProcessor();

    EXPECT_TRUE (onMessage ([&]
                            { return processor.createTrack ("Drums"); }));

    const auto sent = cloud->requestsTo ("POST", "/api/v1/tracks/");
    ASSERT_EQ (sent.size(), 1u);
    const auto body = sent[0]["body"].get<std::string>();
    EXPECT_EQ (nlohmann::json::parse (body), nlohmann::json ({ { "version_id", "v2" }, { "track", { { "title", "Drums" } } } }));
    EXPECT_LT (body.find ("version_id"), body.find ("track\""));

    const auto trackId = processor.getTreeProperty ("selectedTrackId").toString().toStdString();
    EXPECT_NE (trackId, "t2");
    EXPECT_EQ (processor.getProjects()["projects"]["p1"]["versions"]["v2"]["tracks"][trackId]["title"], "Drums");
    EXPECT_EQ (messages (processor.takeToasts()), std::vector<std::string>{ "success: A new track has been created." });
    EXPECT_TRUE (heldPictures (processor).displayImages.empty());
}

// updateDescription sends a PUT with project_id, track_id and picture in that order, stores the
// new text in the track's items and shows a success toast.
TEST_F (CloudEdits, descriptionUpdateIsStoredUnderTheAnswersId)
{
    auto& processor = makeEditingProcessor();

    onMessageThread ([&]
                     { processor.updateDescription ("i2", "Room mic, 30 cm"); });

    const auto sent = cloud->requestsTo ("PUT", "/api/v1/pictures/i2");
    ASSERT_EQ (sent.size(), 1u);
    const auto body = sent[0]["body"].get<std::string>();
    EXPECT_EQ (nlohmann::json::parse (body), nlohmann::json ({ { "project_id", "p1" }, { "track_id", "t2" }, { "picture", { { "description", "Room mic, 30 cm" } } } }));
    EXPECT_LT (body.find ("project_id"), body.find ("track_id"));
    EXPECT_LT (body.find ("track_id"), body.find ("picture"));

    const auto items = processor.getProjects()["projects"]["p1"]["versions"]["v2"]["tracks"]["t2"]["items"];
    EXPECT_EQ (items["i2"]["description"], "Room mic, 30 cm");
    EXPECT_EQ (messages (processor.takeToasts()), std::vector<std::string>{ "success: Picture description has been updated" });

    // An answer about another picture lands under the answer's id.
    cloud->script ({ { "method", "PUT" }, { "path", "/api/v1/pictures/i1" }, { "status", 201 }, { "times", 1 }, { "body", { { "id", "i9" }, { "type", "picture" } } } });
    // The answer names i9, so the merge lands under i9 even though i1 was edited.
    onMessageThread ([&]
                     { processor.updateDescription ("i1", "x"); });
    EXPECT_TRUE (processor.getProjects()["projects"]["p1"]["versions"]["v2"]["tracks"]["t2"]["items"].contains ("i9"));
}

// The selection moves to t3 before the save. The PUT still names t2, the text lands under t2 and
// not t3, and the selection stays on t3.
TEST_F (CloudEdits, descriptionSavedAfterTheTrackChangedGoesToThePicturesOwnTrack)
{
    auto& processor = makeEditingProcessor();

    // The page saves a second after the last keystroke, by when another track may be chosen.
    onMessageThread ([&]
                     { processor.setSelectedTrackId ("t3"); });
    onMessageThread ([&]
                     { processor.updateDescription ("i2", "Typed on Guitar"); });

    const auto sent = cloud->requestsTo ("PUT", "/api/v1/pictures/i2");
    ASSERT_EQ (sent.size(), 1u);
    EXPECT_EQ (nlohmann::json::parse (sent[0]["body"].get<std::string>())["track_id"], "t2");

    const auto tracks = processor.getProjects()["projects"]["p1"]["versions"]["v2"]["tracks"];
    EXPECT_EQ (tracks["t2"]["items"]["i2"]["description"], "Typed on Guitar");
    EXPECT_FALSE (tracks["t3"]["items"].contains ("i2"));
    EXPECT_EQ (processor.getTreeProperty ("selectedTrackId").toString(), "t3");
}

// A 200, 404 or 500 alike returns false with the error toast and exactly the triggers
// "toasts,projects". After all three, the tree and the selected project are unchanged.
TEST_F (CloudEdits, anyStatusButCreatedIsAnError)
{
    auto& processor = makeEditingProcessor();
    const auto before = processor.getProjects();

    for (const auto status : { 200, 404, 500 })
    {
        SCOPED_TRACE (status);
        cloud->script ({ { "method", "POST" }, { "path", "/api/v1/projects/" }, { "status", status }, { "times", 1 }, { "body", { { "id", "p77" } } } });
        TriggerRecorder recorder (processor);

        EXPECT_FALSE (onMessage ([&]
                                 { return processor.createProject ("Nope"); }));
        EXPECT_EQ (messages (processor.takeToasts()), std::vector<std::string>{ "error: An error occured" });
        EXPECT_EQ (named (recorder).joinIntoString (","), "toasts,projects");
    }

    EXPECT_EQ (processor.getProjects(), before);
    EXPECT_EQ (processor.getTreeProperty ("selectedProjectId").toString(), "p1");
}

// Each case breaks one precondition and then tries an edit: signed out, another account's
// selection, empty text, or a missing selection level. Nothing may be sent, triggered, toasted or
// merged.
TEST_F (CloudEdits, preconditionsSendNothing)
{
    struct Case
    {
        const char* name;
        std::function<void (RigshotAudioProcessor&)> prepare;
        std::function<bool (RigshotAudioProcessor&)> edit;
    };

    const auto createProject = [] (RigshotAudioProcessor& p)
    { return p.createProject ("T"); };
    const auto createTrack = [] (RigshotAudioProcessor& p)
    { return p.createTrack ("T"); };
    // updateDescription returns nothing, so this wrapper returns false to fit the edit signature.
    const auto describe = [] (RigshotAudioProcessor& p)
    { p.updateDescription ("i1", "D"); return false; };
    const auto nothing = [] (RigshotAudioProcessor&) {};
    // Drops the user so the edit sees a signed-out instance.
    const auto signedOut = [] (RigshotAudioProcessor& p)
    { p.resetUser(); };
    // Points the selection at another account and refreshes the flag that edits check.
    const auto otherAccount = [] (RigshotAudioProcessor& p)
    {
        p.setTreeProperty ("selectedUserAccountId", "acc-other");
        p.refreshFromAnotherAccount();
    };

    const Case cases[] = {
        { "project, signed out", signedOut, createProject },
        { "project, another account", otherAccount, createProject },
        { "project, empty title", nothing, [] (RigshotAudioProcessor& p)
          { return p.createProject (""); } },
        { "track, signed out", signedOut, createTrack },
        { "track, another account", otherAccount, createTrack },
        { "track, empty title", nothing, [] (RigshotAudioProcessor& p)
          { return p.createTrack (""); } },
        { "track, no version", [] (RigshotAudioProcessor& p)
          { p.setTreeProperty ("selectedVersionId", ""); },
          createTrack },
        { "track, no project", [] (RigshotAudioProcessor& p)
          { p.setTreeProperty ("selectedProjectId", ""); },
          createTrack },
        { "description, signed out", signedOut, describe },
        { "description, another account", otherAccount, describe },
        { "description, empty", nothing, [] (RigshotAudioProcessor& p)
          { p.updateDescription ("i1", ""); return false; } },
        { "description, no track", [] (RigshotAudioProcessor& p)
          { p.setTreeProperty ("selectedTrackId", ""); },
          describe },
    };

    auto& processor = makeEditingProcessor();
    // The selection and the tree are copied once here and used to restore and compare after every
    // case.
    const auto selection = processor.copyTree();
    const auto document = processor.getProjects();

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.name);
        TriggerRecorder recorder (processor);

        const auto result = onMessage ([&]
                                       {
                                           c.prepare (processor);
                                           // Clearing after prepare means that only triggers from
                                           // the edit itself count.
                                           recorder.values.clear();
                                           return c.edit (processor); });

        EXPECT_FALSE (result);
        EXPECT_TRUE (recorder.values.isEmpty());
        EXPECT_TRUE (processor.takeToasts().empty());
        EXPECT_TRUE (cloud->getRequests().empty());
        EXPECT_EQ (processor.getProjects(), document);

        // Back to a signed-in instance on p1/v2/t2 for the next case.
        onMessageThread ([&]
                         {
                             // Restores the four selection properties that the prepare steps may
                             // have changed.
                             for (const auto* name : { "selectedProjectId", "selectedVersionId", "selectedTrackId", "selectedUserAccountId" })
                                 processor.setTreeProperty (name, selection.getProperty (name)); });
        // Signs back in, which undoes resetUser and lets fromAnotherAccount be recomputed for the
        // restored account.
        processor.loadUser();
        settle (processor);
        ASSERT_TRUE (processor.getStatusFlag ("logged"));
        ASSERT_FALSE (processor.getStatusFlag ("fromAnotherAccount"));
        cloud->clearRequests();
    }
}

// Each 201 answer that cannot be merged must return false, add exactly one log line starting with
// the edit's prefix and without the token, show the error toast and leave the tree as it was. The
// answers are a missing id, a numeric id, truncated JSON and an array.
TEST_F (CloudEdits, answersThatCannotBeMergedAreLoggedErrors)
{
    auto& processor = makeEditingProcessor();
    LogCapture log;

    struct Case
    {
        const char* name;
        const char* path;
        nlohmann::json body;
        std::function<bool (RigshotAudioProcessor&)> edit;
        const char* logPrefix;
    };

    const Case cases[] = {
        { "project without id", "/api/v1/projects/", { { "title", "no id" } }, [] (RigshotAudioProcessor& p)
          { return p.createProject ("A"); },
          "Error creating project: " },
        { "project with a numeric id", "/api/v1/projects/", { { "id", 12 } }, [] (RigshotAudioProcessor& p)
          { return p.createProject ("A"); },
          "Error creating project: " },
        { "project answer not JSON", "/api/v1/projects/", "{\"id\": \"p5\"", [] (RigshotAudioProcessor& p)
          { return p.createProject ("A"); },
          "Error creating project: " },
        { "track answer an array", "/api/v1/tracks/", nlohmann::json::array ({ "id" }), [] (RigshotAudioProcessor& p)
          { return p.createTrack ("A"); },
          "Error creating track: " },
        { "description without id", "/api/v1/pictures/i1", { { "description", "x" } }, [] (RigshotAudioProcessor& p)
          { p.updateDescription ("i1", "x"); return false; },
          "Error updating description: " },
    };

    const auto document = processor.getProjects();

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.name);
        // Picture paths are edited with PUT; project and track creation use POST.
        cloud->script ({ { "method", juce::String (c.path).contains ("pictures") ? "PUT" : "POST" }, { "path", c.path }, { "status", 201 }, { "times", 1 }, { "body", c.body } });
        const auto linesBefore = log.get().size();

        EXPECT_FALSE (onMessage ([&]
                                 { return c.edit (processor); }));

        const auto lines = log.get();
        ASSERT_EQ (lines.size(), linesBefore + 1);
        EXPECT_TRUE (lines[linesBefore].startsWith (c.logPrefix)) << lines[linesBefore];
        EXPECT_FALSE (lines[linesBefore].contains ("good-token"));
        EXPECT_EQ (messages (processor.takeToasts()), std::vector<std::string>{ "error: An error occured" });
        EXPECT_EQ (processor.getProjects(), document);
    }
}

// Before the first sync the projects tree is null, so the created project cannot be merged. The
// call returns false, logs one error and leaves the tree null, although the service did store
// p1000.
TEST_F (CloudEdits, creationBeforeTheFirstSyncCannotBeMerged)
{
    auto& processor = makeProcessor();
    enterCloudMode (processor);
    signIn (processor);
    LogCapture log;

    EXPECT_FALSE (onMessage ([&]
                             { return processor.createProject ("Early"); }));
    EXPECT_TRUE (processor.getProjects().is_null());
    ASSERT_EQ (log.get().size(), 1);
    EXPECT_TRUE (log.get()[0].startsWith ("Error creating project: "));
    EXPECT_EQ (cloud->getProjects().count ("p1000"), 1u);
}

// Ids containing "/" and "~" must be escaped as patch path segments. Otherwise "a/b" would be read
// as two levels, and "v~1" would decode as "v/".
TEST_F (CloudEdits, idsWithSlashesAndTildesLandWhereTheySay)
{
    cloud->setProjects (nlohmann::json::parse (R"({
        "a/b": {"id": "a/b", "title": "Slash", "versions": {
            "v~1": {"id": "v~1", "title": "Tilde", "inserted_at": "2024-01-01T00:00:00Z", "tracks": {
                "t/~": {"id": "t/~", "title": "Both", "items": {
                    "i/1": {"id": "i/1", "type": "picture", "description": null, "position": 0, "url": {"full": "http://127.0.0.1:1/none"}}}}}}}}})"));

    auto& processor = makeProcessor();
    enterCloudMode (processor);
    signIn (processor);
    sync (processor);
    select (processor, "a/b", "v~1", "t/~");
    settle (processor);
    processor.takeToasts();

    // A created project whose id holds both characters.
    cloud->script ({ { "method", "POST" }, { "path", "/api/v1/projects/" }, { "status", 201 }, { "times", 1 }, { "body", { { "id", "n/e~w" }, { "title", "N" } } } });
    EXPECT_TRUE (onMessage ([&]
                            { return processor.createProject ("N"); }));
    EXPECT_EQ (processor.getProjects()["projects"]["n/e~w"]["title"], "N");

    // A created track below ids that hold them.
    select (processor, "a/b", "v~1", "t/~");
    EXPECT_TRUE (onMessage ([&]
                            { return processor.createTrack ("Keys"); }));
    const auto trackId = processor.getTreeProperty ("selectedTrackId").toString().toStdString();
    EXPECT_EQ (processor.getProjects()["projects"]["a/b"]["versions"]["v~1"]["tracks"][trackId]["title"], "Keys");

    // A description of a picture whose id holds a slash, on the track whose id holds both.
    select (processor, "a/b", "v~1", "t/~");
    cloud->script ({ { "method", "PUT" }, { "path", "/api/v1/pictures/i/1" }, { "status", 201 }, { "times", 1 }, { "body", { { "id", "i/1" }, { "type", "picture" }, { "description", "Slashed" } } } });
    onMessageThread ([&]
                     { processor.updateDescription ("i/1", "Slashed"); });
    EXPECT_EQ (processor.getProjects()["projects"]["a/b"]["versions"]["v~1"]["tracks"]["t/~"]["items"]["i/1"]["description"], "Slashed");
    // All three edits succeed, in order, each with its own success toast.
    EXPECT_EQ (messages (processor.takeToasts()), (std::vector<std::string>{ "success: A new project has been created", "success: A new track has been created.", "success: Picture description has been updated" }));
}

TEST_F (CloudEdits, aSlowServiceNeverHoldsUpTheMessageThreadAndItsAnswerCounts)
{
    using Clock = std::chrono::steady_clock;
    auto& processor = makeEditingProcessor();

    // The project is made, but the answer takes 20 s to begin: the edit waits for it (giving up
    // would tell the user it failed), and the message thread never waits with it.
    constexpr int delayMs = 20000;
    cloud->script ({ { "method", "POST" }, { "path", "/api/v1/projects/" }, { "status", 201 }, { "times", 1 }, { "delayMs", delayMs }, { "body", { { "id", "late" }, { "title", "Slow" } } } });

    std::unique_ptr<RigshotAudioProcessorEditor> editor;
    std::vector<std::string> toasts;
    // The editor is made on the message thread, and its event hook collects only displayToast
    // payloads.
    onMessageThread ([&]
                     {
                         editor = std::make_unique<RigshotAudioProcessorEditor> (processor);
                         editor->onEventEmitted = [&] (const juce::Identifier& event, const juce::String& payload)
                         {
                             if (event.toString() == "displayToast")
                                 toasts.push_back (payload.toStdString());
                         }; });

    std::atomic<bool> completed{ false };
    juce::var result;
    const auto start = Clock::now();
    // The completion records the value and sets completed; the loop below watches that flag.
    onMessageThread ([&]
                     { editor->callNativeFunction ("createProject", { "Slow" }, [&] (const juce::var& value)
                                                   {
                                                       result = value;
                                                       completed = true; }); });

    std::chrono::milliseconds slowest{ 0 };

    // Each pass times an empty message-thread round trip while the create is pending, waiting at
    // most progressTimeoutMs plus 15000 ms.
    while (! completed && Clock::now() - start < std::chrono::milliseconds (progressTimeoutMs + 15000))
    {
        const auto probe = Clock::now();
        onMessageThread ([] {});
        slowest = std::max (slowest, std::chrono::duration_cast<std::chrono::milliseconds> (Clock::now() - probe));
        std::this_thread::sleep_for (std::chrono::milliseconds (50));
    }

    const auto took = std::chrono::duration_cast<std::chrono::milliseconds> (Clock::now() - start);
    std::cout << "[ figures  ] slow create: answered after " << took.count() << " ms, slowest message-thread round trip " << slowest.count() << " ms" << std::endl;

    ASSERT_TRUE (completed.load());
    EXPECT_TRUE (result.isBool() && (bool) result);
    // The answer must not come before the scripted delay, with 500 ms of leeway.
    EXPECT_GE (took.count(), delayMs - 500);
    // A request on the message thread would hold it for the whole stall (seconds); a second is far
    // from that and clear of what a busy two-core machine running other suites adds to a round trip.
    EXPECT_LT (slowest.count(), 1000);
    // Delivers queued events before the toast list is compared on the message thread.
    drainMessageThread();
    onMessageThread ([&]
                     { EXPECT_EQ (toasts, std::vector<std::string>{ R"({"message":"A new project has been created","type":"success"})" }); });
    // The late answer still counts: its project is selected.
    EXPECT_EQ (processor.getTreeProperty ("selectedProjectId").toString(), "late");

    // An answer that comes after the window closed finds no page and does no harm.
    cloud->script ({ { "method", "POST" }, { "path", "/api/v1/projects/" }, { "status", 201 }, { "times", 1 }, { "delayMs", 500 }, { "body", { { "id", "p9" }, { "title", "Closed" } } } });
    bool calledAfterClose = false;
    // The editor is destroyed in the same message-thread call that starts the second create, so
    // the answer 500 ms later finds no page.
    onMessageThread ([&]
                     {
                         editor->callNativeFunction ("createProject", { "Closed" }, [&] (const juce::var&) { calledAfterClose = true; });
                         editor.reset(); });
    // Waits up to 10 s for the edit pool to empty, then drains the message thread, so a late
    // callback would have run before the check.
    EXPECT_TRUE (waitUntil ([&]
                            { return processor.getEditPool().getNumJobs() == 0; },
                            std::chrono::seconds (10)));
    drainMessageThread();
    EXPECT_FALSE (calledAfterClose);
}

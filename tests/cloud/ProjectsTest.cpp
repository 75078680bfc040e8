/*
 * Tests the processor's project sync against the fake cloud server. makeSignedInCloudProcessor
 * builds a processor in cloud mode, signs it in and clears the recorded requests; scriptList makes
 * the next GET of the project list answer once with a chosen body and status. Tests then run sync
 * and check the installed projects, the selectedProjectNotFound and lastSync status fields, the
 * triggers recorded by TriggerRecorder and the requests the server saw. Further tests cover when
 * no sync request is made, how a project's latest version is picked, and what selecting a project,
 * or the same track again, does to the tree and the picture caches.
 */
#include "support/CloudFixture.h"
#include "support/HeldPictures.h"

using namespace testing_support;

namespace
{
    class Projects : public CloudFixture
    {
    protected:
        // Requests are cleared after sign-in so that request counts in a test start from its own
        // sync.
        RigshotAudioProcessor& makeSignedInCloudProcessor()
        {
            auto& processor = makeProcessor();
            enterCloudMode (processor);
            signIn (processor);
            cloud->clearRequests();
            return processor;
        }

        void scriptList (const nlohmann::json& answer, int status = 200)
        {
            // With times set to 1 the scripted answer is used for a single request, so every sync
            // that needs an odd answer scripts its own.
            cloud->script ({ { "method", "GET" }, { "path", "/api/v1/projects" }, { "status", status }, { "body", answer }, { "times", 1 } });
        }
    };

    // Keeps one project of a projects map, wrapped the way the list endpoint answers;
    // onlyProject(all, "p2") gives {"projects": {"p2": ...}}.
    nlohmann::json onlyProject (const nlohmann::json& projects, const char* id)
    {
        return { { "projects", { { id, projects[id] } } } };
    }
} // namespace

TEST_F (Projects, syncWithoutSelectionInstallsTheList)
{
    auto& processor = makeSignedInCloudProcessor();
    TriggerRecorder recorder (processor);
    // Taken before syncing so that lastSync can be checked as no older than the sync, with one
    // second of slack.
    const auto before = juce::Time::getCurrentTime();

    sync (processor);

    // With no project selected, the list is installed just as the server holds it.
    EXPECT_EQ (processor.getProjects(), nlohmann::json ({ { "projects", cloud->getProjects() } }));
    const auto status = processor.getStatus()["status"];
    EXPECT_EQ (status["selectedProjectNotFound"], false);
    ASSERT_TRUE (status["lastSync"].is_string());
    const auto lastSync = juce::Time::fromISO8601 (status["lastSync"].get<std::string>());
    EXPECT_GE (lastSync.toMilliseconds(), before.toMilliseconds() - 1000);
    EXPECT_TRUE (recorder.withoutResets().contains ("projects"));
    // The list request carries the signed-in token as a bearer authorization header.
    EXPECT_EQ (cloud->requestsTo ("GET", "/api/v1/projects")[0]["headers"]["authorization"], "Bearer good-token");
}

TEST_F (Projects, selectedProjectMissingFromTheListIsFetchedAlone)
{
    auto& processor = makeSignedInCloudProcessor();
    const auto all = cloud->getProjects();
    onMessageThread ([&]
                     { processor.setTreeProperty ("selectedProjectId", "p1"); });

    // The list lacks p1, so sync fetches p1 from its own path and adds it, which makes the
    // installed projects equal the server's full set.
    scriptList (onlyProject (all, "p2"));
    sync (processor);

    EXPECT_EQ (processor.getProjects()["projects"], all);
    EXPECT_EQ (cloud->requestsTo ("GET", "/api/v1/projects/p1").size(), 1u);
    EXPECT_EQ (processor.getStatus()["status"]["selectedProjectNotFound"], false);
}

TEST_F (Projects, selectedProjectThatCannotBeFetched)
{
    auto& processor = makeSignedInCloudProcessor();
    const auto all = cloud->getProjects();
    onMessageThread ([&]
                     { processor.setTreeProperty ("selectedProjectId", "p1"); });

    // Its own request answers 404: the list is installed as it came, the selection stays.
    scriptList (onlyProject (all, "p2"));
    // A 404 on the single fetch is treated differently from an answer that does not parse: the
    // flag stays false here.
    cloud->script ({ { "method", "GET" }, { "path", "/api/v1/projects/p1" }, { "status", 404 }, { "body", { { "error", "not found" } } }, { "times", 1 } });
    sync (processor);
    EXPECT_EQ (processor.getProjects(), onlyProject (all, "p2"));
    EXPECT_EQ (processor.getTreeProperty ("selectedProjectId").toString(), "p1");
    EXPECT_EQ (processor.getStatus()["status"]["selectedProjectNotFound"], false);

    // Its own answer does not parse: the same, and the project is reported missing.
    scriptList ({ { "projects", nlohmann::json::object() } });
    cloud->script ({ { "method", "GET" }, { "path", "/api/v1/projects/p1" }, { "body", "{\"id\": " }, { "times", 1 } });
    sync (processor);
    EXPECT_EQ (processor.getProjects(), nlohmann::json ({ { "projects", nlohmann::json::object() } }));
    EXPECT_EQ (processor.getStatus()["status"]["selectedProjectNotFound"], true);
}

TEST_F (Projects, unusableListLeavesTheTreeAlone)
{
    auto& processor = makeSignedInCloudProcessor();
    sync (processor);
    const auto installed = processor.getProjects();
    TriggerRecorder recorder (processor);

    // Each of these bodies is refused: the projects installed earlier stay, the project is
    // reported missing and the "projects" trigger still fires.
    for (const auto& body : { nlohmann::json ("{\"projects\": "), nlohmann::json::array ({ 1 }), nlohmann::json ("text"), nlohmann::json ({ { "projects", "p1" } }) })
    {
        SCOPED_TRACE (body.dump());
        // The flag is reset before each sync so that a true value afterwards can only come from
        // that sync.
        onMessageThread ([&]
                         { processor.setStatusField ("selectedProjectNotFound", false); });
        recorder.values.clear();

        scriptList (body);
        sync (processor);

        EXPECT_EQ (processor.getProjects(), installed);
        EXPECT_EQ (processor.getStatus()["status"]["selectedProjectNotFound"], true);
        EXPECT_TRUE (recorder.withoutResets().contains ("projects"));
    }

    // Another status than 200 changes nothing at all.
    recorder.values.clear();
    // A 503 leaves everything alone: the projects, the status flag and the triggers.
    scriptList ({ { "error", "busy" } }, 503);
    sync (processor);
    EXPECT_EQ (processor.getProjects(), installed);
    EXPECT_TRUE (recorder.values.isEmpty());
}

TEST_F (Projects, noRequestWhenTheSyncMayNotRun)
{
    // One playing play head is shared by the host-playing case; each case detaches it again before
    // destroying its processor.
    PlayingPlayHead playing;

    struct Case
    {
        const char* name;
        std::function<void (RigshotAudioProcessor&)> prepare;
    };

    // Three conditions under which sync must not request the list: signed out, a track that
    // belongs to another account, and the host playing.
    const Case cases[] = {
        { "signed out", [] (RigshotAudioProcessor& p)
          { p.logoutUser(); } },
        { "another account's track", [] (RigshotAudioProcessor& p)
          {
              p.setTreeProperty ("selectedUserAccountId", "someone-else");
              p.refreshFromAnotherAccount();
          } },
        { "host playing", [&] (RigshotAudioProcessor& p)
          {
              p.setPlayHead (&playing);
              runOneBlock (p);
          } },
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.name);
        auto& processor = makeSignedInCloudProcessor();
        onMessageThread ([&]
                         { c.prepare (processor); });
        settle (processor);
        cloud->clearRequests();

        sync (processor);

        EXPECT_TRUE (cloud->requestsTo ("GET", "/api/v1/projects").empty());
        // Nothing may be installed, so the projects stay null or an empty object.
        EXPECT_TRUE (processor.getProjects().is_null() || processor.getProjects() == nlohmann::json::object());
        // Detaching the play head and running one block returns the processor to the not-playing
        // state before it is destroyed.
        onMessageThread ([&]
                         {
                             processor.setPlayHead (nullptr);
                             runOneBlock (processor); });
        destroy (processor);
    }
}

TEST_F (Projects, mostRecentVersionOfAProject)
{
    auto& processor = makeProcessor();

    struct Case
    {
        const char* name;
        nlohmann::json versions;
        std::optional<juce::String> expected;
    };

    // In the tie case, nlohmann::json orders object keys, so w is seen before x and keeps the win
    // because only a later time replaces it. For an array, the id is the index as text.
    const Case cases[] = {
        { "later time wins", { { "a", { { "inserted_at", "2024-03-05T14:30:00Z" } } }, { "b", { { "inserted_at", "2024-01-10T09:00:00Z" } } } }, "a" },
        { "equal times keep the first key", { { "x", { { "inserted_at", "2024-01-10T09:00:00Z" } } }, { "w", { { "inserted_at", "2024-01-10T09:00:00Z" } } } }, "w" },
        { "versions without a date are skipped", { { "a", { { "title", "no date" } } }, { "b", { { "inserted_at", "2023-01-01T00:00:00Z" } } } }, "b" },
        { "no version has a date", { { "a", { { "title", "no date" } } }, { "b", nlohmann::json::object() } }, std::nullopt },
        { "a date that is not text", { { "a", { { "inserted_at", 20250101 } } }, { "b", { { "inserted_at", "2020-01-01T00:00:00Z" } } } }, "b" },
        { "versions as an array", nlohmann::json::array ({ { { "inserted_at", "2020-01-01T00:00:00Z" } }, { { "inserted_at", "2021-01-01T00:00:00Z" } } }), "1" },
        { "no versions", nlohmann::json::object(), std::nullopt },
        { "versions null", nullptr, std::nullopt },
        { "versions a string", "v1", std::nullopt },
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.name);
        processor.setProjects ({ { "projects", { { "p", { { "id", "p" }, { "versions", c.versions } } } } } });
        EXPECT_EQ (processor.findMostRecentVersionIdOfProject ("p"), c.expected);
    }

    // An unknown project, a project that is not an object and null projects all give nullopt
    // rather than throwing.
    EXPECT_EQ (processor.findMostRecentVersionIdOfProject ("missing"), std::nullopt);
    processor.setProjects ({ { "projects", { { "p", "not a project" } } } });
    EXPECT_EQ (processor.findMostRecentVersionIdOfProject ("p"), std::nullopt);
    processor.setProjects (nullptr);
    EXPECT_EQ (processor.findMostRecentVersionIdOfProject ("p"), std::nullopt);
}

TEST_F (Projects, selectingAProjectTakesItsLatestVersion)
{
    auto& processor = makeSignedInCloudProcessor();
    sync (processor);
    select (processor, "p2", "v3", "t4");

    // Choosing p1 sets selectedVersionId to p1's latest version, v2 in the fixture's data, and
    // clears the selected track.
    onMessageThread ([&]
                     { processor.setSelectedProjectId ("p1"); });
    EXPECT_EQ (processor.getTreeProperty ("selectedVersionId").toString(), "v2");
    EXPECT_EQ (processor.getTreeProperty ("selectedTrackId").toString(), "");
}

TEST_F (Projects, choosingTheSameTrackAgainChangesNothing)
{
    auto& processor = makeSignedInCloudProcessor();
    sync (processor);
    select (processor, "p1", "v2", "t3");
    settle (processor);
    EXPECT_EQ (processor.getTreeProperty ("selectedUserAccountId").toString(), "acc1");

    // A stand-in picture shows whether the caches were reset.
    holdPicture (processor, "marker", juce::Image (juce::Image::RGB, 2, 2, true));

    // The held marker picture shows whether the caches were reset: choosing t3 again fires no
    // trigger and keeps it, while switching to t1 drops it.
    TriggerRecorder recorder (processor);
    onMessageThread ([&]
                     { processor.setSelectedTrackId ("t3"); });
    settle (processor);
    EXPECT_TRUE (recorder.values.isEmpty());
    EXPECT_EQ (heldPictures (processor).displayUrls.count ("marker"), 1u);

    onMessageThread ([&]
                     { processor.setSelectedTrackId ("t1"); });
    settle (processor);
    EXPECT_EQ (heldPictures (processor).displayUrls.count ("marker"), 0u);
    EXPECT_EQ (processor.getTreeProperty ("selectedTrackId").toString(), "t1");
}

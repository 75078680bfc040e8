#include "support/CloudFixture.h"
#include "support/HeldPictures.h"
#include "support/TestPictures.h"

#include <cstdlib>

using namespace testing_support;

namespace
{
    using Clock = std::chrono::steady_clock;

    // Points the plug-in at a loopback port where nothing listens, for as long as it lives.
    class ServiceDown
    {
    public:
        ServiceDown()
            : previous (std::getenv ("RIGSHOT_CLOUD_URL"))
        {
            ::setenv ("RIGSHOT_CLOUD_URL", "http://127.0.0.1:9", 1);
        }

        ~ServiceDown() { ::setenv ("RIGSHOT_CLOUD_URL", previous.c_str(), 1); }

    private:
        std::string previous;
    };

    class CloudFaults : public CloudFixture
    {
    protected:
        // A signed-in cloud instance showing track t2 of the service's default tree, with its
        // token stored but no answer from the service seen yet.
        RigshotAudioProcessor& makeCloudProcessor()
        {
            auto& processor = makeProcessor();
            enterCloudMode (processor);
            onMessageThread ([&]
                             {
                                 processor.setAppProperty ("userToken", "good-token");
                                 processor.setTreeProperty ("selectedProjectId", "p1");
                                 processor.setTreeProperty ("selectedVersionId", "v2");
                                 processor.setTreeProperty ("selectedTrackId", "t2");
                                 processor.setTreeProperty ("selectedUserAccountId", "acc1"); });
            return processor;
        }

        // What the page and the timer do on the message thread: read every document, touch
        // the tree and send a change. Returns how long the round trip took.
        static std::chrono::milliseconds messageThreadRoundTrip (RigshotAudioProcessor& processor)
        {
            const auto start = Clock::now();
            onMessageThread ([&]
                             {
                                 (void) processor.getStatus();
                                 (void) processor.getProjects();
                                 (void) processor.getLocalPicturesJson();
                                 (void) processor.canChangeMode();
                                 processor.updateSyncTimer (false);
                                 processor.setTreeProperty ("width", 900);
                                 processor.triggerChange(); });
            return std::chrono::duration_cast<std::chrono::milliseconds> (Clock::now() - start);
        }

        void scriptAll (nlohmann::json answer)
        {
            for (const auto* path : { "/", "/api/v1/me", "/api/v1/projects" })
            {
                answer["method"] = "GET";
                answer["path"] = path;
                cloud->script (answer);
            }
        }
    };
} // namespace

TEST_F (CloudFaults, anUnusableServiceShowsOfflineAndSignedOut)
{
    struct Case
    {
        const char* name;
        std::function<void()> breakService;
        bool internet, logged;
    };

    const Case cases[] = {
        { "nothing listening", [] {}, false, false },
        { "answers 500", [&]
          { scriptAll ({ { "status", 500 }, { "body", "Internal Server Error" } }); },
          false,
          false },
        { "hangs up", [&]
          { scriptAll ({ { "hangUp", true } }); },
          false,
          false },
        // The probe is answered, so the service counts as reachable, but no user can be read.
        { "sends garbage", [&]
          { scriptAll ({ { "status", 200 }, { "body", "\x01<html>{{{" } }); },
          true,
          false },
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.name);
        cloud->reset();
        std::optional<ServiceDown> down;

        if (std::string (c.name) == "nothing listening")
            down.emplace();

        c.breakService();
        auto& processor = makeCloudProcessor();
        onMessageThread ([&]
                         { processor.queueSyncJobs(); });
        settle (processor);

        const auto status = processor.getStatus()["status"];
        EXPECT_EQ (status["internet"], c.internet);
        EXPECT_EQ (status["logged"], c.logged);
        EXPECT_TRUE (status["userId"].is_null());
        EXPECT_TRUE (status["lastSync"].is_null());
        EXPECT_TRUE (processor.getProjects().is_null());
        // Signed out, the track shown counts as another account's and stays selected.
        EXPECT_EQ (status["fromAnotherAccount"], true);
        EXPECT_EQ (processor.getTreeProperty ("selectedTrackId").toString(), "t2");
        // The token is kept for the next tick: only a refusal removes it.
        EXPECT_EQ (processor.getAppProperty ("userToken"), "good-token");
        EXPECT_EQ (processor.getSyncInterval(), 300000);

        destroy (processor);
    }
}

TEST_F (CloudFaults, garbageInsteadOfTheProjectsKeepsTheTree)
{
    auto& processor = makeCloudProcessor();
    onMessageThread ([&]
                     { processor.queueSyncJobs(); });
    settle (processor);
    ASSERT_TRUE (processor.getStatusFlag ("logged"));
    const auto installed = processor.getProjects();
    ASSERT_TRUE (installed["projects"].contains ("p1"));

    // The last one nests deeper than any parser's recursion can follow on a worker's stack.
    const auto deep = "{\"projects\":" + std::string (100'000, '[') + std::string (100'000, ']') + "}";

    for (const std::string body : { "not json", "[1,2,3]", "{\"projects\": 5}", deep.c_str() })
    {
        SCOPED_TRACE (body.substr (0, 40));
        cloud->script ({ { "method", "GET" }, { "path", "/api/v1/projects" }, { "status", 200 }, { "body", body }, { "times", 1 } });
        onMessageThread ([&]
                         { processor.loadProjects(); });
        settle (processor);

        EXPECT_EQ (processor.getProjects(), installed);
        EXPECT_TRUE (processor.getStatusFlag ("selectedProjectNotFound"));
        EXPECT_TRUE (processor.getStatusFlag ("logged"));
    }
}

TEST_F (CloudFaults, aSlowServiceNeverHoldsUpTheMessageThread)
{
    constexpr int delayMs = 3000;
    cloud->putFile ("i1-file.jpg", encodeJpeg (makePatternImage (40, 30)));
    const nlohmann::json answers[] = {
        { { "path", "/" }, { "body", { { "ok", true } } } },
        { { "path", "/api/v1/me" }, { "body", { { "user", { { "id", "u1" }, { "email", "musician@example.com" }, { "account_id", "acc1" } } } } } },
        { { "path", "/api/v1/projects" }, { "body", { { "projects", cloud->getProjects() } } } },
        { { "path", "/files/i1.jpg" }, { "status", 302 }, { "headers", { { "location", "/files/i1-file.jpg" } } }, { "body", "" } },
    };

    for (auto answer : answers)
    {
        answer["method"] = "GET";
        answer["delayMs"] = delayMs;
        answer["times"] = 1;
        cloud->script (answer);
    }

    auto& processor = makeCloudProcessor();
    processor.setProjects ({ { "projects", cloud->getProjects() } });
    const auto start = Clock::now();
    onMessageThread ([&]
                     {
                         processor.queueSyncJobs();
                         processor.loadPicture ("i1"); });

    // The three sync requests wait one after another, the download beside them.
    std::chrono::milliseconds slowest{ 0 };
    int probes = 0;

    while (processor.getSyncPool().getNumJobs() + processor.getDownloadPool().getNumJobs() > 0 && Clock::now() - start < std::chrono::seconds (30))
    {
        slowest = std::max (slowest, messageThreadRoundTrip (processor));
        ++probes;
        std::this_thread::sleep_for (std::chrono::milliseconds (20));
    }

    const auto took = std::chrono::duration_cast<std::chrono::milliseconds> (Clock::now() - start);
    settle (processor);
    std::cout << "[ figures  ] slow service: " << probes << " message-thread probes over " << took.count() << " ms, slowest " << slowest.count() << " ms" << std::endl;
    RecordProperty ("slowestMessageThreadRoundTripMs", (int) slowest.count());

    EXPECT_GE (took.count(), 3 * delayMs - 200) << "the answers were not held back";
    EXPECT_LT (slowest.count(), 1000);

    // And the slow answers were all taken in the end.
    const auto status = processor.getStatus()["status"];
    EXPECT_EQ (status["internet"], true);
    EXPECT_EQ (status["logged"], true);
    EXPECT_TRUE (status["lastSync"].is_string());
    EXPECT_EQ (heldPictures (processor).fullImages.count ("i1"), 1u);
}

TEST_F (CloudFaults, destroyedWhileTheServiceHoldsItsAnswerBack)
{
    // Longer than the destructor's wait for its pools, after which the pool would kill its
    // thread in the middle of the transfer and end the host with it.
    constexpr int delayMs = 12000;

    struct Case
    {
        const char* name;
        const char* path;
        std::function<void (RigshotAudioProcessor&)> start;
    };

    const Case cases[] = {
        { "picture download", "/files/i1.jpg", [] (RigshotAudioProcessor& p)
          { p.loadPicture ("i1"); } },
        { "user sync", "/api/v1/me", [] (RigshotAudioProcessor& p)
          { p.loadUser(); } },
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.name);
        cloud->reset();
        cloud->putFile ("i1-file.jpg", encodeJpeg (makePatternImage (400, 300)));
        cloud->script ({ { "method", "GET" },
                         { "path", c.path },
                         { "status", 302 },
                         { "headers", { { "location", "/files/i1-file.jpg" } } },
                         { "body", "" },
                         { "delayMs", delayMs },
                         { "times", 1 } });

        auto& processor = makeCloudProcessor();
        processor.setProjects ({ { "projects", cloud->getProjects() } });
        onMessageThread ([&]
                         { c.start (processor); });
        ASSERT_TRUE (waitUntil ([&]
                                { return ! cloud->requestsTo ("GET", c.path).empty(); }));

        const auto start = Clock::now();
        destroy (processor);
        const auto took = std::chrono::duration_cast<std::chrono::milliseconds> (Clock::now() - start);
        std::cout << "[ figures  ] destroyed while the service held back its answer to the " << c.name << ": the destructor took " << took.count() << " ms" << std::endl;

        // The transfer is abandoned, not waited for.
        EXPECT_LT (took.count(), 4000);

        // Whatever the job posted to the message thread finds the instance gone.
        drainMessageThread();
    }
}

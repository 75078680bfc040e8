/*
 * Drives the processor's account handling against the FakeCloud service that CloudFixture
 * provides. It checks what loading, signing in and signing out leave in the status, the stored
 * token, the sync interval and the requests the service recorded. Each scenario builds a processor
 * with makeProcessor and runs processor calls on the message thread through onMessageThread. It
 * then calls settle before reading state, because the service's answers are handled in the
 * background. Answers are shaped per request with cloud->script, and recorded requests are cleared
 * between phases so that counts cover only the step under check.
 */
#include "cloud/RestRequest.h"
#include "support/CloudFixture.h"

using namespace testing_support;

namespace
{
    // Empty subclass, so these scenarios share CloudFixture's setup under their own suite name.
    class Account : public CloudFixture
    {
    };

    // Number of user-profile requests the fake service has recorded so far, for scenarios that
    // only ask whether a check was sent.
    std::size_t meRequests (FakeCloud& cloud)
    {
        return cloud.requestsTo ("GET", "/api/v1/me").size();
    }
} // namespace

TEST_F (Account, userJobActsOnEachAnswer)
{
    // One scripted answer to the profile request and the state expected after it; tokenKept false
    // means the answer must also sign the user out.
    struct Case
    {
        const char* name;
        nlohmann::json script; // null: the service's own answer for the token
        bool internet, logged, tokenKept;
        nlohmann::json userId, accountId;
        // False in exactly two rows: the one whose answered account id equals the "acc-selected"
        // set below, and the one whose ids are not strings.
        bool fromAnotherAccount;
    };

    // Shared null, used both for "no script" and for the expected ids of rows that end signed out.
    const nlohmann::json null;
    // Each row is traced through one loadUser. For example, "account id a number" expects
    // userAccountId to come back as the number 42, while fromAnotherAccount stays true because 42
    // is not the string "acc-selected".
    const Case cases[] = {
        { "accepted", null, true, true, true, "u1", "acc1", true },
        { "no answer", { { "hangUp", true } }, false, false, true, null, null, true },
        { "bad request", { { "status", 400 }, { "body", { { "error", "bad" } } } }, true, false, false, null, null, true },
        { "refused", { { "status", 401 }, { "body", { { "error", "unauthorized" } } } }, true, false, false, null, null, true },
        { "server error", { { "status", 500 }, { "body", "oops" } }, false, false, true, null, null, true },
        { "not JSON", { { "status", 200 }, { "body", "<html>" } }, true, false, true, null, null, true },
        { "an array", { { "status", 200 }, { "body", nlohmann::json::array ({ 1, 2 }) } }, true, false, true, null, null, true },
        { "ids not strings", { { "status", 200 }, { "body", { { "user", { { "id", 7 }, { "email", "e@x" }, { "account_id", "acc9" } } } } } }, true, true, true, null, null, false },
        { "account id a number", { { "status", 200 }, { "body", { { "user", { { "id", "u2" }, { "email", "e@x" }, { "account_id", 42 } } } } } }, true, true, true, "u2", 42, true },
        { "account id of the selection", { { "status", 200 }, { "body", { { "user", { { "id", "u3" }, { "email", "e@x" }, { "account_id", "acc-selected" } } } } } }, true, true, true, "u3", "acc-selected", false },
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.name);
        // Resets the fake service and deletes Rigshot.ini, so no token or setting left by the
        // previous row reaches this one.
        cloud->reset();
        settingsFolder().getChildFile ("Rigshot.ini").deleteFile();

        // A null script keeps the service's own answer. Otherwise the row is pinned to a single
        // GET of /api/v1/me ("times" 1), so any later request gets the default answer again.
        if (! c.script.is_null())
        {
            auto script = c.script;
            script["method"] = "GET";
            script["path"] = "/api/v1/me";
            script["times"] = 1;
            cloud->script (script);
        }

        auto& processor = makeProcessor();
        // The token and the selected account are set before loadUser, so the check sends
        // "good-token" and the answer's account id can be compared with "acc-selected".
        onMessageThread ([&]
                         {
                             processor.setAppProperty ("userToken", "good-token");
                             processor.setTreeProperty ("selectedUserAccountId", "acc-selected");
                             processor.loadUser(); });
        // The profile check finishes in the background; settle waits for it before the status is
        // read.
        settle (processor);

        const auto status = processor.getStatus()["status"];
        EXPECT_EQ (status["internet"], c.internet);
        EXPECT_EQ (status["logged"], c.logged);
        EXPECT_EQ (status["userId"], c.userId);
        EXPECT_EQ (status["userAccountId"], c.accountId);
        EXPECT_EQ (status["fromAnotherAccount"], c.fromAnotherAccount);
        EXPECT_EQ (processor.getAppProperty ("userToken").isNotEmpty(), c.tokenKept);
        // The sync interval follows sign-in: 120000 while logged, 300000 otherwise.
        EXPECT_EQ (processor.getSyncInterval(), c.logged ? 120000 : 300000);

        if (! c.tokenKept)
        {
            // The refusal signs out and stops sending the token.
            EXPECT_EQ (processor.getUser(), nlohmann::json::object());
            // The signed-out request builder must no longer attach the refused token.
            EXPECT_EQ (processor.makeRequest().getHeaders()["Authorization"], "");
        }

        // Every row, failures included, sends exactly one profile request carrying the bearer
        // token, read back under the lowercase header name.
        const auto sent = cloud->requestsTo ("GET", "/api/v1/me");
        ASSERT_EQ (sent.size(), 1u);
        EXPECT_EQ (sent[0]["headers"]["authorization"], "Bearer good-token");

        // Ends this processor so the next row starts with a fresh one.
        destroy (processor);
    }
}

TEST_F (Account, signInAndSignOut)
{
    auto& processor = makeProcessor();
    enterCloudMode (processor);
    // Records the processor's triggers; after sign-in it must hold something besides resets.
    TriggerRecorder recorder (processor);

    signIn (processor);
    EXPECT_EQ (processor.getAppProperty ("userToken"), "good-token");
    EXPECT_EQ (processor.getStatus()["status"]["userEmail"], "musician@example.com");
    EXPECT_EQ (processor.getUser()["user"]["id"], "u1");
    EXPECT_FALSE (recorder.withoutResets().isEmpty());

    // The token is kept out of everything the page is sent.
    EXPECT_FALSE (processor.getStatus().dump().find ("good-token") != std::string::npos);

    // Signing out in cloud mode without a track drops the selection and the projects tree.
    sync (processor);
    // A project is selected after the sync, so the sign-out below has both a selection and a
    // projects tree to drop.
    onMessageThread ([&]
                     { processor.setTreeProperty ("selectedProjectId", "p1"); });
    ASSERT_TRUE (processor.getProjects().contains ("projects"));

    onMessageThread ([&]
                     { processor.logoutUser(); });
    settle (processor);

    const auto status = processor.getStatus()["status"];
    EXPECT_EQ (status["logged"], false);
    EXPECT_TRUE (status["userId"].is_null());
    EXPECT_EQ (processor.getAppProperty ("userToken"), "");
    EXPECT_EQ (processor.getProjects(), nlohmann::json::object());
    EXPECT_EQ (processor.getTreeProperty ("selectedProjectId").toString(), "");
    EXPECT_EQ (processor.getTreeProperty ("userEmail").toString(), "");
    // Signed out, the interval returns to 300000.
    EXPECT_EQ (processor.getSyncInterval(), 300000);

    // A signed-out tick probes the service only, and the old token goes nowhere any more.
    cloud->clearRequests();
    // One tick while signed out must send only the connectivity probe to "/", with an empty
    // Authorization header.
    onMessageThread ([&]
                     { processor.queueSyncJobs(); });
    settle (processor);
    const auto sent = cloud->getRequests();
    ASSERT_EQ (sent.size(), 1u);
    EXPECT_EQ (sent[0]["path"], "/");
    EXPECT_EQ (sent[0]["headers"]["authorization"], "");
}

// The 1500 ms delay on one path makes the sign-out land while that request is pending. "queued"
// slows the "/" probe so the user check waits behind it; "under way" slows /api/v1/me itself. The
// delayed answer is a valid profile for u1, so any sign-in it caused after the sign-out would show
// in the checks.
TEST_F (Account, aUserCheckFromBeforeASignOutNeverSignsBackIn)
{
    // A check queued before the sign-out (behind a slow connectivity check), and one whose
    // answer is on its way when the user signs out.
    const struct
    {
        const char* name;
        const char* slowPath;
        std::function<void (RigshotAudioProcessor&)> start;
    } cases[] = {
        { "queued", "/", [] (RigshotAudioProcessor& p)
          { p.queueSyncJobs(); } },
        { "under way", "/api/v1/me", [] (RigshotAudioProcessor& p)
          { p.loadUser(); } },
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.name);
        auto& processor = makeProcessor();
        signIn (processor);
        cloud->clearRequests();
        cloud->script ({ { "method", "GET" }, { "path", c.slowPath }, { "delayMs", 1500 }, { "times", 1 }, { "body", { { "user", { { "id", "u1" }, { "email", "musician@example.com" }, { "account_id", "acc1" } } } } } });

        onMessageThread ([&]
                         { c.start (processor); });
        // Waits until the slow request has reached the service, so the sign-out really overlaps
        // it.
        ASSERT_TRUE (waitUntil ([&]
                                { return ! cloud->requestsTo ("GET", c.slowPath).empty(); }));
        onMessageThread ([&]
                         { processor.logoutUser(); });
        settle (processor);

        // The late u1 answer must leave the user signed out, with no user, no Authorization and no
        // stored token.
        EXPECT_FALSE (processor.getStatusFlag ("logged"));
        EXPECT_EQ (processor.getUser(), nlohmann::json::object());
        EXPECT_EQ (processor.makeRequest().getHeaders()["Authorization"], "");
        EXPECT_EQ (processor.getAppProperty ("userToken"), "");
        destroy (processor);
    }
}

// Signing out in cloud mode while a track is selected keeps the selected track t1 and the project
// p1 in the tree; only the status changes.
TEST_F (Account, signingOutKeepsAShownTrack)
{
    auto& processor = makeProcessor();
    enterCloudMode (processor);
    signIn (processor);
    sync (processor);
    select (processor, "p1", "v1", "t1");

    onMessageThread ([&]
                     { processor.logoutUser(); });
    settle (processor);

    EXPECT_EQ (processor.getTreeProperty ("selectedTrackId").toString(), "t1");
    EXPECT_TRUE (processor.getProjects()["projects"].contains ("p1"));
    // Signed out, the track now counts as another account's.
    EXPECT_EQ (processor.getStatus()["status"]["fromAnotherAccount"], true);
}

// A token other than "good-token" is refused by the service. The user stays signed out with no
// stored token, internet stays true because the service did answer, and exactly one profile check
// is sent.
TEST_F (Account, refusedTokenNeverSignsIn)
{
    auto& processor = makeProcessor();
    TriggerRecorder recorder (processor);

    onMessageThread ([&]
                     { processor.loginUser ("stolen-token"); });
    settle (processor);

    EXPECT_EQ (processor.getStatus()["status"]["logged"], false);
    EXPECT_EQ (processor.getStatus()["status"]["internet"], true);
    EXPECT_EQ (processor.getAppProperty ("userToken"), "");
    EXPECT_EQ (processor.makeRequest().getHeaders()["Authorization"], "");
    EXPECT_EQ (meRequests (*cloud), 1u);
}

// With no stored token, loadUser sends nothing and records no trigger at all.
TEST_F (Account, emptyTokenWhileSignedOutDoesNothing)
{
    auto& processor = makeProcessor();
    TriggerRecorder recorder (processor);

    onMessageThread ([&]
                     { processor.loadUser(); });
    settle (processor);

    EXPECT_TRUE (recorder.values.isEmpty());
    EXPECT_TRUE (cloud->getRequests().empty());
}

// The first probe is scripted to answer 503 once, so internet turns false; the second gets the
// default answer and turns it back to true.
TEST_F (Account, connectivityCheckFollowsTheService)
{
    auto& processor = makeProcessor();

    cloud->script ({ { "method", "GET" }, { "path", "/" }, { "status", 503 }, { "times", 1 } });
    onMessageThread ([&]
                     { processor.queueSyncJobs(); });
    settle (processor);
    EXPECT_EQ (processor.getStatus()["status"]["internet"], false);

    onMessageThread ([&]
                     { processor.queueSyncJobs(); });
    settle (processor);
    EXPECT_EQ (processor.getStatus()["status"]["internet"], true);

    // Signed out: no user request, and the probe carries an empty Authorization.
    EXPECT_EQ (meRequests (*cloud), 0u);
    // Both probes are recorded. The second carries an empty authorization and a JSON content type.
    const auto probes = cloud->requestsTo ("GET", "/");
    ASSERT_EQ (probes.size(), 2u);
    EXPECT_EQ (probes[1]["headers"]["authorization"], "");
    EXPECT_EQ (probes[1]["headers"]["content-type"], "application/json");
}

// Two processors share the settings file. Signing in on the first must reach the second, which
// shows u1, and other settings changes must not trigger a new profile check.
TEST_F (Account, signInAndOutReachOtherInstances)
{
    auto& first = makeProcessor();
    auto& second = makeProcessor();

    signIn (first);
    ASSERT_TRUE (waitUntil ([&]
                            { return second.getStatusFlag ("logged"); }));
    settle (second);
    EXPECT_EQ (second.getStatus()["status"]["userId"], "u1");

    // A settings change other than the token starts nothing in the other instance.
    const auto before = meRequests (*cloud);
    onMessageThread ([&]
                     {
                         // Only "resize" changes here, saved so that the second instance can pick
                         // it up.
                         first.editAppProperty ("resize", "0");
                         first.saveAppPropertiesIfNeeded(); });
    ASSERT_TRUE (waitUntil ([&]
                            { return second.getAppProperty ("resize") == "0"; }));
    settle (second);
    settle (first);
    // Seeing the resize must not send another profile request from either instance.
    EXPECT_EQ (meRequests (*cloud), before);

    onMessageThread ([&]
                     { first.logoutUser(); });
    // The sign-out reaches the second instance, again without a new profile request.
    ASSERT_TRUE (waitUntil ([&]
                            { return ! second.getStatusFlag ("logged"); }));
    settle (second);
    EXPECT_EQ (meRequests (*cloud), before);
}

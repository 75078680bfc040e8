/*
 * Checks the request layer directly. This covers the address helpers from ApiUtils, RestRequest
 * headers, body member order, redirects, connection failures and timeouts, the JSON-patch helpers
 * in cloud, and mayCarryToken, which decides which URLs may carry the bearer token. Most scenarios
 * send through a processor's makeRequest or a bare RestRequest to the FakeCloud and read back what
 * the service recorded. Two use raw sockets instead: one to find a port with nothing listening,
 * and one to build a listener that never accepts.
 */
#include "cloud/ApiUtils.h"
#include "cloud/RestRequest.h"
#include "support/CloudFixture.h"

#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <thread>

using namespace testing_support;

namespace
{
    // Empty subclass giving these scenarios CloudFixture's fake service.
    class ApiRequests : public CloudFixture
    {
    };

    // Builds a var object holding only a title, used as the nested track member of a body.
    juce::var titled (const juce::String& title)
    {
        auto* object = new juce::DynamicObject();
        object->setProperty ("title", title);
        return juce::var (object);
    }

    // Member names of a JSON object text, in the order they were written.
    std::vector<std::string> memberOrder (const std::string& text)
    {
        // ordered_json keeps members in the order they appear in the text, while nlohmann::json
        // sorts keys, so iterating the parsed object yields the names as written.
        const auto parsed = nlohmann::ordered_json::parse (text);
        std::vector<std::string> names;

        for (auto it = parsed.begin(); it != parsed.end(); ++it)
            names.push_back (it.key());

        return names;
    }
} // namespace

// All helpers build on the fake service's URL. getPath appends the path, getApiPath inserts
// "/api/v1", and the websocket address uses ws on the same loopback port with "/socket". A new
// processor stores the same base in its app properties.
TEST_F (ApiRequests, addressesFollowTheConfiguredService)
{
    const auto base = cloud->getUrl().toStdString();
    EXPECT_EQ (getBaseUrl(), base);
    EXPECT_EQ (getPath ("/"), base + "/");
    EXPECT_EQ (getApiPath ("/me"), base + "/api/v1/me");
    EXPECT_EQ (getWebsocketUrl(), "ws://127.0.0.1:" + std::to_string (cloud->getPort()) + "/socket");

    auto& processor = makeProcessor();
    EXPECT_EQ (processor.getAppProperty ("baseUrl").toStdString(), base);
}

TEST_F (ApiRequests, thePageGetsNoLiveChannelAddressWhereTheTokenMayNotTravel)
{
    // The service address comes from RIGSHOT_CLOUD_URL. Each case sets it before a processor is
    // made and restores the saved value afterwards.
    const std::string previous = std::getenv ("RIGSHOT_CLOUD_URL");

    // Plain http to a non-loopback host must give the page an empty wsUrl; https to loopback maps
    // to wss with "/socket".
    for (const auto& [service, expected] : { std::pair<std::string, std::string>{ "http://cloud.invalid", "" },
                                             { "https://127.0.0.1:9", "wss://127.0.0.1:9/socket" } })
    {
        ::setenv ("RIGSHOT_CLOUD_URL", service.c_str(), 1);
        auto& processor = makeProcessor();
        EXPECT_EQ (processor.getAppProperty ("wsUrl").toStdString(), expected) << service;
        destroy (processor);
        ::setenv ("RIGSHOT_CLOUD_URL", previous.c_str(), 1);
    }
}

// Header names match without regard to case. Setting "authorization" replaces the value in the
// earlier "Authorization" slot, the second of three, and keeps the first spelling instead of
// adding a fourth header.
TEST_F (ApiRequests, headerOfTheSameNameIsReplacedInPlace)
{
    RestRequest request;
    request.header ("Content-Type", "application/json").header ("Authorization", "").header ("X-Other", "1");
    request.header ("authorization", "Bearer t");

    const auto& headers = request.getHeaders();
    ASSERT_EQ (headers.size(), 3);
    EXPECT_EQ (headers.getAllKeys()[1], "Authorization");
    EXPECT_EQ (headers.getAllValues()[1], "Bearer t");
}

// A signed-out processor's request still sends an authorization header, empty, along with the JSON
// content type; the fake answers /projects with its default list.
TEST_F (ApiRequests, signedOutRequestsCarryAnEmptyAuthorization)
{
    auto& processor = makeProcessor();

    auto request = processor.makeRequest();
    request.method ("GET").endpoint (getApiPath ("/projects"));
    const auto response = request.execute();
    EXPECT_EQ (response.status, 200);
    EXPECT_TRUE (response.result.wasOk());
    EXPECT_TRUE (response.bodyAsString.contains ("Album Sessions"));

    const auto sent = cloud->requestsTo ("GET", "/api/v1/projects");
    ASSERT_EQ (sent.size(), 1u);
    const auto& headers = sent[0]["headers"];
    EXPECT_EQ (headers.value ("content-type", "?"), "application/json");
    ASSERT_TRUE (headers.contains ("authorization"));
    EXPECT_EQ (headers["authorization"], "");

    // A GET carries no body at all.
    EXPECT_EQ (sent[0]["body"], "");
    // A content-length header is accepted only if it is absent or "0".
    EXPECT_FALSE (headers.contains ("content-length") && headers["content-length"] != "0");
}

// Fields go into the body in the order field() was called, whatever the method, and both requests
// are answered 201.
TEST_F (ApiRequests, bodiesKeepTheirMemberOrderAndMethod)
{
    auto& processor = makeProcessor();

    auto put = processor.makeRequest();
    put.method ("PUT")
        .endpoint (getApiPath ("/pictures/i1"))
        .field ("project_id", "p1")
        .field ("track_id", "t2")
        .field ("picture", []
                { auto* o = new juce::DynamicObject(); o->setProperty ("description", "Amp \"close\" mic"); return juce::var (o); }());
    EXPECT_EQ (put.execute().status, 201);

    auto post = processor.makeRequest();
    post.method ("POST").endpoint (getApiPath ("/tracks/")).field ("version_id", "v2").field ("track", titled ("Bass"));
    EXPECT_EQ (post.execute().status, 201);

    const auto puts = cloud->requestsTo ("PUT", "/api/v1/pictures/i1");
    ASSERT_EQ (puts.size(), 1u);
    const auto putBody = puts[0]["body"].get<std::string>();
    EXPECT_EQ (memberOrder (putBody), (std::vector<std::string>{ "project_id", "track_id", "picture" }));
    EXPECT_EQ (nlohmann::json::parse (putBody)["picture"]["description"], "Amp \"close\" mic");
    EXPECT_EQ (puts[0]["headers"].value ("content-type", "?"), "application/json");

    const auto posts = cloud->requestsTo ("POST", "/api/v1/tracks/");
    ASSERT_EQ (posts.size(), 1u);
    EXPECT_EQ (memberOrder (posts[0]["body"].get<std::string>()), (std::vector<std::string>{ "version_id", "track" }));
}

// Five hops plus the first request give the six recorded requests. From /redirect/6 the sixth hop
// is not followed, so the 200 at the end of the chain is never reached.
TEST_F (ApiRequests, followsFiveRedirectsButNotSix)
{
    RestRequest request;
    request.method ("GET").endpoint (juce::String (getPath ("/redirect/5")));
    const auto response = request.execute();
    EXPECT_EQ (response.status, 200);
    EXPECT_EQ (nlohmann::json::parse (response.bodyAsString.toStdString()), nlohmann::json ({ { "redirected", true } }));
    EXPECT_EQ (cloud->getRequests().size(), 6u);

    RestRequest tooFar;
    tooFar.method ("GET").endpoint (juce::String (getPath ("/redirect/6")));
    EXPECT_NE (tooFar.execute().status, 200);
}

TEST_F (ApiRequests, nothingListeningGivesStatusZero)
{
    // Binding port 0 picks a free port. The listener is closed when probe leaves the block, so the
    // request below finds nothing listening and must yield status 0, a failed result with the
    // fixed message, and no body.
    int freePort = 0;
    {
        juce::StreamingSocket probe;
        ASSERT_TRUE (probe.createListener (0, "127.0.0.1"));
        freePort = probe.getBoundPort();
    }

    RestRequest request;
    request.method ("GET").endpoint ("http://127.0.0.1:" + juce::String (freePort) + "/api/v1/me");
    const auto response = request.execute();
    EXPECT_EQ (response.status, 0);
    EXPECT_TRUE (response.result.failed());
    EXPECT_EQ (response.result.getErrorMessage(), "HTTP request failed, check your internet connection");
    EXPECT_TRUE (response.bodyAsString.isEmpty());
}

TEST_F (ApiRequests, aSlowAnswerIsWaitedForAndAnUnreachableServiceGivenUp)
{
    using Clock = std::chrono::steady_clock;

    // A listener whose queue is full: the kernel drops every further connection attempt, as a
    // firewall or a host that went away does.
    const int listener = ::socket (AF_INET, SOCK_STREAM, 0);
    // Port 0 lets bind choose a port, and getsockname writes it back into address for the connects
    // and the URL below.
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl (INADDR_LOOPBACK);
    socklen_t length = sizeof (address);
    ASSERT_EQ (::bind (listener, reinterpret_cast<sockaddr*> (&address), sizeof (address)), 0);
    ASSERT_EQ (::listen (listener, 0), 0);
    ASSERT_EQ (::getsockname (listener, reinterpret_cast<sockaddr*> (&address), &length), 0);
    std::vector<int> queued;

    // Three non-blocking connects against a backlog of 0 fill the queue before the real request
    // tries.
    for (int i = 0; i < 3; ++i)
    {
        queued.push_back (::socket (AF_INET, SOCK_STREAM | SOCK_NONBLOCK, 0));
        ::connect (queued.back(), reinterpret_cast<sockaddr*> (&address), sizeof (address));
    }

    int unreachableStatus = -1;
    std::chrono::milliseconds unreachableTook{ 0 };
    // The unreachable request runs on its own thread while the slow one runs here, so both waits
    // overlap.
    std::thread unreachable ([&]
                             {
                                 const auto start = Clock::now();
                                 RestRequest request;
                                 request.method ("GET").endpoint ("http://127.0.0.1:" + juce::String (ntohs (address.sin_port)) + "/api/v1/me");
                                 unreachableStatus = request.execute().status;
                                 unreachableTook = std::chrono::duration_cast<std::chrono::milliseconds> (Clock::now() - start); });

    // Meanwhile a service that takes 20 s to begin its answer: slow, not gone.
    cloud->script ({ { "method", "GET" }, { "path", "/api/v1/me" }, { "delayMs", 20000 }, { "times", 1 }, { "body", { { "slow", true } } } });
    RestRequest slow;
    slow.method ("GET").endpoint (juce::String (getApiPath ("/me")));
    // The answer starts after 20 s; it must still arrive as a 200 with its body, so a slow read is
    // not cut off by the connect limit.
    const auto response = slow.execute();
    unreachable.join();

    // The queued sockets and the listener stay open until the thread has joined, so the connect
    // keeps getting no answer for its whole wait.
    for (const auto fd : queued)
        ::close (fd);

    ::close (listener);

    EXPECT_EQ (response.status, 200);
    EXPECT_EQ (response.bodyAsString, R"({"slow":true})");

    // Given up once no connection came, well before a slow answer would be.
    std::cout << "[ figures  ] unreachable service given up after " << unreachableTook.count() << " ms" << std::endl;
    EXPECT_EQ (unreachableStatus, 0);
    // The give-up time must fall between connectTimeoutMs minus 1000 and connectTimeoutMs plus
    // 4000.
    EXPECT_GE (unreachableTook.count(), connectTimeoutMs - 1000);
    EXPECT_LT (unreachableTook.count(), connectTimeoutMs + 4000);
}

// A 404 answer keeps its JSON body, so the caller can read the service's error text.
TEST_F (ApiRequests, errorStatusesKeepTheirBody)
{
    RestRequest request;
    request.method ("GET").endpoint (juce::String (getApiPath ("/projects/nope")));
    const auto response = request.execute();
    EXPECT_EQ (response.status, 404);
    EXPECT_EQ (nlohmann::json::parse (response.bodyAsString.toStdString())["error"], "not found");
}

// escapePointerToken writes "~" as "~0" and "/" as "~1", handling "~" first, so "~1" becomes "~01"
// instead of reading back as "/". An add patch with an escaped key lands under the raw id. A patch
// below a missing parent throws and leaves the document equal to before, and a value that is not
// JSON throws parse_error when the patch is built.
TEST (ApiJson, patchPathsEscapeIdsAndFailingPatchesChangeNothing)
{
    EXPECT_EQ (cloud::escapePointerToken ("plain"), "plain");
    EXPECT_EQ (cloud::escapePointerToken ("a/b~c"), "a~1b~0c");
    EXPECT_EQ (cloud::escapePointerToken ("~1"), "~01");

    nlohmann::json document = { { "projects", nlohmann::json::object() } };
    cloud::applyPatch (document, cloud::makeAddPatch ("/projects/" + cloud::escapePointerToken ("a/\"b~"), R"({"id": "a/\"b~"})"));
    EXPECT_EQ (document["projects"]["a/\"b~"]["id"], "a/\"b~");

    const auto before = document;
    EXPECT_THROW (cloud::applyPatch (document, cloud::makeAddPatch ("/missing/x", "{}")), std::exception);
    EXPECT_EQ (document, before);
    EXPECT_THROW (cloud::makeAddPatch ("/projects/x", "not json"), nlohmann::json::parse_error);
}

TEST_F (ApiRequests, theTokenTravelsOnlyOverHttpsOrToThisMachine)
{
    const std::pair<const char*, bool> cases[] = {
        { "https://cloud.example.com/api/v1/me", true },
        { "HTTPS://cloud.example.com/", true },
        { "http://127.0.0.1:8080/api/v1/me", true },
        { "http://127.10.0.3/", true },
        { "http://localhost:9/x", true },
        { "http://[::1]:8080/", true },
        { "http://cloud.example.com/api/v1/me", false },
        { "http://192.168.1.20:8080/", false },
        { "http://127.0.0.1.evil.example/", false },
        { "http://localhost.evil.example/", false },
        { "http://127.0.0.1@evil.example/", false },
        { "http://[::1].evil.example/", false },
        { "wss://cloud.example.com/socket", true },
        { "ws://127.0.0.1:8080/socket", true },
        { "ws://[::1]:8080/socket", true },
        { "ws://cloud.example.com/socket", false },
        { "ws://127.0.0.1@evil.example/socket", false },
        { "ftp://127.0.0.1/", false },
        { "", false },
    };

    for (const auto& [url, allowed] : cases)
        EXPECT_EQ (mayCarryToken (url), allowed) << url;
}

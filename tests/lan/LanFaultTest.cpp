#include "local/LocalPictureFiles.h"
#include "support/CloudFixture.h"
#include "support/RawHttp.h"
#include "support/TestPictures.h"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cstdlib>
#include <future>
#include <iostream>

using namespace testing_support;

namespace
{
    using Clock = std::chrono::steady_clock;
    const std::string okReply = "HTTP/1.1 200 OK\r\nContent-Length: 2\r\n\r\nOK";
    // A post the instance gave up because it was closing; the answer may still get out.
    const std::string stoppingReply = "HTTP/1.1 503 Service Unavailable\r\nContent-Length: 24\r\n\r\nThe receiver is stopping";

    // A listener of our own on 127.0.0.1, as another program holding the port would be.
    class Listener
    {
    public:
        explicit Listener (unsigned short port)
        {
            fd = ::socket (AF_INET, SOCK_STREAM, 0);
            sockaddr_in address{};
            address.sin_family = AF_INET;
            address.sin_port = htons (port);
            address.sin_addr.s_addr = htonl (INADDR_LOOPBACK);

            if (::bind (fd, reinterpret_cast<sockaddr*> (&address), sizeof (address)) == 0 && ::listen (fd, 4) == 0)
            {
                socklen_t length = sizeof (address);
                ::getsockname (fd, reinterpret_cast<sockaddr*> (&address), &length);
                boundPort = ntohs (address.sin_port);
            }
        }

        ~Listener() { ::close (fd); }

        Listener (const Listener&) = delete;
        Listener& operator= (const Listener&) = delete;

        unsigned short port() const noexcept { return boundPort; }

    private:
        int fd = -1;
        unsigned short boundPort = 0;
    };

    // Every port of a short run held by our own listeners; the run is where the system
    // has free ports, so the test does not depend on what else the machine runs.
    std::vector<std::unique_ptr<Listener>> occupyConsecutivePorts (int count)
    {
        for (int attempt = 0; attempt < 20; ++attempt)
        {
            std::vector<std::unique_ptr<Listener>> held;
            held.push_back (std::make_unique<Listener> ((unsigned short) 0));
            const auto first = held.front()->port();

            if (first == 0 || first > 65535 - count)
                continue;

            for (int i = 1; i < count; ++i)
            {
                held.push_back (std::make_unique<Listener> ((unsigned short) (first + i)));

                if (held.back()->port() == 0)
                    break;
            }

            if ((int) held.size() == count && held.back()->port() != 0)
                return held;
        }

        return {};
    }

    // RIGSHOT_LAN_PORTS for as long as it lives.
    class LanPortRange
    {
    public:
        LanPortRange (int first, int last)
        {
            const auto text = std::to_string (first) + "-" + std::to_string (last);
            ::setenv ("RIGSHOT_LAN_PORTS", text.c_str(), 1);
        }

        ~LanPortRange() { ::unsetenv ("RIGSHOT_LAN_PORTS"); }
    };

    class LanFaults : public CloudFixture
    {
    protected:
        static bool hasGeneralTrigger (const TriggerRecorder& recorder)
        {
            for (const auto& value : recorder.withoutResets())
                if (value.containsOnly ("-0123456789"))
                    return true;

            return false;
        }

        // Destroys the processor on the message thread and says how long that took.
        std::chrono::milliseconds timedDestroy (RigshotAudioProcessor& processor)
        {
            const auto start = Clock::now();
            destroy (processor);
            return std::chrono::duration_cast<std::chrono::milliseconds> (Clock::now() - start);
        }
    };
} // namespace

TEST_F (LanFaults, everyPortTakenLeavesTheReceiverOffAndTellsThePage)
{
    auto held = occupyConsecutivePorts (4);
    ASSERT_EQ (held.size(), 4u);
    const int first = held.front()->port(), last = held.back()->port();
    const LanPortRange range (first, last);

    auto& processor = makeProcessor();
    // The range is unset when the test ends, so the instance must be gone by then: its threads
    // may read the environment.
    const juce::ScopeGuard gone{ [&]
                                 { destroy (processor); } };
    TriggerRecorder recorder (processor);
    processor.prepareToPlay (48000, 256);
    settle (processor);

    EXPECT_EQ (processor.getLanPort(), 0);
    EXPECT_FALSE (processor.getStatusFlag ("localLanConnected"));
    EXPECT_EQ (processor.getStatus()["status"]["localLanConnected"], false);

    // The failed start itself is announced, not only the start-up's own notifications.
    onMessageThread ([&]
                     { recorder.values.clear(); });
    onMessageThread ([&]
                     { processor.enableLocalAsync(); });
    settle (processor);
    EXPECT_TRUE (hasGeneralTrigger (recorder)) << recorder.values.joinIntoString (",");
    EXPECT_FALSE (processor.getStatusFlag ("localLanConnected"));

    // Once a port of the range is free again, re-sending the title (the page's retry) starts it.
    held.erase (held.begin() + 2);
    onMessageThread ([&]
                     { processor.updateLocalTrackTitle ("Drums"); });
    settle (processor);
    EXPECT_EQ (processor.getLanPort(), first + 2);
    EXPECT_TRUE (processor.getStatusFlag ("localLanConnected"));
    EXPECT_EQ (rawExchange (processor.getLanPort(), postRequest ("/picture", nlohmann::json{ { "id", "p1" }, { "picture", { { "dataUrl", toDataUrl (encodeJpeg (makePatternImage (32, 24))) } } } }.dump())),
               okReply);
}

TEST_F (LanFaults, destroyedWhileAPostIsInFlight)
{
    const auto photo = toDataUrl (phonePhoto());

    struct Case
    {
        const char* name;
        int waitMs;            // before the instance goes away
        bool wholeBody = true; // false: the phone stalls half-way through the body
    };

    const Case cases[] = {
        { "at once", 0 },
        { "while the body arrives", 20 },
        { "while the picture is decoded or saved", 250 },
        { "later still", 700 },
        { "with half a body sent", 200, false },
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.name);
        auto& processor = startedProcessor();
        const auto port = processor.getLanPort();
        const auto id = "inflight-" + std::to_string (c.waitMs) + (c.wholeBody ? "" : "-half");
        const auto body = nlohmann::json{ { "id", id }, { "picture", { { "dataUrl", photo } } } }.dump();
        const auto folder = juce::File (processor.getLocalFolderForInstance (true));

        auto request = postRequest ("/picture", body);

        if (! c.wholeBody)
            request.resize (request.size() / 2);

        std::atomic<bool> connected{ false };
        auto reply = std::async (std::launch::async, [&]
                                 { return rawExchange (port, request, 20000, false, &connected); });

        // The phone is connected before anything else happens: an empty answer below then means
        // the instance closed the connection, never that the phone could not reach it.
        ASSERT_TRUE (waitUntil ([&]
                                { return connected.load(); },
                                std::chrono::seconds (10)));
        std::this_thread::sleep_for (std::chrono::milliseconds (c.waitMs));
        const auto took = timedDestroy (processor);
        const auto answer = reply.get();
        std::cout << "[ figures  ] destroyed " << c.name << ": the destructor took " << took.count() << " ms, the phone got "
                  << (answer.empty() ? std::string ("no answer") : answer.substr (0, answer.find ('\r'))) << std::endl;

        // A guard against a hang, not a speed target: the destructor lets a picture already being
        // decoded finish, which takes seconds in a sanitizer build.
        EXPECT_LT (took.count(), 30000);
        // A whole answer or a connection closed by the instance, never half an answer.
        EXPECT_TRUE (answer == okReply || answer == stoppingReply || answer.empty()) << answer.substr (0, 80);

        // A picture the phone was told about is on disk.
        if (answer == okReply)
        {
            EXPECT_EQ (LocalPictureFiles::findFiles (folder, id).size(), 1);
        }

        drainMessageThread();
    }
}

TEST_F (LanFaults, destroyedWhileALiveChannelDownloadIsPending)
{
    cloud->putFile ("live-file.jpg", encodeJpeg (makePatternImage (400, 300)));

    // Within the destructor's wait for its pools, and beyond it, where the pool would kill its
    // thread in the middle of the transfer and end the host with it.
    for (const int delayMs : { 1500, 12000 })
    {
        SCOPED_TRACE (delayMs);
        cloud->clearRequests();
        cloud->script ({ { "method", "GET" },
                         { "path", "/files/live.jpg" },
                         { "status", 302 },
                         { "headers", { { "location", "/files/live-file.jpg" } } },
                         { "body", "" },
                         { "delayMs", delayMs },
                         { "times", 1 } });

        auto& processor = makeProcessor();
        processor.setAppProperty ("userToken", "good-token");
        onMessageThread ([&]
                         { processor.addLocalPictureFromWebsocket (juce::JSON::parse ("{\"url\": \"" + cloud->getUrl() + "/files/live.jpg\"}")); });
        ASSERT_TRUE (waitUntil ([&]
                                { return ! cloud->requestsTo ("GET", "/files/live.jpg").empty(); }));

        const auto took = timedDestroy (processor);
        std::cout << "[ figures  ] destroyed with a live-channel download held back " << delayMs << " ms: the destructor took " << took.count() << " ms" << std::endl;
        // The transfer is abandoned, not waited for.
        EXPECT_LT (took.count(), 4000);
        drainMessageThread();
    }
}

// A post whose picture is 16 MB of escapes: the receiver reads it in a fraction of a second, and
// an instance closed meanwhile does not wait for it. Reading it again from every escape took
// minutes, and the instance's destructor waited as long on the host's message thread.
TEST_F (LanFaults, destroyedWhileAPostOfEscapesIsInFlight)
{
    std::string body = R"({"id":"escapes","picture":{"dataUrl":")";
    body.reserve (16 * 1024 * 1024 + 64);

    while (body.size() < 16 * 1024 * 1024)
        body += "\\n";

    body += R"("}})";

    auto& processor = startedProcessor();
    const auto port = processor.getLanPort();
    std::atomic<bool> connected{ false };
    auto reply = std::async (std::launch::async, [&]
                             { return rawExchange (port, postRequest ("/picture", body), 60000, false, &connected); });

    ASSERT_TRUE (waitUntil ([&]
                            { return connected.load(); },
                            std::chrono::seconds (10)));
    // Sending takes a few tens of milliseconds: by now the instance is at work on the body.
    std::this_thread::sleep_for (std::chrono::seconds (1));

    std::atomic<bool> gone{ false };
    std::atomic<long long> tookMs{ 0 };
    juce::MessageManager::callAsync ([&]
                                     {
                                         const auto start = Clock::now();
                                         std::erase_if (processors, [&] (auto& p)
                                                        { return p.get() == &processor; });
                                         tookMs = std::chrono::duration_cast<std::chrono::milliseconds> (Clock::now() - start).count();
                                         gone = true; });

    // An instance that waits for the post would hold the message thread for minutes: the run
    // ends here rather than waiting for it.
    if (! waitUntil ([&]
                     { return gone.load(); },
                     std::chrono::seconds (20)))
    {
        std::cerr << "LanFaults: the instance was not gone 20 s after it was deleted" << std::endl;
        std::_Exit (1);
    }

    const auto answer = reply.get();
    std::cout << "[ figures  ] destroyed while 16 MB of escapes were in flight: the destructor took " << tookMs.load() << " ms, the phone got "
              << (answer.empty() ? std::string ("no answer") : answer.substr (0, answer.find ('\r'))) << std::endl;
    // A second, with room for a loaded machine running sanitizers.
    EXPECT_LT (tookMs.load(), 3000);
    EXPECT_TRUE (answer == okReply || answer == stoppingReply || answer.empty()) << answer.substr (0, 80);
}

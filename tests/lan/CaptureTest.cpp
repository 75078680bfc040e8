/*
 * Checks over loopback sockets how a started processor's capture routes answer a phone: the link
 * secret sent in a request header, picture uploads and their descriptions, the page and its
 * script, the lockout of an address that keeps guessing, the companion app switch, cloud mode, and
 * how the secret lives on in saved state. Each request is written as raw HTTP text by
 * capturedRequest, sent through exchange, and read back into an Answer holding the status, the
 * parsed JSON body and the raw bytes. The parameterised tests run once over IPv4 loopback and once
 * over IPv6. The two instance tests build processors of their own.
 */
#include "lan/CaptureRoutes.h"
#include "lan/HttpServer.h"
#include "picture/PictureFormats.h"
#include "state/Settings.h"
#include "state/StateKeys.h"
#include "support/HeldPictures.h"
#include "support/ProcessorFixture.h"
#include "support/RawHttp.h"
#include "support/TestPictures.h"

#include <juce_cryptography/juce_cryptography.h>

#include <future>
#include <regex>
#include <thread>

using namespace testing_support;

namespace
{
    // One reply in the form the tests check it. The status stays 0 when the reply does not start
    // with a status line. The body holds a discarded JSON value when the reply has no JSON after
    // its headers.
    struct Answer
    {
        int status = 0;
        nlohmann::json body;
        std::string raw;

        // Empty unless the body is a JSON object with an "error" member. A success reply therefore
        // matches the empty error that the case tables expect.
        std::string error() const { return body.is_object() && body.contains ("error") ? body["error"].get<std::string>() : std::string(); }
    };

    // Sends the request whole and waits for the reply. The timeout argument and the address family
    // are passed straight on to rawExchange.
    Answer exchange (unsigned short port, const std::string& request, bool overIPv6)
    {
        Answer answer;
        answer.raw = rawExchange (port, request, 20000, overIPv6);

        // Only a reply that starts exactly with "HTTP/1.1 " is given a status: the three
        // characters after it, so "HTTP/1.1 401 Unauthorized" gives 401.
        if (answer.raw.rfind ("HTTP/1.1 ", 0) == 0)
            answer.status = std::stoi (answer.raw.substr (9, 3));

        // Parsed with exceptions turned off (nullptr, false). A non-JSON body, such as the HTML
        // page, becomes a discarded value instead of throwing.
        if (const auto end = answer.raw.find ("\r\n\r\n"); end != std::string::npos)
            answer.body = nlohmann::json::parse (answer.raw.substr (end + 4), nullptr, false);

        return answer;
    }

    // std::nullopt leaves the X-Rigshot-Link header out altogether, which is not the same as
    // sending it empty. Content-Length is always written, even as 0. Connection: close makes the
    // server close after its reply, so each exchange ends without waiting for a timeout.
    std::string capturedRequest (const std::string& method, const std::string& path, const std::optional<std::string>& secret, const std::string& body = {}, const std::string& headers = {})
    {
        return method + " " + path + " HTTP/1.1\r\nHost: phone\r\n" + (secret ? "X-Rigshot-Link: " + *secret + "\r\n" : std::string()) + headers
               + "Content-Length: " + std::to_string (body.size()) + "\r\nConnection: close\r\n\r\n" + body;
    }

    // Copies the block's bytes, zero bytes included, into a string so they can be appended to the
    // request text unchanged.
    std::string bytesOf (const juce::MemoryBlock& block) { return std::string (static_cast<const char*> (block.getData()), block.getSize()); }

    // Hex SHA-256 of the picture bytes. The upload test expects the server to answer with this as
    // the picture's id.
    std::string sha256Hex (const juce::MemoryBlock& block) { return juce::SHA256 (block).toHexString().toStdString(); }

    // A picture whose header claims more pixels than any picture may have.
    juce::MemoryBlock pictureOverTheBounds()
    {
        for (auto& [name, bytes] : hostilePictureHeaders())
            if (pictureTooLargeMessage (bytes.getData(), bytes.getSize()))
                return bytes;

        return {};
    }

    // Phones with the capture link, and without it, at instances in local mode.
    class CaptureTest : public ProcessorFixture, public ::testing::WithParamInterface<bool>
    {
    protected:
        // True means IPv6 loopback, as the instantiation at the end of the suite names it.
        bool overIPv6() const { return GetParam(); }

        Answer send (RigshotAudioProcessor& processor, const std::string& request) { return exchange (processor.getLanPort(), request, overIPv6()); }

        // The default headers declare a JPEG. Tests that also send a file name and a description
        // pass their own full header text.
        Answer postPicture (RigshotAudioProcessor& processor, const juce::MemoryBlock& bytes, const std::optional<std::string>& secret, const std::string& headers = "Content-Type: image/jpeg\r\n")
        {
            return send (processor, capturedRequest ("POST", "/api/capture/picture", secret, bytesOf (bytes), headers));
        }

        // Maps each held picture id to its description. A picture without one shows as "-", so a
        // removed description can be compared like any other.
        static std::map<juce::String, juce::String> descriptions (RigshotAudioProcessor& processor)
        {
            std::map<juce::String, juce::String> result;

            for (const auto& [id, record] : heldPictures (processor).records)
                result[id] = record.description.value_or ("-");

            return result;
        }

        // A 32x24 pattern encoded once per test. Every upload of it has the same bytes and
        // therefore the same id.
        juce::MemoryBlock jpeg = encodeJpeg (makePatternImage (32, 24));
    };

    using CaptureInstanceTest = ProcessorFixture;
} // namespace

TEST_P (CaptureTest, onlyTheLinksSecretLetsAPhoneIn)
{
    auto& processor = startedProcessor();
    const auto secret = processor.getCaptureSecret();
    ASSERT_TRUE (std::regex_match (secret, std::regex ("[0-9a-f]{32}")));

    struct Case
    {
        const char* what;
        std::optional<std::string> secret;
        int status;
        const char* error;
    };

    // A missing header, a wrong 32-character value and the secret one character short are each
    // refused with 401 and error "link". Only the whole secret gets 200, for both the info request
    // and the picture post.
    const Case cases[] = {
        { "no secret", std::nullopt, 401, "link" },
        { "a wrong one", std::string (32, 'a'), 401, "link" },
        { "the secret cut short", secret.substr (0, 31), 401, "link" },
        { "the secret", secret, 200, "" },
    };

    for (const auto& c : cases)
    {
        const auto info = send (processor, capturedRequest ("GET", "/api/capture/info", c.secret));
        EXPECT_EQ (info.status, c.status) << c.what << "\n"
                                          << info.raw;
        EXPECT_EQ (info.error(), c.error) << c.what;

        const auto posted = postPicture (processor, jpeg, c.secret);
        EXPECT_EQ (posted.status, c.status) << c.what << "\n"
                                            << posted.raw;
    }

    // The title is changed on the message thread. The info reply then carries exactly the new
    // title and the mode "local".
    onMessageThread ([&]
                     { processor.updateLocalTrackTitle ("Drums"); });
    EXPECT_EQ (send (processor, capturedRequest ("GET", "/api/capture/info", secret)).body, (nlohmann::json{ { "title", "Drums" }, { "mode", "local" } }));
    EXPECT_EQ (heldPictures (processor).records.size(), 1u);

    // "New link": the old secret is refused at once, the new one works.
    onMessageThread ([&]
                     { processor.renewCaptureLink(); });
    // Renewing replaces the secret at once. The old one gets 401 on the very next request.
    const auto renewed = processor.getCaptureSecret();
    EXPECT_NE (renewed, secret);
    EXPECT_EQ (send (processor, capturedRequest ("GET", "/api/capture/info", secret)).status, 401);
    EXPECT_EQ (send (processor, capturedRequest ("GET", "/api/capture/info", renewed)).status, 200);
}

TEST_P (CaptureTest, storesEachFileOnceAndSaysWhyOneIsRefused)
{
    auto& processor = startedProcessor();
    const auto secret = processor.getCaptureSecret();
    processor.takeToasts();

    // Stored with its description, under the SHA-256 of its bytes; the same bytes again are the
    // same picture.
    const auto id = sha256Hex (jpeg);
    const auto described = "Content-Type: image/jpeg\r\nX-Rigshot-File-Name: IMG_0001.JPG\r\nX-Rigshot-Description: Amp%20%C3%A0%20lampes\r\n";

    for (int round = 0; round < 2; ++round)
    {
        const auto added = postPicture (processor, jpeg, secret, described);
        EXPECT_EQ (added.status, 200) << added.raw;
        EXPECT_EQ (added.body, (nlohmann::json{ { "status", "added" }, { "id", id } }));
    }

    EXPECT_EQ (descriptions (processor), (std::map<juce::String, juce::String>{ { id, juce::String::fromUTF8 ("Amp \xc3\xa0 lampes") } }));
    // Toasts are raised on the message thread, so it is drained before counting. Two identical
    // posts give one toast.
    drainMessageThread();
    EXPECT_EQ (processor.takeToasts().size(), 1u);

    // The description changed afterwards, and taken away.
    const auto describe = [&] (const std::string& pictureId, const std::string& body)
    { return send (processor, capturedRequest ("PUT", "/api/capture/picture/" + pictureId + "/description", secret, body, "Content-Type: application/json\r\n")); };

    // A string sets the description. JSON null removes it, so it reads "-". An id nobody holds
    // gives error "unknown". A non-string value such as 7 gives 400.
    EXPECT_EQ (describe (id, R"({"description":"Pedalboard"})").body, (nlohmann::json{ { "status", "described" } }));
    EXPECT_EQ (descriptions (processor)[juce::String (id)], "Pedalboard");
    EXPECT_EQ (describe (id, R"({"description":null})").status, 200);
    EXPECT_EQ (descriptions (processor)[juce::String (id)], "-");
    EXPECT_EQ (describe (std::string (64, '0'), R"({"description":"x"})").error(), "unknown");
    EXPECT_EQ (describe (id, R"({"description":7})").status, 400);

    // Refusals store nothing.
    struct Case
    {
        const char* what;
        std::string request;
        int status;
        const char* error;
    };

    const auto over = pictureOverTheBounds();
    ASSERT_GT (over.getSize(), 0u);

    // Text sent as image/jpeg gives 400 "not-a-picture". A PNG whose header claims too many pixels
    // gives 413 "too-large". A Content-Length of 4294967296 with no body gets a bare 413 with no
    // JSON error, from the server itself rather than a route.
    const Case cases[] = {
        { "not a picture", capturedRequest ("POST", "/api/capture/picture", secret, "Not a picture at all, only text", "Content-Type: image/jpeg\r\n"), 400, "not-a-picture" },
        { "more pixels than allowed", capturedRequest ("POST", "/api/capture/picture", secret, bytesOf (over), "Content-Type: image/png\r\n"), 413, "too-large" },
        // Answered as soon as its length is read, before any of it is sent.
        { "a body over the receiver's cap", "POST /api/capture/picture HTTP/1.1\r\nHost: phone\r\nX-Rigshot-Link: " + secret + "\r\nContent-Length: 4294967296\r\n\r\n", 413, "" },
    };

    for (const auto& c : cases)
    {
        const auto answer = send (processor, c.request);
        EXPECT_EQ (answer.status, c.status) << c.what << "\n"
                                            << answer.raw;
        EXPECT_EQ (answer.error(), c.error) << c.what;
    }

    // Still the one picture from the first upload: none of the refusals added anything.
    EXPECT_EQ (heldPictures (processor).records.size(), 1u);
}

TEST_P (CaptureTest, servesThePageToAnyoneUnderItsPolicy)
{
    auto& processor = startedProcessor();

    // Sent with no link header: the page needs no secret.
    const auto page = send (processor, "GET / HTTP/1.1\r\nHost: phone\r\nConnection: close\r\n\r\n");
    ASSERT_EQ (page.status, 200) << page.raw;
    EXPECT_NE (page.raw.find ("Content-Type: text/html"), std::string::npos);
    EXPECT_NE (page.raw.find ("Content-Security-Policy: " + rigshot::CaptureRoutes::contentSecurityPolicy + "\r\n"), std::string::npos);
    EXPECT_NE (page.raw.find ("X-Content-Type-Options: nosniff\r\n"), std::string::npos);
    EXPECT_NE (page.raw.find ("Referrer-Policy: no-referrer\r\n"), std::string::npos);

    // The page's script, where the page says it is.
    std::smatch script;
    // The script path is taken from the page's own src attribute, so this keeps working if the
    // file name changes.
    ASSERT_TRUE (std::regex_search (page.raw, script, std::regex ("src=\"(/capture/[^\"]+\\.js)\"")));
    const auto served = send (processor, "GET " + script[1].str() + " HTTP/1.1\r\nHost: phone\r\nConnection: close\r\n\r\n");
    EXPECT_EQ (served.status, 200);
    EXPECT_NE (served.raw.find ("Content-Type: text/javascript"), std::string::npos);

    // A path that climbs out of /capture/, an unknown script, and the page under its file name all
    // get 404. Only "/" serves the page.
    for (const auto* path : { "/capture/../index.html", "/capture/missing.js", "/index.html" })
        EXPECT_EQ (send (processor, std::string ("GET ") + path + " HTTP/1.1\r\nHost: phone\r\nConnection: close\r\n\r\n").status, 404) << path;
}

TEST_P (CaptureTest, anAddressThatKeepsGuessingIsTurnedAway)
{
    auto& processor = startedProcessor();
    const auto secret = processor.getCaptureSecret();
    // Default-constructed, so the loop follows whatever number of wrong tries the gate allows by
    // default.
    const rigshot::CaptureGate::Limits limits;

    // Each guess differs from the others and from the secret. Every one of them is still answered
    // 401 until the limit is reached.
    for (std::size_t i = 0; i < limits.wrongTries; ++i)
        EXPECT_EQ (send (processor, capturedRequest ("GET", "/api/capture/info", "guess" + std::to_string (i) + std::string (27, '0'))).status, 401);

    // The secret itself no longer helps this address, nor a picture; the other family's loopback
    // is another address.
    const auto turnedAway = send (processor, capturedRequest ("GET", "/api/capture/info", secret));
    EXPECT_EQ (turnedAway.status, 429);
    EXPECT_EQ (turnedAway.error(), "attempts");
    EXPECT_EQ (postPicture (processor, jpeg, secret).status, 429);
    // The other loopback family is a different address to the gate, so the same secret is admitted
    // there at once.
    EXPECT_EQ (exchange (processor.getLanPort(), capturedRequest ("GET", "/api/capture/info", secret), ! overIPv6()).status, 200);
    // The refused post stored nothing, and the info requests never store anything.
    EXPECT_TRUE (heldPictures (processor).records.empty());
}

TEST_P (CaptureTest, theCompanionAppCanBeTurnedAwayWhileLinkedPhonesAddPictures)
{
    auto& processor = startedProcessor();
    const auto secret = processor.getCaptureSecret();
    // Posts a JSON body with an id and a data URL to the companion route /picture. No link secret
    // is sent.
    const auto companionPost = [&] (const char* id)
    {
        const auto body = nlohmann::json{ { "id", id }, { "picture", { { "dataUrl", toDataUrl (jpeg) } } } }.dump();
        return send (processor, postRequest ("/picture", body));
    };

    // With the setting at "0" the companion post is refused with 403 and nothing is held. A linked
    // phone's post still succeeds, and the connection info reports companionApp as false.
    onMessageThread ([&]
                     { processor.editAppProperty (settings::acceptCompanionApp.key, "0"); });
    const auto refused = companionPost ("p1");
    EXPECT_EQ (refused.status, 403) << refused.raw;
    EXPECT_TRUE (heldPictures (processor).records.empty());
    EXPECT_EQ (postPicture (processor, jpeg, secret).status, 200);
    EXPECT_EQ (processor.getConnectionInfo().value ("capture", nlohmann::json())["companionApp"], false);

    onMessageThread ([&]
                     { processor.editAppProperty (settings::acceptCompanionApp.key, "1"); });
    // With the setting back at "1" the companion post gets a bare OK. Two records are held: the
    // linked phone's picture and the companion's.
    EXPECT_EQ (companionPost ("p1").raw, "HTTP/1.1 200 OK\r\nContent-Length: 2\r\n\r\nOK");
    EXPECT_EQ (heldPictures (processor).records.size(), 2u);
}

// Each CaptureTest runs twice; the name suffix tells IPv4 from IPv6 in the output.
INSTANTIATE_TEST_SUITE_P (Loopback, CaptureTest, ::testing::Values (false, true), [] (const auto& family)
                          { return family.param ? "IPv6" : "IPv4"; });

// A picture that arrives as the instance leaves local mode is refused as the page can say.
TEST_F (CaptureInstanceTest, aPictureForAnInstanceInCloudModeIsRefused)
{
    // Started in local mode, then switched to cloud on the message thread before any request is
    // sent.
    auto& processor = startedProcessor();
    const auto secret = processor.getCaptureSecret();
    onMessageThread ([&]
                     { processor.toggleMode (Mode::cloud); });
    ASSERT_EQ (processor.getCurrentMode(), Mode::cloud);

    // The receiver stops in cloud mode; the routes answer on a server of their own.
    rigshot::HttpServer server;
    processor.addLanRoutes (server);
    const auto port = server.start();

    // Only the mode is checked here; it reads "cloud".
    const auto info = exchange (port, capturedRequest ("GET", "/api/capture/info", secret), false);
    EXPECT_EQ (info.body.value ("mode", ""), "cloud");
    const auto jpeg = encodeJpeg (makePatternImage (32, 24));
    const auto posted = exchange (port, capturedRequest ("POST", "/api/capture/picture", secret, bytesOf (jpeg)), false);
    // The picture is refused with 409 and the exact body {"error":"cloud-mode"}, which the page
    // can show.
    EXPECT_EQ (posted.status, 409) << posted.raw;
    EXPECT_EQ (posted.body, (nlohmann::json{ { "error", "cloud-mode" } }));

    // The phone's own post comes to that server too, while the receiver's own is stopped.
    const auto phone = nlohmann::json{ { "id", "from-the-app" }, { "picture", { { "dataUrl", toDataUrl (jpeg) } } } }.dump();
    EXPECT_EQ (testing_support::rawExchange (port, testing_support::postRequest ("/picture", phone)).substr (0, 15), "HTTP/1.1 200 OK");

    server.stop();
    EXPECT_TRUE (heldPictures (processor).records.empty());
}

// The link outlives a reopened project, and a copy of a live instance makes one of its own.
TEST_F (CaptureInstanceTest, theLinkIsKeptWithTheProjectAndNotSharedByACopy)
{
    // The saved state is taken while the first instance is still alive.
    auto& original = makeProcessor();
    const auto secret = original.getCaptureSecret();
    juce::MemoryBlock saved;
    onMessageThread ([&]
                     { original.getStateInformation (saved); });

    // A second live instance that loads the same state gets a secret of its own, different and not
    // empty.
    auto& copy = makeProcessor();
    onMessageThread ([&]
                     { copy.setStateInformation (saved.getData(), (int) saved.getSize()); });
    EXPECT_NE (copy.getCaptureSecret(), secret);
    EXPECT_FALSE (copy.getCaptureSecret().empty());

    destroy (original);
    destroy (copy);
    // Once both are gone, a fresh instance that loads the state gets back the saved secret.
    auto& reopened = makeProcessor();
    onMessageThread ([&]
                     { reopened.setStateInformation (saved.getData(), (int) saved.getSize()); });
    EXPECT_EQ (reopened.getCaptureSecret(), secret);
}

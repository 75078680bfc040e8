/*
 * Tests the LAN receiver, first behind an instance in local mode and then alone. Each test posts
 * raw HTTP to the port the instance or receiver reports, and compares the reply byte for byte. It
 * then checks what was kept: held records through heldPictures, files in the instance folder
 * through LocalPictureFiles, and toasts through takeToasts. startedProcessor gives an instance
 * that is already listening, and PortBlocker holds a port so the receiver has to move on. In the
 * LanReceiverAlone tests the callbacks fill vectors under a mutex, and those vectors are read only
 * after the posting exchanges have returned.
 */
#include "lan/LanReceiver.h"
#include "local/LocalPictureFiles.h"
#include "support/HeldPictures.h"
#include "support/ProcessorFixture.h"
#include "support/RawHttp.h"
#include "support/TestPictures.h"
#include "utils/DataUtils.h"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

using namespace testing_support;

namespace
{
    // The whole reply of a successful post, status line and Content-Length included: tests compare
    // the full string, so any extra header or a different body fails.
    const std::string okReply = "HTTP/1.1 200 OK\r\nContent-Length: 2\r\n\r\nOK";

    // Instances in local mode and phones posting to them.
    class LanReceiverTest : public ProcessorFixture
    {
    protected:
        // Sends the JSON, dumped to text, to whatever port the instance holds now and returns the
        // raw reply text.
        std::string post (RigshotAudioProcessor& processor, const nlohmann::json& body)
        {
            return rawExchange (processor.getLanPort(), postRequest ("/picture", body.dump()));
        }

        // Maps each held record id to its description, with "-" where there is none. One equality
        // check then covers both which ids are held and what they carry, e.g. {"p1", "Amp"}.
        static std::map<juce::String, juce::String> descriptions (RigshotAudioProcessor& processor)
        {
            std::map<juce::String, juce::String> result;

            for (const auto& [id, record] : heldPictures (processor).records)
                result[id] = record.description.value_or ("-");

            return result;
        }

        // takeToasts drains what is pending, so each call sees only the toasts raised since the
        // previous take; tests take once beforehand to discard earlier ones.
        static juce::StringArray toastMessages (RigshotAudioProcessor& processor)
        {
            juce::StringArray messages;

            for (const auto& toast : processor.takeToasts())
                messages.add (juce::String (toast["message"].get<std::string>()));

            return messages;
        }

        // A valid 32×24 JPEG as a data URL, shared by every post that needs a picture the instance
        // can decode.
        std::string jpegDataUrl = toDataUrl (encodeJpeg (makePatternImage (32, 24)));
    };

    // Holds a loopback port, as another program would.
    struct PortBlocker
    {
        // SO_REUSEADDR lets the bind succeed even if an earlier socket on the port is still
        // winding down. INADDR_ANY takes the port on every IPv4 interface.
        explicit PortBlocker (unsigned short port)
        {
            fd = ::socket (AF_INET, SOCK_STREAM, 0);
            const int reuse = 1;
            ::setsockopt (fd, SOL_SOCKET, SO_REUSEADDR, &reuse, sizeof (reuse));
            sockaddr_in address{};
            address.sin_family = AF_INET;
            address.sin_port = htons (port);
            address.sin_addr.s_addr = htonl (INADDR_ANY);
            // True only when both bind and listen worked; tests assert it so a port that was never
            // held is not mistaken for the receiver skipping it.
            bound = ::bind (fd, reinterpret_cast<sockaddr*> (&address), sizeof (address)) == 0 && ::listen (fd, 1) == 0;
        }

        ~PortBlocker() { ::close (fd); }

        int fd = -1;
        bool bound = false;
    };
} // namespace

TEST_F (LanReceiverTest, storesAPostedPictureAndAnswersExactly)
{
    auto& processor = startedProcessor();
    // Discards toasts from start-up so the check below sees only the one this post raises.
    processor.takeToasts();
    EXPECT_TRUE (processor.getStatusFlag ("localLanConnected"));

    EXPECT_EQ (post (processor, { { "id", "p1" }, { "picture", { { "dataUrl", jpegDataUrl } } }, { "description", "Amp" } }), okReply);
    EXPECT_EQ (descriptions (processor), (std::map<juce::String, juce::String>{ { "p1", "Amp" } }));
    EXPECT_EQ (LocalPictureFiles::findFiles (juce::File (processor.getLocalFolderForInstance (false)), "p1").size(), 1);
    // The toast is checked only after the message thread's pending work has run.
    drainMessageThread();
    EXPECT_EQ (toastMessages (processor).joinIntoString ("|"), "A new picture has been received");

    // The same id again: one picture in memory and one file, the earlier among the deleted pictures.
    EXPECT_EQ (post (processor, { { "id", "p1" }, { "picture", { { "dataUrl", jpegDataUrl } } } }), okReply);
    EXPECT_EQ (descriptions (processor), (std::map<juce::String, juce::String>{ { "p1", "-" } }));
    const juce::File folder (processor.getLocalFolderForInstance (false));
    EXPECT_EQ (LocalPictureFiles::findFiles (folder, "p1").size(), 1);
    EXPECT_EQ (LocalPictureFiles::findFiles (LocalPictureFiles::deletedFolder (folder), "p1").size(), 1);
}

TEST_F (LanReceiverTest, answersBadRequestsWithoutStoringAnything)
{
    auto& processor = startedProcessor();
    const auto port = processor.getLanPort();

    const auto badRequest = [] (const std::string& reply)
    {
        // A reply counts as a bad request only with this exact status line, a Content-Length
        // header first, and a blank line ending the headers.
        const auto headerEnd = reply.find ("\r\n\r\n");

        if (reply.rfind ("HTTP/1.1 400 Bad Request\r\nContent-Length: ", 0) != 0 || headerEnd == std::string::npos)
            return false;

        // The prefix above is 42 characters, so the number starts there. The body after "\r\n\r\n"
        // must match it: headers ending at offset 60 in an 80-byte reply leave 80 - 60 - 4 = 16
        // bytes.
        const auto length = std::stoul (reply.substr (42));
        return length > 0 && reply.size() - headerEnd - 4 == length;
    };

    // On failure, a second exchange with the body "x" is printed to show what the receiver
    // answers.
    EXPECT_TRUE (badRequest (rawExchange (port, postRequest ("/picture", "not json at all")))) << rawExchange (port, postRequest ("/picture", "x"));
    EXPECT_TRUE (badRequest (post (processor, { { "id", "p1" } })));
    EXPECT_TRUE (badRequest (post (processor, { { "id", 5 }, { "picture", { { "dataUrl", jpegDataUrl } } } })));
    EXPECT_TRUE (badRequest (post (processor, { { "id", "p1" }, { "picture", { { "dataUrl", jpegDataUrl } } }, { "description", 7 } })));

    // Besides the picture, a post holds a few hundred bytes of JSON; more is refused before a
    // parser sees it, whatever its shape.
    std::string manyObjects = "[";

    // 200001 empty objects make about 600 KB of JSON. The padding of 40000 ints adds about 80 KB,
    // and 8000 quoted short strings about 120 KB. Each exceeds the 64 KiB named in the answer.
    for (int i = 0; i < 200000; ++i)
        manyObjects += "{},";

    manyObjects += "{}]";
    const auto padding = nlohmann::json (std::vector<int> (40000, 1));

    for (const auto& [name, text] : { std::pair<const char*, std::string>{ "objects", manyObjects },
                                      { "a picture and more", nlohmann::json{ { "id", "p1" }, { "picture", { { "dataUrl", jpegDataUrl } } }, { "padding", padding } }.dump() },
                                      { "many short strings", nlohmann::json (std::vector<std::string> (8000, "short string")).dump() } })
    {
        const auto answer = rawExchange (port, postRequest ("/picture", text));
        EXPECT_TRUE (badRequest (answer)) << name << ": " << answer.substr (0, 60);
        EXPECT_NE (answer.find ("64 KiB of JSON"), std::string::npos) << name << ": " << answer.substr (0, 200);
    }

    // Parsed but without a usable id: 200 and nothing stored.
    EXPECT_EQ (post (processor, nlohmann::json::array ({ 1, 2 })), okReply);
    // Neither post yields a usable id, yet both get 200; the empty map checked at the end shows
    // nothing was stored.
    EXPECT_EQ (post (processor, { { "id", nullptr } }), okReply);

    // Bytes that are no picture: 200 and the error toast. An id that looks like a path is kept,
    // its file named safely inside the instance folder.
    processor.takeToasts();
    // A data URL whose bytes are no image still gets 200, but raises the error toast and leaves no
    // record.
    EXPECT_EQ (post (processor, { { "id", "p2" }, { "picture", { { "dataUrl", "data:image/jpeg;base64,AAAA" } } } }), okReply);
    drainMessageThread();
    EXPECT_EQ (toastMessages (processor).joinIntoString ("|"), "An error occured");
    EXPECT_TRUE (descriptions (processor).empty());
    EXPECT_EQ (post (processor, { { "id", "../../escape" }, { "picture", { { "dataUrl", jpegDataUrl } } } }), okReply);
    EXPECT_EQ (descriptions (processor), (std::map<juce::String, juce::String>{ { "../../escape", "-" } }));
    // The stored file's parent is exactly the instance folder, so the dots in the id did not lead
    // the file outside it.
    EXPECT_EQ (juce::File (processor.getLocalPicturesJson()["../../escape"]["local_path"].get<std::string>()).getParentDirectory().getFullPathName(),
               processor.getLocalFolderForInstance (false));
    // Removed so the final check can expect no records at all.
    processor.deleteLocalPicture ("../../escape");

    // Other paths and methods, and bodies over the cap.
    EXPECT_EQ (rawExchange (port, postRequest ("/pictures", "{}")).substr (0, 22), "HTTP/1.1 404 Not Found");
    EXPECT_EQ (rawExchange (port, "GET /picture HTTP/1.1\r\nHost: x\r\n\r\n").substr (0, 22), "HTTP/1.1 404 Not Found");
    // The announced length alone is refused with 413; only one byte of body is ever sent.
    EXPECT_EQ (rawExchange (port, "POST /picture HTTP/1.1\r\nHost: x\r\nContent-Length: 200000000\r\n\r\n{").substr (0, 30), "HTTP/1.1 413 Payload Too Large");
    EXPECT_TRUE (descriptions (processor).empty());
}

TEST_F (LanReceiverTest, takesTheNextPortAndStopsInCloudMode)
{
    // With 9000 held, the instance must report a higher port, showing it moved past the busy one.
    PortBlocker blocker (9000);
    ASSERT_TRUE (blocker.bound);

    auto& processor = startedProcessor();
    EXPECT_GT (processor.getLanPort(), 9000);

    onMessageThread ([&]
                     {
                         processor.setStatusField ("logged", true);
                         processor.toggleMode (Mode::cloud); });

    // Polled, since the receiver need not be stopped when toggleMode returns on the message
    // thread.
    EXPECT_TRUE (waitUntil ([&]
                            { return processor.getLanPort() == 0; }));
    EXPECT_FALSE (processor.getStatusFlag ("localLanConnected"));
}

TEST_F (LanReceiverTest, nothingListensBeforeTheFirstPrepareToPlay)
{
    auto& processor = makeProcessor();
    // Local mode enabled before any prepareToPlay leaves no listener, so the port stays 0.
    processor.enableLocal();
    EXPECT_EQ (processor.getLanPort(), 0);
    EXPECT_FALSE (processor.getStatusFlag ("localLanConnected"));
}

TEST_F (LanReceiverTest, manyPhonesPostingAtOnceAreAllStored)
{
    auto& processor = startedProcessor();
    const auto port = processor.getLanPort();
    std::vector<std::thread> clients;
    std::atomic<int> ok{ 0 };

    // Four threads post five pictures each with distinct ids from "c0-0" to "c3-4", so all 20 must
    // be answered OK and kept as separate records.
    for (int client = 0; client < 4; ++client)
        clients.emplace_back ([&, client]
                              {
                                  for (int i = 0; i < 5; ++i)
                                  {
                                      const nlohmann::json body { { "id", "c" + std::to_string (client) + "-" + std::to_string (i) }, { "picture", { { "dataUrl", jpegDataUrl } } } };

                                      if (rawExchange (port, postRequest ("/picture", body.dump())) == okReply)
                                          ++ok;
                                  } });

    for (auto& client : clients)
        client.join();

    EXPECT_EQ (ok.load(), 20);
    EXPECT_EQ (descriptions (processor).size(), 20u);
}

TEST_F (LanReceiverTest, aPhoneOnIPv6IsHeard)
{
    auto& processor = startedProcessor();
    const auto request = postRequest ("/picture", nlohmann::json{ { "id", "v6" }, { "picture", { { "dataUrl", jpegDataUrl } } } }.dump());

    // The fourth argument makes rawExchange reach the port over IPv6; the record "v6" proves the
    // post was handled.
    EXPECT_EQ (rawExchange (processor.getLanPort(), request, 10000, true), okReply);
    EXPECT_EQ (descriptions (processor), (std::map<juce::String, juce::String>{ { "v6", "-" } }));
}

TEST_F (LanReceiverTest, picturesAnnouncingHugeSizesAreRefusedAndTheNextIsStored)
{
    auto& processor = startedProcessor();
    processor.takeToasts();

    for (const auto& [name, bytes] : hostilePictureHeaders())
    {
        SCOPED_TRACE (name);
        // The media type follows the case's name prefix: "PNG…" gives image/png, "GIF…" gives
        // image/gif, and everything else is sent as image/jpeg.
        const auto mediaType = name.rfind ("PNG", 0) == 0 ? "image/png" : name.rfind ("GIF", 0) == 0 ? "image/gif"
                                                                                                     : "image/jpeg";
        EXPECT_EQ (post (processor, { { "id", "hostile" }, { "picture", { { "dataUrl", toDataUrl (bytes, mediaType) } } } }), okReply);

        // Refused for its size, a picture is said to be too large before the usual error.
        const auto toasts = toastMessages (processor);
        ASSERT_FALSE (toasts.isEmpty());
        EXPECT_EQ (toasts[toasts.size() - 1], "An error occured");
        // Either the error toast alone or, for a picture refused for its size, a "too large" toast
        // just before it.
        EXPECT_TRUE (toasts.size() == 1 || (toasts.size() == 2 && toasts[0].startsWith ("The picture is too large: ")));
    }

    EXPECT_TRUE (descriptions (processor).empty());
    EXPECT_TRUE (LocalPictureFiles::findFiles (juce::File (processor.getLocalFolderForInstance (false)), "hostile").isEmpty());

    // After every refusal a normal picture is still stored, so no refused post leaves the receiver
    // unusable.
    EXPECT_EQ (post (processor, { { "id", "after" }, { "picture", { { "dataUrl", jpegDataUrl } } } }), okReply);
    EXPECT_EQ (descriptions (processor), (std::map<juce::String, juce::String>{ { "after", "-" } }));
}

TEST_F (LanReceiverTest, aPictureThatArrivesAfterTheSwitchToCloudIsDropped)
{
    auto& processor = startedProcessor();
    onMessageThread ([&]
                     { processor.toggleMode (Mode::cloud); });

    juce::MemoryBlock bytes;
    const auto jpeg = encodeJpeg (makePatternImage (32, 24));
    // Once in cloud mode, inserting bytes is refused and nothing reaches the display images or
    // records.
    EXPECT_FALSE (processor.insertLocalPictureBytes ("late", jpeg, std::nullopt));

    EXPECT_TRUE (heldPictures (processor).displayImages.empty());
    EXPECT_TRUE (heldPictures (processor).records.empty());
}

TEST_F (LanReceiverTest, phoneFormatsAreKeptAsSentAndShownAsJpeg)
{
    auto& processor = startedProcessor();
    const auto picture = makePatternImage (60, 40);
    const std::pair<const char*, juce::MemoryBlock> sent[] = {
        { "heic", encodeHeif (picture, false) },
        { "avif", encodeHeif (picture, true) },
        { "webp", encodeWebp (picture) },
    };

    for (const auto& [extension, bytes] : sent)
    {
        SCOPED_TRACE (extension);
        const auto id = juce::String ("phone-") + extension;
        EXPECT_EQ (post (processor, { { "id", id.toStdString() }, { "picture", { { "dataUrl", toDataUrl (bytes, std::string ("image/") + extension) } } } }), okReply);

        // The file holds the bytes as sent, under their own extension.
        const auto files = LocalPictureFiles::findFiles (juce::File (processor.getLocalFolderForInstance (false)), id);
        ASSERT_EQ (files.size(), 1);
        // The extension comes from the posted media type, so "image/heic" gives ".heic".
        EXPECT_EQ (files[0].getFileExtension(), juce::String (".") + extension);
        juce::MemoryBlock stored;
        ASSERT_TRUE (files[0].loadFileAsData (stored));
        EXPECT_EQ (stored, bytes);

        // The page and the saved state get a JPEG copy.
        EXPECT_TRUE (heldPictures (processor).displayUrls.at (id).startsWith ("data:image/jpeg;base64,"));
        EXPECT_EQ (heldPictures (processor).displayImages.at (id).getWidth(), 60);
    }
}

// The receiver on its own, with no instance behind it: what a phone posts is handed over parsed
// and decoded, once per post, and stopping frees the port.
TEST (LanReceiverAlone, handsOverWhatIsPostedOnBothFamilies)
{
    const auto jpegDataUrl = toDataUrl (encodeJpeg (makePatternImage (32, 24)));
    std::mutex lock;
    std::vector<std::optional<LanReceiver::PicturePost>> received;
    int connectionChanges = 0;

    // The first callback gets each post, or nullopt when the body holds no usable picture post;
    // the second is told of connection changes. Both run under the mutex because the test reads
    // their results from its own thread.
    LanReceiver receiver ({ [&] (std::optional<LanReceiver::PicturePost> post)
                            {
                                const std::scoped_lock hold (lock);
                                received.push_back (std::move (post));
                            },
                            [&]
                            {
                                const std::scoped_lock hold (lock);
                                ++connectionChanges;
                            } });

    // Returns the bound port, which the test requires to be non-zero and equal to getPort.
    const auto port = receiver.start ("alone");
    ASSERT_NE (port, 0);
    EXPECT_EQ (receiver.getPort(), port);

    const auto picture = nlohmann::json{ { "id", "p1" }, { "picture", { { "dataUrl", jpegDataUrl } } }, { "description", "kick" } }.dump();
    EXPECT_EQ (rawExchange (port, postRequest ("/picture", picture)), okReply);
    // Sent over IPv6 with Base64 that cannot decode: still answered OK and handed over with
    // decoded false.
    EXPECT_EQ (rawExchange (port, postRequest ("/picture", "{\"id\":\"p2\",\"picture\":{\"dataUrl\":\"data:image/jpeg;base64,@@\"}}"), 10000, true), okReply);
    // "{}" is answered OK and handed over as nullopt, the third entry checked below.
    EXPECT_EQ (rawExchange (port, postRequest ("/picture", "{}")), okReply);
    // Some phones' encoders write every '/' as "\/", all through the photo's Base64 (here far
    // longer than what the parser is given, and decoded in several steps).
    juce::MemoryBlock photoBytes (3 * 1024 * 1024 + 1);
    juce::Random (7).fillBitsRandomly (photoBytes.getData(), photoBytes.getSize());
    const auto plain = nlohmann::json{ { "id", "p4" }, { "picture", { { "dataUrl", toDataUrl (photoBytes) } } } }.dump();
    std::string escapedSlashes;
    escapedSlashes.reserve (plain.size() * 2);

    // Each '/' gets a backslash before it, making "\/", which JSON parsing turns back into '/';
    // the handed-over bytes must therefore equal photoBytes.
    for (const auto c : plain)
    {
        if (c == '/')
            escapedSlashes += '\\';

        escapedSlashes += c;
    }

    EXPECT_EQ (rawExchange (port, postRequest ("/picture", escapedSlashes)), okReply);
    // A numeric description is rejected with 400 and nothing is handed over, which is why exactly
    // four posts are expected.
    EXPECT_EQ (rawExchange (port, postRequest ("/picture", "{\"id\":\"p3\",\"picture\":{\"dataUrl\":\"\"},\"description\":1}")).substr (0, 24), "HTTP/1.1 400 Bad Request");

    {
        const std::scoped_lock hold (lock);
        ASSERT_EQ (received.size(), 4u);
        ASSERT_TRUE (received[0].has_value());
        EXPECT_EQ (received[0]->id, "p1");
        EXPECT_TRUE (received[0]->decoded);
        EXPECT_EQ (received[0]->description, juce::String ("kick"));
        juce::MemoryBlock expected;
        ASSERT_TRUE (decodeDataUrl (jpegDataUrl, expected));
        EXPECT_EQ (received[0]->bytes, expected);

        ASSERT_TRUE (received[1].has_value());
        EXPECT_EQ (received[1]->id, "p2");
        EXPECT_FALSE (received[1]->decoded);
        EXPECT_FALSE (received[1]->description.has_value());

        EXPECT_FALSE (received[2].has_value());

        ASSERT_TRUE (received[3].has_value());
        EXPECT_EQ (received[3]->id, "p4");
        EXPECT_TRUE (received[3]->bytes == photoBytes);
        EXPECT_GT (connectionChanges, 0);
    }

    // The first stop frees the port and reports true; a second has nothing to stop and reports
    // false.
    EXPECT_TRUE (receiver.stop());
    EXPECT_EQ (receiver.getPort(), 0);
    EXPECT_FALSE (receiver.stop());
    // With the receiver stopped, an exchange must fail within two seconds instead of being
    // answered OK.
    EXPECT_NE (rawExchange (port, postRequest ("/picture", "{}"), 2000), okReply);
}

// A photo's Base64 is decoded in parts at once; whatever the text holds (padding inside it, a
// stray character late in it), the outcome is what one pass over the whole text gives.
TEST (LanReceiverAlone, aLongPhotoDecodesAsOnePassOverItsTextWould)
{
    std::mutex lock;
    std::vector<std::optional<LanReceiver::PicturePost>> received;
    LanReceiver receiver ({ [&] (std::optional<LanReceiver::PicturePost> post)
                            {
                                const std::scoped_lock hold (lock);
                                received.push_back (std::move (post));
                            },
                            [] {} });
    const auto port = receiver.start ("parts");
    ASSERT_NE (port, 0);

    juce::MemoryBlock bytes (5 * 1024 * 1024);
    juce::Random (11).fillBitsRandomly (bytes.getData(), bytes.getSize());
    const auto base64 = juce::Base64::toBase64 (bytes.getData(), bytes.getSize()).toStdString();
    // Roughly three quarters in, rounded down to a whole Base64 group. For 5 MiB the text is
    // 6990508 characters, and 6990508 × 3 / 4 / 4 × 4 gives 5242880.
    const auto late = base64.size() * 3 / 4 / 4 * 4;

    // The expected outcome is what decodeDataUrl gives for the whole text in one pass; each case
    // puts a different irregularity at a group boundary or near the end.
    const std::string texts[] = {
        base64,
        "QQ==" + base64,                                                                   // padding in the first part
        base64.substr (0, late) + "QQ==" + base64.substr (late),                           // in the second
        base64.substr (0, base64.size() - 8) + "@AAA" + base64.substr (base64.size() - 4), // not Base64, late
        base64 + "A",                                                                      // not whole groups
    };

    for (const auto& text : texts)
    {
        const auto dataUrl = "data:image/jpeg;base64," + text;
        const auto post = nlohmann::json{ { "id", "p" }, { "picture", { { "dataUrl", dataUrl } } } }.dump();
        ASSERT_EQ (rawExchange (port, postRequest ("/picture", post), 20000), okReply);

        juce::MemoryBlock expected;
        const auto decodes = decodeDataUrl (dataUrl, expected);
        const std::scoped_lock hold (lock);
        // The post must already be handed over when its OK answer arrives, and only once.
        ASSERT_EQ (received.size(), 1u);
        ASSERT_TRUE (received[0].has_value());
        EXPECT_EQ (received[0]->decoded, decodes) << text.size();

        if (decodes)
        {
            EXPECT_TRUE (received[0]->bytes == expected) << text.size();
        }

        // Cleared so the next text is again checked against a single entry.
        received.clear();
    }
}

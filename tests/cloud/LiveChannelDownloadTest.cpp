/*
 * Tests what happens after a live-channel announcement. Each test builds a processor that holds a
 * user token and has localSave set to 0, puts files on the fake cloud server, and passes JSON
 * announcements to addLocalPictureFromWebsocket on the message thread, settling the processor
 * after each one. Results are read back in three ways: the data URLs held for display, the toast
 * messages taken from the processor, and the requests the server recorded. The tests cover format
 * handling, which origin receives the bearer token, and what failing or url-less announcements
 * leave behind.
 */
#include "cloud/LiveChannelDownloadJob.h"
#include "support/CloudFixture.h"
#include "support/HeldPictures.h"
#include "support/TestPictures.h"

using namespace testing_support;

namespace
{
    class LiveChannelDownload : public CloudFixture
    {
    protected:
        // The token set here is what the origin test later expects to find as "Bearer
        // secret-token" on the request to the cloud's own address.
        RigshotAudioProcessor& processorWithToken()
        {
            auto& processor = makeProcessor();
            processor.setAppProperty ("userToken", "secret-token");
            processor.setAppProperty ("localSave", "0");
            return processor;
        }

        void announce (RigshotAudioProcessor& processor, const juce::String& json)
        {
            // Parsing and handing over run on the message thread, and settle is called before
            // returning so that the caller's assertions see the effects of the download.
            onMessageThread ([&]
                             { processor.addLocalPictureFromWebsocket (juce::JSON::parse (json)); });
            settle (processor);
        }

        // Keeps only the values of displayUrls and drops their keys, so tests can check counts and
        // prefixes without knowing which id each picture got.
        static std::vector<juce::String> cachedDataUrls (RigshotAudioProcessor& processor)
        {
            std::vector<juce::String> urls;

            for (const auto& entry : heldPictures (processor).displayUrls)
                urls.push_back (entry.second);

            return urls;
        }

        // Each call takes the toasts raised so far, which is why the failure test calls takeToasts
        // once before announcing, to discard earlier ones.
        static juce::StringArray toastMessages (RigshotAudioProcessor& processor)
        {
            juce::StringArray messages;

            for (const auto& toast : processor.takeToasts())
                messages.add (juce::String (toast["message"].get<std::string>()));

            return messages;
        }
    };
} // namespace

TEST_F (LiveChannelDownload, storesTheAnnouncedPictureWithItsFormat)
{
    auto& processor = processorWithToken();
    cloud->putFile ("live.jpg", encodeJpeg (makePatternImage (40, 30)));
    cloud->putFile ("live.png", encodePng (makePatternImage (20, 10)));
    const auto base = cloud->getUrl();

    // The first announcement has no format field but has a description; the second names png. The
    // 40x30 and 20x10 sizes just give two different pictures.
    announce (processor, "{\"url\": \"" + base + "/files/live.jpg\", \"description\": \"Amp\"}");
    announce (processor, "{\"url\": \"" + base + "/files/live.png\", \"format\": \"png\"}");

    // Both decode whatever their announced format; the display copies are JPEG.
    const auto urls = cachedDataUrls (processor);
    ASSERT_EQ (urls.size(), 2u);

    for (const auto& url : urls)
        EXPECT_TRUE (url.startsWith ("data:image/jpeg;base64,"));

    // Each successful download adds one toast, so the two announcements give two identical
    // messages.
    EXPECT_EQ (toastMessages (processor).joinIntoString ("|"), "A new picture has been received|A new picture has been received");

    const auto local = processor.getLocalPicturesJson();
    int described = 0;

    // Only the first announcement carried a description, so exactly one stored entry reads "Amp";
    // the other entry's value falls back to the empty default.
    for (const auto& [id, entry] : local.items())
        described += entry.value ("description", "") == "Amp" ? 1 : 0;

    EXPECT_EQ (described, 1);
}

TEST_F (LiveChannelDownload, theTokenGoesOnlyToTheCloudOrigin)
{
    auto& processor = processorWithToken();
    cloud->putFile ("a.jpg", encodeJpeg (makePatternImage (16, 16)));
    // Clearing here means that only the two downloads below are counted.
    cloud->clearRequests();

    // The same server under another host name is another origin.
    const auto otherOrigin = "http://localhost:" + juce::String (cloud->getPort());
    announce (processor, "{\"url\": \"" + cloud->getUrl() + "/files/a.jpg\"}");
    announce (processor, "{\"url\": \"" + otherOrigin + "/files/a.jpg\"}");

    const auto requests = cloud->requestsTo ("GET", "/files/a.jpg");
    ASSERT_EQ (requests.size(), 2u);
    // The first request went to the cloud's own URL and carries the token; the second reached the
    // same port under localhost, a different origin, and must have no authorization header at all.
    EXPECT_EQ (requests[0]["headers"].value ("authorization", ""), "Bearer secret-token");
    EXPECT_FALSE (requests[1]["headers"].contains ("authorization"));
    EXPECT_EQ (cachedDataUrls (processor).size(), 2u);
}

TEST_F (LiveChannelDownload, failuresShowTheErrorToastAndStoreNothing)
{
    auto& processor = processorWithToken();
    processor.takeToasts();

    // A missing file and a body that is not an image both end in the error toast.
    announce (processor, "{\"url\": \"" + cloud->getUrl() + "/files/missing.jpg\"}");
    cloud->putFile ("junk.jpg", juce::MemoryBlock ("not a picture", 13));
    announce (processor, "{\"url\": \"" + cloud->getUrl() + "/files/junk.jpg\"}");
    EXPECT_EQ (toastMessages (processor).joinIntoString ("|"), "An error occured|An error occured");

    // Without a usable url nothing is fetched and nothing is said.
    cloud->clearRequests();
    // An announcement without url, one whose url is null and one that is not an object at all.
    announce (processor, "{\"format\": \"png\"}");
    announce (processor, "{\"url\": null}");
    announce (processor, "[1, 2]");
    EXPECT_TRUE (toastMessages (processor).isEmpty());
    EXPECT_TRUE (cloud->getRequests().empty());
    EXPECT_TRUE (cachedDataUrls (processor).empty());
}

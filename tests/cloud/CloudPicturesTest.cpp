#include "support/CloudFixture.h"
#include "support/HeldPictures.h"
#include "support/TestPictures.h"

using namespace testing_support;

namespace
{
    // A JPEG drawn here, with an EXIF orientation written in by hand when one is asked for.
    juce::MemoryBlock makeJpeg (int width, int height, int orientation = 1)
    {
        // The last argument clears the image. The orange top-left third gives the picture content,
        // so a shrunk or rotated copy is still a real drawing.
        juce::Image image (juce::Image::RGB, width, height, true);
        {
            juce::Graphics g (image);
            g.fillAll (juce::Colours::darkslateblue);
            g.setColour (juce::Colours::orange);
            g.fillRect (0, 0, width / 3, height / 3);
        }

        juce::MemoryOutputStream encoded;
        juce::JPEGImageFormat jpeg;
        // JPEGImageFormat::setQuality takes a value from 0 to 1. A lower quality keeps the large
        // photo cases small.
        jpeg.setQuality (0.7f);
        EXPECT_TRUE (jpeg.writeImageToStream (image, encoded));

        // Orientation 1 means upright in EXIF, so the encoder's plain output is returned with no
        // APP1 segment added.
        if (orientation <= 1)
            return encoded.getMemoryBlock();

        // Big-endian TIFF with one IFD entry: tag 0x0112 (orientation), type SHORT, count 1.
        const std::vector<unsigned char> tiff = { 'M', 'M', 0x00, 0x2A, 0x00, 0x00, 0x00, 0x08, 0x00, 0x01, 0x01, 0x12, 0x00, 0x03, 0x00, 0x00, 0x00, 0x01, 0x00, (unsigned char) orientation, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00 };
        // The APP1 length field counts itself (2 bytes) and the six-byte "Exif\0\0" identifier as
        // well as the TIFF block, but not the two-byte marker.
        const auto length = 2 + 6 + tiff.size();
        // A JPEG segment length is written big-endian: high byte first, then low byte.
        std::vector<unsigned char> app1 = { 0xFF, 0xE1, (unsigned char) (length >> 8), (unsigned char) (length & 0xFF), 'E', 'x', 'i', 'f', 0, 0 };
        app1.insert (app1.end(), tiff.begin(), tiff.end());

        const auto* bytes = static_cast<const unsigned char*> (encoded.getData());
        juce::MemoryBlock result;
        // The EXIF segment has to come straight after the start-of-image marker, before the
        // segments the encoder wrote. So the image is split after its first two bytes.
        result.append (bytes, 2); // SOI
        result.append (app1.data(), app1.size());
        result.append (bytes + 2, encoded.getDataSize() - 2);
        return result;
    }

    // Only JPEG data URLs are accepted. Everything after the first comma is decoded as base64. A
    // failed check is recorded as a test failure, but whatever was decoded is still returned.
    juce::MemoryBlock fromDataUrl (const juce::String& dataUrl)
    {
        juce::MemoryOutputStream decoded;
        EXPECT_TRUE (dataUrl.startsWith ("data:image/jpeg;base64,"));
        EXPECT_TRUE (juce::Base64::convertFromBase64 (decoded, dataUrl.fromFirstOccurrenceOf (",", false, false)));
        return decoded.getMemoryBlock();
    }

    class CloudPictures : public CloudFixture
    {
    protected:
        // A cloud instance showing track t2 (pictures i1, i2, i3 and the note i4) of the
        // service's default tree, without downloading anything yet.
        RigshotAudioProcessor& makeProcessorOnTrack()
        {
            auto& processor = makeProcessor();
            enterCloudMode (processor);
            processor.setProjects ({ { "projects", cloud->getProjects() } });
            onMessageThread ([&]
                             {
                                 processor.setTreeProperty ("selectedProjectId", "p1");
                                 processor.setTreeProperty ("selectedVersionId", "v2");
                                 processor.setTreeProperty ("selectedTrackId", "t2"); });
            return processor;
        }

        // std::map keeps its keys sorted, so the list comes back in id order. Tests compare it
        // against sorted vectors.
        static std::vector<juce::String> ids (const std::map<juce::String, juce::String>& map)
        {
            std::vector<juce::String> result;

            for (const auto& entry : map)
                result.push_back (entry.first);

            return result;
        }

        static HeldPictures snapshot (RigshotAudioProcessor& processor)
        {
            return heldPictures (processor);
        }
    };
} // namespace

TEST_F (CloudPictures, picturesOfTheTrackAreDownloadedInIdOrder)
{
    for (const auto* name : { "i1.jpg", "i2.jpg", "i3.jpg", "i4.jpg" })
        cloud->putFile (name, makeJpeg (40, 30));

    auto& processor = makeProcessorOnTrack();
    TriggerRecorder recorder (processor);

    // Held back so that the queue can be seen before the first download ends.
    cloud->script ({ { "method", "GET" }, { "path", "/files/i1.jpg" }, { "delayMs", 400 }, { "times", 1 }, { "status", 404 }, { "body", "late" } });
    // Both scripts apply once (times 1) and fail with 404 after 400 ms. Later requests for i1 and
    // i2 get the real files.
    cloud->script ({ { "method", "GET" }, { "path", "/files/i2.jpg" }, { "delayMs", 400 }, { "times", 1 }, { "status", 404 }, { "body", "late" } });

    juce::StringArray queued;
    onMessageThread ([&]
                     {
                         processor.loadCloudPictures();
                         // The names are read in the same message-thread call that queued the
                         // jobs, so none of the jobs has had time to leave the pool.
                         queued = processor.getDownloadPool().getNamesOfAllJobs (false); });

    // A job is named by its picture and the pictures' generation.
    for (auto& name : queued)
        name = name.upToFirstOccurrenceOf (" ", false, false);

    // i4 is a note, so no job is queued for it.
    EXPECT_EQ (queued, juce::StringArray ({ "i1", "i2", "i3" }));
    settle (processor);

    // The delayed two failed and wait for the next load; the third arrived.
    EXPECT_EQ (ids (snapshot (processor).fullUrls), std::vector<juce::String> ({ "i3" }));
    // The arrival of i3 alone announced a "picturesHD" change.
    EXPECT_TRUE (recorder.withoutResets().contains ("picturesHD"));

    // The second load queues only the pictures not yet held. The one-time failure scripts are used
    // up, so i1 and i2 now arrive.
    onMessageThread ([&]
                     { processor.loadCloudPictures(); });
    settle (processor);

    const auto pictures = snapshot (processor);
    EXPECT_EQ (ids (pictures.fullUrls), std::vector<juce::String> ({ "i1", "i2", "i3" }));
    EXPECT_EQ (ids (pictures.displayUrls), std::vector<juce::String> ({ "i1", "i2", "i3" }));
    EXPECT_TRUE (cloud->requestsTo ("GET", "/files/i4.jpg").empty());
    // i3 was held after the first load, so it was requested only that once.
    EXPECT_EQ (cloud->requestsTo ("GET", "/files/i3.jpg").size(), 1u);

    // Picture files go without the service's headers.
    const auto file = cloud->requestsTo ("GET", "/files/i3.jpg")[0];
    EXPECT_FALSE (file["headers"].contains ("authorization"));
    EXPECT_FALSE (file["headers"].contains ("content-type"));
}

TEST_F (CloudPictures, aPictureAskedForTwiceIsDownloadedOnce)
{
    cloud->putFile ("i1.jpg", makeJpeg (40, 30));
    // The first request is held back for 300 ms and then fails. While it waits, the second
    // loadPicture finds the job already queued.
    cloud->script ({ { "method", "GET" }, { "path", "/files/i1.jpg" }, { "delayMs", 300 }, { "times", 1 }, { "status", 404 }, { "body", "late" } });

    auto& processor = makeProcessorOnTrack();
    onMessageThread ([&]
                     {
                         processor.loadPicture ("i1");
                         processor.loadPicture ("i1");
                         // Both loads ran in one message-thread call, so the duplicate check
                         // happens before any job can finish.
                         EXPECT_EQ (processor.getDownloadPool().getNumJobs(), 1); });
    settle (processor);
    EXPECT_EQ (cloud->requestsTo ("GET", "/files/i1.jpg").size(), 1u);

    // Once the full-resolution picture is held, a load asks for nothing.
    onMessageThread ([&]
                     { processor.loadPicture ("i1"); });
    settle (processor);
    ASSERT_EQ (snapshot (processor).fullImages.count ("i1"), 1u);
    cloud->clearRequests();
    onMessageThread ([&]
                     { processor.loadPicture ("i1"); });
    settle (processor);
    EXPECT_TRUE (cloud->requestsTo ("GET", "/files/i1.jpg").empty());
}

TEST_F (CloudPictures, aTrackLeftAndChosenAgainWhileItsDownloadWaitsStillGetsThePicture)
{
    cloud->putFile ("i1.jpg", makeJpeg (40, 30));
    auto& processor = makeProcessorOnTrack();

    // Both download threads are held, so the first download of i1 is still queued when the track
    // is left and chosen again.
    juce::WaitableEvent release (true);
    auto& pool = processor.getDownloadPool();

    // One blocking job for each running slot. The i1 download added next can only wait in the
    // queue.
    for (int i = 0; i < pool.getMaxRunningAtOnce(); ++i)
        pool.addJob ([&]
                     { release.wait (10000); });

    onMessageThread ([&]
                     {
                         processor.loadPicture ("i1");
                         processor.setSelectedTrackId ("");
                         processor.setSelectedTrackId ("t2"); });
    // The release comes only after the leave-and-rechoose sequence, so the first i1 job runs after
    // its track selection has been replaced.
    release.signal();
    settle (processor);

    // The download queued for the track as it was chosen first puts nothing and asks for nothing;
    // the one for the track chosen again brings the picture.
    const auto pictures = snapshot (processor);
    EXPECT_EQ (pictures.fullUrls.count ("i1"), 1u);
    EXPECT_EQ (pictures.displayUrls.count ("i1"), 1u);
    // Exactly one request: the stale job sent none, and the fresh one sent one.
    EXPECT_EQ (cloud->requestsTo ("GET", "/files/i1.jpg").size(), 1u);
}

TEST_F (CloudPictures, downloadedPhotoIsTurnedUprightAndShrunk)
{
    // EXIF orientation 6 means the picture must be turned a quarter turn. That is why the held
    // full image is 3024 wide and 4032 tall.
    const auto photo = makeJpeg (4032, 3024, 6);
    cloud->putFile ("i1.jpg", photo);

    auto& processor = makeProcessorOnTrack();
    onMessageThread ([&]
                     { processor.loadPicture ("i1"); });
    settle (processor);

    const auto pictures = snapshot (processor);
    ASSERT_EQ (pictures.fullImages.count ("i1"), 1u);
    EXPECT_EQ (pictures.fullImages.at ("i1").getBounds(), juce::Rectangle<int> (0, 0, 3024, 4032));
    ASSERT_EQ (pictures.displayImages.count ("i1"), 1u);
    // Shrunk to 850 wide, the 3:4 upright picture is 850 × 4/3 ≈ 1133.3 tall, expected here as
    // 1134.
    EXPECT_EQ (pictures.displayImages.at ("i1").getBounds(), juce::Rectangle<int> (0, 0, 850, 1134));

    // Full resolution: the service's bytes as they came; display size: a JPEG of the shrunk picture.
    EXPECT_EQ (fromDataUrl (pictures.fullUrls.at ("i1")), photo);
    const auto display = fromDataUrl (pictures.displayUrls.at ("i1"));
    const auto decoded = juce::ImageFileFormat::loadFrom (display.getData(), display.getSize());
    EXPECT_EQ (decoded.getBounds(), juce::Rectangle<int> (0, 0, 850, 1134));
}

TEST_F (CloudPictures, restoredPicturesOnlyGainTheirFullResolution)
{
    cloud->putFile ("i1.jpg", makeJpeg (400, 300));
    auto& processor = makeProcessorOnTrack();

    // An 8 × 6 picture held before any download stands in for one restored with the instance. It
    // has a display version but no full resolution.
    holdPicture (processor, "i1", juce::Image (juce::Image::RGB, 8, 6, true));
    const auto restored = heldPictures (processor).displayUrls.at ("i1");

    onMessageThread ([&]
                     { processor.loadPicture ("i1"); });
    settle (processor);

    const auto pictures = snapshot (processor);
    // The download adds only the full-resolution image. The restored display URL and its 8-pixel
    // image are kept.
    EXPECT_EQ (pictures.displayUrls.at ("i1"), restored);
    EXPECT_EQ (pictures.displayImages.at ("i1").getWidth(), 8);
    EXPECT_EQ (pictures.fullImages.at ("i1").getWidth(), 400);
    EXPECT_EQ (pictures.fullUrls.count ("i1"), 1u);
}

TEST_F (CloudPictures, syncDroppingAPictureErasesItEverywhere)
{
    for (const auto* name : { "i1.jpg", "i2.jpg", "i3.jpg" })
        cloud->putFile (name, makeJpeg (60, 40));

    auto& processor = makeProcessor();
    enterCloudMode (processor);
    signIn (processor);
    sync (processor);
    select (processor, "p1", "v2", "t2");
    settle (processor);
    // All three pictures of t2 are held before the service's tree is changed.
    ASSERT_EQ (snapshot (processor).fullImages.size(), 3u);

    auto tree = cloud->getProjects();
    tree["p1"]["versions"]["v2"]["tracks"]["t2"]["items"].erase ("i2");
    cloud->setProjects (tree);

    TriggerRecorder recorder (processor);
    sync (processor);

    const auto pictures = snapshot (processor);
    EXPECT_EQ (ids (pictures.displayUrls), std::vector<juce::String> ({ "i1", "i3" }));
    EXPECT_EQ (ids (pictures.fullUrls), std::vector<juce::String> ({ "i1", "i3" }));
    EXPECT_EQ (pictures.displayImages.count ("i2") + pictures.fullImages.count ("i2"), 0u);
    // Dropping i2 announced a "pictures" change.
    EXPECT_TRUE (recorder.withoutResets().contains ("pictures"));

    // A sync that loses the whole track empties the caches.
    tree["p1"]["versions"]["v2"]["tracks"].erase ("t2");
    cloud->setProjects (tree);
    sync (processor);
    EXPECT_TRUE (snapshot (processor).displayImages.empty());
    // The caches are emptied, but the selection still names the track that is gone.
    EXPECT_EQ (processor.getTreeProperty ("selectedTrackId").toString(), "t2");
}

TEST_F (CloudPictures, localModeAndOddItemsAreLeftAlone)
{
    auto& processor = makeProcessorOnTrack();
    holdPicture (processor, "local", juce::Image (juce::Image::RGB, 2, 2, true));

    // Local mode: nothing is loaded, erased or announced.
    onMessageThread ([&]
                     { processor.setTreeProperty ("mode", 2); });
    // The recorder starts after the mode change, so it sees only what loadCloudPictures announces.
    TriggerRecorder recorder (processor);
    onMessageThread ([&]
                     { processor.loadCloudPictures(); });
    settle (processor);
    EXPECT_TRUE (recorder.values.isEmpty());
    EXPECT_EQ (snapshot (processor).displayImages.count ("local"), 1u);
    EXPECT_EQ (processor.getDownloadPool().getNumJobs(), 0);

    // Items of the wrong shape are skipped without harm.
    enterCloudMode (processor);
    // Each item is malformed in its own way: a numeric id, a numeric full URL, a plain string
    // instead of an item, and a url that is a string instead of an object.
    processor.setProjects (nlohmann::json::parse (R"({"projects": {"p1": {"versions": {"v2": {"tracks": {"t2": {"items": {
        "a": {"type": "picture", "id": 5},
        "b": {"type": "picture", "id": "b", "url": {"full": 7}},
        "c": "not an item",
        "d": {"type": "picture", "id": "d", "url": "nowhere"}
    }}}}}}}})"));
    onMessageThread ([&]
                     { processor.loadCloudPictures(); });
    settle (processor);
    EXPECT_TRUE (snapshot (processor).fullImages.empty());
    // None of the malformed items led to a request.
    EXPECT_TRUE (cloud->getRequests().empty());
}

TEST_F (CloudPictures, aDownloadThatEndsAfterTheSwitchToLocalIsDropped)
{
    cloud->putFile ("i1-file.jpg", makeJpeg (400, 300));
    // The redirect answer is held back for 800 ms, leaving time to switch modes while the download
    // is in flight.
    cloud->script ({ { "method", "GET" }, { "path", "/files/i1.jpg" }, { "status", 302 }, { "headers", { { "location", "/files/i1-file.jpg" } } }, { "body", "" }, { "delayMs", 800 }, { "times", 1 } });
    auto& processor = makeProcessorOnTrack();

    onMessageThread ([&]
                     { processor.loadPicture ("i1"); });
    // The switch waits until the request has reached the service, so the download is surely in
    // progress when the mode changes.
    ASSERT_TRUE (waitUntil ([&]
                            { return ! cloud->requestsTo ("GET", "/files/i1.jpg").empty(); }));
    onMessageThread ([&]
                     { processor.toggleMode (Mode::local); });
    ASSERT_EQ (processor.getCurrentMode(), Mode::local);
    settle (processor);

    const auto pictures = snapshot (processor);
    EXPECT_TRUE (pictures.displayImages.empty());
    EXPECT_TRUE (pictures.fullImages.empty());
    // Had the late picture been stored, the instance could not leave local mode.
    EXPECT_TRUE (processor.canChangeMode()) << "a stray cloud picture holds the instance in local mode";
}

// A picture refused for its size is fetched once and the user told once: the sync asks again for
// every picture the instance does not hold, and the page for every one it shows without its full
// resolution.
TEST_F (CloudPictures, aPictureTooLargeToDecodeIsDownloadedOnce)
{
    // Only the 20,000 × 20,000 PNG header is served. Its declared size is what gets it refused.
    for (const auto& [name, bytes] : hostilePictureHeaders())
        if (name == "PNG of 20,000 x 20,000")
            cloud->putFile ("too-large.png", bytes);

    auto tree = cloud->getProjects();
    // i1's full URL is pointed at that file, so both the sync path and the page path try to fetch
    // it.
    tree["p1"]["versions"]["v2"]["tracks"]["t2"]["items"]["i1"]["url"]["full"] = (cloud->getUrl() + "/files/too-large.png").toStdString();
    cloud->setProjects (tree);

    auto& processor = makeProcessorOnTrack();
    // Toasts from setup are cleared, so only the refusal is counted below.
    processor.takeToasts();

    // Three rounds, each asking through both paths, show that the refusal is remembered rather
    // than retried.
    for (int round = 0; round < 3; ++round)
    {
        onMessageThread ([&]
                         {
                             processor.loadCloudPictures();
                             processor.loadPicture ("i1"); });
        settle (processor);
    }

    EXPECT_EQ (cloud->requestsTo ("GET", "/files/too-large.png").size(), 1u);
    EXPECT_FALSE (processor.getPictureStore().find ("i1").has_value());

    const auto toasts = processor.takeToasts();
    ASSERT_EQ (toasts.size(), 1u);
    // 20000 × 20000 is 400,000,000 pixels, shown as 400 megapixels.
    EXPECT_EQ (toasts[0]["message"], "The picture is too large: 20000 x 20000 pixels (400 megapixels)");
}

TEST_F (CloudPictures, aRestoreLeavesNothingStartedBeforeItToLandInTheRestoredProject)
{
    // A state the host restores (a preset, an undo, a revert): local mode, two pictures.
    auto& saved = makeProcessor();
    // An ASSERT inside the lambda only leaves the lambda, not the test.
    for (const auto* id : { "a", "b" })
        onMessageThread ([&]
                         { ASSERT_TRUE (saved.addLocalPicture (id, toDataUrl (makeJpeg (40, 30)))); });
    juce::MemoryBlock state;
    saved.getStateInformation (state);

    // The service holds the picture download of the chosen track open.
    cloud->putFile ("i1.jpg", makeJpeg (400, 300));
    // "hold" keeps the answer open until the control endpoint releases it, so the download stays
    // in flight across the restore.
    cloud->script ({ { "method", "GET" }, { "path", "/files/i1.jpg" }, { "hold", true }, { "times", 1 } });
    auto& processor = makeProcessor();
    enterCloudMode (processor);
    processor.setProjects ({ { "projects", cloud->getProjects() } });
    select (processor, "p1", "v2", "t2");
    ASSERT_TRUE (waitUntil ([&]
                            { return ! cloud->requestsTo ("GET", "/files/i1.jpg").empty(); }));

    // The restore happens while the i1 download is still waiting on the service.
    processor.setStateInformation (state.getData(), (int) state.getSize());
    juce::URL release (cloud->getUrl() + "/__control/release");
    const auto answer = release.withPOSTData ("{}").createInputStream (juce::URL::InputStreamOptions (juce::URL::ParameterHandling::inPostData).withExtraHeaders ("Content-Type: application/json"));
    ASSERT_NE (answer, nullptr);
    // Exactly one held request, the i1 download, was let go.
    EXPECT_EQ (nlohmann::json::parse (answer->readEntireStreamAsString().toStdString())["released"], 1);
    settle (processor);

    const auto pictures = snapshot (processor);
    // Only the restored local pictures remain. The released download put nothing into the restored
    // project.
    EXPECT_EQ (ids (pictures.displayUrls), (std::vector<juce::String>{ "a", "b" }));
    EXPECT_EQ (pictures.fullImages.count ("i1"), 0u);
    EXPECT_EQ (pictures.records.size(), 2u);
    EXPECT_EQ (processor.getCurrentMode(), Mode::local);
}

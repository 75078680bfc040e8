#include "HostTestSupport.h"
#include "PageScript.h"

#include "host/HostWindow.h"
#include "host/MessageThread.h"
#include "host/PluginHost.h"

#include "support/FakeCloud.h"
#include "support/RawHttp.h"
#include "support/TestPictures.h"

#include <gtest/gtest.h>

#include <map>

using namespace host_testing;
using testing_support::FakeCloud;

// Copies of an instance, made the way a DAW makes them: a duplicated track, or a project saved
// under a new name, is a new instance given the original's saved state. And pictures reopened
// from a project, in every format a phone sends.
namespace
{
    // The page reports each full-resolution picture it holds, once there are as many as the test
    // expects, as "<label>-<id>:<width>x<height>,..." with the size the web view decodes (0x0
    // for bytes it cannot show), and the same for the picture it shows.
    constexpr auto fullResolutionScript = R"js(
const store = () => document.querySelector('#app').__vue_app__.config.globalProperties.$pinia._s.get('global')
const sizeOf = (url) => new Promise((resolve) => {
  const image = new Image()
  image.onload = () => resolve(image.naturalWidth + 'x' + image.naturalHeight)
  image.onerror = () => resolve('0x0')
  image.src = url
})
run(async () => {
  await until('full', () => Object.keys(store().cachedPicturesHD).length === @COUNT@, 60000)
  const sizes = []
  for (const [id, url] of Object.entries(store().cachedPicturesHD).sort())
    sizes.push(id + ':' + (await sizeOf(url)))
  await until('shown', () => (shownPictureUrl('local-pictures') ?? '').includes('/display'), 20000)
  await report('@LABEL@-' + sizes.join(',') + '-shown:' + (await sizeOf(shownPictureUrl('local-pictures'))))
})
)js";

    // Deletes the first picture the page shows and turns the one shown after it; done once the
    // page shows the turned picture.
    constexpr auto deleteAndTurnScript = R"js(
const counter = () => byId('counter')?.textContent.replace(/\s+/g, '')
run(async () => {
  await until('three', () => counter() === '1/3', 30000)
  byId('delete').click()
  await until('dialog', () => byId('delete-confirm'))
  byId('delete-confirm').click()
  await until('two', () => counter() === '1/2' && (shownPictureUrl('local-pictures') ?? '').includes('/display'), 30000)
  const before = shownPictureUrl('local-pictures')
  byId('rotate-right').click()
  await until('turned', () => shownPictureUrl('local-pictures') !== before, 30000)
  await report('edited')
})
)js";

    juce::String fullResolutionScriptFor (const juce::String& label, int count)
    {
        return juce::String (fullResolutionScript).replace ("@LABEL@", label).replace ("@COUNT@", juce::String (count));
    }

    // The plain files of a folder by name, with their bytes.
    std::map<juce::String, juce::MemoryBlock> filesIn (const juce::File& folder)
    {
        std::map<juce::String, juce::MemoryBlock> files;

        for (const auto& file : folder.findChildFiles (juce::File::findFiles, false))
            file.loadFileAsData (files[file.getFileName()]);

        return files;
    }

    class HostCopies : public ::testing::Test
    {
    protected:
        void SetUp() override
        {
            ASSERT_TRUE (PluginHost::findBuiltPlugin().isDirectory());
            cloud.reset();
        }

        void TearDown() override
        {
            closeEditors();

            for (auto& host : hosts)
                park (*host);
        }

        // A new instance, as a DAW loads one, and the port its receiver took.
        std::pair<PluginHost*, unsigned short> load()
        {
            const auto before = receiverPorts();
            hosts.push_back (std::make_unique<PluginHost>());
            const auto error = hosts.back()->load (PluginHost::findBuiltPlugin());
            EXPECT_TRUE (error.isEmpty()) << error;
            return { hosts.back().get(), newReceiverPort (before) };
        }

        void openEditor (PluginHost& host)
        {
            runOnMessageThread ([this, &host]
                                { windows.push_back (std::make_unique<HostWindow> ("Rigshot", host.getInstance()->createEditorIfNeeded(), [] {})); });
        }

        void closeEditors()
        {
            runOnMessageThread ([this]
                                { windows.clear(); });
        }

        static juce::String post (unsigned short port, const juce::String& id, const juce::MemoryBlock& bytes, const std::string& mediaType)
        {
            const nlohmann::json body{ { "id", id.toStdString() }, { "picture", { { "dataUrl", testing_support::toDataUrl (bytes, mediaType) } } } };
            return testing_support::rawExchange (port, testing_support::postRequest ("/picture", body.dump()));
        }

        // What the page of a new instance, given the state, reports of its full-resolution pictures.
        juce::String reopen (const juce::MemoryBlock& state, const juce::String& label, int count)
        {
            auto* reopened = load().first;
            reopened->restoreState (state);
            ScopedPageScript script (fullResolutionScriptFor (label, count), cloud);
            openEditor (*reopened);
            const auto reached = pageReached (cloud, label + "-", std::chrono::seconds (90));
            closeEditors();

            for (const auto& step : pageSteps (cloud))
                if (step.startsWith (label + "-"))
                    return step.fromFirstOccurrenceOf (label + "-", false, false);

            EXPECT_TRUE (reached) << pageSteps (cloud).joinIntoString (", ");
            return {};
        }

        void deleteAndTurnInACopy (bool originalStaysOpen);

        FakeCloud& cloud = FakeCloud::get();
        std::vector<std::unique_ptr<PluginHost>> hosts;
        std::vector<std::unique_ptr<HostWindow>> windows;
    };

    const juce::String okReply = "HTTP/1.1 200 OK\r\nContent-Length: 2\r\n\r\nOK";
} // namespace

void HostCopies::deleteAndTurnInACopy (bool originalStaysOpen)
{
    const auto prefix = juce::String (originalStaysOpen ? "track" : "project") + "-copy-";
    const juce::String ids[] = { prefix + "p1", prefix + "p2", prefix + "p3" };

    // The original: three phone photos of three sizes, so that each can be told apart.
    const auto loaded = load();
    auto* original = loaded.first;
    ASSERT_NE (loaded.second, 0);

    for (int i = 0; i < 3; ++i)
        ASSERT_EQ (post (loaded.second, ids[i], testing_support::encodeJpeg (testing_support::makePatternImage (320 + 10 * i, 240)), "image/jpeg"), okReply);

    const auto state = original->saveState();

    for (const auto& id : ids)
        ASSERT_TRUE (stateHolds (state, id)) << id;

    const auto p2File = saveRoot().findChildFiles (juce::File::findFiles, true, "*_" + ids[1] + ".jpeg");
    ASSERT_EQ (p2File.size(), 1);
    const auto folder = p2File[0].getParentDirectory();
    const auto originalFiles = filesIn (folder);
    ASSERT_EQ (originalFiles.size(), 3u);

    // A copy of the project is opened once the original is closed.
    if (! originalStaysOpen)
        original->unload();

    // The copy deletes the first picture and turns the second, in its page.
    auto* copy = load().first;
    copy->restoreState (state);
    {
        ScopedPageScript script (deleteAndTurnScript, cloud);
        openEditor (*copy);
        ASSERT_TRUE (pageReached (cloud, "edited", std::chrono::seconds (90))) << pageSteps (cloud).joinIntoString (", ");
    }

    const auto copyState = copy->saveState();
    EXPECT_FALSE (stateHolds (copyState, ids[0]));
    closeEditors();

    // Every file of the original is as it was: where it was beside the open original; at worst
    // among the deleted pictures (inside its folder) once it is closed.
    for (const auto& [name, bytes] : originalFiles)
    {
        auto file = folder.getChildFile (name);

        if (! originalStaysOpen && ! file.exists())
            file = folder.getChildFile ("Deleted").getChildFile (name);

        juce::MemoryBlock now;
        EXPECT_TRUE (file.loadFileAsData (now)) << name;
        EXPECT_TRUE (now == bytes) << name << " changed";
    }

    if (originalStaysOpen)
    {
        EXPECT_FALSE (stateHolds (copyState, folder.getFileName())) << "the copy still writes into the original's folder";
    }

    // Both reopen with all their pictures at full resolution; the copy's second is turned.
    EXPECT_EQ (reopen (state, "original", 3), ids[0] + ":320x240," + ids[1] + ":330x240," + ids[2] + ":340x240-shown:320x240");
    EXPECT_EQ (reopen (copyState, "copy", 2), ids[1] + ":240x330," + ids[2] + ":340x240-shown:240x330");
}

TEST_F (HostCopies, aDuplicatedTrackNeverChangesTheOriginalsFiles)
{
    deleteAndTurnInACopy (true);
}

TEST_F (HostCopies, aCopiedProjectNeverDestroysTheOriginalsFiles)
{
    deleteAndTurnInACopy (false);
}

TEST_F (HostCopies, everyPhoneFormatIsShownAtFullResolutionAfterAReopen)
{
    // The page's web view shows no HEIC: it must be given something it can show.
    const auto image = testing_support::makePatternImage (320, 240);
    const struct
    {
        const char* id;
        juce::MemoryBlock bytes;
        const char* mediaType;
    } pictures[] = {
        { "format-avif", testing_support::encodeHeif (image, true), "image/avif" },
        { "format-heic", testing_support::encodeHeif (image, false), "image/heic" },
        { "format-jpeg", testing_support::encodeJpeg (image), "image/jpeg" },
        { "format-webp", testing_support::encodeWebp (image), "image/webp" },
    };

    const auto loaded = load();
    ASSERT_NE (loaded.second, 0);

    for (const auto& picture : pictures)
        ASSERT_EQ (post (loaded.second, picture.id, picture.bytes, picture.mediaType), okReply) << picture.id;

    // Saved with its files, reopened, and the page waits for the full-resolution copies. The
    // first posted is shown first.
    EXPECT_EQ (reopen (loaded.first->saveState(), "formats", 4), "format-avif:320x240,format-heic:320x240,format-jpeg:320x240,format-webp:320x240-shown:320x240");
}

// A phone's browser sending pictures through the capture page the built plug-in serves: the link is
// the one the connection panel shows, the pictures land on the track upright with their
// descriptions, and a new link shuts the old one out.
//
// It runs with a LAN address of its own (scripts/with-lan-address), since the panel offers only
// addresses a phone could reach.
#include "HostedPlugin.h"
#include "PageScript.h"

#include "state/SavedStateFormat.h"
#include "support/FakeCloud.h"
#include "support/TestPictures.h"

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include <map>
#include <thread>

using namespace host_testing;
using testing_support::FakeCloud;

namespace
{
    // Beyond ASCII both ways between the page and the plug-in, as the descriptions are.
    const juce::String trackTitle = juce::String::fromUTF8 ("ギター録り 🎸");

    class HostCapture : public HostedPlugin
    {
    protected:
        // Runs tests/host/phone-capture.mjs and returns what it printed last, as JSON.
        nlohmann::json runPhone (const juce::StringArray& phoneArguments)
        {
            juce::StringArray arguments{ "node", juce::SystemStats::getEnvironmentVariable ("RIGSHOT_PHONE_SCRIPT", {}) };
            arguments.addArray (phoneArguments);
            juce::ChildProcess phone;

            if (! phone.start (arguments, juce::ChildProcess::wantStdOut | juce::ChildProcess::wantStdErr))
                return {};

            const auto output = phone.readAllProcessOutput();
            const auto last = juce::StringArray::fromLines (output.trim()).strings.getLast();
            auto result = nlohmann::json::parse (last.toStdString(), nullptr, false);

            if (result.is_discarded())
                ADD_FAILURE() << output;

            return result;
        }

        // Opens the editor with the connection panel, which reports the capture links it shows
        // (IPv4 first) as "first-<links>"; once the page shows `pictures` on the track, each with
        // the description the phone gave it, it names the track trackTitle, makes a new link and
        // reports those as "renewed-<links>".
        std::unique_ptr<ScopedPageScript> openPanel (FakeCloud& cloud, int pictures)
        {
            auto pageScript = std::make_unique<ScopedPageScript> (juce::String (R"js(
let records = {}
window.__JUCE__.backend.addEventListener('localPicturesUpdate', (text) => { records = JSON.parse(text) ?? {} })
const described = () => Object.values(records).filter((record) => record.description).length
const shownLinks = () => [...document.querySelectorAll('[data-testid="capture-url"]')].map((link) => link.textContent.trim())
run(async () => {
  await until('button', () => byId('connection-details'))
  byId('connection-details').click()
  await until('links', () => shownLinks().length === 2)
  const first = shownLinks()
  await report('first-' + first.join(' '))
  await until('received', () => described() === @PICTURES@ && byId('counter')?.textContent.trim().endsWith('/ @PICTURES@'), 180000)
  type(byId('track-title'), '@TITLE@')
  byId('renew-capture-link').click()
  await until('renewed', () => shownLinks().length === 2 && shownLinks()[0] !== first[0])
  await report('renewed-' + shownLinks().join(' '))
})
)js")
                                                                      .replace ("@PICTURES@", juce::String (pictures))
                                                                      .replace ("@TITLE@", trackTitle),
                                                                  cloud);
            openEditor();
            return pageScript;
        }

        // The links a step reported, once it has; a screenshot shows the panel then.
        juce::StringArray reportedLinks (FakeCloud& cloud, const juce::String& step, std::chrono::seconds timeout)
        {
            if (! pageReached (cloud, step + "-", timeout))
            {
                ADD_FAILURE() << pageSteps (cloud).joinIntoString (", ");
                return {};
            }

            // The web view paints a moment after the page's change.
            std::this_thread::sleep_for (std::chrono::seconds (1));
            screenshot ("host-capture-panel-" + step + ".png");

            for (const auto& reached : pageSteps (cloud))
                if (reached.startsWith (step + "-"))
                    return juce::StringArray::fromTokens (reached.fromFirstOccurrenceOf ("-", false, false), " ", "");

            return {};
        }
    };

    juce::File writeFile (const juce::File& folder, const juce::String& name, const juce::MemoryBlock& bytes)
    {
        const auto file = folder.getChildFile (name);
        file.replaceWithData (bytes.getData(), bytes.getSize());
        return file;
    }
} // namespace

TEST_F (HostCapture, aPhoneSendsPicturesThroughThePanelsLinkAndANewLinkShutsItOut)
{
    auto& cloud = FakeCloud::get();
    cloud.reset();
    const auto port = juce::String (ownReceiverPort());
    ASSERT_NE (port, "0");

    // One link, at each address a phone could use.
    const auto pageScript = openPanel (cloud, 3);
    const auto links = reportedLinks (cloud, "first", std::chrono::seconds (60));
    ASSERT_EQ (links.size(), 2) << links.joinIntoString (" ");
    const auto secret = links[0].fromFirstOccurrenceOf ("#", false, false);
    EXPECT_TRUE (links[0].startsWith ("http://10.77.0.2:" + port + "/#")) << links[0];
    EXPECT_EQ (links[1], "http://[fd00:77::2]:" + port + "/#" + secret);
    EXPECT_TRUE (secret.containsOnly ("0123456789abcdef") && secret.length() == 32) << secret;

    // A phone's photo turned by its EXIF, an iPhone's HEIC turned by its own boxes, and a screenshot.
    const juce::TemporaryFile folderName;
    const auto folder = folderName.getFile();
    folder.createDirectory();
    const juce::StringArray photos{ writeFile (folder, "IMG_0412.JPG", testing_support::phonePhoto()).getFullPathName() + "=Plexi, all on noon",
                                    writeFile (folder, "IMG_0413.HEIC", testing_support::encodeHeif (testing_support::makePatternImage (800, 600), false, 6)).getFullPathName() + "=Пульт: канал 3",
                                    writeFile (folder, "Screenshot.png", testing_support::encodePng (testing_support::makePatternImage (500, 300))).getFullPathName() + "=Delay at 1/8" };
    const auto shots = juce::File (juce::SystemStats::getEnvironmentVariable ("RIGSHOT_TEST_ARTIFACTS", "/tmp")).getChildFile ("host-capture-").getFullPathName();

    juce::StringArray send{ "send", links[0], shots + "sent" };
    send.addArray (photos);
    const auto phone = runPhone (send);
    EXPECT_EQ (phone.value ("errors", nlohmann::json::array()), nlohmann::json::array()) << phone.dump();
    EXPECT_EQ (phone.value ("elsewhere", nlohmann::json::array()), nlohmann::json::array()) << phone.dump();
    EXPECT_FALSE (phone.value ("title", std::string()).empty()) << phone.dump();
    EXPECT_FALSE (phone.value ("progress", nlohmann::json::array()).empty()) << phone.dump();

    for (const auto& row : phone.value ("rows", nlohmann::json::array()))
        EXPECT_EQ (row.value ("state", ""), "added") << phone.dump();

    ASSERT_EQ (phone.value ("rows", nlohmann::json::array()).size(), 3u) << phone.dump();

    // On the track, upright, with their descriptions.
    const auto state = pluginStateBytes (host.saveState());
    const auto contents = SavedStateFormat::read (state.getData(), state.getSize());
    ASSERT_TRUE (contents.has_value());
    ASSERT_EQ (contents->pictures.size(), 3u);
    const auto records = nlohmann::json::parse (contents->document.value_or (""), nullptr, false);
    ASSERT_TRUE (records.is_object());
    // By the kind of file each came from: its description, and the upright size of what is shown
    // (the phone's 4032 x 3024 photo is scaled to the display copy's size).
    const std::map<std::string, std::pair<std::string, juce::Rectangle<int>>> expected{
        { "jpeg", { "Plexi, all on noon", { 1701, 2268 } } },
        { "heic", { "Пульт: канал 3", { 600, 800 } } },
        { "png", { "Delay at 1/8", { 500, 300 } } },
    };
    std::map<std::string, std::pair<std::string, juce::Rectangle<int>>> found;

    for (const auto& picture : contents->pictures)
    {
        const auto& record = records.value (picture.id.toStdString(), nlohmann::json::object());
        const auto kind = juce::String (record.value ("file_name", "")).fromLastOccurrenceOf (".", false, false).toStdString();
        const auto image = juce::ImageFileFormat::loadFrom (picture.bytes.getData(), picture.bytes.getSize());
        const auto& description = record.value ("description", nlohmann::json());
        found[kind] = { description.is_string() ? description.get<std::string>() : "", image.getBounds() };
    }

    EXPECT_EQ (found, expected);

    // "New link": the old one is refused at once, on either address.
    const auto renewed = reportedLinks (cloud, "renewed", std::chrono::seconds (60));
    ASSERT_EQ (renewed.size(), 2);
    EXPECT_NE (renewed[0], links[0]);
    const auto refused = runPhone ({ "refused", links[1], shots + "refused-link" });
    EXPECT_EQ (refused.value ("problem", nlohmann::json()).value ("title", ""), "The link is no longer valid") << refused.dump();

    // The new link works, and the same photo sent again is the picture already held.
    const auto again = runPhone ({ "send", renewed[1], shots + "sent-again", photos[0] });
    ASSERT_EQ (again.value ("rows", nlohmann::json::array()).size(), 1u) << again.dump();
    EXPECT_EQ (again["rows"][0].value ("state", ""), "added") << again.dump();
    EXPECT_EQ (again.value ("title", ""), trackTitle.toStdString()) << again.dump();
    const auto after = pluginStateBytes (host.saveState());
    EXPECT_EQ (SavedStateFormat::read (after.getData(), after.getSize())->pictures.size(), 3u);
}

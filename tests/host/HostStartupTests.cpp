#include "HostedPlugin.h"
#include "PageScript.h"

#include "support/FakeCloud.h"
#include "support/TestPictures.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
#include <thread>

using namespace host_testing;
using testing_support::FakeCloud;

// What the page shows right after the editor opens, whatever arrives while it is still loading:
// a document the plug-in sends before the page listens must not be lost.
namespace
{
    // The page reports when its script starts (the page has loaded) and when the first picture
    // shows, each with the page's clock, so the test can tell how long the picture took.
    constexpr auto firstPictureScript = R"js(
const shown = () => loads(shownPictureUrl('@VIEW@'))
run(async () => {
  const started = Date.now()
  await report('started')
  await until('picture', shown, 30000)
  await report('shown-after-' + (Date.now() - started))
})
)js";

    // The plug-in's own saved state: a tree, a document and no pictures.
    juce::MemoryBlock pluginState (const juce::XmlElement& tree, const std::string& document)
    {
        juce::MemoryBlock treeBlock;
        juce::AudioProcessor::copyXmlToBinary (tree, treeBlock);
        juce::MemoryOutputStream out;
        out.writeInt ((int) treeBlock.getSize());
        out.write (treeBlock.getData(), treeBlock.getSize());
        out.writeInt ((int) document.size());
        out.write (document.data(), document.size());
        out.writeInt (0);
        return out.getMemoryBlock();
    }

    // How long after the page's script started the picture showed, from its report.
    int shownAfterMs (FakeCloud& cloud)
    {
        for (const auto& step : pageSteps (cloud))
            if (step.startsWith ("shown-after-"))
                return step.fromFirstOccurrenceOf ("shown-after-", false, false).getIntValue();

        return -1;
    }
} // namespace

// Parked instances listen too: the instance loaded in their place is the one whose receiver is
// new. 0 when none or more than one appeared.
unsigned short HostedPlugin::reloadAndFindNewReceiver()
{
    const auto before = receiverPorts();
    reload();
    std::vector<unsigned short> added;
    waitUntil ([&]
               {
                   added.clear();

                   for (const auto port : receiverPorts())
                       if (std::find (before.begin(), before.end(), port) == before.end())
                           added.push_back (port);

                   return added.size() == 1; },
               std::chrono::seconds (20));
    return added.size() == 1 ? added.front() : (unsigned short) 0;
}

TEST_F (HostedPlugin, cloudPicturesThatArriveWhileThePageLoadsAreShownAtOnce)
{
    auto& cloud = FakeCloud::get();
    cloud.reset();

    // The pictures are held back a little, so that they arrive after the editor took its
    // first documents but before the page has loaded and listens.
    for (const auto* id : { "i1", "i2", "i3" })
    {
        cloud.putFile (juce::String (id) + "-file.jpg", testing_support::encodeJpeg (testing_support::makePatternImage (640, 480)));
        cloud.script ({ { "method", "GET" }, { "path", std::string ("/files/") + id + ".jpg" }, { "status", 302 }, { "headers", { { "location", std::string ("/files/") + id + "-file.jpg" } } }, { "body", "" }, { "delayMs", 700 }, { "times", 1 } });
    }

    // Signed in on this machine, and the project attached to track t2 of p1, version v2.
    const auto settings = juce::File::getSpecialLocation (juce::File::userHomeDirectory).getChildFile (".Rigshot/Rigshot.ini");
    const auto settingsBefore = settings.loadFileAsString();
    settings.getParentDirectory().createDirectory();
    ASSERT_TRUE (settings.replaceWithText (R"(<?xml version="1.0" encoding="UTF-8"?><PROPERTIES><VALUE name="userToken" val="good-token"/></PROPERTIES>)"));

    // Signed out again afterwards, as the other tests expect to find the machine.
    const auto restoreSettings = std::unique_ptr<const juce::String, std::function<void (const juce::String*)>> (&settingsBefore, [settings] (const juce::String* before)
                                                                                                                 {
                                                                                                                  settings.replaceWithText (*before);
                                                                                                                  std::this_thread::sleep_for (std::chrono::seconds (1)); });

    juce::XmlElement tree ("savedParams");
    tree.setAttribute ("mode", 1);
    tree.setAttribute ("selectedUserAccountId", "acc1");
    tree.setAttribute ("selectedProjectId", "p1");
    tree.setAttribute ("selectedVersionId", "v2");
    tree.setAttribute ("selectedTrackId", "t2");
    const auto document = cloud.getProjects()["p1"].dump();

    const ScopedPageScript pageScript (juce::String (firstPictureScript).replace ("@VIEW@", "cloud-pictures"), cloud);

    reload();
    const auto state = withPluginStateBytes (host.saveState(), pluginState (tree, document));
    cloud.clearRequests();
    host.restoreState (state);
    openEditor();

    const auto steps = [&]
    { return pageSteps (cloud).joinIntoString (", "); };
    const auto shown = pageReached (cloud, "shown-after-", std::chrono::seconds (30));

    if (! shown)
        screenshot ("host-startup-cloud-failed.png");

    ASSERT_TRUE (shown) << steps();

    // Every picture was fetched once, and nothing after the first sync brought them to the page.
    for (const auto* path : { "/files/i1.jpg", "/files/i2.jpg", "/files/i3.jpg" })
        EXPECT_EQ (cloud.requestsTo ("GET", path).size(), 1u) << path;

    const auto syncs = cloud.requestsTo ("GET", "/api/v1/projects").size();
    EXPECT_LE (syncs, 1u);
    std::cout << "[ figures  ] cloud picture shown " << shownAfterMs (cloud) << " ms after the page's script started" << std::endl;
    EXPECT_LT (shownAfterMs (cloud), 3000) << steps();
}

TEST_F (HostedPlugin, aPhonePicturePostedWhileTheEditorOpensIsShown)
{
    auto& cloud = FakeCloud::get();
    cloud.reset();

    const ScopedPageScript pageScript (juce::String (firstPictureScript).replace ("@VIEW@", "local-pictures"), cloud);

    const auto port = reloadAndFindNewReceiver();
    ASSERT_NE (port, 0);
    traceFile().deleteFile();

    // The phone posts as the window opens: the picture lands while the page is loading.
    const auto jpeg = testing_support::encodeJpeg (testing_support::makePatternImage (640, 480));
    std::thread phone ([&]
                       {
                           std::this_thread::sleep_for (std::chrono::milliseconds (300));
                           EXPECT_EQ (postPicture (port, "while-opening", jpeg, "Kick in"), "HTTP/1.1 200 OK\r\nContent-Length: 2\r\n\r\nOK"); });
    openEditor();
    phone.join();

    const auto shown = pageReached (cloud, "shown-after-", std::chrono::seconds (30));

    if (! shown)
        screenshot ("host-startup-local-failed.png");

    ASSERT_TRUE (shown) << pageSteps (cloud).joinIntoString (", ") << "\n"
                        << traceLines().joinIntoString (", ");
    std::cout << "[ figures  ] phone picture shown " << shownAfterMs (cloud) << " ms after the page's script started" << std::endl;
    EXPECT_LT (shownAfterMs (cloud), 3000);
}

TEST_F (HostedPlugin, connectionDetailsShowTheReceiversRealPort)
{
    auto& cloud = FakeCloud::get();
    cloud.reset();

    const ScopedPageScript pageScript (R"js(
run(async () => {
  await until('button', () => byId('connection-details'))
  byId('connection-details').click()
  await until('receiver', () => /port \d+/.test(byId('receiver-state')?.textContent ?? ''))
  const port = byId('receiver-state').textContent.match(/port (\d+)/)[1]
  await report('receiver-' + port + '-' + byId('advertisement-state').dataset.state)
})
)js",
                                       cloud);

    const auto port = reloadAndFindNewReceiver();
    ASSERT_NE (port, 0);
    openEditor();

    ASSERT_TRUE (pageReached (cloud, "receiver-", std::chrono::seconds (30))) << pageSteps (cloud).joinIntoString (", ");
    const auto step = pageSteps (cloud)[pageSteps (cloud).size() - 1];
    EXPECT_TRUE (step.startsWith ("receiver-" + juce::String (port) + "-")) << step;

    // No daemon answers the test host (only the DNS-SD suites start one): the panel says why.
    EXPECT_TRUE (step.endsWith ("-daemon-missing") || step.endsWith ("-registered")) << step;
    screenshot ("host-connection-details.png");
}

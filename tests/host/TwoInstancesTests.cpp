#include "HostTestSupport.h"

#include "host/HostWindow.h"
#include "host/MessageThread.h"
#include "host/PluginHost.h"

#include "support/DnsSdBrowse.h"
#include "support/TestPictures.h"

#include <gtest/gtest.h>

using namespace host_testing;

// Two instances on two tracks of one project, as a DAW hosts them. Runs beside the private
// avahi-daemon of scripts/with-avahi, in a network namespace with only loopback.
namespace
{
    class TwoInstances : public ::testing::Test
    {
    protected:
        void SetUp() override
        {
            if (juce::SystemStats::getEnvironmentVariable ("RIGSHOT_AVAHI_NAMESPACE", {}) != "1")
                GTEST_SKIP() << "needs scripts/with-avahi";

            for (auto* host : { &first, &second })
            {
                const auto error = host->load (PluginHost::findBuiltPlugin());
                ASSERT_TRUE (error.isEmpty()) << error;
            }
        }

        void TearDown() override
        {
            runOnMessageThread ([this]
                                {
                                    windows.clear();
                                    return true; });
            park (first);
            park (second);
        }

        void openEditor (PluginHost& host)
        {
            runOnMessageThread ([this, &host]
                                {
                                    windows.push_back (std::make_unique<HostWindow> ("Rigshot", host.getInstance()->createEditorIfNeeded(), [] {}));
                                    return true; });
        }

        PluginHost first, second;
        std::vector<std::unique_ptr<HostWindow>> windows;
    };
} // namespace

TEST_F (TwoInstances, eachHasItsOwnPortNameAndFolderAndKeepsItsOwnPictures)
{
    openEditor (first);
    openEditor (second);

    // Each instance listens on a port of its own and is advertised under a name of its own.
    std::vector<unsigned short> ports;
    ASSERT_TRUE (waitUntil ([&]
                            { return (ports = receiverPorts()).size() == 2; },
                            std::chrono::seconds (20)))
        << ports.size();

    std::vector<testing_support::AdvertisedService> advertised;
    ASSERT_TRUE (waitUntil ([&]
                            { return (advertised = testing_support::browseAdvertisedServices()).size() == 2; },
                            std::chrono::seconds (30)))
        << advertised.size();
    EXPECT_NE (advertised[0].name, advertised[1].name);

    for (const auto& service : advertised)
    {
        EXPECT_TRUE (service.name.endsWith ("-Track")) << service.name;
        EXPECT_NE (std::find (ports.begin(), ports.end(), (unsigned short) service.port), ports.end()) << service.port;
    }

    // A picture posted to each port lands in one instance only.
    const auto photo = testing_support::withExifOrientation (testing_support::encodeJpeg (testing_support::makePatternImage (320, 240)), 6);
    const juce::String ids[] = { "for-" + juce::String (ports[0]), "for-" + juce::String (ports[1]) };

    for (size_t i = 0; i < 2; ++i)
        ASSERT_EQ (postPicture (ports[i], ids[i], photo, "Take " + juce::String ((int) i + 1)), "HTTP/1.1 200 OK\r\nContent-Length: 2\r\n\r\nOK");

    const juce::MemoryBlock states[] = { first.saveState(), second.saveState() };

    for (size_t i = 0; i < 2; ++i)
    {
        const auto files = saveRoot().findChildFiles (juce::File::findFiles, true, "*_" + ids[i] + ".jpeg");
        ASSERT_EQ (files.size(), 1) << ids[i];
        const auto folder = files[0].getParentDirectory().getFileName();

        // The instance whose saved state knows the picture is the one whose folder holds it.
        const int owner = stateHolds (states[0], ids[i]) ? 0 : 1;
        EXPECT_TRUE (stateHolds (states[owner], ids[i])) << ids[i];
        EXPECT_FALSE (stateHolds (states[1 - owner], ids[i])) << ids[i] << " crossed over";
        EXPECT_TRUE (stateHolds (states[owner], folder)) << folder;
        EXPECT_FALSE (stateHolds (states[1 - owner], folder)) << folder;
    }

    // The two pictures went to different instances and different folders.
    EXPECT_NE (stateHolds (states[0], ids[0]), stateHolds (states[0], ids[1]));
    const auto folderOf = [] (const juce::String& id)
    { return saveRoot().findChildFiles (juce::File::findFiles, true, "*_" + id + ".jpeg")[0].getParentDirectory(); };
    EXPECT_NE (folderOf (ids[0]), folderOf (ids[1]));

    std::this_thread::sleep_for (std::chrono::seconds (2));
    screenshot ("host-two-instances.png");
}

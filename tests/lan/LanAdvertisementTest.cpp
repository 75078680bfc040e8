/*
 * Checks that a started processor is announced over DNS-SD as "<instance id>-<title>" at its LAN
 * port, is renamed when the track title changes, disappears after switching to cloud mode, and
 * reports all of this in its connection info. Each test starts a processor, waits for a nonzero
 * LAN port, then polls the browse results for up to fifteen seconds, because announcing and
 * withdrawing do not happen at once.
 */
#include "support/ProcessorFixture.h"

#include "support/DnsSdBrowse.h"

using namespace testing_support;

namespace
{
    // Both name and port must match, so an entry with the right name but another instance's port
    // does not count.
    bool advertisedAs (const std::string& name, int port)
    {
        for (const auto& service : browseAdvertisedServices())
            if (service.name.toStdString() == name && service.port == port)
                return true;

        return false;
    }

    // Runs only beside the private avahi-daemon that scripts/with-avahi starts in a
    // loopback-only network namespace, so nothing is announced beyond this machine.
    class LanAdvertisement : public ProcessorFixture
    {
    protected:
        void SetUp() override
        {
            // Any value other than exactly "1", including an unset variable, skips the test before
            // a processor is made.
            if (juce::SystemStats::getEnvironmentVariable ("RIGSHOT_AVAHI_NAMESPACE", {}) != "1")
                GTEST_SKIP() << "needs scripts/with-avahi";
        }

        RigshotAudioProcessor& started()
        {
            auto& processor = makeProcessor();
            processor.prepareToPlay (48000, 256);
            // The port stays 0 until the receiver is listening, so it is polled rather than read
            // once.
            EXPECT_TRUE (waitUntil ([&]
                                    { return processor.getLanPort() != 0; }));
            return processor;
        }

        static std::string name (RigshotAudioProcessor& processor, const char* title)
        {
            // For instance id 42 and title "Track" this gives "42-Track".
            return std::to_string (processor.getInstanceId()) + "-" + title;
        }
    };
} // namespace

TEST_F (LanAdvertisement, followsTheReceiverAndTheTitle)
{
    auto& processor = started();
    const auto port = processor.getLanPort();
    EXPECT_TRUE (waitUntil ([&]
                            { return advertisedAs (name (processor, "Track"), port); },
                            std::chrono::seconds (15)));

    onMessageThread ([&]
                     { processor.updateLocalTrackTitle ("Drums"); });
    // Both conditions are required, so the old name must be gone as well as the new one present.
    EXPECT_TRUE (waitUntil ([&]
                            { return advertisedAs (name (processor, "Drums"), port) && ! advertisedAs (name (processor, "Track"), port); },
                            std::chrono::seconds (15)));

    onMessageThread ([&]
                     {
                         // Both calls run in one message-thread step; afterwards the browse must
                         // find no service at all.
                         processor.setStatusField ("logged", true);
                         processor.toggleMode (Mode::cloud); });
    EXPECT_TRUE (waitUntil ([&]
                            { return browseAdvertisedServices().empty(); },
                            std::chrono::seconds (15)));
}

TEST_F (LanAdvertisement, twoInstancesHaveTheirOwnNamesAndPorts)
{
    auto& first = started();
    auto& second = started();
    // Distinct ports and ids give the two instances different names even though both keep the
    // title "Track".
    ASSERT_NE (first.getLanPort(), second.getLanPort());
    ASSERT_NE (first.getInstanceId(), second.getInstanceId());

    EXPECT_TRUE (waitUntil ([&]
                            { return advertisedAs (name (first, "Track"), first.getLanPort()) && advertisedAs (name (second, "Track"), second.getLanPort()); },
                            std::chrono::seconds (15)));
}

TEST_F (LanAdvertisement, theConnectionPanelTellsThePortAndTheRegisteredName)
{
    auto& processor = started();
    const auto port = processor.getLanPort();
    nlohmann::json info;

    EXPECT_TRUE (waitUntil ([&]
                            {
                                info = processor.getConnectionInfo();
                                // value() with defaults lets the poll keep returning false instead
                                // of throwing while "advertisement" or "state" is still missing.
                                return info.value ("advertisement", nlohmann::json::object()).value ("state", "") == "registered"; },
                            std::chrono::seconds (15)))
        << info.dump();

    EXPECT_EQ (info["receiver"]["listening"], true);
    EXPECT_EQ (info["receiver"]["port"], port);
    EXPECT_EQ (info["advertisement"]["name"], name (processor, "Track"));
    EXPECT_TRUE (info["advertisement"]["error"].is_null());

    // Only loopback exists in the private namespace: no address a phone could use.
    EXPECT_EQ (info["addresses"], nlohmann::json::array());

    onMessageThread ([&]
                     {
                         processor.setStatusField ("logged", true);
                         processor.toggleMode (Mode::cloud); });
    // The reported state must also go to "off", not only the browsed service.
    EXPECT_TRUE (waitUntil ([&]
                            { return processor.getConnectionInfo()["advertisement"]["state"] == "off"; },
                            std::chrono::seconds (15)));
}

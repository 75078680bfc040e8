#include "support/ProcessorFixture.h"

#include <cstdio>

using namespace testing_support;

namespace
{
    struct Advertised
    {
        std::string name;
        int port = 0;
    };

    // What a phone browsing the network would find right now.
    std::vector<Advertised> browse()
    {
        std::vector<Advertised> found;
        auto* pipe = ::popen ("avahi-browse -rpt _rigshot._udp 2>/dev/null", "r");

        if (pipe == nullptr)
            return found;

        char line[1024];

        while (std::fgets (line, sizeof (line), pipe) != nullptr)
        {
            const auto fields = juce::StringArray::fromTokens (juce::String (line).trim(), ";", "");

            if (fields.size() >= 9 && fields[0] == "=" && fields[2] == "IPv4")
                found.push_back ({ fields[3].toStdString(), fields[8].getIntValue() });
        }

        ::pclose (pipe);
        return found;
    }

    bool advertisedAs (const std::string& name, int port)
    {
        for (const auto& service : browse())
            if (service.name == name && service.port == port)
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
            if (juce::SystemStats::getEnvironmentVariable ("RIGSHOT_AVAHI_NAMESPACE", {}) != "1")
                GTEST_SKIP() << "needs scripts/with-avahi";
        }

        RigshotAudioProcessor& started()
        {
            auto& processor = makeProcessor();
            processor.prepareToPlay (48000, 256);
            EXPECT_TRUE (waitUntil ([&] { return processor.getLanPort() != 0; }));
            return processor;
        }

        static std::string name (RigshotAudioProcessor& processor, const char* title)
        {
            return std::to_string (processor.getInstanceId()) + "-" + title;
        }
    };
} // namespace

TEST_F (LanAdvertisement, followsTheReceiverAndTheTitle)
{
    auto& processor = started();
    const auto port = processor.getLanPort();
    EXPECT_TRUE (waitUntil ([&] { return advertisedAs (name (processor, "Track"), port); }, std::chrono::seconds (15)));

    onMessageThread ([&] { processor.updateLocalTrackTitle ("Drums"); });
    EXPECT_TRUE (waitUntil ([&] { return advertisedAs (name (processor, "Drums"), port) && ! advertisedAs (name (processor, "Track"), port); }, std::chrono::seconds (15)));

    onMessageThread ([&]
                     {
                         processor.setStatusField ("logged", true);
                         processor.toggleMode (1);
                     });
    EXPECT_TRUE (waitUntil ([&] { return browse().empty(); }, std::chrono::seconds (15)));
}

TEST_F (LanAdvertisement, twoInstancesHaveTheirOwnNamesAndPorts)
{
    auto& first = started();
    auto& second = started();
    ASSERT_NE (first.getLanPort(), second.getLanPort());
    ASSERT_NE (first.getInstanceId(), second.getInstanceId());

    EXPECT_TRUE (waitUntil ([&] { return advertisedAs (name (first, "Track"), first.getLanPort()) && advertisedAs (name (second, "Track"), second.getLanPort()); },
                            std::chrono::seconds (15)));
}

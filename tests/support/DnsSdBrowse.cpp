#include "support/DnsSdBrowse.h"

#include <cstdio>

namespace testing_support
{
    std::vector<AdvertisedService> browseAdvertisedServices()
    {
        std::vector<AdvertisedService> found;
        auto* pipe = ::popen ("avahi-browse -rpt _rigshot._udp 2>/dev/null", "r");

        if (pipe == nullptr)
            return found;

        char line[1024];

        while (std::fgets (line, sizeof (line), pipe) != nullptr)
        {
            const auto fields = juce::StringArray::fromTokens (juce::String (line).trim(), ";", "");

            if (fields.size() >= 9 && fields[0] == "=" && fields[2] == "IPv4")
                found.push_back ({ fields[3], fields[8].getIntValue() });
        }

        ::pclose (pipe);
        return found;
    }
} // namespace testing_support

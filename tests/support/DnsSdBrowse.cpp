/*
 * Runs avahi-browse once and turns its parsable output into the resolved IPv4 services it lists; a
 * failed start or a non-zero exit throws.
 */
#include "support/DnsSdBrowse.h"

#include <cstdio>
#include <stdexcept>
#include <string>

namespace testing_support
{
    std::vector<AdvertisedService> browseAdvertisedServices()
    {
        std::vector<AdvertisedService> found;
        auto* pipe = ::popen ("timeout 10 avahi-browse -rpt _rigshot._udp 2>/dev/null", "r");

        if (pipe == nullptr)
            throw std::runtime_error ("avahi-browse could not be started");

        char line[1024];

        while (std::fgets (line, sizeof (line), pipe) != nullptr)
        {
            const auto fields = juce::StringArray::fromTokens (juce::String (line).trim(), ";", "");

            // Resolved entries begin with "="; field 2 is the protocol, field 3 the service name
            // and field 8 the port.
            if (fields.size() >= 9 && fields[0] == "=" && fields[2] == "IPv4")
                found.push_back ({ fields[3], fields[8].getIntValue() });
        }

        // A browse that timed out or failed throws rather than handing back a partial list.
        if (const auto status = ::pclose (pipe); status != 0)
            throw std::runtime_error ("avahi-browse failed (status " + std::to_string (status) + "), so nothing can be said about what is advertised");

        return found;
    }
} // namespace testing_support

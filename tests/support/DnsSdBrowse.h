#pragma once

#include <juce_core/juce_core.h>

#include <vector>

namespace testing_support
{
    struct AdvertisedService
    {
        juce::String name;
        int port = 0;
    };

    // What a phone browsing the network for our service type finds right now (IPv4, resolved),
    // through avahi-browse beside the private daemon of scripts/with-avahi. Throws when the
    // browser could not ask the daemon, so that an empty list always means "not advertised".
    std::vector<AdvertisedService> browseAdvertisedServices();
} // namespace testing_support

/*
 * Checks which of the machine's addresses are offered for a phone to connect to. Each candidate is
 * judged by isReachableFromLan, VPN interfaces are recognised and listed once each, and an offered
 * address becomes an http URL with a port. The last case reads the real machine's interfaces, so
 * it relies on the host having a loopback interface.
 */
#include "lan/NetworkInterfaces.h"

#include <gtest/gtest.h>

using rigshot::InterfaceAddress;
using rigshot::NetworkInterfaces;

TEST (NetworkInterfaces, onlyAddressesAPhoneOnTheNetworkCouldUseAreOffered)
{
    // Defaults give an ordinary address that is up, not loopback and not link-local. The
    // parameters take up before linkLocal, but the aggregate is filled loopback, up, linkLocal, so
    // the arguments are reordered here.
    const auto address = [] (const char* interface, bool ipv6, const char* text, bool loopback = false, bool linkLocal = false, bool up = true)
    { return InterfaceAddress{ interface, ipv6, text, loopback, up, linkLocal }; };

    // Each pair is a candidate and whether it is offered. Refused are loopback, container bridges,
    // virtual ethernet, VM bridges, VPN tunnels, IPv4 and IPv6 link-local addresses and a down
    // interface. Global and fd00:: unique-local IPv6 addresses are accepted.
    const std::pair<InterfaceAddress, bool> cases[] = {
        { address ("eth0", false, "192.168.1.20"), true },
        { address ("wlp2s0", true, "2001:db8::5"), true },
        { address ("enp3s0", true, "fd00::2"), true },
        { address ("lo", false, "127.0.0.1", true), false },
        { address ("lo", true, "::1", true), false },
        { address ("docker0", false, "172.17.0.1"), false },
        { address ("br-5f2a", false, "172.18.0.1"), false },
        { address ("veth12ab", true, "fe80::c0ff:ee", false, true), false },
        { address ("virbr0", false, "192.168.122.1"), false },
        { address ("tun0", false, "10.8.0.2"), false },
        { address ("wg0", false, "10.6.0.3"), false },
        { address ("wlan0", true, "fe80::1", false, true), false }, // link-local: needs this machine's scope
        { address ("eth0", false, "169.254.10.1", false, true), false },
        { address ("eth1", false, "192.168.5.9", false, false, false), false }, // down
    };

    for (const auto& [candidate, offered] : cases)
        EXPECT_EQ (NetworkInterfaces::isReachableFromLan (candidate), offered) << candidate.interface << " " << candidate.address;

    EXPECT_TRUE (NetworkInterfaces::isVpnInterface ("tun0"));
    EXPECT_TRUE (NetworkInterfaces::isVpnInterface ("wg-home"));
    EXPECT_TRUE (NetworkInterfaces::isVpnInterface ("tailscale0"));
    EXPECT_FALSE (NetworkInterfaces::isVpnInterface ("eth0"));
    EXPECT_FALSE (NetworkInterfaces::isVpnInterface ("wlan0"));

    EXPECT_EQ (NetworkInterfaces::urlFor (address ("eth0", false, "192.168.1.20"), 9001), "http://192.168.1.20:9001");
    // An IPv6 literal is wrapped in square brackets, so its colons are not read as the port
    // separator.
    EXPECT_EQ (NetworkInterfaces::urlFor (address ("eth0", true, "2001:db8::5"), 9001), "http://[2001:db8::5]:9001");
}

// The connection panel names each VPN once, however many addresses it has.
TEST (NetworkInterfaces, aVpnWithSeveralAddressesIsNamedOnce)
{
    // wg0's three addresses are spread among the other entries. The expected result keeps
    // first-appearance order, wg0 before tun0, with no repeats, and leaves eth0 out.
    const std::vector<InterfaceAddress> addresses = {
        { "eth0", false, "192.168.1.20" },
        { "wg0", false, "10.6.0.3" },
        { "wg0", true, "fd86:ea04:1115::3" },
        { "tun0", false, "10.8.0.2" },
        { "wg0", true, "fd86:ea04:1115::4" },
        { "eth0", true, "2001:db8::5" },
    };

    EXPECT_EQ (NetworkInterfaces::vpnInterfaces (addresses), (std::vector<std::string>{ "wg0", "tun0" }));
    EXPECT_TRUE (NetworkInterfaces::vpnInterfaces ({}).empty());
}

TEST (NetworkInterfaces, theMachinesOwnListHoldsLoopbackAndNothingMalformed)
{
    const auto all = NetworkInterfaces::list();
    bool sawLoopback = false;

    for (const auto& address : all)
    {
        EXPECT_FALSE (address.address.empty()) << address.interface;
        // A '%' suffix would carry a local interface scope, which is meaningless on a phone.
        EXPECT_EQ (address.address.find ('%'), std::string::npos) << "a scope crept into " << address.address;
        // The flag is set only for an address that is loopback and is also refused by
        // isReachableFromLan.
        sawLoopback = sawLoopback || (address.loopback && ! NetworkInterfaces::isReachableFromLan (address));
    }

    EXPECT_TRUE (sawLoopback);
}

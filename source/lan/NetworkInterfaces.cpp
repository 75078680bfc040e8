/*
 * Lists the machine's IPv4 and IPv6 addresses on interfaces that are up, using getifaddrs, and
 * flags each one as loopback or link-local. It sorts interfaces by name prefix into VPNs and
 * virtual bridges. isReachableFromLan combines these flags to pick the addresses a phone on the
 * local network could reach, and urlFor turns one of them plus a port into an http URL.
 */
#include "lan/NetworkInterfaces.h"

#include <arpa/inet.h>
#include <ifaddrs.h>
#include <net/if.h>
#include <netinet/in.h>

#include <algorithm>
#include <array>

namespace rigshot
{
    namespace
    {
        // rfind from position 0 can match only at the start, so "wg0" matches the prefix "wg" but
        // "awg0" does not.
        bool startsWithAny (const std::string& name, std::initializer_list<const char*> prefixes)
        {
            return std::any_of (prefixes.begin(), prefixes.end(), [&] (const char* prefix)
                                { return name.rfind (prefix, 0) == 0; });
        }
    } // namespace

    std::vector<InterfaceAddress> NetworkInterfaces::list()
    {
        std::vector<InterfaceAddress> result;
        ifaddrs* all = nullptr;

        if (::getifaddrs (&all) != 0)
            return result;

        for (auto* entry = all; entry != nullptr; entry = entry->ifa_next)
        {
            // Entries can come without an address or a name; these are skipped before sa_family or
            // the name is read.
            if (entry->ifa_addr == nullptr || entry->ifa_name == nullptr)
                continue;

            const auto family = entry->ifa_addr->sa_family;

            // Address families other than IPv4 and IPv6 are skipped.
            if (family != AF_INET && family != AF_INET6)
                continue;

            InterfaceAddress address;
            address.interface = entry->ifa_name;
            address.ipv6 = family == AF_INET6;
            address.loopback = (entry->ifa_flags & IFF_LOOPBACK) != 0;
            address.up = (entry->ifa_flags & IFF_UP) != 0;
            // Sized for the longest IPv6 text form, which also holds any IPv4 one.
            std::array<char, INET6_ADDRSTRLEN> text{};

            if (address.ipv6)
            {
                const auto* in6 = reinterpret_cast<const sockaddr_in6*> (entry->ifa_addr);
                // Link-local IPv6 addresses (fe80::/10) are flagged so that isReachableFromLan
                // leaves them out.
                address.linkLocal = IN6_IS_ADDR_LINKLOCAL (&in6->sin6_addr);
                ::inet_ntop (AF_INET6, &in6->sin6_addr, text.data(), (socklen_t) text.size());
            }
            else
            {
                const auto* in4 = reinterpret_cast<const sockaddr_in*> (entry->ifa_addr);
                const auto host = ntohl (in4->sin_addr.s_addr);
                address.linkLocal = (host >> 16) == 0xA9FE; // 169.254.0.0/16
                ::inet_ntop (AF_INET, &in4->sin_addr, text.data(), (socklen_t) text.size());
            }

            address.address = text.data();

            // Addresses of interfaces that are down are dropped here, after their text has been
            // formed.
            if (address.up)
                result.push_back (address);
        }

        ::freeifaddrs (all);
        return result;
    }

    bool NetworkInterfaces::isVpnInterface (const std::string& name)
    {
        return startsWithAny (name, { "tun", "tap", "wg", "ppp", "ipsec", "tailscale", "zt", "nordlynx", "proton", "mullvad", "utun", "vpn" });
    }

    std::vector<std::string> NetworkInterfaces::vpnInterfaces (const std::vector<InterfaceAddress>& addresses)
    {
        std::vector<std::string> names;

        // Keeps each VPN interface name once, in the order first seen, since one interface can
        // carry both an IPv4 and an IPv6 address.
        for (const auto& address : addresses)
            if (isVpnInterface (address.interface) && std::find (names.begin(), names.end(), address.interface) == names.end())
                names.push_back (address.interface);

        return names;
    }

    bool NetworkInterfaces::isVirtualBridge (const std::string& name)
    {
        return startsWithAny (name, { "docker", "br-", "veth", "virbr", "vnet", "vboxnet", "vmnet", "lxcbr", "lxdbr", "cni", "flannel", "podman", "kube", "cali", "incusbr" });
    }

    bool NetworkInterfaces::isReachableFromLan (const InterfaceAddress& address)
    {
        return address.up && ! address.loopback && ! address.linkLocal && address.interface != "lo" && ! isVpnInterface (address.interface)
               && ! isVirtualBridge (address.interface) && ! address.address.empty();
    }

    std::string NetworkInterfaces::urlFor (const InterfaceAddress& address, unsigned short port)
    {
        const auto host = address.ipv6 ? "[" + address.address + "]" : address.address;
        return "http://" + host + ":" + std::to_string (port);
    }
} // namespace rigshot

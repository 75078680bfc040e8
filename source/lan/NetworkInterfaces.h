#pragma once

#include <string>
#include <vector>

namespace rigshot
{
    /*  The machine's network addresses as a phone on the same network could use them to reach the
        receiver, and what the interfaces say about why it might not.

        The choice is made by pure functions over plain records, so that it can be checked with any
        table of interfaces; list() reads the machine's own with getifaddrs.
    */
    struct InterfaceAddress
    {
        std::string interface;
        bool ipv6 = false;
        std::string address; // numeric, without a scope
        bool loopback = false;
        bool up = true;
        bool linkLocal = false;
    };

    class NetworkInterfaces
    {
    public:
        // Every address of every interface that is up.
        static std::vector<InterfaceAddress> list();

        // Whether a phone on the local network could reach this address: not loopback, not link-
        // local (it would need this machine's own scope), and not on an interface that leads to
        // containers, virtual machines or a VPN.
        static bool isReachableFromLan (const InterfaceAddress& address);

        // Interfaces a VPN typically brings up (tunnels and WireGuard, among others).
        static bool isVpnInterface (const std::string& name);

        // The VPN interfaces among the addresses, each named once (an interface has an address
        // per family, often more), in the order they first appear.
        static std::vector<std::string> vpnInterfaces (const std::vector<InterfaceAddress>& addresses);

        // Interfaces that lead to containers or virtual machines on this computer.
        static bool isVirtualBridge (const std::string& name);

        // http://address:port, with an IPv6 address in brackets.
        static std::string urlFor (const InterfaceAddress& address, unsigned short port);
    };
} // namespace rigshot

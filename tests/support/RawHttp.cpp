/*
 * Opens a TCP connection to the loopback address over IPv4 or IPv6 and writes the whole request.
 * It then gathers the reply until the headers and the body that Content-Length announces have
 * arrived, the server closes, or the time runs out. postRequest builds a JSON POST to pass as that
 * request. Its Connection: close header asks the server to close once it has answered.
 */
#include "support/RawHttp.h"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <chrono>

namespace testing_support
{
    std::string rawExchange (unsigned short port, const std::string& request, int timeoutMs, bool overIPv6, std::atomic<bool>* connected)
    {
        const auto fd = ::socket (overIPv6 ? AF_INET6 : AF_INET, SOCK_STREAM, 0);

        if (fd < 0)
            return {};

        sockaddr_in address{};
        address.sin_family = AF_INET;
        address.sin_port = htons (port);
        address.sin_addr.s_addr = htonl (INADDR_LOOPBACK);
        sockaddr_in6 address6{};
        address6.sin6_family = AF_INET6;
        address6.sin6_port = htons (port);
        address6.sin6_addr = in6addr_loopback;
        // Both addresses are filled, but only the one for the chosen family is passed to connect.
        const auto connectResult = overIPv6 ? ::connect (fd, reinterpret_cast<sockaddr*> (&address6), sizeof (address6))
                                            : ::connect (fd, reinterpret_cast<sockaddr*> (&address), sizeof (address));

        if (connectResult != 0)
        {
            ::close (fd);
            return {};
        }

        // Set only after connect succeeds, so an empty reply with the flag still false means no
        // server was reached.
        if (connected != nullptr)
            *connected = true;

        for (size_t sent = 0; sent < request.size();)
        {
            // send may take only part of the request, so the loop resumes at the first unsent
            // byte. MSG_NOSIGNAL turns a closed peer into an error return instead of SIGPIPE.
            const auto n = ::send (fd, request.data() + sent, request.size() - sent, MSG_NOSIGNAL);

            if (n <= 0)
                break;

            sent += (size_t) n;
        }

        std::string reply;
        const auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds (timeoutMs);

        for (;;)
        {
            // The check comes before each read, so a reply that is already complete never waits on
            // poll.
            const auto headerEnd = reply.find ("\r\n\r\n");

            if (headerEnd != std::string::npos)
            {
                const auto lengthAt = reply.find ("Content-Length: ");

                if (lengthAt != std::string::npos && lengthAt < headerEnd)
                {
                    // The 16 skipped characters are the header name and its space; stoul stops at
                    // the following CR. With headerEnd 40 and a length of 5, the loop ends once 49
                    // bytes are held. Without this exact-case header, only a close, an error or
                    // the deadline ends the loop.
                    const auto length = std::stoul (reply.substr (lengthAt + 16));

                    if (reply.size() >= headerEnd + 4 + length)
                        break;
                }
            }

            // Recomputed on every turn, so all reads together share the one deadline.
            const auto remaining = std::chrono::duration_cast<std::chrono::milliseconds> (deadline - std::chrono::steady_clock::now()).count();

            if (remaining <= 0)
                break;

            pollfd waitFor{ fd, POLLIN, 0 };

            if (::poll (&waitFor, 1, (int) remaining) <= 0)
                break;

            char buffer[4096];
            const auto n = ::recv (fd, buffer, sizeof (buffer), 0);

            // recv returns 0 when the server closes, which ends a reply that has no
            // Content-Length.
            if (n <= 0)
                break;

            reply.append (buffer, (size_t) n);
        }

        ::close (fd);
        return reply;
    }

    std::string postRequest (const std::string& path, const std::string& body)
    {
        return "POST " + path + " HTTP/1.1\r\nHost: 127.0.0.1\r\nContent-Type: application/json\r\nContent-Length: " + std::to_string (body.size()) + "\r\nConnection: close\r\n\r\n" + body;
    }
} // namespace testing_support

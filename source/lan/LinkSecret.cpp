/*
 * Fills 16 bytes from getrandom, looping until every byte has been written, then spells each byte
 * as two lowercase hex digits, high half first, which gives a 32-character secret.
 */
#include "lan/LinkSecret.h"

#include <sys/random.h>

#include <array>
#include <cerrno>
#include <cstddef>
#include <system_error>

namespace rigshot
{
    std::string makeLinkSecret()
    {
        std::array<unsigned char, 16> bits{};
        std::size_t filled = 0;

        // Blocks only until the system's generator has been seeded once after boot.
        while (filled < bits.size())
        {
            // getrandom may return fewer bytes than asked for, so each call resumes at filled; a
            // signal interruption (EINTR) is retried rather than thrown.
            const auto got = ::getrandom (bits.data() + filled, bits.size() - filled, 0);

            if (got < 0)
            {
                if (errno == EINTR)
                    continue;

                throw std::system_error (errno, std::generic_category(), "getrandom");
            }

            filled += (std::size_t) got;
        }

        static constexpr char digits[] = "0123456789abcdef";
        std::string secret;

        // For example, the byte 0x3c gives '3' from its top four bits, then 'c' from its bottom
        // four.
        for (const auto byte : bits)
        {
            secret += digits[byte >> 4];
            secret += digits[byte & 0x0f];
        }

        return secret;
    }
} // namespace rigshot

#pragma once

namespace rigshot
{
    // The value of one hexadecimal digit in either case, or -1 when c is not one: escapes in
    // JSON texts and in percent-encoded headers are read with it.
    constexpr int hexDigitValue (char c)
    {
        if (c >= '0' && c <= '9')
            return c - '0';

        if (c >= 'a' && c <= 'f')
            return c - 'a' + 10;

        if (c >= 'A' && c <= 'F')
            return c - 'A' + 10;

        return -1;
    }
} // namespace rigshot

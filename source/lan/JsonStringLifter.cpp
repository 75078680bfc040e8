#include "lan/JsonStringLifter.h"

#include <algorithm>
#include <cstring>

namespace rigshot
{
    namespace
    {
        // Where the string that opens at `open` (a quote) closes, honouring escapes; npos when it
        // does not close.
        std::size_t closingQuote (std::string_view text, std::size_t open)
        {
            for (auto p = open + 1; p < text.size();)
            {
                const auto* start = text.data() + p;
                const auto* quote = static_cast<const char*> (std::memchr (start, '"', text.size() - p));

                if (quote == nullptr)
                    return std::string_view::npos;

                const auto* escape = static_cast<const char*> (std::memchr (start, '\\', (std::size_t) (quote - start)));

                if (escape == nullptr)
                    return (std::size_t) (quote - text.data());

                // Whatever follows a backslash is part of the string.
                p = (std::size_t) (escape - text.data()) + 2;
            }

            return std::string_view::npos;
        }

        bool isPlain (std::string_view content)
        {
            return std::all_of (content.begin(), content.end(), [] (char c)
                                { return c >= 0x20 && c <= 0x7e && c != '\\'; });
        }

        std::string markerFor (std::size_t index)
        {
            return "\"\\u0000" + std::to_string (index) + "\"";
        }
    } // namespace

    JsonStringLifter::JsonStringLifter (std::string_view text, std::size_t threshold)
    {
        const std::string_view nul ("\\u0000");

        if (text.find (nul) != std::string_view::npos)
        {
            reduced.assign (text);
            return;
        }

        std::size_t copiedUpTo = 0;

        for (std::size_t p = 0; p < text.size(); ++p)
        {
            if (text[p] != '"')
                continue;

            const auto close = closingQuote (text, p);

            if (close == std::string_view::npos)
                break;

            const auto content = text.substr (p + 1, close - p - 1);

            if (content.size() >= threshold && isPlain (content))
            {
                reduced.append (text.substr (copiedUpTo, p - copiedUpTo));
                reduced += markerFor (lifted.size());
                lifted.push_back (content);
                copiedUpTo = close + 1;
            }

            p = close;
        }

        reduced.append (text.substr (copiedUpTo));
    }

    std::string_view JsonStringLifter::valueOf (const std::string& parsed) const noexcept
    {
        if (parsed.size() < 2 || parsed[0] != '\0' || lifted.empty())
            return parsed;

        std::size_t index = 0;

        for (std::size_t i = 1; i < parsed.size(); ++i)
        {
            if (parsed[i] < '0' || parsed[i] > '9' || index > lifted.size())
                return parsed;

            index = index * 10 + (std::size_t) (parsed[i] - '0');
        }

        return index < lifted.size() ? lifted[index] : std::string_view (parsed);
    }
} // namespace rigshot

#include "lan/JsonStringLifter.h"

#include "lan/HexDigit.h"

#include <algorithm>
#include <cstring>
#include <memory>
#include <optional>
#include <utility>

namespace rigshot
{
    namespace
    {
        constexpr auto npos = std::string_view::npos;

        // How much text is read between two questions whether to stop.
        constexpr std::size_t stepBytes = 256 * 1024;

        // The first `c` in [from, to), or npos.
        std::size_t find (std::string_view text, char c, std::size_t from, std::size_t to = npos)
        {
            // The end is clamped so callers can pass npos for "to the end". from >= to covers an
            // empty range and a start at or past the end.
            to = std::min (to, text.size());

            if (from >= to)
                return npos;

            // memchr gives a pointer, which is turned back into an offset from the start of the
            // text.
            const auto* found = static_cast<const char*> (std::memchr (text.data() + from, c, to - from));
            return found == nullptr ? npos : (std::size_t) (found - text.data());
        }

        bool isPrintable (std::string_view text)
        {
            // Bytes of multi-byte UTF-8 fall outside 0x20..0x7e whether char is signed or not, so
            // any non-ASCII or control byte fails.
            return std::all_of (text.begin(), text.end(), [] (char c)
                                { return c >= 0x20 && c <= 0x7e; });
        }

        // The four hex digits of a \u escape at `at` (the 'u'), or -1.
        long codeUnitAt (std::string_view content, std::size_t at)
        {
            if (content.size() - at < 5)
                return -1;

            long value = 0;

            for (std::size_t i = 1; i <= 4; ++i)
            {
                const auto digit = hexDigitValue (content[at + i]);

                if (digit < 0)
                    return -1;

                // Digits accumulate most significant first, e.g. "00e9" gives 0xe9 = 233.
                value = value * 16 + digit;
            }

            return value;
        }

        char* writeUtf8 (char* out, unsigned long codePoint)
        {
            // For 0xe9 this writes 0xc3 0xa9. At most four bytes come from a six-byte escape (or a
            // twelve-byte pair), so output never outgrows the escaped text.
            if (codePoint < 0x80)
            {
                *out++ = (char) codePoint;
            }
            else if (codePoint < 0x800)
            {
                *out++ = (char) (0xc0 | (codePoint >> 6));
                *out++ = (char) (0x80 | (codePoint & 0x3f));
            }
            else if (codePoint < 0x10000)
            {
                *out++ = (char) (0xe0 | (codePoint >> 12));
                *out++ = (char) (0x80 | ((codePoint >> 6) & 0x3f));
                *out++ = (char) (0x80 | (codePoint & 0x3f));
            }
            else
            {
                *out++ = (char) (0xf0 | (codePoint >> 18));
                *out++ = (char) (0x80 | ((codePoint >> 12) & 0x3f));
                *out++ = (char) (0x80 | ((codePoint >> 6) & 0x3f));
                *out++ = (char) (0x80 | (codePoint & 0x3f));
            }

            return out;
        }

        std::string markerFor (std::size_t index)
        {
            return "\"\\u0000" + std::to_string (index) + "\"";
        }

        //==============================================================================
        // One pass over the text: every byte is looked at a bounded number of times, whatever
        // the text holds, and the caller is asked whether to stop at every step.
        class Scanner
        {
        public:
            Scanner (std::string_view t, const JsonStringLifter::Limits& l)
                : text (t)
                , limits (l)
            {
            }

            // shouldStop is consulted only once position reaches nextCheck, and the next check is
            // then set stepBytes later. Since nextCheck starts at 0, the first call always asks,
            // and a stop is sticky.
            bool stopsAt (std::size_t position)
            {
                if (position < nextCheck || stopped)
                    return stopped;

                nextCheck = position + stepBytes;
                stopped = limits.shouldStop && limits.shouldStop();
                return stopped;
            }

            struct Extent
            {
                std::size_t close = npos;
                bool escaped = false;
            };

            // Where the string that opens at `open` (a quote) closes, honouring escapes; npos when it
            // does not close. The search for the closing quote is not begun again after each escape,
            // so a string of escapes costs no more than a string of letters.
            Extent stringAt (std::size_t open)
            {
                // close stays npos when no quote is left or the scan was told to stop.
                Extent extent;
                auto from = open + 1;
                // The first quote after `from` is the candidate closing quote. It is looked for
                // again only when an escape swallows it.
                auto quote = find (text, '"', from);

                // Example: for `"a\"b"` with open = 0, the candidate quote is at 3 and the
                // backslash at 2. from becomes 4, past the quote, so the search restarts and finds
                // 5, with no backslash in [4,5), so close = 5.
                while (quote != npos && ! stopsAt (from))
                {
                    // Escapes side by side are common enough (a post of nothing else) to skip the call.
                    const auto backslash = from < quote && text[from] == '\\' ? from : find (text, '\\', from, quote);

                    if (backslash == npos)
                    {
                        extent.close = quote;
                        return extent;
                    }

                    extent.escaped = true;
                    nulEscape = nulEscape || (text[backslash + 1] == 'u' && text.substr (backslash, 6) == "\\u0000");
                    // Whatever follows a backslash is part of the string.
                    from = backslash + 2;

                    if (from > quote)
                        quote = find (text, '"', from);
                }

                return extent;
            }

            // A long string is checked in steps so shouldStop is still honoured inside it.
            bool isPrintableInSteps (std::string_view content, std::size_t at)
            {
                for (std::size_t p = 0; p < content.size(); p += stepBytes)
                    if (stopsAt (at + p) || ! isPrintable (content.substr (p, stepBytes)))
                        return false;

                return true;
            }

            // The value of a string's content that holds escapes, when it is printable ASCII and
            // every escape is one JSON allows; nothing leaves the string to the parser. A value is
            // never longer than its escaped text, so it is written into a block of that size.
            std::optional<std::pair<std::unique_ptr<char[]>, std::size_t>> decode (std::string_view content, std::size_t at)
            {
                // The block is left uninitialised; only the written prefix, whose length is
                // returned, is ever read.
                auto value = std::make_unique_for_overwrite<char[]> (content.size());
                auto* out = value.get();
                const auto size = content.size();

                for (std::size_t p = 0; p < size;)
                {
                    if (stopsAt (at + p))
                        return std::nullopt;

                    // Up to the next step, without a call per escape: a string may be nothing else.
                    for (const auto stepEnd = std::min (size, p + stepBytes); p < stepEnd;)
                    {
                        const auto c = content[p];

                        if (c != '\\')
                        {
                            // Raw control characters and non-ASCII bytes make the string stay with
                            // the parser.
                            if (c < 0x20 || c > 0x7e)
                                return std::nullopt;

                            *out++ = c;
                            ++p;
                            continue;
                        }

                        // A string found by stringAt never ends in a lone backslash.
                        if (p + 1 >= size)
                            return std::nullopt;

                        const auto escaped = content[p + 1];
                        p += 2;

                        switch (escaped)
                        {
                            case '"':
                            case '\\':
                            case '/':
                                *out++ = escaped;
                                break;
                            case 'b':
                                *out++ = '\b';
                                break;
                            case 'f':
                                *out++ = '\f';
                                break;
                            case 'n':
                                *out++ = '\n';
                                break;
                            case 'r':
                                *out++ = '\r';
                                break;
                            case 't':
                                *out++ = '\t';
                                break;
                            case 'u':
                            {
                                const auto unit = codeUnitAt (content, p - 1);
                                p += 4;

                                // A low surrogate with no high one before it is rejected.
                                if (unit < 0 || (unit >= 0xdc00 && unit <= 0xdfff))
                                    return std::nullopt;

                                if (unit < 0xd800 || unit > 0xdbff)
                                {
                                    out = writeUtf8 (out, (unsigned long) unit);
                                    break;
                                }

                                // A high surrogate must be followed by a low one, as the parser demands.
                                if (content.substr (p, 2) != "\\u")
                                    return std::nullopt;

                                // The second escape's 'u' is at p + 1.
                                const auto low = codeUnitAt (content, p + 1);

                                if (low < 0xdc00 || low > 0xdfff)
                                    return std::nullopt;

                                out = writeUtf8 (out, 0x10000ul + (((unsigned long) unit - 0xd800) << 10) + ((unsigned long) low - 0xdc00));
                                // This skips the six characters of the low escape.
                                p += 6;
                                break;
                            }
                            default:
                                return std::nullopt;
                        }
                    }
                }

                const auto length = (std::size_t) (out - value.get());
                return std::make_pair (std::move (value), length);
            }

            std::string_view text;
            const JsonStringLifter::Limits& limits;
            std::size_t nextCheck = 0;
            bool stopped = false;
            bool nulEscape = false;
        };
    } // namespace

    // Default Limits are used when none are given.
    JsonStringLifter::JsonStringLifter (std::string_view text, std::size_t threshold)
        : JsonStringLifter (text, threshold, Limits())
    {
    }

    JsonStringLifter::JsonStringLifter (std::string_view text, std::size_t threshold, Limits limits)
    {
        lift (text, threshold, limits);
    }

    bool JsonStringLifter::appendToRest (std::string_view text, const Limits& limits)
    {
        // The room left, max - min(size, max), cannot wrap when the rest already fills the cap. A
        // text that does not fit sets tooLarge and is not appended.
        if (text.size() > limits.maxRestBytes - std::min (reduced.size(), limits.maxRestBytes))
        {
            tooLarge = true;
            return false;
        }

        reduced.append (text);
        return true;
    }

    void JsonStringLifter::lift (std::string_view text, std::size_t threshold, const Limits& limits)
    {
        Scanner scanner (text, limits);
        // The first byte of text not yet copied into reduced.
        std::size_t copiedUpTo = 0;

        for (std::size_t p = 0;;)
        {
            const auto open = find (text, '"', p);

            if (open == npos || scanner.stopsAt (open))
                break;

            const auto extent = scanner.stringAt (open);

            if (extent.close == npos || scanner.stopped || scanner.nulEscape)
                break;

            const auto content = text.substr (open + 1, extent.close - open - 1);
            p = extent.close + 1;

            // A short string stays in the text and is copied along with the next gap.
            if (content.size() < threshold)
                continue;

            std::string_view value = content;
            bool liftable = false;

            if (! extent.escaped)
            {
                // An unescaped value is a view into `text` itself, so `text` must outlive the
                // lifter.
                liftable = scanner.isPrintableInSteps (content, open + 1);
            }
            else if (auto copy = scanner.decode (content, open + 1))
            {
                liftable = true;
                value = std::string_view (copy->first.get(), copy->second);
                // Moving the unique_ptr keeps its block in place, so the view taken just before
                // stays valid.
                decoded.push_back (std::move (copy->first));
            }

            // Checking printability or decoding may have stopped partway through the string.
            if (scanner.stopped)
                break;

            if (! liftable)
                continue;

            // The gap before the string goes in, then its marker. If either would pass
            // maxRestBytes, lifting ends with tooLarge set, reduced partial and wasStopped left
            // false.
            if (! appendToRest (text.substr (copiedUpTo, open - copiedUpTo), limits) || ! appendToRest (markerFor (lifted.size()), limits))
                return;

            lifted.push_back (value);
            copiedUpTo = extent.close + 1;
        }

        wasStopped = scanner.stopped;

        if (wasStopped)
            return;

        if (scanner.nulEscape)
        {
            reduced.clear();
            lifted.clear();
            decoded.clear();
            copiedUpTo = 0;
        }

        // The tail after the last lifted string, or the whole text. A failure here only sets
        // tooLarge.
        appendToRest (text.substr (copiedUpTo), limits);
    }

    std::string_view JsonStringLifter::valueOf (const std::string& parsed) const noexcept
    {
        // Only a value that starts with NUL and has at least one more byte can be a marker;
        // anything else comes back as it is.
        if (parsed.size() < 2 || parsed[0] != '\0' || lifted.empty())
            return parsed;

        std::size_t index = 0;

        for (std::size_t i = 1; i < parsed.size(); ++i)
        {
            // A non-digit means the value is not a marker. Giving up once index exceeds the count
            // of lifted values keeps index from overflowing on long digit runs.
            if (parsed[i] < '0' || parsed[i] > '9' || index > lifted.size())
                return parsed;

            index = index * 10 + (std::size_t) (parsed[i] - '0');
        }

        // An index with no lifted value returns the parsed string unchanged.
        return index < lifted.size() ? lifted[index] : std::string_view (parsed);
    }
} // namespace rigshot

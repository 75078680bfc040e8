/*
 * Measures nesting in one pass without recursion: a counter rises at each opening bracket or tag,
 * falls at each closing one but never below zero, and the scan returns true the moment it passes
 * maxDepth. JSON strings and XML quotes, comments, CDATA, processing instructions and declarations
 * are skipped, so their brackets are not counted.
 */
#include "utils/NestingDepth.h"

namespace NestingDepth
{
    bool jsonExceeds (std::string_view text, std::size_t maxDepth)
    {
        std::size_t depth = 0;
        bool inString = false;

        for (std::size_t i = 0; i < text.size(); ++i)
        {
            const auto c = text[i];

            if (inString)
            {
                // A backslash skips the next character, so an escaped quote does not end the
                // string; a trailing backslash steps i past the end and the loop stops.
                if (c == '\\')
                    ++i;
                else if (c == '"')
                    inString = false;

                continue;
            }

            switch (c)
            {
                case '"':
                    inString = true;
                    break;

                case '[':
                case '{':
                    // For "[[{" with maxDepth 2 the third bracket makes depth 3 and returns true
                    // before the rest is read.
                    if (++depth > maxDepth)
                        return true;
                    break;

                case ']':
                case '}':
                    // A closing bracket too many is the parser's error to report, not a depth.
                    if (depth > 0)
                        --depth;
                    break;

                default:
                    break;
            }
        }

        return false;
    }

    namespace
    {
        // Where `terminator` ends, searched from `from`; the end of the text when it never does.
        std::size_t after (std::string_view text, std::size_t from, std::string_view terminator)
        {
            const auto found = text.find (terminator, from);
            return found == std::string_view::npos ? text.size() : found + terminator.size();
        }
    } // namespace

    bool xmlExceeds (std::string_view text, std::size_t maxDepth)
    {
        std::size_t depth = 0;

        // Each round starts at a '<' and leaves i just past the construct it handled, so the next
        // find never rescans it; a missing terminator sets i to text.size() and ends the loop.
        for (auto i = text.find ('<'); i < text.size(); i = text.find ('<', i))
        {
            const auto rest = text.substr (i);

            if (rest.substr (0, 4) == "<!--")
            {
                i = after (text, i + 4, "-->");
            }
            else if (rest.substr (0, 9) == "<![CDATA[")
            {
                i = after (text, i + 9, "]]>");
            }
            else if (rest.substr (0, 2) == "<?")
            {
                i = after (text, i + 2, "?>");
            }
            else if (rest.substr (0, 2) == "<!")
            {
                i = after (text, i + 2, ">");
            }
            else if (rest.substr (0, 2) == "</")
            {
                if (depth > 0)
                    --depth;

                i = after (text, i + 2, ">");
            }
            else
            {
                // An opening tag: its end is the first '>' outside a quoted value, and a "/>"
                // there closes it at once.
                auto p = i + 1;
                char quote = 0;

                for (; p < text.size(); ++p)
                {
                    const auto c = text[p];

                    if (quote != 0)
                    {
                        if (c == quote)
                            quote = 0;
                    }
                    else if (c == '"' || c == '\'')
                    {
                        quote = c;
                    }
                    else if (c == '>')
                    {
                        break;
                    }
                }

                // p - 1 is at least i, the '<', so this never reads before the text; an
                // unterminated tag, where p reached the end, still counts as opening one level.
                const auto selfClosing = p < text.size() && text[p - 1] == '/';

                if (! selfClosing && ++depth > maxDepth)
                    return true;

                i = p < text.size() ? p + 1 : p;
            }
        }

        return false;
    }
} // namespace NestingDepth

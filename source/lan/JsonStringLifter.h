#pragma once

#include <cstddef>
#include <functional>
#include <limits>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

namespace rigshot
{
    // A phone posts its photo as a JSON string of several megabytes. A JSON parser reads a string
    // a character at a time into a copy of its own; this takes long strings out of the text first,
    // so the parser reads only the small rest, and the long strings are read where they arrived.
    //
    // A string is lifted when its text has at least `threshold` bytes, all printable ASCII. A plain
    // one (no backslash) is its own value and is read in place; one with escapes (some encoders
    // write every '/' as "\/") is decoded once into a copy. A string with an escape JSON does not
    // allow, or with other bytes, stays in the rest, for the parser to judge. In the rest a lifted
    // string stands as a marker, a JSON string holding NUL and its number; a text that holds
    // "\u0000" anywhere is left whole, so that no marker can be confused with a string of the
    // sender's.
    //
    // The text is read once from start to end, whatever it holds: its cost grows with its length
    // only.
    class JsonStringLifter
    {
    public:
        struct Limits
        {
            // The rest may grow to this many bytes; beyond, the lifter stops and restTooLarge() says so.
            std::size_t maxRestBytes = std::numeric_limits<std::size_t>::max();
            // Asked between steps of a few hundred kilobytes; true makes the lifter stop where it is.
            std::function<bool()> shouldStop;
        };

        JsonStringLifter (std::string_view text, std::size_t threshold);
        JsonStringLifter (std::string_view text, std::size_t threshold, Limits limits);

        // The text to parse: the original with every lifted string replaced by its marker.
        // Incomplete when the lifter stopped early (restTooLarge() or stopped()).
        const std::string& rest() const noexcept { return reduced; }

        // The value of a parsed string: the lifted string its marker stands for, or the string itself.
        std::string_view valueOf (const std::string& parsed) const noexcept;

        std::size_t liftedCount() const noexcept { return lifted.size(); }

        bool restTooLarge() const noexcept { return tooLarge; }
        bool stopped() const noexcept { return wasStopped; }

    private:
        void lift (std::string_view text, std::size_t threshold, const Limits& limits);
        bool appendToRest (std::string_view text, const Limits& limits);

        std::string reduced;
        std::vector<std::string_view> lifted;
        std::vector<std::unique_ptr<char[]>> decoded; // the values of lifted strings that held escapes
        bool tooLarge = false;
        bool wasStopped = false;
    };
} // namespace rigshot

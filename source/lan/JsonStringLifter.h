#pragma once

#include <cstddef>
#include <string>
#include <string_view>
#include <vector>

namespace rigshot
{
    // A phone posts its photo as a JSON string of several megabytes. A JSON parser reads a string
    // a character at a time into a copy of its own; this takes long plain strings out of the text
    // first, so the parser reads only the small rest, and the long strings are read where they
    // arrived.
    //
    // A string is lifted when it has at least `threshold` bytes, all printable ASCII without a
    // backslash, so its value is exactly its bytes. In the rest of the text it stands as a marker,
    // a JSON string holding NUL and its number; a text that holds "\u0000" anywhere is left whole,
    // so that no marker can be confused with a string of the sender's.
    class JsonStringLifter
    {
    public:
        JsonStringLifter (std::string_view text, std::size_t threshold);

        // The text to parse: the original with every lifted string replaced by its marker.
        const std::string& rest() const noexcept { return reduced; }

        // The value of a parsed string: the lifted string its marker stands for, or the string itself.
        std::string_view valueOf (const std::string& parsed) const noexcept;

        std::size_t liftedCount() const noexcept { return lifted.size(); }

    private:
        std::string reduced;
        std::vector<std::string_view> lifted;
    };
} // namespace rigshot

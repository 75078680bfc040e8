#pragma once

#include "marks/Mark.h"

#include <nlohmann/json.hpp>

#include <cstddef>
#include <map>
#include <optional>
#include <string>
#include <string_view>

namespace rigshot
{
    // A picture's marks as JSON, the shape the page keeps and sends:
    //
    //   [{ "kind": "arrow"|"ellipse"|"rect"|"line"|"text"|"pin"|"knob",
    //      "points": [[x, y], ...], "color": "#rrggbb", "width": 1|2,
    //      "text"?: "...", "number"?: 1, "value"?: "2:30" }, ...]
    //
    // and the marks document, picture id to such a list. What arrives here comes from the page or
    // from a host project, so it is checked like any outside input: the size of the text, the
    // kinds, points (finite, 0 to 1, as many as the kind takes), the palette's colours, the two
    // widths, label lengths and counts. A list with anything wrong is refused whole; what is
    // accepted is written back in one form (members the kind does not use left out, points kept
    // to four decimals, as the page keeps them), so a list read and written again is the same text.
    class MarksDocument
    {
    public:
        static constexpr std::size_t maxMarksPerPicture = 200;
        static constexpr std::size_t maxPointsPerLine = 500;
        // In UTF-16 code units, as the page counts a label's length.
        static constexpr std::size_t maxTextLength = 200;
        // The page's longest list (every mark a freehand line of the most points, with the longest
        // label in escapes) is under 1.9 MB; anything longer is refused before it is parsed.
        static constexpr std::size_t maxTextBytes = 2 * 1024 * 1024;

        // One picture's list; nothing when it is damaged. An empty list is a list.
        static std::optional<Marks> read (std::string_view text);
        static std::optional<Marks> fromJson (const nlohmann::json& list);

        static nlohmann::json toJson (const Marks& marks);
        static std::string write (const Marks& marks);

        // A marks document (id to list), as a saved state keeps it: a damaged or empty list is
        // left out, the others are read.
        static std::map<std::string, Marks> readAll (const nlohmann::json& document);
        static nlohmann::json toJson (const std::map<std::string, SharedMarks>& document);

        // The marks of a picture turned a quarter: each point goes where its pixel goes, clockwise
        // (x, y) -> (1 - y, x), counter-clockwise (x, y) -> (y, 1 - x).
        static Marks turned (const Marks& marks, bool clockwise);
    };
} // namespace rigshot

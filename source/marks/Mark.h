#pragma once

#include <array>
#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <vector>

namespace rigshot
{
    // One mark drawn on a picture: never burnt into its pixels, kept beside them. Points are in the
    // upright picture's own coordinates, 0 to 1 from its left and top edges, so a mark stays on the
    // same pixels whatever size the picture is shown at. MarksDocument reads and writes them.
    struct Mark
    {
        enum class Kind
        {
            arrow,
            ellipse,
            rect,
            line,
            text,
            pin,
            knob
        };

        using Point = std::array<double, 2>;

        Kind kind = Kind::arrow;
        // Two for an arrow (tail, tip), an ellipse or a rectangle (opposite corners); 2 up to
        // MarksDocument::maxPointsPerLine for a freehand line; one for a label, a pin or a knob.
        std::vector<Point> points;
        // One of the palette's colours, "#rrggbb".
        std::string color;
        // 1 thin, 2 thick.
        int width = 1;
        // A label: what a text mark says, optional beside the others.
        std::optional<std::string> text;
        // A pin's number, from 1.
        std::optional<std::int64_t> number;
        // A knob's clock position, "h:mm" from 1:00 to 12:59.
        std::optional<std::string> value;

        bool operator== (const Mark&) const = default;
    };

    using Marks = std::vector<Mark>;

    // A picture's marks as they are held and handed around: shared, never changed once made.
    using SharedMarks = std::shared_ptr<const Marks>;
} // namespace rigshot

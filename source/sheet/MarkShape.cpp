/*
 * Turns one mark's stored points and settings into finished drawing geometry for a picture shown
 * at a given size. `of` scales the points to that size, sets the colours, stroke width and font
 * from the mark's width setting, and then adds the kind's own parts: arrow shaft and head,
 * rectangle or ellipse box, pin number, knob pointer and an optional label. `referenceSize` gives
 * the size the writers pass to `of`. `rgb` and `contrastColour` read the same "#rrggbb" form that
 * `of` stores in `colour` and `edge`.
 */
#include "sheet/MarkShape.h"

#include <algorithm>
#include <cmath>
#include <cstdlib>

namespace rigshot
{
    namespace
    {
        // This is the lower bound of `factor`, so marks on small pictures stay readable. A picture
        // shown 250 wide gives 250 / 500 = 0.5, which rises to 0.75. A thin stroke then comes out
        // at 1.5 instead of 1.0.
        constexpr double minimumFactor = 0.75;
        // A label's baseline lies this many font sizes below its point.
        constexpr double ascent = 0.8;
        constexpr double pi = 3.14159265358979323846;

        // Width 2 picks the thick size. Any other value, including 0 or 1, picks the thin one.
        double byWidth (const Mark& mark, double thin, double thick)
        {
            return mark.width == 2 ? thick : thin;
        }

        unsigned long hexValue (const std::string& colour)
        {
            // Only a seven-character string is parsed, from its second character on as hex, so
            // "#ff8000" gives 0xff8000. Any other length gives 0, which is black. strtoul stops at
            // the first character that is not hex.
            return colour.size() == 7 ? std::strtoul (colour.c_str() + 1, nullptr, 16) : 0;
        }

        // A knob's clock position in minutes from 12:00.
        int knobMinutes (const std::string& value)
        {
            const auto colon = value.find (':');

            if (colon == std::string::npos)
                return 0;

            // The hour is taken modulo 12, so "3:30" and "15:30" both give 3 * 60 + 30 = 210. atoi
            // turns text that is not a number into 0.
            return (std::atoi (value.substr (0, colon).c_str()) % 12) * 60 + std::atoi (value.substr (colon + 1).c_str());
        }
    } // namespace

    std::string MarkShape::contrastColour (const std::string& colour)
    {
        const auto [r, g, b] = rgb (colour);
        // With channels from 0 to 1 this yields a weighted brightness on a 0–255 scale. Pure red
        // gives 0.299 * 255 ≈ 76, so it gets a white edge. Yellow gives (0.299 + 0.587) * 255 ≈
        // 226, so it gets a black edge.
        const auto luminance = 255.0 * (0.299 * r + 0.587 * g + 0.114 * b);
        return luminance > 150.0 ? "#000000" : "#ffffff";
    }

    std::array<double, 3> MarkShape::rgb (const std::string& colour)
    {
        const auto value = hexValue (colour);
        return { (double) ((value >> 16) & 0xff) / 255.0, (double) ((value >> 8) & 0xff) / 255.0, (double) (value & 0xff) / 255.0 };
    }

    std::array<double, 2> MarkShape::referenceSize (int width, int height)
    {
        // Both sides are at least 1, so a zero-sized picture cannot divide by zero. It comes out
        // as a 500 x 500 square.
        const auto w = (double) std::max (1, width);
        const auto h = (double) std::max (1, height);
        // The longer side becomes 500 and the aspect ratio is kept: 4000 x 3000 scales by 0.125 to
        // 500 x 375.
        const auto scale = referenceSide / std::max (w, h);
        return { w * scale, h * scale };
    }

    MarkShape MarkShape::of (const Mark& mark, double width, double height)
    {
        MarkShape shape;
        shape.kind = mark.kind;
        shape.colour = mark.color;
        shape.edge = contrastColour (mark.color);
        // At a reference size from `referenceSize` the longer side is 500, so the factor is
        // exactly 1. A 1000-wide view doubles every size; below 375 the floor applies.
        shape.factor = std::max (std::max (width, height) / referenceSide, minimumFactor);
        shape.stroke = byWidth (mark, 2.0, 4.0) * shape.factor;
        shape.font = byWidth (mark, 14.0, 18.0) * shape.factor;

        // Each stored point is multiplied by the shown width and height.
        for (const auto& [x, y] : mark.points)
            shape.points.push_back ({ x * width, y * height });

        // A mark without points keeps only its colours and sizes; no kind-specific part or label
        // is set.
        if (shape.points.empty())
            return shape;

        const auto factor = shape.factor;
        const auto font = shape.font;
        const auto [x1, y1] = shape.points.front();
        // A mark with one point uses it as both ends, so its arrow, box or line has zero length.
        const auto [x2, y2] = shape.points.size() > 1 ? shape.points[1] : shape.points.front();
        const auto labelAt = [&] (double x, double y, std::string text)
        { shape.label = Label{ x, y, y + font * ascent, std::move (text) }; };
        const auto text = mark.text.value_or (std::string());

        switch (mark.kind)
        {
            case Mark::Kind::arrow:
            {
                const auto headLength = byWidth (mark, 12.0, 18.0) * factor;
                const auto length = std::hypot (x2 - x1, y2 - y1);
                // For a zero-length arrow the direction falls back to pointing right, which avoids
                // dividing by zero.
                const auto ux = length > 0.0 ? (x2 - x1) / length : 1.0;
                const auto uy = length > 0.0 ? (y2 - y1) / length : 0.0;
                // The head is never longer than the arrow itself. Take (0,0) to (100,0), thin,
                // factor 1: the head is 12, so the base is at (88,0) and the half-width is 7.2.
                // That puts the head's corners at (88,7.2) and (88,−7.2), and the shaft ends at
                // (88,0).
                const auto back = std::min (headLength, length);
                const auto baseX = x2 - ux * back;
                const auto baseY = y2 - uy * back;
                const auto half = back * 0.6;
                shape.shaft = { Point{ x1, y1 }, Point{ baseX, baseY } };
                // The tip comes first, then the two base corners on either side of the direction,
                // offset perpendicular to it.
                shape.head = { Point{ x2, y2 }, Point{ baseX - uy * half, baseY + ux * half }, Point{ baseX + uy * half, baseY - ux * half } };

                if (! text.empty())
                    labelAt (x1 + 4.0 * factor, y1 + 4.0 * factor, text);
                break;
            }

            case Mark::Kind::rect:
            case Mark::Kind::ellipse:
                // Two corners in any order become a box with its top-left corner and non-negative
                // sizes.
                shape.box = { std::min (x1, x2), std::min (y1, y2), std::abs (x2 - x1), std::abs (y2 - y1) };

                if (! text.empty())
                    labelAt (shape.box.x, shape.box.y - font * 1.2, text);
                break;

            case Mark::Kind::line:
                if (! text.empty())
                    labelAt (x1 + 4.0 * factor, y1 + 4.0 * factor, text);
                break;

            case Mark::Kind::text:
                // A text mark always gets a label, even when its text is empty.
                labelAt (x1, y1, text);
                break;

            case Mark::Kind::pin:
                shape.radius = byWidth (mark, 9.0, 12.0) * factor;
                shape.number = std::to_string (mark.number.value_or (1));
                // The number's font follows the circle's size, so the digit fills the pin whatever
                // its width.
                shape.numberFont = shape.radius * 1.15;

                if (! text.empty())
                    labelAt (x1 + shape.radius + 4.0 * factor, y1 - font / 2.0, text);
                break;

            case Mark::Kind::knob:
            {
                const auto value = mark.value.value_or ("12:00");
                // Twelve hours make a full turn. For example, "3:00" is 180 / 720 of a turn, π/2.
                const auto angle = knobMinutes (value) / 720.0 * 2.0 * pi;
                shape.radius = byWidth (mark, 14.0, 18.0) * factor;
                // The pointer reaches 0.85 of the radius. Sine gives x and minus cosine gives y
                // because y grows downward, so 12:00 points straight up and 3:00 points right.
                shape.pointer = { x1 + std::sin (angle) * shape.radius * 0.85, y1 - std::cos (angle) * shape.radius * 0.85 };
                // The knob's label shows its value first, followed by the mark's text if there is
                // any.
                labelAt (x1 + shape.radius + 4.0 * factor, y1 - font / 2.0, text.empty() ? value : value + " " + text);
                break;
            }
        }

        return shape;
    }
} // namespace rigshot

#pragma once

#include "marks/Mark.h"

#include <array>
#include <optional>
#include <string>
#include <vector>

namespace rigshot
{
    // Everything drawn for one mark, as the page draws it, over a picture shown `width` x `height`
    // (in any unit): the same shapes, edges and sizes, so the sheet's PDF and HTML show what the
    // user drew. The writers draw at one size for every picture, the page's reference side, and
    // scale that to the printed picture, so a mark covers the same part of the photo however
    // large it is printed.
    struct MarkShape
    {
        using Point = std::array<double, 2>;

        struct Label
        {
            // The top-left corner of the text, and its baseline.
            double x = 0.0, y = 0.0, baseline = 0.0;
            std::string text;
        };

        struct Box
        {
            double x = 0.0, y = 0.0, width = 0.0, height = 0.0;
        };

        // The page's sizes are for a picture shown this long.
        static constexpr double referenceSide = 500.0;
        // The dark or light edge around labels.
        static constexpr double outline = 3.0;

        Mark::Kind kind = Mark::Kind::arrow;
        // "#rrggbb": the mark's own colour and the contrasting one of its edge.
        std::string colour, edge;
        double factor = 1.0, stroke = 0.0, font = 0.0;
        std::vector<Point> points;

        // An arrow: the shaft stops where the head begins.
        std::array<Point, 2> shaft{};
        std::array<Point, 3> head{};
        // A rectangle or an ellipse.
        Box box;
        // A pin or a knob.
        double radius = 0.0;
        // A pin.
        std::string number;
        double numberFont = 0.0;
        // A knob: where its pointer ends.
        Point pointer{};
        std::optional<Label> label;

        static MarkShape of (const Mark& mark, double width, double height);

        // The size a picture of these pixels is drawn at for its marks: its longer side the
        // page's reference.
        static std::array<double, 2> referenceSize (int width, int height);

        // The page's rule: light marks get a dark edge and dark ones a light edge.
        static std::string contrastColour (const std::string& colour);
        // Red, green and blue from 0 to 1.
        static std::array<double, 3> rgb (const std::string& colour);
    };
} // namespace rigshot

#pragma once

#include "sheet/CairoHandles.h"
#include "sheet/MarkShape.h"

#include <cairo.h>
#include <pango/pangocairo.h>

namespace rigshot
{
    // A picture's marks on the PDF, as the page draws them: strokes over a faint edge of the
    // contrasting colour, labels outlined for any photo beneath. Draws in the coordinates the
    // shapes were made for; the caller scales the context to the picture's box.
    class PdfMarkPainter
    {
    public:
        PdfMarkPainter (cairo_t* context, PangoContext* text);

        void paint (const MarkShape& shape);

    private:
        void stroke (const std::string& colour, double alpha, double width);
        void strokeTwice (const MarkShape& shape);
        void circle (const MarkShape::Point& centre, double radius);
        void label (const MarkShape& shape);
        pdf::Object markText (const std::string& text, double size, PangoWeight weight);

        cairo_t* cr;
        PangoContext* pango;
    };
} // namespace rigshot

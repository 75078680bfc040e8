/*
 * Paints prepared `MarkShape`s into a cairo context and uses Pango for their text. `paint` draws
 * the kind's geometry and then its label, using `stroke`, `strokeTwice` and `circle` for paths and
 * `markText` for text layouts. Every path is cleared after it is used, so nothing carries over
 * from one mark to the next.
 */
#include "sheet/PdfMarkPainter.h"

#include "sheet/CairoHandles.h"

#include <cmath>

namespace rigshot
{
    using namespace pdf;

    // Both pointers are kept as they are and nothing is released by this class. They must stay
    // valid while `paint` is used.
    PdfMarkPainter::PdfMarkPainter (cairo_t* context, PangoContext* text)
        : cr (context)
        , pango (text)
    {
    }

    void PdfMarkPainter::stroke (const std::string& colour, double alpha, double width)
    {
        setColour (cr, colour, alpha);
        cairo_set_line_width (cr, width);
        cairo_set_line_cap (cr, CAIRO_LINE_CAP_ROUND);
        cairo_set_line_join (cr, CAIRO_LINE_JOIN_ROUND);
        // The path is preserved so the same outline can be stroked again or filled by the caller.
        // Each caller clears it afterwards with cairo_new_path.
        cairo_stroke_preserve (cr);
    }

    // Strokes are drawn twice, as the page draws them: a faint edge of the contrasting
    // colour under the coloured line.
    void PdfMarkPainter::strokeTwice (const MarkShape& shape)
    {
        // The edge is 2 * factor wider than the coloured line, so it shows as a faint 45% border
        // of factor width on each side.
        stroke (shape.edge, 0.45, shape.stroke + 2.0 * shape.factor);
        stroke (shape.colour, 1.0, shape.stroke);
        cairo_new_path (cr);
    }

    void PdfMarkPainter::circle (const MarkShape::Point& centre, double radius)
    {
        // A new sub-path stops the arc from joining the current point with a straight line.
        cairo_new_sub_path (cr);
        cairo_arc (cr, centre[0], centre[1], radius, 0.0, 2.0 * M_PI);
    }

    void PdfMarkPainter::paint (const MarkShape& shape)
    {
        // A shape without points draws nothing at all, not even its label.
        if (shape.points.empty())
            return;

        switch (shape.kind)
        {
            case Mark::Kind::arrow:
                cairo_move_to (cr, shape.shaft[0][0], shape.shaft[0][1]);
                cairo_line_to (cr, shape.shaft[1][0], shape.shaft[1][1]);
                // Only the shaft's edge is drawn here. The head filled next covers the part of
                // that edge under it.
                stroke (shape.edge, 0.45, shape.stroke + 2.0 * shape.factor);
                cairo_new_path (cr);

                cairo_move_to (cr, shape.head[0][0], shape.head[0][1]);
                cairo_line_to (cr, shape.head[1][0], shape.head[1][1]);
                cairo_line_to (cr, shape.head[2][0], shape.head[2][1]);
                cairo_close_path (cr);
                setColour (cr, shape.colour);
                cairo_fill_preserve (cr);
                // The head gets a thin edge line of factor width, not the wider edge used for
                // strokes.
                stroke (shape.edge, 0.45, shape.factor);
                cairo_new_path (cr);

                cairo_move_to (cr, shape.shaft[0][0], shape.shaft[0][1]);
                cairo_line_to (cr, shape.shaft[1][0], shape.shaft[1][1]);
                // The coloured shaft goes last, so it sits on top of the head's edge where the two
                // meet.
                stroke (shape.colour, 1.0, shape.stroke);
                cairo_new_path (cr);
                break;

            case Mark::Kind::rect:
                cairo_rectangle (cr, shape.box.x, shape.box.y, shape.box.width, shape.box.height);
                strokeTwice (shape);
                break;

            case Mark::Kind::ellipse:
                // An ellipse drawn flat is its box's line; cairo cannot scale a path to nothing.
                if (shape.box.width < 1e-6 || shape.box.height < 1e-6)
                {
                    cairo_move_to (cr, shape.points[0][0], shape.points[0][1]);
                    // The flat case draws a line from the first point to the last.
                    cairo_line_to (cr, shape.points.back()[0], shape.points.back()[1]);
                }
                else
                {
                    // The scale applies only while the unit circle is added to the path. After the
                    // restore, strokeTwice strokes it with the normal line width, so the line is
                    // not stretched along the ellipse's longer axis.
                    cairo_save (cr);
                    cairo_translate (cr, shape.box.x + shape.box.width / 2.0, shape.box.y + shape.box.height / 2.0);
                    cairo_scale (cr, shape.box.width / 2.0, shape.box.height / 2.0);
                    cairo_new_sub_path (cr);
                    cairo_arc (cr, 0.0, 0.0, 1.0, 0.0, 2.0 * M_PI);
                    cairo_restore (cr);
                }

                strokeTwice (shape);
                break;

            case Mark::Kind::line:
                cairo_move_to (cr, shape.points[0][0], shape.points[0][1]);

                for (std::size_t i = 1; i < shape.points.size(); ++i)
                    cairo_line_to (cr, shape.points[i][0], shape.points[i][1]);

                strokeTwice (shape);
                break;

            case Mark::Kind::text:
                // A text mark is only its label, drawn below.
                break;

            case Mark::Kind::pin:
            {
                circle (shape.points[0], shape.radius);
                setColour (cr, shape.colour);
                cairo_fill_preserve (cr);
                stroke (shape.edge, 1.0, 1.5 * shape.factor);
                cairo_new_path (cr);

                const auto number = markText (shape.number, shape.numberFont, PANGO_WEIGHT_BOLD);
                auto* layout = static_cast<PangoLayout*> (number.get());
                int width = 0, height = 0;
                pango_layout_get_size (layout, &width, &height);
                const auto baseline = (double) pango_layout_get_baseline (layout) / PANGO_SCALE;
                // The digit is centred horizontally on the pin. Its baseline is placed 0.36
                // number-font sizes below the centre, so the move goes to the layout's top: that
                // baseline minus the layout's own baseline.
                cairo_move_to (cr, shape.points[0][0] - (double) width / PANGO_SCALE / 2.0, shape.points[0][1] + shape.numberFont * 0.36 - baseline);
                // The digit takes the edge colour, so it contrasts with the pin's fill.
                setColour (cr, shape.edge);
                pango_cairo_show_layout (cr, layout);
                break;
            }

            case Mark::Kind::knob:
                circle (shape.points[0], shape.radius);
                // The knob's face is a 35% black fill, whatever the mark's colour.
                cairo_set_source_rgba (cr, 0.0, 0.0, 0.0, 0.35);
                cairo_fill_preserve (cr);
                stroke (shape.colour, 1.0, shape.stroke);
                cairo_new_path (cr);
                cairo_move_to (cr, shape.points[0][0], shape.points[0][1]);
                cairo_line_to (cr, shape.pointer[0], shape.pointer[1]);
                stroke (shape.colour, 1.0, shape.stroke);
                cairo_new_path (cr);
                break;
        }

        // The label is drawn after the shape, so it lies on top.
        if (shape.label)
            label (shape);
    }

    pdf::Object PdfMarkPainter::markText (const std::string& text, double size, PangoWeight weight)
    {
        // This brings the Pango context in line with the current cairo transform, so text is laid
        // out for the scaled context it is drawn in.
        pango_cairo_update_context (cr, pango);
        Object made (pango_layout_new (pango));
        auto* layout = static_cast<PangoLayout*> (made.get());
        Font font (pango_font_description_from_string (family));
        // The size is absolute and in Pango units, so it is in the context's own units.
        pango_font_description_set_absolute_size (font.get(), size * PANGO_SCALE);
        pango_font_description_set_weight (font.get(), weight);
        pango_layout_set_font_description (layout, font.get());
        pango_layout_set_text (layout, text.c_str(), (int) text.size());
        // The returned object owns the layout and releases it when it goes out of scope.
        return made;
    }

    // A label on one line from its point, outlined in the edge colour for any photo
    // beneath; the outline is a path, the fill is the text itself, so it can be found.
    void PdfMarkPainter::label (const MarkShape& shape)
    {
        const auto made = markText (shape.label->text, shape.font, PANGO_WEIGHT_SEMIBOLD);
        auto* layout = static_cast<PangoLayout*> (made.get());
        // The layout is moved up by its own baseline so that its baseline lands on the shape's.
        const auto top = shape.label->baseline - (double) pango_layout_get_baseline (layout) / PANGO_SCALE;

        cairo_move_to (cr, shape.label->x, top);
        pango_cairo_layout_path (cr, layout);
        // The outline width is 3 * factor, centred on the glyph edges, so about half of it shows
        // outside the letters.
        stroke (shape.edge, 1.0, MarkShape::outline * shape.factor);
        cairo_new_path (cr);

        cairo_move_to (cr, shape.label->x, top);
        setColour (cr, shape.colour);
        // The fill is drawn after the outline so it covers the inner half of it.
        pango_cairo_show_layout (cr, layout);
    }
} // namespace rigshot

/*
 * Sets a cairo source colour from a palette "#rrggbb" string through MarkShape::rgb, at the given
 * alpha.
 */
#include "sheet/CairoHandles.h"

#include "sheet/MarkShape.h"

namespace rigshot::pdf
{
    void setColour (cairo_t* cr, const std::string& colour, double alpha)
    {
        const auto [r, g, b] = MarkShape::rgb (colour);
        cairo_set_source_rgba (cr, r, g, b, alpha);
    }
} // namespace rigshot::pdf

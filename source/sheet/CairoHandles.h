#pragma once

#include <cairo.h>
#include <pango/pangocairo.h>

#include <memory>
#include <string>

namespace rigshot::pdf
{
    // The family every text of the PDF is set in; fontconfig picks the fonts that hold each script.
    inline constexpr const char* family = "Sans";

    // cairo's and Pango's objects, released by their own functions when they go.
    template <typename T, void (*destroy) (T*)>
    struct Deleter
    {
        void operator() (T* object) const { destroy (object); }
    };

    inline void unref (void* object)
    {
        g_object_unref (object);
    }

    using Surface = std::unique_ptr<cairo_surface_t, Deleter<cairo_surface_t, cairo_surface_destroy>>;
    using Context = std::unique_ptr<cairo_t, Deleter<cairo_t, cairo_destroy>>;
    using FontOptions = std::unique_ptr<cairo_font_options_t, Deleter<cairo_font_options_t, cairo_font_options_destroy>>;
    using Object = std::unique_ptr<void, Deleter<void, unref>>;
    using Attributes = std::unique_ptr<PangoAttrList, Deleter<PangoAttrList, pango_attr_list_unref>>;
    using Font = std::unique_ptr<PangoFontDescription, Deleter<PangoFontDescription, pango_font_description_free>>;

    // One of the marks' palette colours ("#rrggbb") as cairo's source.
    void setColour (cairo_t* cr, const std::string& colour, double alpha = 1.0);
} // namespace rigshot::pdf

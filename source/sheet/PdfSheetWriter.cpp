/*
 * Writes a sheet to a PDF file through cairo's PDF surface, which streams into a `SheetFile`
 * through `writeOut`. A `SheetLayout` is built first; it asks `Drawing` how tall each caption will
 * be, so the space it reserves is measured with the same fonts used to draw. The pages and blocks
 * are then drawn in order: the title, summary, track lines, headings, notes for empty tracks, and
 * pictures with their marks and captions. The cancel flag is read before each picture and the
 * progress callback is called after it. A cancel or any failure sets `Output::abandoned` and
 * returns without committing, while success finishes the surface and then commits the file.
 */
#include "sheet/PdfSheetWriter.h"

#include "sheet/MarkShape.h"
#include "sheet/SheetFile.h"
#include "sheet/SheetText.h"

#include <cairo-pdf.h>
#include <cairo.h>
#include <pango/pangocairo.h>

#include <cmath>
#include <memory>
#include <string>
#include <vector>

namespace rigshot
{
    namespace
    {
        // A generic family name, resolved by Pango's font lookup.
        constexpr const char* family = "Sans";
        // Text shades are grey levels from 0 (black) to 1 (white), applied to all three channels.
        // Body text is near black and secondary text a darker grey.
        constexpr double ink = 0.07;
        constexpr double grey = 0.35;

        // These sizes, like every position here, are in the PDF surface's units, which are points.
        constexpr double titleSize = 22.0;
        constexpr double dateSize = 12.0;
        constexpr double bodySize = 11.0;
        constexpr double headingSize = 16.0;
        constexpr double captionSize = 9.0;
        // Track names are indented by swatchSide + swatchGap = 18 whether or not a swatch is
        // drawn.
        constexpr double swatchSide = 12.0;
        constexpr double swatchGap = 6.0;

        // The destroy function is a template argument, so each handle type calls the right release
        // function and adds no stored state.
        template <typename T, void (*destroy) (T*)>
        struct Deleter
        {
            void operator() (T* object) const { destroy (object); }
        };

        // Pango layouts, contexts and font maps are GObjects, released by dropping a reference.
        void unref (void* object)
        {
            g_object_unref (object);
        }

        using Surface = std::unique_ptr<cairo_surface_t, Deleter<cairo_surface_t, cairo_surface_destroy>>;
        using Context = std::unique_ptr<cairo_t, Deleter<cairo_t, cairo_destroy>>;
        using FontOptions = std::unique_ptr<cairo_font_options_t, Deleter<cairo_font_options_t, cairo_font_options_destroy>>;
        using Object = std::unique_ptr<void, Deleter<void, unref>>;
        using Attributes = std::unique_ptr<PangoAttrList, Deleter<PangoAttrList, pango_attr_list_unref>>;
        using Font = std::unique_ptr<PangoFontDescription, Deleter<PangoFontDescription, pango_font_description_free>>;

        // Where cairo's PDF goes; once the export is given up on, nothing more is written.
        struct Output
        {
            SheetFile& file;
            bool abandoned = false;
        };

        // cairo calls this for every chunk of PDF it produces. After abandonment it reports
        // success while dropping the bytes, so cairo finishes quietly and nothing reaches the
        // file. A failed file write returns WRITE_ERROR, which puts the surface into an error
        // state that is checked after the surface is finished.
        cairo_status_t writeOut (void* closure, const unsigned char* data, unsigned int length)
        {
            auto& output = *static_cast<Output*> (closure);

            if (output.abandoned)
                return CAIRO_STATUS_SUCCESS;

            return output.file.write (data, length) ? CAIRO_STATUS_SUCCESS : CAIRO_STATUS_WRITE_ERROR;
        }

        // A run of text in one style, for a line set from several.
        struct Run
        {
            // A run's text may contain line ends. Each one starts a new line within the layout.
            std::string text;
            double size = bodySize;
            PangoWeight weight = PANGO_WEIGHT_NORMAL;
            double shade = ink;
        };

        void setColour (cairo_t* cr, const std::string& colour, double alpha = 1.0)
        {
            // Colours not in "#rrggbb" form come out black, through MarkShape::rgb.
            const auto [r, g, b] = MarkShape::rgb (colour);
            cairo_set_source_rgba (cr, r, g, b, alpha);
        }

        class Drawing
        {
        public:
            // The pointers are kept, not owned, and must outlive the Drawing.
            Drawing (cairo_t* context, PangoContext* text)
                : cr (context)
                , pango (text)
            {
            }

            // Runs as one layout, each paragraph (a run ending in a line end) on a line of its own,
            // wrapped at `width` and ended with an ellipsis where it reaches `height` (unless 0).
            Object layout (const std::vector<Run>& runs, double width, double height, bool wrap)
            {
                pango_cairo_update_context (cr, pango);
                Object made (pango_layout_new (pango));
                auto* layout = static_cast<PangoLayout*> (made.get());

                std::string text;
                Attributes attributes (pango_attr_list_new());

                for (const auto& run : runs)
                {
                    // Pango's attribute ranges are byte offsets into the UTF-8 text. For runs
                    // "Title\n" and "date", the first run's attributes cover bytes [0,6) and the
                    // second's [6,10).
                    const auto start = (guint) text.size();
                    text += run.text;
                    const auto end = (guint) text.size();
                    const auto add = [&] (PangoAttribute* attribute)
                    {
                        attribute->start_index = start;
                        attribute->end_index = end;
                        pango_attr_list_insert (attributes.get(), attribute);
                    };
                    add (pango_attr_size_new_absolute ((int) std::lround (run.size * PANGO_SCALE)));
                    add (pango_attr_weight_new (run.weight));
                    // A shade becomes a 16-bit channel: 0.07 * 65535 gives 4587, used for red,
                    // green and blue.
                    const auto shade = (guint16) std::lround (run.shade * 65535.0);
                    add (pango_attr_foreground_new (shade, shade, shade));
                }

                Font font (pango_font_description_from_string (family));
                // The layout's base font is body size; each run's size attribute overrides it for
                // its bytes.
                pango_font_description_set_absolute_size (font.get(), bodySize * PANGO_SCALE);
                pango_layout_set_font_description (layout, font.get());
                pango_layout_set_text (layout, text.c_str(), (int) text.size());
                pango_layout_set_attributes (layout, attributes.get());
                pango_layout_set_width (layout, (int) std::floor (width * PANGO_SCALE));

                if (wrap)
                {
                    // Lines break between words, and inside a word only when a single word is
                    // wider than `width`.
                    pango_layout_set_wrap (layout, PANGO_WRAP_WORD_CHAR);

                    if (height > 0.0)
                    {
                        // With a height limit, text that would run past it is cut and ends in an
                        // ellipsis.
                        pango_layout_set_height (layout, (int) std::floor (height * PANGO_SCALE));
                        pango_layout_set_ellipsize (layout, PANGO_ELLIPSIZE_END);
                    }
                }
                else
                {
                    // Without wrapping, the text stays on one line and is cut with an ellipsis at
                    // `width`.
                    pango_layout_set_ellipsize (layout, PANGO_ELLIPSIZE_END);
                }

                return made;
            }

            static double heightOf (const Object& layout)
            {
                int width = 0, height = 0;
                pango_layout_get_size (static_cast<PangoLayout*> (layout.get()), &width, &height);
                // Pango units become points.
                return (double) height / PANGO_SCALE;
            }

            void show (const Object& layout, double x, double y)
            {
                // The layout's top-left corner goes at (x, y).
                cairo_move_to (cr, x, y);
                pango_cairo_show_layout (cr, static_cast<PangoLayout*> (layout.get()));
            }

            // A line's runs, centred in the box's height.
            void line (const std::vector<Run>& runs, const SheetBox& box, double indent = 0.0)
            {
                const auto made = layout (runs, box.width - indent, 0.0, false);
                // For example, a box 20 high holding a layout 14 high puts the text 3 below the
                // box's top.
                show (made, box.x + indent, box.y + (box.height - heightOf (made)) / 2.0);
            }

            void swatch (std::uint32_t argb, double x, double centre)
            {
                // The swatch is a square centred vertically on `centre`.
                cairo_rectangle (cr, x, centre - swatchSide / 2.0, swatchSide, swatchSide);
                setColour (cr, SheetText::colourCode (argb));
                cairo_fill_preserve (cr);
                // The thin 40% black border outlines the swatch whatever its colour.
                cairo_set_source_rgba (cr, 0.0, 0.0, 0.0, 0.4);
                cairo_set_line_width (cr, 0.5);
                cairo_stroke (cr);
            }

            std::vector<Run> caption (const SheetPicture& picture)
            {
                // The caption heading is bold; a non-empty description follows on its own line.
                std::vector<Run> runs{ { SheetText::captionHeading (picture), captionSize, PANGO_WEIGHT_BOLD, ink } };

                if (picture.description && ! picture.description->empty())
                    runs.push_back ({ "\n" + *picture.description, captionSize, PANGO_WEIGHT_NORMAL, ink });

                return runs;
            }

            void picture (const SheetPicture& picture, const SheetBox& box)
            {
                // cairo takes the JPEG bytes into the PDF as they are, without decoding them; the
                // surface's pixels are only what it would fall back to, and are never drawn on.
                Surface image (cairo_image_surface_create (CAIRO_FORMAT_RGB24, std::max (1, picture.width), std::max (1, picture.height)));
                // cairo keeps a pointer to these bytes rather than a copy, so they must stay valid
                // while the PDF needs them. Here they belong to `content`, which outlives the
                // call.
                cairo_surface_set_mime_data (image.get(), CAIRO_MIME_TYPE_JPEG, picture.jpeg.data(), picture.jpeg.size(), nullptr, nullptr);

                cairo_save (cr);
                cairo_rectangle (cr, box.x, box.y, box.width, box.height);
                cairo_clip (cr);
                cairo_translate (cr, box.x, box.y);
                // The scale maps the picture's pixels onto the box, so the image fills the box
                // exactly. The clip stops anything from drawing outside it.
                cairo_scale (cr, box.width / std::max (1, picture.width), box.height / std::max (1, picture.height));
                cairo_set_source_surface (cr, image.get(), 0.0, 0.0);
                cairo_paint (cr);
                cairo_restore (cr);

                if (picture.marks.empty())
                    return;

                // Marks are laid out at the reference size, where factor is 1. The scale then
                // stretches them with the picture. For example, a 4000 x 3000 photo gives a 500 x
                // 375 reference, and a 250 x 187.5 box scales both ways by 0.5.
                const auto [width, height] = MarkShape::referenceSize (picture.width, picture.height);
                cairo_save (cr);
                cairo_rectangle (cr, box.x, box.y, box.width, box.height);
                cairo_clip (cr);
                cairo_translate (cr, box.x, box.y);
                cairo_scale (cr, box.width / width, box.height / height);

                for (const auto& mark : picture.marks)
                    this->mark (MarkShape::of (mark, width, height));

                cairo_restore (cr);
            }

        private:
            // The path is preserved so it can be stroked again. Callers clear it afterwards.
            void stroke (const std::string& colour, double alpha, double width)
            {
                setColour (cr, colour, alpha);
                cairo_set_line_width (cr, width);
                cairo_set_line_cap (cr, CAIRO_LINE_CAP_ROUND);
                cairo_set_line_join (cr, CAIRO_LINE_JOIN_ROUND);
                cairo_stroke_preserve (cr);
            }

            // Strokes are drawn twice, as the page draws them: a faint edge of the contrasting
            // colour under the coloured line.
            void strokeTwice (const MarkShape& shape)
            {
                // The edge is 2 * factor wider than the coloured line and drawn at 45% under it.
                stroke (shape.edge, 0.45, shape.stroke + 2.0 * shape.factor);
                stroke (shape.colour, 1.0, shape.stroke);
                cairo_new_path (cr);
            }

            void circle (const MarkShape::Point& centre, double radius)
            {
                // A new sub-path keeps the arc from being joined to the current point.
                cairo_new_sub_path (cr);
                cairo_arc (cr, centre[0], centre[1], radius, 0.0, 2.0 * M_PI);
            }

            void mark (const MarkShape& shape)
            {
                // A shape without points draws nothing, including its label.
                if (shape.points.empty())
                    return;

                switch (shape.kind)
                {
                    case Mark::Kind::arrow:
                        cairo_move_to (cr, shape.shaft[0][0], shape.shaft[0][1]);
                        cairo_line_to (cr, shape.shaft[1][0], shape.shaft[1][1]);
                        // The shaft's edge goes first, so the head fill covers the part under it.
                        // The coloured shaft is stroked last, on top.
                        stroke (shape.edge, 0.45, shape.stroke + 2.0 * shape.factor);
                        cairo_new_path (cr);

                        cairo_move_to (cr, shape.head[0][0], shape.head[0][1]);
                        cairo_line_to (cr, shape.head[1][0], shape.head[1][1]);
                        cairo_line_to (cr, shape.head[2][0], shape.head[2][1]);
                        cairo_close_path (cr);
                        setColour (cr, shape.colour);
                        cairo_fill_preserve (cr);
                        stroke (shape.edge, 0.45, shape.factor);
                        cairo_new_path (cr);

                        cairo_move_to (cr, shape.shaft[0][0], shape.shaft[0][1]);
                        cairo_line_to (cr, shape.shaft[1][0], shape.shaft[1][1]);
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
                            cairo_line_to (cr, shape.points.back()[0], shape.points.back()[1]);
                        }
                        else
                        {
                            // The transform applies only while the unit circle is added to the
                            // path. Stroking after the restore keeps the line width even around
                            // the ellipse.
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
                        // A text mark is only its label.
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
                        // The digit is centred horizontally, with its baseline 0.36 number-font
                        // sizes below the pin's centre.
                        cairo_move_to (cr, shape.points[0][0] - (double) width / PANGO_SCALE / 2.0, shape.points[0][1] + shape.numberFont * 0.36 - baseline);
                        setColour (cr, shape.edge);
                        pango_cairo_show_layout (cr, layout);
                        break;
                    }

                    case Mark::Kind::knob:
                        circle (shape.points[0], shape.radius);
                        // The knob's face is a 35% black fill; the ring and pointer are in the
                        // mark's colour.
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

                // The label is drawn after the shape, so it lies on top of it.
                if (shape.label)
                    label (shape);
            }

            Object markText (const std::string& text, double size, PangoWeight weight)
            {
                // This matches the Pango context to the current scaled cairo transform before
                // laying out.
                pango_cairo_update_context (cr, pango);
                Object made (pango_layout_new (pango));
                auto* layout = static_cast<PangoLayout*> (made.get());
                Font font (pango_font_description_from_string (family));
                pango_font_description_set_absolute_size (font.get(), size * PANGO_SCALE);
                pango_font_description_set_weight (font.get(), weight);
                pango_layout_set_font_description (layout, font.get());
                pango_layout_set_text (layout, text.c_str(), (int) text.size());
                return made;
            }

            // A label on one line from its point, outlined in the edge colour for any photo
            // beneath; the outline is a path, the fill is the text itself, so it can be found.
            void label (const MarkShape& shape)
            {
                const auto made = markText (shape.label->text, shape.font, PANGO_WEIGHT_SEMIBOLD);
                auto* layout = static_cast<PangoLayout*> (made.get());
                // The layout is shifted up by its own baseline so that its baseline lands on the
                // label's.
                const auto top = shape.label->baseline - (double) pango_layout_get_baseline (layout) / PANGO_SCALE;

                cairo_move_to (cr, shape.label->x, top);
                pango_cairo_layout_path (cr, layout);
                // The outline is 3 * factor wide and centred on the glyph edges. The fill drawn
                // next covers the inner half of it.
                stroke (shape.edge, 1.0, MarkShape::outline * shape.factor);
                cairo_new_path (cr);

                cairo_move_to (cr, shape.label->x, top);
                setColour (cr, shape.colour);
                pango_cairo_show_layout (cr, layout);
            }

            cairo_t* cr;
            PangoContext* pango;
        };

        std::string statusText (cairo_status_t status)
        {
            // cairo's own description of the status.
            return cairo_status_to_string (status);
        }
    } // namespace

    SheetWriteResult PdfSheetWriter::write (const SheetContent& content,
                                            SheetLayout::Paper paper,
                                            const std::filesystem::path& path,
                                            std::atomic<bool>& cancel,
                                            const SheetProgress& progress)
    {
        // If the file cannot be opened, the function returns before any PDF work starts.
        SheetFile file (path);

        if (! file.ok())
            return { SheetWriteResult::Outcome::failed, file.error() };

        const auto size = SheetLayout::paperSize (paper);
        // `output` is declared before `surface` so it is destroyed after it. Destroying the
        // surface can still call writeOut with this closure.
        Output output{ file };
        Surface surface (cairo_pdf_surface_create_for_stream (writeOut, &output, size.width, size.height));
        // The date follows the title after a separator, but only when there is a date.
        const auto title = SheetText::title() + (content.date.empty() ? "" : " \xe2\x80\x93 " + content.date);
        cairo_pdf_surface_set_metadata (surface.get(), CAIRO_PDF_METADATA_TITLE, title.c_str());
        cairo_pdf_surface_set_metadata (surface.get(), CAIRO_PDF_METADATA_CREATOR, "Rigshot");
        Context cr (cairo_create (surface.get()));

        // A font map of the export's own: the shared one lives as long as the thread that made it.
        Object fontMap (pango_cairo_font_map_new());
        // Text is laid out through a context made from the export's own font map.
        Object pango (pango_font_map_create_context (static_cast<PangoFontMap*> (fontMap.get())));
        auto* text = static_cast<PangoContext*> (pango.get());
        FontOptions options (cairo_font_options_create());
        // Hinting is off and metrics are unrounded, so text is measured at its exact size, the
        // same as it is drawn on the vector page.
        cairo_font_options_set_hint_style (options.get(), CAIRO_HINT_STYLE_NONE);
        cairo_font_options_set_hint_metrics (options.get(), CAIRO_HINT_METRICS_OFF);
        pango_cairo_context_set_font_options (text, options.get());
        // At 72 per inch, a font size in points equals the same number of PDF units.
        pango_cairo_context_set_resolution (text, 72.0);

        Drawing drawing (cr.get(), text);
        // Caption heights are measured unlimited in height, wrapped at the width the layout
        // offers, with the same Drawing that later draws them.
        const SheetLayout layout (content, paper, [&drawing] (const SheetPicture& picture, double width)
                                  { return Drawing::heightOf (drawing.layout (drawing.caption (picture), width, 0.0, true)); });

        // Progress counts only pictures and starts at 0 of the total. The callback is optional.
        const auto total = content.pictureCount();
        std::size_t done = 0;

        if (progress)
            progress (0, total);

        // The flag must be set before returning. The surface is destroyed on the way out, and
        // destroying it still flushes output through writeOut; the flag drops those bytes. No
        // early return calls commit.
        const auto abandon = [&output] (SheetWriteResult result)
        {
            output.abandoned = true;
            return result;
        };

        for (const auto& page : layout.pages)
        {
            for (const auto& block : page.blocks)
            {
                // Only the first page's title and summary belong to no track.
                static const SheetTrack noTrack;
                // A block whose track index is out of range is drawn against an empty track.
                const auto& track = block.track < content.tracks.size() ? content.tracks[block.track] : noTrack;

                switch (block.kind)
                {
                    case SheetBlock::Kind::title:
                    {
                        // The title and the date after it form one layout, wrapped to the block's
                        // width and drawn from its top.
                        const auto made = drawing.layout ({ { SheetText::title() + "\n", titleSize, PANGO_WEIGHT_BOLD, ink }, { content.date, dateSize, PANGO_WEIGHT_NORMAL, grey } },
                                                          block.box.width,
                                                          0.0,
                                                          true);
                        drawing.show (made, block.box.x, block.box.y);
                        break;
                    }

                    case SheetBlock::Kind::summary:
                        drawing.line ({ { SheetText::summary (content), bodySize, PANGO_WEIGHT_BOLD, ink } }, block.box);
                        break;

                    case SheetBlock::Kind::trackLine:
                    case SheetBlock::Kind::heading:
                    {
                        const auto heading = block.kind == SheetBlock::Kind::heading;

                        // The swatch appears only for tracks with a colour, but the name's indent
                        // below is the same either way.
                        if (track.colour)
                            drawing.swatch (*track.colour, block.box.x, block.box.y + block.box.height / 2.0);

                        // A heading shows the name large and bold; a track line shows it at body
                        // size. Both follow it with the track's details in grey.
                        drawing.line ({ { track.name, heading ? headingSize : bodySize, heading ? PANGO_WEIGHT_BOLD : PANGO_WEIGHT_NORMAL, ink },
                                        { "   " + SheetText::trackDetails (track), bodySize, PANGO_WEIGHT_NORMAL, grey } },
                                      block.box,
                                      swatchSide + swatchGap);
                        break;
                    }

                    case SheetBlock::Kind::emptyTrack:
                        drawing.line ({ { SheetText::noPictures(), bodySize, PANGO_WEIGHT_NORMAL, grey } }, block.box);
                        break;

                    case SheetBlock::Kind::picture:
                    {
                        // Cancellation is checked only here, once per picture, so pages already
                        // drawn are simply dropped.
                        if (cancel.load())
                            return abandon ({ SheetWriteResult::Outcome::cancelled, {} });

                        // at() throws std::out_of_range if the block's picture index is not in the
                        // track.
                        const auto& picture = track.pictures.at (block.picture);
                        drawing.picture (picture, block.box);
                        // The caption is limited to the box the layout set aside; longer text ends
                        // in an ellipsis.
                        const auto caption = drawing.layout (drawing.caption (picture), block.caption.width, block.caption.height, true);
                        drawing.show (caption, block.caption.x, block.caption.y);

                        // cairo's error state persists, so checking after each picture catches a
                        // failure from any drawing so far, including a write error from writeOut.
                        if (const auto status = cairo_status (cr.get()); status != CAIRO_STATUS_SUCCESS)
                            return abandon ({ SheetWriteResult::Outcome::failed, "Could not draw the sheet: " + statusText (status) });

                        if (progress)
                            progress (++done, total);
                        break;
                    }
                }
            }

            // Each layout page becomes one PDF page, even one whose blocks drew nothing.
            cairo_show_page (cr.get());
        }

        // The context is released first. Finishing the surface then writes the rest of the PDF
        // through writeOut.
        cr.reset();
        cairo_surface_finish (surface.get());

        if (const auto status = cairo_surface_status (surface.get()); status != CAIRO_STATUS_SUCCESS)
            return abandon ({ SheetWriteResult::Outcome::failed, file.ok() ? "Could not make the sheet: " + statusText (status) : file.error() });

        // Only a successful commit makes the written file final.
        if (! file.commit())
            return { SheetWriteResult::Outcome::failed, file.error() };

        return { SheetWriteResult::Outcome::written, {} };
    }
} // namespace rigshot

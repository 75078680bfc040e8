#include "sheet/PdfSheetWriter.h"

#include "sheet/CairoHandles.h"
#include "sheet/MarkShape.h"
#include "sheet/PdfMarkPainter.h"
#include "sheet/SheetFile.h"
#include "sheet/SheetText.h"

#include <cairo-pdf.h>

#include <cmath>
#include <memory>
#include <string>
#include <vector>

namespace rigshot
{
    namespace
    {
        using namespace pdf;

        constexpr double ink = 0.07;
        constexpr double grey = 0.35;

        constexpr double titleSize = 22.0;
        constexpr double dateSize = 12.0;
        constexpr double bodySize = 11.0;
        constexpr double headingSize = 16.0;
        constexpr double captionSize = 9.0;
        constexpr double swatchSide = 12.0;
        constexpr double swatchGap = 6.0;

        // Where cairo's PDF goes; once the export is given up on, nothing more is written.
        struct Output
        {
            SheetFile& file;
            bool abandoned = false;
        };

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
            std::string text;
            double size = bodySize;
            PangoWeight weight = PANGO_WEIGHT_NORMAL;
            double shade = ink;
        };

        class Drawing
        {
        public:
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
                    const auto shade = (guint16) std::lround (run.shade * 65535.0);
                    add (pango_attr_foreground_new (shade, shade, shade));
                }

                Font font (pango_font_description_from_string (family));
                pango_font_description_set_absolute_size (font.get(), bodySize * PANGO_SCALE);
                pango_layout_set_font_description (layout, font.get());
                pango_layout_set_text (layout, text.c_str(), (int) text.size());
                pango_layout_set_attributes (layout, attributes.get());
                pango_layout_set_width (layout, (int) std::floor (width * PANGO_SCALE));

                if (wrap)
                {
                    pango_layout_set_wrap (layout, PANGO_WRAP_WORD_CHAR);

                    if (height > 0.0)
                    {
                        pango_layout_set_height (layout, (int) std::floor (height * PANGO_SCALE));
                        pango_layout_set_ellipsize (layout, PANGO_ELLIPSIZE_END);
                    }
                }
                else
                {
                    pango_layout_set_ellipsize (layout, PANGO_ELLIPSIZE_END);
                }

                return made;
            }

            static double heightOf (const Object& layout)
            {
                int width = 0, height = 0;
                pango_layout_get_size (static_cast<PangoLayout*> (layout.get()), &width, &height);
                return (double) height / PANGO_SCALE;
            }

            void show (const Object& layout, double x, double y)
            {
                cairo_move_to (cr, x, y);
                pango_cairo_show_layout (cr, static_cast<PangoLayout*> (layout.get()));
            }

            // A line's runs, centred in the box's height.
            void line (const std::vector<Run>& runs, const SheetBox& box, double indent = 0.0)
            {
                const auto made = layout (runs, box.width - indent, 0.0, false);
                show (made, box.x + indent, box.y + (box.height - heightOf (made)) / 2.0);
            }

            void swatch (std::uint32_t argb, double x, double centre)
            {
                cairo_rectangle (cr, x, centre - swatchSide / 2.0, swatchSide, swatchSide);
                setColour (cr, SheetText::colourCode (argb));
                cairo_fill_preserve (cr);
                cairo_set_source_rgba (cr, 0.0, 0.0, 0.0, 0.4);
                cairo_set_line_width (cr, 0.5);
                cairo_stroke (cr);
            }

            std::vector<Run> caption (const SheetPicture& picture)
            {
                std::vector<Run> runs{ { SheetText::captionHeading (picture), captionSize, PANGO_WEIGHT_BOLD, ink } };

                if (picture.description && ! picture.description->empty())
                    runs.push_back ({ "\n" + *picture.description, captionSize, PANGO_WEIGHT_NORMAL, ink });

                return runs;
            }

            void picture (const SheetPicture& picture, const SheetBox& box)
            {
                // cairo takes the JPEG bytes into the PDF as they are, without decoding them; the
                // surface only gives the picture its size. One bit a pixel: cairo keeps every
                // picture's surface until the document ends, and 200 in full colour held 1.5 GB.
                Surface image (cairo_image_surface_create (CAIRO_FORMAT_A1, std::max (1, picture.width), std::max (1, picture.height)));
                cairo_surface_set_mime_data (image.get(), CAIRO_MIME_TYPE_JPEG, picture.jpeg.data(), picture.jpeg.size(), nullptr, nullptr);

                cairo_save (cr);
                cairo_rectangle (cr, box.x, box.y, box.width, box.height);
                cairo_clip (cr);
                cairo_translate (cr, box.x, box.y);
                cairo_scale (cr, box.width / std::max (1, picture.width), box.height / std::max (1, picture.height));
                cairo_set_source_surface (cr, image.get(), 0.0, 0.0);
                cairo_paint (cr);
                cairo_restore (cr);

                if (picture.marks.empty())
                    return;

                const auto [width, height] = MarkShape::referenceSize (picture.width, picture.height);
                cairo_save (cr);
                cairo_rectangle (cr, box.x, box.y, box.width, box.height);
                cairo_clip (cr);
                cairo_translate (cr, box.x, box.y);
                cairo_scale (cr, box.width / width, box.height / height);

                PdfMarkPainter painter (cr, pango);

                for (const auto& mark : picture.marks)
                    painter.paint (MarkShape::of (mark, width, height));

                cairo_restore (cr);
            }

        private:
            cairo_t* cr;
            PangoContext* pango;
        };

        std::string statusText (cairo_status_t status)
        {
            return cairo_status_to_string (status);
        }
    } // namespace

    SheetWriteResult PdfSheetWriter::write (const SheetContent& content,
                                            SheetLayout::Paper paper,
                                            const std::filesystem::path& path,
                                            std::atomic<bool>& cancel,
                                            const SheetProgress& progress)
    {
        SheetFile file (path);

        if (! file.ok())
            return { SheetWriteResult::Outcome::failed, file.error() };

        const auto size = SheetLayout::paperSize (paper);
        Output output{ file };
        Surface surface (cairo_pdf_surface_create_for_stream (writeOut, &output, size.width, size.height));
        const auto title = SheetText::title() + (content.date.empty() ? "" : " \xe2\x80\x93 " + content.date);
        cairo_pdf_surface_set_metadata (surface.get(), CAIRO_PDF_METADATA_TITLE, title.c_str());
        cairo_pdf_surface_set_metadata (surface.get(), CAIRO_PDF_METADATA_CREATOR, "Rigshot");
        Context cr (cairo_create (surface.get()));

        // A font map of the export's own: the shared one lives as long as the thread that made it.
        Object fontMap (pango_cairo_font_map_new());
        Object pango (pango_font_map_create_context (static_cast<PangoFontMap*> (fontMap.get())));
        auto* text = static_cast<PangoContext*> (pango.get());
        FontOptions options (cairo_font_options_create());
        cairo_font_options_set_hint_style (options.get(), CAIRO_HINT_STYLE_NONE);
        cairo_font_options_set_hint_metrics (options.get(), CAIRO_HINT_METRICS_OFF);
        pango_cairo_context_set_font_options (text, options.get());
        pango_cairo_context_set_resolution (text, 72.0);

        Drawing drawing (cr.get(), text);
        const SheetLayout layout (content, paper, [&drawing] (const SheetPicture& picture, double width)
                                  { return Drawing::heightOf (drawing.layout (drawing.caption (picture), width, 0.0, true)); });

        const auto total = content.pictureCount();
        std::size_t done = 0;

        if (progress)
            progress (0, total);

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
                const auto& track = block.track < content.tracks.size() ? content.tracks[block.track] : noTrack;

                switch (block.kind)
                {
                    case SheetBlock::Kind::title:
                    {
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

                        if (track.colour)
                            drawing.swatch (*track.colour, block.box.x, block.box.y + block.box.height / 2.0);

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
                        if (cancel.load())
                            return abandon ({ SheetWriteResult::Outcome::cancelled, {} });

                        const auto& picture = track.pictures.at (block.picture);
                        drawing.picture (picture, block.box);
                        const auto caption = drawing.layout (drawing.caption (picture), block.caption.width, block.caption.height, true);
                        drawing.show (caption, block.caption.x, block.caption.y);

                        if (const auto status = cairo_status (cr.get()); status != CAIRO_STATUS_SUCCESS)
                            return abandon ({ SheetWriteResult::Outcome::failed, "Could not draw the sheet: " + statusText (status) });

                        if (progress)
                            progress (++done, total);
                        break;
                    }
                }
            }

            cairo_show_page (cr.get());
        }

        cr.reset();
        cairo_surface_finish (surface.get());

        if (const auto status = cairo_surface_status (surface.get()); status != CAIRO_STATUS_SUCCESS)
            return abandon ({ SheetWriteResult::Outcome::failed, file.ok() ? "Could not make the sheet: " + statusText (status) : file.error() });

        if (! file.commit())
            return { SheetWriteResult::Outcome::failed, file.error() };

        return { SheetWriteResult::Outcome::written, {} };
    }
} // namespace rigshot

#include "editor/MarksPainter.h"

#include <cmath>
#include <optional>

namespace
{
    // The page's sizes in pixels for a picture shown 500 pixels long, by the mark's width (1 thin,
    // 2 thick).
    constexpr float referenceSide = 500.0f;
    constexpr float minimumFactor = 0.75f;
    constexpr float outline = 3.0f;
    // A label's baseline lies this many font sizes below its point.
    constexpr float ascent = 0.8f;

    float byWidth (const rigshot::Mark& mark, float thin, float thick)
    {
        return mark.width == 2 ? thick : thin;
    }

    juce::Colour colourOf (const std::string& text)
    {
        return juce::Colour (0xff000000u | (juce::uint32) juce::String (text).substring (1).getHexValue32());
    }

    // Light marks get a dark edge and dark ones a light edge.
    juce::Colour edgeOf (juce::Colour colour)
    {
        const auto luminance = 0.299f * colour.getRed() + 0.587f * colour.getGreen() + 0.114f * colour.getBlue();
        return luminance > 150.0f ? juce::Colours::black : juce::Colours::white;
    }

    // Strokes are drawn twice: a faint edge of the contrasting colour under the coloured line, so a
    // mark stays visible on a photo of its own colour.
    void strokeTwice (juce::Graphics& g, const juce::Path& path, juce::Colour colour, juce::Colour edge, float stroke, float factor)
    {
        const auto style = [] (float width)
        { return juce::PathStrokeType (width, juce::PathStrokeType::curved, juce::PathStrokeType::rounded); };

        g.setColour (edge.withAlpha (0.45f));
        g.strokePath (path, style (stroke + 2.0f * factor));
        g.setColour (colour);
        g.strokePath (path, style (stroke));
    }

    juce::String clockOf (const rigshot::Mark& mark)
    {
        return mark.value ? juce::String (*mark.value) : juce::String ("12:00");
    }

    // A label with its top-left corner at the point, outlined for any photo beneath.
    void drawLabel (juce::Graphics& g, const juce::String& text, juce::Point<float> at, float font, juce::Colour colour, juce::Colour edge, float factor)
    {
        juce::GlyphArrangement glyphs;
        glyphs.addLineOfText (juce::FontOptions (font, juce::Font::bold), text, at.x, at.y + font * ascent);
        juce::Path shape;
        glyphs.createPath (shape);

        g.setColour (edge);
        g.strokePath (shape, juce::PathStrokeType (outline * factor, juce::PathStrokeType::curved, juce::PathStrokeType::rounded));
        g.setColour (colour);
        g.fillPath (shape);
    }
} // namespace

float MarksPainter::sizeFactor (juce::Rectangle<float> picture)
{
    return juce::jmax (juce::jmax (picture.getWidth(), picture.getHeight()) / referenceSide, minimumFactor);
}

void MarksPainter::paint (juce::Graphics& g, const rigshot::Marks& marks, juce::Rectangle<float> picture)
{
    using Kind = rigshot::Mark::Kind;
    const auto factor = sizeFactor (picture);

    for (const auto& mark : marks)
    {
        if (mark.points.empty())
            continue;

        const auto colour = colourOf (mark.color);
        const auto edge = edgeOf (colour);
        const auto stroke = byWidth (mark, 2.0f, 4.0f) * factor;
        const auto font = byWidth (mark, 14.0f, 18.0f) * factor;

        juce::Array<juce::Point<float>> points;

        for (const auto& [x, y] : mark.points)
            points.add ({ picture.getX() + (float) x * picture.getWidth(), picture.getY() + (float) y * picture.getHeight() });

        const auto first = points.getFirst();
        const auto last = points.getLast();
        const auto label = mark.text ? juce::String::fromUTF8 (mark.text->c_str()) : juce::String();
        std::optional<juce::Point<float>> labelAt;

        switch (mark.kind)
        {
            case Kind::arrow:
            {
                const auto head = byWidth (mark, 12.0f, 18.0f) * factor;
                const auto length = first.getDistanceFrom (last);
                const auto direction = length > 0.0f ? (last - first) / length : juce::Point<float> (1.0f, 0.0f);
                // The shaft stops where the head begins, so a thick line does not blunt its tip.
                const auto back = juce::jmin (head, length);
                const auto base = last - direction * back;
                const auto half = back * 0.6f;

                juce::Path shaft;
                shaft.startNewSubPath (first);
                shaft.lineTo (base);

                juce::Path tip;
                tip.addTriangle (last, { base.x - direction.y * half, base.y + direction.x * half }, { base.x + direction.y * half, base.y - direction.x * half });

                g.setColour (edge.withAlpha (0.45f));
                g.strokePath (shaft, juce::PathStrokeType (stroke + 2.0f * factor, juce::PathStrokeType::curved, juce::PathStrokeType::rounded));
                g.setColour (colour);
                g.fillPath (tip);
                g.setColour (edge.withAlpha (0.45f));
                g.strokePath (tip, juce::PathStrokeType (factor, juce::PathStrokeType::curved, juce::PathStrokeType::rounded));
                g.setColour (colour);
                g.strokePath (shaft, juce::PathStrokeType (stroke, juce::PathStrokeType::curved, juce::PathStrokeType::rounded));

                if (label.isNotEmpty())
                    labelAt = first + juce::Point<float> (4.0f * factor, 4.0f * factor);
                break;
            }

            case Kind::rect:
            case Kind::ellipse:
            {
                const auto box = juce::Rectangle<float> (first, last);
                juce::Path outlinePath;

                if (mark.kind == Kind::rect)
                    outlinePath.addRectangle (box);
                else
                    outlinePath.addEllipse (box);

                strokeTwice (g, outlinePath, colour, edge, stroke, factor);

                if (label.isNotEmpty())
                    labelAt = box.getPosition() - juce::Point<float> (0.0f, font * 1.2f);
                break;
            }

            case Kind::line:
            {
                juce::Path line;
                line.startNewSubPath (first);

                for (int i = 1; i < points.size(); ++i)
                    line.lineTo (points[i]);

                strokeTwice (g, line, colour, edge, stroke, factor);

                if (label.isNotEmpty())
                    labelAt = first + juce::Point<float> (4.0f * factor, 4.0f * factor);
                break;
            }

            case Kind::text:
                labelAt = first;
                break;

            case Kind::pin:
            {
                const auto radius = byWidth (mark, 9.0f, 12.0f) * factor;
                const auto numberFont = radius * 1.15f;
                g.setColour (colour);
                g.fillEllipse (juce::Rectangle<float> (radius * 2.0f, radius * 2.0f).withCentre (first));
                g.setColour (edge);
                g.drawEllipse (juce::Rectangle<float> (radius * 2.0f, radius * 2.0f).withCentre (first), 1.5f * factor);
                g.setFont (juce::FontOptions (numberFont, juce::Font::bold));
                g.drawText (juce::String (mark.number.value_or (1)), juce::Rectangle<float> (radius * 4.0f, numberFont * 1.5f).withCentre (first), juce::Justification::centred, false);

                if (label.isNotEmpty())
                    labelAt = first + juce::Point<float> (radius + 4.0f * factor, -font / 2.0f);
                break;
            }

            case Kind::knob:
            {
                const auto radius = byWidth (mark, 14.0f, 18.0f) * factor;
                const auto clock = clockOf (mark);
                const auto minutes = (clock.upToFirstOccurrenceOf (":", false, false).getIntValue() % 12) * 60 + clock.fromFirstOccurrenceOf (":", false, false).getIntValue();
                const auto angle = (float) minutes / 720.0f * juce::MathConstants<float>::twoPi;
                const auto pointer = first + juce::Point<float> (std::sin (angle), -std::cos (angle)) * radius * 0.85f;
                const auto dial = juce::Rectangle<float> (radius * 2.0f, radius * 2.0f).withCentre (first);

                g.setColour (juce::Colours::black.withAlpha (0.35f));
                g.fillEllipse (dial);
                g.setColour (colour);
                g.drawEllipse (dial, stroke);
                g.drawLine ({ first, pointer }, stroke);
                g.fillEllipse (juce::Rectangle<float> (stroke, stroke).withCentre (pointer));

                labelAt = first + juce::Point<float> (radius + 4.0f * factor, -font / 2.0f);
                break;
            }
        }

        if (labelAt)
        {
            const auto text = mark.kind != Kind::knob ? label : label.isNotEmpty() ? clockOf (mark) + " " + label
                                                                                   : clockOf (mark);
            drawLabel (g, text, *labelAt, font, colour, edge, factor);
        }
    }
}

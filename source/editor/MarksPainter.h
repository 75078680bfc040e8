#pragma once

#include "marks/Mark.h"

#include <juce_gui_basics/juce_gui_basics.h>

// Draws a picture's marks as the page draws them, for the full-screen viewer: the same shapes,
// colours and edges, at sizes that grow with the picture so that a mark covers the same part of
// the photo in the viewer as in the page.
class MarksPainter
{
public:
    // `picture` is where the whole upright picture lies on screen; when it is zoomed it reaches
    // beyond what is shown, and the caller clips to that.
    static void paint (juce::Graphics& g, const rigshot::Marks& marks, juce::Rectangle<float> picture);

    // How much larger than on a picture shown 500 pixels long the marks are drawn (never less
    // than three quarters, where they would become unreadable).
    static float sizeFactor (juce::Rectangle<float> picture);
};

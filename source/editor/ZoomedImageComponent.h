#pragma once

#include "marks/Mark.h"

#include <juce_gui_basics/juce_gui_basics.h>

// Shows a picture fitted to its bounds, with wheel zoom and drag panning of the zoomed part, and
// its marks over it, zoomed and panned with it.
class ZoomedImageComponent : public juce::ImageComponent
{
public:
    ZoomedImageComponent() = default;
    ~ZoomedImageComponent() override = default;

    void setInvertScroll (bool invertHorizontal, bool invertVertical);
    void setImage (const juce::Image& newImage);
    // The marks of the picture shown, in its upright coordinates; drawn while shown is true.
    void setMarks (rigshot::SharedMarks newMarks, bool shown);
    void setMarksShown (bool shown);
    bool areMarksShown() const noexcept { return marksShown; }
    bool hasMarks() const noexcept { return marks != nullptr && ! marks->empty(); }
    // Where the part of the picture shown is drawn, and where the whole picture lies (beyond the
    // component's bounds when zoomed).
    juce::Rectangle<float> getShownArea() const;
    juce::Rectangle<float> getPictureArea() const;

    void mouseExit (const juce::MouseEvent& event) override;
    void mouseDown (const juce::MouseEvent& event) override;
    void mouseDrag (const juce::MouseEvent& event) override;
    void mouseUp (const juce::MouseEvent& event) override;
    void mouseWheelMove (const juce::MouseEvent& event, const juce::MouseWheelDetails& wheel) override;
    void paint (juce::Graphics& g) override;

    // Zoom and clip after a wheel step of the given delta; pure so that the maths can be checked.
    static float zoomAfterWheel (float zoom, float wheelDeltaY);
    static juce::Rectangle<int> clipForZoom (float zoom, int width, int height);
    static juce::Rectangle<int> clipAfterDrag (juce::Rectangle<int> clip, juce::Point<int> delta, int width, int height);

    float getZoom() const noexcept { return zoom; }
    juce::Rectangle<int> getClip() const noexcept { return clip; }
    const juce::Image& getSourceImage() const noexcept { return sourceImage; }
    bool isHorizontalScrollInverted() const noexcept { return invertHorizontal; }
    bool isVerticalScrollInverted() const noexcept { return invertVertical; }

private:
    void showClip();

    juce::Image sourceImage;
    bool restartDrag = true;
    float zoom = 0.0f;
    juce::Point<int> lastPointer;
    bool invertHorizontal = true;
    bool invertVertical = true;
    juce::Rectangle<int> clip;
    // The part of the picture on screen: all of it, or the clip when zoomed.
    juce::Rectangle<int> shownArea;
    rigshot::SharedMarks marks;
    bool marksShown = true;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (ZoomedImageComponent)
};

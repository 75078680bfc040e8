#pragma once

#include <juce_gui_basics/juce_gui_basics.h>

// Shows a picture fitted to its bounds, with wheel zoom and drag panning of the zoomed part.
class ZoomedImageComponent : public juce::ImageComponent
{
public:
    ZoomedImageComponent() = default;
    ~ZoomedImageComponent() override = default;

    void setInvertScroll (bool invertHorizontal, bool invertVertical);
    void setImage (const juce::Image& newImage);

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

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (ZoomedImageComponent)
};

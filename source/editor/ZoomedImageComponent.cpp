/*
 * Shows a private copy of a picture that can be zoomed with the wheel and panned by dragging. The
 * wheel sets zoom, clipForZoom turns it into a clip in picture pixels, and showClip hands the base
 * image component either the whole picture or that clip; drags move the clip through
 * clipAfterDrag. shownArea records which part is on screen. getShownArea and getPictureArea map
 * that part to component coordinates, so paint can lay the marks over the whole picture, cut at
 * the part shown.
 */
#include "editor/ZoomedImageComponent.h"

#include "editor/MarksPainter.h"

void ZoomedImageComponent::setInvertScroll (bool horizontal, bool vertical)
{
    invertHorizontal = horizontal;
    invertVertical = vertical;
}

void ZoomedImageComponent::setImage (const juce::Image& newImage)
{
    // A private copy: the caller's picture may be rotated or replaced while it is shown.
    sourceImage = newImage.createCopy();
    // Zoom and clip are not reset here; only the part shown goes back to the whole new picture.
    shownArea = sourceImage.getBounds();
    juce::ImageComponent::setImage (sourceImage);
}

void ZoomedImageComponent::setMarks (rigshot::SharedMarks newMarks, bool shown)
{
    marks = std::move (newMarks);
    marksShown = shown;
    repaint();
}

void ZoomedImageComponent::setMarksShown (bool shown)
{
    marksShown = shown;
    repaint();
}

juce::Rectangle<float> ZoomedImageComponent::getShownArea() const
{
    // The placement fits the shown part, taken at origin zero, into the component's bounds.
    return getImagePlacement().appliedTo (shownArea.withZeroOrigin().toFloat(), getLocalBounds().toFloat());
}

juce::Rectangle<float> ZoomedImageComponent::getPictureArea() const
{
    if (shownArea.isEmpty())
        return {};

    // Where the image component draws the part shown, scaled back out to the whole picture.
    const auto drawn = getShownArea();
    // Example: a 1000-pixel-wide clip drawn 500 wide gives a scale of 0.5. A clip starting at x
    // 200 then puts the picture's left edge 100 to the left of where the clip is drawn.
    const auto scale = drawn.getWidth() / (float) shownArea.getWidth();
    return { drawn.getX() - (float) shownArea.getX() * scale,
             drawn.getY() - (float) shownArea.getY() * scale,
             (float) sourceImage.getWidth() * scale,
             (float) sourceImage.getHeight() * scale };
}

float ZoomedImageComponent::zoomAfterWheel (float currentZoom, float wheelDeltaY)
{
    // Each unit of wheel delta moves the zoom by 0.125, kept between 0 (the whole picture) and
    // 0.8. From 0, a delta of 1 gives 0.125.
    const auto z = currentZoom + 0.125f * wheelDeltaY;
    return juce::jlimit (0.0f, 0.8f, z);
}

juce::Rectangle<int> ZoomedImageComponent::clipForZoom (float z, int width, int height)
{
    if (z <= 0.0f)
        return { 0, 0, width, height };

    // The remaining share is computed in single precision, as at the 0.8 stop.
    const float remaining = 1.0f - z;
    // Example: zoom 0.5 on a 1000 by 800 picture gives a clip at 225, 180, sized 500 by 400. The
    // offset is 0.45 of the zoom rather than half of what is removed, so the clip sits a little
    // left of and above the centre.
    return { (int) ((double) z * 0.45 * (double) width),
             (int) ((double) z * 0.45 * (double) height),
             (int) ((double) width * (double) remaining),
             (int) ((double) height * (double) remaining) };
}

juce::Rectangle<int> ZoomedImageComponent::clipAfterDrag (juce::Rectangle<int> current, juce::Point<int> delta, int width, int height)
{
    // The clip moves against the delta and is held at the top and left edges first; the right and
    // bottom checks then pull it back inside the picture.
    auto x = juce::jmax (0, (int) ((float) current.getX() - (float) delta.x));
    auto y = juce::jmax (0, (int) ((float) current.getY() - (float) delta.y));

    if (x + current.getWidth() > width)
        x = width - current.getWidth();

    if (y + current.getHeight() > height)
        y = height - current.getHeight();

    return current.withPosition (x, y);
}

void ZoomedImageComponent::showClip()
{
    if (! sourceImage.isValid())
        return;

    // With no zoom the whole picture is shown, whatever the clip still holds.
    shownArea = zoom <= 0.0f ? sourceImage.getBounds() : clip;

    if (zoom <= 0.0f)
        juce::ImageComponent::setImage (sourceImage);
    else
        juce::ImageComponent::setImage (sourceImage.getClippedImage (clip));

    repaint();
}

void ZoomedImageComponent::mouseExit (const juce::MouseEvent&)
{
    restartDrag = true;
}

void ZoomedImageComponent::mouseUp (const juce::MouseEvent&)
{
    restartDrag = true;
}

void ZoomedImageComponent::mouseDown (const juce::MouseEvent& event)
{
    // A press starts the drag from here. mouseExit and mouseUp set restartDrag, so that the first
    // drag event after them only takes the pointer's position instead of jumping.
    restartDrag = false;
    lastPointer = event.getPosition();
}

void ZoomedImageComponent::mouseDrag (const juce::MouseEvent& event)
{
    if (zoom <= 0.0f)
        return;

    const auto pointer = event.getPosition();

    if (restartDrag)
    {
        restartDrag = false;
        lastPointer = pointer;
        return;
    }

    // Inverted (the default), dragging right by 10 gives a delta of 10 and moves the clip 10
    // pixels left, so the picture follows the pointer. Not inverted, the clip moves right instead.
    const juce::Point<int> delta{ invertHorizontal ? pointer.x - lastPointer.x : lastPointer.x - pointer.x,
                                  invertVertical ? pointer.y - lastPointer.y : lastPointer.y - pointer.y };

    clip = clipAfterDrag (clip, delta, sourceImage.getWidth(), sourceImage.getHeight());
    lastPointer = pointer;
    showClip();
}

void ZoomedImageComponent::mouseWheelMove (const juce::MouseEvent&, const juce::MouseWheelDetails& wheel)
{
    zoom = zoomAfterWheel (zoom, wheel.deltaY);
    // The clip is recomputed from the zoom alone, so a wheel step drops any panning done before
    // it.
    clip = clipForZoom (zoom, sourceImage.getWidth(), sourceImage.getHeight());
    showClip();
}

void ZoomedImageComponent::paint (juce::Graphics& g)
{
    juce::ImageComponent::paint (g);

    if (! marksShown || ! hasMarks())
        return;

    // Marks are laid out against the whole picture's area, which extends past the component when
    // zoomed, so each mark lands where it lies in the picture.
    const auto picture = getPictureArea();

    if (picture.isEmpty())
        return;

    // A label may reach beyond the picture, as in the page; zoomed in, marks end at the edge of
    // the part shown, where the rest of the picture is not.
    juce::Graphics::ScopedSaveState saved (g);

    if (shownArea != sourceImage.getBounds())
        g.reduceClipRegion (getShownArea().getSmallestIntegerContainer());

    MarksPainter::paint (g, *marks, picture);
}

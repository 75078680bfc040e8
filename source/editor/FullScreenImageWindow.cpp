#include "editor/FullScreenImageWindow.h"

#include <utility>

FullScreenImageWindow::FullScreenImageWindow()
{
    setWantsKeyboardFocus (true);
    setAlwaysOnTop (true);
    content.setInterceptsMouseClicks (false, true);
    content.onResize = [this]
    {
        auto bounds = content.getLocalBounds();
        caption.setBounds (bounds.removeFromBottom (juce::jmin (40, content.getHeight())));
        imageView.setBounds (bounds);
        marksToggle.setBounds (content.getLocalBounds().removeFromTop (44).removeFromRight (132).reduced (8));
    };
    addAndMakeVisible (content);
    content.addAndMakeVisible (imageView);
    // Double-clicks on the picture close the window. The picture gets its own wheel and drag
    // events already; forwarding the window's to it as well made every wheel notch count twice.
    imageView.addMouseListener (this, true);

    caption.setJustificationType (juce::Justification::centred);
    caption.setColour (juce::Label::textColourId, juce::Colours::white);
    caption.setColour (juce::Label::backgroundColourId, juce::Colours::transparentBlack);
    content.addAndMakeVisible (caption);

    marksToggle.setColour (juce::TextButton::buttonColourId, juce::Colours::black.withAlpha (0.6f));
    marksToggle.setColour (juce::TextButton::textColourOffId, juce::Colours::white);
    marksToggle.setWantsKeyboardFocus (false);
    marksToggle.onClick = [this]
    { toggleMarks(); };
    content.addChildComponent (marksToggle);
}

FullScreenImageWindow::~FullScreenImageWindow()
{
    imageView.removeMouseListener (this);

    if (isOnDesktop())
        removeFromDesktop();
}

void FullScreenImageWindow::mouseDoubleClick (const juce::MouseEvent&)
{
    hide();
}

void FullScreenImageWindow::paint (juce::Graphics& g)
{
    g.fillAll (juce::Colours::black);
}

bool FullScreenImageWindow::keyPressed (const juce::KeyPress& key)
{
    if (key == juce::KeyPress::escapeKey)
    {
        hide();
        return true;
    }

    const auto isM = [] (juce::juce_wchar c)
    { return c == 'm' || c == 'M'; };

    if (imageView.hasMarks() && ! key.getModifiers().isCommandDown() && (isM ((juce::juce_wchar) key.getKeyCode()) || isM (key.getTextCharacter())))
    {
        toggleMarks();
        return true;
    }

    return false;
}

void FullScreenImageWindow::resized()
{
    content.setTransform (juce::AffineTransform::scale ((float) scale));
    content.setBounds (getLocalBounds().toDouble().withSize (getWidth() / scale, getHeight() / scale).toNearestInt());
}

void FullScreenImageWindow::setScale (double newScale)
{
    if (std::exchange (scale, newScale) != newScale)
        resized();
}

void FullScreenImageWindow::toggleMarks()
{
    imageView.setMarksShown (! imageView.areMarksShown());
    updateMarksToggle();
}

void FullScreenImageWindow::updateMarksToggle()
{
    marksToggle.setButtonText (imageView.areMarksShown() ? "Hide marks" : "Show marks");
    marksToggle.setVisible (imageView.hasMarks());
}

void FullScreenImageWindow::showWithImage (const juce::Image& image, bool invertHorizontal, bool invertVertical, rigshot::SharedMarks marks, bool marksShown)
{
    imageView.setInvertScroll (invertHorizontal, invertVertical);
    imageView.setImage (image);
    imageView.setMarks (std::move (marks), marksShown);
    updateMarksToggle();

    if (! isOnDesktop())
        addToDesktop (0, nullptr);

    if (const auto* display = juce::Desktop::getInstance().getDisplays().getPrimaryDisplay())
        setBounds (display->totalArea);

    setVisible (true);
    toFront (true);
    grabKeyboardFocus();
}

void FullScreenImageWindow::hide()
{
    setVisible (false);
}

#pragma once

#include "editor/ZoomedImageComponent.h"

// A borderless, always-on-top window over the primary display that shows one picture, and its
// marks unless they are hidden (the button in the corner, or the M key, as the page's toggle).
class FullScreenImageWindow : public juce::Component
{
public:
    FullScreenImageWindow();
    ~FullScreenImageWindow() override;

    void mouseDoubleClick (const juce::MouseEvent& event) override;
    void paint (juce::Graphics& g) override;
    bool keyPressed (const juce::KeyPress& key) override;
    void resized() override;

    void showWithImage (const juce::Image& image, bool invertHorizontal, bool invertVertical, rigshot::SharedMarks marks = nullptr, bool marksShown = true);
    void hide();
    void toggleMarks();
    // Device pixels per logical pixel, as the editor is drawn: the caption and the button grow
    // with it, and the picture keeps every device pixel of the screen.
    void setScale (double newScale);
    double getScale() const noexcept { return scale; }

    ZoomedImageComponent& getImageView() noexcept { return imageView; }
    juce::Button& getMarksToggle() noexcept { return marksToggle; }

private:
    void updateMarksToggle();

    // Everything the window shows, drawn at the window's scale.
    struct Content : public juce::Component
    {
        std::function<void()> onResize;
        void resized() override { onResize(); }
    };

    Content content;
    double scale = 1.0;
    ZoomedImageComponent imageView;
    juce::Label caption;
    juce::TextButton marksToggle;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (FullScreenImageWindow)
};

#pragma once

#include "editor/ZoomedImageComponent.h"

// A borderless, always-on-top window over the primary display that shows one picture.
class FullScreenImageWindow : public juce::Component
{
public:
    FullScreenImageWindow();
    ~FullScreenImageWindow() override;

    void mouseDoubleClick (const juce::MouseEvent& event) override;
    void paint (juce::Graphics& g) override;
    bool keyPressed (const juce::KeyPress& key) override;
    void resized() override;

    void showWithImage (const juce::Image& image, bool invertHorizontal, bool invertVertical);
    void hide();

    ZoomedImageComponent& getImageView() noexcept { return imageView; }

private:
    ZoomedImageComponent imageView;
    juce::Label caption;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (FullScreenImageWindow)
};

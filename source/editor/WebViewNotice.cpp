/*
 * Draws a notice panel in place of the page. show records the reason and makes the panel visible;
 * paint asks linesFor for that reason's text and draws the first line as a bold heading with the
 * rest as smaller lines beneath it. traceName gives each reason a fixed name.
 */
#include "editor/WebViewNotice.h"

WebViewNotice::WebViewNotice()
{
    setComponentID ("webViewNotice");
    // Neither the notice nor any child takes clicks, so they reach whatever lies beneath it.
    setInterceptsMouseClicks (false, false);
}

void WebViewNotice::show (Reason newReason)
{
    reason = newReason;
    setVisible (true);
    repaint();
}

juce::StringArray WebViewNotice::linesFor (Reason reason)
{
    juce::StringArray lines;

    if (reason == Reason::webViewUnavailable)
        lines.add ("Rigshot's window needs WebKitGTK, which is not installed.");
    else
        lines.add ("Rigshot's window could not start its page.");

    lines.add ("Install the web view with:  sudo apt install libwebkit2gtk-4.1-0");
    lines.add ("then close and open this window again.");
    lines.add ("Pictures sent from the phone still arrive and are saved with the project.");
    return lines;
}

juce::String WebViewNotice::traceName (Reason reason)
{
    return reason == Reason::webViewUnavailable ? "webViewUnavailable" : "pageDidNotStart";
}

void WebViewNotice::paint (juce::Graphics& g)
{
    g.fillAll (juce::Colour (0xff1d232a));
    const auto lines = linesFor (reason);
    // The box is at most 640 wide and 160 high, centred inside a 32-pixel margin. A 40-pixel
    // heading plus three 28-pixel lines come to 124, which fits.
    auto area = getLocalBounds().reduced (32).withSizeKeepingCentre (juce::jmin (getWidth() - 64, 640), 160);

    g.setColour (juce::Colours::white);
    g.setFont (juce::FontOptions (20.0f, juce::Font::bold));
    g.drawFittedText (lines[0], area.removeFromTop (40), juce::Justification::centredLeft, 2);

    g.setColour (juce::Colour (0xffc8ccd2));
    g.setFont (juce::FontOptions (15.0f));

    for (int i = 1; i < lines.size(); ++i)
        g.drawFittedText (lines[i], area.removeFromTop (28), juce::Justification::centredLeft, 1);
}

// The editor on scaled displays and beside a DAW's keyboard, in our host under Xvfb: its window
// is the logical size times the scale, the page draws at that scale and stays sharp, and keys the
// page does not use reach the host's window.
#include "HostedPlugin.h"
#include "PageScript.h"

#include "support/FakeCloud.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <thread>

using namespace host_testing;

namespace
{
    // The page tells how it is drawn once it shows the local view, and every key it sees.
    constexpr auto pageReport = R"js(
run(async () => {
  await until('local', () => byId('add-pictures'))
  const add = byId('add-pictures').getBoundingClientRect()
  const inside = add.right <= window.innerWidth && add.bottom <= window.innerHeight
  await report(`drawn-${window.devicePixelRatio}-${window.innerWidth}x${window.innerHeight}-${inside ? 'whole' : 'cut'}`)
  const title = byId('track-title').getBoundingClientRect()
  await report(`title-at-${Math.round(title.left + title.width / 2)}-${Math.round(title.top + title.height / 2)}`)
  window.addEventListener('keydown', (event) => {
    report(`key-${event.code}-${document.activeElement === byId('track-title') ? 'field' : 'page'}`)
  })
  byId('track-title').addEventListener('input', (event) => report(`title-${JSON.stringify(event.target.value)}`))
})
)js";

    // Runs a program with the test's display and waits for it; its output, or empty on failure.
    juce::String run (const juce::StringArray& command)
    {
        juce::ChildProcess process;

        if (! process.start (command))
            return {};

        const auto output = process.readAllProcessOutput();
        return process.waitForProcessToFinish (20000) && process.getExitCode() == 0 ? output : juce::String();
    }

    // The size of an X window in device pixels, as the X server has it.
    juce::Point<int> windowSize (juce::ComponentPeer& peer)
    {
        const auto info = run ({ "xwininfo", "-id", juce::String ((juce::pointer_sized_uint) peer.getNativeHandle()) });
        const auto field = [&info] (const char* name)
        { return info.fromFirstOccurrenceOf (name, false, false).upToFirstOccurrenceOf ("\n", false, false).trim().getIntValue(); };
        return { field ("Width:"), field ("Height:") };
    }

    // How steep the picture's edges are: the mean squared step between horizontal neighbours
    // over the mean step, in grey levels. A glyph drawn at the screen's resolution changes from
    // ink to paper within a pixel; the same glyph drawn smaller and enlarged spreads each change
    // over two, which halves this.
    double edgeSteepness (const juce::Image& image)
    {
        const juce::Image::BitmapData pixels (image, juce::Image::BitmapData::readOnly);
        double sum = 0.0, squares = 0.0;

        for (int y = 0; y < image.getHeight(); ++y)
        {
            for (int x = 1; x < image.getWidth(); ++x)
            {
                const auto step = std::abs ((double) pixels.getPixelColour (x, y).getBrightness() - pixels.getPixelColour (x - 1, y).getBrightness()) * 255.0;
                sum += step;
                squares += step * step;
            }
        }

        return sum > 0.0 ? squares / sum : 0.0;
    }

    juce::Image loadScreenshot (const juce::String& name)
    {
        const auto folder = juce::File (juce::SystemStats::getEnvironmentVariable ("RIGSHOT_TEST_ARTIFACTS", "/tmp"));
        return juce::ImageFileFormat::loadFrom (folder.getChildFile (name));
    }

    // What a desktop scale (RIGSHOT_TEST_DESKTOP_SCALE, as scripts/run-gui-test's display was set
    // up) should give.
    double desktopScale()
    {
        return juce::SystemStats::getEnvironmentVariable ("RIGSHOT_TEST_DESKTOP_SCALE", "1").getDoubleValue();
    }

    class HostScreens : public HostedPlugin
    {
    protected:
        // Opens the editor at the host's content scale and returns what the page reported.
        juce::String openAndWaitForThePage (float contentScale)
        {
            auto& cloud = testing_support::FakeCloud::get();
            cloud.reset();
            openEditor (contentScale);
            EXPECT_TRUE (pageReached (cloud, "drawn-", std::chrono::seconds (60))) << pageSteps (cloud).joinIntoString (", ");

            for (const auto& step : pageSteps (cloud))
                if (step.startsWith ("drawn-"))
                    return step.fromFirstOccurrenceOf ("drawn-", false, false);

            return {};
        }

        juce::Point<int> editorWindowSize()
        {
            return runOnMessageThread ([this]
                                       { return window != nullptr && window->getPeer() != nullptr ? windowSize (*window->getPeer()) : juce::Point<int>(); });
        }

        // The part of the screenshot the editor's window covers.
        juce::Image editorArea (const juce::Image& screen)
        {
            const auto area = runOnMessageThread ([this]
                                                  {
                                                      auto* peer = window->getPeer();
                                                      return (peer->getBounds().toDouble() * peer->getPlatformScaleFactor()).toNearestInt(); });
            return screen.getClippedImage (area);
        }

        bool keyReached (const juce::String& description, int count, std::chrono::milliseconds timeout)
        {
            return waitUntil ([&]
                              {
                                  const auto keys = window->getKeysReceived();
                                  return std::count (keys.begin(), keys.end(), description) >= count; },
                              timeout);
        }
    };
} // namespace

TEST_F (HostScreens, windowAndPageFollowTheScale)
{
    ScopedPageScript pageScript (pageReport, testing_support::FakeCloud::get());
    const auto scale = desktopScale();

    // The host gives no scale: the desktop's is taken. The page keeps its logical size and
    // draws at the scale (a whole one is the page's device pixel ratio).
    const auto drawn = openAndWaitForThePage (1.0f);
    EXPECT_EQ (drawn, juce::String (juce::roundToInt (scale)) + "-850x650-whole");
    EXPECT_EQ (editorWindowSize(), juce::Point<int> (juce::roundToInt (850 * scale), juce::roundToInt (650 * scale)));
    std::this_thread::sleep_for (std::chrono::seconds (2));
    const auto desktopName = "host-scale-desktop-" + juce::String (juce::roundToInt (scale * 100)) + ".png";
    screenshot (desktopName);
    const auto atDesktopScale = editorArea (loadScreenshot (desktopName));
    closeEditor();

    // A host that gives its content scale has it, whatever the desktop says.
    const auto hosted = openAndWaitForThePage (2.0f);
    EXPECT_EQ (hosted, "2-850x650-whole");
    EXPECT_EQ (editorWindowSize(), juce::Point<int> (1700, 1300));
    std::this_thread::sleep_for (std::chrono::seconds (2));
    screenshot ("host-scale-content-200.png");
    const auto sharp = editorArea (loadScreenshot ("host-scale-content-200.png"));
    closeEditor();

    // Sharp: the page drawn at twice the resolution has edges as steep as at its own, where the
    // same page enlarged from half the resolution (what a blurred page looks like) has not.
    ASSERT_TRUE (atDesktopScale.isValid() && sharp.isValid());

    if (scale == 1.0)
    {
        ASSERT_EQ (sharp.getBounds(), atDesktopScale.getBounds() * 2);
        const auto enlarged = atDesktopScale.rescaled (sharp.getWidth(), sharp.getHeight(), juce::Graphics::mediumResamplingQuality);
        EXPECT_GT (edgeSteepness (sharp), 1.4 * edgeSteepness (enlarged))
            << "sharp " << edgeSteepness (sharp) << ", enlarged " << edgeSteepness (enlarged) << ", at its own resolution " << edgeSteepness (atDesktopScale);
    }
}

TEST_F (HostScreens, keysThePageDoesNotUseReachTheHost)
{
    auto& cloud = testing_support::FakeCloud::get();
    cloud.reset();
    ScopedPageScript pageScript (pageReport, cloud);
    openEditor();
    ASSERT_TRUE (pageReached (cloud, "drawn-", std::chrono::seconds (60))) << pageSteps (cloud).joinIntoString (", ");

    ASSERT_TRUE (pageReached (cloud, "title-at-", std::chrono::seconds (10))) << pageSteps (cloud).joinIntoString (", ");
    const auto titleAt = juce::StringArray::fromTokens (pageSteps (cloud).joinIntoString (",").fromFirstOccurrenceOf ("title-at-", false, false).upToFirstOccurrenceOf (",", false, false), "-", {});
    const auto topLeft = runOnMessageThread ([this]
                                             { return window->getScreenPosition(); });
    const auto click = [&] (int x, int y)
    { run ({ "xdotool", "mousemove", juce::String (topLeft.x + x), juce::String (topLeft.y + y), "click", "1" }); };

    // The user clicks an empty part of the page (where the pictures would be) and presses space.
    click (150, 400);
    std::this_thread::sleep_for (std::chrono::milliseconds (500));
    run ({ "xdotool", "key", "space" });

    ASSERT_TRUE (pageReached (cloud, "key-Space-page", std::chrono::seconds (10))) << pageSteps (cloud).joinIntoString (", ");
    EXPECT_TRUE (keyReached ("spacebar", 1, std::chrono::seconds (10)))
        << "the host heard " << window->getKeysReceived().joinIntoString (", ");

    // In a text field the page keeps the key: the field gets it, the host does not.
    click (titleAt[0].getIntValue(), titleAt[1].getIntValue());
    std::this_thread::sleep_for (std::chrono::milliseconds (500));
    run ({ "xdotool", "key", "space" });

    ASSERT_TRUE (pageReached (cloud, "key-Space-field", std::chrono::seconds (10))) << pageSteps (cloud).joinIntoString (", ");
    EXPECT_TRUE (pageReached (cloud, "title-", std::chrono::seconds (10))) << pageSteps (cloud).joinIntoString (", ");
    // A key passed on reaches the host within a moment of the page's seeing it.
    std::this_thread::sleep_for (std::chrono::seconds (2));
    EXPECT_FALSE (keyReached ("spacebar", 2, std::chrono::milliseconds (0)));
}

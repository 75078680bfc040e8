// Marks in the real page in our host: what the page sends over the bridge is kept, turned with its
// picture, saved with the project and shown again when it reopens, in the page and full screen.
#include "HostedPlugin.h"
#include "PageScript.h"

#include "support/FakeCloud.h"
#include "support/TestPictures.h"

#include <gtest/gtest.h>

#include <thread>

using namespace host_testing;

namespace
{
    // A small amplifier's front panel: six knobs in a row, for marks to point at.
    juce::MemoryBlock amplifierPhoto()
    {
        juce::Image panel (juce::Image::RGB, 1200, 800, true);
        juce::Graphics g (panel);
        g.fillAll (juce::Colour (0xff2b2118));
        g.setColour (juce::Colour (0xffc9b27c));
        g.fillRoundedRectangle (60.0f, 80.0f, 1080.0f, 280.0f, 24.0f);

        for (int i = 0; i < 6; ++i)
        {
            const auto centre = juce::Point<float> (1200.0f * (0.22f + 0.11f * (float) i), 800.0f * 0.22f);
            g.setColour (juce::Colour (0xff151515));
            g.fillEllipse (juce::Rectangle<float> (90.0f, 90.0f).withCentre (centre));
            g.setColour (juce::Colours::white);
            g.drawLine ({ centre, centre.translated (0.0f, -40.0f) }, 5.0f);
        }

        g.setColour (juce::Colour (0xff3a3a3a));
        g.fillRect (120, 420, 960, 320);
        return testing_support::encodeJpeg (panel);
    }

    // Keeps the marks documents the plug-in sends.
    constexpr auto bridgeHelpers = R"js(
let lastMarks = null
window.__JUCE__.backend.addEventListener('marksUpdate', (text) => { lastMarks = JSON.parse(text) })
const shownId = () => byId('local-pictures')?.querySelector('[data-testid="picture"]')?.dataset.pictureId
const marksDrawn = () => document.querySelectorAll('[data-testid="mark"]').length
const pinOf = (marks) => (marks?.[shownId()] ?? []).find((mark) => mark.kind === 'pin')?.points[0].join(',')
const widthIs = (width) => () => window.innerWidth === width
)js";

    // A suite of its own, run beside the others (ctest host-marks).
    class HostMarks : public HostedPlugin
    {
    };
} // namespace

TEST_F (HostMarks, marksFromThePageAreKeptTurnedAndReopened)
{
    auto& cloud = testing_support::FakeCloud::get();
    cloud.reset();

    // The test resizes the window between the steps and takes a screenshot at each: the page goes
    // on when it sees its new width.
    ScopedPageScript pageScript (juce::String (bridgeHelpers) + R"js(
run(async () => {
  await until('picture', () => loads(shownPictureUrl('local-pictures')), 60000)
  const marks = [
    { kind: 'ellipse', points: [[0.395, 0.15], [0.485, 0.29]], color: '#fdd835', width: 2 },
    { kind: 'arrow', points: [[0.3, 0.55], [0.42, 0.31]], color: '#fdd835', width: 2, text: 'Bright on' },
    { kind: 'knob', points: [[0.66, 0.22]], color: '#43a047', width: 2, value: '2:30', text: 'Master' },
    { kind: 'pin', points: [[0.25, 0.1]], color: '#e53935', width: 2, number: 1 },
    { kind: 'text', points: [[0.18, 0.76]], color: '#ffffff', width: 2, text: 'Cab: 57 off-axis' },
  ]
  // A damaged list is refused and changes nothing.
  await report('refused-' + (await native('setPictureMarks', shownId(), '[{"kind":"pin"}]')))
  await report('kept-' + (await native('setPictureMarks', shownId(), JSON.stringify(marks))))
  await until('drawn', () => marksDrawn() === marks.length)
  await report('shown-850')
  await until('narrow', widthIs(600))
  await report('shown-600')
  await until('wide', widthIs(850))
  byId('annotate').click()
  await until('drawing', () => byId('marks-toolbar'))
  await report('drawing-850')
  await until('narrow again', widthIs(600))
  await report('drawing-600')
  await until('wide again', widthIs(850))
  window.dispatchEvent(new KeyboardEvent('keydown', { key: 'Escape', bubbles: true }))
  await until('left', () => !byId('marks-toolbar'))
  byId('rotate-right').click()
  await until('turned', () => pinOf(lastMarks) === '0.9,0.25')
  await report('turned-' + pinOf(lastMarks))
})
)js",
                                 cloud);

    const auto port = reloadAndFindNewReceiver();
    ASSERT_NE (port, 0);
    traceFile().deleteFile();
    openEditor();
    ASSERT_TRUE (pageAnswered());

    EXPECT_EQ (postPicture (port, "amp", amplifierPhoto(), "Plexi"), "HTTP/1.1 200 OK\r\nContent-Length: 2\r\n\r\nOK");

    const auto resize = [this] (int width, int height)
    {
        runOnMessageThread ([this, width, height]
                            {
                                host.getInstance()->getActiveEditor()->setSize (width, height);
                                return true; });
    };
    const auto shoot = [&] (const char* step, const char* name)
    {
        const auto reached = pageReached (cloud, step, std::chrono::seconds (60));
        EXPECT_TRUE (reached) << pageSteps (cloud).joinIntoString (", ");

        if (reached)
        {
            // The web view paints a moment after the page's change.
            std::this_thread::sleep_for (std::chrono::seconds (1));
            screenshot (name);
        }

        return reached;
    };

    ASSERT_TRUE (shoot ("shown-850", "host-marks-shown-850x650.png"));
    EXPECT_TRUE (pageSteps (cloud).contains ("refused-false")) << pageSteps (cloud).joinIntoString (", ");
    EXPECT_TRUE (pageSteps (cloud).contains ("kept-true")) << pageSteps (cloud).joinIntoString (", ");
    resize (600, 500);
    ASSERT_TRUE (shoot ("shown-600", "host-marks-shown-600x500.png"));
    resize (850, 650);
    ASSERT_TRUE (shoot ("drawing-850", "host-marks-drawing-850x650.png"));
    resize (600, 500);
    ASSERT_TRUE (shoot ("drawing-600", "host-marks-drawing-600x500.png"));
    resize (850, 650);

    // Turned with its picture by the plug-in, in one step.
    ASSERT_TRUE (pageReached (cloud, "turned-", std::chrono::seconds (60))) << pageSteps (cloud).joinIntoString (", ");
    EXPECT_TRUE (pageSteps (cloud).contains ("turned-0.9,0.25"));

    // Saved with the project and reopened: the page is handed the turned marks at once, and the
    // full-screen viewer draws them over the picture.
    pageScript.replace (juce::String (bridgeHelpers) + R"js(
run(async () => {
  const initial = JSON.parse(window.__JUCE__.initialisationData.marks[0])
  await until('picture', () => loads(shownPictureUrl('local-pictures')), 60000)
  await until('drawn', () => marksDrawn() === 5)
  await report('reopened-' + pinOf(initial))
  byId('fullscreen').click()
  await report('viewer')
})
)js");
    const auto state = host.saveState();
    reload();
    host.restoreState (state);
    traceFile().deleteFile();
    openEditor();
    EXPECT_GT (lastTracedSize ("init marks"), 100);
    ASSERT_TRUE (pageAnswered());
    ASSERT_TRUE (pageReached (cloud, "viewer", std::chrono::seconds (60))) << pageSteps (cloud).joinIntoString (", ");
    EXPECT_TRUE (pageSteps (cloud).contains ("reopened-0.9,0.25")) << pageSteps (cloud).joinIntoString (", ");
    EXPECT_TRUE (waitUntil ([]
                            { return tracedCount ("call openInFullscreen") > 0; },
                            std::chrono::seconds (10)));

    // The viewer decodes the picture on a worker before it shows it.
    std::this_thread::sleep_for (std::chrono::seconds (3));
    screenshot ("host-marks-fullscreen.png");
    pageScript.stop();
}

/*
 * Tests the zoomed picture view and the full-screen viewer built on it. The view's wheel steps,
 * zoom clip and drag limits are checked as plain functions; its pointer-following drag and its
 * private copy of the picture are checked on a live component. The editor's openInFullscreen and
 * closeFullscreen native functions then drive the viewer: closing, a decode that ends after a
 * close, scroll defaults, a wheel notch, a scaled decode of a very large photo, and drawing and
 * hiding marks. Pictures are decoded off the message thread, so each test polls with waitUntil and
 * reads component state inside onMessageThread. The LargePictures fixture saves and reopens states
 * holding huge photos and checks that an oversized PNG is refused.
 */
#include "editor/MarksPainter.h"
#include "editor/PluginEditor.h"
#include "local/LocalPictureFiles.h"
#include "local/LocalPictureStore.h"
#include "picture/PictureDecoding.h"
#include "picture/PictureFormats.h"
#include "state/SharedSettings.h"
#include "support/HeldPictures.h"
#include "support/ProcessorFixture.h"
#include "support/TestPictures.h"

using namespace testing_support;

namespace
{
    // The event and originating component are both the given component, so the position is local
    // to it; both timestamps are now, and clicks sets the click count (2 for a double-click).
    juce::MouseEvent mouseAt (juce::Component& component, juce::Point<int> position, int clicks = 1)
    {
        return juce::MouseEvent (juce::Desktop::getInstance().getMainMouseSource(), position.toFloat(), {}, juce::MouseInputSource::defaultPressure, 0.0f, 0.0f, 0.0f, 0.0f, &component, &component, juce::Time::getCurrentTime(), position.toFloat(), juce::Time::getCurrentTime(), clicks, false);
    }

    // The empty braces zero every field, so only deltaY is set: not reversed, not smooth, not
    // inertial.
    juce::MouseWheelDetails wheel (float deltaY)
    {
        juce::MouseWheelDetails details{};
        details.deltaY = deltaY;
        return details;
    }

    // Tests that open windows skip when DISPLAY is empty, since they need an X server.
    bool hasDisplay()
    {
        return juce::SystemStats::getEnvironmentVariable ("DISPLAY", {}).isNotEmpty();
    }
} // namespace

// Each row is the zoom before, the wheel delta and the zoom after. A delta of 1 is one step of
// 0.125, and a delta of -2 from 0.5 gives 0.25, two steps down. Upward steps stop at 0.8, even
// from 0.75, and downward steps stop at 0.
TEST (ZoomedImage, wheelStepsAndClipsFollowTheTable)
{
    const struct
    {
        float zoom, delta, expectedZoom;
    } steps[] = {
        { 0.0f, 1.0f, 0.125f },
        { 0.125f, 1.0f, 0.25f },
        { 0.75f, 1.0f, 0.8f },
        { 0.8f, 1.0f, 0.8f },
        { 0.125f, -1.0f, 0.0f },
        { 0.0f, -1.0f, 0.0f },
        { 0.5f, -2.0f, 0.25f },
    };

    for (const auto& step : steps)
        EXPECT_FLOAT_EQ (ZoomedImageComponent::zoomAfterWheel (step.zoom, step.delta), step.expectedZoom) << step.zoom << " " << step.delta;

    // In every row the clip is (1 - zoom) of each side in size, and its corner lies at 0.45 × zoom
    // of each side. At 0.25 the clip is 0.75 × 1000 = 750 wide, and its corner is at 0.1125 × 1000
    // = 112 across and 0.1125 × 800 = 90 down.
    const struct
    {
        float zoom;
        juce::Rectangle<int> clip;
    } clips[] = {
        { 0.0f, { 0, 0, 1000, 800 } },
        { 0.25f, { 112, 90, 750, 600 } },
        { 0.5f, { 225, 180, 500, 400 } },
        { 0.8f, { 360, 288, 199, 159 } }, // 1 - 0.8 in single precision is just under 0.2
    };

    for (const auto& c : clips)
        EXPECT_EQ (ZoomedImageComponent::clipForZoom (c.zoom, 1000, 800), c.clip) << c.zoom;
}

TEST (ZoomedImage, draggingStaysInsideThePicture)
{
    // A drag moves the clip against the pointer: a move of (30, -20) takes the corner from (100,
    // 100) to (70, 120). A large move is held at the picture's edges: (0, 0) at one end, and (1000
    // - 500, 800 - 400) = (500, 400) at the other.
    const juce::Rectangle<int> clip{ 100, 100, 500, 400 };
    EXPECT_EQ (ZoomedImageComponent::clipAfterDrag (clip, { 30, -20 }, 1000, 800), clip.withPosition (70, 120));
    EXPECT_EQ (ZoomedImageComponent::clipAfterDrag (clip, { 500, 500 }, 1000, 800), clip.withPosition (0, 0));
    EXPECT_EQ (ZoomedImageComponent::clipAfterDrag (clip, { -900, -900 }, 1000, 800), clip.withPosition (500, 400));
}

TEST (ZoomedImage, thePictureFollowsThePointerByDefault)
{
    // A component is used on the message thread, as in the viewer.
    onMessageThread ([]
                     {
        ZoomedImageComponent view;
        view.setBounds (0, 0, 400, 300);
        view.setImage (makePatternImage (1000, 800));

        // At zoom 0 a drag does nothing.
        view.mouseDown (mouseAt (view, { 10, 10 }));
        // With the whole picture shown there is nothing to pan, and the drag must not change the
        // zoom.
        view.mouseDrag (mouseAt (view, { 60, 10 }));
        EXPECT_EQ (view.getZoom(), 0.0f);

        view.mouseWheelMove (mouseAt (view, { 0, 0 }), wheel (4.0f)); // zoom 0.5: clip at (225, 180)
        const auto before = view.getClip();
        // This drag moves (+40, -10), so the clip's corner moves by (-40, +10).
        view.mouseDown (mouseAt (view, { 100, 100 }));
        view.mouseDrag (mouseAt (view, { 140, 90 }));

        // Moving the pointer right shows more of the left side: the picture moves with the pointer.
        EXPECT_EQ (view.getClip().getX(), before.getX() - 40);
        EXPECT_EQ (view.getClip().getY(), before.getY() + 10);

        // With both inversions off, the same kind of rightward move of 20 shifts the clip right by
        // 20, the opposite of the default direction checked above.
        view.setInvertScroll (false, false);
        const auto middle = view.getClip();
        view.mouseDrag (mouseAt (view, { 160, 90 }));
        EXPECT_EQ (view.getClip().getX(), middle.getX() + 20); });
}

TEST (ZoomedImage, keepsAPrivateCopy)
{
    onMessageThread ([]
                     {
        ZoomedImageComponent view;
        auto picture = makePatternImage (10, 10);
        view.setImage (picture);
        // A juce::Image copy can share its pixels with the original, so this paint would show
        // through unless setImage makes a separate copy.
        picture.setPixelAt (0, 0, juce::Colours::red);
        EXPECT_NE (view.getSourceImage().getPixelAt (0, 0), juce::Colours::red); });
}

namespace
{
    // The editor is made and destroyed on the message thread, as components need. TearDown frees
    // the editor before the fixture's own teardown, so the editor is gone before the processor it
    // refers to.
    class FullScreenViewer : public ProcessorFixture
    {
    protected:
        void SetUp() override
        {
            processor = &makeProcessor();
            onMessageThread ([this]
                             { editor = std::make_unique<RigshotAudioProcessorEditor> (*processor); });
        }

        void TearDown() override
        {
            onMessageThread ([this]
                             { editor.reset(); });
            ProcessorFixture::TearDown();
        }

        // Asks for a picture as the page does and waits until the viewer shows it: pictures are
        // decoded off the message thread.
        ::testing::AssertionResult openAndWait (const juce::String& id, int expectedWidth)
        {
            // The request goes through the same native function the page calls, so the viewer's
            // real path, including its background decode, is used.
            onMessageThread ([&]
                             { editor->callNativeFunction ("openInFullscreen", { id }); });

            // Visibility and the shown image are read on the message thread each time. The width
            // tells which copy of the picture is shown, full-resolution or display, not merely
            // that some picture appeared.
            const auto shown = waitUntil ([&]
                                          {
                                              bool showing = false;
                                              onMessageThread ([&]
                                                               {
                                                                   auto& window = editor->getFullScreenWindow();
                                                                   showing = window.isVisible() && window.getImageView().getSourceImage().getWidth() == expectedWidth; });
                                              return showing; });
            return shown ? ::testing::AssertionSuccess() : ::testing::AssertionFailure() << id << " was not shown " << expectedWidth << " wide";
        }

        RigshotAudioProcessor* processor = nullptr;
        std::unique_ptr<RigshotAudioProcessorEditor> editor;
    };
} // namespace

TEST_F (FullScreenViewer, showsTheFullResolutionPictureWhenThereIsOne)
{
    if (! hasDisplay())
        GTEST_SKIP() << "needs a display (run under Xvfb)";

    // "both" has a 20-wide display copy and a 200-wide full copy; "display" has only a 30-wide
    // display copy. So a width of 200 proves the full copy wins when one is held, and 30 proves
    // the display copy is used otherwise.
    holdPicture (*processor, "both", makePatternImage (20, 10), makePatternImage (200, 100));
    holdPicture (*processor, "display", makePatternImage (30, 15));

    ASSERT_TRUE (openAndWait ("both", 200));
    ASSERT_TRUE (openAndWait ("display", 30));

    onMessageThread ([&]
                     {
                         auto& window = editor->getFullScreenWindow();

                         // The window covers the primary display.
                         if (const auto* display = juce::Desktop::getInstance().getDisplays().getPrimaryDisplay())
                         {
                             // This is checked only when the desktop reports a primary display.
                             EXPECT_EQ (window.getBounds(), display->totalArea);
                         }

                         // An unknown id leaves it as it is.
                         editor->callNativeFunction ("openInFullscreen", { "nope" });
                         EXPECT_TRUE (window.isVisible());
                         // The width is still 30, so the picture shown before the unknown id stays
                         // in place.
                         EXPECT_EQ (window.getImageView().getSourceImage().getWidth(), 30);

                         // Only Escape closes it from the keyboard.
                         EXPECT_FALSE (window.keyPressed (juce::KeyPress ('a')));
                         EXPECT_TRUE (window.isVisible());
                         EXPECT_TRUE (window.keyPressed (juce::KeyPress (juce::KeyPress::escapeKey)));
                         EXPECT_FALSE (window.isVisible()); });

    // A double-click closes it too.
    ASSERT_TRUE (openAndWait ("display", 30));
    onMessageThread ([&]
                     {
                         auto& window = editor->getFullScreenWindow();
                         window.mouseDoubleClick (mouseAt (window, { 5, 5 }, 2));
                         EXPECT_FALSE (window.isVisible());
                         // closeFullscreen answers true even with the window already hidden by the
                         // double-click.
                         EXPECT_TRUE ((bool) editor->callNativeFunction ("closeFullscreen", {})); });

    // A picture closed before it was decoded does not appear afterwards.
    onMessageThread ([&]
                     {
                         // Both calls run in one message-thread turn, so the close comes before
                         // the background decode of "both" can finish.
                         editor->callNativeFunction ("openInFullscreen", { "both" });
                         editor->callNativeFunction ("closeFullscreen", {}); });
    // The sleep gives that decode time to end; a late result that reopened the window would show
    // as visible below.
    juce::Thread::sleep (300);
    onMessageThread ([&]
                     { EXPECT_FALSE (editor->getFullScreenWindow().isVisible()); });
}

// A settings file edited by hand may lack the scroll keys; the viewer then takes the defaults an
// instance writes (scrolling not inverted), not a default of its own.
TEST_F (FullScreenViewer, aSettingsFileWithoutTheScrollKeysMeansTheWrittenDefaults)
{
    if (! hasDisplay())
        GTEST_SKIP() << "needs a display (run under Xvfb)";

    holdPicture (*processor, "p", makePatternImage (400, 300));

    const auto settingsFile = processor->getSettingsFile();
    // The file holds only the resize key, so neither scroll-inversion key is present.
    ASSERT_TRUE (settingsFile.replaceWithText ("<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<PROPERTIES>\n  <VALUE name=\"resize\" val=\"1\"/>\n</PROPERTIES>\n"));
    processor->getSettings().reload();
    // The empty answer confirms the scroll key is really absent before the viewer reads it.
    ASSERT_EQ (processor->getAppProperty ("invertVerticalZoomScroll"), "");

    ASSERT_TRUE (openAndWait ("p", 400));
    onMessageThread ([&]
                     {
                         const auto& view = editor->getFullScreenWindow().getImageView();
                         // Both directions are expected off, the value an instance writes as its
                         // default.
                         EXPECT_FALSE (view.isVerticalScrollInverted());
                         EXPECT_FALSE (view.isHorizontalScrollInverted());
                         editor->callNativeFunction ("closeFullscreen", {}); });
}

TEST_F (FullScreenViewer, oneWheelNotchFromTheWindowSystemIsOneZoomStep)
{
    if (! hasDisplay())
        GTEST_SKIP() << "needs a display (run under Xvfb)";

    holdPicture (*processor, "p", makePatternImage (400, 300));

    ASSERT_TRUE (openAndWait ("p", 400));
    onMessageThread ([&]
                     {
                         auto& window = editor->getFullScreenWindow();
                         // The peer exists only while the window is on screen, which openAndWait
                         // has just ensured.
                         auto* peer = window.getPeer();
                         ASSERT_NE (peer, nullptr);

                         // Delivered as the window system delivers it, through the window's peer,
                         // so that every listener on the way sees it.
                         const auto centre = window.getImageView().getBounds().getCentre().toFloat();
                         peer->handleMouseWheel (juce::MouseInputSource::InputSourceType::mouse, centre, juce::Time::currentTimeMillis(), wheel (1.0f));
                         // A deltaY of 1.0 here is one notch, and it must become exactly one 0.125
                         // step of the table above. Anything on the way that scaled or repeated
                         // the event would change this value.
                         EXPECT_FLOAT_EQ (window.getImageView().getZoom(), 0.125f);

                         editor->callNativeFunction ("closeFullscreen", {}); });
}

// A 200-megapixel photo is 600 MB decoded whole; the viewer shows a copy decoded at the scale a
// screen needs, as a display copy is made, from the file's own bytes, read where it lies.
TEST_F (FullScreenViewer, aPhotoOf200MegapixelsIsShownFromAScaledDecode)
{
    if (! hasDisplay())
        GTEST_SKIP() << "needs a display (run under Xvfb)";

    // Loading the HD copies after the insert is what decides how the full-resolution copy is held,
    // checked next.
    ASSERT_TRUE (processor->insertLocalPictureBytes ("big", photoOf200Megapixels(), std::nullopt));
    processor->loadLocalPicturesHDIfAny();
    const auto held = processor->getPictureStore().find ("big");
    ASSERT_TRUE (held.has_value());
    // A null full copy with an existing fullFile means the large bytes stay on disk and are not
    // kept in memory.
    EXPECT_EQ (held->full, nullptr) << "the full-resolution copy is held as its file";
    ASSERT_TRUE (held->fullFile.existsAsFile());
    const auto full = LocalPictureStore::readFull (*held);
    ASSERT_NE (full, nullptr);
    // readFull reads that file back byte for byte as the photo that was inserted.
    EXPECT_EQ (*full, photoOf200Megapixels());

    // The viewer shows a decode 4096 × 3072, far smaller than the photo.
    ASSERT_TRUE (openAndWait ("big", 4096));
    onMessageThread ([&]
                     {
                         const auto& shown = editor->getFullScreenWindow().getImageView().getSourceImage();
                         EXPECT_EQ (shown.getHeight(), 3072);
                         // The two samples check the decode's content as well as its size: red on
                         // the left, blue on the right.
                         EXPECT_GT (shown.getPixelAt (1000, 1500).getRed(), 180);
                         EXPECT_GT (shown.getPixelAt (3000, 1500).getBlue(), 180);
                         editor->callNativeFunction ("closeFullscreen", {}); });
}

// The viewer draws a picture's marks over it where the page draws them, follows the zoom with
// them, and hides them with its toggle, starting from the page's.
TEST_F (FullScreenViewer, drawsThePicturesMarksOverItUnlessHidden)
{
    if (! hasDisplay())
        GTEST_SKIP() << "needs a display (run under Xvfb)";

    // A flat grey photo: whatever a mark draws differs from it.
    juce::Image photo (juce::Image::RGB, 800, 600, false);
    // Each channel is 0x80, that is 128, which isGrey accepts within 16.
    photo.clear (photo.getBounds(), juce::Colour (0xff808080));
    ASSERT_TRUE (processor->insertLocalPictureBytes ("marked", encodeJpeg (photo), std::nullopt));
    // The points are fractions of the picture: a yellow arrow from (0.1, 0.2) to (0.6, 0.7), and a
    // red pin numbered 1 at (0.25, 0.3).
    ASSERT_TRUE (processor->setPictureMarks ("marked", R"([{"kind":"arrow","points":[[0.1,0.2],[0.6,0.7]],"color":"#fdd835","width":2},)"
                                                       R"({"kind":"pin","points":[[0.25,0.3]],"color":"#e53935","width":2,"number":1}])"));
    const auto held = processor->getPictureStore().find ("marked");
    ASSERT_TRUE (held.has_value());
    // The display copy's decoded width is what openAndWait must see for this picture.
    const auto width = decodeImage (held->display->getData(), held->display->getSize()).getWidth();

    // The pixel the view shows at a point of the picture; the pin is sampled beside its number.
    const auto shownAt = [&] (juce::Point<float> point, float besideBy = 0.0f)
    {
        juce::Colour colour;
        onMessageThread ([&]
                         {
                             auto& view = editor->getFullScreenWindow().getImageView();
                             const auto area = view.getPictureArea();
                             // The fraction is mapped through the picture's area in the view.
                             // besideBy is multiplied by MarksPainter::sizeFactor of that area, so
                             // an offset of 6 keeps the same place beside the pin at every zoom.
                             const auto at = juce::Point<float> (area.getX() + point.x * area.getWidth() + besideBy * MarksPainter::sizeFactor (area),
                                                                 area.getY() + point.y * area.getHeight());
                             // The snapshot renders the view as drawn, marks included, so the
                             // pixel read is what the user sees.
                             colour = view.createComponentSnapshot (view.getLocalBounds()).getPixelAt (juce::roundToInt (at.x), juce::roundToInt (at.y)); });
        return colour;
    };
    const auto isGrey = [] (juce::Colour c)
    { return std::abs (c.getRed() - 128) < 16 && std::abs (c.getGreen() - 128) < 16 && std::abs (c.getBlue() - 128) < 16; };
    const auto isYellow = [] (juce::Colour c)
    { return c.getRed() > 200 && c.getGreen() > 170 && c.getBlue() < 120; };
    const auto isRed = [] (juce::Colour c)
    { return c.getRed() > 180 && c.getGreen() < 120 && c.getBlue() < 120; };
    // onShaft lies on the arrow: from (0.1, 0.2), both coordinates rise by 0.25 to (0.35, 0.45).
    // Nothing is drawn near elsewhere.
    const juce::Point<float> onShaft{ 0.35f, 0.45f }, pin{ 0.25f, 0.3f }, elsewhere{ 0.8f, 0.2f };

    ASSERT_TRUE (openAndWait ("marked", width));
    EXPECT_TRUE (isYellow (shownAt (onShaft))) << shownAt (onShaft).toDisplayString (false);
    EXPECT_TRUE (isRed (shownAt (pin, 6.0f))) << shownAt (pin, 6.0f).toDisplayString (false);
    EXPECT_TRUE (isGrey (shownAt (elsewhere))) << shownAt (elsewhere).toDisplayString (false);

    // Zoomed in, the pin is still on the same pixels of the picture.
    onMessageThread ([&]
                     { editor->getFullScreenWindow().getImageView().mouseWheelMove (mouseAt (editor->getFullScreenWindow().getImageView(), { 0, 0 }), wheel (4.0f)); });
    // Four wheel units give zoom 0.5, so the same picture fraction now falls on different view
    // pixels, yet the pin is still found there.
    EXPECT_TRUE (isRed (shownAt (pin, 6.0f))) << shownAt (pin, 6.0f).toDisplayString (false);

    // The M key and the button hide and show them; the photo beneath is untouched.
    onMessageThread ([&]
                     {
                         auto& window = editor->getFullScreenWindow();
                         EXPECT_TRUE (window.getMarksToggle().isVisible());
                         EXPECT_EQ (window.getMarksToggle().getButtonText(), "Hide marks");
                         EXPECT_TRUE (window.keyPressed (juce::KeyPress ('m')));
                         // The toggle's text follows the state: it says Show marks while the marks
                         // are hidden.
                         EXPECT_EQ (window.getMarksToggle().getButtonText(), "Show marks"); });
    // With the marks hidden, the pin's pixel shows the grey photo beneath.
    EXPECT_TRUE (isGrey (shownAt (pin, 6.0f))) << shownAt (pin, 6.0f).toDisplayString (false);
    onMessageThread ([&]
                     { editor->getFullScreenWindow().getMarksToggle().triggerClick(); });
    drainMessageThread();
    EXPECT_TRUE (isRed (shownAt (pin, 6.0f)));

    // Opened while the page has them hidden, they start hidden; a picture without marks has no toggle.
    onMessageThread ([&]
                     { editor->callNativeFunction ("closeFullscreen", {}); });
    // The second argument false is the page's own marks setting: hidden.
    onMessageThread ([&]
                     { editor->callNativeFunction ("openInFullscreen", juce::Array<juce::var>{ juce::var ("marked"), juce::var (false) }); });
    // Only visibility is awaited here, since the same picture's width was already confirmed above.
    ASSERT_TRUE (waitUntil ([&]
                            {
                                bool shown = false;
                                onMessageThread ([&]
                                                 { shown = editor->getFullScreenWindow().isVisible(); });
                                return shown; }));
    // With the marks started hidden, the arrow's shaft shows the grey photo.
    EXPECT_TRUE (isGrey (shownAt (onShaft))) << shownAt (onShaft).toDisplayString (false);

    holdPicture (*processor, "plain", makePatternImage (300, 200));
    ASSERT_TRUE (openAndWait ("plain", 300));
    onMessageThread ([&]
                     {
                         auto& window = editor->getFullScreenWindow();
                         // A picture without marks has no toggle, and the M key is not consumed:
                         // keyPressed answers false.
                         EXPECT_FALSE (window.getMarksToggle().isVisible());
                         EXPECT_FALSE (window.keyPressed (juce::KeyPress ('m')));
                         editor->callNativeFunction ("closeFullscreen", {}); });
}

namespace
{
    // save drains the message thread after getStateInformation, so work posted by the save has
    // finished. reopen loads that state into a new processor. displayHeader reads only the header
    // of the held display copy, without decoding it.
    class LargePictures : public ProcessorFixture
    {
    protected:
        static juce::MemoryBlock save (RigshotAudioProcessor& processor)
        {
            juce::MemoryBlock block;
            processor.getStateInformation (block);
            drainMessageThread();
            return block;
        }

        RigshotAudioProcessor& reopen (const juce::MemoryBlock& state)
        {
            auto& processor = makeProcessor();
            processor.setStateInformation (state.getData(), (int) state.getSize());
            drainMessageThread();
            return processor;
        }

        static std::optional<PictureHeader> displayHeader (RigshotAudioProcessor& processor, const juce::String& id)
        {
            const auto held = processor.getPictureStore().find (id);

            if (! held || held->display == nullptr)
                return std::nullopt;

            return readPictureHeader (held->display->getData(), held->display->getSize());
        }
    };
} // namespace

// A photo from a 200-megapixel phone is stored, its file kept as sent, and the project that holds
// it saves and reopens: its display copy is decoded at a quarter of its sides. Kept at its own size
// ("resize" "0"), the copy is made at the largest scale a decode may make; a state whose display
// copy is the whole photo reopens too.
TEST_F (LargePictures, aPhotoOf200MegapixelsIsStoredAndItsProjectReopens)
{
    const auto& photo = photoOf200Megapixels();
    const struct
    {
        const char* resize;
        std::uint32_t width, height;
    } cases[] = { { "0", 10200, 7650 }, { "1", 2268, 1701 } };

    for (const auto& c : cases)
    {
        // The trace names the resize value of a failing case.
        SCOPED_TRACE (c.resize);
        auto& processor = makeProcessor();
        // The resize setting is set before the insert, so the display copy is made under it.
        processor.setAppProperty ("resize", c.resize);
        ASSERT_TRUE (processor.insertLocalPictureBytes ("big", photo, std::nullopt));

        const auto header = displayHeader (processor, "big");
        ASSERT_TRUE (header.has_value());
        EXPECT_EQ (header->width, c.width);
        EXPECT_EQ (header->height, c.height);

        const auto files = LocalPictureFiles::findFiles (juce::File (processor.getLocalFolderForInstance (false)), "big");
        ASSERT_EQ (files.size(), 1);
        // The stored file has exactly the sent size, so the photo is kept as sent.
        EXPECT_EQ (files[0].getSize(), (juce::int64) photo.getSize());

        auto& reopened = reopen (save (processor));
        const auto reopenedHeader = displayHeader (reopened, "big");
        ASSERT_TRUE (reopenedHeader.has_value());
        // After the save and reopen, the display copy has the same dimensions as before.
        EXPECT_EQ (reopenedHeader->width, c.width);
        EXPECT_EQ (reopenedHeader->height, c.height);
    }

    auto& processor = makeProcessor();
    ASSERT_TRUE (processor.insertLocalPictureBytes ("whole", photo, std::nullopt));
    // The display copy is replaced with the whole photo's bytes. The state saved next carries a
    // display copy 16320 wide, and it must still reopen.
    ASSERT_TRUE (processor.getPictureStore().replace ("whole", LocalPictureStore::share (photo), nullptr));
    const auto header = displayHeader (reopen (save (processor)), "whole");
    ASSERT_TRUE (header.has_value());
    EXPECT_EQ (header->width, 16320u);
}

// Formats decoded only whole keep a bound on their size, and the user is told what was refused.
TEST_F (LargePictures, aPictureTooLargeToDecodeIsRefusedWithItsSize)
{
    auto& processor = makeProcessor();
    // Earlier toasts are taken first, so the count below covers only this refusal.
    processor.takeToasts();

    juce::MemoryBlock png;

    // The PNG is picked from the hostile headers by name. The assertion after the loop stops the
    // test if no entry has that name.
    for (const auto& [name, bytes] : hostilePictureHeaders())
        if (name == "PNG of 20,000 x 20,000")
            png = bytes;

    ASSERT_FALSE (png.isEmpty());
    // The refusal leaves no trace: no held picture and no file in the instance's folder.
    EXPECT_FALSE (processor.insertLocalPictureBytes ("huge", png, std::nullopt));
    EXPECT_FALSE (processor.getPictureStore().find ("huge").has_value());
    EXPECT_TRUE (LocalPictureFiles::findFiles (juce::File (processor.getLocalFolderForInstance (false)), "huge").isEmpty());

    const auto toasts = processor.takeToasts();
    ASSERT_EQ (toasts.size(), 1u);
    // 20000 × 20000 = 400,000,000 pixels, shown as 400 megapixels.
    EXPECT_EQ (toasts[0]["message"], "The picture is too large: 20000 x 20000 pixels (400 megapixels)");
    EXPECT_EQ (toasts[0]["type"], "error");
}

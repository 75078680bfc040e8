// The recall sheet of a session exported from the real page in our host: three instances in one
// process (one with a marked picture, one empty, names beyond Latin), as a PDF and as a web page,
// read back with the tools a user's machine has.
#include "HostedPlugin.h"
#include "PageScript.h"

#include "support/FakeCloud.h"
#include "support/TestPictures.h"

#include <gtest/gtest.h>

using namespace host_testing;

namespace
{
    constexpr auto exportScript = R"js(
let last = null
window.__JUCE__.backend.addEventListener('recallSheetProgress', (text) => { last = JSON.parse(text) })
run(async () => {
  const marks = [
    { kind: 'arrow', points: [[0.3, 0.55], [0.42, 0.31]], color: '#fdd835', width: 2, text: 'Bright on' },
    { kind: 'pin', points: [[0.25, 0.1]], color: '#e53935', width: 2, number: 1 },
  ]
  await report('marked-' + (await native('setPictureMarks', 'amp', JSON.stringify(marks))))
  for (const form of ['pdf', 'html']) {
    last = null
    await report(form + '-started-' + (await native('exportRecallSheet', 'session', 'a4', form)))
    await until(form + '-ended', () => last !== null && last.state !== undefined && last.state !== 'running', 120000)
    await report(form + '-' + last.state + '-' + last.instances + '-' + (last.file ?? '') + (last.error ?? ''))
  }
  await report('exported')
})
)js";

    // Runs a program of poppler's tools; its output, or nothing when it failed.
    juce::String runTool (const juce::StringArray& command)
    {
        juce::ChildProcess child;

        if (! child.start (command, juce::ChildProcess::wantStdOut))
            return {};

        const auto output = child.readAllProcessOutput();
        return child.getExitCode() == 0 ? output : juce::String();
    }

    // How many pixels differ by more than a glyph's antialiasing between two renderings of the
    // same size, as a share of all; 1 when the sizes differ.
    double shareOfPixelsThatDiffer (const juce::Image& a, const juce::Image& b)
    {
        if (! a.isValid() || a.getBounds() != b.getBounds())
            return 1.0;

        int differing = 0;

        for (int y = 0; y < a.getHeight(); ++y)
            for (int x = 0; x < a.getWidth(); ++x)
            {
                const auto p = a.getPixelAt (x, y), q = b.getPixelAt (x, y);

                if (std::abs (p.getRed() - q.getRed()) > 48 || std::abs (p.getGreen() - q.getGreen()) > 48 || std::abs (p.getBlue() - q.getBlue()) > 48)
                    ++differing;
            }

        return (double) differing / (double) (a.getWidth() * a.getHeight());
    }

    juce::File artifact (const juce::String& name)
    {
        return juce::File (juce::SystemStats::getEnvironmentVariable ("RIGSHOT_TEST_ARTIFACTS", "/tmp")).getChildFile (name);
    }

    class HostSheet : public HostedPlugin
    {
    protected:
        void TearDown() override
        {
            HostedPlugin::TearDown();
            park (second);
            park (third);
        }

        static void name (PluginHost& pluginHost, const juce::String& trackName, juce::Colour colour)
        {
            runOnMessageThread ([&]
                                {
                                    juce::AudioProcessor::TrackProperties properties;
                                    properties.name = trackName;
                                    properties.colour = colour;
                                    pluginHost.getInstance()->updateTrackProperties (properties);
                                    return true; });
        }

        PluginHost second, third;
    };
} // namespace

TEST_F (HostSheet, theSessionsSheetHoldsEveryTrackAsPdfAndAsAWebPage)
{
    auto& cloud = testing_support::FakeCloud::get();
    cloud.reset();

    // The receiver of the instance whose editor opens: found before the others start theirs.
    const auto port = ownReceiverPort();
    ASSERT_NE (port, 0);

    for (auto* other : { &second, &third })
    {
        const auto error = other->load (PluginHost::findBuiltPlugin());
        ASSERT_TRUE (error.isEmpty()) << error;
    }

    const auto bass = juce::String::fromUTF8 ("Бас гитара");
    const auto vocal = juce::String::fromUTF8 ("ボーカル");
    name (host, "Amp room", juce::Colour (0xffc62828));
    name (second, bass, juce::Colour (0xff1565c0));
    name (third, vocal, juce::Colour (0xff2e7d32));

    EXPECT_EQ (postPicture (port, "amp", testing_support::encodeJpeg (testing_support::makePatternImage (1200, 800)), "Plexi"),
               "HTTP/1.1 200 OK\r\nContent-Length: 2\r\n\r\nOK");

    const auto folder = juce::File::getSpecialLocation (juce::File::tempDirectory).getChildFile ("rigshot-host-sheet");
    folder.deleteRecursively();
    ASSERT_TRUE (folder.createDirectory());
    const auto chosen = folder.getChildFile ("session recall sheet.pdf");
    setenv ("RIGSHOT_SHEET_TEST_FILE", chosen.getFullPathName().toRawUTF8(), 1);

    ScopedPageScript pageScript (exportScript, cloud);
    openEditor();
    ASSERT_TRUE (pageAnswered());
    ASSERT_TRUE (pageReached (cloud, "exported", std::chrono::seconds (240))) << pageSteps (cloud).joinIntoString (", ");
    unsetenv ("RIGSHOT_SHEET_TEST_FILE");

    const auto steps = pageSteps (cloud);
    EXPECT_TRUE (steps.contains ("marked-true")) << steps.joinIntoString (", ");
    EXPECT_TRUE (steps.contains ("pdf-started-true")) << steps.joinIntoString (", ");
    EXPECT_TRUE (steps.contains ("pdf-done-3-session recall sheet.pdf")) << steps.joinIntoString (", ");
    EXPECT_TRUE (steps.contains ("html-done-3-session recall sheet.html")) << steps.joinIntoString (", ");

    const auto pdf = chosen.getFullPathName();
    const auto info = runTool ({ "pdfinfo", pdf });
    ASSERT_TRUE (info.isNotEmpty());
    // A4 in points; a first page with the session, then each track's own.
    EXPECT_TRUE (info.contains ("595.276 x 841.89") || info.contains ("595.28 x 841.89")) << info;
    const auto pages = info.fromFirstOccurrenceOf ("Pages:", false, false).trim().getIntValue();
    EXPECT_GE (pages, 4) << info;

    const auto text = runTool ({ "pdftotext", "-enc", "UTF-8", pdf, "-" });

    for (const auto& wanted : { juce::String ("Amp room"), bass, vocal, juce::String ("Plexi"), juce::String ("Bright on") })
        EXPECT_TRUE (text.contains (wanted)) << wanted << " not in:\n"
                                             << text;

    // One picture, embedded as a JPEG ("jpeg" in the encoding column).
    const auto images = juce::StringArray::fromLines (runTool ({ "pdfimages", "-list", pdf }));
    int jpegs = 0;

    for (const auto& line : images)
        if (line.contains (" jpeg "))
            ++jpegs;

    EXPECT_EQ (jpegs, 1) << images.joinIntoString ("\n");

    // Page 1 (the date, the session's tracks and the count) as its reference shows it; the date
    // and the fonts' antialiasing differ by a few hundred pixels at most.
    const auto rendered = artifact ("host-sheet-page1");
    ASSERT_TRUE (runTool ({ "pdftoppm", "-r", "50", "-f", "1", "-l", "1", "-singlefile", "-png", pdf, rendered.getFullPathName() }).isEmpty());
    const auto page1 = juce::ImageFileFormat::loadFrom (rendered.withFileExtension ("png"));
    const auto reference = juce::ImageFileFormat::loadFrom (juce::File (juce::SystemStats::getEnvironmentVariable ("RIGSHOT_SHEET_REFERENCE", {})));
    ASSERT_TRUE (reference.isValid());
    EXPECT_LT (shareOfPixelsThatDiffer (page1, reference), 0.01) << rendered.getFullPathName();

    // The web page in Chromium asks for nothing beyond its own file, and shows its picture.
    {
        juce::ChildProcess browser;
        ASSERT_TRUE (browser.start ({ "node", juce::SystemStats::getEnvironmentVariable ("RIGSHOT_SHEET_SCRIPT", {}), folder.getChildFile ("session recall sheet.html").getFullPathName(), artifact ("host-sheet-html.png").getFullPathName() },
                                    juce::ChildProcess::wantStdOut | juce::ChildProcess::wantStdErr));
        const auto output = browser.readAllProcessOutput();
        EXPECT_EQ (browser.getExitCode(), 0u) << output;
        const auto seen = juce::JSON::parse (output.fromLastOccurrenceOf ("\n{", true, false).trim());
        EXPECT_EQ (seen["elsewhere"].size(), 0) << output;
        EXPECT_EQ (seen["errors"].size(), 0) << output;
        EXPECT_EQ ((int) seen["images"], 1) << output;
        EXPECT_EQ ((int) seen["loaded"], 1) << output;

        // As its reference shows it; the date and the picture's time differ by a few hundred pixels.
        const auto shot = juce::ImageFileFormat::loadFrom (artifact ("host-sheet-html.png"));
        const auto looks = juce::ImageFileFormat::loadFrom (juce::File (juce::SystemStats::getEnvironmentVariable ("RIGSHOT_SHEET_HTML_REFERENCE", {})));
        ASSERT_TRUE (looks.isValid());
        EXPECT_LT (shareOfPixelsThatDiffer (shot, looks), 0.01) << artifact ("host-sheet-html.png").getFullPathName();
    }

    juce::String html;
    ASSERT_TRUE (folder.getChildFile ("session recall sheet.html").loadFileAsString().isNotEmpty());
    html = folder.getChildFile ("session recall sheet.html").loadFileAsString();

    for (const auto& wanted : { juce::String ("Amp room"), bass, vocal, juce::String ("Plexi") })
        EXPECT_TRUE (html.contains (wanted)) << wanted;

    EXPECT_FALSE (html.containsIgnoreCase ("<script"));
    EXPECT_EQ (html.indexOf ("data:image/jpeg;base64,"), html.lastIndexOf ("data:image/jpeg;base64,"));
    pageScript.stop();
}

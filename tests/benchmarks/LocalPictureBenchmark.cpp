// Compares the cost of taking one phone photo into the local library with the floor set by
// the codecs alone: decoding the received JPEG at the scale the display copy is made from, and
// encoding the display copy. The floor with the photo decoded in full, which earlier runs used,
// is measured beside it.
#include "benchmarks/CodecFloor.h"
#include "core/PluginProcessor.h"
#include "picture/DisplayCopy.h"
#include "picture/PictureDecoding.h"
#include "support/TestEnvironment.h"
#include "support/TestPictures.h"

#include <benchmark/benchmark.h>

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <map>

using namespace codec_floor;
using namespace testing_support;

namespace
{
    // The display copy the plug-in makes of the photo, as rows of pixels: encoding it costs what
    // encoding a real photo costs, which a flat buffer would not.
    std::vector<unsigned char> displayCopyPixels (int& width, int& height)
    {
        const auto& photo = phonePhoto();
        const auto display = resizeToMax (decodeUpright (photo.getData(), photo.getSize()), displayMaxDimension()).convertedToFormat (juce::Image::RGB);
        const juce::Image::BitmapData rows (display, juce::Image::BitmapData::readOnly);
        width = rows.width;
        height = rows.height;
        std::vector<unsigned char> pixels ((size_t) width * (size_t) height * 3);

        for (int y = 0; y < height; ++y)
            std::memcpy (pixels.data() + (size_t) y * (size_t) width * 3, rows.getLinePointer (y), (size_t) width * 3);

        return pixels;
    }

    // The photo decoded at eighths / 8 and the display copy encoded.
    void decodeAndEncode (benchmark::State& state, unsigned eighths)
    {
        const auto& photo = phonePhoto();
        int displayWidth = 0, displayHeight = 0;
        const auto display = displayCopyPixels (displayWidth, displayHeight);
        int width = 0, height = 0;
        decodeWithLibjpeg (photo, width, height, eighths);
        state.counters["decoded_MP"] = (double) width * height / 1.0e6;

        for (auto _ : state)
        {
            benchmark::DoNotOptimize (decodeWithLibjpeg (photo, width, height, eighths));
            benchmark::DoNotOptimize (encodeWithLibjpeg (display, displayWidth, displayHeight));
        }
    }

    void codecFloor (benchmark::State& state)
    {
        decodeAndEncode (state, displayDecodeEighths (phonePhoto(), displayMaxDimension()));
    }

    void codecFloorFullDecode (benchmark::State& state)
    {
        decodeAndEncode (state, 8);
    }

    void insertLocalPicture (benchmark::State& state)
    {
        const auto dataUrl = juce::String (toDataUrl (phonePhoto()));
        std::unique_ptr<RigshotAudioProcessor> processor;
        onMessageThread ([&]
                         { processor = std::make_unique<RigshotAudioProcessor>(); });
        int round = 0;

        for (auto _ : state)
            benchmark::DoNotOptimize (processor->insertLocalPicture ("bench" + juce::String (round++), dataUrl, nullptr));

        onMessageThread ([&]
                         { processor.reset(); });
    }

    // Remembers each benchmark's time (the mean where repetitions are reported as aggregates),
    // so that every figure can be printed as a ratio to its baseline from the same run.
    class RatioReporter : public benchmark::ConsoleReporter
    {
    public:
        void ReportRuns (const std::vector<Run>& runs) override
        {
            ConsoleReporter::ReportRuns (runs);

            for (const auto& run : runs)
            {
                const auto name = run.run_name.function_name;

                if (run.run_type == Run::RT_Iteration || (run.run_type == Run::RT_Aggregate && run.aggregate_name == "mean"))
                    seconds[name] = run.GetAdjustedRealTime() / std::max<double> (1.0, perItem.count (name) != 0 ? perItem[name] : 1.0);
            }
        }

        void printRatio (const std::string& what, const std::string& baseline)
        {
            if (seconds.count (what) != 0 && seconds.count (baseline) != 0 && seconds[baseline] > 0)
                std::printf ("%s / %s = %.2f\n", what.c_str(), baseline.c_str(), seconds[what] / seconds[baseline]);
        }

        std::map<std::string, double> seconds;
        // Benchmarks whose one iteration stands for several items: their time is per item.
        std::map<std::string, double> perItem{ { "lanFourConcurrentClients", 12.0 } };
    };
} // namespace

BENCHMARK (codecFloor)->Unit (benchmark::kMillisecond)->UseRealTime()->MinTime (2.0);
BENCHMARK (codecFloorFullDecode)->Unit (benchmark::kMillisecond)->UseRealTime()->MinTime (2.0);
BENCHMARK (insertLocalPicture)->Unit (benchmark::kMillisecond)->UseRealTime()->MinTime (2.0);

int main (int argc, char** argv)
{
    const auto home = isolateHome();
    benchmark::Initialize (&argc, argv);
    juce::ScopedJuceInitialiser_GUI juceInitialiser;
    auto* messageManager = juce::MessageManager::getInstance();
    RatioReporter reporter;

    std::thread runner ([&]
                        {
                            benchmark::RunSpecifiedBenchmarks (&reporter);
                            messageManager->stopDispatchLoop(); });
    messageManager->runDispatchLoop();
    runner.join();

    // Each figure against its baseline: the library against the codecs alone, a post over the
    // network against the library alone, a post among four phones against a post alone, our
    // event script against the framework's, a recall sheet against encoding its pictures once. The codecs' floor is the display-scale decode; the
    // ratios to the full decode, the floor of earlier runs, follow it.
    std::printf ("codec floor: the photo decoded at %u/8 for a display copy of %d px\n", displayDecodeEighths (phonePhoto(), displayMaxDimension()), displayMaxDimension());
    reporter.printRatio ("insertLocalPicture", "codecFloor");
    reporter.printRatio ("insertLocalPicture", "codecFloorFullDecode");
    reporter.printRatio ("lanPostPhoneJpeg", "insertLocalPicture");
    reporter.printRatio ("lanPostPhoneJpeg", "codecFloor");
    reporter.printRatio ("lanPostPhoneJpeg", "codecFloorFullDecode");
    reporter.printRatio ("lanFourConcurrentClients", "lanPostPhoneJpeg");
    reporter.printRatio ("oursEventScript", "frameworkEventEscaping");
    reporter.printRatio ("recallSheetPdf", "encodeSheetPicturesOnce");
    reporter.printRatio ("recallSheetHtml", "encodeSheetPicturesOnce");

    home.deleteRecursively();
    return 0;
}

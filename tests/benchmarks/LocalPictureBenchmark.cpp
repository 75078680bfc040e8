// Compares the cost of taking one phone photo into the local library with the floor set by
// the codecs alone: decoding the received JPEG and encoding the display copy.
#include "core/PluginProcessor.h"
#include "support/TestEnvironment.h"
#include "support/TestPictures.h"

#include <benchmark/benchmark.h>
#include <jpeglib.h>

#include <map>

using namespace testing_support;

namespace
{
    std::vector<unsigned char> decodeWithLibjpeg (const juce::MemoryBlock& jpeg, int& width, int& height)
    {
        jpeg_decompress_struct info {};
        jpeg_error_mgr errors {};
        info.err = jpeg_std_error (&errors);
        jpeg_create_decompress (&info);
        jpeg_mem_src (&info, static_cast<const unsigned char*> (jpeg.getData()), (unsigned long) jpeg.getSize());
        jpeg_read_header (&info, TRUE);
        info.out_color_space = JCS_EXT_BGR;
        jpeg_start_decompress (&info);
        width = (int) info.output_width;
        height = (int) info.output_height;
        std::vector<unsigned char> pixels ((size_t) width * (size_t) height * 3);

        while (info.output_scanline < info.output_height)
        {
            JSAMPROW row = pixels.data() + (size_t) info.output_scanline * (size_t) width * 3;
            jpeg_read_scanlines (&info, &row, 1);
        }

        jpeg_finish_decompress (&info);
        jpeg_destroy_decompress (&info);
        return pixels;
    }

    size_t encodeWithLibjpeg (const std::vector<unsigned char>& pixels, int width, int height)
    {
        jpeg_compress_struct info {};
        jpeg_error_mgr errors {};
        info.err = jpeg_std_error (&errors);
        jpeg_create_compress (&info);
        unsigned char* out = nullptr;
        unsigned long outSize = 0;
        jpeg_mem_dest (&info, &out, &outSize);
        info.image_width = (JDIMENSION) width;
        info.image_height = (JDIMENSION) height;
        info.input_components = 3;
        info.in_color_space = JCS_EXT_BGR;
        jpeg_set_defaults (&info);
        jpeg_set_quality (&info, 90, TRUE);
        jpeg_start_compress (&info, TRUE);

        while (info.next_scanline < info.image_height)
        {
            auto* row = const_cast<JSAMPROW> (pixels.data() + (size_t) info.next_scanline * (size_t) width * 3);
            jpeg_write_scanlines (&info, &row, 1);
        }

        jpeg_finish_compress (&info);
        jpeg_destroy_compress (&info);
        free (out);
        return outSize;
    }

    void codecFloor (benchmark::State& state)
    {
        const auto& photo = phonePhoto();
        const std::vector<unsigned char> display ((size_t) 2268 * 1701 * 3, 128);

        for (auto _ : state)
        {
            int width = 0, height = 0;
            benchmark::DoNotOptimize (decodeWithLibjpeg (photo, width, height));
            benchmark::DoNotOptimize (encodeWithLibjpeg (display, 2268, 1701));
        }
    }

    void insertLocalPicture (benchmark::State& state)
    {
        const auto dataUrl = juce::String (toDataUrl (phonePhoto()));
        std::unique_ptr<RigshotAudioProcessor> processor;
        onMessageThread ([&] { processor = std::make_unique<RigshotAudioProcessor>(); });
        int round = 0;

        for (auto _ : state)
            benchmark::DoNotOptimize (processor->insertLocalPicture ("bench" + juce::String (round++), dataUrl, nullptr));

        onMessageThread ([&] { processor.reset(); });
    }

    class RatioReporter : public benchmark::ConsoleReporter
    {
    public:
        void ReportRuns (const std::vector<Run>& runs) override
        {
            ConsoleReporter::ReportRuns (runs);

            for (const auto& run : runs)
                if (run.run_type == Run::RT_Iteration)
                    seconds[run.benchmark_name().substr (0, run.benchmark_name().find ('/'))] = run.GetAdjustedRealTime();
        }

        std::map<std::string, double> seconds;
    };
} // namespace

BENCHMARK (codecFloor)->Unit (benchmark::kMillisecond)->UseRealTime()->MinTime (2.0);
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
                            messageManager->stopDispatchLoop();
                        });
    messageManager->runDispatchLoop();
    runner.join();

    if (reporter.seconds.count ("codecFloor") != 0 && reporter.seconds.count ("insertLocalPicture") != 0)
        std::printf ("insertLocalPicture / codec floor = %.2f\n", reporter.seconds["insertLocalPicture"] / reporter.seconds["codecFloor"]);

    home.deleteRecursively();
    return 0;
}

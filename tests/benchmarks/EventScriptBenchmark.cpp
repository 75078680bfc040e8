// Sending a pictures document to the page: our one-pass event script against the framework's
// escaping of the same payload (the ratio is the figure; both build identical text).
#include "editor/EventScript.h"

#include <benchmark/benchmark.h>

namespace
{
    // Twenty-four display-size pictures' worth of data URLs, keyed by id.
    const juce::String& picturesDocument()
    {
        static const juce::String document = []
        {
            juce::String text = "{";

            for (int i = 0; i < 24; ++i)
                text << "\"picture-" << i << "\":\"data:image/jpeg;base64," << juce::String::repeatedString ("/9j+", 100000) << "\",";

            return text << "\"last\":\"\"}";
        }();

        return document;
    }
} // namespace

static void frameworkEventEscaping (benchmark::State& state)
{
    for (auto _ : state)
    {
        const auto escaped = juce::JSON::toString (juce::var (picturesDocument()), true).replace ("\\", "\\\\").replace ("'", "\\'");
        benchmark::DoNotOptimize (escaped.length());
    }
}

static void oursEventScript (benchmark::State& state)
{
    for (auto _ : state)
        benchmark::DoNotOptimize (makeEventScript ("cachedPicturesUpdate", picturesDocument()).length());
}

BENCHMARK (frameworkEventEscaping)->Unit (benchmark::kMillisecond)->UseRealTime()->Iterations (3);
BENCHMARK (oursEventScript)->Unit (benchmark::kMillisecond)->UseRealTime()->Iterations (3);

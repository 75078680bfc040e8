// Sending the page what a change sends it: our one-pass event script against the framework's
// escaping of the same payloads (the ratio is the figure; both build identical text). The payloads
// are the documents of an instance holding 200 pictures, as the page gets them now: the pictures'
// addresses and the local pictures' records, whose descriptions hold quotes and apostrophes.
#include "editor/EventScript.h"
#include "editor/PictureAddress.h"

#include <benchmark/benchmark.h>
#include <nlohmann/json.hpp>

#include <utility>
#include <vector>

namespace
{
    constexpr int pictures = 200;

    juce::String pictureId (int i)
    {
        return "phone-" + juce::String::toHexString (0x5f3a0000 + i) + "-4b1e-9c2d-" + juce::String (i).paddedLeft ('0', 12);
    }

    // (event, payload) for one change of the local pictures: the addresses of their display
    // copies and their records.
    const std::vector<std::pair<juce::Identifier, juce::String>>& sentDocuments()
    {
        static const auto documents = []
        {
            nlohmann::json addresses = nlohmann::json::object(), records = nlohmann::json::object();

            for (int i = 0; i < pictures; ++i)
            {
                const auto id = pictureId (i).toStdString();
                addresses[id] = PictureAddress::make (pictureId (i), false, 1).toStdString();
                records[id] = { { "description", "Take " + std::to_string (i) + ": Sam's amp, \"clean\" channel" },
                                { "inserted_at", "2026-12-13T10:00:00Z" },
                                { "position", i },
                                { "type", "picture" } };
            }

            return std::vector<std::pair<juce::Identifier, juce::String>>{
                { "cachedPicturesUpdate", juce::String::fromUTF8 (addresses.dump().c_str()) },
                { "localPicturesUpdate", juce::String::fromUTF8 (records.dump().c_str()) },
            };
        }();

        return documents;
    }
} // namespace

static void frameworkEventEscaping (benchmark::State& state)
{
    for (auto _ : state)
        for (const auto& [event, payload] : sentDocuments())
        {
            const auto escaped = juce::JSON::toString (juce::var (payload), true).replace ("\\", "\\\\").replace ("'", "\\'");
            benchmark::DoNotOptimize (escaped.length());
        }

    state.counters["payload_KB"] = (double) (sentDocuments()[0].second.getNumBytesAsUTF8() + sentDocuments()[1].second.getNumBytesAsUTF8()) / 1024.0;
}

static void oursEventScript (benchmark::State& state)
{
    for (auto _ : state)
        for (const auto& [event, payload] : sentDocuments())
            benchmark::DoNotOptimize (makeEventScript (event, payload).length());
}

BENCHMARK (frameworkEventEscaping)->Unit (benchmark::kMicrosecond)->UseRealTime()->MinTime (1.0);
BENCHMARK (oursEventScript)->Unit (benchmark::kMicrosecond)->UseRealTime()->MinTime (1.0);

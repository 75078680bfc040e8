#include "support/ProcessorFixture.h"
#include "support/RawHttp.h"

#include <algorithm>
#include <iostream>
#include <thread>

using namespace testing_support;

namespace
{
    using Clock = std::chrono::steady_clock;
    using TriggerCoalescing = ProcessorFixture;

    // How late the message thread runs what is handed to it, sampled every few milliseconds.
    class StallProbe
    {
    public:
        StallProbe()
            : sampler ([this]
                       {
                           while (! stop)
                           {
                               juce::MessageManager::callAsync ([this, posted = Clock::now()]
                                                                {
                                                                    const auto late = Clock::now() - posted;
                                                                    longest = std::max<long long> (longest.load(), std::chrono::duration_cast<std::chrono::milliseconds> (late).count()); });
                               std::this_thread::sleep_for (std::chrono::milliseconds (5));
                           } })
        {
        }

        ~StallProbe()
        {
            stop = true;
            sampler.join();
            drainMessageThread();
        }

        long long longestMilliseconds() const { return longest; }

    private:
        std::atomic<bool> stop{ false };
        std::atomic<long long> longest{ 0 };
        std::thread sampler;
    };
} // namespace

// A peer on the network that posts as fast as it can must not keep the DAW's message thread busy:
// what its posts change reaches the page a few times a second, not once per post.
TEST_F (TriggerCoalescing, aFloodOfSmallPostsCostsAFewUpdatesASecond)
{
    auto& processor = startedProcessor();
    const auto port = processor.getLanPort();
    drainMessageThread();
    TriggerRecorder recorder (processor);
    constexpr int posts = 200;
    int answered = 0;
    const auto start = Clock::now();

    {
        const StallProbe probe;

        for (int i = 0; i < posts; ++i)
        {
            answered += rawExchange (port, postRequest ("/picture", "{}")).rfind ("HTTP/1.1 200", 0) == 0 ? 1 : 0;
            std::this_thread::sleep_until (start + std::chrono::milliseconds (10 * (i + 1)));
        }

        EXPECT_TRUE (waitUntil ([&]
                                { return ! recorder.withoutResets().isEmpty(); }));
        std::this_thread::sleep_for (std::chrono::milliseconds (300));
        std::cout << "[ figure   ] longest message-thread stall during " << posts << " posts: " << probe.longestMilliseconds() << " ms\n";
    }

    const auto seconds = std::chrono::duration<double> (Clock::now() - start).count();
    EXPECT_EQ (answered, posts);

    // Each post raised two changes; one update (two trigger writes) per 100 ms window, with room
    // for a slow machine's uneven windows, is far below one per post.
    const auto writes = recorder.withoutResets().size();
    std::cout << "[ figure   ] " << writes << " trigger writes for " << posts << " posts in " << seconds << " s\n";
    EXPECT_LE (writes, (int) (2 * (seconds / 0.1 + 4)));
    EXPECT_GE (writes, 2);
}

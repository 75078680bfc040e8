#pragma once

#include <chrono>
#include <cstddef>
#include <map>
#include <mutex>
#include <string>
#include <string_view>

namespace rigshot
{
    /*  Who may use the capture page's requests: a peer that presents the link's secret. An address
        that keeps presenting wrong ones is turned away for a while whatever it presents, so that a
        program on the network cannot try secrets at the server's pace; a few honest mistakes (an
        old tab of a renewed link) cost nothing.

        What is remembered of wrong tries is bounded: at most maxAddresses addresses, each forgotten
        blockedFor after its last wrong try; when the table is full, the address whose last wrong
        try is oldest makes room.

        Thread-safe. One lock, a leaf: it guards the table alone and nothing is called while it is
        held.
    */
    class CaptureGate
    {
    public:
        using Clock = std::chrono::steady_clock;

        struct Limits
        {
            // Wrong secrets an address may present before it is turned away.
            std::size_t wrongTries = 10;
            // How long after its last wrong try an address is turned away, and remembered.
            std::chrono::seconds blockedFor{ 300 };
            std::size_t maxAddresses = 1024;
        };

        enum class Verdict
        {
            admitted,
            wrongSecret, // none, or not the link's
            tooManyTries,
        };

        CaptureGate();
        explicit CaptureGate (Limits limits);

        // Checks what peer presented against the link's secret; an empty secret admits nobody. A
        // request without a peer (fed to a server without a socket) is checked but not counted.
        Verdict check (const std::string& peer, std::string_view presented, std::string_view secret, Clock::time_point now = Clock::now());

        // The addresses whose wrong tries are remembered.
        std::size_t rememberedAddresses() const;

        // Equal texts, in a time that depends on their lengths only.
        static bool sameSecret (std::string_view a, std::string_view b) noexcept;

    private:
        struct WrongTries
        {
            std::size_t count = 0;
            Clock::time_point last;
        };

        void makeRoom (Clock::time_point now);

        const Limits limits;
        mutable std::mutex lock;
        std::map<std::string, WrongTries> wrongTries; // guarded by lock
    };
} // namespace rigshot

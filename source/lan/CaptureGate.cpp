/*
 * Decides whether a peer may use the capture API. Each check compares the presented secret with
 * the link's, then consults a per-address table of wrong tries under one lock. An address whose
 * count reaches the limit gets tooManyTries until blockedFor has passed since its last wrong try.
 * makeRoom keeps the table within maxAddresses by dropping expired entries first, then the least
 * recently wrong ones.
 */
#include "lan/CaptureGate.h"

#include <algorithm>

namespace rigshot
{
    CaptureGate::CaptureGate()
        : CaptureGate (Limits{})
    {
    }

    CaptureGate::CaptureGate (Limits limitsToUse)
        : limits (limitsToUse)
    {
    }

    bool CaptureGate::sameSecret (std::string_view a, std::string_view b) noexcept
    {
        // Differing lengths return at once, so the time is independent of the contents only when
        // the lengths are equal.
        if (a.size() != b.size())
            return false;

        unsigned char difference = 0;

        for (std::size_t i = 0; i < a.size(); ++i)
            difference = (unsigned char) (difference | ((unsigned char) a[i] ^ (unsigned char) b[i]));

        return difference == 0;
    }

    CaptureGate::Verdict CaptureGate::check (const std::string& peer, std::string_view presented, std::string_view secret, Clock::time_point now)
    {
        // Compared before the table is looked at, and whatever it says: the answer's time tells
        // nothing of the secret.
        const auto matches = ! secret.empty() && sameSecret (presented, secret);

        // A request handed to a server without a socket has no address to hold to account.
        if (peer.empty())
            return matches ? Verdict::admitted : Verdict::wrongSecret;

        const std::scoped_lock hold (lock);
        auto found = wrongTries.find (peer);

        // An entry is dropped once blockedFor has passed since its last wrong try, so the block
        // lifts by itself and the count starts over from zero.
        if (found != wrongTries.end() && now - found->second.last >= limits.blockedFor)
        {
            wrongTries.erase (found);
            found = wrongTries.end();
        }

        // Refusals here leave last untouched, so the wait runs from the last wrong try. With the
        // defaults, a tenth wrong try at time t turns away even the right secret until t + 300 s.
        if (found != wrongTries.end() && found->second.count >= limits.wrongTries)
            return Verdict::tooManyTries;

        if (matches)
            return Verdict::admitted;

        if (found == wrongTries.end())
        {
            makeRoom (now);
            found = wrongTries.emplace (peer, WrongTries{}).first;
        }

        ++found->second.count;
        found->second.last = now;
        return Verdict::wrongSecret;
    }

    void CaptureGate::makeRoom (Clock::time_point now)
    {
        if (wrongTries.size() < limits.maxAddresses)
            return;

        for (auto it = wrongTries.begin(); it != wrongTries.end();)
            it = now - it->second.last >= limits.blockedFor ? wrongTries.erase (it) : std::next (it);

        // This runs only when expiry freed no slot: the entries with the oldest last wrong try go
        // one at a time until a slot is free for the caller's emplace.
        while (! wrongTries.empty() && wrongTries.size() >= limits.maxAddresses)
            wrongTries.erase (std::min_element (wrongTries.begin(), wrongTries.end(), [] (const auto& a, const auto& b)
                                                { return a.second.last < b.second.last; }));
    }

    std::size_t CaptureGate::rememberedAddresses() const
    {
        const std::scoped_lock hold (lock);
        return wrongTries.size();
    }
} // namespace rigshot

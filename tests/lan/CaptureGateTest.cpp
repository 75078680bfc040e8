#include "lan/CaptureGate.h"

#include <gtest/gtest.h>

using rigshot::CaptureGate;
using namespace std::chrono_literals;

namespace
{
    const std::string secret = "0123456789abcdef0123456789abcdef";
} // namespace

TEST (CaptureGate, turnsAwayAnAddressThatKeepsGuessingForAWhile)
{
    CaptureGate::Limits limits;
    limits.wrongTries = 3;
    limits.blockedFor = 60s;
    CaptureGate gate (limits);
    auto now = CaptureGate::Clock::now();

    EXPECT_EQ (gate.check ("10.0.0.7", secret, secret, now), CaptureGate::Verdict::admitted);

    for (int i = 0; i < 3; ++i)
        EXPECT_EQ (gate.check ("10.0.0.7", "wrong", secret, now += 1s), CaptureGate::Verdict::wrongSecret);

    // The secret no longer helps that address; others are not held to its account.
    EXPECT_EQ (gate.check ("10.0.0.7", secret, secret, now), CaptureGate::Verdict::tooManyTries);
    EXPECT_EQ (gate.check ("10.0.0.8", secret, secret, now), CaptureGate::Verdict::admitted);
    EXPECT_EQ (gate.check ("10.0.0.7", secret, secret, now + 59s), CaptureGate::Verdict::tooManyTries);

    // A while after its last wrong try, it is forgotten.
    EXPECT_EQ (gate.check ("10.0.0.7", secret, secret, now + 60s), CaptureGate::Verdict::admitted);
    EXPECT_EQ (gate.rememberedAddresses(), 0u);

    // Nobody gets in while there is no secret, not even with an empty one.
    EXPECT_EQ (gate.check ("10.0.0.9", "", "", now), CaptureGate::Verdict::wrongSecret);
}

TEST (CaptureGate, remembersABoundedNumberOfAddresses)
{
    CaptureGate::Limits limits;
    limits.wrongTries = 2;
    limits.maxAddresses = 16;
    CaptureGate gate (limits);
    auto now = CaptureGate::Clock::now();

    for (int i = 0; i < 5000; ++i)
        gate.check ("2001:db8::" + std::to_string (i), "wrong", secret, now += 1ms);

    EXPECT_LE (gate.rememberedAddresses(), limits.maxAddresses);

    // The latest guesser is among those kept, and is turned away after its second try.
    gate.check ("2001:db8::4999", "wrong", secret, now += 1ms);
    EXPECT_EQ (gate.check ("2001:db8::4999", secret, secret, now), CaptureGate::Verdict::tooManyTries);
}

TEST (CaptureGate, comparesWholeSecrets)
{
    struct Case
    {
        std::string a, b;
        bool same;
    };

    const Case cases[] = {
        { secret, secret, true },
        { secret, secret.substr (0, 31) + "0", false },
        { secret, "1" + secret.substr (1), false },
        { secret, secret + "0", false },
        { secret, "", false },
        { "", "", true },
    };

    for (const auto& c : cases)
        EXPECT_EQ (CaptureGate::sameSecret (c.a, c.b), c.same) << c.a << " / " << c.b;
}

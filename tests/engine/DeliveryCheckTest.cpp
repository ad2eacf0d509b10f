// The delivery check must see the faults it exists for: one lost or repeated sample,
// a short drop-out, a lag that jumps; and pass a clean delivery at any delay.
#include "tests/engine/TestSignals.h"
#include "tests/support/DeliveryCheck.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

using namespace tvp::test;

TEST (DeliveryCheck, SeesEveryKindOfSlipAndPassesACleanDelivery)
{
    const auto reference = bandLimitedNoise (48000 * 4, 0.2f, 5);
    // Shifts the reference later by lag samples, with zeros in front and the same length.
    auto delayed = [&] (int lag)
    {
        std::vector<float> out (reference.size(), 0.0f);
        std::copy (reference.begin(), reference.end() - lag, out.begin() + lag);
        return out;
    };
    struct Case
    {
        std::string name;
        std::vector<float> delivered;
        bool clean;
    };
    std::vector<Case> cases;
    cases.push_back ({ "clean", delayed (1234), true });
    auto lost = delayed (1234);
    // Erasing one sample moves everything after it one place earlier, so the lag changes by one
    // from there on.
    lost.erase (lost.begin() + 100000);
    cases.push_back ({ "one sample lost", lost, false });
    auto repeated = delayed (1234);
    // The sample is doubled and the last one dropped, which keeps the length.
    repeated.insert (repeated.begin() + 100000, repeated[100000]);
    repeated.pop_back();
    cases.push_back ({ "one sample repeated", repeated, false });
    auto dropout = delayed (1234);
    std::fill (dropout.begin() + 120000, dropout.begin() + 120240, 0.0f); // 5 ms
    cases.push_back ({ "5 ms drop-out", dropout, false });
    auto jump = delayed (1234);
    // 480 samples (10 ms) are taken out, so the lag jumps by that much.
    jump.erase (jump.begin() + 150000, jump.begin() + 150480);
    cases.push_back ({ "10 ms skipped", jump, false });

    for (const auto& c : cases)
    {
        // Compares from sample 24000 (0.5 s) on, in windows of 4800 samples (100 ms).
        const auto report = compareDelivery (c.delivered, reference, 24000, 4800, 4000);
        EXPECT_EQ (report.clean(), c.clean) << c.name << ": " << report.firstProblem;
        if (c.clean)
        {
            // A clean delivery must find the exact lag and the -300 dB residual that a
            // sample-exact copy gives.
            EXPECT_EQ (report.firstLag, 1234.0) << c.name;
            EXPECT_EQ (report.worstResidualDb, -300.0) << c.name;
        }
    }
}

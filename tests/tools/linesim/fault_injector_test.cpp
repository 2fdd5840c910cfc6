/*
 * Checks the random damage a FaultInjector does to a byte stream: flipped bits at the first rate,
 * dropped bytes at the second. apply() appends what survives to its output and counts() tells what
 * was done, so the tests compare the two. Seeds are fixed, which makes even the statistical tests
 * give the same result on every run.
 */
#include "tools/linesim/fault_injector.h"

#include <gtest/gtest.h>

#include <bit>
#include <cstdint>
#include <vector>

namespace linesim {
namespace {

std::vector<std::uint8_t> pattern(std::size_t size) {
    std::vector<std::uint8_t> bytes(size);
    for (std::size_t i = 0; i < size; ++i) {
        // Gives 7, 138, 13 and so on. As 131 is odd, 256 bytes in a row all differ, so a lost or
        // moved byte shows.
        bytes[i] = static_cast<std::uint8_t>(i * 131 + 7);
    }
    return bytes;
}

std::vector<std::uint8_t> run(FaultRates rates, std::uint64_t seed, std::uint32_t stream,
                              const std::vector<std::uint8_t>& in) {
    // A new injector for each run, so that equal seeds start from the same state.
    FaultInjector faults(rates, seed, stream);
    std::vector<std::uint8_t> out;
    faults.apply(in, out);
    return out;
}

constexpr std::size_t k_mebibyte = 1 << 20;

TEST(FaultInjector, CleanLinePassesEveryByte) {
    const auto in = pattern(100'000);
    FaultInjector faults({}, 1, 0);
    std::vector<std::uint8_t> out;
    faults.apply(in, out);
    EXPECT_EQ(out, in);
    EXPECT_EQ(faults.counts().bits_flipped, 0U);
    EXPECT_EQ(faults.counts().bytes_dropped, 0U);
}

TEST(FaultInjector, SameSeedAndStreamRepeatExactly) {
    const FaultRates rates{1e-3, 1e-3};
    // Some 1600 flips and 200 drops are expected here, too many for two different sequences to
    // match by chance.
    const auto in = pattern(200'000);
    const auto first = run(rates, 42, 0, in);
    EXPECT_EQ(run(rates, 42, 0, in), first);
    EXPECT_NE(run(rates, 43, 0, in), first);
    EXPECT_NE(run(rates, 42, 1, in), first);  // the other direction has its own stream
}

TEST(FaultInjector, FaultsDoNotDependOnHowTheStreamIsCut) {
    const FaultRates rates{2e-3, 5e-3};
    const auto in = pattern(100'000);
    FaultInjector whole(rates, 9, 0);
    std::vector<std::uint8_t> at_once;
    whole.apply(in, at_once);

    FaultInjector pieces(rates, 9, 0);
    std::vector<std::uint8_t> piecewise;
    std::size_t at = 0;
    // Piece lengths run from 1 to 97 and start over, so the cuts fall at ever different places;
    // the last piece is shortened to what is left.
    for (std::size_t step = 1; at < in.size(); step = step % 97 + 1) {
        const std::size_t length = std::min(step, in.size() - at);
        pieces.apply(std::span(in).subspan(at, length), piecewise);
        at += length;
    }
    EXPECT_EQ(piecewise, at_once);
    EXPECT_EQ(pieces.counts().bits_flipped, whole.counts().bits_flipped);
}

TEST(FaultInjector, BitErrorRateHoldsAndCountsMatchTheDamage) {
    // 2^23 bits at 1e-3: about 8389 flips, standard deviation about 92; 5 % is over 4.5 sigma.
    const auto in = pattern(k_mebibyte);
    // Without drops the input and output stay aligned, which the bit-by-bit comparison below
    // relies on.
    FaultInjector faults({1e-3, 0.0}, 1, 0);
    std::vector<std::uint8_t> out;
    faults.apply(in, out);
    ASSERT_EQ(out.size(), in.size());
    std::uint64_t differing_bits = 0;
    for (std::size_t i = 0; i < in.size(); ++i) {
        differing_bits += static_cast<std::uint64_t>(std::popcount(static_cast<unsigned>(in[i] ^ out[i])));
    }
    // Exact, not approximate: the count must equal the damage found.
    EXPECT_EQ(differing_bits, faults.counts().bits_flipped);
    const double expected = 8.0 * k_mebibyte * 1e-3;
    EXPECT_NEAR(static_cast<double>(faults.counts().bits_flipped), expected, expected * 0.05);
}

TEST(FaultInjector, DropRateHolds) {
    // 2^20 bytes at 1e-2: about 10486 drops, standard deviation about 102.
    const auto in = pattern(k_mebibyte);
    FaultInjector faults({0.0, 1e-2}, 1, 1);
    std::vector<std::uint8_t> out;
    faults.apply(in, out);
    // Flips do not change the length, so what is missing from the output is exactly what was
    // dropped.
    EXPECT_EQ(out.size() + faults.counts().bytes_dropped, in.size());
    const double expected = k_mebibyte * 1e-2;
    // The 5 % allows about 524 drops either way, over five standard deviations.
    EXPECT_NEAR(static_cast<double>(faults.counts().bytes_dropped), expected, expected * 0.05);
}

TEST(FaultInjector, CertainFaults) {
    const std::vector<std::uint8_t> in = {0x00, 0x0F, 0xA5};
    // At rate 1 every bit flips, so each byte becomes its complement: 0xA5 turns into 0x5A.
    EXPECT_EQ(run({1.0, 0.0}, 1, 0, in), (std::vector<std::uint8_t>{0xFF, 0xF0, 0x5A}));
    EXPECT_TRUE(run({0.0, 1.0}, 1, 0, in).empty());
}

}  // namespace
}  // namespace linesim

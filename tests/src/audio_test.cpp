#include <gtest/gtest.h>

#include <cstring>

#include "audio.h"
#include "snes/dsp_rig.h"

namespace {

using Rig = DspRig;

static void fill(Rig& r, int16_t left, int16_t right) {
  for (int k = 0; k < 0x400; k++) r.set(k, left, right);
}

static int16_t out[2 * 4096];

TEST(Resampler, Init) {
  Rig r;
  r.dsp->sampleOffset = 1234;
  Resampler rs;
  rs_init(&rs, r.snes, 48000);
  EXPECT_EQ(rs.read, 5u);
  EXPECT_EQ(rs.write, 10u);
  EXPECT_EQ(rs.lastOffset, 1234);
  EXPECT_EQ(rs.frac, 0.0);
  EXPECT_DOUBLE_EQ(rs.step, 0.6675);
  EXPECT_TRUE(rs.console);
}

// Nothing until the DSP writes one new pair; then two outputs (frac 0 and 0.6675) before the
// position reaches the look-ahead. Ring holds its position as the value: linear data.
TEST(Resampler, StartThreshold) {
  Rig r;
  for (int k = 0; k < 0x400; k++) r.set(k, k, -k);
  Resampler rs;
  rs_init(&rs, r.snes, 48000);
  rs.console = false;
  EXPECT_EQ(rs_pull(&rs, r.snes, 1.0, out, 4096), 0);
  r.dsp->sampleOffset = 1;
  ASSERT_EQ(rs_pull(&rs, r.snes, 1.0, out, 4096), 2);
  EXPECT_EQ(out[0], 1019);  // pair 5 of the counts: five before the ten counted at init
  EXPECT_EQ(out[1], -1019);
  EXPECT_EQ(out[2], 1019);  // 1019.6675 truncated
  EXPECT_EQ(out[3], -1019);
  EXPECT_EQ(rs.read, 6u);
  EXPECT_EQ(rs_pull(&rs, r.snes, 1.0, out, 4096), 0);
}

TEST(Resampler, PairsOutPerPairsIn) {
  const struct {
    const char* name;
    int outRate;
    double ratio;
    int perFrame, frames;
    int expect, slack;  // total out = new pairs / step, rounded up
  } cases[] = {
    {"48 kHz: 534 in, 800 out", 48000, 1.0, 534, 100, 80000, 1},
    {"ratio 2 halves the output", 48000, 2.0, 534, 100, 40000, 1},
    {"44.1 kHz", 44100, 1.0, 534, 100, 73500, 1},
    {"step 1 exactly", 32040, 1.0, 534, 10, 5340, 0},
    {"step 0.5 exactly", 64080, 1.0, 534, 10, 10680, 0},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    Rig r;
    Resampler rs;
    rs_init(&rs, r.snes, c.outRate);
    int total = 0;
    for (int f = 0; f < c.frames; f++) {
      r.dsp->sampleOffset += c.perFrame;
      int n = rs_pull(&rs, r.snes, c.ratio, out, 4096);
      EXPECT_NEAR(n, c.perFrame / (rs.step * c.ratio), 1.5);
      total += n;
    }
    EXPECT_NEAR(total, c.expect, c.slack);
  }
}

// A pull cut short by maxOut leaves the rest for the next one: the two give the same pairs as one
// whole pull. 500 new pairs: 500 / 0.6675 = 749.06, so 750 outputs.
TEST(Resampler, MaxOutStopsThePull) {
  Rig r;
  for (int k = 0; k < 0x400; k++) r.set(k, (int16_t)(k * 31 - 9000), (int16_t)(k * -17));
  Resampler whole, split;
  rs_init(&whole, r.snes, 48000);
  rs_init(&split, r.snes, 48000);
  r.dsp->sampleOffset = 500;
  static int16_t all[2 * 4096];
  ASSERT_EQ(rs_pull(&whole, r.snes, 1.0, all, 4096), 750);
  ASSERT_EQ(rs_pull(&split, r.snes, 1.0, out, 100), 100);
  EXPECT_EQ(split.read, 5u + 66);  // 100 * 0.6675 = 66.75
  EXPECT_EQ(0, memcmp(out, all, 100 * 4));
  ASSERT_EQ(rs_pull(&split, r.snes, 1.0, out, 4096), 650);
  EXPECT_EQ(0, memcmp(out, all + 200, 650 * 4));
}

TEST(Resampler, BacklogCap) {
  const struct {
    int newPairs;
    uint32_t read;
  } cases[] = {{895, 5}, {896, 6}, {1000, 110}, {5000, 4110}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.newPairs);
    Rig r;
    Resampler rs;
    rs_init(&rs, r.snes, 48000);
    r.dsp->sampleOffset = c.newPairs;
    EXPECT_EQ(rs_pull(&rs, r.snes, 1.0, out, 0), 0);
    EXPECT_EQ(rs.write, 10u + c.newPairs);
    EXPECT_EQ(rs.read, c.read);
  }
}

// 1000 new pairs: the newest 900 are kept, from pair 110 of the counts (ring position 100).
TEST(Resampler, BacklogCapKeepsTheNewest) {
  Rig r;
  for (int k = 0; k < 0x400; k++) r.set(k, k, 0);
  Resampler rs;
  rs_init(&rs, r.snes, 48000);
  rs.console = false;
  r.dsp->sampleOffset = 1000;
  EXPECT_EQ(rs_pull(&rs, r.snes, 1.0, out, 4096), 1341);  // 895 pairs / 0.6675, rounded up
  EXPECT_EQ(out[0], 100);
  EXPECT_EQ(rs.read, 1005u);
}

// A machine reset moves the offset back to 0: a jump of nearly 65,536 pairs, cut to 900.
TEST(Resampler, ResetOfTheOffsetSkipsToTheNewest) {
  Rig r;
  r.dsp->sampleOffset = 5000;
  Resampler rs;
  rs_init(&rs, r.snes, 48000);
  r.dsp->sampleOffset = 0;
  rs_pull(&rs, r.snes, 1.0, out, 0);
  EXPECT_EQ(rs.write, 10u + 60536);
  EXPECT_EQ(rs.write - rs.read, 900u);
}

TEST(Resampler, SixteenBitOffsetWraps) {
  const struct {
    uint16_t from, to;
    uint32_t added;
    int outputs;
  } cases[] = {{65530, 4, 10, 15}, {65535, 0, 1, 2}, {100, 100, 0, 0}, {40000, 40500, 500, 750}};
  for (const auto& c : cases) {
    SCOPED_TRACE(testing::Message() << c.from << " -> " << c.to);
    Rig r;
    r.dsp->sampleOffset = c.from;
    Resampler rs;
    rs_init(&rs, r.snes, 48000);
    r.dsp->sampleOffset = c.to;
    EXPECT_EQ(rs_pull(&rs, r.snes, 1.0, out, 4096), c.outputs);
    EXPECT_EQ(rs.write, 10u + c.added);
    EXPECT_EQ(rs.lastOffset, c.to);
  }
}

// After about 37 hours of sound the 32-bit counts wrap; the pull goes on across the wrap.
TEST(Resampler, ThirtyTwoBitCountsWrap) {
  Rig r;
  Resampler rs;
  rs_init(&rs, r.snes, 48000);
  rs.read = 0xffffff00u;
  rs.write = 0xffffff10u;
  r.dsp->sampleOffset = 0x200;
  EXPECT_EQ(rs_pull(&rs, r.snes, 1.0, out, 4096), 784);  // 523 pairs / 0.6675, rounded up
  EXPECT_EQ(rs.write, 0x110u);
  EXPECT_EQ(rs.read, 0x10bu);
}

// Step 0.5: the second output lies halfway between the middle points.
TEST(Resampler, SplineAndClamping) {
  const struct {
    const char* name;
    int16_t y[4];
    int16_t half;
  } cases[] = {
    {"overshoot above clamps", {0, 32767, 32767, 0}, 32767},   // 36862.875
    {"overshoot below clamps", {0, -32768, -32768, 0}, -32768},  // -36864
    {"negative truncates toward zero", {-1, -1, -2, -2}, -1},  // -1.5
    {"positive truncates", {1, 1, 2, 2}, 1},                   // 1.5
    {"linear is exact", {0, 100, 200, 300}, 150},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    Rig r;
    Resampler rs;
    rs_init(&rs, r.snes, 64080);
    rs.console = false;
    for (int k = 0; k < 4; k++) r.set(1018 + k, c.y[k], (int16_t)-c.y[k]);
    r.dsp->sampleOffset = 6;  // pair 5 of the counts lies at ring position 1019
    ASSERT_GE(rs_pull(&rs, r.snes, 1.0, out, 4096), 3);
    EXPECT_EQ(out[0], c.y[1]);
    EXPECT_EQ(out[2], c.half);
    EXPECT_EQ(out[4], c.y[2]);
  }
}

TEST(Resampler, ConstantSignal) {
  const struct {
    int16_t value;
    bool console;
    int16_t expect;  // the filter's taps sum to 0.999998, truncated toward zero
  } cases[] = {{10000, false, 10000}, {10000, true, 9999},   {-10000, true, -9999},
               {32767, true, 32766},  {-32768, false, -32768}, {-32768, true, -32767}};
  for (const auto& c : cases) {
    SCOPED_TRACE(testing::Message() << c.value << (c.console ? " filtered" : ""));
    Rig r;
    fill(r, c.value, (int16_t)(c.value / 2));
    Resampler rs;
    rs_init(&rs, r.snes, 48000);
    rs.console = c.console;
    r.dsp->sampleOffset = 500;
    int n = rs_pull(&rs, r.snes, 1.0, out, 4096);
    ASSERT_EQ(n, 750);
    for (int i = 0; i < n; i++) ASSERT_EQ(out[2 * i], c.expect) << i;
  }
}

// At step 1 every output is a ring pair as the filter sees it: an impulse of 10000 spreads over
// seven pairs, centred: 59.46, -166.21, 742.94, 8727.6, truncated.
TEST(Resampler, ConsoleFilterImpulse) {
  const struct {
    bool console;
    int16_t around[9];  // outputs at impulse - 4 .. impulse + 4
  } cases[] = {
    {true, {0, 59, -166, 742, 8727, 742, -166, 59, 0}},
    {false, {0, 0, 0, 0, 10000, 0, 0, 0, 0}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.console ? "filtered" : "plain");
    Rig r;
    r.set(20, 10000, -10000);
    Resampler rs;
    rs_init(&rs, r.snes, 32040);
    rs.console = c.console;
    r.dsp->sampleOffset = 40;
    ASSERT_EQ(rs_pull(&rs, r.snes, 1.0, out, 4096), 40);
    // Output n is pair 5 + n of the counts, at ring position n - 5: the impulse is output 25.
    for (int j = 0; j < 9; j++) {
      EXPECT_EQ(out[2 * (21 + j)], c.around[j]) << j;
      EXPECT_EQ(out[2 * (21 + j) + 1], (int16_t)-c.around[j]) << j;
    }
  }
}

}  // namespace

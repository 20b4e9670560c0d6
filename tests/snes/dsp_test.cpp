#include <gtest/gtest.h>

#include <cstring>
#include <vector>

#include "snes/dsp_rig.h"

namespace {

using Rig = DspRig;

// --- reset and registers ---

TEST(Dsp, ResetValues) {
  Rig r;
  for (int adr = 0; adr < 0x80; adr++) EXPECT_EQ(dsp_read(r.dsp, adr), adr == 0x7c ? 0xff : 0) << adr;
  EXPECT_EQ(dsp_read(r.dsp, 0x6c), 0);
  EXPECT_TRUE(r.dsp->evenCycle);
  EXPECT_TRUE(r.dsp->mute);
  EXPECT_TRUE(r.dsp->reset);
  EXPECT_FALSE(r.dsp->echoWrites);
  EXPECT_EQ(r.dsp->noiseSample, 0x4000);
  EXPECT_EQ(r.dsp->counter, 0);
  EXPECT_EQ(r.dsp->sampleOffset, 0);
  // ADSR1 0 selects GAIN, GAIN 0 a fixed envelope of 0; ADSR1's rate fields give attack 1, decay 16.
  for (int v = 0; v < 8; v++) {
    SCOPED_TRACE(v);
    EXPECT_TRUE(r.ch(v).useGain);
    EXPECT_TRUE(r.ch(v).directGain);
    EXPECT_EQ(r.ch(v).gainValue, 0);
    EXPECT_EQ(r.ch(v).adsrRates[0], 1);
    EXPECT_EQ(r.ch(v).adsrRates[1], 16);
    EXPECT_EQ(r.ch(v).gain, 0);
  }
}

TEST(Dsp, ResetClearsAPlayingDsp) {
  Rig r;
  r.w(0x6c, 0x1f);
  r.w(0x0c, 0x7f);
  r.w(0x7d, 0x0f);
  r.ch(3).gain = 0x555;
  r.ch(3).startDelay = 3;
  r.dsp->firBufferL[4] = 99;
  r.run(7);
  dsp_reset(r.dsp);
  EXPECT_EQ(r.ch(3).gain, 0);
  EXPECT_EQ(r.ch(3).startDelay, 0);
  EXPECT_EQ(r.dsp->firBufferL[4], 0);
  EXPECT_EQ(r.dsp->echoDelay, 0);
  EXPECT_EQ(r.dsp->masterVolumeL, 0);
  EXPECT_EQ(r.dsp->sampleOffset, 0);
  EXPECT_TRUE(r.dsp->mute);
  EXPECT_EQ(r.dsp->noiseRate, 0);
  EXPECT_EQ(dsp_read(r.dsp, 0x6c), 0);
  EXPECT_EQ(dsp_read(r.dsp, 0x7c), 0xff);
}

// Directory at $0100: sample 0 starts and loops at $0300, one block (shift 12, filter 0, loop and
// end) of nibbles 7, a constant level.
static void putLoopingSample(Rig& r) {
  r.w(0x5d, 0x01);
  r.poke16(0x100, 0x300);
  r.poke16(0x102, 0x300);
  r.ram()[0x300] = 0xc3;
  memset(r.ram() + 0x301, 0x77, 8);
}

// Until FLG is written the DSP is muted and every voice is held silent, whatever else is set up.
TEST(Dsp, SilentUntilFlagsAreWritten) {
  Rig r;
  putLoopingSample(r);
  r.w(0x00, 0x7f);
  r.w(0x01, 0x7f);
  r.w(0x03, 0x10);
  r.w(0x05, 0x8f);
  r.w(0x06, 0xe0);
  r.w(0x0c, 0x7f);
  r.w(0x1c, 0x7f);
  r.w(0x4c, 0x01);
  r.run(64);
  for (int i = 0; i < 0x800; i++) ASSERT_EQ(r.dsp->sampleBuffer[i], 0) << i;
  EXPECT_EQ(r.ch(0).gain, 0);
  EXPECT_EQ(r.dsp->sampleOffset, 64);
  r.w(0x6c, 0x20);
  r.w(0x4c, 0x01);
  r.run(12);
  EXPECT_NE(r.lastL(), 0);
}

// A sound program may leave ADSR1 at its reset value 0 (bit 7 clear: GAIN mode) and drive a voice
// by GAIN alone. GAIN $7F is a fixed envelope of $7F0, taken on the first envelope step after the
// key-on delay. Only FLG, DIR and the master volumes are written besides the voice's own registers.
TEST(Dsp, GainOnlyVoiceAfterResetIsHeard) {
  for (int v = 0; v < 8; v++) {
    SCOPED_TRACE(testing::Message() << "voice " << v);
    Rig r;
    r.w(0x6c, 0x20);
    putLoopingSample(r);
    r.w(0x0c, 0x7f);
    r.w(0x1c, 0x7f);
    uint8_t base = (uint8_t)(v << 4);
    r.w(base | 0x7, 0x7f);
    r.w(base | 0x0, 0x7f);
    r.w(base | 0x1, 0x7f);
    r.w(base | 0x2, 0x00);
    r.w(base | 0x3, 0x10);
    r.w(base | 0x4, 0x00);
    r.w(0x4c, (uint8_t)(1 << v));
    r.run(5);  // key-on taken on sample 0; the delay holds the envelope at 0 up to sample 4
    EXPECT_EQ(r.ch(v).gain, 0);
    r.run(1);  // sample 5: the last of the delay takes the first envelope step
    EXPECT_EQ(r.ch(v).gain, 0x7f0);
    EXPECT_EQ(dsp_read(r.dsp, base | 0x8), 0x7f);
    int silent = 0;
    for (int i = 0; i < 32040; i++) {
      r.run(1);
      silent += r.lastL() == 0 || r.lastR() == 0;
    }
    EXPECT_EQ(silent, 0);
    EXPECT_EQ(r.ch(v).gain, 0x7f0);
  }
}

struct DerivedField {
  const char* name;
  int count;  // 8: one per voice (or FIR tap), 1: a global
  int (*get)(const Dsp*, int);
};

// Every field that a register write sets.
static const DerivedField derivedFields[] = {
  {"volumeL", 8, [](const Dsp* d, int i) { return (int)d->channel[i].volumeL; }},
  {"volumeR", 8, [](const Dsp* d, int i) { return (int)d->channel[i].volumeR; }},
  {"pitch", 8, [](const Dsp* d, int i) { return (int)d->channel[i].pitch; }},
  {"srcn", 8, [](const Dsp* d, int i) { return (int)d->channel[i].srcn; }},
  {"attack rate", 8, [](const Dsp* d, int i) { return (int)d->channel[i].adsrRates[0]; }},
  {"decay rate", 8, [](const Dsp* d, int i) { return (int)d->channel[i].adsrRates[1]; }},
  {"sustain rate", 8, [](const Dsp* d, int i) { return (int)d->channel[i].adsrRates[2]; }},
  {"GAIN rate", 8, [](const Dsp* d, int i) { return (int)d->channel[i].adsrRates[3]; }},
  {"useGain", 8, [](const Dsp* d, int i) { return (int)d->channel[i].useGain; }},
  {"sustainLevel", 8, [](const Dsp* d, int i) { return (int)d->channel[i].sustainLevel; }},
  {"directGain", 8, [](const Dsp* d, int i) { return (int)d->channel[i].directGain; }},
  {"gainMode", 8, [](const Dsp* d, int i) { return (int)d->channel[i].gainMode; }},
  {"gainValue", 8, [](const Dsp* d, int i) { return (int)d->channel[i].gainValue; }},
  {"gainSustainLevel", 8, [](const Dsp* d, int i) { return (int)d->channel[i].gainSustainLevel; }},
  {"keyOn", 8, [](const Dsp* d, int i) { return (int)d->channel[i].keyOn; }},
  {"keyOff", 8, [](const Dsp* d, int i) { return (int)d->channel[i].keyOff; }},
  {"pitchModulation", 8, [](const Dsp* d, int i) { return (int)d->channel[i].pitchModulation; }},
  {"useNoise", 8, [](const Dsp* d, int i) { return (int)d->channel[i].useNoise; }},
  {"echoEnable", 8, [](const Dsp* d, int i) { return (int)d->channel[i].echoEnable; }},
  {"firValues", 8, [](const Dsp* d, int i) { return (int)d->firValues[i]; }},
  {"masterVolumeL", 1, [](const Dsp* d, int) { return (int)d->masterVolumeL; }},
  {"masterVolumeR", 1, [](const Dsp* d, int) { return (int)d->masterVolumeR; }},
  {"echoVolumeL", 1, [](const Dsp* d, int) { return (int)d->echoVolumeL; }},
  {"echoVolumeR", 1, [](const Dsp* d, int) { return (int)d->echoVolumeR; }},
  {"feedbackVolume", 1, [](const Dsp* d, int) { return (int)d->feedbackVolume; }},
  {"reset", 1, [](const Dsp* d, int) { return (int)d->reset; }},
  {"mute", 1, [](const Dsp* d, int) { return (int)d->mute; }},
  {"echoWrites", 1, [](const Dsp* d, int) { return (int)d->echoWrites; }},
  {"noiseRate", 1, [](const Dsp* d, int) { return (int)d->noiseRate; }},
  {"dirPage", 1, [](const Dsp* d, int) { return (int)d->dirPage; }},
  {"echoBufferAdr", 1, [](const Dsp* d, int) { return (int)d->echoBufferAdr; }},
  {"echoDelay", 1, [](const Dsp* d, int) { return (int)d->echoDelay; }},
};

static std::vector<uint8_t> savedState(Dsp* dsp) {
  StateHandler* sh = sh_init(true, nullptr, 0);
  dsp_handleState(dsp, sh);
  std::vector<uint8_t> bytes(sh->data, sh->data + sh->offset);
  sh_free(sh);
  return bytes;
}

// A reset DSP is what writing each register's reset byte gives (FLG as $E0), whether it was fresh
// or had every register written and its voices playing.
TEST(Dsp, ResetEqualsWritingTheResetBytes) {
  Rig written;
  for (int adr = 0; adr < 0x80; adr++) written.w(adr, adr == 0x6c ? 0xe0 : 0);
  for (bool played : {false, true}) {
    SCOPED_TRACE(played ? "reset after playing" : "fresh");
    Rig r;
    if (played) {
      for (int adr = 0; adr < 0x80; adr++) r.w(adr, (uint8_t)(0xa5 ^ adr));
      r.w(0x6c, 0x05);
      r.run(40);
      dsp_reset(r.dsp);
    }
    for (const DerivedField& f : derivedFields) {
      for (int i = 0; i < f.count; i++) EXPECT_EQ(f.get(r.dsp, i), f.get(written.dsp, i)) << f.name << " " << i;
    }
    // Nothing else differs either, but the two bytes a write stores unlike the reset.
    std::vector<uint8_t> a = savedState(r.dsp), b = savedState(written.dsp);
    ASSERT_EQ(a.size(), b.size());
    size_t regs = a.size() - 0x80;
    EXPECT_EQ(a[regs + 0x6c], 0x00);
    EXPECT_EQ(b[regs + 0x6c], 0xe0);
    EXPECT_EQ(a[regs + 0x7c], 0xff);
    EXPECT_EQ(b[regs + 0x7c], 0x00);
    a[regs + 0x6c] = b[regs + 0x6c];
    a[regs + 0x7c] = b[regs + 0x7c];
    EXPECT_EQ(a, b);
  }
}

struct RegisterCase {
  const char* name;
  uint8_t adr1, val1, adr2, val2;  // second write skipped when adr2 is 0xFF
  int (*get)(const Dsp*);
  int expect;
};

static const RegisterCase registerCases[] = {
  {"VOLL signed", 0x30, 0x80, 0xff, 0, [](const Dsp* d) { return (int)d->channel[3].volumeL; }, -128},
  {"VOLR", 0x71, 0x45, 0xff, 0, [](const Dsp* d) { return (int)d->channel[7].volumeR; }, 0x45},
  {"PITCHH then PITCHL", 0x23, 0xff, 0x22, 0x34, [](const Dsp* d) { return (int)d->channel[2].pitch; }, 0x3f34},
  {"PITCHL then PITCHH", 0x22, 0xcd, 0x23, 0x41, [](const Dsp* d) { return (int)d->channel[2].pitch; }, 0x01cd},
  {"SRCN", 0x14, 0xee, 0xff, 0, [](const Dsp* d) { return (int)d->channel[1].srcn; }, 0xee},
  {"ADSR1 attack rate", 0x55, 0xfa, 0xff, 0, [](const Dsp* d) { return (int)d->channel[5].adsrRates[0]; }, 21},
  {"ADSR1 decay rate", 0x55, 0xfa, 0xff, 0, [](const Dsp* d) { return (int)d->channel[5].adsrRates[1]; }, 30},
  {"ADSR1 bit 7 set: ADSR", 0x55, 0xfa, 0xff, 0, [](const Dsp* d) { return (int)d->channel[5].useGain; }, 0},
  {"ADSR1 bit 7 clear: GAIN", 0x55, 0x7a, 0xff, 0, [](const Dsp* d) { return (int)d->channel[5].useGain; }, 1},
  {"ADSR2 sustain rate", 0x66, 0xe7, 0xff, 0, [](const Dsp* d) { return (int)d->channel[6].adsrRates[2]; }, 7},
  {"ADSR2 sustain level", 0x66, 0xe7, 0xff, 0, [](const Dsp* d) { return (int)d->channel[6].sustainLevel; }, 7},
  {"GAIN mode", 0x07, 0xdf, 0xff, 0, [](const Dsp* d) { return (int)d->channel[0].gainMode; }, 2},
  {"GAIN rate", 0x07, 0xdf, 0xff, 0, [](const Dsp* d) { return (int)d->channel[0].adsrRates[3]; }, 31},
  {"GAIN value", 0x07, 0xdf, 0xff, 0, [](const Dsp* d) { return (int)d->channel[0].gainValue; }, 0x5f0},
  {"GAIN sustain level", 0x07, 0xdf, 0xff, 0, [](const Dsp* d) { return (int)d->channel[0].gainSustainLevel; }, 6},
  {"GAIN bit 7 set: not direct", 0x07, 0xdf, 0xff, 0, [](const Dsp* d) { return (int)d->channel[0].directGain; }, 0},
  {"GAIN bit 7 clear: direct", 0x07, 0x5f, 0xff, 0, [](const Dsp* d) { return (int)d->channel[0].directGain; }, 1},
  {"FIR coefficient", 0x3f, 0x81, 0xff, 0, [](const Dsp* d) { return (int)d->firValues[3]; }, -127},
  {"MVOLL", 0x0c, 0x90, 0xff, 0, [](const Dsp* d) { return (int)d->masterVolumeL; }, -112},
  {"MVOLR", 0x1c, 0x10, 0xff, 0, [](const Dsp* d) { return (int)d->masterVolumeR; }, 16},
  {"EVOLL", 0x2c, 0xff, 0xff, 0, [](const Dsp* d) { return (int)d->echoVolumeL; }, -1},
  {"EVOLR", 0x3c, 0x7f, 0xff, 0, [](const Dsp* d) { return (int)d->echoVolumeR; }, 127},
  {"EFB", 0x0d, 0xc0, 0xff, 0, [](const Dsp* d) { return (int)d->feedbackVolume; }, -64},
  {"KON voice 6", 0x4c, 0x40, 0xff, 0, [](const Dsp* d) { return (int)d->channel[6].keyOn; }, 1},
  {"KON clear bit withdraws", 0x4c, 0x40, 0x4c, 0x00, [](const Dsp* d) { return (int)d->channel[6].keyOn; }, 0},
  {"KOFF voice 1", 0x5c, 0x02, 0xff, 0, [](const Dsp* d) { return (int)d->channel[1].keyOff; }, 1},
  {"KOFF voice 0 clear", 0x5c, 0x02, 0xff, 0, [](const Dsp* d) { return (int)d->channel[0].keyOff; }, 0},
  {"FLG reset", 0x6c, 0x80, 0xff, 0, [](const Dsp* d) { return (int)d->reset; }, 1},
  {"FLG mute", 0x6c, 0x40, 0xff, 0, [](const Dsp* d) { return (int)d->mute + 2 * d->reset; }, 1},
  {"FLG echo writes off", 0x6c, 0x20, 0xff, 0, [](const Dsp* d) { return (int)d->echoWrites; }, 0},
  {"FLG echo writes on", 0x6c, 0x00, 0xff, 0, [](const Dsp* d) { return (int)d->echoWrites; }, 1},
  {"FLG noise rate", 0x6c, 0xff, 0xff, 0, [](const Dsp* d) { return (int)d->noiseRate; }, 31},
  {"PMON voice 7", 0x2d, 0x81, 0xff, 0, [](const Dsp* d) { return (int)d->channel[7].pitchModulation; }, 1},
  {"PMON voice 0 flag kept", 0x2d, 0x81, 0xff, 0, [](const Dsp* d) { return (int)d->channel[0].pitchModulation; }, 1},
  {"NON voice 4", 0x3d, 0x10, 0xff, 0, [](const Dsp* d) { return (int)d->channel[4].useNoise; }, 1},
  {"EON voice 2", 0x4d, 0x04, 0xff, 0, [](const Dsp* d) { return (int)d->channel[2].echoEnable; }, 1},
  {"DIR", 0x5d, 0x12, 0xff, 0, [](const Dsp* d) { return (int)d->dirPage; }, 0x1200},
  {"ESA", 0x6d, 0xfe, 0xff, 0, [](const Dsp* d) { return (int)d->echoBufferAdr; }, 0xfe00},
  {"EDL uses the low nibble", 0x7d, 0xf3, 0xff, 0, [](const Dsp* d) { return (int)d->echoDelay; }, 3 * 512},
  {"ENDX written reads 0", 0x7c, 0x5a, 0xff, 0, [](const Dsp* d) { return (int)d->ram[0x7c]; }, 0},
  {"unused register stored", 0x1d, 0x99, 0xff, 0, [](const Dsp* d) { return (int)d->ram[0x1d]; }, 0x99},
  {"register byte stored", 0x55, 0xfa, 0xff, 0, [](const Dsp* d) { return (int)d->ram[0x55]; }, 0xfa},
};

TEST(Dsp, RegisterWrites) {
  for (const RegisterCase& c : registerCases) {
    SCOPED_TRACE(c.name);
    Rig r;
    r.w(c.adr1, c.val1);
    if (c.adr2 != 0xff) r.w(c.adr2, c.val2);
    EXPECT_EQ(c.get(r.dsp), c.expect);
    EXPECT_EQ(dsp_read(r.dsp, c.adr2 != 0xff ? c.adr2 : c.adr1), c.adr1 == 0x7c ? 0 : (c.adr2 != 0xff ? c.val2 : c.val1));
  }
}

// --- BRR decoding ---

struct BrrCase {
  const char* name;
  uint8_t header;
  uint8_t data[2];       // four nibbles, high first
  uint8_t bufferOffset;  // where the group goes
  int prev1, prev2;      // the two previous samples, 15-bit values
  int16_t expect[4];     // stored values: twice the decoded samples
};

static const BrrCase brrCases[] = {
  // (n << 12) >> 1 for 7, -8, 1, -1, then doubled.
  {"filter 0, shift 12", 0xc0, {0x78, 0x1f}, 0, 0, 0, {28672, -32768, 4096, -4096}},
  // (n << 0) >> 1 rounds down: 7 -> 3, -8 -> -4, 1 -> 0, -1 -> -1.
  {"filter 0, shift 0", 0x00, {0x78, 0x1f}, 0, 0, 0, {6, -8, 0, -2}},
  {"shift 13: negative nibble -4096, others 0", 0xd0, {0x78, 0x0f}, 0, 0, 0, {0, -8192, 0, -8192}},
  {"shift 15, group at 4", 0xf0, {0x81, 0x7f}, 4, 0, 0, {-8192, 0, 0, -8192}},
  // s = p1 + (-p1 >> 4): 1000 - 63 = 937, 937 - 59 = 878, 878 - 55 = 823, 823 - 52 = 771.
  {"filter 1", 0x14, {0x00, 0x00}, 0, 1000, 500, {1874, 1756, 1646, 1542}},
  // s = 2p1 + (-3p1 >> 5) - p2 + (p2 >> 4): 2000 - 94 - 500 + 31 = 1437, then 1801, 2085, 2285.
  {"filter 2", 0x08, {0x00, 0x00}, 0, 1000, 500, {2874, 3602, 4170, 4570}},
  // s = 2p1 + (-13p1 >> 6) - p2 + (3p2 >> 4): 2000 - 204 - 500 + 93 = 1389, then 1682, 1893, 2034.
  {"filter 3, group at 8", 0x0c, {0x00, 0x00}, 8, 1000, 500, {2778, 3364, 3786, 4068}},
  // 24 - 600 + 60 - 200 + 37 = -679 for the first nibble (3 << 4 >> 1 = 24).
  {"filter 3 with nibbles, group at 4", 0x4c, {0x3e, 0x59}, 4, -300, 200, {-1358, -1988, -2392, -2798}},
  // 14336 + 32000 - 1500 + 16000 - 1000 clamps to 32767, doubled wraps to -2; p1 is then -1:
  // -2 - 16000 + 1000 = -15002.
  {"clamp high, then the doubled value wraps", 0xc8, {0x70, 0x00}, 0, 16000, -16000, {-2, -30004, 8340, -21510}},
  // -16384 - 32000 + 1500 - 16000 + 1000 clamps to -32768, doubled wraps to 0.
  {"clamp low, then the doubled value wraps", 0xc8, {0x80, 0x00}, 0, -16000, 16000, {0, 30000, -8350, 21492}},
};

// One sample with the voice due to decode a group from the block at $1000.
static void decodeOneGroup(Rig& r, uint16_t block, uint8_t blockOffset) {
  DspChannel& c = r.ch(0);
  c.decodeOffset = block;
  c.blockOffset = blockOffset;
  c.pitchCounter = 0x4000;
  r.run(1);
}

TEST(Dsp, BrrGroups) {
  for (const BrrCase& c : brrCases) {
    SCOPED_TRACE(c.name);
    Rig r;
    r.w(0x6c, 0x20);
    r.ram()[0x1000] = c.header;
    r.ram()[0x1001] = c.data[0];
    r.ram()[0x1002] = c.data[1];
    DspChannel& ch = r.ch(0);
    ch.bufferOffset = c.bufferOffset;
    int before = c.bufferOffset > 0 ? c.bufferOffset : 12;
    ch.decodeBuffer[before - 1] = c.prev1 * 2;
    ch.decodeBuffer[before - 2] = c.prev2 * 2;
    decodeOneGroup(r, 0x1000, 1);
    for (int k = 0; k < 4; k++) EXPECT_EQ(ch.decodeBuffer[c.bufferOffset + k], c.expect[k]) << k;
    EXPECT_EQ(ch.bufferOffset, (c.bufferOffset + 4) % 12);
    EXPECT_EQ(ch.blockOffset, 3);
    EXPECT_EQ(ch.decodeOffset, 0x1000);
  }
}

TEST(Dsp, BrrBytesWrapAtTheTopOfSoundRam) {
  Rig r;
  r.w(0x6c, 0x20);
  r.ram()[0xfff8] = 0x10;  // shift 1: each nibble decodes to itself
  r.ram()[0xffff] = 0x12;
  r.ram()[0x0000] = 0x34;
  decodeOneGroup(r, 0xfff8, 7);
  const int16_t expect[4] = {2, 4, 6, 8};
  for (int k = 0; k < 4; k++) EXPECT_EQ(r.ch(0).decodeBuffer[k], expect[k]) << k;
  EXPECT_EQ(r.ch(0).decodeOffset, 0x0001);
  EXPECT_EQ(r.ch(0).blockOffset, 1);
}

TEST(Dsp, DirectoryEntryWrapsAtTheTopOfSoundRam) {
  Rig r;
  r.w(0x6c, 0x20);
  r.w(0x5d, 0xff);
  r.w(0x04, 0x41);  // $FF00 + $41 * 4 wraps to $0004
  r.poke16(0x0004, 0x1234);
  r.poke16(0x0006, 0x2345);
  r.ram()[0x5000] = 0x01;  // end, no loop
  r.ch(0).decodeOffset = 0x5000;
  decodeOneGroup(r, 0x5000, 7);
  EXPECT_EQ(r.ch(0).decodeOffset, 0x2345);
  r.ch(0).startDelay = 5;
  r.run(1);
  EXPECT_EQ(r.ch(0).decodeOffset, 0x1234);
}

struct BlockEndCase {
  const char* name;
  uint8_t header;
  uint8_t blockOffset;
  uint16_t decodeOffset;  // after the group
  uint8_t nextBlockOffset;
  bool endx;
  bool silenced;
};

static const BlockEndCase blockEndCases[] = {
  {"mid block", 0x00, 1, 0x1000, 3, false, false},
  {"last group, no flags: next block", 0x00, 7, 0x1009, 1, false, false},
  {"loop bit alone does nothing", 0x02, 7, 0x1009, 1, false, false},
  {"end and loop: to the loop address", 0x03, 7, 0x3456, 1, true, false},
  {"end and loop, mid block", 0x03, 5, 0x1000, 7, false, false},
  {"end without loop: silenced, still jumps", 0x01, 7, 0x3456, 1, true, true},
  {"end without loop silences as soon as current", 0x01, 3, 0x1000, 5, false, true},
};

TEST(Dsp, BlockEndLoopAndEndx) {
  for (const BlockEndCase& c : blockEndCases) {
    SCOPED_TRACE(c.name);
    Rig r;
    r.w(0x6c, 0x20);
    r.w(0x7c, 0x00);
    r.w(0x5d, 0x02);
    r.w(0x04, 0x03);  // entry at $020C
    r.poke16(0x20c, 0x1234);
    r.poke16(0x20e, 0x3456);
    r.w(0x05, 0x00);  // GAIN
    r.w(0x07, 0x7f);  // fixed envelope $7F0
    r.ch(0).gain = 0x7f0;
    r.ch(0).adsrState = 2;
    r.ram()[0x1000] = c.header;
    decodeOneGroup(r, 0x1000, c.blockOffset);
    EXPECT_EQ(r.ch(0).decodeOffset, c.decodeOffset);
    EXPECT_EQ(r.ch(0).blockOffset, c.nextBlockOffset);
    EXPECT_EQ(dsp_read(r.dsp, 0x7c), c.endx ? 0x01 : 0x00);
    EXPECT_EQ(r.ch(0).gain, c.silenced ? 0 : 0x7f0);
    EXPECT_EQ(r.ch(0).adsrState, c.silenced ? 3 : 2);
  }
}

// --- gaussian interpolation ---

struct GaussCase {
  const char* name;
  int fill;          // every buffer entry
  int impulseAt;     // -1: none; else this entry holds impulse and the rest 0
  int impulse;
  uint8_t bufferOffset;
  uint16_t pitchCounter;
  int16_t out;  // voice output at envelope $7FF: ((2047 * s) >> 11) & ~1
};

static const GaussCase gaussCases[] = {
  // 28672 / 2048 = 14, so each term is 14 * g: 14 * (370 + 1305 + 374 + 0) = 28686.
  {"constant, phase 0", 28672, -1, 0, 0, 0x0000, 28670},
  // 14 * (56 + 965 + 969 + 58) = 28672.
  {"constant, phase $80", 28672, -1, 0, 4, 0x0800, 28658},
  // 4096 * 1305 >> 11 = 2610 from the second point.
  {"impulse on the second point", 0, 6, 4096, 4, 0x1000, 2608},
  // 4096 * 370 >> 11 = 740 from the fourth point at phase $FF.
  {"impulse on the fourth point", 0, 3, 4096, 0, 0x0ff0, 738},
  // The window starts at 8 + 3 = 11 and wraps: entry 0 is its second point.
  {"window wraps round the buffer", 0, 0, 4096, 8, 0x3000, 2608},
  // 5919 + 20878 + 5983 = 32780 wraps to -32756 after three terms; the fourth adds 0.
  {"three terms wrap", 32766, -1, 0, 0, 0x0000, -32742},
  // 0 + 5983 + 20878 = 26861, then + 5919 = 32780 clamps to 32767, bit 0 cleared.
  {"fourth term clamps", 32766, -1, 0, 0, 0x0ff0, 32750},
};

TEST(Dsp, GaussianInterpolation) {
  for (const GaussCase& c : gaussCases) {
    SCOPED_TRACE(c.name);
    Rig r;
    r.w(0x6c, 0x20);
    DspChannel& ch = r.ch(0);
    for (int k = 0; k < 12; k++) ch.decodeBuffer[k] = c.impulseAt < 0 ? c.fill : (k == c.impulseAt ? c.impulse : 0);
    ch.bufferOffset = c.bufferOffset;
    ch.pitchCounter = c.pitchCounter;
    ch.gain = 0x7ff;
    ch.adsrState = 2;
    r.w(0x05, 0x80);  // ADSR, sustain rate 0: the envelope stays
    r.run(1);
    EXPECT_EQ(ch.sampleOut, c.out);
    EXPECT_EQ(dsp_read(r.dsp, 0x09), (uint8_t)(c.out >> 8));
  }
}

// --- envelopes ---

struct EnvelopeCase {
  const char* name;
  uint8_t adsr1, adsr2, gainReg;
  uint8_t state;
  uint16_t gain;
  int16_t preclamp;
  uint16_t counter;
  uint16_t expectGain;
  uint8_t expectState;
  int16_t expectPreclamp;
};

static const EnvelopeCase envelopeCases[] = {
  {"attack rate 31 adds 1024", 0x8f, 0, 0, 0, 0, 0, 7, 1024, 0, 1024},
  {"attack past $7FF clamps, goes to decay", 0x8f, 0, 0, 0, 1024, 0, 7, 0x7ff, 1, 2048},
  // rate 29: period 3, offset 1040: fires when counter % 3 == 1.
  {"attack rate 29 adds 32 when it fires", 0x8e, 0, 0, 0, 0, 0, 4, 32, 0, 32},
  {"attack rate 29 waits", 0x8e, 0, 0, 0, 0, 0, 3, 0, 0, 32},
  // rate 21: period 20, offset 536: fires when counter % 20 == 4.
  {"attack rate 21 fires", 0x8a, 0, 0, 0, 100, 0, 4, 132, 0, 132},
  {"attack rate 21 waits, preclamp still moves", 0x8a, 0, 0, 0, 100, 0, 5, 100, 0, 132},
  {"attack clamps to decay even when waiting", 0x8a, 0, 0, 0, 0x7f0, 0, 5, 0x7f0, 1, 0x810},
  // decay rate 16: period 64, no offset. $7FF - 1 - 7 = $7F7.
  {"decay reaches sustain level 7", 0x80, 0xe0, 0, 1, 0x7ff, 0, 64, 0x7f7, 2, 0x7f7},
  {"decay above sustain level 6", 0x80, 0xc0, 0, 1, 0x7ff, 0, 64, 0x7f7, 1, 0x7f7},
  {"decay waits", 0x80, 0xc0, 0, 1, 0x7ff, 0, 65, 0x7ff, 1, 0x7f7},
  // decay rate 30: period 2, offset 536: fires on even counters. $6FF - 6 = $6F9 is level 6.
  {"decay rate 30 into sustain", 0xf0, 0xc0, 0, 1, 0x700, 0, 10, 0x6f9, 2, 0x6f9},
  {"decay rate 30 above sustain", 0xf0, 0xc0, 0, 1, 0x600, 0, 10, 0x5fa, 1, 0x5fa},
  {"sustain rate 31", 0x80, 0x1f, 0, 2, 0x300, 0, 1, 0x2fd, 2, 0x2fd},
  {"sustain rate 0 never fires", 0x80, 0x00, 0, 2, 0x300, 0, 0, 0x300, 2, 0x2fd},
  {"exponential decrease from 1 ends at 0", 0x80, 0x1f, 0, 2, 1, 0, 0, 0, 2, 0},
  {"release below 0 stops at 0", 0x80, 0, 0, 3, 5, 0, 1, 0, 3, -3},
  {"release every sample", 0x80, 0, 0, 3, 0x100, 0, 1, 0xf8, 3, 0xf8},
  {"GAIN fixed", 0x00, 0, 0x40, 0, 0, 0, 1, 0x400, 0, 0x400},
  {"GAIN fixed, not at its sustain level", 0x00, 0, 0x7f, 1, 0x100, 0, 1, 0x7f0, 1, 0x7f0},
  {"GAIN fixed 0 meets sustain level 0", 0x00, 0, 0x00, 1, 0x100, 0, 1, 0, 2, 0},
  {"GAIN linear decrease clamps at 0", 0x00, 0, 0x9f, 2, 0x10, 0, 1, 0, 2, -16},
  {"GAIN linear decrease rate 0", 0x00, 0, 0x80, 2, 0x100, 0, 1, 0x100, 2, 0xe0},
  {"GAIN exponential decrease", 0x00, 0, 0xbf, 2, 0x7ff, 0, 1, 0x7f7, 2, 0x7f7},
  {"GAIN linear increase clamps, attack to decay", 0x00, 0, 0xdf, 0, 0x7f0, 0, 1, 0x7ff, 1, 0x810},
  {"GAIN linear increase", 0x00, 0, 0xdf, 2, 0x100, 0, 1, 0x120, 2, 0x120},
  {"GAIN linear increase rate 16 fires", 0x00, 0, 0xd0, 2, 0x100, 0, 128, 0x120, 2, 0x120},
  {"GAIN linear increase rate 16 waits", 0x00, 0, 0xd0, 2, 0x100, 0, 127, 0x100, 2, 0x120},
  {"GAIN bent increase below $600", 0x00, 0, 0xff, 2, 0x5ff, 0x5ff, 1, 0x61f, 2, 0x61f},
  {"GAIN bent increase from $600", 0x00, 0, 0xff, 2, 0x600, 0x600, 1, 0x608, 2, 0x608},
  {"GAIN bent increase after a negative preclamp", 0x00, 0, 0xff, 2, 0, -8, 1, 32, 2, 32},
  {"GAIN bent increase meets GAIN sustain level", 0x00, 0, 0xff, 1, 0x6f8, 0x6f8, 1, 0x700, 2, 0x700},
};

TEST(Dsp, EnvelopeSteps) {
  for (const EnvelopeCase& c : envelopeCases) {
    SCOPED_TRACE(c.name);
    Rig r;
    r.w(0x6c, 0x20);
    r.w(0x05, c.adsr1);
    r.w(0x06, c.adsr2);
    r.w(0x07, c.gainReg);
    DspChannel& ch = r.ch(0);
    ch.adsrState = c.state;
    ch.gain = c.gain;
    ch.preclampGain = c.preclamp;
    r.dsp->counter = c.counter;
    r.run(1);
    EXPECT_EQ(ch.gain, c.expectGain);
    EXPECT_EQ(ch.adsrState, c.expectState);
    EXPECT_EQ(ch.preclampGain, c.expectPreclamp);
    EXPECT_EQ(dsp_read(r.dsp, 0x08), c.expectGain >> 4);
  }
}

// A bent increase from silence rises by 32 per sample until $600, then by 8: released to below 0
// first, so that the last preclamp value is negative.
TEST(Dsp, BentIncreaseAfterRelease) {
  Rig r;
  r.w(0x6c, 0x20);
  r.w(0x05, 0x00);
  r.w(0x07, 0xff);
  DspChannel& ch = r.ch(0);
  ch.adsrState = 3;
  ch.gain = 4;
  r.run(1);
  ASSERT_EQ(ch.preclampGain, -4);
  ch.adsrState = 2;
  for (int i = 1; i <= 0x30; i++) {
    r.run(1);
    ASSERT_EQ(ch.gain, 32 * i) << i;
  }
  r.run(2);
  EXPECT_EQ(ch.gain, 0x600 + 8 + 8);
}

struct RateCase {
  uint8_t rate;
  uint16_t counter;
  bool fires;
};

// Period and offset per rate: 1 2048/0, 2 1536/1040, 3 1280/536, 4 1024/0, 5 768/1040, 17 48/1040,
// 18 40/536, 30 2/536.
static const RateCase rateCases[] = {
  {0, 0, false},     {0, 1, false},     {1, 0, true},     {1, 2048, true},   {1, 1, false},
  {2, 496, true},    {2, 0, false},     {2, 30720, false}, {3, 744, true},   {3, 0, false},
  {4, 1024, true},   {4, 512, false},   {5, 496, true},   {5, 0, false},     {17, 16, true},
  {17, 48, false},   {18, 24, true},    {18, 0, false},   {30, 4, true},     {30, 3, false},
  {31, 12345, true},
};

TEST(Dsp, RateCounterTable) {
  for (const RateCase& c : rateCases) {
    SCOPED_TRACE(testing::Message() << "rate " << (int)c.rate << " counter " << c.counter);
    Rig r;
    r.w(0x6c, 0x20);
    r.w(0x05, 0x00);
    r.w(0x07, 0xc0 | c.rate);  // linear increase at this rate
    r.ch(0).adsrState = 2;
    r.dsp->counter = c.counter;
    r.run(1);
    EXPECT_EQ(r.ch(0).gain, c.fires ? 32 : 0);
  }
}

TEST(Dsp, CounterCountsDownAndWraps) {
  const struct {
    int samples;
    uint16_t counter;
  } cases[] = {{1, 30720}, {2, 30719}, {30721, 0}, {30722, 30720}, {30723, 30719}};
  for (const auto& c : cases) {
    Rig r;
    r.run(c.samples);
    EXPECT_EQ(r.dsp->counter, c.counter) << c.samples;
  }
}

// --- key on, key off, reset flag ---

struct Timeline {
  int sample;
  uint8_t startDelay;
  uint16_t gain;
  uint8_t endx;
  int16_t out;
  int16_t left, right;
};

// Key-on before sample 0 (even). The voice restarts on 1, decodes three groups on 2-4, takes its
// first attack step on 5 and is heard from 6. The block at $0300 ends and loops to itself; at pitch
// $1000 its fourth group is decoded on sample 10, which sets ENDX again.
// Sample 6: s = 14 * (370 + 1305 + 374) = 28686, o = 1024 * s >> 11 = 14342; left 14342 * 127 >> 7
// = 14229, master 14229 * 127 >> 7 = 14117; right 14342 * -100 >> 7 = -11205, master
// -11205 * 127 >> 7 = -11118 (shifts round down, also below zero).
// Sample 7: o = 2047 * 28686 >> 11 = 28671, bit 0 cleared.
static const Timeline keyOnTimeline[] = {
  {0, 5, 0, 0x01, 0, 0, 0},        {1, 4, 0, 0x00, 0, 0, 0},   {2, 3, 0, 0x00, 0, 0, 0},
  {3, 2, 0, 0x00, 0, 0, 0},        {4, 1, 0, 0x00, 0, 0, 0},   {5, 0, 1024, 0x00, 0, 0, 0},
  {6, 0, 0x7ff, 0x00, 14342, 14117, -11118}, {7, 0, 0x7ff, 0x00, 28670, -1, -1},
  {9, 0, 0x7ff, 0x00, 28670, -1, -1}, {10, 0, 0x7ff, 0x01, 28670, -1, -1},
};

static void setUpLoopingVoice(Rig& r) {
  r.w(0x6c, 0x20);
  putLoopingSample(r);
  r.w(0x00, 0x7f);
  r.w(0x01, 0x9c);
  r.w(0x02, 0x00);
  r.w(0x03, 0x10);
  r.w(0x05, 0x8f);  // attack rate 31, decay rate 16
  r.w(0x06, 0xe0);  // sustain level 7, sustain rate 0
  r.w(0x0c, 0x7f);
  r.w(0x1c, 0x7f);
}

TEST(Dsp, KeyOnTimeline) {
  Rig r;
  setUpLoopingVoice(r);
  r.w(0x7c, 0xff);  // ENDX reads 0 after any write; start from a set bit to see it cleared
  r.dsp->ram[0x7c] = 0x01;
  r.w(0x4c, 0x01);
  int sample = 0;
  for (const Timeline& t : keyOnTimeline) {
    while (sample <= t.sample) {
      r.run(1);
      sample++;
    }
    SCOPED_TRACE(t.sample);
    EXPECT_EQ(r.ch(0).startDelay, t.startDelay);
    EXPECT_EQ(r.ch(0).gain, t.gain);
    EXPECT_EQ(dsp_read(r.dsp, 0x7c), t.endx);
    EXPECT_EQ(r.ch(0).sampleOut, t.out);
    if (t.left != -1) {
      EXPECT_EQ(r.lastL(), t.left);
      EXPECT_EQ(r.lastR(), t.right);
    }
  }
  EXPECT_FALSE(r.ch(0).keyOn);
  EXPECT_EQ(r.ch(0).decodeOffset, 0x300);
}

TEST(Dsp, KeyOnIsTakenOnlyOnEvenSamples) {
  const struct {
    const char* name;
    int before;    // samples run before KON is written
    bool cancel;   // KON cleared again after one sample
    uint8_t delayAfterThree;
  } cases[] = {
    {"written before an even sample", 0, false, 3},
    {"written before an odd sample waits one", 1, false, 4},
    {"cleared before the next even sample", 1, true, 0},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    Rig r;
    setUpLoopingVoice(r);
    r.run(c.before);
    r.w(0x4c, 0x01);
    r.run(1);
    if (c.cancel) r.w(0x4c, 0x00);
    r.run(2);
    EXPECT_EQ(r.ch(0).startDelay, c.delayAfterThree);
  }
}

TEST(Dsp, KeyOffReleasesOnTheNextEvenSample) {
  Rig r;
  setUpLoopingVoice(r);
  DspChannel& ch = r.ch(0);
  ch.adsrState = 2;
  ch.gain = 0x7ff;
  r.dsp->evenCycle = false;
  r.w(0x5c, 0x01);
  const uint16_t gains[] = {0x7ff, 0x7f7, 0x7ef};
  for (uint16_t g : gains) {
    r.run(1);
    EXPECT_EQ(ch.gain, g);
  }
  r.w(0x5c, 0x00);
  r.run(1);
  EXPECT_EQ(ch.gain, 0x7e7);
  EXPECT_EQ(ch.adsrState, 3);
}

TEST(Dsp, ResetFlagSilencesAtOnceAfterThisSample) {
  Rig r;
  setUpLoopingVoice(r);
  r.w(0x4c, 0x01);
  r.run(12);
  ASSERT_EQ(r.ch(0).gain, 0x7ff);
  int heard = r.ch(0).sampleOut;
  ASSERT_NE(heard, 0);
  r.w(0x6c, 0xa0);
  r.run(1);
  EXPECT_EQ(r.ch(0).sampleOut, heard);  // this sample's output still used the old envelope
  EXPECT_EQ(r.ch(0).gain, 0);
  EXPECT_EQ(r.ch(0).adsrState, 3);
  r.run(1);
  EXPECT_EQ(r.ch(0).sampleOut, 0);
}

// --- noise ---

TEST(Dsp, NoiseSequence) {
  Rig r;
  r.w(0x6c, 0x3f);  // rate 31: a step every sample
  const int16_t expect[] = {0x2000, 0x1000, 0x0800, 0x0400, 0x0200, 0x0100, 0x0080, 0x0040,
                            0x0020, 0x0010, 0x0008, 0x0004, 0x0002, 0x4001, 0x6000, 0x3000};
  for (int16_t e : expect) {
    r.run(1);
    EXPECT_EQ(r.dsp->noiseSample, e);
  }
}

// Taps at bits 0 and 1 of 15 bits give the longest sequence: every non-zero state once.
TEST(Dsp, NoisePeriodIs32767) {
  Rig r;
  r.w(0x6c, 0x3f);
  int period = 0;
  do {
    r.run(1);
    period++;
  } while (r.dsp->noiseSample != 0x4000 && period < 40000);
  EXPECT_EQ(period, 32767);
}

TEST(Dsp, NoiseRateFollowsTheNewCounter) {
  // After sample k the counter is 30720 - k; 30720 is a multiple of every period listed.
  const struct {
    uint8_t rate;
    int first;   // sample index of the first step, -1: never
    int period;
  } cases[] = {{31, 0, 1}, {4, 0, 1024}, {1, 0, 2048}, {2, 1040, 1536}, {3, 536, 1280}, {0, -1, 0}};
  for (const auto& c : cases) {
    SCOPED_TRACE(testing::Message() << "rate " << (int)c.rate);
    Rig r;
    r.w(0x6c, 0x20 | c.rate);
    int steps[2] = {-1, -1};
    int found = 0;
    for (int k = 0; k < 5000 && found < 2; k++) {
      int16_t before = r.dsp->noiseSample;
      r.run(1);
      if (r.dsp->noiseSample != before) steps[found++] = k;
    }
    EXPECT_EQ(steps[0], c.first);
    if (c.first >= 0) {
      EXPECT_EQ(steps[1] - steps[0], c.period);
    }
  }
}

// --- pitch modulation and mixing ---

struct PitchCase {
  const char* name;
  int voice;  // modulated voice; the voice before it (voice 7 for voice 0) plays noise
  int16_t noise;
  uint16_t sourceGain;
  uint16_t pitch;
  bool pmon;
  uint16_t pitchCounter;
  uint16_t expect;
};

static const PitchCase pitchCases[] = {
  // noise $4000 -> s = -32768, o = 1024 * s >> 11 = -16384; step = $1000 + (-512 * $1000 >> 10).
  {"negative source halves the step", 1, 0x4000, 0x400, 0x1000, true, 0, 0x0800},
  // noise $2000 -> s = 16384, o = 8192; step = $1000 + (256 * $1000 >> 10) = $1400.
  {"positive source raises the step", 1, 0x2000, 0x400, 0x1000, true, 0, 0x1400},
  {"without PMON the pitch alone", 1, 0x2000, 0x400, 0x1000, false, 0, 0x1000},
  // o = 2047 * 16384 >> 11 = 16376, >> 5 = 511; 511 * $800 >> 10 = 1022.
  {"voice 5 from voice 4", 5, 0x2000, 0x7ff, 0x0800, true, 0, 0x0800 + 1022},
  // o = -32752, >> 5 = -1024: the step cancels.
  {"full negative source stops the voice", 2, 0x4000, 0x7ff, 0x1000, true, 0, 0},
  {"voice 0 is never modulated", 0, 0x4000, 0x400, 0x1000, true, 0, 0x1000},
  // o = 32750, >> 5 = 1023; 1023 * $3FFF >> 10 = 16366; $3FFF + $3FFF + 16366 clamps.
  {"position clamps at $7FFF", 1, 0x3fff, 0x7ff, 0x3fff, true, 0x3fff, 0x7fff},
  {"without PMON below the clamp", 1, 0x3fff, 0x7ff, 0x3fff, false, 0x3fff, 0x7ffe},
};

TEST(Dsp, PitchModulationUsesThePreviousVoiceOfThisSample) {
  for (const PitchCase& c : pitchCases) {
    SCOPED_TRACE(c.name);
    Rig r;
    r.w(0x6c, 0x20);
    int src = (c.voice + 7) & 7;
    r.dsp->noiseSample = c.noise;
    r.w(0x3d, 1 << src);
    r.w(0x2d, c.pmon ? 1 << c.voice : 0);
    r.ch(src).gain = c.sourceGain;
    r.w((src << 4) | 5, 0x80);  // ADSR at sustain rate 0 keeps the gain
    r.ch(src).adsrState = 2;
    r.w((c.voice << 4) | 2, c.pitch & 0xff);
    r.w((c.voice << 4) | 3, c.pitch >> 8);
    r.ch(c.voice).pitchCounter = c.pitchCounter;
    r.run(1);
    EXPECT_EQ(r.ch(c.voice).pitchCounter, c.expect);
  }
}

TEST(Dsp, PitchZeroNeverAdvances) {
  Rig r;
  setUpLoopingVoice(r);
  r.w(0x03, 0x00);
  r.w(0x4c, 0x01);
  r.run(6);
  uint16_t decodeOffset = r.ch(0).decodeOffset;
  uint8_t blockOffset = r.ch(0).blockOffset;
  r.run(500);
  EXPECT_EQ(r.ch(0).pitchCounter, 0);
  EXPECT_EQ(r.ch(0).decodeOffset, decodeOffset);
  EXPECT_EQ(r.ch(0).blockOffset, blockOffset);
}

// Each voice plays noise $3FFF (s = 32766) at envelope $7FF: o = 2047 * 32766 >> 11 = 32750.
// Volume 127: 32750 * 127 >> 7 = 32494; volume -128: -32750. Master -128 negates the sum.
TEST(Dsp, MixClampsAfterEveryVoice) {
  const struct {
    const char* name;
    int8_t volumes[3];
    uint8_t flg;
    int16_t left;
  } cases[] = {
    {"clamped before the negative voice", {127, 127, -128}, 0x20, -17},
    {"negative voice in the middle", {127, -128, 127}, 0x20, -32238},
    {"negative clamp, master clamps", {-128, -128, 0}, 0x20, 32767},
    {"muted", {127, 127, -128}, 0x60, 0},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    Rig r;
    r.w(0x6c, c.flg);
    r.dsp->noiseSample = 0x3fff;
    r.w(0x3d, 0x07);
    r.w(0x0c, 0x80);
    for (int v = 0; v < 3; v++) {
      r.w(v << 4, (uint8_t)c.volumes[v]);
      r.w((v << 4) | 5, 0x80);
      r.ch(v).gain = 0x7ff;
      r.ch(v).adsrState = 2;
    }
    r.run(1);
    EXPECT_EQ(r.ch(0).sampleOut, 32750);
    EXPECT_EQ(r.lastL(), c.left);
    EXPECT_EQ(r.lastR(), 0);
  }
}

// --- echo ---

TEST(Dsp, EchoWithDelay0KeepsToFourBytes) {
  Rig r;
  r.w(0x6c, 0x00);
  r.w(0x6d, 0x20);
  r.w(0x7d, 0x00);
  memset(r.ram() + 0x1ff0, 0xaa, 0x40);
  r.run(10);
  EXPECT_EQ(r.dsp->echoBufferIndex, 0);
  for (int a = 0x1ff0; a < 0x2030; a++) EXPECT_EQ(r.ram()[a], (a >= 0x2000 && a < 0x2004) ? 0 : 0xaa) << a;
}

TEST(Dsp, EchoIndexReturnsToZeroAfterTheDelay) {
  const struct {
    uint8_t edl;
    int samples;  // samples per pass through the buffer
  } cases[] = {{0, 1}, {1, 512}, {3, 1536}, {15, 7680}};
  for (const auto& c : cases) {
    SCOPED_TRACE(testing::Message() << "EDL " << (int)c.edl);
    Rig r;
    r.w(0x7d, c.edl);
    int k = 0;
    do {
      r.run(1);
      k++;
    } while (r.dsp->echoBufferIndex != 0 && k < 10000);
    EXPECT_EQ(k, c.samples);
    EXPECT_EQ(r.dsp->echoLength, c.edl * 2048);
  }
}

TEST(Dsp, EchoDelayChangeWaitsForIndexZero) {
  Rig r;
  r.w(0x7d, 0x01);
  r.run(100);
  r.w(0x7d, 0x02);
  r.run(411);
  EXPECT_EQ(r.dsp->echoBufferIndex, 2044);
  r.run(1);
  EXPECT_EQ(r.dsp->echoBufferIndex, 0);
  r.run(1023);
  EXPECT_EQ(r.dsp->echoBufferIndex, 4092);
  EXPECT_EQ(r.dsp->echoLength, 4096);
  r.run(1);
  EXPECT_EQ(r.dsp->echoBufferIndex, 0);
}

TEST(Dsp, EchoBufferWrapsAtTheTopOfSoundRam) {
  Rig r;
  memset(r.ram(), 0x55, 0x10000);
  r.w(0x6c, 0x00);
  r.w(0x6d, 0xff);
  r.w(0x7d, 0x01);
  r.w(0x5d, 0x80);  // keep the directory and samples away from the echo
  for (int v = 0; v < 8; v++) r.ch(v).decodeOffset = 0x8000;
  r.run(512);
  EXPECT_EQ(r.ram()[0xfeff], 0x55);
  EXPECT_EQ(r.ram()[0xff00], 0x00);
  EXPECT_EQ(r.ram()[0xffff], 0x00);
  EXPECT_EQ(r.ram()[0x0000], 0x00);
  EXPECT_EQ(r.ram()[0x06ff], 0x00);
  EXPECT_EQ(r.ram()[0x0700], 0x55);
}

struct FirTapCase {
  int tap;
  int8_t coefficient;
  int left, right;  // the ring pair with master 0 and echo volume -128: minus the filter output
};

// History, oldest first: 100 ... 700 on the left, twice that on the right; the newest entry comes
// from the buffer: 2000 >> 1 and 4000 >> 1.
static const FirTapCase firTapCases[] = {
  {0, 64, -100, -200},   {1, 64, -200, -400},   {3, 32, -200, -400},     {6, -128, 1400, 2800},
  {7, 64, -1000, -2000},
  {7, 127, -1984, -3968},  // 127000 >> 6 = 1984, 254000 >> 6 = 3968
  {2, 1, -4, -8},          // 300 >> 6 = 4, 600 >> 6 = 9 -> 8 with bit 0 cleared
  {5, -1, 10, 20},         // -600 >> 6 = -10, -1200 >> 6 = -19 -> -20
};

static void setUpEchoRead(Rig& r) {
  r.w(0x6c, 0x20);
  r.w(0x6d, 0x20);
  r.w(0x0c, 0x00);
  r.w(0x1c, 0x00);
  r.w(0x2c, 0x80);
  r.w(0x3c, 0x80);
  r.dsp->firBufferIndex = 7;  // the new entry goes to 0; 1 to 7 are the older ones
}

TEST(Dsp, FirTaps) {
  for (const FirTapCase& c : firTapCases) {
    SCOPED_TRACE(testing::Message() << "tap " << c.tap << " coefficient " << (int)c.coefficient);
    Rig r;
    setUpEchoRead(r);
    for (int h = 1; h < 8; h++) {
      r.dsp->firBufferL[h] = 100 * h;
      r.dsp->firBufferR[h] = 200 * h;
    }
    r.poke16(0x2000, 2000);
    r.poke16(0x2002, 4000);
    r.w((c.tap << 4) | 0xf, (uint8_t)c.coefficient);
    r.run(1);
    EXPECT_EQ(r.lastL(), c.left);
    EXPECT_EQ(r.lastR(), c.right);
    EXPECT_EQ(r.dsp->firBufferL[0], 1000);
    EXPECT_EQ(r.dsp->firBufferR[0], 2000);
  }
}

// Every entry 16383; 127 * 16383 >> 6 = 32510 per tap, -128 * 16383 >> 6 = -32766.
TEST(Dsp, FirSumWrapsAfterSevenTapsAndClampsAfterEight) {
  const struct {
    const char* name;
    int8_t first7, last;
    int left;  // minus the filter output, clamped
  } cases[] = {
    {"seven taps wrap: 227570 -> 30962", 127, 0, -30962},
    {"eighth tap clamps: 30962 + 32510", 127, 127, -32766},
    {"negative wrap: -229362 -> -32754", -128, 0, 32754},
    {"negative wrap, eighth tap clamps low", -128, -128, 32767},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    Rig r;
    setUpEchoRead(r);
    for (int h = 1; h < 8; h++) r.dsp->firBufferL[h] = 16383;
    r.poke16(0x2000, 32766);
    for (int k = 0; k < 7; k++) r.w((k << 4) | 0xf, (uint8_t)c.first7);
    r.w(0x7f, (uint8_t)c.last);
    r.run(1);
    EXPECT_EQ(r.lastL(), c.left);
  }
}

// Voice 0 plays noise $3FFF at envelope $400: o = 1024 * 32766 >> 11 = 16383 -> 16382.
// Left 16382 * 64 >> 7 = 8191, right 16382 * 127 >> 7 = 16254. The left history holds 1000 >> 1
// = 500 under tap 7 at 64 (fL = 500); feedback 64 adds 250.
TEST(Dsp, EchoWritesInputPlusFeedback) {
  const struct {
    const char* name;
    bool eon;
    uint8_t flg;
    int left, right;  // words written back to the buffer
  } cases[] = {
    {"echo-enabled voice", true, 0x00, 8440, 16254},
    {"voice not in the echo", false, 0x00, 250, 0},
    {"echo writes off", true, 0x20, 1000, 0},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    Rig r;
    r.w(0x6c, c.flg);
    r.w(0x6d, 0x20);
    r.w(0x0d, 0x40);
    r.w(0x7f, 0x40);
    r.w(0x3d, 0x01);
    r.w(0x4d, c.eon ? 0x01 : 0x00);
    r.w(0x00, 0x40);
    r.w(0x01, 0x7f);
    r.w(0x05, 0x80);
    r.ch(0).gain = 0x400;
    r.ch(0).adsrState = 2;
    r.dsp->noiseSample = 0x3fff;
    r.poke16(0x2000, 1000);
    r.run(1);
    EXPECT_EQ(r.peek16(0x2000), c.left);
    EXPECT_EQ(r.peek16(0x2002), c.right);
  }
}

// --- the old sampling of the ring ---

static void fillRingWithPositions(Rig& r) {
  for (int k = 0; k < 0x400; k++) r.set(k, k, -k);
}

TEST(Dsp, GetSamplesSpreadsTheLastFrameOver800) {
  const struct {
    bool pal;
    int first, num, den;  // pair i is first + floor(i * num / den)
  } cases[] = {{false, 1000 - 534, 534, 800}, {true, 1000 - 641, 641, 800}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.pal ? "PAL" : "NTSC");
    Rig r(c.pal);
    fillRingWithPositions(r);
    r.dsp->sampleOffset = 1000;
    static int16_t out[1600];
    dsp_getSamples(r.dsp, out, 800);
    for (int i = 0; i < 800; i++) {
      int k = c.first + i * c.num / c.den;
      ASSERT_EQ(out[2 * i], k) << i;
      ASSERT_EQ(out[2 * i + 1], -k) << i;
    }
    EXPECT_EQ(out[2 * 799], 999);  // the newest pair comes last
  }
}

// Positions are truncated toward zero, then masked: offset 100 starts 434 pairs before pair 0.
// The step is single precision: 534 / 120 = 4.45 is 4.4499998... as a float, so positions that
// would land on a whole pair fall just short of it.
TEST(Dsp, GetSamplesPositions) {
  const struct {
    uint16_t offset;
    int samplesPerFrame, i, pair;
  } cases[] = {{100, 800, 0, 590},  {100, 800, 1, 591},  {100, 800, 3, 593},  {100, 800, 4, 593},
               {100, 800, 399, 857}, {100, 800, 400, 858}, {1000, 120, 0, 466}, {1000, 120, 19, 550},
               {1000, 120, 20, 554}, {1000, 120, 40, 643}, {1000, 120, 41, 648}, {1000, 120, 119, 995}};
  static int16_t out[1600];
  for (const auto& c : cases) {
    SCOPED_TRACE(testing::Message() << "offset " << c.offset << ", " << c.samplesPerFrame << " wanted, pair " << c.i);
    Rig r;
    fillRingWithPositions(r);
    r.dsp->sampleOffset = c.offset;
    dsp_getSamples(r.dsp, out, c.samplesPerFrame);
    EXPECT_EQ(out[2 * c.i], c.pair);
    EXPECT_EQ(out[2 * c.i + 1], -c.pair);
  }
}

TEST(Dsp, GetSamplesWithNoneWantedWritesNothing) {
  Rig r;
  fillRingWithPositions(r);
  r.dsp->sampleOffset = 700;
  int16_t out[4] = {11, 22, 33, 44};
  dsp_getSamples(r.dsp, out, 0);
  EXPECT_EQ(out[0], 11);
  EXPECT_EQ(out[3], 44);
}

// --- saved state ---

// A rich scene: eight looping voices at different pitches and envelopes, noise, modulation and echo.
static void setUpScene(Rig& r) {
  r.w(0x6c, 0x0a);
  r.w(0x5d, 0x01);
  for (int s = 0; s < 4; s++) {
    uint16_t adr = 0x400 + s * 0x40;
    r.poke16(0x100 + 4 * s, adr);
    r.poke16(0x102 + 4 * s, adr + 9);
    for (int b = 0; b < 3; b++) {
      r.ram()[adr + 9 * b] = (uint8_t)(0xb0 | (s << 2) | (b == 2 ? 3 : 0));
      for (int i = 1; i < 9; i++) r.ram()[adr + 9 * b + i] = (uint8_t)(i * 37 + s * 11 + b * 5);
    }
  }
  for (int v = 0; v < 8; v++) {
    r.w(v << 4, (uint8_t)(0x30 + 8 * v));
    r.w((v << 4) | 1, (uint8_t)(0x50 - 8 * v));
    r.w((v << 4) | 2, (uint8_t)(0x40 * v));
    r.w((v << 4) | 3, (uint8_t)(0x08 + v));
    r.w((v << 4) | 4, v & 3);
    r.w((v << 4) | 5, v < 5 ? 0x8a + v : 0x00);
    r.w((v << 4) | 6, 0x6c + v);
    r.w((v << 4) | 7, 0xc8 | v * 0x20);
    r.w((v << 4) | 0xf, (uint8_t)(v == 7 ? 0x50 : 0x08 - v * 3));
  }
  r.w(0x0c, 0x60);
  r.w(0x1c, 0x70);
  r.w(0x2c, 0x30);
  r.w(0x3c, 0xd0);
  r.w(0x0d, 0x40);
  r.w(0x2d, 0x24);
  r.w(0x3d, 0x80);
  r.w(0x4d, 0x5a);
  r.w(0x6d, 0x80);
  r.w(0x7d, 0x02);
  r.w(0x4c, 0xff);
}

static const int stateSize = 4 + 2 + 13 + 12 + 42 + 8 * 60 + 128;
static const int voice0 = 4 + 2 + 13 + 12 + 42;

TEST(Dsp, StateLayout) {
  Rig r;
  setUpScene(r);
  r.run(333);
  r.ch(0).preclampGain = -8;
  StateHandler* sh = sh_init(true, nullptr, 0);
  dsp_handleState(r.dsp, sh);
  ASSERT_EQ(sh->offset, stateSize);
  const uint8_t* d = sh->data;
  EXPECT_EQ(d[0], r.dsp->evenCycle);
  EXPECT_EQ(d[4], 10);              // noise rate
  EXPECT_EQ(d[6], 0x60);            // master volume left
  EXPECT_EQ(d[11], (uint8_t)0x08);  // FIR 0
  EXPECT_EQ(d[19] | d[20] << 8, r.dsp->counter);
  EXPECT_EQ(d[21] | d[22] << 8, 0x0100);  // directory page
  EXPECT_EQ(d[voice0 + 7 + 1], r.ch(0).srcn);
  int words = voice0 + 7 + 13 + 2;
  EXPECT_EQ(d[words] | d[words + 1] << 8, r.ch(0).pitch);
  EXPECT_EQ(d[words + 8], 0xf8);  // preclamp -8
  EXPECT_EQ(d[words + 9], 0xff);
  EXPECT_EQ(d[voice0 + 60 + 7 + 1], r.ch(1).srcn);
  EXPECT_EQ(0, memcmp(d + stateSize - 128, r.dsp->ram, 128));
  sh_free(sh);
}

TEST(Dsp, StateRoundTripContinuesTheSameSound) {
  Rig a, b;
  setUpScene(a);
  a.run(1500);
  StateHandler* sh = sh_init(true, nullptr, 0);
  dsp_handleState(a.dsp, sh);
  memcpy(b.ram(), a.ram(), 0x10000);
  b.dsp->sampleOffset = 77;
  StateHandler* rd = sh_init(false, sh->data, sh->offset);
  dsp_handleState(b.dsp, rd);
  EXPECT_EQ(rd->offset, stateSize);
  EXPECT_EQ(b.dsp->sampleOffset, 77);  // the ring is not part of the state
  int nonZero = 0;
  for (int i = 0; i < 3000; i++) {
    a.run(1);
    b.run(1);
    ASSERT_EQ(a.lastL(), b.lastL()) << i;
    ASSERT_EQ(a.lastR(), b.lastR()) << i;
    nonZero += a.lastL() != 0;
  }
  EXPECT_GT(nonZero, 1000);
  EXPECT_EQ(0, memcmp(a.ram(), b.ram(), 0x10000));
  sh_free(rd);
  sh_free(sh);
}

// ENVX and OUTX show each voice as the last sample left it, however many samples passed since the
// last read; a byte the sound program writes there reads back until the next sample. A saved state
// carries the bytes that a read would give.
TEST(Dsp, EnvelopeAndOutputBytesFollowTheLastSample) {
  Rig every, seldom;
  setUpScene(every);
  setUpScene(seldom);
  int changes = 0;
  uint8_t before[16] = {};
  for (int i = 1; i <= 600; i++) {
    every.run(1);
    seldom.run(1);
    for (int v = 0; v < 8; v++) {
      SCOPED_TRACE(testing::Message() << "sample " << i << " voice " << v);
      uint8_t envx = dsp_read(every.dsp, (uint8_t)(v << 4 | 8)), outx = dsp_read(every.dsp, (uint8_t)(v << 4 | 9));
      EXPECT_EQ(envx, every.ch(v).gain >> 4);
      EXPECT_EQ(outx, (uint8_t)(every.ch(v).sampleOut >> 8));
      changes += (envx != before[2 * v]) + (outx != before[2 * v + 1]);
      before[2 * v] = envx;
      before[2 * v + 1] = outx;
      if (i % 37 == 0) {
        EXPECT_EQ(dsp_read(seldom.dsp, (uint8_t)(v << 4 | 8)), envx);
        EXPECT_EQ(dsp_read(seldom.dsp, (uint8_t)(v << 4 | 9)), outx);
      }
    }
  }
  EXPECT_GT(changes, 600);

  size_t regs = stateSize - 0x80;
  std::vector<uint8_t> unread = savedState(seldom.dsp);  // samples ran since its last read
  for (int v = 0; v < 8; v++) {
    EXPECT_EQ(unread[regs + (v << 4 | 8)], before[2 * v]) << v;
    EXPECT_EQ(unread[regs + (v << 4 | 9)], before[2 * v + 1]) << v;
  }

  seldom.run(5);
  seldom.w(0x38, 0x5a);
  seldom.w(0x39, 0xa5);
  EXPECT_EQ(dsp_read(seldom.dsp, 0x38), 0x5a);
  EXPECT_EQ(dsp_read(seldom.dsp, 0x39), 0xa5);
  std::vector<uint8_t> written = savedState(seldom.dsp);
  EXPECT_EQ(written[regs + 0x38], 0x5a);
  EXPECT_EQ(written[regs + 0x39], 0xa5);
  Rig loaded;
  loaded.run(3);  // its own last sample is not what the loaded bytes show
  memcpy(loaded.ram(), seldom.ram(), 0x10000);
  StateHandler* rd = sh_init(false, written.data(), (int)written.size());
  dsp_handleState(loaded.dsp, rd);
  sh_free(rd);
  EXPECT_EQ(dsp_read(loaded.dsp, 0x38), 0x5a);
  EXPECT_EQ(dsp_read(loaded.dsp, 0x39), 0xa5);
  for (Rig* r : {&seldom, &loaded}) {
    r->run(1);
    EXPECT_EQ(dsp_read(r->dsp, 0x38), r->ch(3).gain >> 4);
    EXPECT_EQ(dsp_read(r->dsp, 0x39), (uint8_t)(r->ch(3).sampleOut >> 8));
  }
  EXPECT_EQ(loaded.lastL(), seldom.lastL());
}

struct BadStateCase {
  const char* name;
  int offset;
  uint8_t value;
  bool (*inRange)(const Dsp*);
};

static const BadStateCase badStateCases[] = {
  {"noise rate", 4, 0xff, [](const Dsp* d) { return d->noiseRate < 32; }},
  {"FIR index", 5, 0xff, [](const Dsp* d) { return d->firBufferIndex < 8; }},
  {"counter", 20, 0xff, [](const Dsp* d) { return d->counter <= 30720; }},
  {"echo index", 30, 0xff, [](const Dsp* d) { return d->echoBufferIndex % 4 == 0 && (d->echoBufferIndex < d->echoLength || d->echoBufferIndex == 0); }},
  {"buffer offset", voice0 + 7, 0xff, [](const Dsp* d) { return d->channel[0].bufferOffset % 4 == 0 && d->channel[0].bufferOffset <= 8; }},
  {"buffer offset 11", voice0 + 7, 11, [](const Dsp* d) { return d->channel[0].bufferOffset <= 8 && d->channel[0].bufferOffset % 4 == 0; }},
  {"block offset", voice0 + 9, 0x40, [](const Dsp* d) { return d->channel[0].blockOffset == 1; }},
  {"start delay", voice0 + 11, 0xff, [](const Dsp* d) { return d->channel[0].startDelay <= 5; }},
  {"attack rate", voice0 + 12, 0xff, [](const Dsp* d) { return d->channel[0].adsrRates[0] < 32; }},
  {"GAIN rate", voice0 + 15, 0x80, [](const Dsp* d) { return d->channel[0].adsrRates[3] < 32; }},
  {"envelope state", voice0 + 16, 0xff, [](const Dsp* d) { return d->channel[0].adsrState < 4; }},
  {"GAIN mode", voice0 + 19, 0xff, [](const Dsp* d) { return d->channel[0].gainMode < 4; }},
  {"pitch counter", voice0 + 22 + 3, 0xff, [](const Dsp* d) { return d->channel[0].pitchCounter <= 0x7fff; }},
  {"envelope", voice0 + 22 + 11, 0xff, [](const Dsp* d) { return d->channel[0].gain <= 0x7ff; }},
};

TEST(Dsp, LoadedStateIsBroughtIntoRange) {
  Rig a;
  setUpScene(a);
  a.run(200);
  StateHandler* sh = sh_init(true, nullptr, 0);
  dsp_handleState(a.dsp, sh);
  for (const BadStateCase& c : badStateCases) {
    SCOPED_TRACE(c.name);
    Rig b;
    memcpy(b.ram(), a.ram(), 0x10000);
    uint8_t bytes[stateSize];
    memcpy(bytes, sh->data, stateSize);
    bytes[c.offset] = c.value;
    StateHandler* rd = sh_init(false, bytes, stateSize);
    dsp_handleState(b.dsp, rd);
    sh_free(rd);
    EXPECT_TRUE(c.inRange(b.dsp));
    b.run(2000);
  }
  sh_free(sh);
}

TEST(Dsp, LoadedGarbageStateRunsInBounds) {
  for (uint8_t fill : {0x00, 0x55, 0xaa, 0xff}) {
    SCOPED_TRACE((int)fill);
    Rig r;
    uint8_t bytes[stateSize];
    memset(bytes, fill, stateSize);
    StateHandler* rd = sh_init(false, bytes, stateSize);
    dsp_handleState(r.dsp, rd);
    sh_free(rd);
    for (int v = 0; v < 8; v++) {
      EXPECT_LE(r.ch(v).bufferOffset, 8);
      EXPECT_LT(r.ch(v).adsrState, 4);
    }
    r.run(5000);
  }
}

}  // namespace

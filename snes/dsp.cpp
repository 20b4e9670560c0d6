// Sound DSP: eight voices decoded from BRR blocks in sound RAM, gaussian interpolation, ADSR and
// GAIN envelopes paced by one global rate counter, noise, pitch modulation, and an echo unit with an
// 8-tap FIR filter over a buffer in sound RAM. Clocked by the sound unit: dsp_cycle makes one stereo
// sample per 32 sound cycles. Entry points: dsp_init, dsp_reset, dsp_read, dsp_write, dsp_cycle,
// dsp_getSamples, dsp_handleState.
#include "dsp.h"

#include <array>
#include <cstdlib>
#include <cstring>

#include "apu.h"
#include "snes.h"

// Period of each rate in samples (0: never) and the phase offset that staggers rates of one period.
static constexpr int rateValues[32] = {
  0, 2048, 1536, 1280, 1024, 768, 640, 512, 384, 320, 256, 192, 160, 128, 96, 80,
  64, 48, 40, 32, 24, 20, 16, 12, 10, 8, 6, 5, 4, 3, 2, 1,
};
static const int rateOffsets[32] = {
  0, 0, 1040, 536, 0, 1040, 536, 0, 1040, 536, 0, 1040, 536, 0, 1040, 536,
  0, 1040, 536, 0, 1040, 536, 0, 1040, 536, 0, 1040, 536, 0, 1040, 536, 0,
};
static_assert(sizeof(rateValues) / sizeof(rateValues[0]) == 32);
static_assert(sizeof(rateOffsets) / sizeof(rateOffsets[0]) == 32);

static constexpr int gaussValues[512] = {
     0,    0,    0,    0,    0,    0,    0,    0,    0,    0,    0,    0,    0,    0,    0,    0,
     1,    1,    1,    1,    1,    1,    1,    1,    1,    1,    1,    2,    2,    2,    2,    2,
     2,    2,    3,    3,    3,    3,    3,    4,    4,    4,    4,    4,    5,    5,    5,    5,
     6,    6,    6,    6,    7,    7,    7,    8,    8,    8,    9,    9,    9,   10,   10,   10,
    11,   11,   11,   12,   12,   13,   13,   14,   14,   15,   15,   15,   16,   16,   17,   17,
    18,   19,   19,   20,   20,   21,   21,   22,   23,   23,   24,   24,   25,   26,   27,   27,
    28,   29,   29,   30,   31,   32,   32,   33,   34,   35,   36,   36,   37,   38,   39,   40,
    41,   42,   43,   44,   45,   46,   47,   48,   49,   50,   51,   52,   53,   54,   55,   56,
    58,   59,   60,   61,   62,   64,   65,   66,   67,   69,   70,   71,   73,   74,   76,   77,
    78,   80,   81,   83,   84,   86,   87,   89,   90,   92,   94,   95,   97,   99,  100,  102,
   104,  106,  107,  109,  111,  113,  115,  117,  118,  120,  122,  124,  126,  128,  130,  132,
   134,  137,  139,  141,  143,  145,  147,  150,  152,  154,  156,  159,  161,  163,  166,  168,
   171,  173,  175,  178,  180,  183,  186,  188,  191,  193,  196,  199,  201,  204,  207,  210,
   212,  215,  218,  221,  224,  227,  230,  233,  236,  239,  242,  245,  248,  251,  254,  257,
   260,  263,  267,  270,  273,  276,  280,  283,  286,  290,  293,  297,  300,  304,  307,  311,
   314,  318,  321,  325,  328,  332,  336,  339,  343,  347,  351,  354,  358,  362,  366,  370,
   374,  378,  381,  385,  389,  393,  397,  401,  405,  410,  414,  418,  422,  426,  430,  434,
   439,  443,  447,  451,  456,  460,  464,  469,  473,  477,  482,  486,  491,  495,  499,  504,
   508,  513,  517,  522,  527,  531,  536,  540,  545,  550,  554,  559,  563,  568,  573,  577,
   582,  587,  592,  596,  601,  606,  611,  615,  620,  625,  630,  635,  640,  644,  649,  654,
   659,  664,  669,  674,  678,  683,  688,  693,  698,  703,  708,  713,  718,  723,  728,  732,
   737,  742,  747,  752,  757,  762,  767,  772,  777,  782,  787,  792,  797,  802,  806,  811,
   816,  821,  826,  831,  836,  841,  846,  851,  855,  860,  865,  870,  875,  880,  884,  889,
   894,  899,  904,  908,  913,  918,  923,  927,  932,  937,  941,  946,  951,  955,  960,  965,
   969,  974,  978,  983,  988,  992,  997, 1001, 1005, 1010, 1014, 1019, 1023, 1027, 1032, 1036,
  1040, 1045, 1049, 1053, 1057, 1061, 1066, 1070, 1074, 1078, 1082, 1086, 1090, 1094, 1098, 1102,
  1106, 1109, 1113, 1117, 1121, 1125, 1128, 1132, 1136, 1139, 1143, 1146, 1150, 1153, 1157, 1160,
  1164, 1167, 1170, 1174, 1177, 1180, 1183, 1186, 1190, 1193, 1196, 1199, 1202, 1205, 1207, 1210,
  1213, 1216, 1219, 1221, 1224, 1227, 1229, 1232, 1234, 1237, 1239, 1241, 1244, 1246, 1248, 1251,
  1253, 1255, 1257, 1259, 1261, 1263, 1265, 1267, 1269, 1270, 1272, 1274, 1275, 1277, 1279, 1280,
  1282, 1283, 1284, 1286, 1287, 1288, 1290, 1291, 1292, 1293, 1294, 1295, 1296, 1297, 1297, 1298,
  1299, 1300, 1300, 1301, 1302, 1302, 1303, 1303, 1303, 1304, 1304, 1304, 1304, 1304, 1305, 1305,
};
static_assert(sizeof(gaussValues) / sizeof(gaussValues[0]) == 512);

// The four weights of each interpolation phase, in the order of the samples they weigh.
static constexpr auto gaussRows = [] {
  std::array<std::array<int16_t, 4>, 256> rows{};
  for (int i = 0; i < 256; i++) rows[i] = {(int16_t)gaussValues[255 - i], (int16_t)gaussValues[511 - i],
                                           (int16_t)gaussValues[256 + i], (int16_t)gaussValues[i]};
  return rows;
}();

// The ring positions of the four interpolated samples for each first position (the ring is 12 long,
// the first position bufferOffset + (pitchCounter >> 12) at most 15).
static constexpr auto gaussTaps = [] {
  std::array<std::array<uint8_t, 4>, 16> taps{};
  for (int p = 0; p < 16; p++)
    for (int k = 0; k < 4; k++) taps[p][k] = (uint8_t)((p + k) % 12);
  return taps;
}();

static const uint16_t counterTop = 30720;

static inline int clamp16(int v) { return v < -32768 ? -32768 : (v > 32767 ? 32767 : v); }

static inline uint16_t readWord(const uint8_t* aram, uint16_t adr) {
  return aram[adr] | (aram[(uint16_t)(adr + 1)] << 8);
}

// For each period p, 2^64 / p rounded up: x mod p is 0 exactly when x times it, in 64 bits, is below it
// (for every 32-bit x), which spares a division per voice and sample.
static constexpr auto rateInverses = [] {
  std::array<uint64_t, 32> inverse{};
  for (int r = 1; r < 32; r++) inverse[r] = UINT64_MAX / (uint64_t)rateValues[r] + 1;
  return inverse;
}();

static inline bool dsp_checkCounter(const Dsp* dsp, int rate) {
  if (rate == 0) return false;
  const uint64_t x = (uint64_t)(dsp->counter + rateOffsets[rate]);
  return x * rateInverses[rate] <= rateInverses[rate] - 1;
}

Dsp* dsp_init(Apu* apu) {
  Dsp* dsp = (Dsp*)calloc(1, sizeof(Dsp));
  dsp->apu = apu;
  return dsp;
}

void dsp_free(Dsp* dsp) { free(dsp); }

// A loaded state is brought back into the ranges the DSP itself keeps, so that no table or buffer
// index can leave its array.
static void dsp_bringIntoRange(Dsp* dsp) {
  dsp->noiseRate &= 31;
  dsp->firBufferIndex &= 7;
  if (dsp->counter > counterTop) dsp->counter %= counterTop + 1;
  dsp->dirPage &= 0xff00;
  dsp->echoBufferAdr &= 0xff00;
  dsp->echoDelay &= 0x1e00;
  dsp->echoLength &= 0x7800;
  dsp->echoBufferIndex &= 0x7ffc;
  if (dsp->echoBufferIndex >= dsp->echoLength) dsp->echoBufferIndex = 0;
  dsp->noiseSample &= 0x7fff;
  for (int i = 0; i < 8; i++) {
    DspChannel* ch = &dsp->channel[i];
    ch->bufferOffset = (ch->bufferOffset % 12) & 0xc;
    // 0 (after a reset) and 1, 3, 5, 7 (while playing) are what a saved voice holds.
    if (ch->blockOffset > 7) ch->blockOffset = 1;
    if (ch->startDelay > 5) ch->startDelay = 5;
    for (int r = 0; r < 4; r++) ch->adsrRates[r] &= 31;
    ch->adsrState &= 3;
    ch->sustainLevel &= 7;
    ch->gainSustainLevel &= 7;
    ch->gainMode &= 3;
    ch->pitch &= 0x3fff;
    ch->pitchCounter &= 0x7fff;
    ch->gainValue &= 0x7f0;
    if (ch->gain > 0x7ff) ch->gain = 0x7ff;
  }
}

// The fields that follow from saved ones, after a state load.
static void dsp_rebuildDerived(Dsp* dsp) {
  for (int k = 0; k < 8; k++) dsp->firRing[k] = dsp->firRing[k + 8] = dsp->firValues[k];
}

// Stores every voice's ENVX and OUTX as the last sample left them, once per sample at most: a byte
// the sound program writes there after the sample stands until the next one.
static void dsp_syncVoiceBytes(Dsp* dsp) {
  if (!dsp->voiceBytesStale) return;
  for (int v = 0; v < 8; v++) {
    dsp->ram[(v << 4) | 8] = dsp->channel[v].gain >> 4;
    dsp->ram[(v << 4) | 9] = dsp->channel[v].sampleOut >> 8;
  }
  dsp->voiceBytesStale = false;
}

void dsp_handleState(Dsp* dsp, StateHandler* sh) {
  if (sh->saving) dsp_syncVoiceBytes(dsp);
  sh_handleBools(sh, &dsp->evenCycle, &dsp->mute, &dsp->reset, &dsp->echoWrites, nullptr);
  sh_handleBytes(sh, &dsp->noiseRate, &dsp->firBufferIndex, nullptr);
  sh_handleBytesS(sh, &dsp->masterVolumeL, &dsp->masterVolumeR, &dsp->echoVolumeL, &dsp->echoVolumeR,
                  &dsp->feedbackVolume, nullptr);
  for (int i = 0; i < 8; i++) sh_handleBytesS(sh, &dsp->firValues[i], nullptr);
  sh_handleWords(sh, &dsp->counter, &dsp->dirPage, &dsp->echoBufferAdr, &dsp->echoDelay, &dsp->echoLength,
                 &dsp->echoBufferIndex, nullptr);
  sh_handleWordsS(sh, &dsp->sampleOutL, &dsp->sampleOutR, &dsp->echoOutL, &dsp->echoOutR, &dsp->noiseSample,
                  nullptr);
  for (int i = 0; i < 8; i++) sh_handleWordsS(sh, &dsp->firBufferL[i], nullptr);
  for (int i = 0; i < 8; i++) sh_handleWordsS(sh, &dsp->firBufferR[i], nullptr);
  for (int i = 0; i < 8; i++) {
    DspChannel* ch = &dsp->channel[i];
    sh_handleBools(sh, &ch->pitchModulation, &ch->useNoise, &ch->useGain, &ch->directGain, &ch->keyOn, &ch->keyOff,
                   &ch->echoEnable, nullptr);
    sh_handleBytes(sh, &ch->bufferOffset, &ch->srcn, &ch->blockOffset, &ch->brrHeader, &ch->startDelay,
                   &ch->adsrRates[0], &ch->adsrRates[1], &ch->adsrRates[2], &ch->adsrRates[3], &ch->adsrState,
                   &ch->sustainLevel, &ch->gainSustainLevel, &ch->gainMode, nullptr);
    sh_handleBytesS(sh, &ch->volumeL, &ch->volumeR, nullptr);
    sh_handleWords(sh, &ch->pitch, &ch->pitchCounter, &ch->decodeOffset, &ch->gainValue, nullptr);
    sh_handleWordsS(sh, &ch->preclampGain, nullptr);
    sh_handleWords(sh, &ch->gain, nullptr);
    for (int j = 0; j < 12; j++) sh_handleWordsS(sh, &ch->decodeBuffer[j], nullptr);
    sh_handleWordsS(sh, &ch->sampleOut, nullptr);
  }
  sh_handleByteArray(sh, dsp->ram, 0x80);
  if (!sh->saving) {
    dsp->voiceBytesStale = false;
    dsp_bringIntoRange(dsp);
    dsp_rebuildDerived(dsp);
  }
}

uint8_t dsp_read(Dsp* dsp, uint8_t adr) {
  dsp_syncVoiceBytes(dsp);
  return dsp->ram[adr & 0x7f];
}

// The registers with one bit per voice.
static void dsp_setVoiceBits(Dsp* dsp, bool DspChannel::*flag, uint8_t val) {
  for (int i = 0; i < 8; i++) dsp->channel[i].*flag = (val >> i) & 1;
}

// Sets the fields that register adr implies for val; returns the byte the register then holds.
static uint8_t dsp_decodeRegister(Dsp* dsp, uint8_t adr, uint8_t val) {
  int v = adr >> 4;
  DspChannel* ch = &dsp->channel[v];
  switch (adr & 0xf) {
    case 0x0: ch->volumeL = (int8_t)val; break;
    case 0x1: ch->volumeR = (int8_t)val; break;
    case 0x2: ch->pitch = (ch->pitch & 0x3f00) | val; break;
    case 0x3: ch->pitch = ((val & 0x3f) << 8) | (ch->pitch & 0xff); break;
    case 0x4: ch->srcn = val; break;
    case 0x5:
      ch->adsrRates[0] = (val & 0xf) * 2 + 1;
      ch->adsrRates[1] = ((val >> 4) & 7) * 2 + 16;
      ch->useGain = (val & 0x80) == 0;
      break;
    case 0x6:
      ch->adsrRates[2] = val & 0x1f;
      ch->sustainLevel = val >> 5;
      break;
    case 0x7:
      ch->directGain = (val & 0x80) == 0;
      ch->gainMode = (val >> 5) & 3;
      ch->adsrRates[3] = val & 0x1f;
      ch->gainValue = (val & 0x7f) * 16;
      ch->gainSustainLevel = (val >> 5) & 7;
      break;
    case 0xf:
      dsp->firValues[v] = (int8_t)val;
      dsp->firRing[v] = dsp->firRing[v + 8] = (int8_t)val;
      break;
    case 0xc:
      switch (v) {
        case 0: dsp->masterVolumeL = (int8_t)val; break;
        case 1: dsp->masterVolumeR = (int8_t)val; break;
        case 2: dsp->echoVolumeL = (int8_t)val; break;
        case 3: dsp->echoVolumeR = (int8_t)val; break;
        case 4: dsp_setVoiceBits(dsp, &DspChannel::keyOn, val); break;
        case 5: dsp_setVoiceBits(dsp, &DspChannel::keyOff, val); break;
        case 6:
          dsp->reset = val & 0x80;
          dsp->mute = val & 0x40;
          dsp->echoWrites = (val & 0x20) == 0;
          dsp->noiseRate = val & 0x1f;
          break;
        case 7: val = 0; break;  // writing ENDX clears it
      }
      break;
    case 0xd:
      switch (v) {
        case 0: dsp->feedbackVolume = (int8_t)val; break;
        case 2: dsp_setVoiceBits(dsp, &DspChannel::pitchModulation, val); break;
        case 3: dsp_setVoiceBits(dsp, &DspChannel::useNoise, val); break;
        case 4: dsp_setVoiceBits(dsp, &DspChannel::echoEnable, val); break;
        case 5: dsp->dirPage = val << 8; break;
        case 6: dsp->echoBufferAdr = val << 8; break;
        case 7: dsp->echoDelay = (val & 0xf) * 512; break;
      }
      break;
  }
  return val;
}

void dsp_write(Dsp* dsp, uint8_t adr, uint8_t val) {
  if (adr >= 0x80) return;
  dsp_syncVoiceBytes(dsp);
  dsp->ram[adr] = dsp_decodeRegister(dsp, adr, val);
}

// Every register byte 0 but ENDX; the voices and globals follow from those bytes through the same
// decode as a write (ADSR1 0 means GAIN mode, GAIN 0 a fixed envelope of 0). FLG acts as $E0 but
// its byte reads 0.
void dsp_reset(Dsp* dsp) {
  Apu* apu = dsp->apu;
  memset(dsp, 0, sizeof(*dsp));
  dsp->apu = apu;
  dsp->evenCycle = true;
  dsp->noiseSample = 0x4000;
  dsp->ram[0x7c] = 0xff;
  for (int adr = 0; adr < 0x80; adr++) dsp_decodeRegister(dsp, adr, adr == 0x6c ? 0xe0 : dsp->ram[adr]);
}

static inline int dsp_getSample(const DspChannel* ch) {
  const int16_t* g = gaussRows[(ch->pitchCounter >> 4) & 0xff].data();
  const uint8_t* tap = gaussTaps[(ch->bufferOffset + (ch->pitchCounter >> 12)) & 15].data();
  const int16_t* b = ch->decodeBuffer;
  int t = (b[tap[0]] * g[0]) >> 11;
  t += (b[tap[1]] * g[1]) >> 11;
  t += (b[tap[2]] * g[2]) >> 11;
  t = (int16_t)t;
  t += (b[tap[3]] * g[3]) >> 11;
  return clamp16(t) & ~1;
}

// Four samples from four nibbles, the first in bits 12-15 of nibbles, each filtered over the two
// samples before it (p1 the newer, both 15-bit). Inlined once per filter.
static inline void dsp_decodeGroup(int16_t* out, int nibbles, int shift, int filter, int p1, int p2) {
  // Shifts 13-15 keep only the nibble's sign, at 2^12.
  int nibbleShift = shift <= 12 ? 12 : 15;
  if (shift > 12) shift = 13;
  for (int k = 0; k < 4; k++) {
    int s = (((int16_t)(nibbles << 4 * k) >> nibbleShift) << shift) >> 1;
    switch (filter) {
      case 1: s += p1 + ((-p1) >> 4); break;
      case 2: s += 2 * p1 + ((-3 * p1) >> 5) - p2 + (p2 >> 4); break;
      case 3: s += 2 * p1 + ((-13 * p1) >> 6) - p2 + ((3 * p2) >> 4); break;
    }
    int16_t stored = (int16_t)(clamp16(s) * 2);
    out[k] = stored;
    p2 = p1;
    p1 = stored >> 1;
  }
}

// dirOffset: 0 when the voice goes on at its start address after an end block (it was in its key-on
// delay), 2 for the loop address. The directory is read only then: the voices write no sound RAM, so
// it holds what it held at the start of the sample.
static inline void dsp_decodeBrr(Dsp* dsp, DspChannel* ch, const uint8_t* aram, int dirOffset, int v) {
  int shift = ch->brrHeader >> 4;
  int bo = ch->bufferOffset;
  int p1 = ch->decodeBuffer[bo > 0 ? bo - 1 : 11] >> 1;
  int p2 = ch->decodeBuffer[bo > 0 ? bo - 2 : 10] >> 1;
  uint16_t adr = ch->decodeOffset + ch->blockOffset;
  int nibbles = aram[adr] << 8 | aram[(uint16_t)(adr + 1)];
  int16_t* out = &ch->decodeBuffer[bo];
  switch ((ch->brrHeader >> 2) & 3) {
    case 0: dsp_decodeGroup(out, nibbles, shift, 0, p1, p2); break;
    case 1: dsp_decodeGroup(out, nibbles, shift, 1, p1, p2); break;
    case 2: dsp_decodeGroup(out, nibbles, shift, 2, p1, p2); break;
    case 3: dsp_decodeGroup(out, nibbles, shift, 3, p1, p2); break;
  }
  ch->bufferOffset = bo >= 8 ? 0 : bo + 4;
  if (ch->blockOffset < 7) {
    ch->blockOffset += 2;
  } else {
    if (ch->brrHeader & 1) {
      dsp->ram[0x7c] |= 1 << v;
      ch->decodeOffset = readWord(aram, (uint16_t)(dsp->dirPage + ch->srcn * 4 + dirOffset));
    } else {
      ch->decodeOffset += 9;
    }
    ch->blockOffset = 1;
  }
}

static inline void dsp_handleGain(Dsp* dsp, DspChannel* ch) {
  int g = ch->gain;
  if (ch->adsrState == 3) {
    int n = g - 8;
    ch->preclampGain = n;
    ch->gain = n < 0 ? 0 : n;
    return;
  }
  int n, rate, sustain;
  if (!ch->useGain) {
    rate = ch->adsrRates[ch->adsrState];
    sustain = ch->sustainLevel;
    if (ch->adsrState == 0) n = rate == 31 ? g + 1024 : g + 32;
    else n = g - 1 - ((g - 1) >> 8);
  } else if (ch->directGain) {
    n = ch->gainValue;
    rate = 31;
    sustain = ch->gainSustainLevel;
  } else {
    rate = ch->adsrRates[3];
    sustain = ch->gainSustainLevel;
    switch (ch->gainMode) {
      case 0: n = g - 32; break;
      case 1: n = g - 1 - ((g - 1) >> 8); break;
      case 2: n = g + 32; break;
      default: n = ch->preclampGain < 0x600 ? g + 32 : g + 8; break;
    }
  }
  if (ch->adsrState == 1 && (n >> 8) == sustain) {
    ch->adsrState = 2;
    ch->preclampGain = n;
    if (n > 0x7ff) n = 0x7ff;
  } else {
    ch->preclampGain = n;
    if (n < 0 || n > 0x7ff) {
      n = n < 0 ? 0 : 0x7ff;
      if (ch->adsrState == 0) ch->adsrState = 1;
    }
  }
  if (dsp_checkCounter(dsp, rate)) ch->gain = n;
}

// Returns the voice's output, which modulates the next voice's pitch.
static inline int dsp_cycleChannel(Dsp* dsp, int v, bool even, bool reset, const uint8_t* aram, int prevOut) {
  DspChannel* ch = &dsp->channel[v];
  int step = ch->pitch;
  if (v > 0 && ch->pitchModulation) step += ((prevOut >> 5) * ch->pitch) >> 10;
  uint8_t header = aram[ch->decodeOffset];
  int dirOffset = 2;  // the start address while the key-on delay runs, else the loop address
  if (ch->startDelay != 0) {
    dirOffset = 0;
    if (ch->startDelay == 5) {
      ch->decodeOffset = readWord(aram, (uint16_t)(dsp->dirPage + ch->srcn * 4));
      ch->bufferOffset = 0;
      ch->blockOffset = 1;
      header = 0;
      dsp->ram[0x7c] &= ~(1 << v);
      ch->startDelay = 4;
      ch->pitchCounter = 0;
    } else {
      ch->pitchCounter = ch->startDelay >= 2 ? 0x4000 : 0;
      ch->startDelay--;
    }
    ch->gain = 0;
    step = 0;
  }
  ch->brrHeader = header;
  int o = 0;
  if (ch->gain == 0 && ch->adsrState == 3 && ch->startDelay == 0 && !(even && ch->keyOn)) {
    // Released and silent, the usual state of an unused voice: the output is 0, the end and
    // key-off checks change nothing and the release step from 0 gives 0 again.
    ch->preclampGain = -8;
  } else {
    // A silent envelope makes 0 whatever the sample, so the interpolation is spared.
    if (ch->gain != 0) {
      int s = ch->useNoise ? (int16_t)(dsp->noiseSample * 2) : dsp_getSample(ch);
      o = ((ch->gain * s) >> 11) & ~1;
    }
    if (reset || (header & 3) == 1) {
      ch->adsrState = 3;
      ch->gain = 0;
    }
    bool envelope = ch->startDelay == 0;
    if (even) {
      if (ch->keyOff) ch->adsrState = 3;
      if (ch->keyOn) {
        ch->startDelay = 5;
        ch->adsrState = 0;
        ch->keyOn = false;
        envelope = false;
      }
    }
    if (envelope) dsp_handleGain(dsp, ch);
  }
  int pc = ch->pitchCounter;
  if (pc >= 0x4000) dsp_decodeBrr(dsp, ch, aram, dirOffset, v);
  pc = (pc & 0x3fff) + step;
  ch->pitchCounter = pc > 0x7fff ? 0x7fff : pc;
  ch->sampleOut = o;
  if (o != 0) {  // a silent voice leaves the sums as they are
    int l = (o * ch->volumeL) >> 7;
    int r = (o * ch->volumeR) >> 7;
    dsp->sampleOutL = clamp16(dsp->sampleOutL + l);
    dsp->sampleOutR = clamp16(dsp->sampleOutR + r);
    if (ch->echoEnable) {
      dsp->echoOutL = clamp16(dsp->echoOutL + l);
      dsp->echoOutR = clamp16(dsp->echoOutR + r);
    }
  }
  return o;
}

// The taps in ring order; the newest (k = 7) is taken out of the sum of all eight and added after
// the wrap of the other seven.
static inline int dsp_firSum(const Dsp* dsp, const int16_t* history) {
  const int16_t* weight = &dsp->firRing[7 - dsp->firBufferIndex];
  int sum = 0;
  for (int h = 0; h < 8; h++) sum += (weight[h] * history[h]) >> 6;
  int newest = (dsp->firValues[7] * history[dsp->firBufferIndex]) >> 6;
  sum = (int16_t)(sum - newest) + newest;
  return clamp16(sum) & ~1;
}

static inline void writeWord(uint8_t* aram, uint16_t adr, int val) {
  aram[adr] = val & 0xff;
  aram[(uint16_t)(adr + 1)] = (val >> 8) & 0xff;
}

static inline void dsp_handleEcho(Dsp* dsp, uint8_t* aram) {
  dsp->firBufferIndex = (dsp->firBufferIndex + 1) & 7;
  uint16_t a = dsp->echoBufferAdr + dsp->echoBufferIndex;
  dsp->firBufferL[dsp->firBufferIndex] = (int16_t)readWord(aram, a) >> 1;
  dsp->firBufferR[dsp->firBufferIndex] = (int16_t)readWord(aram, (uint16_t)(a + 2)) >> 1;
  int fL = dsp_firSum(dsp, dsp->firBufferL);
  int fR = dsp_firSum(dsp, dsp->firBufferR);
  dsp->sampleOutL = clamp16(((dsp->sampleOutL * dsp->masterVolumeL) >> 7) + ((fL * dsp->echoVolumeL) >> 7));
  dsp->sampleOutR = clamp16(((dsp->sampleOutR * dsp->masterVolumeR) >> 7) + ((fR * dsp->echoVolumeR) >> 7));
  if (dsp->echoWrites) {
    int eL = clamp16(dsp->echoOutL + (int16_t)((fL * dsp->feedbackVolume) >> 7)) & ~1;
    int eR = clamp16(dsp->echoOutR + (int16_t)((fR * dsp->feedbackVolume) >> 7)) & ~1;
    writeWord(aram, a, eL);
    writeWord(aram, (uint16_t)(a + 2), eR);
  }
  if (dsp->echoBufferIndex == 0) dsp->echoLength = dsp->echoDelay * 4;
  dsp->echoBufferIndex += 4;
  if (dsp->echoBufferIndex >= dsp->echoLength) dsp->echoBufferIndex = 0;
}

void dsp_cycle(Dsp* dsp) {
  uint8_t* aram = dsp->apu->ram;
  bool even = dsp->evenCycle;
  bool reset = dsp->reset;
  dsp->sampleOutL = dsp->sampleOutR = 0;
  dsp->echoOutL = dsp->echoOutR = 0;
  int out = 0;
  for (int v = 0; v < 8; v++) out = dsp_cycleChannel(dsp, v, even, reset, aram, out);
  dsp->voiceBytesStale = true;
  dsp_handleEcho(dsp, aram);
  dsp->counter = dsp->counter == 0 ? counterTop : dsp->counter - 1;
  if (dsp_checkCounter(dsp, dsp->noiseRate)) {
    int n = dsp->noiseSample;
    dsp->noiseSample = (((n ^ (n >> 1)) & 1) << 14) | ((n >> 1) & 0x3fff);
  }
  dsp->evenCycle = !dsp->evenCycle;
  if (dsp->mute) dsp->sampleOutL = dsp->sampleOutR = 0;
  int pos = (dsp->sampleOffset & 0x3ff) * 2;
  dsp->sampleBuffer[pos] = dsp->sampleOutL;
  dsp->sampleBuffer[pos + 1] = dsp->sampleOutR;
  dsp->sampleOffset++;
}

void dsp_getSamples(Dsp* dsp, int16_t* sampleData, int samplesPerFrame) {
  float wanted = dsp->apu->snes->palTiming ? 641.0f : 534.0f;
  if (samplesPerFrame < 1) return;
  double step = wanted / samplesPerFrame;
  double position = dsp->sampleOffset - wanted;
  for (int i = 0; i < samplesPerFrame; i++) {
    int index = (int)position & 0x3ff;
    sampleData[2 * i] = dsp->sampleBuffer[2 * index];
    sampleData[2 * i + 1] = dsp->sampleBuffer[2 * index + 1];
    position += step;
  }
}

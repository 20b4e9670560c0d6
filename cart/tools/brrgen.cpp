// zrq_brrgen: makes the sound program's instrument samples in the sound DSP's BRR format, and the
// table of note pitches. Waveforms are computed in integers only, so every host produces the same
// bytes. The encoder tries every shift and filter for each 16-sample block against an exact model
// of the DSP's decoder, so what the cartridge plays is what was measured here.
//
//   zrq_brrgen <output directory>
// writes samples.brr (all samples, back to back), samples.inc (each sample's offset and loop offset
// within samples.brr) and pitch.bin (72 words: notes C2 to B7 for a 32-sample waveform period).
#include "gen.h"

static int clamp16(int v) { return v < -32768 ? -32768 : (v > 32767 ? 32767 : v); }

// One decoded sample, as the DSP computes it: p1 and p2 are the previous two outputs halved
// (15-bit), the result is the 16-bit value the DSP stores and interpolates.
static int decodeOne(int nibble, int shift, int filter, int p1, int p2) {
  int s = shift <= 12 ? (nibble * (1 << shift)) >> 1 : (nibble >> 3) * 4096;
  switch (filter) {
    case 1: s += p1 + ((-p1) >> 4); break;
    case 2: s += 2 * p1 + ((-3 * p1) >> 5) - p2 + (p2 >> 4); break;
    case 3: s += 2 * p1 + ((-13 * p1) >> 6) - p2 + ((3 * p2) >> 4); break;
  }
  s = clamp16(s);
  return (int16_t)(uint16_t)(s * 2);
}

struct Encoder {
  int p1 = 0, p2 = 0;  // decoder history, halved
  Bytes out;

  // Encodes 16 samples; filter 0 only when `plain` (the first block and a loop start, where the
  // decoder's history is not the one the encoder saw).
  void block(const int* target, bool plain, bool loop, bool end) {
    long long bestErr = -1;
    int bestShift = 0, bestFilter = 0;
    uint8_t bestNib[16] = {};
    for (int filter = 0; filter < (plain ? 1 : 4); filter++)
      for (int shift = 0; shift <= 12; shift++) {
        int q1 = p1, q2 = p2;
        long long err = 0;
        uint8_t nib[16];
        for (int k = 0; k < 16; k++) {
          int bestK = 0;
          long long bestE = -1;
          int bestOut = 0;
          for (int n = -8; n <= 7; n++) {
            int o = decodeOne(n, shift, filter, q1, q2);
            long long e = (long long)(o - target[k]) * (o - target[k]);
            if (bestE < 0 || e < bestE) {
              bestE = e;
              bestK = n;
              bestOut = o;
            }
          }
          err += bestE;
          nib[k] = (uint8_t)(bestK & 15);
          q2 = q1;
          q1 = bestOut >> 1;
        }
        if (bestErr < 0 || err < bestErr) {
          bestErr = err;
          bestShift = shift;
          bestFilter = filter;
          for (int k = 0; k < 16; k++) bestNib[k] = nib[k];
        }
      }
    out.push_back((uint8_t)(bestShift << 4 | bestFilter << 2 | (loop ? 2 : 0) | (end ? 1 : 0)));
    for (int k = 0; k < 16; k += 2) out.push_back((uint8_t)(bestNib[k] << 4 | bestNib[k + 1]));
    for (int k = 0; k < 16; k++) {
      int n = bestNib[k] >= 8 ? bestNib[k] - 16 : bestNib[k];
      int o = decodeOne(n, bestShift, bestFilter, p1, p2);
      p2 = p1;
      p1 = o >> 1;
    }
  }
};

// A looped sample: every block carries the loop flag, the last one also the end flag, and the
// loop point is the first block.
static Bytes encodeLooped(const std::vector<int>& wave) {
  Encoder e;
  size_t blocks = wave.size() / 16;
  for (size_t b = 0; b < blocks; b++) e.block(&wave[b * 16], b == 0, true, b + 1 == blocks);
  return e.out;
}

// A one-shot sample ends with a silent block whose end flag (without loop) releases the voice.
static Bytes encodeOneShot(std::vector<int> wave) {
  while (wave.size() % 16) wave.push_back(0);
  Encoder e;
  size_t blocks = wave.size() / 16;
  for (size_t b = 0; b < blocks; b++) e.block(&wave[b * 16], b == 0, false, false);
  int silence[16] = {};
  e.block(silence, true, false, true);
  return e.out;
}

// sin(2 pi i / 1024) scaled to +-32767.
static int sine1024(int i) { return roundScaled(sinTurns(i, 1024), 32767); }

int main(int argc, char** argv) {
  if (argc != 2) {
    fprintf(stderr, "usage: zrq_brrgen <output directory>\n");
    return 2;
  }
  g_tool = "zrq_brrgen";
  g_dir = argv[1];

  struct Sample {
    const char* name;
    Bytes brr;
    int loopBlock;  // loop point in blocks from the start; -1 for one-shot
  };
  std::vector<Sample> samples;
  const int period = 32;  // all pitched waveforms repeat every 32 samples (see pitch.bin)
  std::vector<int> w(period * 2);

  for (int i = 0; i < period * 2; i++) w[i] = (i % period) < period / 2 ? 10000 : -10000;
  samples.push_back({"SQUARE", encodeLooped(w), 0});
  for (int i = 0; i < period * 2; i++) w[i] = -11000 + (i % period) * 22000 / (period - 1);
  samples.push_back({"SAW", encodeLooped(w), 0});
  for (int i = 0; i < period * 2; i++) w[i] = sine1024(i * 1024 / period) * 12 / 32;
  samples.push_back({"SINE", encodeLooped(w), 0});
  for (int i = 0; i < period * 2; i++)
    w[i] = (sine1024(i * 1024 / period) * 8 + sine1024(i * 2048 / period) * 4 + sine1024(i * 3072 / period) * 2) / 32;
  samples.push_back({"ORGAN", encodeLooped(w), 0});

  // kick: a sine whose frequency falls from 160 Hz to 40 Hz, fading out over 1,800 samples
  std::vector<int> kick;
  uint32_t phase = 0;
  for (int i = 0; i < 1800; i++) {
    int freq = 40 + 120 * (1800 - i) / 1800 * (1800 - i) / 1800;
    phase += (uint32_t)freq * 1024 * 65536 / 32000;
    int env = 32767 - i * 32767 / 1800;
    kick.push_back((int)((long long)sine1024((int)(phase >> 16)) * env / 32767 * 14 / 16));
  }
  samples.push_back({"KICK", encodeOneShot(kick), -1});

  // snare: a 15-bit shift-register noise over a 190 Hz tone, both fading out
  std::vector<int> snare;
  uint32_t lfsr = 0x4000;
  phase = 0;
  for (int i = 0; i < 2400; i++) {
    lfsr = ((((lfsr ^ (lfsr >> 1)) & 1) << 14) | (lfsr >> 1)) & 0x7FFF;
    phase += 190u * 1024 * 65536 / 32000;
    int env = (2400 - i) * (2400 - i) / 2400;
    int v = ((int)(lfsr & 0x3FFF) - 0x2000) * 2 + sine1024((int)(phase >> 16)) / 3;
    snare.push_back(v * env / 2400 * 3 / 4);
  }
  samples.push_back({"SNARE", encodeOneShot(snare), -1});

  Bytes all;
  std::string inc = "; Generated by zrq_brrgen: offsets of the samples in samples.brr.\n";
  char line[128];
  for (size_t i = 0; i < samples.size(); i++) {
    int start = (int)all.size();
    int loop = samples[i].loopBlock < 0 ? start : start + samples[i].loopBlock * 9;
    snprintf(line, sizeof(line), "BRR_%s = $%04X\nBRR_%s_LOOP = $%04X\nSRC_%s = %d\n", samples[i].name, start,
             samples[i].name, loop, samples[i].name, (int)i);
    inc += line;
    all.insert(all.end(), samples[i].brr.begin(), samples[i].brr.end());
  }
  snprintf(line, sizeof(line), "BRR_COUNT = %d\n", (int)samples.size());
  inc += line;
  writeFile("samples.brr", all);
  writeFile("samples.inc", Bytes(inc.begin(), inc.end()));

  // pitch = f x 32 samples x 4096 / 32,000 Hz; f = 440 Hz x r^(n - 33) with r^12 = 2, n = 0 for C2
  __int128 lo = (__int128)1 << 32, hi = (__int128)2 << 32;
  while (hi - lo > 1) {
    __int128 mid = (lo + hi) / 2, p = (__int128)1 << 32;
    for (int k = 0; k < 12; k++) p = p * mid >> 32;
    if (p < ((__int128)2 << 32))
      lo = mid;
    else
      hi = mid;
  }
  const __int128 ratio = lo;
  Bytes pitch;
  for (int n = 0; n < 72; n++) {
    __int128 v = ((__int128)180224 << 32) / 100;  // 440 x 32 x 4096 / 32000 = 1802.24
    for (int k = n; k < 33; k++) v = (v << 32) / ratio;
    for (int k = 33; k < n; k++) v = v * ratio >> 32;
    int p = (int)((v + ((__int128)1 << 31)) >> 32);
    if (p > 0x3FFF) p = 0x3FFF;
    pitch.push_back((uint8_t)(p & 0xFF));
    pitch.push_back((uint8_t)(p >> 8));
  }
  writeFile("pitch.bin", pitch);
  return 0;
}

// The test cartridge's title music on the full machine: the boot upload through the sound ports,
// the sound processor and DSP running for five seconds of frames with no input, and the output
// pulled through the resampler at 48 kHz once a frame, as the play loop does. The sound is written
// to <build>/test-output/tune.wav (16-bit stereo, 48 kHz) to be listened to.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <set>
#include <string>
#include <vector>

#include "audio.h"
#include "cart_machine.h"

namespace {

const int kRate = 48000;
const int kFrames = 300;  // 4.99 s at 60.0988 frames a second
const double kMasterClock = 21477272.727;  // NTSC master cycles a second

void put32(uint8_t* p, uint32_t v) {
  for (int i = 0; i < 4; i++) p[i] = (uint8_t)(v >> (8 * i));
}

// A 44-byte header and the samples (left, right, left, ...), little-endian whatever the host.
bool writeWav(const std::string& path, const std::vector<int16_t>& samples) {
  std::error_code ec;
  std::filesystem::create_directories(std::filesystem::path(path).parent_path(), ec);
  FILE* f = fopen(path.c_str(), "wb");
  if (!f) return false;
  uint32_t bytes = (uint32_t)samples.size() * 2;
  uint8_t h[44] = {'R', 'I', 'F', 'F', 0, 0, 0, 0, 'W', 'A', 'V', 'E', 'f', 'm', 't', ' ', 16, 0, 0, 0,
                   1, 0, 2, 0};  // PCM, two channels
  put32(h + 4, 36 + bytes);
  put32(h + 24, kRate);
  put32(h + 28, kRate * 4);
  h[32] = 4;   // bytes a frame
  h[34] = 16;  // bits a sample
  memcpy(h + 36, "data", 4);
  put32(h + 40, bytes);
  std::vector<uint8_t> body(bytes);
  for (size_t i = 0; i < samples.size(); i++) {
    body[2 * i] = (uint8_t)samples[i];
    body[2 * i + 1] = (uint8_t)((uint16_t)samples[i] >> 8);
  }
  bool ok = fwrite(h, 1, 44, f) == 44 && fwrite(body.data(), 1, bytes, f) == bytes;
  return fclose(f) == 0 && ok;
}

// Loudness and movement of one channel, over the whole run and by half seconds.
struct Channel {
  double rms = 0;
  double quietestHalfSecond = 0;  // RMS of the quietest half second after the first
  long crossings = 0;             // sign changes
  long clipped = 0;               // samples at full scale
  size_t distinct = 0;
};

double rmsOf(const std::vector<int16_t>& pairs, int channel, size_t from, size_t to) {
  double sum = 0;
  for (size_t i = from; i < to; i++) sum += (double)pairs[2 * i + channel] * pairs[2 * i + channel];
  return to > from ? std::sqrt(sum / (double)(to - from)) : 0;
}

Channel measure(const std::vector<int16_t>& pairs, int channel) {
  Channel c;
  size_t n = pairs.size() / 2;
  c.rms = rmsOf(pairs, channel, 0, n);
  c.quietestHalfSecond = 1e9;
  for (size_t from = kRate / 2; from + kRate / 2 <= n; from += kRate / 2)
    c.quietestHalfSecond = std::min(c.quietestHalfSecond, rmsOf(pairs, channel, from, from + kRate / 2));
  std::set<int> values;
  for (size_t i = 0; i < n; i++) {
    int v = pairs[2 * i + channel];
    values.insert(v);
    c.clipped += v == 32767 || v == -32768;
    c.crossings += i > 0 && (v < 0) != (pairs[2 * i - 2 + channel] < 0);
  }
  c.distinct = values.size();
  return c;
}

TEST(CartTune, TitleMusicThroughTheResamplerIsNeitherSilentNorClipped) {
  Snes* snes = newMachine();
  ASSERT_NE(snes, nullptr);
  Resampler rs;
  rs_init(&rs, snes, kRate);
  std::vector<int16_t> out;  // left, right, left, ...
  static int16_t buffer[2 * 4096];
  for (int f = 0; f < kFrames; f++) {
    snes_runFrame(snes);
    int n = rs_pull(&rs, snes, 1.0, buffer, 4096);
    out.insert(out.end(), buffer, buffer + 2 * n);
  }
  double seconds = (double)snes->cycles / kMasterClock;
  snes_free(snes);
  size_t pairs = out.size() / 2;

  const std::string path = std::string(ZRQ_TEST_OUTPUT_DIR) + "/tune.wav";
  EXPECT_TRUE(writeWav(path, out)) << path;
  std::error_code ec;
  EXPECT_EQ(std::filesystem::file_size(path, ec), 44 + 4 * pairs) << path;

  EXPECT_GT(seconds, 4.9);
  EXPECT_NEAR((double)pairs, seconds * kRate, seconds * kRate / 100) << "48,000 pairs a second of console time";
  for (int channel = 0; channel < 2; channel++) {
    SCOPED_TRACE(channel ? "right" : "left");
    Channel c = measure(out, channel);
    EXPECT_GT(c.rms, 1000) << "the tune is heard at a usual level, not a whisper (1,000 is -30 dB)";
    EXPECT_GT(c.quietestHalfSecond, 500) << "it goes on playing to the end";
    EXPECT_GT(c.crossings, 500) << "a moving signal, not a level or a slow drift";
    EXPECT_GT(c.distinct, 1000u);
    EXPECT_LE(c.clipped, (long)pairs / 1000) << "at most one sample in a thousand at full scale";
  }
}

}  // namespace

// The golden run: the bot plays the test cartridge from power-on, once interpreted and once with page
// functions, and at every checkpoint the hashes of the saved machine state, of every frame's picture
// and of every frame's new samples so far must equal the values committed in golden_run.txt. Any
// change to a bus cycle, a dot or a sample shows, whichever way the game runs.
//
// The values change only on purpose (the cartridge or the console's behaviour changed, never for a
// speed-up); say why in the commit. To write them again, run the test with ZRQ_GOLDEN_WRITE=1:
//   ZRQ_GOLDEN_WRITE=1 build/tests/golden_tests --gtest_filter='*Interpreted*'
#include <gtest/gtest.h>

#include <cinttypes>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "apu.h"
#include "checksum.h"
#include "diag.h"
#include "dsp.h"
#include "rc_rt.h"
#include "shell.h"
#include "snes.h"

namespace {

#ifndef ZRQ_GOLDEN_FRAMES
#define ZRQ_GOLDEN_FRAMES 6000  // an instrumented build plays the first checkpoints only
#endif
const uint32_t goldenFrames = ZRQ_GOLDEN_FRAMES;
const uint32_t checkpointEvery = 500;
const uint32_t fullRunFrames = 6000;

struct Checkpoint {
  uint32_t frame;  // frames played
  uint32_t state;
  uint32_t picture;
  uint32_t samples;
  bool operator==(const Checkpoint&) const = default;
};

std::string describe(const Checkpoint& c) {
  char line[96];
  snprintf(line, sizeof(line), "%u state 0x%08x picture 0x%08x samples 0x%08x", c.frame, c.state, c.picture,
           c.samples);
  return line;
}

uint32_t hashWords(const std::vector<uint32_t>& words) {
  return fnv1a((const uint8_t*)words.data(), words.size() * sizeof(uint32_t));
}

// The picture as rows: a row equal to the one above is hashed as 0, so the doubled rows of a frame
// without interlace cost a comparison instead of a pass.
uint32_t pictureHash(const uint8_t* pixels) {
  const int rows = 480, rowBytes = 2048;
  uint32_t rowHashes[rows];
  for (int y = 0; y < rows; y++) {
    const uint8_t* row = pixels + y * rowBytes;
    bool same = y > 0 && memcmp(row, row - rowBytes, rowBytes) == 0;
    rowHashes[y] = same ? 0 : fnv1a(row, rowBytes) | 1;
  }
  return fnv1a((const uint8_t*)rowHashes, sizeof(rowHashes));
}

// The samples the frame added to the DSP's ring, left and right of each pair in order.
uint32_t samplesHash(const Dsp* dsp, uint16_t from, uint16_t to) {
  std::vector<int16_t> pairs;
  for (uint16_t k = from; k != to; k++) {
    pairs.push_back(dsp->sampleBuffer[2 * (k & 0x3FF)]);
    pairs.push_back(dsp->sampleBuffer[2 * (k & 0x3FF) + 1]);
  }
  return fnv1a((const uint8_t*)pairs.data(), pairs.size() * sizeof(int16_t));
}

std::vector<Checkpoint> play(CpuExecHook hook, uint32_t frames) {
  static std::vector<uint8_t> pixels(512 * 480 * 4);
  bot_reset();
  Snes* snes = newSnes();
  std::vector<uint8_t> state(snes_saveState(snes, nullptr));
  std::vector<uint32_t> pictures, samples;
  std::vector<Checkpoint> out;
  for (uint32_t f = 0; f < frames; f++) {
    applyBot(snes, f);
    uint16_t before = snes->apu->dsp->sampleOffset;
    runFrame(snes, hook);
    snes_setPixels(snes, pixels.data());
    pictures.push_back(pictureHash(pixels.data()));
    samples.push_back(samplesHash(snes->apu->dsp, before, snes->apu->dsp->sampleOffset));
    if ((f + 1) % checkpointEvery == 0) {
      int size = snes_saveState(snes, state.data());
      out.push_back({f + 1, fnv1a(state.data(), (size_t)size), hashWords(pictures), hashWords(samples)});
    }
  }
  snes_free(snes);
  return out;
}

bool readGolden(uint32_t* crc, std::vector<Checkpoint>* points) {
  FILE* f = fopen(ZRQ_GOLDEN_VALUES, "r");
  if (!f) return false;
  char line[200];
  bool haveCrc = false;
  while (fgets(line, sizeof(line), f)) {
    Checkpoint c;
    if (line[0] == '#') continue;
    if (sscanf(line, "image 0x%" SCNx32, crc) == 1) {
      haveCrc = true;
    } else if (sscanf(line, "%" SCNu32 " state 0x%" SCNx32 " picture 0x%" SCNx32 " samples 0x%" SCNx32, &c.frame,
                      &c.state, &c.picture, &c.samples) == 4) {
      points->push_back(c);
    }
  }
  fclose(f);
  return haveCrc;
}

void writeGolden(const std::vector<Checkpoint>& points) {
  FILE* f = fopen(ZRQ_GOLDEN_VALUES, "w");
  ASSERT_NE(f, nullptr) << "can't write " << ZRQ_GOLDEN_VALUES;
  fprintf(f, "# The golden run of tests/golden/golden_test.cpp: after every %u frames of the bot, the hashes\n",
          checkpointEvery);
  fprintf(f, "# of the saved machine state, of all pictures so far and of all samples so far.\n");
  fprintf(f, "# Written by ZRQ_GOLDEN_WRITE=1; change it only on purpose, and say why in the commit.\n");
  fprintf(f, "image 0x%08x\n", zrq_romCrc);
  for (const Checkpoint& c : points) fprintf(f, "%s\n", describe(c).c_str());
  EXPECT_EQ(fclose(f), 0) << "can't write " << ZRQ_GOLDEN_VALUES;
}

class GoldenRun : public ::testing::Test {
 protected:
  static void SetUpTestSuite() { ASSERT_TRUE(loadRom(ZRQ_GOLDEN_IMAGE)) << ZRQ_GOLDEN_IMAGE; }

  void check(CpuExecHook hook) {
    const char* write = getenv("ZRQ_GOLDEN_WRITE");
    if (write && *write && strcmp(write, "0") != 0) {
      ASSERT_EQ(goldenFrames, fullRunFrames) << "the values are written from a whole run only";
      writeGolden(play(hook, fullRunFrames));
      return;
    }
    uint32_t crc = 0;
    std::vector<Checkpoint> golden;
    ASSERT_TRUE(readGolden(&crc, &golden)) << "can't read " << ZRQ_GOLDEN_VALUES;
    ASSERT_EQ(crc, zrq_romCrc) << ZRQ_GOLDEN_VALUES << " holds the values of another image; write them again";
    ASSERT_EQ(golden.size(), fullRunFrames / checkpointEvery) << ZRQ_GOLDEN_VALUES;
    std::vector<Checkpoint> got = play(hook, goldenFrames);
    for (size_t i = 0; i < got.size(); i++) {
      // The first checkpoint that differs says when the run left the golden one; later ones follow.
      ASSERT_EQ(describe(got[i]), describe(golden[i])) << "the run differs within frames "
                                                       << got[i].frame - checkpointEvery << " to " << got[i].frame;
    }
  }
};

TEST_F(GoldenRun, Interpreted) { check(nullptr); }
TEST_F(GoldenRun, WithPageFunctions) { check(hookRecomp); }

}  // namespace

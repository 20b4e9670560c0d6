// A whole frame on the real machine: tests/asm/frame_prog.s uploads tiles of two depths, two
// tilemaps, the palette and sprites by DMA, drives the fixed colour and window 1 by HDMA, masks
// colour math with a fixed window and turns the screen on. Its picture is checked three ways: dots
// worked out by hand from the program's data, a model of the scene that predicts every dot of the
// visible 256 x 224, and a stored reference (tests/fixtures/frame_prog.ppm, one pixel a dot).
//
// When the picture differs from the reference, the test writes what it got to
// <build>/test-output/frame_prog_got.ppm, to be looked at beside the reference. To store a new
// reference, run the test with ZRQ_UPDATE_FRAMES=1 in the environment: it writes the fixture, but
// only from a picture that passes the hand-worked checks and the model.
#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <vector>

#include "snes.h"
#include "snes/machine_fixture.h"
#include "snes/ppu_fixture.h"

extern const unsigned char asm_frame_prog[];
extern const int asm_frame_prog_size;

namespace {

const int kWidth = 256, kHeight = 224;

// The visible picture, one dot per pixel, as 8-bit red, green, blue.
using Picture = std::vector<uint8_t>;

// ---- the scene, as the program describes it; colours are 5-bit ----

Rgb fixedColour(int y) { return {31 - y / 8, 0, y / 8}; }
bool inColourWindow(int x) { return x >= 200 && x <= 239; }
bool inWindow1(int x, int y) { return x >= 32 + y / 2 && x <= 96 + y / 2; }

// BG1 colour value 0-9 at (x, y): a checker of diagonal stripes (flipped vertically from tile row 8)
// and frames.
int bg1Value(int x, int y) {
  if (x < 32 || x > 223 || y < 16 || y > 111) return 0;
  int col = x / 8, row = y / 8, tx = x % 8, ty = y % 8;
  if ((row + col) % 2) return (tx == 0 || tx == 7 || ty == 0 || ty == 7) ? 9 : 0;
  if (row >= 8) ty = 7 - ty;
  return (tx + ty) % 8 + 1;
}
Rgb bg1Colour(int v) { return v == 9 ? Rgb{31, 31, 31} : Rgb{3 * v, 31 - 3 * v, 8 + v}; }

// BG3 colour value 0-3: bars two lines high, no pixel in the tile's last column (its first in odd
// columns, which are flipped).
int bg3Value(int x, int y) {
  if (y < 80 || y > 175) return 0;
  int tx = (x / 8) % 2 ? 7 - x % 8 : x % 8;
  return tx == 7 ? 0 : (y % 8) / 2;
}
const Rgb kBg3Colours[4] = {{0, 0, 0}, {2, 4, 6}, {10, 20, 4}, {0, 31, 16}};

struct Sprite {
  int x, y, priority;
  bool large, flip;
};
const Sprite kSprites[] = {{60, 150, 3, true, false}, {-4, 20, 3, false, false}, {100, 130, 0, false, true},
                           {100, 60, 0, false, false}};

// The sprite colour at (x, y) of the given priority, if one is there.
bool spriteAt(int x, int y, int priority, Rgb* c) {
  for (const Sprite& s : kSprites) {
    int dx = x - s.x, dy = y - s.y, size = s.large ? 16 : 8;
    if (s.priority != priority || dx < 0 || dy < 0 || dx >= size || dy >= size) continue;
    if (s.large) {
      *c = (dx < 8) == (dy < 8) ? Rgb{31, 31, 0} : Rgb{31, 0, 31};
    } else {
      int v = (s.flip ? 7 - dx : dx) + 1;
      *c = {0, 4 * v - 1, 31 - 3 * v};
    }
    return true;
  }
  return false;
}

Rgb plusFixed(Rgb c, int y) {
  Rgb f = fixedColour(y);
  auto clamp = [](int v) { return v > 31 ? 31 : v; };
  return {clamp(c.r + f.r), clamp(c.g + f.g), clamp(c.b + f.b)};
}

// Front to back: priority-3 sprites, BG1 (unless window 1 masks it), priority-0 sprites, BG3, the
// backdrop; the fixed colour is added to the last two outside the colour window.
Rgb sceneAt(int x, int y) {
  Rgb c;
  if (spriteAt(x, y, 3, &c)) return c;
  if (!inWindow1(x, y) && bg1Value(x, y)) return bg1Colour(bg1Value(x, y));
  if (spriteAt(x, y, 0, &c)) return c;
  c = bg3Value(x, y) ? kBg3Colours[bg3Value(x, y)] : Rgb{0, 8, 0};
  return inColourWindow(x) ? c : plusFixed(c, y);
}

// ---- pictures ----

Rgb dotAt(const Picture& p, int x, int y) {
  const uint8_t* d = &p[(y * kWidth + x) * 3];
  return {d[0], d[1], d[2]};
}

Rgb expanded(Rgb c) { return {expand5(c.r), expand5(c.g), expand5(c.b)}; }

std::string show(Rgb c) {
  return "(" + std::to_string(c.r) + ", " + std::to_string(c.g) + ", " + std::to_string(c.b) + ")";
}

// Runs the program and keeps the picture of the given frame; checks that the 512 x 480 output is
// the visible area with every dot doubled both ways and blank rows above and below.
Picture runProgram(int frames) {
  testing::internal::CaptureStdout();
  Snes* snes = loadedMachine(asm_frame_prog, asm_frame_prog_size);
  testing::internal::GetCapturedStdout();
  EXPECT_NE(snes, nullptr);
  if (!snes) return {};
  snes_setPixelFormat(snes, pixelFormatRGBX);
  for (int f = 0; f < frames; f++) snes_runFrame(snes);
  std::vector<uint8_t> out(512 * 480 * 4);
  snes_setPixels(snes, out.data());
  snes_free(snes);
  Picture p(kWidth * kHeight * 3);
  int strays = 0;
  for (int row = 0; row < 480; row++)
    for (int col = 0; col < 512; col++) {
      const uint8_t* px = &out[(row * 512 + col) * 4];
      int y = (row - 16) / 2, x = col / 2;
      bool blank = row < 16 || row >= 464;
      const uint8_t* first = blank ? nullptr : &out[((16 + 2 * y) * 512 + 2 * x) * 4];
      for (int i = 0; i < 4; i++) strays += px[i] != (blank || i == 0 ? 0 : first[i]);
      if (!blank && row % 2 == 0 && col % 2 == 0)
        for (int i = 0; i < 3; i++) p[(y * kWidth + x) * 3 + i] = px[3 - i];  // red at byte 3, blue at 1
    }
  EXPECT_EQ(strays, 0) << "bytes that break the doubled layout of the 512 x 480 picture";
  return p;
}

bool writePpm(const std::string& path, const Picture& p) {
  std::error_code ec;
  std::filesystem::create_directories(std::filesystem::path(path).parent_path(), ec);
  FILE* f = fopen(path.c_str(), "wb");
  if (!f) return false;
  fprintf(f, "P6\n%d %d\n255\n", kWidth, kHeight);
  bool ok = fwrite(p.data(), 1, p.size(), f) == p.size();
  return fclose(f) == 0 && ok;
}

// Reads a binary PPM of exactly kWidth x kHeight with 8-bit samples; empty when it is anything else.
Picture readPpm(const std::string& path) {
  FILE* f = fopen(path.c_str(), "rb");
  if (!f) return {};
  int w = 0, h = 0, max = 0;
  Picture p(kWidth * kHeight * 3);
  bool ok = fscanf(f, "P6 %d %d %d", &w, &h, &max) == 3 && w == kWidth && h == kHeight && max == 255 &&
            fgetc(f) == '\n' && fread(p.data(), 1, p.size(), f) == p.size() && fgetc(f) == EOF;
  fclose(f);
  return ok ? p : Picture{};
}

const std::string kReference = std::string(ZRQ_FIXTURES_DIR) + "/frame_prog.ppm";
const std::string kGot = std::string(ZRQ_TEST_OUTPUT_DIR) + "/frame_prog_got.ppm";

// Dots worked out by hand from frame_prog.s: 5-bit colours, k = y / 8 the band of the fixed colour
// (red 31 - k, blue k).
struct Dot {
  int x, y;
  Rgb want;
  const char* why;
};
const Dot kDots[] = {
    {0, 0, {31, 8, 0}, "backdrop (0, 8, 0) plus band 0"},
    {255, 223, {4, 8, 27}, "backdrop plus band 27"},
    {250, 7, {31, 8, 0}, "last line of band 0"},
    {250, 8, {30, 8, 1}, "first line of band 1"},
    {199, 5, {31, 8, 0}, "left of the colour window"},
    {200, 5, {0, 8, 0}, "colour window left edge: no colour math"},
    {239, 5, {0, 8, 0}, "colour window right edge"},
    {240, 5, {31, 8, 0}, "right of the colour window"},
    {32, 16, {3, 28, 9}, "BG1 tile 1 top left: colour 1"},
    {35, 18, {18, 13, 14}, "BG1 tile 1 row 2 column 3: colour 6"},
    {39, 16, {24, 7, 16}, "BG1 tile 1 top right: colour 8, left of window 1"},
    {40, 16, {29, 8, 2}, "window 1 left edge (32 + 16 / 2) masks BG1: backdrop, band 2"},
    {104, 16, {29, 8, 2}, "window 1 right edge (96 + 16 / 2)"},
    {105, 16, {31, 31, 31}, "right of window 1: BG1 tile 2 frame"},
    {120, 20, {31, 31, 31}, "BG1 tile 2 left column"},
    {123, 20, {29, 8, 2}, "BG1 tile 2 centre is transparent: backdrop"},
    {160, 64, {24, 7, 16}, "BG1 tile 1 flipped vertically: row 0 shows row 7, colour 8"},
    {163, 66, {3, 28, 9}, "flipped row 2 shows row 5, column 3: colour 1"},
    {0, 80, {21, 8, 10}, "BG3 bar row 0 is transparent: backdrop, band 10"},
    {0, 82, {23, 4, 16}, "BG3 colour 1 (2, 4, 6) plus band 10"},
    {0, 84, {31, 20, 14}, "BG3 colour 2 (10, 20, 4) plus band 10, red just 31"},
    {0, 86, {21, 31, 26}, "BG3 colour 3 (0, 31, 16) plus band 10"},
    {7, 82, {21, 8, 10}, "BG3 last column transparent"},
    {8, 82, {21, 8, 10}, "BG3 odd column flipped: its first column transparent"},
    {15, 82, {23, 4, 16}, "BG3 odd column flipped: its last column drawn"},
    {0, 125, {26, 20, 19}, "BG3 colour 2 plus band 15"},
    {0, 126, {16, 31, 31}, "BG3 colour 3 plus band 15, blue clamped"},
    {210, 126, {0, 31, 16}, "BG3 colour 3 in the colour window: no colour math"},
    {60, 150, {31, 31, 0}, "16 x 16 sprite, top left quarter (tile 0)"},
    {68, 150, {31, 0, 31}, "top right quarter (tile 1)"},
    {60, 158, {31, 0, 31}, "bottom left quarter (tile 16)"},
    {75, 165, {31, 31, 0}, "bottom right corner (tile 17)"},
    {76, 150, {13, 31, 31}, "right of the sprite: BG3 colour 3 plus band 18"},
    {59, 150, {13, 31, 31}, "left of the sprite"},
    {60, 166, {11, 31, 31}, "below the sprite: band 20"},
    {0, 20, {0, 19, 16}, "sprite at X -4: column 4, colour 5"},
    {3, 27, {0, 31, 7}, "sprite at X -4: column 7, colour 8, last row"},
    {4, 20, {29, 8, 2}, "right of the sprite at X -4"},
    {100, 130, {0, 31, 7}, "flipped sprite over BG3: column 7 at its left"},
    {107, 130, {0, 3, 28}, "flipped sprite: column 0 at its right"},
    {108, 130, {17, 4, 22}, "right of it: BG3 colour 1 plus band 16"},
    {100, 128, {15, 8, 16}, "above it: BG3 bar row 0, backdrop"},
    {100, 60, {0, 3, 28}, "priority-0 sprite where window 1 masks BG1: colour 1"},
    {107, 67, {0, 31, 7}, "its bottom right: colour 8"},
    {126, 60, {24, 8, 7}, "window 1 right edge at line 60: backdrop, band 7"},
    {127, 60, {12, 19, 12}, "right of window 1: BG1 tile 1 row 4 column 7, colour 4"},
    {128, 60, {31, 31, 31}, "next BG1 tile: tile 2 frame"},
    {40, 82, {31, 31, 31}, "BG1 tile 2 frame over BG3"},
    {44, 84, {31, 20, 14}, "BG3 through the centre of BG1 tile 2"},
    {100, 84, {31, 20, 14}, "BG3 where window 1 masks BG1"},
};

TEST(Frame, ProgramPictureMatchesHandWorkedDotsSceneAndReference) {
  Picture got = runProgram(3);
  ASSERT_EQ(got.size(), (size_t)kWidth * kHeight * 3);
  EXPECT_EQ(runProgram(4), got) << "the scene is still: the next frame is the same";

  int handFaults = 0;
  for (const Dot& d : kDots) {
    Rgb want = expanded(d.want), have = dotAt(got, d.x, d.y);
    EXPECT_EQ(show(have), show(want)) << "dot (" << d.x << ", " << d.y << "): " << d.why;
    EXPECT_EQ(show(expanded(sceneAt(d.x, d.y))), show(want)) << "the model at (" << d.x << ", " << d.y << ")";
    handFaults += !(have == want);
  }

  int sceneFaults = 0;
  for (int y = 0; y < kHeight; y++)
    for (int x = 0; x < kWidth; x++) {
      Rgb want = expanded(sceneAt(x, y)), have = dotAt(got, x, y);
      if (have == want) continue;
      if (++sceneFaults <= 10)
        ADD_FAILURE() << "dot (" << x << ", " << y << "): got " << show(have) << ", the scene has " << show(want);
    }
  EXPECT_EQ(sceneFaults, 0) << "dots that differ from the model of the scene";

  if (getenv("ZRQ_UPDATE_FRAMES") && handFaults == 0 && sceneFaults == 0) {
    ASSERT_TRUE(writePpm(kReference, got)) << kReference;
    std::error_code ec;
    std::filesystem::remove(kGot, ec);
    return;
  }
  Picture reference = readPpm(kReference);
  ASSERT_FALSE(reference.empty()) << kReference << " is missing or not a " << kWidth << " x " << kHeight
                                  << " binary PPM";
  std::error_code ec;
  if (got == reference) {
    std::filesystem::remove(kGot, ec);
    return;
  }
  int differ = 0;
  for (size_t i = 0; i < got.size(); i += 3) differ += got[i] != reference[i] || got[i + 1] != reference[i + 1] ||
                                                       got[i + 2] != reference[i + 2];
  ADD_FAILURE() << differ << " dots differ from " << kReference << "; the picture got is in " << kGot
                << (writePpm(kGot, got) ? "" : " (could not be written)");
}

}  // namespace

// A reset picture processor on a bare machine record, for register and renderer tests.
#pragma once
#include <gtest/gtest.h>

#include <cstdlib>
#include <cstring>

#include "ppu.h"
#include "snes.h"

struct Rgb {
  int r, g, b;
  bool operator==(const Rgb&) const = default;
};

inline uint16_t bgr555(int r, int g, int b) { return (uint16_t)(r | g << 5 | b << 10); }

// A 5-bit component as stored at full brightness.
inline int expand5(int c) { return (c << 3) | (c >> 2); }

class PpuTest : public ::testing::Test {
 protected:
  Snes* snes = nullptr;
  Ppu* ppu = nullptr;

  void SetUp() override {
    snes = (Snes*)calloc(1, sizeof(Snes));
    ppu = ppu_init(snes);
    snes->ppu = ppu;
    ppu_reset(ppu);
  }
  void TearDown() override {
    ppu_free(ppu);
    free(snes);
  }

  void w(uint8_t adr, uint8_t val) { ppu_write(ppu, adr, val); }
  void w16(uint8_t adr, uint16_t val) {
    w(adr, val & 0xFF);
    w(adr, val >> 8);
  }
  uint8_t r(uint8_t adr) { return ppu_read(ppu, adr); }

  // Screen on at full brightness, the first frame (drawn into the even field).
  void screenOn() {
    w(0x00, 0x0F);
    ppu_handleFrameStart(ppu);
  }

  // Fills every row of a tile with one pixel value, in the planar layout of bpp bits per pixel.
  void solidTile(uint16_t tileAdr, int bpp, int tile, int value) {
    for (int row = 0; row < 8; row++) tileRow(tileAdr, bpp, tile, row, [&](int) { return value; });
  }
  // One row of a tile from a function of the column (0 = leftmost).
  template <typename F>
  void tileRow(uint16_t tileAdr, int bpp, int tile, int row, F pixelAt) {
    uint16_t base = tileAdr + tile * 4 * bpp + row;
    for (int plane = 0; plane < bpp; plane += 2) {
      uint16_t word = 0;
      for (int c = 0; c < 8; c++) {
        int p = pixelAt(c);
        word |= ((p >> plane) & 1) << (7 - c);
        word |= ((p >> (plane + 1)) & 1) << (15 - c);
      }
      ppu->vram[(base + plane * 4) & 0x7FFF] = word;
    }
  }

  // The two output pixels of dot x of a drawn line (the default format keeps blue at byte 1).
  Rgb pixelAt(int line, int x, int half) {
    int row = ppu->evenFrame ? line - 1 : line + 238;
    const uint8_t* p = ppu->pixelBuffer + row * 2048 + x * 8 + half * 4 + 1;
    return {p[2], p[1], p[0]};
  }
  Rgb dot(int line, int x) { return pixelAt(line, x, 1); }
};

inline Rgb rgb5(int r, int g, int b) { return {expand5(r), expand5(g), expand5(b)}; }
inline Rgb rgbOf(uint16_t c) { return rgb5(c & 31, (c >> 5) & 31, (c >> 10) & 31); }

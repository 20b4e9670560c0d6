// The line renderer on small fixtures: a few tiles, one ppu_runLine, the whole 2,048-byte row checked.
// Expected pixels are worked out by hand from the tiles each fixture lays down.
#include <functional>
#include <vector>

#include "snes/ppu_fixture.h"

namespace {

struct Span {
  int from, to;  // dots, inclusive
  int index;     // CGRAM index shown there
};

class PpuRenderTest : public PpuTest {
 protected:
  void SetUp() override {
    PpuTest::SetUp();
    fresh();
  }
  // A reset picture processor, screen on, every CGRAM index its own colour.
  void fresh() {
    ppu_reset(ppu);
    screenOn();
    for (int i = 0; i < 256; i++) ppu->cgram[i] = distinct(i);
  }

  // A colour of its own for every CGRAM index.
  static uint16_t distinct(int i) { return bgr555(i & 31, i >> 5, 31 - (i & 31)); }

  // Compares the whole row of `line` with colourAt(x, half), half 0 the left pixel of the dot.
  void checkRow(int line, const std::function<Rgb(int x, int half)>& colourAt) {
    ppu_runLine(ppu, line);
    uint8_t expected[2048];
    for (int x = 0; x < 256; x++) {
      for (int half = 0; half < 2; half++) {
        Rgb c = colourAt(x, half);
        uint8_t* p = expected + x * 8 + half * 4;
        p[0] = 0;
        p[1] = (uint8_t)c.b;
        p[2] = (uint8_t)c.g;
        p[3] = (uint8_t)c.r;
      }
    }
    const uint8_t* row = ppu->pixelBuffer + (ppu->evenFrame ? line - 1 : line + 238) * 2048;
    if (memcmp(row, expected, 2048) == 0) return;
    for (int i = 0; i < 2048; i++) {
      if (row[i] != expected[i]) {
        ADD_FAILURE() << "line " << line << " dot " << i / 8 << " half " << (i / 4) % 2 << " byte " << i % 4
                      << ": got " << (int)row[i] << ", want " << (int)expected[i];
        return;
      }
    }
  }
  void checkIndices(int line, const std::function<int(int x)>& indexAt) {
    checkRow(line, [&](int x, int) { return rgbOf(ppu->cgram[indexAt(x)]); });
  }
  void checkSpans(int line, const std::vector<Span>& spans) {
    checkIndices(line, [&](int x) {
      for (const Span& s : spans)
        if (x >= s.from && x <= s.to) return s.index;
      return 0;
    });
  }

  void hideSprites() {
    for (int i = 0; i < 128; i++) ppu->oam[2 * i] = 0xF0 << 8;
    memset(ppu->highOam, 0, sizeof(ppu->highOam));
  }
  void setSprite(int i, int x, int y, int tile, uint16_t attr, bool large) {
    ppu->oam[2 * i] = (uint16_t)((x & 0xFF) | y << 8);
    ppu->oam[2 * i + 1] = (uint16_t)(tile | attr);
    int shift = 2 * (i & 3);
    ppu->highOam[i >> 2] = (uint8_t)((ppu->highOam[i >> 2] & ~(3 << shift)) | (((x >> 8) & 1) | large << 1) << shift);
  }
  // Mode 7 with its $211A settings, matrix A-D, centre and offsets (13-bit register values).
  void mode7(uint8_t settings, int16_t a, int16_t b, int16_t c, int16_t d, uint16_t centreX, uint16_t centreY,
             uint16_t hOffset, uint16_t vOffset) {
    w(0x05, 0x07);
    w(0x1A, settings);
    w16(0x1B, (uint16_t)a);
    w16(0x1C, (uint16_t)b);
    w16(0x1D, (uint16_t)c);
    w16(0x1E, (uint16_t)d);
    w16(0x1F, centreX);
    w16(0x20, centreY);
    w16(0x0D, hOffset);
    w16(0x0E, vOffset);
  }
  void fillTilemap(uint16_t adr, uint16_t entry) {
    for (int i = 0; i < 0x400; i++) ppu->vram[adr + i] = entry;
  }
};

// --- backgrounds ---

struct Mode0Case {
  int layer;  // 0-3
  uint16_t entry;
  uint16_t hScroll, vScroll;
  int line;
  std::vector<Span> spans;
};

// Tile 1 has, in its row 3 only, pixel 3 at the left and pixel 1 at the right.
TEST_F(PpuRenderTest, Mode0TwoBitTileAtItsRow) {
  const Mode0Case cases[] = {
      {0, 0x0801, 0, 0, 3, {{0, 0, 11}, {7, 7, 9}}},  // palette 2: colours 8-11
      {0, 0x0801, 0, 0, 4, {}},                       // other rows are empty
      {0, 0x0801, 0, 0, 2, {}},
      {0, 0x0801, 1, 0, 3, {{6, 6, 9}, {255, 255, 11}}},  // the 32-tile map wraps into dot 255
      {0, 0x0801, 0, 0x3FF, 4, {{0, 0, 11}, {7, 7, 9}}},
      {0, 0x4801, 0, 0, 3, {{0, 0, 9}, {7, 7, 11}}},      // horizontal flip
      {0, 0x8801, 0, 0, 4, {{0, 0, 11}, {7, 7, 9}}},      // vertical flip: row 7 - 4
      {0, 0x8801, 0, 0, 3, {}},
      {0, 0x2C01, 0, 0, 3, {{0, 0, 15}, {7, 7, 13}}},     // palette 3, priority set
      {1, 0x0801, 0, 0, 3, {{0, 0, 43}, {7, 7, 41}}},     // BG2 palettes start at 32
      {3, 0x0801, 0, 0, 3, {{0, 0, 107}, {7, 7, 105}}},   // BG4 at 96
      {0, 0x0801, 0x100, 0, 3, {{0, 0, 11}, {7, 7, 9}}},  // without a wider map, 256 is 0
  };
  for (const Mode0Case& c : cases) {
    SCOPED_TRACE(testing::Message() << "layer " << c.layer << " entry " << c.entry << " line " << c.line);
    fresh();
    w(0x05, 0x00);
    w(0x07 + c.layer, 0x04);  // map at 0x0400, characters at 0
    w(0x2C, 1 << c.layer);
    tileRow(0, 2, 1, 3, [](int col) { return col == 0 ? 3 : col == 7 ? 1 : 0; });
    ppu->vram[0x400] = c.entry;
    ppu->bgLayer[c.layer].hScroll = c.hScroll;
    ppu->bgLayer[c.layer].vScroll = c.vScroll;
    checkSpans(c.line, c.spans);
  }
}

struct MapLayoutCase {
  uint8_t sc;  // $2107: map address and size bits
  bool bigTiles;
  uint16_t hScroll, vScroll;
  int line;
  int tileAtDot0;  // the tile the map puts at dot 0
};

// Four maps of 32 x 32 entries, each entry naming its own map and position; which entry lands at
// dot 0 shows how the maps are laid out.
TEST_F(PpuRenderTest, TilemapSizesAndBigTiles) {
  const MapLayoutCase cases[] = {
      {0x04, false, 0, 0, 8, 0x001 + 0x20},        // row 1 of map 0
      {0x05, false, 256, 0, 8, 0x101 + 0x20},      // wider: x 256 is map 1
      {0x06, false, 0, 256, 8, 0x101 + 0x20},      // higher only: y 256 is the map after the first
      {0x07, false, 0, 256, 8, 0x201 + 0x20},      // both: y 256 is map 2
      {0x07, false, 256, 256, 8, 0x301 + 0x20},
      {0x04, false, 256, 256, 8, 0x001 + 0x20},    // neither: everything folds into map 0
      {0x07, true, 512, 0, 16, 0x101 + 0x20},      // 16-pixel tiles: 512 dots a map, 16 lines a row
      {0x07, true, 0, 0, 16, 0x001 + 0x20},
      {0x07, true, 0, 0, 8, 0x001 + 16},           // the lower half of a big tile is the tile 16 on
      {0x07, true, 8, 0, 16, 0x021 + 1},           // its right half the next tile
  };
  for (const MapLayoutCase& c : cases) {
    SCOPED_TRACE(testing::Message() << "sc " << (int)c.sc << " scroll " << c.hScroll << "," << c.vScroll);
    fresh();
    w(0x05, c.bigTiles ? 0x11 : 0x01);
    w(0x07, c.sc);
    w(0x0B, 0x02);  // characters at 0x2000
    w(0x2C, 0x01);
    // Entry e of map m (at 0x0400 + 0x400 m) names tile 0x100 m + e + 1, i.e. its own place;
    // each tile's top-left pixel is a colour telling the tile apart.
    for (int m = 0; m < 4; m++) {
      for (int e = 0; e < 0x400; e++) ppu->vram[0x400 + m * 0x400 + e] = (uint16_t)(0x100 * m + e + 1);
    }
    const int tile = c.tileAtDot0;
    const int value = 1 + (tile % 15);
    tileRow(0x2000, 4, tile, 0, [&](int col) { return col == 0 ? value : 0; });
    ppu->bgLayer[0].hScroll = c.hScroll;
    ppu->bgLayer[0].vScroll = c.vScroll;
    ppu_runLine(ppu, c.line);
    EXPECT_EQ(dot(c.line, 0), rgbOf(ppu->cgram[value]));
  }
}

struct OptCase {
  int mode;
  int layer;
  uint16_t hScroll;
  uint16_t bg3hScroll;
  std::vector<std::pair<int, uint16_t>> bg3Words;  // word of BG3's map (row 0: 0-31, row 1: 32-63)
  std::vector<int> columns;                         // value shown in screen columns 0, 1, ...
};

// BG1 and BG2 share a map whose entry (c, r) shows the solid tile ((c + 5r) mod 15) + 1; BG3's map
// supplies the offsets of columns 1 onward.
TEST_F(PpuRenderTest, OffsetPerTile) {
  auto v = [](int c, int r) { return (c + 5 * r) % 15 + 1; };
  const OptCase cases[] = {
      {2, 0, 0, 0, {}, {v(0, 0), v(1, 0), v(2, 0), v(3, 0), v(4, 0)}},
      {2, 0, 0, 0, {{1, 0x2000 | 24}, {3, 0x4000 | 16}, {32 + 2, 0x2000 | 8}},
       {v(0, 0), v(1, 0), v(5, 0), v(3, 1), v(4, 0), v(5, 0)}},
      {2, 1, 0, 0, {{1, 0x2000 | 24}, {3, 0x4000 | 16}}, {v(0, 0), v(1, 0), v(2, 0), v(3, 0), v(6, 0)}},
      {4, 0, 0, 0, {{1, 0x2000 | 24}, {2, 0xA000 | 8}, {3, 0x4000 | 16}, {32 + 4, 0x2000 | 8}},
       {v(0, 0), v(1, 0), v(5, 0), v(3, 1), v(4, 0), v(5, 0)}},
      {2, 0, 0, 8, {{1, 0x2000 | 24}}, {v(0, 0), v(4, 0), v(2, 0)}},  // BG3's own scroll moves the source
  };
  for (const OptCase& c : cases) {
    SCOPED_TRACE(testing::Message() << "mode " << c.mode << " layer " << c.layer);
    fresh();
    const int bpp = c.mode == 4 && c.layer == 0 ? 8 : 4;
    w(0x05, c.mode);
    w(0x07, 0x04);  // BG1 map at 0x0400
    w(0x08, 0x04);  // BG2 shares it
    w(0x09, 0x08);  // BG3 map at 0x0800
    w(0x0B, 0x22);  // characters at 0x2000
    w(0x2C, 1 << c.layer);
    for (int t = 1; t <= 15; t++) solidTile(0x2000, bpp, t, t);
    for (int r = 0; r < 32; r++)
      for (int col = 0; col < 32; col++) ppu->vram[0x400 + r * 32 + col] = (uint16_t)v(col, r);
    for (auto [word, value] : c.bg3Words) ppu->vram[0x800 + word] = value;
    ppu->bgLayer[c.layer].hScroll = c.hScroll;
    ppu->bgLayer[2].hScroll = c.bg3hScroll;
    checkIndices(3, [&](int x) {
      size_t column = x / 8;
      return column < c.columns.size() ? c.columns[column] : v(column, 0);
    });
  }
}

TEST_F(PpuRenderTest, OffsetPerTileColumnsFollowTheFineScroll) {
  auto v = [](int c, int r) { return (c + 5 * r) % 15 + 1; };
  w(0x05, 2);
  w(0x07, 0x04);
  w(0x09, 0x08);
  w(0x0B, 0x02);
  w(0x2C, 0x01);
  for (int t = 1; t <= 15; t++) solidTile(0x2000, 4, t, t);
  for (int r = 0; r < 32; r++)
    for (int col = 0; col < 32; col++) ppu->vram[0x400 + r * 32 + col] = (uint16_t)v(col, r);
  ppu->vram[0x800] = 0x2000 | 16;
  ppu->bgLayer[0].hScroll = 4;
  // Column k holds the scrolled dots 8k-8k+7, i.e. dots 8k-4 to 8k+3; column 1 takes its offset
  // 16 from BG3's first entry and shows map column 2 + 1; every other column keeps its own.
  checkIndices(3, [&](int x) {
    int column = (x + 4) >> 3;
    return column == 1 ? v(3, 0) : v(column & 31, 0);
  });
}

// Mode 1 and mode 2 differ only by offset-per-tile: with BG3's map empty the two pictures of BG1
// and BG2 must agree over a scrolled, mixed scene.
TEST_F(PpuRenderTest, OffsetPerTileWithoutOffsetsMatchesMode1) {
  uint32_t seed = 12345;
  auto next = [&] { return seed = seed * 1103515245 + 12345, (seed >> 16) & 0x7FFF; };
  for (int i = 0; i < 0x4000; i++) ppu->vram[i] = (uint16_t)(next() | (next() & 1) << 15);
  for (int i = 0x4000; i < 0x4800; i++) ppu->vram[i] = 0;  // BG3's map
  w(0x07, 0x05);      // BG1: wide map at 0x0400
  w(0x08, 0x0E);      // BG2: tall map at 0x0C00
  w(0x09, 0x40);      // BG3: map at 0x4000
  w(0x0B, 0x21);      // characters at 0x1000 and 0x2000
  w(0x2C, 0x03);
  for (int line = 1; line <= 224; line += 7) {
    SCOPED_TRACE(line);
    ppu->bgLayer[0].hScroll = (uint16_t)(line * 13 & 0x3FF);
    ppu->bgLayer[0].vScroll = (uint16_t)(line * 5 & 0x3FF);
    ppu->bgLayer[1].hScroll = (uint16_t)(line * 29 & 0x3FF);
    ppu->bgLayer[1].vScroll = (uint16_t)(line * 3 & 0x3FF);
    const uint8_t bigTiles = line & 8 ? 0x30 : 0;
    w(0x05, 0x01 | bigTiles);
    ppu_runLine(ppu, line);
    std::vector<uint8_t> mode1(ppu->pixelBuffer + (line - 1) * 2048, ppu->pixelBuffer + line * 2048);
    w(0x05, 0x02 | bigTiles);
    ppu_runLine(ppu, line);
    EXPECT_EQ(0, memcmp(mode1.data(), ppu->pixelBuffer + (line - 1) * 2048, 2048));
  }
}

struct MosaicCase {
  int mode;          // 1, or 2 for the dot-by-dot path (BG3's map, the offsets, left empty)
  uint8_t reg;       // $2106
  uint16_t vPos;     // line the register was written on
  int line;
  int size;          // expected block width
  bool oddRow;       // the tile row the line shows
};

// Tile 0, everywhere: pixel 1 + column in even rows, 8 + column in odd rows.
TEST_F(PpuRenderTest, Mosaic) {
  const MosaicCase cases[] = {
      {1, 0x31, 1, 6, 4, true},     // blocks of 4 lines from line 1: line 6 shows line 5
      {1, 0x21, 2, 6, 3, true},     // from line 2: 6 - (4 rem 3)
      {1, 0x21, 2, 1, 3, false},    // before the start line: 1 - (-1 rem 3) = 2
      {1, 0x01, 1, 6, 1, false},    // size 1 changes nothing
      {1, 0xF1, 1, 20, 16, true},   // 20 - (19 rem 16) = 17
      {1, 0x32, 1, 6, 1, false},    // mosaic of BG2 only
      {1, 0x61, 1, 9, 7, false},    // 9 - (8 rem 7) = 8; blocks of 7: the last, dots 252-255, cut short
      {2, 0x21, 2, 6, 3, true},
      {2, 0x61, 1, 9, 7, false},
      {2, 0xF1, 1, 20, 16, true},
  };
  for (const MosaicCase& c : cases) {
    SCOPED_TRACE(testing::Message() << "mode " << c.mode << " reg " << (int)c.reg << " line " << c.line);
    fresh();
    w(0x05, (uint8_t)c.mode);
    w(0x07, 0x04);
    w(0x09, 0x7C);
    w(0x2C, 0x01);
    for (int row = 0; row < 8; row++) tileRow(0, 4, 0, row, [&](int col) { return row & 1 ? 8 + col : 1 + col; });
    snes->vPos = c.vPos;
    w(0x06, c.reg);
    checkIndices(c.line, [&](int x) {
      int col = (x - x % c.size) & 7;
      return c.oddRow ? 8 + col : 1 + col;
    });
  }
}

struct LayerOrderCase {
  int mode;
  bool bg3priority;
  uint8_t layers;        // $212C
  uint8_t highBgs;       // bit per BG: its tiles carry the priority bit
  int objPriority;       // -1: no sprite
  int index;             // expected CGRAM index across the sprite's 8 dots
};

// Every enabled layer is solid over dots 0-7; one of them is in front.
TEST_F(PpuRenderTest, LayerOrders) {
  const int bg1m1 = 17, bg2m1 = 33, bg3m1 = 13, obj = 0x81;  // palettes 1, 2, 3 in mode 1
  const LayerOrderCase cases[] = {
      {1, false, 0x07, 0x0, -1, bg1m1},
      {1, false, 0x03, 0x2, -1, bg2m1},        // BG2 high before BG1 low
      {1, false, 0x05, 0x4, -1, bg1m1},        // BG3 high behind BG1 low
      {1, true, 0x05, 0x4, -1, bg3m1},         // unless BG3 is brought in front
      {1, true, 0x05, 0x0, -1, bg1m1},         // which only high BG3 tiles are
      {1, false, 0x11, 0x1, 3, obj},
      {1, false, 0x12, 0x0, 0, bg2m1},         // OBJ0 behind BG2 low
      {1, false, 0x14, 0x4, 0, bg3m1},         // and behind BG3 high
      {1, false, 0x14, 0x4, 1, obj},           // OBJ1 before BG3 high
      {1, true, 0x14, 0x4, 3, bg3m1},          // BG3 high in front of everything
      {1, false, 0x12, 0x2, 2, bg2m1},         // mode 1: BG2 high before OBJ2
      {2, false, 0x12, 0x2, 2, obj},           // mode 2: OBJ2 before BG2 high
      {2, false, 0x13, 0x2, -1, bg2m1},        // BG2 high before BG1 low
      {0, false, 0x0C, 0x8, -1, 113},          // mode 0: BG4 high before BG3 low; palette 4 + 24
      {0, false, 0x0C, 0x0, -1, 77},           // BG3 palette 3 + 16
      {0, false, 0x03, 0x0, -1, 5},            // BG1 palette 1
      {3, false, 0x12, 0x2, 2, obj},           // modes 3 and 4 order as mode 2
      {3, false, 0x03, 0x2, -1, bg2m1},
      {4, false, 0x12, 0x2, 2, obj},
      {4, false, 0x03, 0x0, -1, 1},            // 8-bit BG1: palette 1 x 256 falls off the table
      {4, false, 0x03, 0x2, -1, 9},            // 2-bit BG2 of mode 4, palette 2
      {7, false, 0x11, 0x0, 0, 25},            // mode 7: BG1 before OBJ0
      {7, false, 0x11, 0x0, 1, obj},
  };
  for (const LayerOrderCase& c : cases) {
    SCOPED_TRACE(testing::Message() << "mode " << c.mode << " layers " << (int)c.layers << " high "
                                    << (int)c.highBgs << " obj " << c.objPriority);
    fresh();
    hideSprites();
    w(0x05, (uint8_t)(c.mode | (c.bg3priority ? 8 : 0)));
    w(0x01, 0x02);  // sprite characters at 0x4000: tile 2 sits in BG1's unused map row 1
    for (int l = 0; l < 4; l++) {
      w(0x07 + l, (uint8_t)((0x10 + 4 * l) << 2));  // maps at 0x4000, 0x5000, ...
      static const int bitsPerPixel[8][4] = {{2, 2, 2, 2}, {4, 4, 2, 2}, {4, 4, 2, 2}, {8, 4, 2, 2},
                                             {8, 2, 2, 2}, {4, 2, 2, 2}, {4, 2, 2, 2}, {8, 2, 2, 2}};
      const int bpp = bitsPerPixel[c.mode][l];
      solidTile(0x1000 * l, bpp, 1, 1);
      ppu->vram[0x4000 + 0x1000 * l] = (uint16_t)(1 | (l + 1) << 10 | ((c.highBgs >> l) & 1) << 13);
    }
    w(0x0B, 0x10);
    w(0x0C, 0x32);
    w(0x2C, c.layers);
    if (c.mode == 7) {
      w16(0x1B, 0x0100);
      w16(0x1E, 0x0100);
      ppu->vram[0] = 1;  // tile 1 at the corner of the field, solid 25
      for (int i = 64; i < 128; i++) ppu->vram[i] = 25 << 8;
    }
    if (c.objPriority >= 0) {
      solidTile(0x4000, 4, 2, 1);
      setSprite(0, 0, 0, 2, (uint16_t)(c.objPriority << 12), false);
    }
    checkSpans(3, {{0, 7, c.index}});
  }
}

// --- sprites ---

struct SpriteSetup {
  int index, x, y, tile;
  uint16_t attr;
  bool large;
};

struct SpriteCase {
  std::vector<SpriteSetup> sprites;
  int line;
  std::vector<Span> spans;
  int startSprite = -1;  // rotation start, -1 none
};

// Sprite characters at 0x4000: tile 0 solid 1, tile 1 solid 2, tile 2 one pixel (3) at its top left,
// tile 3 empty, tiles 16 and 17 solid 4 and 5. Small sprites are 8, large ones 16.
TEST_F(PpuRenderTest, Sprites) {
  const uint16_t hFlip = 0x4000, vFlip = 0x8000;
  const SpriteCase cases[] = {
      {{{0, 0, 0, 0, 0, false}}, 1, {{0, 7, 0x81}}},  // Y 0 shows on lines 1-8
      {{{0, 0, 0, 0, 0, false}}, 8, {{0, 7, 0x81}}},
      {{{0, 0, 0, 0, 0, false}}, 9, {}},
      {{{0, 500, 10, 0, 0, true}}, 11, {{0, 3, 0x82}}},  // X 500: the right 4 dots of its right half
      {{{0, 496, 10, 0, 0, true}}, 11, {}},              // X 496 is out of range
      {{{0, 250, 10, 0, 0, false}}, 11, {{250, 255, 0x81}}},
      {{{0, 255, 10, 0, 0, false}}, 11, {{255, 255, 0x81}}},
      {{{0, 256, 10, 0, 0, false}}, 11, {}},
      {{{0, 10, 20, 2, 0, false}}, 21, {{10, 10, 0x83}}},
      {{{0, 10, 20, 2, hFlip, false}}, 21, {{17, 17, 0x83}}},
      {{{0, 10, 20, 2, vFlip, false}}, 21, {}},
      {{{0, 10, 20, 2, vFlip, false}}, 28, {{10, 10, 0x83}}},
      {{{0, 10, 20, 2, hFlip | vFlip, false}}, 28, {{17, 17, 0x83}}},
      {{{0, 100, 50, 0, 0, true}}, 51, {{100, 107, 0x81}, {108, 115, 0x82}}},
      {{{0, 100, 50, 0, 0, true}}, 59, {{100, 107, 0x84}, {108, 115, 0x85}}},
      {{{0, 100, 50, 0, hFlip, true}}, 51, {{100, 107, 0x82}, {108, 115, 0x81}}},
      {{{0, 100, 50, 0, vFlip, true}}, 51, {{100, 107, 0x84}, {108, 115, 0x85}}},
      {{{0, 0, 250, 0, 0, true}}, 1, {{0, 7, 0x81}, {8, 15, 0x82}}},  // Y wraps: line 1 is row 6
      {{{0, 0, 250, 0, 0, true}}, 3, {{0, 7, 0x84}, {8, 15, 0x85}}},
      {{{0, 60, 0, 0, 3 << 9, false}}, 1, {{60, 67, 0xB1}}},  // palette 3
      {{{3, 40, 30, 0, 0, false}, {5, 44, 30, 1, 0, false}}, 31, {{40, 47, 0x81}, {48, 51, 0x82}}},
      {{{3, 40, 30, 0, 0, false}, {5, 44, 30, 1, 0, false}}, 31, {{40, 43, 0x81}, {44, 51, 0x82}}, 5},
  };
  for (const SpriteCase& c : cases) {
    SCOPED_TRACE(testing::Message() << "sprite x " << c.sprites[0].x << " y " << c.sprites[0].y << " attr "
                                    << c.sprites[0].attr << " line " << c.line);
    fresh();
    hideSprites();
    w(0x01, 0x02);  // sizes 8 and 16, characters at 0x4000
    w(0x2C, 0x10);
    solidTile(0x4000, 4, 0, 1);
    solidTile(0x4000, 4, 1, 2);
    tileRow(0x4000, 4, 2, 0, [](int col) { return col == 0 ? 3 : 0; });
    solidTile(0x4000, 4, 16, 4);
    solidTile(0x4000, 4, 17, 5);
    for (const SpriteSetup& s : c.sprites) setSprite(s.index, s.x, s.y, s.tile, s.attr, s.large);
    w(0x02, c.startSprite >= 0 ? c.startSprite * 2 : 0);
    w(0x03, c.startSprite >= 0 ? 0x80 : 0x00);
    checkSpans(c.line, c.spans);
    EXPECT_FALSE(ppu->rangeOver);
    EXPECT_FALSE(ppu->timeOver);
  }
}

struct SpriteLimitCase {
  int count;
  bool large;
  int spacing;
  int startSprite;
  std::vector<int> drawn;   // sprites whose pixel shows
  std::vector<int> missing;
  int pixels;               // sprite pixels on the line
  bool rangeOver, timeOver;
  int extraX = -1;          // one more large sprite, after the others, at this X
};

// Sprite i stands at X = spacing x i on line 1 with tile 2 (one pixel at its left edge); a large
// sprite's right half is the empty tile 3 but still a sliver.
TEST_F(PpuRenderTest, SpriteLimits) {
  const SpriteLimitCase cases[] = {
      {32, false, 7, 0, {0, 31}, {}, 32, false, false},
      {33, false, 7, 0, {0, 1, 31}, {32}, 32, true, false},  // the 33rd found is dropped
      {33, false, 7, 1, {1, 32}, {0}, 32, true, false},      // counted from the rotation start
      {33, false, 7, 100, {0, 1, 31}, {32}, 32, true, false},  // from 100, wrapping to 0 after 127
      {17, true, 14, 0, {0, 16}, {}, 17, false, false},      // 34 slivers fit
      {18, true, 14, 0, {1, 17}, {0}, 17, false, true},      // the list is walked from its end
      // 32 listed; sprites 31 down to 15 use the 34 slivers
      {33, true, 7, 0, {15, 31}, {0, 14, 32}, 17, true, true},
      {32, false, 7, 0, {0, 31}, {}, 32, false, false, 496},  // X - 512 = -16: out of range
      {32, false, 7, 0, {0, 31}, {}, 32, true, false, 500},   // -12: in range, the 33rd
  };
  for (const SpriteLimitCase& c : cases) {
    SCOPED_TRACE(testing::Message() << c.count << (c.large ? " large" : " small") << " from " << c.startSprite);
    fresh();
    hideSprites();
    w(0x01, 0x02);
    w(0x2C, 0x10);
    tileRow(0x4000, 4, 2, 0, [](int col) { return col == 0 ? 3 : 0; });
    for (int i = 0; i < c.count; i++) setSprite(i, c.spacing * i, 0, 2, 0, c.large);
    if (c.extraX >= 0) setSprite(c.count, c.extraX, 0, 0, 0, true);
    w(0x02, c.startSprite * 2);
    w(0x03, c.startSprite ? 0x80 : 0x00);
    ppu_runLine(ppu, 1);
    for (int s : c.drawn) EXPECT_EQ(ppu->objPixelBuffer[c.spacing * s], 0x83) << "sprite " << s;
    for (int s : c.missing) EXPECT_EQ(ppu->objPixelBuffer[c.spacing * s], 0) << "sprite " << s;
    int pixels = 0;
    for (uint8_t p : ppu->objPixelBuffer) pixels += p != 0;
    EXPECT_EQ(pixels, c.pixels);
    EXPECT_EQ(ppu->rangeOver, c.rangeOver);
    EXPECT_EQ(ppu->timeOver, c.timeOver);
  }
}

TEST_F(PpuRenderTest, SpriteInterlaceRows) {
  // Interlaced sprites are half height; each field shows every other row.
  hideSprites();
  w(0x01, 0x02);
  w(0x2C, 0x10);
  w(0x33, 0x02);
  for (int row = 0; row < 8; row++) tileRow(0x4000, 4, 0, row, [&](int col) { return col == 0 ? row + 1 : 0; });
  setSprite(0, 0, 0, 0, 0, false);
  const std::pair<bool, std::vector<std::pair<int, int>>> cases[] = {
      {true, {{1, 0x81}, {2, 0x83}, {4, 0x87}, {5, 0}}},
      {false, {{1, 0x82}, {2, 0x84}, {4, 0x88}, {5, 0}}},
  };
  for (const auto& [even, lines] : cases) {
    ppu->evenFrame = even;
    for (auto [line, index] : lines) {
      ppu_runLine(ppu, line);
      EXPECT_EQ(ppu->objPixelBuffer[0], index) << "even " << even << " line " << line;
    }
  }
}

// --- colour math, windows, brightness ---

struct MathCase {
  bool subBg;  // BG1 covers the sub screen
  uint8_t cgadsub, cgwsel;
  Rgb expected;  // 5-bit
};

// Main screen: the backdrop (20, 10, 4); sub screen: the backdrop or a BG1 of (6, 30, 31); fixed
// colour (15, 25, 8). Each case also in pseudo-high resolution, whose dots take the per-pixel path:
// the right pixel is the main screen's as without it, the left one the sub screen's as it stands.
TEST_F(PpuRenderTest, ColourMathOnBackdrop) {
  const MathCase cases[] = {
      {false, 0x00, 0x00, {20, 10, 4}},
      {false, 0x20, 0x00, {31, 31, 12}},  // add fixed, clamped
      {false, 0x60, 0x00, {17, 17, 6}},   // and halved
      {false, 0xA0, 0x00, {5, 0, 0}},     // subtract fixed
      {false, 0xE0, 0x00, {2, 0, 0}},     // subtract and halve: (5, -15, -4) >> 1
      {false, 0x60, 0x02, {31, 31, 12}},  // sub screen is backdrop: fixed colour, never halved
      {true, 0x20, 0x02, {26, 31, 31}},   // add the sub screen
      {true, 0x60, 0x02, {13, 20, 17}},   // halved before the clamp
      {true, 0xE0, 0x02, {7, 0, 0}},
      {true, 0x20, 0x00, {31, 31, 12}},   // without addSubscreen the fixed colour is used
      {true, 0x60, 0xC2, {3, 15, 15}},    // clip always: black + sub, halved
      {false, 0x00, 0xC0, {0, 0, 0}},     // clip always without math
      {false, 0x20, 0x30, {20, 10, 4}},   // math prevented always
      {false, 0x20, 0x10, {20, 10, 4}},   // prevented outside the (empty) colour window
      {false, 0x20, 0x20, {31, 31, 12}},  // prevented inside it
      {false, 0x20, 0x40, {15, 25, 8}},   // clip outside: black, then fixed added
      {false, 0x20, 0x80, {31, 31, 12}},  // clip inside: nothing clipped
      {false, 0x01, 0x00, {20, 10, 4}},   // math on BG1 only does not touch the backdrop
  };
  for (const MathCase& c : cases) {
    for (bool hires : {false, true}) {
      SCOPED_TRACE(testing::Message() << "cgwsel " << (int)c.cgwsel << " cgadsub " << (int)c.cgadsub << " subBg "
                                      << c.subBg << " hires " << hires);
      fresh();
      ppu->cgram[0] = bgr555(20, 10, 4);
      ppu->cgram[1] = bgr555(6, 30, 31);
      w(0x05, 0x00);
      w(0x07, 0x04);
      solidTile(0, 2, 0, 1);
      w(0x2C, 0x00);
      w(0x2D, c.subBg ? 0x01 : 0x00);
      w(0x32, 0x20 | 15);
      w(0x32, 0x40 | 25);
      w(0x32, 0x80 | 8);
      w(0x30, c.cgwsel);
      w(0x31, c.cgadsub);
      w(0x33, hires ? 0x08 : 0x00);
      checkRow(5, [&](int, int half) {
        if (hires && half == 0) return c.subBg ? rgb5(6, 30, 31) : rgb5(20, 10, 4);
        return rgb5(c.expected.r, c.expected.g, c.expected.b);
      });
    }
  }
}

TEST_F(PpuRenderTest, SpritePalettesBelowFourSkipColourMath) {
  hideSprites();
  w(0x01, 0x02);
  w(0x2C, 0x10);
  w(0x31, 0x10);  // math on OBJ: add the fixed colour
  w(0x32, 0xE1);
  solidTile(0x4000, 4, 0, 1);
  setSprite(0, 0, 0, 0, 3 << 9, false);  // palette 3: index 0xB1
  setSprite(1, 8, 0, 0, 4 << 9, false);  // palette 4: index 0xC1
  ppu->cgram[0xB1] = bgr555(10, 10, 10);
  ppu->cgram[0xC1] = bgr555(20, 20, 20);
  checkRow(1, [&](int x, int) {
    if (x < 8) return rgb5(10, 10, 10);
    if (x < 16) return rgb5(21, 21, 21);
    return rgbOf(ppu->cgram[0]);
  });
}

struct WindowCase {
  uint8_t w1l, w1r, w2l, w2r;
  uint8_t nibble;  // inverse 1, enable 1, inverse 2, enable 2
  uint8_t logic;
  std::vector<std::pair<int, int>> inside;
};

// BG1 covers the main screen and is hidden inside its window; the backdrop shows there.
TEST_F(PpuRenderTest, WindowLogic) {
  const WindowCase cases[] = {
      {10, 20, 15, 30, 0x0, 0, {}},
      {10, 20, 15, 30, 0x2, 0, {{10, 20}}},
      {10, 20, 15, 30, 0x3, 0, {{0, 9}, {21, 255}}},
      {10, 20, 15, 30, 0x8, 0, {{15, 30}}},
      {10, 20, 15, 30, 0xA, 0, {{10, 30}}},              // OR
      {10, 20, 15, 30, 0xA, 1, {{15, 20}}},              // AND
      {10, 20, 15, 30, 0xA, 2, {{10, 14}, {21, 30}}},    // XOR
      {10, 20, 15, 30, 0xA, 3, {{0, 9}, {15, 20}, {31, 255}}},  // XNOR
      {10, 20, 15, 30, 0xB, 1, {{21, 30}}},              // not 1, and 2
      {10, 20, 15, 30, 0xE, 0, {{0, 20}, {31, 255}}},    // 1, or not 2
      {10, 5, 15, 30, 0x2, 0, {}},                       // left above right: no dot
      {10, 5, 15, 30, 0x3, 0, {{0, 255}}},               // inverted: every dot
      {0, 255, 0, 0, 0x2, 0, {{0, 255}}},
      {100, 100, 0, 0, 0x2, 0, {{100, 100}}},
      {10, 20, 15, 30, 0x2, 3, {{10, 20}}},              // the logic needs both windows
  };
  for (const WindowCase& c : cases) {
    SCOPED_TRACE(testing::Message() << "edges " << (int)c.w1l << "-" << (int)c.w1r << " " << (int)c.w2l << "-"
                                    << (int)c.w2r << " nibble " << (int)c.nibble << " logic " << (int)c.logic);
    fresh();
    w(0x05, 0x00);
    w(0x07, 0x04);
    solidTile(0, 2, 0, 1);
    w(0x2C, 0x01);
    w(0x2E, 0x01);
    w(0x23, c.nibble);
    w(0x26, c.w1l);
    w(0x27, c.w1r);
    w(0x28, c.w2l);
    w(0x29, c.w2r);
    w(0x2A, c.logic);
    checkIndices(4, [&](int x) {
      for (auto [from, to] : c.inside)
        if (x >= from && x <= to) return 0;
      return 1;
    });
  }
}

struct ColourWindowCase {
  uint8_t cgwsel, cgadsub;
  uint8_t nibble;  // of the colour window, in $2125 bits 4-7
  Rgb inside, outside;
};

// BG1 (10, 0, 0) on the main screen, window 1 over dots 10-20, fixed colour (5, 5, 5).
TEST_F(PpuRenderTest, ColourWindow) {
  const Rgb plain = {10, 0, 0}, added = {15, 5, 5}, black = {0, 0, 0};
  const ColourWindowCase cases[] = {
      {0x80, 0x00, 0x2, black, plain},  // clip inside
      {0x40, 0x00, 0x2, plain, black},  // clip outside
      {0x40, 0x00, 0x3, black, plain},  // clip outside an inverted window
      {0x10, 0x01, 0x2, added, plain},  // math prevented outside
      {0x20, 0x01, 0x2, plain, added},  // math prevented inside
      {0x00, 0x01, 0x2, added, added},
  };
  for (const ColourWindowCase& c : cases) {
    SCOPED_TRACE(testing::Message() << "cgwsel " << (int)c.cgwsel << " nibble " << (int)c.nibble);
    fresh();
    ppu->cgram[1] = bgr555(10, 0, 0);
    w(0x05, 0x00);
    w(0x07, 0x04);
    solidTile(0, 2, 0, 1);
    w(0x2C, 0x01);
    w(0x25, c.nibble << 4);
    w(0x26, 10);
    w(0x27, 20);
    w(0x32, 0xE5);
    w(0x30, c.cgwsel);
    w(0x31, c.cgadsub);
    checkRow(4, [&](int x, int) {
      Rgb e = x >= 10 && x <= 20 ? c.inside : c.outside;
      return rgb5(e.r, e.g, e.b);
    });
  }
}

TEST_F(PpuRenderTest, SubScreenWindowHidesTheSubLayer) {
  // BG1 only on the sub screen, windowed there over 10-20: the addition sees the backdrop inside.
  ppu->cgram[0] = bgr555(1, 1, 1);
  ppu->cgram[1] = bgr555(4, 8, 12);
  w(0x05, 0x00);
  w(0x07, 0x04);
  solidTile(0, 2, 0, 1);
  w(0x2D, 0x01);
  w(0x2F, 0x01);
  w(0x23, 0x02);
  w(0x26, 10);
  w(0x27, 20);
  w(0x32, 0xE3);
  w(0x30, 0x02);
  w(0x31, 0x20);
  checkRow(4, [&](int x, int) { return x >= 10 && x <= 20 ? rgb5(4, 4, 4) : rgb5(5, 9, 13); });
}

TEST_F(PpuRenderTest, Brightness) {
  const struct {
    uint8_t brightness;
    int component;
    int expected;
  } cases[] = {
      {15, 31, 255}, {0, 31, 0}, {8, 20, 88}, {1, 31, 17}, {7, 16, 61}, {15, 1, 8}, {14, 1, 7},
  };
  for (const auto& c : cases) {
    ppu->cgram[0] = bgr555(c.component, 0, c.component);
    w(0x00, c.brightness);
    checkRow(1, [&](int, int) { return Rgb{c.expected, 0, c.expected}; });
  }
}

TEST_F(PpuRenderTest, ForcedBlankDrawsBlackAndNoSprites) {
  hideSprites();
  for (int i = 0; i < 40; i++) setSprite(i, 0, 0, 0, 0, false);
  ppu->cgram[0] = 0x7FFF;
  w(0x2C, 0x1F);
  w(0x00, 0x8F);
  checkRow(1, [](int, int) { return Rgb{0, 0, 0}; });
  EXPECT_FALSE(ppu->rangeOver);
}

TEST_F(PpuRenderTest, OutputFormatsPlaceTheColourBytes) {
  ppu->cgram[0] = bgr555(31, 16, 1);  // red 255, green 132, blue 8
  const struct {
    int format;
    uint8_t bytes[8];
  } cases[] = {
      {ppu_pixelOutputFormatXBGR, {8, 132, 255, 0, 8, 132, 255, 0}},
      {ppu_pixelOutputFormatBGRX, {0, 8, 132, 255, 0, 8, 132, 255}},
  };
  for (const auto& c : cases) {
    memset(ppu->pixelBuffer, 0, 2048);
    ppu_setPixelOutputFormat(ppu, c.format);
    ppu_runLine(ppu, 1);
    for (int x : {0, 255}) EXPECT_EQ(0, memcmp(ppu->pixelBuffer + x * 8, c.bytes, 8)) << c.format << " dot " << x;
  }
}

TEST_F(PpuRenderTest, FieldsTakeTheirRows) {
  ppu->cgram[0] = 0x7FFF;
  const struct {
    bool even;
    int line, row;
  } cases[] = {{true, 1, 0}, {true, 224, 223}, {true, 239, 238}, {false, 1, 239}, {false, 239, 477}};
  for (const auto& c : cases) {
    memset(ppu->pixelBuffer, 0, sizeof(ppu->pixelBuffer));
    ppu->evenFrame = c.even;
    ppu_runLine(ppu, c.line);
    for (int row = 0; row < 478; row++) {
      EXPECT_EQ(ppu->pixelBuffer[row * 2048 + 1], row == c.row ? 255 : 0) << "line " << c.line << " row " << row;
    }
  }
}

// --- direct colour ---

struct DirectCase {
  int pixel, palette;
  bool direct;
  Rgb expected;  // 5-bit; pixel 0 is the backdrop
};

TEST_F(PpuRenderTest, DirectColourMode3) {
  const Rgb cg255 = {31, 7, 0}, cg5 = {5, 0, 26};  // distinct(0xFF), distinct(5)
  const DirectCase cases[] = {
      {0xFF, 7, true, {30, 30, 28}},
      {0x01, 0, true, {4, 0, 0}},
      {0x08, 0, true, {0, 4, 0}},
      {0x40, 0, true, {0, 0, 8}},
      {0xC0, 0, true, {0, 0, 24}},
      {0x12, 0, true, {8, 8, 0}},
      {0x01, 1, true, {6, 0, 0}},  // palette bit 0 is red's low bit
      {0x01, 2, true, {4, 2, 0}},
      {0x01, 4, true, {4, 0, 4}},
      {0xFF, 0, false, cg255},
      {0x05, 3, false, cg5},  // 8 bits per pixel: the palette reaches past the table and is dropped
  };
  for (const DirectCase& c : cases) {
    SCOPED_TRACE(testing::Message() << "pixel " << c.pixel << " palette " << c.palette << " direct " << c.direct);
    fresh();
    w(0x05, 0x03);
    w(0x07, 0x04);
    w(0x2C, 0x01);
    w(0x30, c.direct ? 0x01 : 0x00);
    solidTile(0, 8, 1, c.pixel);
    ppu->vram[0x400] = (uint16_t)(1 | c.palette << 10);
    checkRow(2, [&](int x, int) { return x < 8 ? rgb5(c.expected.r, c.expected.g, c.expected.b) : rgbOf(ppu->cgram[0]); });
  }
}

TEST_F(PpuRenderTest, DirectColourBg2InMode4IsPaletted) {
  // BG2 of mode 4 has 2 bits per pixel: direct colour leaves it to CGRAM.
  w(0x05, 0x04);
  w(0x08, 0x04);
  w(0x09, 0x7C);  // BG3's map, the offset-per-tile source, away from the tiles
  w(0x2C, 0x02);
  w(0x30, 0x01);
  solidTile(0, 2, 0, 3);
  fillTilemap(0x400, 1 << 10);  // palette 1: index 7
  checkIndices(2, [](int) { return 7; });
}

// --- mode 7 ---

// The field: map entries (0,0) = 1, (1,0) = 2, (2,0) = 1, (3,0) = 2, (32,0) = 1, (0,31) = 1,
// (0,127) = 2, the rest 0. Tile 1 holds 1 + 8 row + column, tile 2 100 + 8 row + column, tile 0
// nothing (or 180 + 8 row + column where a case fills it).
static int fieldTile(int fx, int fy) {
  const int col = fx >> 3, row = fy >> 3;
  if (row == 0 && (col == 0 || col == 2 || col == 32)) return 1;
  if (row == 0 && (col == 1 || col == 3)) return 2;
  if (col == 0 && row == 31) return 1;
  if (col == 0 && row == 127) return 2;
  return 0;
}
static int tileValue(int tile, int r, int c, bool tile0Filled) {
  if (tile == 1) return 1 + 8 * r + c;
  if (tile == 2) return 100 + 8 * r + c;
  return tile0Filled ? 180 + 8 * r + c : 0;
}
static int fieldValue(int fx, int fy, bool tile0Filled) {
  return tileValue(fieldTile(fx, fy), fy & 7, fx & 7, tile0Filled);
}

struct Mode7Case {
  const char* name;
  int16_t a, b, c, d;
  uint16_t centreX, centreY, hOffset, vOffset;  // 13-bit register values
  uint8_t settings;                              // $211A
  bool tile0Filled;
  int line;
  std::function<int(int x)> value;  // expected pixel at dot x, 0 for the backdrop
};

TEST_F(PpuRenderTest, Mode7) {
  const Mode7Case cases[] = {
      {"identity", 0x100, 0, 0, 0x100, 0, 0, 0, 0, 0x00, false, 3, [](int x) { return fieldValue(x, 3, false); }},
      {"identity, last line", 0x100, 0, 0, 0x100, 0, 0, 0, 0, 0x00, false, 239,
       [](int x) { return fieldValue(x, 239, false); }},
      {"x flip", 0x100, 0, 0, 0x100, 0, 0, 0, 0, 0x01, false, 3,
       [](int x) { return fieldValue(255 - x, 3, false); }},
      {"y flip: line 3 shows row 252", 0x100, 0, 0, 0x100, 0, 0, 0, 0, 0x02, false, 3,
       [](int x) { return fieldValue(x, 252, false); }},
      {"half size and offset 8: dot x shows 2x + 16", 0x200, 0, 0, 0x100, 0, 0, 8, 0, 0x00, false, 3,
       [](int x) { return fieldValue(2 * x + 16, 3, false); }},
      {"negative centre cancels its offset", 0x100, 0, 0, 0x100, 0x1FF8, 0x1FF0, 0, 0, 0x00, false, 3,
       [](int x) { return fieldValue(x, 3, false); }},
      {"negative centre, half size: 2x + 8", 0x200, 0, 0, 0x100, 0x1FF8, 0, 0, 0, 0x00, false, 3,
       [](int x) { return fieldValue(2 * x + 8, 3, false); }},
      // A x h = 257 x 3 = 771 is rounded down to 768, so dot x shows x + 3 even at 253-255, where
      // the unrounded product would reach x + 4.
      {"rounded products", 0x101, 0, 0, 0x100, 0, 0, 3, 0, 0x00, false, 3,
       [](int x) { return fieldValue(x + 3, 3, false); }},
      // A quarter turn: field x is the line (3), field y is -dot; above the field it repeats.
      {"rotation, repeating field", 0, 0x100, -0x100, 0, 0, 0, 0, 0, 0x00, false, 3,
       [](int x) { return x == 0 ? fieldValue(3, 0, false) : x <= 8 ? tileValue(2, (-x) & 7, 3, false) : 0; }},
      {"rotation, large field", 0, 0x100, -0x100, 0, 0, 0, 0, 0, 0x80, false, 3,
       [](int x) { return x == 0 ? fieldValue(3, 0, false) : 0; }},
 {"rotation, large field: tile 0 not drawn", 0, 0x100, -0x100, 0, 0, 0, 0, 0, 0x80, true, 3,
       [](int x) { return x == 0 ? fieldValue(3, 0, true) : 0; }},
      {"rotation, large field filled with tile 0", 0, 0x100, -0x100, 0, 0, 0, 0, 0, 0xC0, true, 3,
       [](int x) { return x == 0 ? fieldValue(3, 0, true) : tileValue(0, (-x) & 7, 3, true); }},
  };
  for (const Mode7Case& c : cases) {
    SCOPED_TRACE(c.name);
    fresh();
    const std::pair<int, int> tiles[] = {{0, 1}, {1, 2}, {2, 1}, {3, 2}, {32, 1}, {31 * 128, 1}, {127 * 128, 2}};
    for (auto [word, tile] : tiles) ppu->vram[word] = (uint16_t)tile;
    for (int t = 0; t < 3; t++) {
      for (int r = 0; r < 8; r++)
        for (int col = 0; col < 8; col++) {
          uint16_t* word = &ppu->vram[t * 64 + r * 8 + col];
          *word = (uint16_t)((*word & 0xFF) | tileValue(t, r, col, c.tile0Filled) << 8);
        }
    }
    w(0x2C, 0x01);
    mode7(c.settings, c.a, c.b, c.c, c.d, c.centreX, c.centreY, c.hOffset, c.vOffset);
    checkIndices(c.line, c.value);
  }
}

TEST_F(PpuRenderTest, Mode7ExtBgPriorityAndDirectColour) {
  // Identity field: dots 8-15 of line 3 hold 124-131; as BG2 the low 7 bits with bit 7 as priority.
  auto setField = [&] {
    memset(ppu->vram, 0, sizeof(ppu->vram));
    ppu->vram[1] = 2;
    for (int r = 0; r < 8; r++)
      for (int col = 0; col < 8; col++) ppu->vram[128 + r * 8 + col] |= (uint16_t)((100 + 8 * r + col) << 8);
    w(0x05, 0x07);
    w16(0x1B, 0x0100);
    w16(0x1E, 0x0100);
  };
  setField();
  hideSprites();
  w(0x01, 0x02);
  solidTile(0x4000, 4, 0, 1);
  setSprite(0, 8, 0, 0, 1 << 12, false);  // OBJ1 over dots 8-15: behind BG2 high, in front of BG2 low
  w(0x33, 0x40);
  w(0x2C, 0x12);
  // 124-127: low priority, behind the sprite; 128: value 0, transparent; 129-131: high, values 1-3.
  checkIndices(3, [](int x) { return x >= 8 && x <= 12 ? 0x81 : x >= 13 && x <= 15 ? x - 12 : 0; });

  setField();
  w(0x33, 0x00);
  w(0x2C, 0x01);
  w(0x30, 0x01);
  // Pixel 124 = 01 111 100: red 4 << 2, green 7 << 2, blue 1 << 3.
  ppu_runLine(ppu, 3);
  EXPECT_EQ(dot(3, 8), rgb5(16, 28, 8));
}

// A mode 7 line worked out dot by dot from the registers and VRAM, the slow way, for comparing
// whole lines over random fields.
struct Mode7Regs {
  int16_t a, b, c, d;
  uint16_t centreX, centreY, hOffset, vOffset;  // 13-bit register values
  uint8_t settings;                              // $211A
  uint8_t mosaic;                                // $2106
  bool extBg;
  uint8_t layers;                                // $212C
};

static int floorDiv(int n, int d) { return n / d - (n % d != 0 && (n < 0) != (d < 0)); }
static int floorMod(int n, int d) { return n - d * floorDiv(n, d); }
static int signed13(int v) {
  v &= 0x1FFF;
  return v >= 0x1000 ? v - 0x2000 : v;
}
// Bit 13 of a difference makes it negative, keeping its low 10 bits.
static int clip10(int d) { return (d & 0x2000) ? (d & 0x3FF) - 1024 : d & 0x3FF; }
static int down64(int p) { return p - floorMod(p, 64); }

// The mode 7 pixel of one layer at dot x of `line`, each layer with its own mosaic.
static int mode7Reference(const Ppu* ppu, const Mode7Regs& m, int line, int x, int layer) {
  const int size = (m.mosaic >> 4) + 1;
  const bool bg1Mosaic = (m.mosaic & 1) && size > 1;
  if ((m.mosaic >> layer & 1) && size > 1) x -= x % size;
  int y = line;
  if (bg1Mosaic) y = line - (line - ppu->mosaicStartLine) % size;
  if (m.settings & 2) y = 255 - y;
  y = floorMod(y, 256);
  const int cx = signed13(m.centreX), cy = signed13(m.centreY);
  const int h = clip10(signed13(m.hOffset) - cx), v = clip10(signed13(m.vOffset) - cy);
  const int startX = cx * 256 + down64(m.a * h) + down64(m.b * v) + down64(m.b * y);
  const int startY = cy * 256 + down64(m.c * h) + down64(m.d * v) + down64(m.d * y);
  const int rx = (m.settings & 1) ? 255 - x : x;
  const int fx = floorDiv(m.a * rx + startX, 256), fy = floorDiv(m.c * rx + startY, 256);
  int tile;
  if (fx >= 0 && fx < 1024 && fy >= 0 && fy < 1024) {
    tile = ppu->vram[fy / 8 * 128 + fx / 8] & 0xFF;
  } else if (m.settings & 0x80) {
    if (!(m.settings & 0x40)) return 0;
    tile = 0;
  } else {
    tile = ppu->vram[floorMod(floorDiv(fy, 8), 128) * 128 + floorMod(floorDiv(fx, 8), 128)] & 0xFF;
  }
  return ppu->vram[tile * 64 + floorMod(fy, 8) * 8 + floorMod(fx, 8)] >> 8;
}

// The CGRAM index shown at dot x: BG1, or with EXTBG BG2 (low 7 bits, bit 7 its priority) in front
// of BG1 when high and behind it when low.
static int mode7Index(const Ppu* ppu, const Mode7Regs& m, int line, int x) {
  const int bg1 = (m.layers & 1) ? mode7Reference(ppu, m, line, x, 0) : 0;
  const int bg2 = m.extBg && (m.layers & 2) ? mode7Reference(ppu, m, line, x, 1) : 0;
  if ((bg2 & 0x80) && (bg2 & 0x7F)) return bg2 & 0x7F;
  if (bg1) return bg1;
  return bg2 & 0x7F;
}

struct Mode7LineCase {
  const char* name;
  Mode7Regs regs;
};

TEST_F(PpuRenderTest, Mode7LinesMatchTheDotByDotRules) {
  std::vector<Mode7LineCase> cases = {
      {"repeating field, turned and scaled", {0x00C0, 0x0070, -0x0070, 0x00C0, 512, 512, 384, 400, 0x00, 0x00, false, 0x01}},
      {"repeating field past its edge", {0x0300, 0, 0, 0x0100, 0, 0, 900, 0x1F00, 0x00, 0x00, false, 0x01}},
      {"large field, both ends outside", {0x00B5, 0x00B5, -0x00B5, 0x00B5, 512, 512, 384, 400, 0x80, 0x00, false, 0x01}},
      {"large field filled with tile 0", {0x00B5, 0x00B5, -0x00B5, 0x00B5, 512, 512, 384, 400, 0xC0, 0x00, false, 0x01}},
      {"large field, left edge at dot 5", {0x0100, 0, 0, 0x0100, 0, 0, 0x1FFB, 0, 0x80, 0x00, false, 0x01}},
      {"large field, right edge at dot 249", {0x0100, 0, 0, 0x0100, 0, 0, 774, 0, 0xC0, 0x00, false, 0x01}},
      {"large field, x flip", {0x0140, 0x0030, 0x0050, 0x0100, 100, 700, 0x1F80, 600, 0x81, 0x00, false, 0x01}},
      {"large field, y flip, shrunk", {-0x0300, 0x0010, 0x0200, -0x0100, 300, 300, 200, 50, 0x82, 0x00, false, 0x01}},
      {"x and y flip, repeating", {0x0100, -0x0040, 0x0040, 0x0100, 4000, 0x1800, 20, 0x1FF0, 0x03, 0x00, false, 0x01}},
      {"no step across the line: inside", {0, 0x0100, 0, 0x0100, 0, 0, 300, 10, 0x80, 0x00, false, 0x01}},
      {"no step across the line: past the field from line 24", {0, 0x0100, 0, 0x0100, 0, 0, 0, 1000, 0xC0, 0x00, false, 0x01}},
      {"no step across the line: before the field", {0, 0x0100, 0, 0x0100, 0, 0, 0, 0x1C00, 0x80, 0x00, false, 0x01}},
      // Steps of 1/256 dot meet each edge of the field exactly.
      {"large field left by its first column", {-1, 2, 0, 0x0100, 0, 0, 0, 64, 0x80, 0x00, false, 0x01}},
      {"large field entered at its last column", {-1, 2, 0, 0x0100, 1024, 0, 1024, 32, 0x80, 0x00, false, 0x01}},
      {"large field entered at its first column", {1, 2, 0, 0x0100, 0, 0, 0, 0x1FE0, 0xC0, 0x00, false, 0x01}},
      {"steepest steps", {0x7FFF, -0x8000, -0x8000, 0x7FFF, 0x0FFF, 0x1000, 0x1234, 0x0ABC, 0x80, 0x00, false, 0x01}},
      {"mosaic of 5 on BG1", {0x00B5, 0x00B5, -0x00B5, 0x00B5, 512, 512, 384, 400, 0x80, 0x41, false, 0x01}},
      {"mosaic of 16, x flip", {0x0100, 0, 0, 0x0100, 0, 0, 0, 0, 0x01, 0xF1, false, 0x01}},
      {"EXTBG alone", {0x00C0, 0x0070, -0x0070, 0x00C0, 512, 512, 384, 400, 0x80, 0x00, true, 0x02}},
      {"EXTBG over BG1", {0x00C0, 0x0070, -0x0070, 0x00C0, 512, 512, 384, 400, 0x00, 0x00, true, 0x03}},
      {"EXTBG, mosaic of 3 on BG2 only", {0x00C0, 0x0070, -0x0070, 0x00C0, 512, 512, 384, 400, 0xC0, 0x22, true, 0x03}},
      {"EXTBG, mosaic of 7 on both", {0x0100, 0x0020, -0x0020, 0x0100, 0, 0, 0x1FF0, 0, 0x81, 0x63, true, 0x03}},
  };
  // And scenes drawn at random, the matrix mostly near the identity's scale.
  uint32_t seed = 777;
  auto next = [&] { return (seed = seed * 1664525 + 1013904223) >> 16; };
  static const char* randomName = "random";
  for (int i = 0; i < 40; i++) {
    auto entry = [&] { return (int16_t)(i & 1 ? next() : (int)(next() % 0x400) - 0x200); };
    Mode7Regs r = {entry(), entry(), entry(), entry(), (uint16_t)(next() & 0x1FFF), (uint16_t)(next() & 0x1FFF),
                   (uint16_t)(next() & 0x1FFF), (uint16_t)(next() & 0x1FFF), (uint8_t)(next() & 0xC3),
                   (uint8_t)(next() & 0xF3), (next() & 1) != 0, (uint8_t)(1 + next() % 3)};
    cases.push_back({randomName, r});
  }
  for (size_t i = 0; i < cases.size(); i++) {
    const Mode7Regs& m = cases[i].regs;
    SCOPED_TRACE(testing::Message() << "case " << i << ": " << cases[i].name);
    fresh();
    for (uint16_t& word : ppu->vram) word = (uint16_t)next();
    w(0x2C, m.layers);
    mode7(m.settings, m.a, m.b, m.c, m.d, m.centreX, m.centreY, m.hOffset, m.vOffset);
    w(0x33, m.extBg ? 0x40 : 0x00);
    snes->vPos = (uint16_t)(1 + i % 7);
    w(0x06, m.mosaic);
    for (int line : {1, 2, 37, 112, 200, 239}) {
      SCOPED_TRACE(line);
      checkIndices(line, [&](int x) { return mode7Index(ppu, m, line, x); });
    }
  }
}

// --- high resolution ---

struct HiresCase {
  uint8_t mosaicReg;
  uint16_t hScroll;
  std::function<int(int x, int half)> column;  // high-resolution column shown
};

// Mode 5, BG1 on both screens, 16-pixel-wide tiles: tile 0 shows 1 + column, tile 1 8 + column,
// so high-resolution column X of each 16 shows X + 1 below 8 and X above.
TEST_F(PpuRenderTest, Mode5Columns) {
  const HiresCase cases[] = {
      {0x00, 0, [](int x, int half) { return 2 * x + half; }},  // left: even (sub), right: odd (main)
      {0x00, 1, [](int x, int half) { return 2 * (x + 1) + half; }},
      {0x01, 0, [](int x, int) { return 2 * x; }},  // mosaic enabled (even at size 1): even for both
  };
  for (const HiresCase& c : cases) {
    SCOPED_TRACE(testing::Message() << "mosaic " << (int)c.mosaicReg << " scroll " << c.hScroll);
    fresh();
    w(0x05, 0x05);
    w(0x07, 0x04);
    w(0x2C, 0x01);
    w(0x2D, 0x01);
    w(0x06, c.mosaicReg);
    for (int row = 0; row < 8; row++) {
      tileRow(0, 4, 0, row, [](int col) { return 1 + col; });
      tileRow(0, 4, 1, row, [](int col) { return 8 + col; });
    }
    ppu->bgLayer[0].hScroll = c.hScroll;
    checkRow(2, [&](int x, int half) {
      int col = c.column(x, half) & 15;
      return rgbOf(ppu->cgram[col < 8 ? col + 1 : col]);
    });
  }
}

TEST_F(PpuRenderTest, PseudoHiresShowsTheSubScreenOnTheLeft) {
  w(0x05, 0x01);
  w(0x07, 0x04);
  w(0x08, 0x08);
  w(0x2C, 0x01);
  w(0x2D, 0x02);
  w(0x33, 0x08);
  solidTile(0, 4, 0, 1);
  fillTilemap(0x800, 2 << 10);  // BG2: palette 2
  w(0x31, 0x21);                // math adds the fixed colour to BG1's main pixel only
  w(0x32, 0xE1);
  ppu->cgram[1] = bgr555(3, 3, 3);
  ppu->cgram[33] = bgr555(9, 9, 9);
  checkRow(2, [](int, int half) { return half == 0 ? rgb5(9, 9, 9) : rgb5(4, 4, 4); });
}

// The renderer's only outputs are the sprite line buffers and flags, the mode 7 start and one row of
// the picture: on random scenes in every mode, with sprites hanging over both edges, nothing else of
// the record changes.
TEST_F(PpuRenderTest, LineWritesOnlyItsOutputs) {
  uint32_t seed = 4242;
  auto next = [&] { return (uint8_t)((seed = seed * 1664525 + 1013904223) >> 24); };
  Ppu* before = (Ppu*)malloc(sizeof(Ppu));
  for (int round = 0; round < 32; round++) {
    SCOPED_TRACE(round);
    for (uint16_t& v : ppu->vram) v = (uint16_t)(next() | next() << 8);
    for (uint16_t& v : ppu->cgram) v = (uint16_t)(next() | next() << 8);
    for (int i = 0; i < 256; i++) ppu->oam[i] = (uint16_t)(next() | next() << 8);
    for (int i = 0; i < 128; i += 2) ppu->oam[i] = (uint16_t)((i & 4 ? 0xF8 : 0xFC) | (next() & 0x3F) << 8);
    for (uint8_t& b : ppu->highOam) b = next();
    for (int adr = 0x01; adr <= 0x33; adr++) {
      if (adr != 0x04 && adr != 0x18 && adr != 0x19 && adr != 0x22) w((uint8_t)adr, next());
    }
    w(0x00, 0x0F);
    w(0x05, (uint8_t)((next() & 0xF8) | (round & 7)));
    for (int line = 1; line <= 64; line += 9) {
      memcpy(before, ppu, sizeof(Ppu));
      ppu_runLine(ppu, line);
      memcpy(before->objPixelBuffer, ppu->objPixelBuffer, sizeof(ppu->objPixelBuffer));
      memcpy(before->objPriorityBuffer, ppu->objPriorityBuffer, sizeof(ppu->objPriorityBuffer));
      before->timeOver = ppu->timeOver;
      before->rangeOver = ppu->rangeOver;
      before->m7startX = ppu->m7startX;
      before->m7startY = ppu->m7startY;
      before->colors = ppu->colors;  // the renderer's caches of colour words and sprite ranges
      before->sprites = ppu->sprites;
      memcpy(before->pixelBuffer + (line - 1) * 2048, ppu->pixelBuffer + (line - 1) * 2048, 2048);
      ASSERT_EQ(0, memcmp(before, ppu, sizeof(Ppu))) << "line " << line;
    }
  }
  free(before);
}

}  // namespace

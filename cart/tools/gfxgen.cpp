// zrq_gfxgen: draws the test cartridge's pictures and tables. Everything is integer arithmetic (no
// floating point, no library maths), so every host produces the same bytes. Output files go into
// the directory named on the command line; gfx.inc gives the assembly the tile numbers.
//
//   zrq_gfxgen <output directory>
#include <cstring>

#include "gen.h"

// Paints tiles, sprites and glyphs pixel by pixel into Image objects as colour indices, which
// planarTiles then cuts into the console's bit planes; the mode 7 tiles skip that step and are
// written as one byte per pixel. Tilemaps and palettes are built as 16-bit words and go out low
// byte first. Three parties must agree on each tile number: the enums, the sheet position a
// drawing function paints at, and the map builders that place the tile. Random-looking texture
// comes from hash3, so a picture depends on nothing but coordinates and salts. main sets the
// shared output directory and tool name first, then builds and writes one group of files after
// another.
static void putWord(Bytes* b, uint16_t w) {
  b->push_back(w & 0xFF);
  b->push_back(w >> 8);
}

// Colours are 5 bits per component, stored as the console's BGR555 words.
static uint16_t rgb(int r, int g, int b) { return (uint16_t)(r | (g << 5) | (b << 10)); }

// A small integer hash for textures: the same (x, y, salt) always gives the same value.
static uint32_t hash3(uint32_t x, uint32_t y, uint32_t salt) {
  // Unsigned arithmetic wraps modulo 2^32 by definition, so the products may overflow freely.
  // Multiplication binds tighter than ^, so the three products are formed first and then mixed.
  uint32_t h = x * 0x9E3779B1u ^ (y + 0x7F4A7C15u) * 0x85EBCA77u ^ salt * 0xC2B2AE3Du;
  h ^= h >> 15;
  h *= 0x2C1B3C6Du;
  h ^= h >> 12;
  h *= 0x297A2D39u;
  h ^= h >> 15;
  return h;
}

// Integer square root rounded down, found by counting up, so the cost grows with the result. Zero
// and negative input give 0. The largest argument here is 127 * 127 * 2 = 32258, which gives 179.
static int isqrt(int v) {
  if (v <= 0) return 0;
  int r = 0;
  while ((r + 1) * (r + 1) <= v) r++;
  return r;
}

// Sine with 256 steps to a full turn, in 2^-60 fixed point. sinTurns wraps the index, so callers
// may pass values of 256 and above.
static int64_t sinFixed(int i) { return sinTurns(i, 256); }

// ---- pictures as 8-bit colour indices, cut into the console's tile formats ----

struct Image {
  // Size in pixels. px holds one byte per pixel, row after row, and starts as colour 0, which the
  // tile layers and sprites show as transparent.
  int w, h;
  Bytes px;
  Image(int w_, int h_) : w(w_), h(h_), px((size_t)w_ * h_, 0) {}
  // Pixels outside the picture are dropped, so a shape that runs over the edge is clipped instead
  // of wrapping into the next row.
  void set(int x, int y, int c) {
    if (x >= 0 && y >= 0 && x < w && y < h) px[(size_t)y * w + x] = (uint8_t)c;
  }
  // Outside the picture the colour reads as 0.
  int get(int x, int y) const { return (x >= 0 && y >= 0 && x < w && y < h) ? px[(size_t)y * w + x] : 0; }
};

// Planar tiles, left to right and top to bottom: 2 bits per pixel = 16 bytes a tile (planes 0 and 1
// interleaved by row), 4 bits per pixel = 32 bytes (planes 0/1, then planes 2/3).
static Bytes planarTiles(const Image& img, int bpp) {
  // Only whole tiles are emitted; leftover pixels at the right or bottom are ignored. bpp must be
  // even, because planes are written in pairs.
  Bytes out;
  for (int ty = 0; ty < img.h / 8; ty++)
    for (int tx = 0; tx < img.w / 8; tx++)
      for (int pair = 0; pair < bpp / 2; pair++)
        for (int row = 0; row < 8; row++) {
          // One row of one plane pair. The leftmost pixel lands in bit 7: colour 6 (binary 0110)
          // in column 2 sets $20 in hi for pair 0 and $20 in lo for pair 1. Colour bits above bpp
          // are lost.
          uint8_t lo = 0, hi = 0;
          for (int col = 0; col < 8; col++) {
            int c = img.get(tx * 8 + col, ty * 8 + row);
            lo |= ((c >> (pair * 2)) & 1) << (7 - col);
            hi |= ((c >> (pair * 2 + 1)) & 1) << (7 - col);
          }
          out.push_back(lo);
          out.push_back(hi);
        }
  return out;
}

// ---- font: 5 x 7 glyphs for the characters $20-$5F ----

static const char* const font[64][7] = {
    {".....", ".....", ".....", ".....", ".....", ".....", "....."},  // space
    {"..#..", "..#..", "..#..", "..#..", "..#..", ".....", "..#.."},  // !
    {".#.#.", ".#.#.", ".....", ".....", ".....", ".....", "....."},  // "
    {".#.#.", ".#.#.", "#####", ".#.#.", "#####", ".#.#.", ".#.#."},  // #
    {"..#..", ".####", "#.#..", ".###.", "..#.#", "####.", "..#.."},  // $
    {"##...", "##..#", "...#.", "..#..", ".#...", "#..##", "...##"},  // %
    {".##..", "#..#.", "#.#..", ".#...", "#.#.#", "#..#.", ".##.#"},  // &
    {"..#..", "..#..", ".....", ".....", ".....", ".....", "....."},  // '
    {"...#.", "..#..", ".#...", ".#...", ".#...", "..#..", "...#."},  // (
    {".#...", "..#..", "...#.", "...#.", "...#.", "..#..", ".#..."},  // )
    {".....", "..#..", "#.#.#", ".###.", "#.#.#", "..#..", "....."},  // *
    {".....", "..#..", "..#..", "#####", "..#..", "..#..", "....."},  // +
    {".....", ".....", ".....", ".....", ".##..", "..#..", ".#..."},  // ,
    {".....", ".....", ".....", "#####", ".....", ".....", "....."},  // -
    {".....", ".....", ".....", ".....", ".....", ".##..", ".##.."},  // .
    {".....", "....#", "...#.", "..#..", ".#...", "#....", "....."},  // /
    {".###.", "#...#", "#..##", "#.#.#", "##..#", "#...#", ".###."},  // 0
    {"..#..", ".##..", "..#..", "..#..", "..#..", "..#..", ".###."},  // 1
    {".###.", "#...#", "....#", "...#.", "..#..", ".#...", "#####"},  // 2
    {"#####", "...#.", "..#..", "...#.", "....#", "#...#", ".###."},  // 3
    {"...#.", "..##.", ".#.#.", "#..#.", "#####", "...#.", "...#."},  // 4
    {"#####", "#....", "####.", "....#", "....#", "#...#", ".###."},  // 5
    {"..##.", ".#...", "#....", "####.", "#...#", "#...#", ".###."},  // 6
    {"#####", "....#", "...#.", "..#..", ".#...", ".#...", ".#..."},  // 7
    {".###.", "#...#", "#...#", ".###.", "#...#", "#...#", ".###."},  // 8
    {".###.", "#...#", "#...#", ".####", "....#", "...#.", ".##.."},  // 9
    {".....", ".##..", ".##..", ".....", ".##..", ".##..", "....."},  // :
    {".....", ".##..", ".##..", ".....", ".##..", "..#..", ".#..."},  // ;
    {"...#.", "..#..", ".#...", "#....", ".#...", "..#..", "...#."},  // <
    {".....", ".....", "#####", ".....", "#####", ".....", "....."},  // =
    {".#...", "..#..", "...#.", "....#", "...#.", "..#..", ".#..."},  // >
    {".###.", "#...#", "....#", "...#.", "..#..", ".....", "..#.."},  // ?
    {".###.", "#...#", "....#", ".##.#", "#.#.#", "#.#.#", ".###."},  // @
    {".###.", "#...#", "#...#", "#####", "#...#", "#...#", "#...#"},  // A
    {"####.", "#...#", "#...#", "####.", "#...#", "#...#", "####."},  // B
    {".###.", "#...#", "#....", "#....", "#....", "#...#", ".###."},  // C
    {"###..", "#..#.", "#...#", "#...#", "#...#", "#..#.", "###.."},  // D
    {"#####", "#....", "#....", "####.", "#....", "#....", "#####"},  // E
    {"#####", "#....", "#....", "####.", "#....", "#....", "#...."},  // F
    {".###.", "#...#", "#....", "#.###", "#...#", "#...#", ".####"},  // G
    {"#...#", "#...#", "#...#", "#####", "#...#", "#...#", "#...#"},  // H
    {".###.", "..#..", "..#..", "..#..", "..#..", "..#..", ".###."},  // I
    {"..###", "...#.", "...#.", "...#.", "...#.", "#..#.", ".##.."},  // J
    {"#...#", "#..#.", "#.#..", "##...", "#.#..", "#..#.", "#...#"},  // K
    {"#....", "#....", "#....", "#....", "#....", "#....", "#####"},  // L
    {"#...#", "##.##", "#.#.#", "#.#.#", "#...#", "#...#", "#...#"},  // M
    {"#...#", "#...#", "##..#", "#.#.#", "#..##", "#...#", "#...#"},  // N
    {".###.", "#...#", "#...#", "#...#", "#...#", "#...#", ".###."},  // O
    {"####.", "#...#", "#...#", "####.", "#....", "#....", "#...."},  // P
    {".###.", "#...#", "#...#", "#...#", "#.#.#", "#..#.", ".##.#"},  // Q
    {"####.", "#...#", "#...#", "####.", "#.#..", "#..#.", "#...#"},  // R
    {".####", "#....", "#....", ".###.", "....#", "....#", "####."},  // S
    {"#####", "..#..", "..#..", "..#..", "..#..", "..#..", "..#.."},  // T
    {"#...#", "#...#", "#...#", "#...#", "#...#", "#...#", ".###."},  // U
    {"#...#", "#...#", "#...#", "#...#", "#...#", ".#.#.", "..#.."},  // V
    {"#...#", "#...#", "#...#", "#.#.#", "#.#.#", "#.#.#", ".#.#."},  // W
    {"#...#", "#...#", ".#.#.", "..#..", ".#.#.", "#...#", "#...#"},  // X
    {"#...#", "#...#", ".#.#.", "..#..", "..#..", "..#..", "..#.."},  // Y
    {"#####", "....#", "...#.", "..#..", ".#...", "#....", "#####"},  // Z
    {".###.", ".#...", ".#...", ".#...", ".#...", ".#...", ".###."},  // [
    {".....", "#....", ".#...", "..#..", "...#.", "....#", "....."},  // backslash
    {".###.", "...#.", "...#.", "...#.", "...#.", "...#.", ".###."},  // ]
    {"..#..", ".#.#.", "#...#", ".....", ".....", ".....", "....."},  // ^
    {".....", ".....", ".....", ".....", ".....", ".....", "#####"},  // _
};

static bool glyphPixel(int ch, int x, int y) {
  // Characters and positions outside the font count as blank, so callers can probe beyond the
  // glyph, as drawGlyph does for its margins and shadow.
  if (ch < 0x20 || ch > 0x5F || x < 0 || x > 4 || y < 0 || y > 6) return false;
  return font[ch - 0x20][y][x] == '#';
}

// Glyph pixels in colour `ink`, a shadow one pixel down and right in colour `shade`.
static void drawGlyph(Image* img, int ch, int ox, int oy, int ink, int shade) {
  // The glyph sits in columns 1-5 and rows 0-6 of its cell, the shadow in columns 2-6 and rows
  // 1-7. Columns 0 and 7 therefore stay empty and neighbouring letters don't touch. Ink is tested
  // first, so a shadow never covers a stroke.
  for (int y = 0; y < 8; y++)
    for (int x = 0; x < 8; x++) {
      if (glyphPixel(ch, x - 1, y))
        img->set(ox + x, oy + y, ink);
      else if (glyphPixel(ch, x - 2, y - 1))
        img->set(ox + x, oy + y, shade);
    }
}

// ---- tile numbers shared with the assembly (written to gfx.inc) ----

enum {
  // game backgrounds, 4 bits per pixel
  T_EMPTY = 0,
  // A tile with variants takes that many consecutive numbers, so the next constant must skip them:
  // floor uses 1-4 and the pit follows at 5. The map builders add a variant index to the first
  // number.
  T_FLOOR = 1,  // 4 variants
  T_PIT = 5,
  T_BRICK = 6,  // 2 variants
  T_WALLTOP = 8,
  T_CANOPY = 9,  // 4 variants
  T_WATER = 13,  // 4 variants
  T_FRAME_CORNER = 17,
  T_FRAME_H = 18,
  T_FRAME_V = 19,
  T_PANEL = 20,
  // Count of game tiles, which must stay one above the last tile: main cuts the tile data to 21 *
  // 32 = 672 bytes, and anything beyond is lost.
  GAME_TILES = 21,
  // title backgrounds, 2 bits per pixel; the font is tiles 0-63
  TT_LOGO = 64,
  TT_STAR = 65,  // 4 variants
  TT_HILL = 69,
  TT_HILLTOP = 70,
  TT_CLOUD = 71,  // 2 variants
  // Used by main to trim the title tiles to 73 * 16 = 1168 bytes, so it must grow with any tile
  // added after the clouds.
  TITLE_TILES = 73,
  // mode 7 tiles
  M7_GRASS = 0,
  M7_GRASS2 = 1,
  M7_TRACK = 2,
  M7_LINE = 3,
  M7_CHECK1 = 4,
  M7_CHECK2 = 5,
  M7_LOGO = 6,
  M7_RING = 7,
  M7_WATER = 8,
  // Upper bound of the drawing loop in buildMode7; a new tile needs both a higher count and its
  // own case there.
  M7_TILES = 9,
};

// Sprite tiles in the first name table: tile number = (y / 8) * 16 + x / 8 of the sheet.
enum {
  // These numbers must match the pixel positions written out in drawSprites. S_SHIP32B = $04 is x
  // = 32, y = 0; S_GEM = $40 is x = 0, y = 32; S_TROPHY = $80 is x = 0, y = 64.
  S_SHIP32 = 0x00,
  S_SHIP32B = 0x04,
  S_SHIP16 = 0x08,
  S_SHIP16DASH = 0x0A,
  S_SHIP16SHIELD = 0x0C,
  S_SHIP16B = 0x0E,
  S_GEM = 0x40,  // 4 frames, 2 tiles apart
  S_SHOT = 0x48,
  S_AIM = 0x49,
  S_SPARK1 = 0x4A,
  S_SPARK2 = 0x4B,
  S_STAR = 0x4C,
  S_MARKER = 0x4D,
  S_BOOM = 0x60,  // 4 frames, 2 tiles apart
  S_CROWN = 0x68,
  S_TROPHY = 0x80,
};

// ---- palettes ----

// Colours 0-31 serve the 2-bit text layer in mode 1 (eight palettes of four); the same colours in
// mode 0 are BG1's text.
static void textPalettes(uint16_t* cg) {
  static const int ink[8][3] = {{31, 31, 31}, {31, 28, 8}, {8, 28, 31}, {31, 12, 12},
                                {10, 31, 10}, {31, 18, 4}, {20, 20, 22}, {14, 16, 31}};
  // Within each group of four, colour 1 is the ink and colour 2 the dark shadow, as drawGlyph is
  // called for the fonts; colour 3 is the ink at two thirds, so 31 becomes 20. Colour 0 is not
  // written, which keeps the backdrop the caller has put in cg[0].
  for (int p = 0; p < 8; p++) {
    cg[p * 4 + 1] = rgb(ink[p][0], ink[p][1], ink[p][2]);
    cg[p * 4 + 2] = rgb(1, 1, 5);
    cg[p * 4 + 3] = rgb(ink[p][0] * 2 / 3, ink[p][1] * 2 / 3, ink[p][2] * 2 / 3);
  }
}

// Fills n entries with an even blend that includes both end colours. Division truncates: green
// from 10 to 31 over 6 entries gives 10 + 21 * 3 / 5 = 22 at i = 3.
static void ramp(uint16_t* cg, int first, int n, const int from[3], const int to[3]) {
  for (int i = 0; i < n; i++) {
    // A ramp of a single entry would divide by zero without this; it yields the `from` colour.
    int d = n > 1 ? n - 1 : 1;
    cg[first + i] = rgb(from[0] + (to[0] - from[0]) * i / d, from[1] + (to[1] - from[1]) * i / d,
                        from[2] + (to[2] - from[2]) * i / d);
  }
}

// Fills the upper half of colour memory, where sprite palette p starts at 128 + p * 16. cg must
// hold 256 entries. Entry 0 of each palette is left alone, since sprites treat it as transparent.
static void spritePalettes(uint16_t* cg) {
  // ship: 1 outline, 2 body, 3 body light, 4 dome, 5 dome shade, 6 engine, 7 lights, 8 accent
  static const int ship[2][8][3] = {
      {{2, 2, 9}, {6, 12, 28}, {14, 20, 31}, {26, 29, 31}, {12, 16, 24}, {31, 20, 4}, {31, 31, 31}, {31, 31, 6}},
      {{9, 2, 2}, {28, 7, 6}, {31, 16, 14}, {31, 28, 26}, {24, 14, 12}, {31, 26, 4}, {31, 31, 31}, {6, 31, 31}}};
  // Both palettes give the same eight roles different colours, so one set of ship tiles serves two
  // differently coloured ships.
  for (int p = 0; p < 2; p++)
    for (int c = 0; c < 8; c++) cg[128 + p * 16 + 1 + c] = rgb(ship[p][c][0], ship[p][c][1], ship[p][c][2]);
  static const int gemLo[3] = {2, 10, 4}, gemHi[3] = {20, 31, 16};
  ramp(cg, 128 + 32 + 1, 6, gemLo, gemHi);
  // Entry 7 lies outside the six-step ramp, so this near-white does not disturb the greens.
  cg[128 + 32 + 7] = rgb(31, 31, 28);
  static const int fxLo[3] = {16, 12, 4}, fxHi[3] = {31, 31, 26};
  ramp(cg, 128 + 48 + 1, 7, fxLo, fxHi);
  cg[128 + 64 + 1] = rgb(31, 31, 31);
  cg[128 + 64 + 2] = rgb(3, 3, 8);
  cg[128 + 64 + 3] = rgb(31, 26, 8);
  static const int goldLo[3] = {10, 6, 1}, goldHi[3] = {31, 29, 14};
  ramp(cg, 128 + 80 + 1, 7, goldLo, goldHi);
  static const int boomLo[3] = {31, 4, 0}, boomHi[3] = {31, 31, 20};
  ramp(cg, 128 + 96 + 1, 7, boomLo, boomHi);
  static const int markLo[3] = {8, 4, 14}, markHi[3] = {26, 20, 31};
  ramp(cg, 128 + 112 + 1, 4, markLo, markHi);
}

// ---- game backgrounds ----

static void drawGameTiles(Image* img) {
  // Turns a tile number into its top-left pixel on a sheet 16 tiles wide, the order in which
  // planarTiles reads it back. Tile 17 starts at (8, 8).
  auto tileOrigin = [](int t, int* ox, int* oy) {
    *ox = (t % 16) * 8;
    *oy = (t / 16) * 8;
  };
  int ox, oy;
  for (int v = 0; v < 4; v++) {  // floor stones: colours 1-7 of palette 2, a darker grout line
    tileOrigin(T_FLOOR + v, &ox, &oy);
    for (int y = 0; y < 8; y++)
      for (int x = 0; x < 8; x++) {
        // The body takes colours 3-5. The edge tests below overwrite it in order, so the highlight
        // on the top and left edges wins over the grout where they meet, at (7, 0) and (0, 7).
        int c = 3 + (int)(hash3(x, y, 11 + v) % 3);
        if (y == 7 || x == 7) c = 1;
        // Odd variants get an extra upright joint and look like two narrow stones.
        if ((v & 1) && x == 3 && y < 7) c = 1;
        if (y == 0 || x == 0) c = 6;
        img->set(ox + x, oy + y, c);
      }
  }
  tileOrigin(T_PIT, &ox, &oy);  // a glass pit: a rim, glints, and colour 15, which HDMA shades line by line
  // Entry 15 of palette 2 is not set by gamePalette and is stored as 0 in game.pal; its visible
  // shade has to be supplied while the picture is drawn.
  for (int y = 0; y < 8; y++)
    for (int x = 0; x < 8; x++)
      img->set(ox + x, oy + y, (x == 0 || y == 0) ? 2 : (x == 7 || y == 7) ? 7 : ((x + y) % 5 == 0 ? 6 : 15));
  for (int v = 0; v < 2; v++) {  // bricks, palette 3
    tileOrigin(T_BRICK + v, &ox, &oy);
    for (int y = 0; y < 8; y++)
      for (int x = 0; x < 8; x++) {
        // Each tile holds two courses of four rows, and one of them has its upright joint moved
        // from x = 0 to x = 4. The variant decides which: in variant 0 it is the lower course, in
        // variant 1 the upper.
        int shift = ((y / 4) + v) & 1 ? 4 : 0;
        bool mortar = (y % 4 == 3) || ((x + shift) % 8 == 0);
        img->set(ox + x, oy + y, mortar ? 1 : 3 + (int)(hash3(x, y, 21 + v) % 3));
      }
  }
  tileOrigin(T_WALLTOP, &ox, &oy);
  // A bright cap in the top three rows, then a plain face with mortar lines at rows 3 and 7.
  for (int y = 0; y < 8; y++)
    for (int x = 0; x < 8; x++) img->set(ox + x, oy + y, y < 2 ? 7 : (y == 2 ? 6 : (y % 4 == 3 ? 1 : 4)));
  for (int v = 0; v < 4; v++) {  // leaves with gaps, palette 4
    tileOrigin(T_CANOPY + v, &ox, &oy);
    for (int y = 0; y < 8; y++)
      for (int x = 0; x < 8; x++) {
        // Results 0 and 1 out of 8 leave a hole of colour 0, through which the layer behind shows;
        // 2-7 map to colours 3, 4, 5, 6, 1 and 2.
        uint32_t h = hash3(x, y, 31 + v) % 8;
        img->set(ox + x, oy + y, h < 2 ? 0 : (int)(1 + h % 6));
      }
  }
  for (int v = 0; v < 4; v++) {  // water, palette 5: a wave crest that moves across the variants
    tileOrigin(T_WATER + v, &ox, &oy);
    for (int y = 0; y < 8; y++)
      for (int x = 0; x < 8; x++) {
        // The crest line climbs and falls as a triangle: its row is 0, 1, 2, 3, 3, 2, 1, 0 across
        // the tile. Each variant shifts it by two pixels, so a fifth step would be variant 0 again
        // and the four form a closed cycle.
        int crest = (x + v * 2) % 8;
        int c = 2 + (y + x / 3) % 4;
        if (y == (crest < 4 ? crest : 7 - crest)) c = 7;
        img->set(ox + x, oy + y, c);
      }
  }
  tileOrigin(T_FRAME_CORNER, &ox, &oy);  // frame pieces, palette 6
  for (int y = 0; y < 8; y++)
    for (int x = 0; x < 8; x++) {
      // The smaller coordinate picks the band, so the horizontal and vertical bands meet at a
      // mitred top-left corner. The edge tiles below use the same thresholds (1, 3, 5); change
      // them together or the frame won't join up.
      int d = x < y ? x : y;
      img->set(ox + x, oy + y, d < 1 ? 1 : (d < 3 ? 3 : (d < 5 ? 2 : 0)));
    }
  tileOrigin(T_FRAME_H, &ox, &oy);
  for (int y = 0; y < 8; y++)
    for (int x = 0; x < 8; x++) img->set(ox + x, oy + y, y < 1 ? 1 : (y < 3 ? 3 : (y < 5 ? 2 : 0)));
  tileOrigin(T_FRAME_V, &ox, &oy);
  for (int y = 0; y < 8; y++)
    for (int x = 0; x < 8; x++) img->set(ox + x, oy + y, x < 1 ? 1 : (x < 3 ? 3 : (x < 5 ? 2 : 0)));
  tileOrigin(T_PANEL, &ox, &oy);
  for (int y = 0; y < 8; y++)
    for (int x = 0; x < 8; x++) img->set(ox + x, oy + y, 1);
}

// Palette p of the 4-bit layers starts at p * 16, so 32 is palette 2, the stones, and 96 is
// palette 6, the frame. cg needs 256 entries because the sprite palettes are filled as well.
static void gamePalette(uint16_t* cg) {
  cg[0] = rgb(0, 0, 5);
  textPalettes(cg);
  static const int stoneLo[3] = {4, 4, 7}, stoneHi[3] = {19, 19, 22};
  ramp(cg, 32 + 1, 7, stoneLo, stoneHi);
  // This must come after the ramp, which also writes entry 2. The floor tiles use colours 1 and
  // 3-6, so only the pit changes.
  cg[32 + 2] = rgb(12, 20, 26);  // pit rim glints
  static const int brickLo[3] = {8, 5, 4}, brickHi[3] = {29, 20, 12};
  ramp(cg, 48 + 1, 7, brickLo, brickHi);
  static const int leafLo[3] = {2, 7, 2}, leafHi[3] = {12, 26, 6};
  ramp(cg, 64 + 1, 7, leafLo, leafHi);
  static const int waterLo[3] = {1, 5, 14}, waterHi[3] = {9, 17, 29};
  ramp(cg, 80 + 1, 6, waterLo, waterHi);
  // Colour 7 is the wave crest drawn by drawGameTiles, set apart from the six-step ramp so that it
  // stands out.
  cg[80 + 7] = rgb(25, 29, 31);
  cg[96 + 1] = rgb(10, 6, 2);
  cg[96 + 2] = rgb(24, 18, 4);
  cg[96 + 3] = rgb(31, 27, 12);
  spritePalettes(cg);
}

// Builds one tilemap word: tile in bits 0-9, palette in 10-12, priority in 13, flips in 14 and 15.
// Nothing is masked, so tile must stay below 1024 and pal below 8 or they spill into other fields.
// Tile 6 with palette 3 gives $0C06.
static uint16_t mapEntry(int tile, int pal, bool prio = false, bool hflip = false, bool vflip = false) {
  return (uint16_t)(tile | (pal << 10) | (prio ? 0x2000 : 0) | (hflip ? 0x4000 : 0) | (vflip ? 0x8000 : 0));
}

// The arena's left half; the right half is its mirror image. '#' wall, '^' canopy over floor,
// 'o' glass pit, '~' water, '.' floor. Rows 0-25 are the playfield, drawn from screen line 16.
static const char* const arenaLeft[26] = {
    "################", "#...............", "#...............", "#...##.....^^^^.",
    "#...##.....^^^^.", "#..........^^^^o", "#..............o", "#......oo.......",
    "#......oo...##..", "#...............", "#..^^^....###...", "#..^^^....###...",
    "#..^^^..........", "#...............", "#......oo.......", "#......oo...##..",
    "#...............", "#...##.....^^^^.", "#...##.....^^^^o", "#..............o",
    "#...............", "#...............", "################", "~~~~~~~~~~~~~~~~",
    "~~~~~~~~~~~~~~~~", "~~~~~~~~~~~~~~~~",
};

// Columns 16-31 read the left half backwards: 16 gives index 15 and 31 gives index 0. Rows outside
// the arena are water, which fills map rows 26-31, and this test comes before the one for columns,
// where outside means wall.
static char arenaAt(int col, int row) {
  if (row < 0 || row >= 26) return '~';
  if (col < 0 || col >= 32) return '#';
  return col < 16 ? arenaLeft[row][col] : arenaLeft[row][31 - col];
}

// Two 32 x 32 tilemaps and a 32 x 26 collision map: 1 wall, 2 water, 0 free.
static void buildArena(Bytes* bg1, Bytes* bg2, Bytes* col) {
  // arenaAt indexes these strings without checking their length, so a wrong width stops the build
  // here before a short row could be read past its end.
  for (int row = 0; row < 26; row++)
    if (strlen(arenaLeft[row]) != 16) {
      fprintf(stderr, "zrq_gfxgen: arena row %d is not 16 wide\n", row);
      exit(1);
    }
  uint16_t m1[32 * 32], m2[32 * 32];
  for (int row = 0; row < 32; row++)
    for (int c = 0; c < 32; c++) {
      char ch = arenaAt(c, row);
      // Starts each cell as empty in front with a floor stone behind; the tests below replace one
      // or the other. The stone therefore remains under walls and canopies, where a leaf gap can
      // show it.
      uint16_t a = 0, b = mapEntry(T_FLOOR + (int)(hash3(c, row, 5) % 4), 2);
      // A wall cell with wall above it gets bricks, and the topmost cell of a wall gets the capped
      // tile. Row 0 needs its own test because arenaAt answers water for row -1, which would put
      // caps along the upper border.
      if (ch == '#')
        a = arenaAt(c, row - 1) == '#' || row == 0 ? mapEntry(T_BRICK + ((c + row) & 1), 3) : mapEntry(T_WALLTOP, 3);
      else if (ch == '^')
        a = mapEntry(T_CANOPY + (int)(hash3(c, row, 6) % 4), 4, true, (c & 1) != 0);
      else if (ch == 'o')
        b = mapEntry(T_PIT, 2);
      else if (ch == '~')
        b = mapEntry(T_WATER + (c & 3), 5);
      m1[row * 32 + c] = a;
      m2[row * 32 + c] = b;
    }
  for (int i = 0; i < 32 * 32; i++) {
    putWord(bg1, m1[i]);
    putWord(bg2, m2[i]);
  }
  // Just the 26 playfield rows are stored, 832 bytes in all. Canopy and glass pit both count as
  // free.
  for (int row = 0; row < 26; row++)
    for (int c = 0; c < 32; c++) {
      char ch = arenaAt(c, row);
      col->push_back(ch == '#' ? 1 : ch == '~' ? 2 : 0);
    }
}

// Score screens: a gold frame (BG1) over a floor of stones (BG2), 32 x 32 each.
static void buildFrameMaps(Bytes* frame, Bytes* floor) {
  for (int row = 0; row < 32; row++)
    for (int c = 0; c < 32; c++) {
      uint16_t e = 0;
      // The frame's outer edge runs along rows 1 and 26 and columns 0 and 31.
      bool top = row == 1, bottom = row == 26, left = c == 0, right = c == 31;
      // One corner tile, drawn for the top left, serves all four corners by flipping: sideways on
      // the right and upside down at the bottom. The edge tiles below are flipped in the same way.
      if ((top || bottom) && (left || right))
        e = mapEntry(T_FRAME_CORNER, 6, false, right, bottom);
      else if ((top || bottom) && row >= 1 && row <= 26)
        e = mapEntry(T_FRAME_H, 6, false, false, bottom);
      else if ((left || right) && row > 1 && row < 26)
        e = mapEntry(T_FRAME_V, 6, false, right, false);
      // Cells inside and outside the frame keep entry 0, the empty tile, so the stones show
      // through.
      putWord(frame, e);
      putWord(floor, mapEntry(T_FLOOR + (int)(hash3(c, row, 9) % 4), 2));
    }
}

// ---- title backgrounds (mode 0, 2 bits per pixel) ----

static void drawTitleTiles(Image* img) {
  // Fills tiles 0-63 with the font, so a character's tile number is its code minus $20. Tile 0 is
  // the space, which makes a zero map entry blank in the title maps.
  for (int ch = 0x20; ch < 0x60; ch++) drawGlyph(img, ch, ((ch - 0x20) % 16) * 8, ((ch - 0x20) / 16) * 8, 1, 2);
  auto org = [](int t, int* ox, int* oy) {
    *ox = (t % 16) * 8;
    *oy = (t / 16) * 8;
  };
  int ox, oy;
  org(TT_LOGO, &ox, &oy);  // a bevelled block: light top-left, dark bottom-right
  for (int y = 0; y < 8; y++)
    for (int x = 0; x < 8; x++) img->set(ox + x, oy + y, (x == 0 || y == 0) ? 2 : (x == 7 || y == 7) ? 3 : 1);
  for (int v = 0; v < 4; v++) {
    org(TT_STAR + v, &ox, &oy);
    // The centre stays within 1-6, so the cross arms drawn one pixel away cannot leave the tile
    // and mark a neighbour.
    int sx = 1 + (int)(hash3(v, 0, 41) % 6), sy = 1 + (int)(hash3(v, 1, 41) % 6);
    img->set(ox + sx, oy + sy, 3);
    if (v >= 2) {
      img->set(ox + sx - 1, oy + sy, 1);
      img->set(ox + sx + 1, oy + sy, 1);
      img->set(ox + sx, oy + sy - 1, 1);
      img->set(ox + sx, oy + sy + 1, 1);
    }
    // Wrapping keeps this extra faint dot inside the tile, and the offsets of 4 and 3 keep it
    // clear of the cross.
    if (v == 3) img->set(ox + (sx + 4) % 8, oy + (sy + 3) % 8, 2);
  }
  org(TT_HILL, &ox, &oy);
  // Mostly colour 1, which is also the lower half of the hilltop tile, so the two join without a
  // seam.
  for (int y = 0; y < 8; y++)
    for (int x = 0; x < 8; x++) img->set(ox + x, oy + y, hash3(x, y, 51) % 7 == 0 ? 2 : 1);
  org(TT_HILLTOP, &ox, &oy);
  for (int y = 0; y < 8; y++)
    for (int x = 0; x < 8; x++) img->set(ox + x, oy + y, y < 2 ? 3 : (y < 4 ? 2 : 1));
  for (int v = 0; v < 2; v++) {
    org(TT_CLOUD + v, &ox, &oy);
    for (int y = 0; y < 8; y++)
      for (int x = 0; x < 8; x++) {
        // Coordinates are doubled so that the centre can fall between pixels. The variants put it
        // at different heights, y = 3 for the first and y = 4.5 for the second. Counting dy twice
        // flattens the puff.
        int dx = 2 * x - 7, dy = 2 * y - 7 - (v ? 2 : -1);
        int d = dx * dx + dy * dy * 2;
        img->set(ox + x, oy + y, d < 30 ? 3 : (d < 60 ? 2 : 0));
      }
  }
}

static void titlePalette(uint16_t* cg) {
  cg[0] = rgb(0, 0, 6);
  textPalettes(cg);
  // BG2 logo rows: palette p shades from gold to violet, colour 1 body, 2 light, 3 dark
  for (int p = 0; p < 8; p++) {
    // Runs from (31, 26, 4) at p = 0 to (17, 5, 25) at p = 7. The components must stay within
    // 0-31, because rgb does not mask them.
    int r = 31 - p * 2, g = 26 - p * 3, b = 4 + p * 3;
    // In mode 0 each background has its own 32 colours: BG2 starts at 32, BG3 at 64 and BG4 at 96.
    cg[32 + p * 4 + 1] = rgb(r, g, b);
    cg[32 + p * 4 + 2] = rgb(31, 31, 20 + p);
    cg[32 + p * 4 + 3] = rgb(r / 3, g / 3, b / 2);
  }
  cg[64 + 1] = rgb(10, 10, 15);  // BG3 stars
  cg[64 + 2] = rgb(20, 20, 25);
  cg[64 + 3] = rgb(31, 31, 31);
  cg[96 + 1] = rgb(2, 6, 8);  // BG4 hills and clouds
  cg[96 + 2] = rgb(4, 11, 11);
  cg[96 + 3] = rgb(9, 17, 13);
  // Palette 1 of BG4, chosen by the cloud entries in buildTitleMaps. The cloud tiles use colours
  // 0, 2 and 3, so colour 1 is not set.
  cg[100 + 2] = rgb(14, 14, 20);
  cg[100 + 3] = rgb(22, 22, 28);
}

static void buildTitleMaps(Bytes* logo, Bytes* stars, Bytes* hills) {
  static const char word[] = "ZARNOQUE";
  // A 64-column map is stored as two 32 x 32 screens one after the other, 1024 words each, not as
  // rows of 64.
  uint16_t m[64 * 32] = {};
  for (int i = 0; i < 8; i++)
    for (int y = 0; y < 7; y++)
      for (int x = 0; x < 5; x++)
        if (glyphPixel(word[i], x, y)) {
          // Each letter takes six columns, five for the glyph and one as a gap, so the word spans
          // columns 8-54 and crosses into the second screen. Column 32 in row 3 becomes index 1024
          // + 96 + 0. The glyph row also selects the palette, which shades the logo from top to
          // bottom.
          int c = 8 + i * 6 + x, row = 3 + y;
          m[(c / 32) * 1024 + row * 32 + c % 32] = mapEntry(TT_LOGO, y);
        }
  for (int i = 0; i < 64 * 32; i++) putWord(logo, m[i]);
  for (int row = 0; row < 32; row++)
    for (int c = 0; c < 32; c++) {
      // About one cell in nine gets a star. The variant is taken from h / 9, because h itself is a
      // multiple of 9 there and the quotient is what still varies freely.
      uint32_t h = hash3(c, row, 61);
      putWord(stars, h % 9 == 0 ? mapEntry(TT_STAR + (int)(h / 9 % 4), 0) : 0);
    }
  uint16_t h4[64 * 32] = {};
  // Over 64 columns the two waves advance 512 and 1280 steps, exactly 2 and 5 turns, so the hill
  // line meets itself where the map wraps round.
  for (int c = 0; c < 64; c++) {
    // hill surface: two sine waves, between rows 19 and 25
    int top = 22 + roundScaled(sinFixed(c * 8), 2) + roundScaled(sinFixed(c * 20 + 40), 1);
    for (int row = 0; row < 32; row++) {
      uint16_t e = 0;
      if (row == top)
        e = mapEntry(TT_HILLTOP, 0);
      else if (row > top)
        e = mapEntry(TT_HILL, 0);
      else if (row >= 4 && row <= 8 && hash3(c / 3, row, 71) % 5 == 0)
        e = mapEntry(TT_CLOUD + (c & 1), 1);
      h4[(c / 32) * 1024 + row * 32 + c % 32] = e;
    }
  }
  for (int i = 0; i < 64 * 32; i++) putWord(hills, h4[i]);
}

// ---- mode 7 field: 128 x 128 tiles of 8 x 8 pixels, 256 colours of which 1-127 are used ----

static void buildMode7(Bytes* map, Bytes* chr, uint16_t* cg) {
  // Fills entries 0-95; cg needs room for at least that many. Each material has its own ramp, and
  // the tile colours below must stay within it.
  cg[0] = rgb(0, 0, 4);
  static const int grassLo[3] = {2, 9, 2}, grassHi[3] = {8, 20, 5};
  ramp(cg, 1, 15, grassLo, grassHi);
  static const int trackLo[3] = {6, 6, 7}, trackHi[3] = {16, 16, 18};
  ramp(cg, 16, 15, trackLo, trackHi);
  // The track ramp ends at entry 30, leaving 31 for the white of the line tile.
  cg[31] = rgb(31, 31, 31);
  static const int chkLo[3] = {4, 4, 12}, chkHi[3] = {26, 26, 31};
  ramp(cg, 32, 16, chkLo, chkHi);
  static const int goldLo[3] = {14, 8, 1}, goldHi[3] = {31, 30, 16};
  ramp(cg, 48, 16, goldLo, goldHi);
  static const int ringLo[3] = {12, 2, 2}, ringHi[3] = {31, 12, 10};
  ramp(cg, 64, 16, ringLo, ringHi);
  static const int waterLo[3] = {1, 4, 12}, waterHi[3] = {8, 16, 30};
  ramp(cg, 80, 16, waterLo, waterHi);

  // Mode 7 tiles are 64 bytes, one colour index per pixel. Space for all 256 tiles is written,
  // with those after M7_WATER left as colour 0.
  chr->assign(256 * 64, 0);
  for (int t = 0; t < M7_TILES; t++)
    for (int y = 0; y < 8; y++)
      for (int x = 0; x < 8; x++) {
        // Adding the tile number to the salt gives each material its own grain.
        uint32_t h = hash3(x, y, 100 + t);
        int c = 0;
        switch (t) {
          case M7_GRASS: c = 3 + h % 4; break;
          case M7_GRASS2: c = 8 + h % 4; break;
          case M7_TRACK: c = 18 + h % 4; break;
          case M7_LINE: c = (y == 3 || y == 4) ? 31 : 18 + h % 4; break;
          case M7_CHECK1: c = 42 + h % 3; break;
          case M7_CHECK2: c = 34 + h % 3; break;
          case M7_LOGO: c = (x == 0 || y == 0) ? 63 : (x == 7 || y == 7) ? 50 : 56 + (x + y) / 3; break;
          case M7_RING: c = 68 + (y + x) % 5 + h % 2; break;
          case M7_WATER: c = 84 + (x + y * 2 + h % 2) % 6; break;
        }
        (*chr)[t * 64 + y * 8 + x] = (uint8_t)c;
      }
  // One byte per cell, 128 to a row; a mode 7 map entry is a bare tile number with no palette or
  // flip bits.
  map->assign(128 * 128, 0);
  for (int ty = 0; ty < 128; ty++)
    for (int tx = 0; tx < 128; tx++) {
      int dx = 2 * tx - 127, dy = 2 * ty - 127;  // twice the distance from the centre, in tiles
      // Distance in whole tiles, rounded down: at tx = 127, ty = 64 the root of 16130 is 127, so d
      // = 63 and the cell is water.
      int d = isqrt(dx * dx + dy * dy) / 2;
      // The first matching test wins, so the letter lies over the central disc. From the centre
      // outwards come checks up to 23, a ring at 24-27, track at 28-39 with a dashed line at 34, a
      // ring at 40-42, grass up to 62, then water.
      int t;
      // The letter covers columns 49-78 and rows 43-84, centred on the field. The lower bounds
      // must be tested separately, because division truncates towards zero: tx = 44 would also
      // give lx = 0 and widen the strokes.
      int lx = (tx - 49) / 6, ly = (ty - 43) / 6;  // the letter Z, 6 tiles per font pixel
      if (tx >= 49 && ty >= 43 && glyphPixel('Z', lx, ly))
        t = M7_LOGO;
      else if (d < 24)
        t = ((tx / 2 + ty / 2) & 1) ? M7_CHECK1 : M7_CHECK2;
      else if (d < 28 || (d >= 40 && d < 43))
        t = M7_RING;
      else if (d < 40)
        t = (d == 34 && ((tx + ty) & 2)) ? M7_LINE : M7_TRACK;
      else if (d > 62)
        t = M7_WATER;
      else
        t = ((tx / 4 + ty / 4) & 1) ? M7_GRASS : M7_GRASS2;
      (*map)[ty * 128 + tx] = (uint8_t)t;
    }
}

// ---- sprites: two 128 x 128 sheets of 4-bit pixels (palette chosen per sprite) ----

static void drawShip(Image* img, int ox, int oy, int size, int phase, bool dash, bool shield) {
  // a saucer: body ellipse, dome, rim lights; coordinates scaled to a 32-pixel design
  for (int y = 0; y < size; y++)
    for (int x = 0; x < size; x++) {
      // Sampling at pixel centres lets one design serve both sizes. At size 32, x = 0 gives -31;
      // at size 16 it gives 2 - 32 = -30.
      int X = (2 * x + 1) * 32 / size - 32, Y = (2 * y + 1) * 32 / size - 32;  // -31..31
      int c = 0;
      // The ellipse equation multiplied out to avoid fractions: the body is where this is below 81
      // * 900, and the slightly larger limit of 81 * 1100 leaves a rim for the outline. The dome
      // is tested first, so it covers the body.
      int body = X * X * 81 + (Y - 6) * (Y - 6) * 400;  // ellipse 30 x 13.5 (twice size)
      int dome = X * X + (Y + 6) * (Y + 6);
      if (dome < 14 * 14 && Y < 2)
        c = (X + Y < -8) ? 4 : 5;
      else if (body < 81 * 900)
        c = Y < 4 ? 3 : 2;
      else if (body < 81 * 1100)
        c = 1;
      if (c == 2 || c == 3) {
        // The hull is divided into strips 8 units wide, and every fourth one carries a light in
        // its left half. Phase 2 moves the lights by two strips, so alternating the two drawings
        // makes them seem to run round the rim.
        int slot = ((X + 32) / 8 + phase) % 4;
        if (Y > 2 && Y < 10 && slot == 0 && (X + 32) % 8 < 4) c = 7;
      }
      // A flame that narrows downwards, from |X| up to 10 at Y = 15 to |X| up to 2 at Y = 29, in
      // bands of two colours. It and the shield are drawn after the hull and may cover it.
      if (dash && Y > 14 && Y < 30 && X * X < (30 - Y) * 8) c = (Y & 4) ? 6 : 8;
      if (shield) {
        int r = X * X + Y * Y;
        if (r > 27 * 27 && r < 31 * 31) c = 8;
      }
      // Leaves colour 0 unwritten, so the sheet stays transparent around the ship.
      if (c) img->set(ox + x, oy + y, c);
    }
}

static void drawSprites(Image* sheet, Image* letters) {
  // The positions and sizes here correspond to S_SHIP32 through S_SHIP16B; moving a drawing means
  // changing its constant too.
  drawShip(sheet, 0, 0, 32, 0, false, false);
  drawShip(sheet, 32, 0, 32, 2, true, false);
  drawShip(sheet, 64, 0, 16, 0, false, false);
  drawShip(sheet, 80, 0, 16, 0, true, false);
  drawShip(sheet, 96, 0, 16, 0, false, true);
  drawShip(sheet, 112, 0, 16, 2, false, false);
  // Half the gem's width in each frame; narrowing to 2 and widening again gives the impression of
  // turning.
  static const int gemHalf[4] = {7, 5, 2, 5};
  for (int f = 0; f < 4; f++)  // a spinning diamond
    for (int y = 0; y < 16; y++)
      for (int x = 0; x < 16; x++) {
        // dy counts rows away from the middle, so the width shrinks towards both tips: frame 0 has
        // hw = 7 in the middle rows and 7 / 8 = 0 at the ends, a single pair of pixels.
        int dy = y < 8 ? 7 - y : y - 8, hw = gemHalf[f] * (8 - dy) / 8;
        int dx = x < 8 ? 7 - x : x - 8;
        if (dx <= hw && dy < 8) sheet->set(f * 16 + x, 32 + y, dx == hw ? 1 : (x < 8 ? 6 : 3) - (y > 8 ? 1 : 0));
      }
  for (int y = 0; y < 8; y++)
    for (int x = 0; x < 8; x++) {
      // Six 8 x 8 sprites are drawn side by side in this loop, at x = 64 to 104, as S_SHOT to
      // S_MARKER number them. dx and dy are odd, from -7 to 7, so the centre lies between pixels
      // and the smallest r is 2.
      int dx = 2 * x - 7, dy = 2 * y - 7, r = dx * dx + dy * dy;
      if (r < 40) sheet->set(64 + x, 32 + y, r < 10 ? 7 : (r < 24 ? 5 : 3));  // shot
      if (r < 12) sheet->set(72 + x, 32 + y, 8);                               // aim dot (ship palette)
      if ((dx == -1 || dx == 1 || dy == -1 || dy == 1) && r < 20) sheet->set(80 + x, 32 + y, 6);
      // Two-pixel-wide arms plus both diagonals; the limit of 50 excludes (7, 1) and (5, 5), so
      // the arms stop at 5 and the diagonals at 3.
      if ((dx == -1 || dx == 1 || dy == -1 || dy == 1 || dx == dy || dx == -dy) && r < 50)
        sheet->set(88 + x, 32 + y, r < 10 ? 7 : 4);
      int ax = dx < 0 ? -dx : dx, ay = dy < 0 ? -dy : dy;
      if (ax + ay < 8 && (ax < 2 || ay < 2)) sheet->set(96 + x, 32 + y, 7);    // stun star
      if (r > 24 && r < 50) sheet->set(104 + x, 32 + y, (x + y) & 1 ? 2 : 4);  // spawn marker
    }
  static const int boomR[4] = {3, 5, 7, 8};
  for (int f = 0; f < 4; f++)
    for (int y = 0; y < 16; y++)
      for (int x = 0; x < 16; x++) {
        // Coordinates are doubled around the middle of the 16-pixel cell, and halving the root
        // brings r back to pixels, to be compared with the radius of the frame.
        int dx = 2 * x - 15, dy = 2 * y - 15, r = isqrt(dx * dx + dy * dy) / 2;
        int in = boomR[f] - r;
        if (in >= 0 && in < 3 + f) sheet->set(f * 16 + x, 48 + y, 7 - in * 2 + (int)(hash3(x, y, f) % 2));
      }
  for (int y = 0; y < 16; y++)  // crown, sprite palette 5
    for (int x = 0; x < 16; x++) {
      bool band = y >= 9 && y <= 13 && x >= 2 && x <= 13;
      // Three spikes two pixels wide, at columns 2-3, 7-8 and 12-13; rows 7 and 8 are filled
      // across to join them to the band.
      bool spike = y >= 3 && y < 9 && x >= 2 && x <= 13 && ((x - 2) % 5 == 0 || (x - 2) % 5 == 1 || y >= 7);
      if (band || spike) sheet->set(64 + x, 48 + y, band ? (y == 9 ? 7 : 4) : 6);
    }
  for (int y = 0; y < 64; y++)  // trophy, sprite palette 5
    for (int x = 0; x < 64; x++) {
      // X is in half pixels while y is in whole ones, so widths below are twice their size on
      // screen.
      int X = 2 * x - 63;  // -63..63
      int c = 0;
      if (y >= 4 && y < 34) {
        int hw = 40 - (y - 4) * (y - 4) / 30;  // the bowl narrows towards its foot
        // Three vertical bands, bright on the left and dark on the right, make the bowl look
        // round. Its half width falls from 40 at the top to 40 - 841 / 30 = 12 at y = 33.
        if (X * X < hw * hw) c = X < -hw / 3 ? 7 : (X < hw / 3 ? 5 : 3);
        int hx = X < 0 ? -X : X;  // handles
        int hy = y - 14;
        // A ring around |X| = 44, y = 14. The factor 4 makes up for X being doubled, so the handle
        // comes out round. It is drawn after the bowl and replaces its pixels where they overlap.
        int hr = (hx - 44) * (hx - 44) + hy * hy * 4;
        if (hr > 60 && hr < 200 && hx > 36) c = 4;
      } else if (y >= 34 && y < 50) {
        if (X * X < 36) c = X < 0 ? 6 : 4;
      } else if (y >= 50 && y < 60) {
        int hw = 14 + (y - 50) * 2;
        if (X * X < hw * hw) c = y == 50 ? 7 : (X < 0 ? 5 : 3);
      }
      // Highlights the bowl's upper edge, after the shading so that it is not overwritten.
      if (y == 4 && c) c = 7;
      if (c) sheet->set(x, 64 + y, c);
    }
  for (int ch = 0x20; ch < 0x60; ch++) drawGlyph(letters, ch, ((ch - 0x20) % 16) * 8, ((ch - 0x20) / 16) * 8, 1, 2);
}

// ---- tables ----

static void buildTables(Bytes* sine, Bytes* circle) {
  // Values run from -127 to 127 and are stored as two's complement bytes: entry 64 is $7F and
  // entry 192 is $81.
  for (int i = 0; i < 256; i++) sine->push_back((uint8_t)(int8_t)roundScaled(sinFixed(i), 127));
  // half widths of a disc 64 lines high, radius 32 (window shapes)
  for (int y = 0; y < 64; y++) {
    int dy = 2 * y - 63;
    circle->push_back((uint8_t)(isqrt(64 * 64 - dy * dy) / 2));
  }
}

static void writeInclude() {
  std::string path = g_dir + "/gfx.inc";
  FILE* f = fopen(path.c_str(), "w");
  if (!f) {
    fprintf(stderr, "zrq_gfxgen: can't write %s\n", path.c_str());
    exit(1);
  }
  fprintf(f, "; Generated by zrq_gfxgen: tile numbers of the generated pictures.\n");
  // A constant reaches the assembly only if it is listed here. The mode 7 tile numbers are not,
  // and the arena size is given as plain numbers that must match arenaLeft.
  struct {
    const char* name;
    int value;
  } names[] = {{"T_EMPTY", T_EMPTY},       {"T_FLOOR", T_FLOOR},     {"T_PIT", T_PIT},
               {"T_BRICK", T_BRICK},       {"T_WALLTOP", T_WALLTOP}, {"T_CANOPY", T_CANOPY},
               {"T_WATER", T_WATER},       {"T_FRAME_CORNER", T_FRAME_CORNER}, {"T_FRAME_H", T_FRAME_H},
               {"T_FRAME_V", T_FRAME_V},   {"T_PANEL", T_PANEL},     {"GAME_TILES", GAME_TILES},
               {"TT_LOGO", TT_LOGO},       {"TT_STAR", TT_STAR},     {"TT_HILL", TT_HILL},
               {"TT_HILLTOP", TT_HILLTOP}, {"TT_CLOUD", TT_CLOUD},   {"TITLE_TILES", TITLE_TILES},
               {"S_SHIP32", S_SHIP32},     {"S_SHIP32B", S_SHIP32B}, {"S_SHIP16", S_SHIP16},
               {"S_SHIP16DASH", S_SHIP16DASH}, {"S_SHIP16SHIELD", S_SHIP16SHIELD}, {"S_SHIP16B", S_SHIP16B},
               {"S_GEM", S_GEM},           {"S_SHOT", S_SHOT},       {"S_AIM", S_AIM},
               {"S_SPARK1", S_SPARK1},     {"S_SPARK2", S_SPARK2},   {"S_STAR", S_STAR},
               {"S_MARKER", S_MARKER},     {"S_BOOM", S_BOOM},       {"S_CROWN", S_CROWN},
               {"S_TROPHY", S_TROPHY},     {"ARENA_W", 32},          {"ARENA_H", 26}};
  for (auto& n : names) fprintf(f, "%s = $%02X\n", n.name, n.value);
  fclose(f);
}

int main(int argc, char** argv) {
  if (argc != 2) {
    fprintf(stderr, "usage: zrq_gfxgen <output directory>\n");
    return 2;
  }
  // Both must be set before the first file is written, since writeFile and writeInclude build
  // their path from g_dir and writeFile names the tool in its error message.
  g_tool = "zrq_gfxgen";
  g_dir = argv[1];

  Image game(128, 16);
  drawGameTiles(&game);
  Bytes gameChr = planarTiles(game, 4);
  // The sheet has room for 32 tiles; the unused ones at the end are cut off.
  gameChr.resize(GAME_TILES * 32);
  writeFile("game.chr", gameChr);
  // Starting from zero makes entries that no palette function sets come out as black.
  uint16_t cgGame[256] = {};
  gamePalette(cgGame);
  Bytes pal;
  for (uint16_t c : cgGame) putWord(&pal, c);
  writeFile("game.pal", pal);

  Bytes bg1, bg2, col, frame, floor;
  buildArena(&bg1, &bg2, &col);
  writeFile("arena1.map", bg1);
  writeFile("arena2.map", bg2);
  writeFile("arena.col", col);
  buildFrameMaps(&frame, &floor);
  writeFile("frame.map", frame);
  writeFile("floor.map", floor);

  Image font2(128, 32);
  for (int ch = 0x20; ch < 0x60; ch++) drawGlyph(&font2, ch, ((ch - 0x20) % 16) * 8, ((ch - 0x20) / 16) * 8, 1, 2);
  writeFile("font.chr", planarTiles(font2, 2));

  Image title(128, 48);
  drawTitleTiles(&title);
  Bytes titleChr = planarTiles(title, 2);
  titleChr.resize(TITLE_TILES * 16);
  writeFile("title.chr", titleChr);
  // The four backgrounds of mode 0 use 4 * 32 = 128 colours. spritePalettes must not be called on
  // this array, as it writes from entry 129 upwards.
  uint16_t cgTitle[128] = {};
  titlePalette(cgTitle);
  // putWord appends, so without this the game palette would stay at the front of title.pal.
  pal.clear();
  for (uint16_t c : cgTitle) putWord(&pal, c);
  writeFile("title.pal", pal);
  Bytes logo, stars, hills;
  buildTitleMaps(&logo, &stars, &hills);
  writeFile("logo.map", logo);
  writeFile("stars.map", stars);
  writeFile("hills.map", hills);

  Bytes m7map, m7chr;
  uint16_t cgM7[128] = {};
  buildMode7(&m7map, &m7chr, cgM7);
  writeFile("m7.map", m7map);
  writeFile("m7.chr", m7chr);
  pal.clear();
  for (uint16_t c : cgM7) putWord(&pal, c);
  writeFile("m7.pal", pal);

  Image sheet(128, 128), letters(128, 128);
  drawSprites(&sheet, &letters);
  Bytes obj = planarTiles(sheet, 4);
  Bytes obj2 = planarTiles(letters, 4);
  // Each sheet is 256 tiles or 8192 bytes, so the letters begin at tile 256 of the file. The order
  // matters, because the S_ numbers count from the start of the first sheet.
  obj.insert(obj.end(), obj2.begin(), obj2.end());
  writeFile("obj.chr", obj);

  Bytes sine, circle;
  buildTables(&sine, &circle);
  writeFile("sine.bin", sine);
  writeFile("circle.bin", circle);
  writeInclude();
  return 0;
}

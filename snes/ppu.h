// Picture processor: video, colour and sprite memory, the register file at $2100-$213F, the latched
// counters, and a two-field picture buffer. Driven by the master clock one whole line at a time:
// ppu_handleFrameStart at line 0, ppu_runLine at cycle 512 of each visible line, ppu_checkOverscan at
// line 225, ppu_handleVblank when the blank starts. Registers take effect as soon as they are written.
#pragma once
#include <cstdint>

#include "statehandler.h"

struct Snes;
struct Ppu;

enum { ppu_pixelOutputFormatXBGR = 0, ppu_pixelOutputFormatBGRX = 1 };

Ppu* ppu_init(Snes* snes);
void ppu_free(Ppu* ppu);
void ppu_reset(Ppu* ppu);
void ppu_handleState(Ppu* ppu, StateHandler* sh);
void ppu_handleFrameStart(Ppu* ppu);
void ppu_runLine(Ppu* ppu, int line);
bool ppu_checkOverscan(Ppu* ppu);
void ppu_handleVblank(Ppu* ppu);
uint8_t ppu_read(Ppu* ppu, uint8_t adr);
void ppu_write(Ppu* ppu, uint8_t adr, uint8_t val);
void ppu_setPixelOutputFormat(Ppu* ppu, int pixelOutputFormat);
// Copies the finished frame into 512 x 480 pixels of 4 bytes (983,040 bytes).
void ppu_putPixels(Ppu* ppu, uint8_t* pixels);

enum { ppu_fieldRows = 239, ppu_rowBytes = 2048 };

struct BgLayer {
  uint16_t hScroll;     // $210D/$210F/$2111/$2113, 10 bits, in dots
  uint16_t vScroll;     // $210E/$2110/$2112/$2114, 10 bits, in lines
  bool tilemapWider;    // $2107-$210A bit 0: a second 32 x 32 map to the right
  bool tilemapHigher;   // $2107-$210A bit 1: a second map below
  uint16_t tilemapAdr;  // $2107-$210A, word address
  uint16_t tileAdr;     // $210B-$210C, word address of the character data
  bool bigTiles;        // $2105 bits 4-7: 16 x 16 tiles
  bool mosaicEnabled;   // $2106 bits 0-3
};

struct Layer {
  bool mainScreenEnabled;   // $212C
  bool subScreenEnabled;    // $212D
  bool mainScreenWindowed;  // $212E
  bool subScreenWindowed;   // $212F
};

struct WindowLayer {
  bool window1enabled;   // $2123-$2125
  bool window2enabled;
  bool window1inversed;
  bool window2inversed;
  uint8_t maskLogic;     // $212A-$212B: 0 OR, 1 AND, 2 XOR, 3 XNOR
};

// Where PpuColorCache.word holds each kind of output word.
enum { PPU_WORD_PLAIN = 0, PPU_WORD_FIXED_MATH = 256, PPU_WORD_BLACK = 512, PPU_WORD_BLACK_FIXED_MATH = 513 };

// The renderer's output word and parts of each CGRAM entry, with what they were made from.
struct PpuColorCache {
  // The pixel in the output format at the brightness below, by PPU_WORD_*: each colour as it is,
  // each after colour math with the fixed colour as mathKey gives it (the math of most lines, so
  // decided per colour once), and a blacked-out dot without and with that math.
  uint32_t word[2 * 256 + 2];
  uint32_t parts[256];  // red, green, blue in bits 0-4, 10-14, 20-24
  uint16_t of[256];     // the CGRAM entries they were made from
  uint32_t mathKey;     // fixed colour's parts, bit 30 subtract, bit 31 half
  // Each dot's effect in the final step by what it depends on (see ppu_effectIndex), and the colour
  // word it picks without a sub screen, for the registers effectKey packs (0xFFFFFFFF: none yet).
  uint8_t effect[128];
  uint32_t pick[128];
  uint32_t effectKey;
  uint8_t brightness;   // 0xFF: nothing made yet
  uint8_t format;       // the pixel format they were made for
};

// The sprite table as the renderer's range pass last saw it, and each line's sprites in range.
struct PpuSpriteCache {
  uint16_t oam[256];
  uint8_t highOam[32];
  uint8_t objSize;
  bool objInterlace;
  bool valid;
  uint64_t inRange[256][2];  // by (line - 1) and 0xFF: bit i for sprite i
};

struct Ppu {
  Snes* snes;
  uint16_t vram[0x8000];      // word-addressed; every access masks with 0x7FFF
  uint16_t vramPointer;       // $2116-$2117, word address before remapping
  bool vramIncrementOnHigh;   // $2115 bit 7: advance after the high byte
  uint16_t vramIncrement;     // $2115 bits 0-1: 1, 32 or 128 words
  uint8_t vramRemapMode;      // $2115 bits 2-3
  uint16_t vramReadBuffer;    // prefetched word for $2139-$213A
  uint16_t cgram[256];        // BGR555; bit 15 kept as written
  uint8_t cgramPointer;       // $2121
  bool cgramSecondWrite;      // next $2122/$213B access is the high byte
  uint8_t cgramBuffer;        // low byte held until the high byte is written
  uint16_t oam[256];          // low sprite table, two words a sprite
  uint8_t highOam[32];        // high sprite table, two bits a sprite
  uint8_t oamAdr;             // word address of the OAM port
  uint8_t oamAdrWritten;      // $2102
  bool oamInHigh;             // the OAM port addresses the high table
  bool oamInHighWritten;      // $2103 bit 0
  bool oamSecondWrite;        // next $2104/$2138 access is the second byte
  uint8_t oamBuffer;          // low byte held until the second byte of a word
  bool objPriority;           // $2103 bit 7: priority rotation
  uint16_t objTileAdr1;       // $2101, word address of the first sprite name table
  uint16_t objTileAdr2;       // $2101, word address of the second
  uint8_t objSize;            // $2101 bits 5-7
  uint8_t objPixelBuffer[256];     // CGRAM index 128-255 of the line's sprite pixel, 0 = none
  uint8_t objPriorityBuffer[256];  // priority 0-3 of that pixel
  bool timeOver;              // $213E bit 7: more than 34 slivers on a line this frame
  bool rangeOver;             // $213E bit 6: more than 32 sprites on a line this frame
  bool objInterlace;          // $2133 bit 1
  BgLayer bgLayer[4];
  uint8_t scrollPrev;         // latch shared by the scroll registers
  uint8_t scrollPrev2;        // second latch of the horizontal scrolls
  uint8_t mosaicSize;         // $2106 bits 4-7 plus 1, in dots
  uint8_t mosaicStartLine;    // line from which mosaic blocks count
  Layer layer[5];             // BG1-BG4, OBJ
  int16_t m7matrix[8];        // $211B-$2120, $210D-$210E: A B C D, centre X Y, offsets H V
  uint8_t m7prev;             // latch of the mode 7 registers
  bool m7largeField;          // $211A bit 7
  bool m7charFill;            // $211A bit 6
  bool m7xFlip;               // $211A bit 0
  bool m7yFlip;               // $211A bit 1
  bool m7extBg;               // $2133 bit 6
  int32_t m7startX;           // mode 7 position of the line's dot 0, 1/256 dots
  int32_t m7startY;
  WindowLayer windowLayer[6];  // BG1-BG4, OBJ, colour window
  uint8_t window1left;         // $2126, inclusive
  uint8_t window1right;        // $2127
  uint8_t window2left;         // $2128
  uint8_t window2right;        // $2129
  uint8_t clipMode;            // $2130 bits 6-7: main colour black 0 never, 1 outside, 2 inside, 3 always
  uint8_t preventMathMode;     // $2130 bits 4-5: no colour math 0 never, 1 outside, 2 inside, 3 always
  bool addSubscreen;           // $2130 bit 1
  bool subtractColor;          // $2131 bit 7
  bool halfColor;              // $2131 bit 6
  bool mathEnabled[6];         // $2131 bits 0-5: BG1-BG4, OBJ, backdrop
  uint8_t fixedColorR;         // $2132, 5 bits
  uint8_t fixedColorG;
  uint8_t fixedColorB;
  bool forcedBlank;            // $2100 bit 7
  uint8_t brightness;          // $2100 bits 0-3
  uint8_t mode;                // $2105 bits 0-2
  bool bg3priority;            // $2105 bit 3
  bool evenFrame;              // toggled at every frame start; picks the field drawn
  bool pseudoHires;            // $2133 bit 3
  bool overscan;               // $2133 bit 2
  bool frameOverscan;          // overscan latched at line 225
  bool interlace;              // $2133 bit 0
  bool frameInterlace;         // interlace latched at the vertical blank
  bool directColor;            // $2130 bit 0
  uint16_t hCount;             // $213C, latched dot counter, 9 bits
  uint16_t vCount;             // $213D, latched line counter, 9 bits
  bool hCountSecond;           // next $213C read gives the high bit
  bool vCountSecond;           // next $213D read gives the high bit
  bool countersLatched;        // $213F bit 6
  uint8_t ppu1openBus;         // last value of the first read group
  uint8_t ppu2openBus;         // last value of the second read group
  uint8_t pixelBuffer[2 * ppu_fieldRows * ppu_rowBytes];  // rows 0-238: even field, 239-477: odd
  uint8_t pixelOutputFormat;   // byte offset of blue within each 4-byte pixel
  PpuColorCache colors;        // the renderer's own, not part of the state
  PpuSpriteCache sprites;      // the same
};

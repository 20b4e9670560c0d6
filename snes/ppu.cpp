// Picture processor: registers, memories, frame hooks and the line renderer. The master clock calls
// ppu_runLine once per visible line; the line is drawn whole from the registers as they stand then.
// Entry points: ppu_init/ppu_free/ppu_reset/ppu_handleState, the frame hooks, ppu_read/ppu_write on
// the B bus, ppu_runLine, ppu_putPixels.
#include "ppu.h"

#include <array>
#include <cstdlib>
#include <cstring>

#include "snes.h"

// --- record, reset, state ---

Ppu* ppu_init(Snes* snes) {
  Ppu* ppu = (Ppu*)malloc(sizeof(Ppu));
  ppu->snes = snes;
  ppu->pixelOutputFormat = ppu_pixelOutputFormatBGRX;
  return ppu;
}

void ppu_free(Ppu* ppu) { free(ppu); }

void ppu_reset(Ppu* ppu) {
  Snes* snes = ppu->snes;
  uint8_t format = ppu->pixelOutputFormat;
  memset(ppu, 0, sizeof(Ppu));
  ppu->snes = snes;
  ppu->pixelOutputFormat = format;
  ppu->vramIncrement = 1;
  ppu->forcedBlank = true;
  ppu->mosaicSize = 1;
  ppu->mosaicStartLine = 1;
  ppu->colors.brightness = 0xFF;
  ppu->colors.effectKey = 0xFFFFFFFF;
}

// A state from outside may hold any byte: fields that index tables, divide or scale are brought back
// into the range the registers can produce.
static void ppu_sanitize(Ppu* ppu) {
  ppu->vramRemapMode &= 3;
  if (ppu->vramIncrement != 1 && ppu->vramIncrement != 32 && ppu->vramIncrement != 128) ppu->vramIncrement = 1;
  ppu->objSize &= 7;
  if (ppu->mosaicSize < 1 || ppu->mosaicSize > 16) ppu->mosaicSize = 1;
  ppu->clipMode &= 3;
  ppu->preventMathMode &= 3;
  ppu->fixedColorR &= 0x1F;
  ppu->fixedColorG &= 0x1F;
  ppu->fixedColorB &= 0x1F;
  ppu->brightness &= 0xF;
  ppu->mode &= 7;
  ppu->hCount &= 0x1FF;
  ppu->vCount &= 0x1FF;
  for (int i = 4; i < 8; i++) ppu->m7matrix[i] &= 0x1FFF;
  for (BgLayer& bg : ppu->bgLayer) {
    bg.hScroll &= 0x3FF;
    bg.vScroll &= 0x3FF;
  }
  for (WindowLayer& wl : ppu->windowLayer) wl.maskLogic &= 3;
  for (uint8_t& p : ppu->objPriorityBuffer) p &= 3;
}

void ppu_handleState(Ppu* ppu, StateHandler* sh) {
  sh_handleBools(sh, &ppu->vramIncrementOnHigh, &ppu->cgramSecondWrite, &ppu->oamInHigh, &ppu->oamInHighWritten,
                 &ppu->oamSecondWrite, &ppu->objPriority, &ppu->timeOver, &ppu->rangeOver, &ppu->objInterlace,
                 &ppu->m7largeField, &ppu->m7charFill, &ppu->m7xFlip, &ppu->m7yFlip, &ppu->m7extBg,
                 &ppu->addSubscreen, &ppu->subtractColor, &ppu->halfColor, &ppu->mathEnabled[0],
                 &ppu->mathEnabled[1], &ppu->mathEnabled[2], &ppu->mathEnabled[3], &ppu->mathEnabled[4],
                 &ppu->mathEnabled[5], &ppu->forcedBlank, &ppu->bg3priority, &ppu->evenFrame, &ppu->pseudoHires,
                 &ppu->overscan, &ppu->frameOverscan, &ppu->interlace, &ppu->frameInterlace, &ppu->directColor,
                 &ppu->hCountSecond, &ppu->vCountSecond, &ppu->countersLatched, nullptr);
  sh_handleBytes(sh, &ppu->vramRemapMode, &ppu->cgramPointer, &ppu->cgramBuffer, &ppu->oamAdr, &ppu->oamAdrWritten,
                 &ppu->oamBuffer, &ppu->objSize, &ppu->scrollPrev, &ppu->scrollPrev2, &ppu->mosaicSize,
                 &ppu->mosaicStartLine, &ppu->m7prev, &ppu->window1left, &ppu->window1right, &ppu->window2left,
                 &ppu->window2right, &ppu->clipMode, &ppu->preventMathMode, &ppu->fixedColorR, &ppu->fixedColorG,
                 &ppu->fixedColorB, &ppu->brightness, &ppu->mode, &ppu->ppu1openBus, &ppu->ppu2openBus, nullptr);
  sh_handleWords(sh, &ppu->vramPointer, &ppu->vramIncrement, &ppu->vramReadBuffer, &ppu->objTileAdr1,
                 &ppu->objTileAdr2, &ppu->hCount, &ppu->vCount, nullptr);
  int16_t* m = ppu->m7matrix;
  sh_handleWordsS(sh, &m[0], &m[1], &m[2], &m[3], &m[4], &m[5], &m[6], &m[7], nullptr);
  sh_handleIntsS(sh, &ppu->m7startX, &ppu->m7startY, nullptr);
  for (BgLayer& bg : ppu->bgLayer) {
    sh_handleBools(sh, &bg.tilemapWider, &bg.tilemapHigher, &bg.bigTiles, &bg.mosaicEnabled, nullptr);
    sh_handleWords(sh, &bg.hScroll, &bg.vScroll, &bg.tilemapAdr, &bg.tileAdr, nullptr);
  }
  for (Layer& l : ppu->layer) {
    sh_handleBools(sh, &l.mainScreenEnabled, &l.subScreenEnabled, &l.mainScreenWindowed, &l.subScreenWindowed,
                   nullptr);
  }
  for (WindowLayer& wl : ppu->windowLayer) {
    sh_handleBools(sh, &wl.window1enabled, &wl.window1inversed, &wl.window2enabled, &wl.window2inversed, nullptr);
    sh_handleBytes(sh, &wl.maskLogic, nullptr);
  }
  sh_handleWordArray(sh, ppu->vram, 0x8000);
  sh_handleWordArray(sh, ppu->cgram, 256);
  sh_handleWordArray(sh, ppu->oam, 256);
  sh_handleByteArray(sh, ppu->highOam, 32);
  sh_handleByteArray(sh, ppu->objPixelBuffer, 256);
  sh_handleByteArray(sh, ppu->objPriorityBuffer, 256);
  if (!sh->saving) ppu_sanitize(ppu);
}

// --- frame hooks and output ---

void ppu_handleFrameStart(Ppu* ppu) {
  ppu->evenFrame = !ppu->evenFrame;
  ppu->mosaicStartLine = 1;
  ppu->timeOver = false;
  ppu->rangeOver = false;
}

bool ppu_checkOverscan(Ppu* ppu) {
  ppu->frameOverscan = ppu->overscan;
  return ppu->frameOverscan;
}

void ppu_handleVblank(Ppu* ppu) {
  if (!ppu->forcedBlank) {
    ppu->oamAdr = ppu->oamAdrWritten;
    ppu->oamInHigh = ppu->oamInHighWritten;
    ppu->oamSecondWrite = false;
  }
  ppu->frameInterlace = ppu->interlace;
}

void ppu_setPixelOutputFormat(Ppu* ppu, int pixelOutputFormat) {
  // The renderer's byte offsets stay inside the picture only for the two formats.
  ppu->pixelOutputFormat =
      pixelOutputFormat == ppu_pixelOutputFormatXBGR ? ppu_pixelOutputFormatXBGR : ppu_pixelOutputFormatBGRX;
}

void ppu_putPixels(Ppu* ppu, uint8_t* pixels) {
  const int lines = ppu->frameOverscan ? 239 : 224;
  const int base = ppu->frameOverscan ? 2 : 16;
  for (int y = 0; y < lines; y++) {
    int first = ppu->frameInterlace || ppu->evenFrame ? y : ppu_fieldRows + y;
    int second = ppu->frameInterlace ? ppu_fieldRows + y : first;
    memcpy(pixels + (base + 2 * y) * ppu_rowBytes, ppu->pixelBuffer + first * ppu_rowBytes, ppu_rowBytes);
    memcpy(pixels + (base + 2 * y + 1) * ppu_rowBytes, ppu->pixelBuffer + second * ppu_rowBytes, ppu_rowBytes);
  }
  memset(pixels, 0, 2 * ppu_rowBytes);
  if (!ppu->frameOverscan) {
    memset(pixels + 2 * ppu_rowBytes, 0, 14 * ppu_rowBytes);
    memset(pixels + 464 * ppu_rowBytes, 0, 16 * ppu_rowBytes);
  }
}

// --- register ports ---

static uint16_t ppu_getVramRemap(const Ppu* ppu) {
  uint16_t p = ppu->vramPointer;
  switch (ppu->vramRemapMode) {
    case 1: p = (p & 0xFF00) | ((p & 0x1F) << 3) | ((p >> 5) & 7); break;
    case 2: p = (p & 0xFE00) | ((p & 0x3F) << 3) | ((p >> 6) & 7); break;
    case 3: p = (p & 0xFC00) | ((p & 0x7F) << 3) | ((p >> 7) & 7); break;
  }
  return p & 0x7FFF;
}

// The console refills the read buffer from the current pointer before it advances.
static void ppu_vramPrefetchAndAdvance(Ppu* ppu) {
  ppu->vramReadBuffer = ppu->vram[ppu_getVramRemap(ppu)];
  ppu->vramPointer += ppu->vramIncrement;
}

// One byte of the word at the remapped pointer; the pointer advances after the byte $2115 names.
static void ppu_writeVram(Ppu* ppu, bool high, uint8_t val) {
  uint16_t* word = &ppu->vram[ppu_getVramRemap(ppu)];
  *word = high ? (uint16_t)((*word & 0x00FF) | (val << 8)) : (uint16_t)((*word & 0xFF00) | val);
  if (ppu->vramIncrementOnHigh == high) ppu->vramPointer += ppu->vramIncrement;
}

static void ppu_advanceOam(Ppu* ppu) {
  ppu->oamAdr++;
  if (ppu->oamAdr == 0) ppu->oamInHigh = !ppu->oamInHigh;
}

static int ppu_highOamIndex(const Ppu* ppu) { return ((ppu->oamAdr << 1) & 0x1E) | (ppu->oamSecondWrite ? 1 : 0); }

static void ppu_writeOam(Ppu* ppu, uint8_t val) {
  if (ppu->oamInHigh) {
    ppu->highOam[ppu_highOamIndex(ppu)] = val;
    if (ppu->oamSecondWrite) ppu_advanceOam(ppu);
  } else if (!ppu->oamSecondWrite) {
    ppu->oamBuffer = val;
  } else {
    ppu->oam[ppu->oamAdr] = (val << 8) | ppu->oamBuffer;
    ppu_advanceOam(ppu);
  }
  ppu->oamSecondWrite = !ppu->oamSecondWrite;
}

static uint8_t ppu_readOam(Ppu* ppu) {
  uint8_t ret;
  if (ppu->oamInHigh) {
    ret = ppu->highOam[ppu_highOamIndex(ppu)];
  } else {
    ret = ppu->oamSecondWrite ? ppu->oam[ppu->oamAdr] >> 8 : ppu->oam[ppu->oamAdr] & 0xFF;
  }
  if (ppu->oamSecondWrite) ppu_advanceOam(ppu);
  ppu->oamSecondWrite = !ppu->oamSecondWrite;
  return ret;
}

static void ppu_writeHScroll(Ppu* ppu, int bg, uint8_t val) {
  ppu->bgLayer[bg].hScroll = ((val & 3) << 8) | (ppu->scrollPrev & 0xF8) | (ppu->scrollPrev2 & 7);
  ppu->scrollPrev = val;
  ppu->scrollPrev2 = val;
}

static void ppu_writeVScroll(Ppu* ppu, int bg, uint8_t val) {
  ppu->bgLayer[bg].vScroll = ((val & 3) << 8) | ppu->scrollPrev;
  ppu->scrollPrev = val;
}

static void ppu_writeM7(Ppu* ppu, int index, uint8_t val, uint16_t mask) {
  ppu->m7matrix[index] = (int16_t)(((val << 8) | ppu->m7prev) & mask);
  ppu->m7prev = val;
}

// A nibble of $2123-$2125, from its lowest bit: inverse 1, enable 1, inverse 2, enable 2.
static void ppu_writeWindowNibble(Ppu* ppu, int layer, uint8_t nibble) {
  WindowLayer* wl = &ppu->windowLayer[layer];
  wl->window1inversed = nibble & 1;
  wl->window1enabled = nibble & 2;
  wl->window2inversed = nibble & 4;
  wl->window2enabled = nibble & 8;
}

void ppu_write(Ppu* ppu, uint8_t adr, uint8_t val) {
  switch (adr) {
    case 0x00:
      ppu->forcedBlank = val & 0x80;
      ppu->brightness = val & 0xF;
      break;
    case 0x01:
      ppu->objSize = val >> 5;
      ppu->objTileAdr1 = (val & 7) << 13;
      ppu->objTileAdr2 = (uint16_t)(ppu->objTileAdr1 + ((((val >> 3) & 3) + 1) << 12));
      break;
    case 0x02:
      ppu->oamAdr = val;
      ppu->oamAdrWritten = val;
      ppu->oamInHigh = ppu->oamInHighWritten;
      ppu->oamSecondWrite = false;
      break;
    case 0x03:
      ppu->oamInHigh = val & 1;
      ppu->oamInHighWritten = val & 1;
      ppu->objPriority = val & 0x80;
      ppu->oamAdr = ppu->oamAdrWritten;
      ppu->oamSecondWrite = false;
      break;
    case 0x04: ppu_writeOam(ppu, val); break;
    case 0x05:
      ppu->mode = val & 7;
      ppu->bg3priority = val & 8;
      for (int i = 0; i < 4; i++) ppu->bgLayer[i].bigTiles = val & (0x10 << i);
      break;
    case 0x06:
      for (int i = 0; i < 4; i++) ppu->bgLayer[i].mosaicEnabled = val & (1 << i);
      ppu->mosaicSize = (val >> 4) + 1;
      ppu->mosaicStartLine = ppu->snes->vPos & 0xFF;
      break;
    case 0x07: case 0x08: case 0x09: case 0x0A: {
      BgLayer* bg = &ppu->bgLayer[adr - 0x07];
      bg->tilemapWider = val & 1;
      bg->tilemapHigher = val & 2;
      bg->tilemapAdr = (val >> 2) << 10;
      break;
    }
    case 0x0B: case 0x0C: {
      int bg = (adr - 0x0B) * 2;
      ppu->bgLayer[bg].tileAdr = (val & 0xF) << 12;
      ppu->bgLayer[bg + 1].tileAdr = (val >> 4) << 12;
      break;
    }
    case 0x0D:
      ppu_writeM7(ppu, 6, val, 0x1FFF);
      ppu_writeHScroll(ppu, 0, val);
      break;
    case 0x0E:
      ppu_writeM7(ppu, 7, val, 0x1FFF);
      ppu_writeVScroll(ppu, 0, val);
      break;
    case 0x0F: case 0x11: case 0x13: ppu_writeHScroll(ppu, (adr - 0x0D) / 2, val); break;
    case 0x10: case 0x12: case 0x14: ppu_writeVScroll(ppu, (adr - 0x0E) / 2, val); break;
    case 0x15: {
      static const uint16_t increments[4] = {1, 32, 128, 128};
      ppu->vramIncrement = increments[val & 3];
      ppu->vramRemapMode = (val >> 2) & 3;
      ppu->vramIncrementOnHigh = val & 0x80;
      break;
    }
    case 0x16:
      ppu->vramPointer = (ppu->vramPointer & 0xFF00) | val;
      ppu->vramReadBuffer = ppu->vram[ppu_getVramRemap(ppu)];
      break;
    case 0x17:
      ppu->vramPointer = (ppu->vramPointer & 0x00FF) | (val << 8);
      ppu->vramReadBuffer = ppu->vram[ppu_getVramRemap(ppu)];
      break;
    case 0x18: ppu_writeVram(ppu, false, val); break;
    case 0x19: ppu_writeVram(ppu, true, val); break;
    case 0x1A:
      ppu->m7largeField = val & 0x80;
      ppu->m7charFill = val & 0x40;
      ppu->m7yFlip = val & 2;
      ppu->m7xFlip = val & 1;
      break;
    case 0x1B: case 0x1C: case 0x1D: case 0x1E: ppu_writeM7(ppu, adr - 0x1B, val, 0xFFFF); break;
    case 0x1F: case 0x20: ppu_writeM7(ppu, adr - 0x1B, val, 0x1FFF); break;
    case 0x21:
      ppu->cgramPointer = val;
      ppu->cgramSecondWrite = false;
      break;
    case 0x22:
      if (!ppu->cgramSecondWrite) {
        ppu->cgramBuffer = val;
      } else {
        ppu->cgram[ppu->cgramPointer++] = (val << 8) | ppu->cgramBuffer;
      }
      ppu->cgramSecondWrite = !ppu->cgramSecondWrite;
      break;
    case 0x23: case 0x24: case 0x25: {
      int layer = (adr - 0x23) * 2;
      ppu_writeWindowNibble(ppu, layer, val & 0xF);
      ppu_writeWindowNibble(ppu, layer + 1, val >> 4);
      break;
    }
    case 0x26: ppu->window1left = val; break;
    case 0x27: ppu->window1right = val; break;
    case 0x28: ppu->window2left = val; break;
    case 0x29: ppu->window2right = val; break;
    case 0x2A:
      for (int i = 0; i < 4; i++) ppu->windowLayer[i].maskLogic = (val >> (2 * i)) & 3;
      break;
    case 0x2B:
      ppu->windowLayer[4].maskLogic = val & 3;
      ppu->windowLayer[5].maskLogic = (val >> 2) & 3;
      break;
    case 0x2C: for (int i = 0; i < 5; i++) ppu->layer[i].mainScreenEnabled = val & (1 << i); break;
    case 0x2D: for (int i = 0; i < 5; i++) ppu->layer[i].subScreenEnabled = val & (1 << i); break;
    case 0x2E: for (int i = 0; i < 5; i++) ppu->layer[i].mainScreenWindowed = val & (1 << i); break;
    case 0x2F: for (int i = 0; i < 5; i++) ppu->layer[i].subScreenWindowed = val & (1 << i); break;
    case 0x30:
      ppu->directColor = val & 1;
      ppu->addSubscreen = val & 2;
      ppu->preventMathMode = (val >> 4) & 3;
      ppu->clipMode = (val >> 6) & 3;
      break;
    case 0x31:
      for (int i = 0; i < 6; i++) ppu->mathEnabled[i] = val & (1 << i);
      ppu->halfColor = val & 0x40;
      ppu->subtractColor = val & 0x80;
      break;
    case 0x32:
      if (val & 0x20) ppu->fixedColorR = val & 0x1F;
      if (val & 0x40) ppu->fixedColorG = val & 0x1F;
      if (val & 0x80) ppu->fixedColorB = val & 0x1F;
      break;
    case 0x33:
      ppu->interlace = val & 1;
      ppu->objInterlace = val & 2;
      ppu->overscan = val & 4;
      ppu->pseudoHires = val & 8;
      ppu->m7extBg = val & 0x40;
      break;
    default: break;
  }
}

// Write-only registers that answer with the first group's last value; the rest of $2100-$2133
// answer with the processor's data bus.
static constexpr uint64_t ppu1OpenBusRegs = [] {
  const int regs[] = {0x04, 0x05, 0x06, 0x08, 0x09, 0x0A, 0x14, 0x15, 0x16,
                      0x18, 0x19, 0x1A, 0x24, 0x25, 0x26, 0x28, 0x29, 0x2A};
  uint64_t mask = 0;
  for (int r : regs) mask |= 1ull << r;
  return mask;
}();

// A 9-bit counter read as two bytes; the high bit shares its byte with the second group's open bus.
static uint8_t ppu_readCounter(Ppu* ppu, uint16_t count, bool* second) {
  uint8_t ret = *second ? (ppu->ppu2openBus & 0xFE) | ((count >> 8) & 1) : count & 0xFF;
  *second = !*second;
  return ret;
}

uint8_t ppu_read(Ppu* ppu, uint8_t adr) {
  Snes* snes = ppu->snes;
  uint8_t ret;
  switch (adr) {
    case 0x34: case 0x35: case 0x36: {
      int32_t product = ppu->m7matrix[0] * (int8_t)((uint16_t)ppu->m7matrix[1] >> 8);
      ret = (uint8_t)(product >> (8 * (adr - 0x34)));
      ppu->ppu1openBus = ret;
      return ret;
    }
    case 0x37:
      ppu->hCount = snes->hPos >> 2;
      ppu->vCount = snes->vPos & 0x1FF;
      ppu->countersLatched = true;
      return snes->openBus;
    case 0x38:
      ret = ppu_readOam(ppu);
      ppu->ppu1openBus = ret;
      return ret;
    case 0x39:
      ret = ppu->vramReadBuffer & 0xFF;
      if (!ppu->vramIncrementOnHigh) ppu_vramPrefetchAndAdvance(ppu);
      ppu->ppu1openBus = ret;
      return ret;
    case 0x3A:
      ret = ppu->vramReadBuffer >> 8;
      if (ppu->vramIncrementOnHigh) ppu_vramPrefetchAndAdvance(ppu);
      ppu->ppu1openBus = ret;
      return ret;
    case 0x3B: {
      uint16_t color = ppu->cgram[ppu->cgramPointer];
      if (!ppu->cgramSecondWrite) {
        ret = color & 0xFF;
      } else {
        ret = (ppu->ppu2openBus & 0x80) | ((color >> 8) & 0x7F);
        ppu->cgramPointer++;
      }
      ppu->cgramSecondWrite = !ppu->cgramSecondWrite;
      ppu->ppu2openBus = ret;
      return ret;
    }
    case 0x3C:
      ret = ppu_readCounter(ppu, ppu->hCount, &ppu->hCountSecond);
      ppu->ppu2openBus = ret;
      return ret;
    case 0x3D:
      ret = ppu_readCounter(ppu, ppu->vCount, &ppu->vCountSecond);
      ppu->ppu2openBus = ret;
      return ret;
    case 0x3E:
      ret = (ppu->timeOver << 7) | (ppu->rangeOver << 6) | (ppu->ppu1openBus & 0x10) | 1;
      ppu->ppu1openBus = ret;
      return ret;
    case 0x3F:
      ret = (ppu->evenFrame << 7) | (ppu->countersLatched << 6) | (ppu->ppu2openBus & 0x20) |
            (snes->palTiming << 4) | 3;
      ppu->countersLatched = false;
      ppu->hCountSecond = false;
      ppu->vCountSecond = false;
      ppu->ppu2openBus = ret;
      return ret;
    default:
      if (adr < 0x34 && (ppu1OpenBusRegs >> adr) & 1) return ppu->ppu1openBus;
      return snes->openBus;
  }
}

// --- line renderer ---

// Layer identifiers: 0-3 BG1-BG4, 4 OBJ, 5 backdrop.
static constexpr int LAYER_OBJ = 4, LAYER_BACKDROP = 5;

static const uint8_t spriteSizes[8][2] = {{8, 16}, {8, 32}, {8, 64}, {16, 32}, {16, 64}, {32, 64}, {16, 32}, {16, 32}};

// Rows: modes 0-7, then 8 for mode 1 with BG3 in front, 9 for mode 7 with EXTBG. 5: not shown; 7: EXTBG.
static const uint8_t bitDepthsPerMode[10][4] = {
    {2, 2, 2, 2}, {4, 4, 2, 5}, {4, 4, 5, 5}, {8, 4, 5, 5}, {8, 2, 5, 5},
    {4, 2, 5, 5}, {4, 5, 5, 5}, {8, 5, 5, 5}, {4, 4, 2, 5}, {8, 7, 5, 5},
};

// Layer order per row, front to back, as (layer, priority); entries past a row's count are unused.
static const uint8_t layersPerMode[10][12] = {
    {4, 0, 1, 4, 0, 1, 4, 2, 3, 4, 2, 3},  // 0
    {4, 0, 1, 4, 0, 1, 4, 2, 4, 2, 5, 5},  // 1
    {4, 0, 4, 1, 4, 0, 4, 1, 5, 5, 5, 5},  // 2
    {4, 0, 4, 1, 4, 0, 4, 1, 5, 5, 5, 5},  // 3
    {4, 0, 4, 1, 4, 0, 4, 1, 5, 5, 5, 5},  // 4
    {4, 0, 4, 1, 4, 0, 4, 1, 5, 5, 5, 5},  // 5
    {4, 0, 4, 4, 0, 4, 5, 5, 5, 5, 5, 5},  // 6
    {4, 4, 4, 0, 4, 5, 5, 5, 5, 5, 5, 5},  // 7
    {2, 4, 0, 1, 4, 0, 1, 4, 4, 2, 5, 5},  // 1, BG3 in front
    {4, 4, 1, 4, 0, 4, 1, 5, 5, 5, 5, 5},  // 7, EXTBG
};
static const uint8_t prioritysPerMode[10][12] = {
    {3, 1, 1, 2, 0, 0, 1, 1, 1, 0, 0, 0},  // 0
    {3, 1, 1, 2, 0, 0, 1, 1, 0, 0, 5, 5},  // 1
    {3, 1, 2, 1, 1, 0, 0, 0, 5, 5, 5, 5},  // 2
    {3, 1, 2, 1, 1, 0, 0, 0, 5, 5, 5, 5},  // 3
    {3, 1, 2, 1, 1, 0, 0, 0, 5, 5, 5, 5},  // 4
    {3, 1, 2, 1, 1, 0, 0, 0, 5, 5, 5, 5},  // 5
    {3, 1, 2, 1, 0, 0, 5, 5, 5, 5, 5, 5},  // 6
    {3, 2, 1, 0, 0, 5, 5, 5, 5, 5, 5, 5},  // 7
    {1, 3, 1, 1, 2, 0, 0, 1, 0, 0, 5, 5},  // 1, BG3 in front
    {3, 2, 1, 1, 0, 0, 0, 5, 5, 5, 5, 5},  // 7, EXTBG
};
static const uint8_t layerCountPerMode[10] = {12, 10, 8, 8, 8, 8, 6, 5, 10, 7};
static_assert(sizeof(layersPerMode) == sizeof(prioritysPerMode));
static_assert(sizeof(layersPerMode) / sizeof(layersPerMode[0]) == sizeof(layerCountPerMode));

// 5-bit component to the stored 8-bit value, for each brightness.
static constexpr auto brightnessTable = [] {
  std::array<std::array<uint8_t, 32>, 16> t{};
  for (int b = 0; b < 16; b++)
    for (int c = 0; c < 32; c++) t[b][c] = (uint8_t)(((c << 3) | (c >> 2)) * b / 15);
  return t;
}();

// Each bit of a character plane byte moved to the low bit of its dot's byte lane (leftmost dot in
// lane 0), so that the planes of a row combine into eight pixels with shifts and ors; [1] for a
// row flipped horizontally (rightmost dot in lane 0).
static constexpr auto planeSpread = [] {
  std::array<std::array<uint64_t, 256>, 2> t{};
  for (int b = 0; b < 256; b++)
    for (int i = 0; i < 8; i++)
      if (b >> i & 1) {
        t[0][b] |= 1ull << (8 * (7 - i));
        t[1][b] |= 1ull << (8 * i);
      }
  return t;
}();

// The pixels of one character row, dot k in byte lane k (flipped: dot 7 - k), from its first plane
// word at adr; the words of planes 2-3, 4-5 and 6-7 lie 8, 16 and 24 further.
static inline uint64_t ppu_charRow(const Ppu* ppu, int adr, int depth, bool flip) {
  const uint64_t* spread = planeSpread[flip].data();
  uint16_t w = ppu->vram[adr & 0x7FFF];
  uint64_t pixels = spread[w & 0xFF] | spread[w >> 8] << 1;
  for (int plane = 2; plane < depth; plane += 2) {
    w = ppu->vram[(adr + 4 * plane) & 0x7FFF];
    pixels |= spread[w & 0xFF] << plane | spread[w >> 8] << (plane + 1);
  }
  return pixels;
}

// Line buffers hold one dot per entry: the colour value (bits 0-11, palette included) with the
// priority in bits 12-13. A transparent dot holds PPU_CLEAR, whose priority field no order has.
static constexpr uint16_t PPU_CLEAR = 0x8000;

// Whether a layer's window covers a dot that lies inside window 1 or not (in1) and window 2 or not.
static bool ppu_getWindowState(const WindowLayer* wl, bool in1, bool in2) {
  if (!wl->window1enabled && !wl->window2enabled) return false;
  bool w1 = in1 != wl->window1inversed;
  bool w2 = in2 != wl->window2inversed;
  if (!wl->window2enabled) return w1;
  if (!wl->window1enabled) return w2;
  switch (wl->maskLogic) {
    case 0: return w1 || w2;
    case 1: return w1 && w2;
    case 2: return w1 != w2;
    default: return w1 == w2;
  }
}

// Which sprites are in range on each line, made again only when the sprite table or the size
// registers differ from what the cache was made from (the table is compared, since DMA, the port and
// tests all write it).
static const PpuSpriteCache* ppu_spritesInRange(Ppu* ppu) {
  PpuSpriteCache* cache = &ppu->sprites;
  if (cache->valid && cache->objSize == ppu->objSize && cache->objInterlace == ppu->objInterlace &&
      memcmp(cache->oam, ppu->oam, sizeof(ppu->oam)) == 0 && memcmp(cache->highOam, ppu->highOam, sizeof(ppu->highOam)) == 0) {
    return cache;
  }
  memcpy(cache->oam, ppu->oam, sizeof(ppu->oam));
  memcpy(cache->highOam, ppu->highOam, sizeof(ppu->highOam));
  cache->objSize = ppu->objSize;
  cache->objInterlace = ppu->objInterlace;
  cache->valid = true;
  memset(cache->inRange, 0, sizeof(cache->inRange));
  for (int index = 0; index < 128; index++) {
    int y = ppu->oam[index * 2] >> 8;
    int highBits = ppu->highOam[index >> 2] >> (2 * (index & 3));
    int size = spriteSizes[ppu->objSize][(highBits >> 1) & 1];
    int height = ppu->objInterlace ? size / 2 : size;
    int x = (ppu->oam[index * 2] & 0xFF) | ((highBits & 1) << 8);
    if (x > 255 && x - 512 <= -size) continue;
    // In range where ((line - 1 - y) and 0xFF) < height.
    for (int row = 0; row < height; row++) cache->inRange[(y + row) & 0xFF][index >> 6] |= 1ull << (index & 63);
  }
  return cache;
}

// Whether any sprite is in range on the line (only then can one show there).
static bool ppu_evaluateSprites(Ppu* ppu, int line) {
  uint8_t list[32];
  int count = 0;
  const int start = ppu->objPriority ? ppu->oamAdr >> 1 : 0;
  const int y0 = line - 1;
  const uint64_t* inRange = ppu_spritesInRange(ppu)->inRange[y0 & 0xFF];
  // The sprites in range in the order from the start index, wrapping from 127 to 0.
  bool over = false;
  for (int pass = 0; pass < 2 && !over; pass++) {
    const int from = pass == 0 ? start : 0, to = pass == 0 ? 128 : start;
    for (int word = from >> 6; word < 2 && word * 64 < to; word++) {
      uint64_t bits = inRange[word];
      if (from > word * 64) bits &= ~0ull << (from - word * 64);
      if (to < word * 64 + 64) bits &= (1ull << (to - word * 64)) - 1;
      for (; bits; bits &= bits - 1) {
        if (count == 32) {
          over = ppu->rangeOver = true;
          break;
        }
        list[count++] = (uint8_t)(word * 64 + __builtin_ctzll(bits));
      }
      if (over) break;
    }
  }
  // Drawn from the last found to the first, so that the first found shows where sprites overlap.
  int slivers = 0;
  for (int i = count - 1; i >= 0; i--) {
    int s = list[i];
    int highBits = ppu->highOam[s >> 2] >> (2 * (s & 3));
    int size = spriteSizes[ppu->objSize][(highBits >> 1) & 1];
    int x = (ppu->oam[s * 2] & 0xFF) | ((highBits & 1) << 8);
    if (x > 255) x -= 512;
    int y = ppu->oam[s * 2] >> 8;
    uint16_t attr = ppu->oam[s * 2 + 1];
    bool hFlip = attr & 0x4000;
    int row = (y0 - y) & 0xFF;
    if (ppu->objInterlace) row = row * 2 + (ppu->evenFrame ? 0 : 1);
    if (attr & 0x8000) row = size - 1 - row;
    uint16_t base = (attr & 0x100) ? ppu->objTileAdr2 : ppu->objTileAdr1;
    int tile = attr & 0xFF;
    int colorBase = 0x80 + 16 * ((attr >> 9) & 7);
    uint8_t priority = (attr >> 12) & 3;
    for (int c = 0; c < size; c += 8) {
      int sx = x + c;
      if (sx < -7 || sx > 255) continue;
      if (++slivers > 34) {
        ppu->timeOver = true;
        return true;
      }
      int column = hFlip ? size - 1 - c : c;
      int tileNum = ((((tile >> 4) + (row >> 3)) & 15) << 4) | (((tile & 15) + (column >> 3)) & 15);
      const uint64_t pixels = ppu_charRow(ppu, base + tileNum * 16 + (row & 7), 4, hFlip);
      const int kEnd = sx > 248 ? 256 - sx : 8;
      for (int k = sx < 0 ? -sx : 0; k < kEnd; k++) {
        int pixel = (pixels >> (8 * k)) & 0xF;
        if (pixel) {
          ppu->objPixelBuffer[sx + k] = colorBase + pixel;
          ppu->objPriorityBuffer[sx + k] = priority;
        }
      }
    }
  }
  return count > 0;
}

// Low 13 bits as a signed number.
static inline int ppu_s13(int v) { return (v & 0x1FFF) - ((v & 0x1000) ? 0x2000 : 0); }
static inline int ppu_m7clip(int d) { return (d & 0x2000) ? (d | ~0x3FF) : (d & 0x3FF); }
static inline int ppu_m7product(int a, int b) { return (a * b) & ~63; }

static void ppu_calculateMode7Starts(Ppu* ppu, int line) {
  const int16_t* m = ppu->m7matrix;
  int cx = ppu_s13(m[4]);
  int cy = ppu_s13(m[5]);
  int h = ppu_m7clip(ppu_s13(m[6]) - cx);
  int v = ppu_m7clip(ppu_s13(m[7]) - cy);
  int y = line;
  if (ppu->bgLayer[0].mosaicEnabled && ppu->mosaicSize > 1) y = line - (line - ppu->mosaicStartLine) % ppu->mosaicSize;
  if (ppu->m7yFlip) y = 255 - y;
  y &= 0xFF;
  ppu->m7startX = cx * 256 + ppu_m7product(m[0], h) + ppu_m7product(m[1], v) + ppu_m7product(m[1], y);
  ppu->m7startY = cy * 256 + ppu_m7product(m[2], h) + ppu_m7product(m[3], v) + ppu_m7product(m[3], y);
}

// Narrows [*lo, *hi] to the dots x where p + d * x, a field coordinate in 1/256 dots, lies inside
// the 1,024-dot field.
static void ppu_m7narrow(int p, int d, int* lo, int* hi) {
  const int top = (1024 << 8) - 1;
  if (d < 0) p = top - p, d = -d;  // the mirrored coordinate is inside exactly where p is
  if (d == 0) {
    if (p < 0 || p > top) *hi = -1;
    return;
  }
  const int first = p >= 0 ? 0 : (-p + d - 1) / d;  // smallest x with p + d * x >= 0
  const int last = top - p >= 0 ? (top - p) / d : -1;  // largest x with p + d * x <= top
  if (first > *lo) *lo = first;
  if (last < *hi) *hi = last;
}

// The map word and the character row offset of every dot of a mode 7 line, from the field
// position (px, py) of dot 0 and the step (dx, dy) per dot; the map wraps at 128 tiles, which
// inside the field changes nothing. Plain arithmetic over all 256 dots, so that the compiler makes
// it vector code; the memory reads follow in a second pass.
static void ppu_mode7Indices(int px, int py, int dx, int dy, uint32_t* __restrict map, uint32_t* __restrict fine) {
  for (int x = 0; x < 256; x++, px += dx, py += dy) {
    map[x] = (uint32_t)(((py >> 4) & 0x3F80) | ((px >> 11) & 127));
    fine[x] = (uint32_t)(((py >> 5) & 0x38) | ((px >> 8) & 7));
  }
}

// The mode 7 character pixels of the line's 256 dots, before mosaic; 0 is transparent. The field
// position is linear in the dot, so a large field is tested once for the stretch of dots inside it
// rather than at every dot.
static void ppu_getPixelForMode7(const Ppu* ppu, uint8_t* __restrict out) {
  const int a = ppu->m7matrix[0], c = ppu->m7matrix[2];
  const bool flip = ppu->m7xFlip;  // dot x shows column 255 - x
  const int dx = flip ? -a : a, dy = flip ? -c : c;
  const int px = ppu->m7startX + (flip ? 255 * a : 0);
  const int py = ppu->m7startY + (flip ? 255 * c : 0);
  uint32_t map[256], fine[256];
  ppu_mode7Indices(px, py, dx, dy, map, fine);
  const uint16_t* vram = ppu->vram;
  int lo = 0, hi = 255;
  if (ppu->m7largeField) {
    ppu_m7narrow(px, dx, &lo, &hi);
    ppu_m7narrow(py, dy, &lo, &hi);
    if (lo > hi) lo = 256, hi = 255;  // no dot inside: the whole line is the outside before it
  }
#pragma GCC unroll 4
  for (int x = lo; x <= hi; x++) out[x] = (uint8_t)(vram[(vram[map[x]] & 0xFF) << 6 | fine[x]] >> 8);
  // Outside a large field: character 0 with the fill set, else transparent.
  if (ppu->m7charFill) {
    for (int x = 0; x < lo; x++) out[x] = (uint8_t)(vram[fine[x]] >> 8);
    for (int x = hi + 1; x < 256; x++) out[x] = (uint8_t)(vram[fine[x]] >> 8);
  } else {
    memset(out, 0, lo);
    memset(out + hi + 1, 0, 255 - hi);
  }
}

// Tilemap word of a background at (x, y), both below 1024.
static uint16_t ppu_getTilemapEntry(const Ppu* ppu, const BgLayer* bg, int x, int y, int tileW, int tileH) {
  int adr = bg->tilemapAdr + ((y / tileH) & 31) * 32 + ((x / tileW) & 31);
  if ((x & (tileW * 32)) && bg->tilemapWider) adr += 0x400;
  if ((y & (tileH * 32)) && bg->tilemapHigher) adr += bg->tilemapWider ? 0x800 : 0x400;
  return ppu->vram[adr & 0x7FFF];
}

// BG3's tilemap entry at tile (col, row) from its scroll: the offset-per-tile source.
static uint16_t ppu_getOffsetValue(const Ppu* ppu, int col, int row) {
  const BgLayer* bg3 = &ppu->bgLayer[2];
  int size = bg3->bigTiles ? 16 : 8;
  int x = (bg3->hScroll + col * 8) & 1023;
  int y = (bg3->vScroll + row * 8) & 1023;
  return ppu_getTilemapEntry(ppu, bg3, x, y, size, size);
}

// Offset-per-tile (modes 2, 4, 6): BG3's map replaces the scroll of whole columns of BG1 and BG2.
// yBase is the line before the vertical scroll was added.
static void ppu_handleOPT(const Ppu* ppu, int layer, int* x, int* y, int yBase) {
  const BgLayer* bg = &ppu->bgLayer[layer];
  bool mode6 = ppu->mode == 6;
  int column = mode6 ? ((*x & ~15) - ((bg->hScroll * 2) & 0xFFF0)) >> 4 : ((*x & ~7) - (bg->hScroll & 0xFFF8)) >> 3;
  if (column <= 0) return;
  uint16_t valid = layer == 0 ? 0x2000 : 0x4000;
  uint16_t h = ppu_getOffsetValue(ppu, column - 1, 0);
  if (ppu->mode == 4) {
    if (!(h & valid)) return;
    if (h & 0x8000) {
      *y = yBase + (h & 0x3FF);
    } else {
      *x = ((h & 0x3F8) + column * 8) | (*x & 7);
    }
    return;
  }
  uint16_t v = ppu_getOffsetValue(ppu, column - 1, 1);
  if (h & valid) *x = mode6 ? (((h & 0x3F8) + column * 8) * 2) | (*x & 15) : ((h & 0x3F8) + column * 8) | (*x & 7);
  if (v & valid) *y = yBase + (v & 0x3FF);
}

// Line keys. A layer's line and a composed screen hold one key per dot: the rank of the pixel (its
// place in the row's layer order, front first) in bits 16-23 and its line-buffer value in bits
// 0-15; a transparent dot, and a screen where no layer shows, hold the backdrop key (rank
// PPU_NO_ENTRY, value 0, the colour of CGRAM entry 0). Ranks are unique, so composing is a minimum.
static constexpr uint8_t PPU_NO_ENTRY = 0xFF;
static constexpr int32_t PPU_BACKDROP = PPU_NO_ENTRY << 16;

// The key of a pixel from its key base (rank, priority, palette) and its value: the backdrop key
// where the value is 0. A select on data, kept free of branches so that loops over it vectorize.
static inline int32_t ppu_keyOf(int32_t base, int32_t pixel) {
  const int32_t opaque = -(int32_t)(pixel != 0);
  return ((base + pixel) & opaque) | (PPU_BACKDROP & ~opaque);
}

// The 8 dots of a background's character row that contain (x, y), as line-buffer values, indexed by
// x and 7. Every dot of the group shares its tilemap entry and character words.
static void ppu_fetchBgGroup(const Ppu* ppu, int layer, int x, int y, uint16_t* group) {
  const BgLayer* bg = &ppu->bgLayer[layer];
  const int mode = ppu->mode;
  const int tileW = bg->bigTiles || mode == 5 || mode == 6 ? 16 : 8;
  const int tileH = bg->bigTiles ? 16 : 8;
  const uint16_t entry = ppu_getTilemapEntry(ppu, bg, x, y, tileW, tileH);
  const bool hFlip = entry & 0x4000, vFlip = entry & 0x8000;
  int palette = (entry >> 10) & 7;
  int tile = entry & 0x3FF;
  const int row = vFlip ? 7 - (y & 7) : y & 7;
  if (tileW == 16 && ((x >> 3) & 1) != hFlip) tile += 1;
  if (tileH == 16 && ((y >> 3) & 1) != vFlip) tile += 16;
  const int depth = bitDepthsPerMode[mode][layer];
  const uint64_t pixels = ppu_charRow(ppu, bg->tileAdr + (tile & 0x3FF) * 4 * depth + row, depth, hFlip);
  if (mode == 0) palette += 8 * layer;
  // Colour values stay below 0x800, so adding the pixel never reaches the priority bits.
  const int base = palette * (depth == 2 ? 4 : depth == 4 ? 16 : 256) | ((entry >> 13) & 1) << 12;
#pragma GCC unroll 8
  for (int k = 0; k < 8; k++) {
    const int pixel = (pixels >> (8 * k)) & 0xFF;
    const int opaque = -(pixel != 0);  // a select on data, kept free of branches
    group[k] = (uint16_t)(((base + pixel) & opaque) | (PPU_CLEAR & ~opaque));
  }
}

// A line without mosaic, offset-per-tile or high resolution: one row of the map, fetched tile
// column by tile column from the one holding dot 0, with the depth and tile size fixed so that the
// addresses are shifts and masks. `rank` gives the key's rank for each tile priority.
template <int depth, bool big>
static void ppu_fetchBgLine(const Ppu* ppu, int layer, int line, const uint8_t* rank, int32_t* __restrict out) {
  const BgLayer* bg = &ppu->bgLayer[layer];
  const int y = (line + bg->vScroll) & 1023;
  const int tileShift = big ? 4 : 3;
  int mapRow = bg->tilemapAdr + (((y >> tileShift) & 31) << 5);
  if ((y & (32 << tileShift)) && bg->tilemapHigher) mapRow += bg->tilemapWider ? 0x800 : 0x400;
  const int fineY = y & 7;
  const int lowerHalf = (y >> 3) & 1;
  const int paletteOffset = ppu->mode == 0 ? 8 * layer : 0;
  const int colorsShift = depth == 2 ? 2 : depth == 4 ? 4 : 8;
  const int fine = bg->hScroll & 7;
  const int firstColumn = bg->hScroll >> 3;  // of 8 dots, in the 1,024-dot map
  // The key base (rank, priority and palette) by the tilemap entry's bits 10-13.
  int32_t baseOfBits[16];
  for (int i = 0; i < 16; i++) {
    const int priority = i >> 3;
    baseOfBits[i] = (int32_t)rank[priority] << 16 | priority << 12 | (((i & 7) + paletteOffset) << colorsShift);
  }
  // The map row's 64 tile columns: the row of the map's left screen, then of its right one (the
  // same again when the map is one screen wide).
  const int wider = bg->tilemapWider ? 0x400 : 0;
  uint16_t entries[64];
  for (int half = 0; half < 2; half++) {
    const int from = mapRow + half * wider;
    if (from + 32 <= 0x8000) {
      memcpy(entries + 32 * half, ppu->vram + from, 32 * sizeof(uint16_t));
    } else {
      for (int i = 0; i < 32; i++) entries[32 * half + i] = ppu->vram[(from + i) & 0x7FFF];
    }
  }
  // Each group's 8 pixels and its key base, a dot each, then the keys of the line's 256 dots in one
  // pass the compiler makes vector code. The flips are data: selected without branches.
  uint8_t pixelOf[33 * 8];
  int32_t baseOf[33 * 8];
  for (int g = 0; g < 33; g++) {
    const int column = (firstColumn + g) & 127;
    const uint16_t entry = entries[(big ? column >> 1 : column) & 63];
    const int hFlip = entry >> 14 & 1, vFlip = entry >> 15;
    int tile = entry & 0x3FF;
    if (big) tile += ((column & 1) ^ hFlip) + ((lowerHalf ^ vFlip) << 4);
    const int row = fineY ^ (-vFlip & 7);
    const uint64_t pixels = ppu_charRow(ppu, bg->tileAdr + (tile & 0x3FF) * 4 * depth + row, depth, hFlip);
    const int32_t base = baseOfBits[entry >> 10 & 15];
#pragma GCC unroll 8
    for (int k = 0; k < 8; k++) {
      pixelOf[8 * g + k] = (uint8_t)(pixels >> (8 * k));
      baseOf[8 * g + k] = base;
    }
  }
  const uint8_t* __restrict pixel = pixelOf + fine;
  const int32_t* __restrict base = baseOf + fine;
  for (int x = 0; x < 256; x++) {
    out[x] = ppu_keyOf(base[x], pixel[x]);
  }
}

typedef void (*PpuBgLineFn)(const Ppu* ppu, int layer, int line, const uint8_t* rank, int32_t* out);

// By bits per pixel (2, 4, 8) and tile size (8 or 16 dots square).
static const PpuBgLineFn ppu_bgLineFns[3][2] = {
    {ppu_fetchBgLine<2, false>, ppu_fetchBgLine<2, true>},
    {ppu_fetchBgLine<4, false>, ppu_fetchBgLine<4, true>},
    {ppu_fetchBgLine<8, false>, ppu_fetchBgLine<8, true>},
};

// Mosaic: every block of `size` dots (1-16), counted from dot 0, shows the block's first dot. Each
// block writes a fixed 16 dots, which the compiler makes vector stores; the next block overwrites
// what lies past its own end.
static void ppu_repeatMosaic(int32_t* line, int size) {
  int32_t wide[256 + 16];
  for (int first = 0; first < 256; first += size) {
    const int32_t key = line[first];
    for (int k = 0; k < 16; k++) wide[first + k] = key;
  }
  memcpy(line, wide, 256 * sizeof(int32_t));
}

// Line-buffer values to keys, for the layers drawn dot by dot.
static void ppu_valuesToKeys(const uint16_t* values, const uint8_t* rank, int32_t* out) {
  for (int x = 0; x < 256; x++) {
    const uint16_t v = values[x];
    out[x] = v == PPU_CLEAR ? PPU_BACKDROP : (int32_t)rank[v >> 12] << 16 | v;
  }
}

// One background's keys for the whole line. `sub` picks the even high-resolution column in modes
// 5 and 6.
static void ppu_getPixelForBgLayer(const Ppu* ppu, int layer, int line, bool sub, const uint8_t* rank, int32_t* out) {
  const BgLayer* bg = &ppu->bgLayer[layer];
  const int mode = ppu->mode;
  const bool hires = mode == 5 || mode == 6;
  const bool opt = mode == 2 || mode == 4 || mode == 6;
  const int mosaic = bg->mosaicEnabled && ppu->mosaicSize > 1 ? ppu->mosaicSize : 1;
  int y = line;
  if (mosaic > 1) y -= (y - ppu->mosaicStartLine) % mosaic;
  if (!hires && !opt) {
    // Mosaic repeats the first dot of each block over the block, from the block's first line.
    const int depth = bitDepthsPerMode[mode][layer];
    ppu_bgLineFns[depth == 2 ? 0 : depth == 4 ? 1 : 2][bg->bigTiles](ppu, layer, y, rank, out);
    if (mosaic > 1) ppu_repeatMosaic(out, mosaic);
    return;
  }
  if (hires && ppu->interlace) y = y * 2 + (ppu->evenFrame || bg->mosaicEnabled ? 0 : 1);
  const int yBase = y;
  const int hiresColumn = sub || bg->mosaicEnabled ? 0 : 1;
  uint16_t group[8], values[256];
  int groupKey = -1;
  for (int dot = 0, first = 0; dot < 256; dot++) {
    if (dot - first == mosaic) first = dot;  // the next mosaic block starts
    int x = first + bg->hScroll;
    if (hires) x = x * 2 + hiresColumn;
    y = yBase + bg->vScroll;
    if (opt) ppu_handleOPT(ppu, layer, &x, &y, yBase);
    x &= 1023;
    y &= 1023;
    int key = (y << 7) | (x >> 3);
    if (key != groupKey) {
      ppu_fetchBgGroup(ppu, layer, x, y, group);
      groupKey = key;
    }
    values[dot] = group[x & 7];
  }
  ppu_valuesToKeys(values, rank, out);
}

// BG1 and, with EXTBG, BG2 keys of a mode 7 line, each with its own mosaic.
static void ppu_renderMode7Line(const Ppu* ppu, bool bg1, bool bg2, const uint8_t (*rank)[16], int32_t* __restrict out1,
                                int32_t* __restrict out2) {
  uint8_t plain[256];
  ppu_getPixelForMode7(ppu, plain);
  if (bg1) {
    // BG1 has no priority and sits at its only entry, priority 0.
    const int32_t base = (int32_t)rank[0][0] << 16;
    for (int x = 0; x < 256; x++) out1[x] = ppu_keyOf(base, plain[x]);
    if (ppu->bgLayer[0].mosaicEnabled && ppu->mosaicSize > 1) ppu_repeatMosaic(out1, ppu->mosaicSize);
  }
  if (bg2) {
    // EXTBG: bit 7 is BG2's priority, the low 7 bits its value.
    const int32_t base0 = (int32_t)rank[1][0] << 16, base1 = (int32_t)rank[1][1] << 16 | 1 << 12;
    for (int x = 0; x < 256; x++) out2[x] = ppu_keyOf(plain[x] & 0x80 ? base1 : base0, plain[x] & 0x7F);
    if (ppu->bgLayer[1].mosaicEnabled && ppu->mosaicSize > 1) ppu_repeatMosaic(out2, ppu->mosaicSize);
  }
}

// The row's layer order as the final step reads it: the layer and direct colour of each rank.
struct PpuOrder {
  int count;  // ranks in use; the entries past them are not set
  uint8_t layerOf[12];
  bool directOf[12];
};

// Lays one layer's keys over a screen; `window` is 0xFF where the layer is masked, which moves the
// dot's rank behind the backdrop. Branch-free, since whether a dot shows is data and seldom
// predictable; written so that the compiler makes it vector code.
static void ppu_composeLayer(int32_t* __restrict screen, const int32_t* __restrict keys, const uint8_t* __restrict window) {
  if (window) {
    for (int x = 0; x < 256; x++) {
      const int32_t key = keys[x] | (int32_t)window[x] << 16;
      screen[x] = key < screen[x] ? key : screen[x];
    }
  } else {
    for (int x = 0; x < 256; x++) screen[x] = keys[x] < screen[x] ? keys[x] : screen[x];
  }
}

struct PpuColor {
  int r, g, b;
  int layer;
};

// Colour and layer of a composed screen's key.
static inline PpuColor ppu_getPixel(const Ppu* ppu, const PpuOrder* order, int32_t key) {
  const int i = key >> 16;
  if (i == PPU_NO_ENTRY) {
    uint16_t c = ppu->cgram[0];
    return {c & 0x1F, (c >> 5) & 0x1F, (c >> 10) & 0x1F, LAYER_BACKDROP};
  }
  const int p = key & 0xFFF;
  const int layer = order->layerOf[i];
  if (order->directOf[i]) {
    return {((p & 7) << 2) | ((p >> 8 & 1) << 1), (((p >> 3) & 7) << 2) | ((p >> 9 & 1) << 1),
            (((p >> 6) & 3) << 3) | ((p >> 10 & 1) << 2), layer};
  }
  uint16_t c = ppu->cgram[p & 0xFF];
  return {c & 0x1F, (c >> 5) & 0x1F, (c >> 10) & 0x1F, layer};
}

// Scratch of one line, on the stack of ppu_runLine.
struct PpuLineScratch {
  int32_t bg[2][4][256];   // keys; [1] the even high-resolution column (modes 5 and 6)
  int32_t obj[256];
  uint8_t inside[256];     // bit 1: inside window 1, bit 0: inside window 2
  uint8_t window[6][256];  // 0xFF where a layer's window covers the dot
  bool insideDone;
  bool windowDone[6];
};

static const uint8_t* ppu_windowLine(const Ppu* ppu, PpuLineScratch* s, int layer) {
  if (!s->insideDone) {
    memset(s->inside, 0, sizeof(s->inside));
    for (int x = ppu->window1left; x <= ppu->window1right; x++) s->inside[x] |= 2;
    for (int x = ppu->window2left; x <= ppu->window2right; x++) s->inside[x] |= 1;
    s->insideDone = true;
  }
  if (!s->windowDone[layer]) {
    uint8_t table[4];
    for (int i = 0; i < 4; i++) table[i] = ppu_getWindowState(&ppu->windowLayer[layer], i & 2, i & 1) ? 0xFF : 0;
    for (int x = 0; x < 256; x++) s->window[layer][x] = table[s->inside[x]];
    s->windowDone[layer] = true;
  }
  return s->window[layer];
}

// The front-most pixel of each dot of the main or the sub screen, over the layers enabled there. The
// first layer is copied rather than laid over the backdrop: a transparent or masked dot of it is
// the backdrop key either way.
static void ppu_composeScreen(const Ppu* ppu, PpuLineScratch* s, const bool* inRow, bool sub, int32_t* __restrict screen) {
  const bool wide = ppu->mode == 5 || ppu->mode == 6;
  bool first = true;
  for (int layer = 0; layer < 5; layer++) {
    const Layer* l = &ppu->layer[layer];
    if (!inRow[layer] || !(sub ? l->subScreenEnabled : l->mainScreenEnabled)) continue;
    const int32_t* __restrict keys = layer == LAYER_OBJ ? s->obj : s->bg[sub && wide][layer];
    const bool windowed = sub ? l->subScreenWindowed : l->mainScreenWindowed;
    const uint8_t* __restrict window = windowed ? ppu_windowLine(ppu, s, layer) : nullptr;
    if (!first) {
      ppu_composeLayer(screen, keys, window);
    } else if (window) {
      for (int x = 0; x < 256; x++) screen[x] = window[x] ? PPU_BACKDROP : keys[x];
    } else {
      memcpy(screen, keys, 256 * sizeof(int32_t));
    }
    first = false;
  }
  if (first) {
    for (int x = 0; x < 256; x++) screen[x] = PPU_BACKDROP;
  }
}

// Colour math on colours held as three 5-bit parts in 10-bit lanes (colorParts), all lanes at once.
static constexpr uint32_t PARTS_LOW5 = 0x1F | 0x1F << 10 | 0x1F << 20;
static constexpr uint32_t PARTS_BIT5 = PARTS_LOW5 + (0x01 | 0x01 << 10 | 0x01 << 20);

static inline uint32_t ppu_partsOf(uint8_t r, uint8_t g, uint8_t b) { return r | g << 10 | (uint32_t)b << 20; }

// a + b (or a - b), halved, each lane clamped to 0-31 as the separate parts would be.
static inline uint32_t ppu_colorMath(uint32_t a, uint32_t b, bool subtract, bool half) {
  if (!subtract) {
    uint32_t sum = a + b;  // each lane at most 62
    if (half) return (sum >> 1) & PARTS_LOW5;
    const uint32_t over = sum & PARTS_BIT5;
    return (sum | (over - (over >> 5))) & PARTS_LOW5;
  }
  const uint32_t diff = (a | PARTS_BIT5) - b;  // each lane 32 + a - b, at least 1: no borrow between lanes
  const uint32_t nonNegative = diff & PARTS_BIT5;
  const uint32_t value = diff & (nonNegative - (nonNegative >> 5));
  return half ? (value >> 1) & PARTS_LOW5 : value;
}

// A colour's parts as the output word at a brightness (its table) and pixel format (its shift).
static inline uint32_t ppu_wordOf(uint32_t parts, const uint8_t* bright, int shift) {
  return ((uint32_t)bright[parts >> 20] | (uint32_t)bright[(parts >> 10) & 0x1F] << 8 |
          (uint32_t)bright[parts & 0x1F] << 16)
         << shift;
}

// What the fixed-colour math of the current registers is, as PpuColorCache.mathKey holds it.
static inline uint32_t ppu_fixedMathKey(const Ppu* ppu) {
  return ppu_partsOf(ppu->fixedColorR, ppu->fixedColorG, ppu->fixedColorB) | (uint32_t)ppu->subtractColor << 30 |
         (uint32_t)ppu->halfColor << 31;
}

// The output words of each CGRAM colour at the current brightness, plain and after the fixed
// colour's math, made again where the colour, the brightness, the pixel format or that math
// changed since the line before. Colour memory is compared rather than marked at each write, since
// the shell and tests write it directly too.
static void ppu_updateColorWords(Ppu* ppu) {
  PpuColorCache* cache = &ppu->colors;
  const uint32_t mathKey = ppu_fixedMathKey(ppu);
  const bool all =
      cache->brightness != ppu->brightness || cache->format != ppu->pixelOutputFormat || cache->mathKey != mathKey;
  if (!all && memcmp(cache->of, ppu->cgram, sizeof(ppu->cgram)) == 0) return;
  const uint8_t* bright = brightnessTable[ppu->brightness & 0xF].data();
  const int shift = 8 * (ppu->pixelOutputFormat & 1);
  const uint32_t fixed = mathKey & PARTS_LOW5;
  const bool subtract = mathKey >> 30 & 1, half = mathKey >> 31;
  for (int i = 0; i < 256; i++) {
    const uint16_t c = ppu->cgram[i];
    if (!all && c == cache->of[i]) continue;
    cache->of[i] = c;
    const uint32_t parts = ppu_partsOf(c & 0x1F, (c >> 5) & 0x1F, (c >> 10) & 0x1F);
    cache->parts[i] = parts;
    cache->word[PPU_WORD_PLAIN + i] = ppu_wordOf(parts, bright, shift);
    cache->word[PPU_WORD_FIXED_MATH + i] = ppu_wordOf(ppu_colorMath(parts, fixed, subtract, half), bright, shift);
  }
  cache->word[PPU_WORD_BLACK] = ppu_wordOf(0, bright, shift);
  cache->word[PPU_WORD_BLACK_FIXED_MATH] = ppu_wordOf(ppu_colorMath(0, fixed, subtract, half), bright, shift);
  cache->brightness = ppu->brightness;
  cache->format = ppu->pixelOutputFormat;
  cache->mathKey = mathKey;
}

// Both pixels of each dot of a row from its colour word; the fourth byte of each pixel keeps its
// value. A pass of its own, which the compiler makes vector code.
static void ppu_putRow(uint8_t* __restrict row0, const uint32_t* __restrict words, uint64_t keep) {
  for (int x = 0; x < 256; x++) {
    uint64_t pixels;
    memcpy(&pixels, row0 + 8 * x, 8);
    pixels = (pixels & keep) | ((uint64_t)words[x] << 32 | words[x]);
    memcpy(row0 + 8 * x, &pixels, 8);
  }
}

// Effect bits of a dot in the final step.
static constexpr uint8_t PPU_MATH = 1, PPU_BLACK = 2;

// The colour window's line where the colour window is not used.
static const uint8_t ppu_outsideEveryWindow[256] = {};

// What a dot's effect depends on, from its main screen key and colour window byte (0 or 0xFF): the
// rank's low four bits in bits 2-5, the colour's top two bits in bits 0-1, inside the window bit 6.
static inline int ppu_effectIndex(int32_t key, uint8_t window) {
  return ((key >> 14) & 0x3C) | ((key >> 6) & 3) | (window & 0x40);
}

// Each dot's effect by its rank (the low four bits: the backdrop's PPU_NO_ENTRY gives 15, past every
// rank in use), by its colour's top two bits (colour math touches sprites of palettes 4-7 only) and
// by whether it lies inside the colour window; made again when the row or a register it depends on
// changed. Without a sub screen the effect picks a colour word: where its words start (bits 8 up)
// and which bits of the colour choose among them (bits 0-7).
static void ppu_updateEffects(Ppu* ppu, const PpuOrder* order, int row) {
  const int clip = ppu->clipMode, prevent = ppu->preventMathMode;
  uint32_t key = (uint32_t)row | clip << 4 | prevent << 6;
  for (int layer = 0; layer < 6; layer++) key |= (uint32_t)ppu->mathEnabled[layer] << (8 + layer);
  PpuColorCache* cache = &ppu->colors;
  if (cache->effectKey == key) return;
  cache->effectKey = key;
  for (int i = 0; i < 128; i++) {
    const int rank = i >> 2 & 15;
    const bool high = (i & 3) == 3, inside = i & 64;
    const int layer = rank == (PPU_NO_ENTRY & 15) ? LAYER_BACKDROP : rank < order->count ? order->layerOf[rank] : -1;
    const bool black = inside ? clip == 3 || clip == 2 : clip == 3 || clip == 1;
    const bool allowed = inside ? prevent == 0 || prevent == 1 : prevent == 0 || prevent == 2;
    const bool math = layer >= 0 && ppu->mathEnabled[layer] && (layer != LAYER_OBJ || high) && allowed;
    cache->effect[i] = (math ? PPU_MATH : 0) | (black ? PPU_BLACK : 0);
    const uint32_t from = black ? (math ? PPU_WORD_BLACK_FIXED_MATH : PPU_WORD_BLACK)
                                : (math ? PPU_WORD_FIXED_MATH : PPU_WORD_PLAIN);
    cache->pick[i] = from << 8 | (black ? 0 : 0xFF);
  }
}

// The final step of a line without high resolution or direct colour: per dot the main screen's
// colour, blacked out by the colour window's clip and mixed by colour math where they apply, at the
// line's brightness.
static void ppu_composeColors(Ppu* ppu, const PpuOrder* order, int row, const int32_t* mainScreen,
                              const int32_t* subScreen, const uint8_t* colorWindow, uint8_t* row0) {
  ppu_updateColorWords(ppu);
  const uint32_t fourth = 0xFFu << (ppu->pixelOutputFormat & 1 ? 0 : 24);
  const uint64_t keep = (uint64_t)fourth << 32 | fourth;
  ppu_updateEffects(ppu, order, row);
  // The effect index of every dot first, in a pass the compiler makes vector code.
  const uint8_t* __restrict window = colorWindow ? colorWindow : ppu_outsideEveryWindow;
  int32_t index[256];
  for (int x = 0; x < 256; x++) index[x] = ppu_effectIndex(mainScreen[x], window[x]);
  const uint32_t* words = ppu->colors.word;
  uint32_t out[256];
  if (!ppu->addSubscreen) {
    // Every dot's word is one of the colour words: its colour's, plain or after the fixed colour's
    // math, or a black one.
    const uint32_t* pickOf = ppu->colors.pick;
    for (int x = 0; x < 256; x++) {
      const uint32_t pick = pickOf[index[x]];
      out[x] = words[(pick >> 8) + (mainScreen[x] & pick & 0xFF)];
    }
  } else {
    const uint32_t fixed = ppu->colors.mathKey & PARTS_LOW5;
    const bool subtract = ppu->subtractColor, half = ppu->halfColor;
    const uint8_t* bright = brightnessTable[ppu->brightness & 0xF].data();
    const int shift = 8 * (ppu->pixelOutputFormat & 1);
    for (int x = 0; x < 256; x++) {
      const int color = mainScreen[x] & 0xFF;
      const uint8_t effect = ppu->colors.effect[index[x]];
      if (!effect) {
        out[x] = words[PPU_WORD_PLAIN + color];
        continue;
      }
      uint32_t parts = effect & PPU_BLACK ? 0 : ppu->colors.parts[color];
      if (effect & PPU_MATH) {
        // The sub screen's colour, or the fixed colour where no layer shows there, not halved then.
        const bool subShown = (subScreen[x] >> 16) != PPU_NO_ENTRY;
        parts = ppu_colorMath(parts, subShown ? ppu->colors.parts[subScreen[x] & 0xFF] : fixed, subtract,
                              half && subShown);
      }
      out[x] = ppu_wordOf(parts, bright, shift);
    }
  }
  ppu_putRow(row0, out, keep);
}

void ppu_runLine(Ppu* ppu, int line) {
  // The clock only asks for lines 1-239; a loaded state with another line must not draw outside.
  if (line < 1 || line > ppu_fieldRows) return;
  memset(ppu->objPixelBuffer, 0, sizeof(ppu->objPixelBuffer));
  const bool sprites = !ppu->forcedBlank && ppu_evaluateSprites(ppu, line);
  if (ppu->mode == 7) ppu_calculateMode7Starts(ppu, line);

  const int fieldRow = ppu->evenFrame ? line - 1 : line + ppu_fieldRows - 1;
  uint8_t* row0 = ppu->pixelBuffer + fieldRow * ppu_rowBytes;
  uint8_t* dst = row0 + (ppu->pixelOutputFormat & 1);
  if (ppu->forcedBlank) {
    for (int x = 0; x < 512; x++, dst += 4) dst[0] = dst[1] = dst[2] = 0;
    return;
  }

  const int mode = ppu->mode;
  const int row = mode == 1 && ppu->bg3priority ? 8 : mode == 7 && ppu->m7extBg ? 9 : mode;
  const bool hires = ppu->pseudoHires || mode == 5 || mode == 6;  // two different pixels per dot
  bool mathAny = false;
  for (bool m : ppu->mathEnabled) mathAny |= m;
  const bool subNeeded = hires || (ppu->addSubscreen && mathAny);

  // The row's order: rank of each (layer, priority), and the layer and direct colour of each rank.
  uint8_t rank[5][16];
  memset(rank, PPU_NO_ENTRY, sizeof(rank));
  PpuOrder order;
  order.count = layerCountPerMode[row];
  bool direct = false;
  for (int i = 0; i < order.count; i++) {
    const int layer = layersPerMode[row][i];
    rank[layer][prioritysPerMode[row][i]] = (uint8_t)i;
    order.layerOf[i] = (uint8_t)layer;
    order.directOf[i] = layer != LAYER_OBJ && ppu->directColor && bitDepthsPerMode[row][layer] == 8;
    direct |= order.directOf[i];
  }
  bool inRow[5];
  for (int l = 0; l < 5; l++) inRow[l] = (rank[l][0] & rank[l][1] & rank[l][2] & rank[l][3]) != PPU_NO_ENTRY;
  inRow[LAYER_OBJ] &= sprites;  // a line without sprites in range has no sprite pixel to lay over

  PpuLineScratch s;
  s.insideDone = false;
  memset(s.windowDone, 0, sizeof(s.windowDone));
  bool shown[5];
  for (int l = 0; l < 5; l++) {
    shown[l] = ppu->layer[l].mainScreenEnabled || (subNeeded && ppu->layer[l].subScreenEnabled);
  }
  const bool wideModes = mode == 5 || mode == 6;
  if (mode == 7) {
    const bool extBg = row == 9 && shown[1];
    if (shown[0] || extBg) ppu_renderMode7Line(ppu, shown[0], extBg, rank, s.bg[0][0], s.bg[0][1]);
  } else {
    for (int l = 0; l < 4; l++) {
      if (!shown[l] || bitDepthsPerMode[row][l] == 5) continue;
      if (!wideModes || ppu->layer[l].mainScreenEnabled) ppu_getPixelForBgLayer(ppu, l, line, false, rank[l], s.bg[0][l]);
      if (wideModes && ppu->layer[l].subScreenEnabled) ppu_getPixelForBgLayer(ppu, l, line, true, rank[l], s.bg[1][l]);
    }
  }
  if (shown[LAYER_OBJ] && inRow[LAYER_OBJ]) {
    for (int x = 0; x < 256; x++) {
      const int priority = ppu->objPriorityBuffer[x] & 3;
      const uint8_t pixel = ppu->objPixelBuffer[x];
      s.obj[x] = pixel ? (int32_t)rank[LAYER_OBJ][priority] << 16 | priority << 12 | pixel : PPU_BACKDROP;
    }
  }
  int32_t mainScreen[256], subScreen[256];
  ppu_composeScreen(ppu, &s, inRow, false, mainScreen);
  if (subNeeded) ppu_composeScreen(ppu, &s, inRow, true, subScreen);
  const bool colorWindowUsed = ppu->clipMode == 1 || ppu->clipMode == 2 || ppu->preventMathMode == 1 ||
                               ppu->preventMathMode == 2;
  const uint8_t* colorWindow = colorWindowUsed ? ppu_windowLine(ppu, &s, 5) : nullptr;

  if (!hires && !direct) {
    ppu_composeColors(ppu, &order, row, mainScreen, subScreen, colorWindow, row0);
    return;
  }

  const uint8_t* bright = brightnessTable[ppu->brightness & 0xF].data();
  ppu_updateEffects(ppu, &order, row);
  const uint8_t* window = colorWindow ? colorWindow : ppu_outsideEveryWindow;
  for (int x = 0; x < 256; x++, dst += 8) {
    PpuColor main = ppu_getPixel(ppu, &order, mainScreen[x]);
    const uint8_t effect = ppu->colors.effect[ppu_effectIndex(mainScreen[x], window[x])];
    if (effect & PPU_BLACK) main.r = main.g = main.b = 0;
    const bool math = effect & PPU_MATH;
    PpuColor sub = {0, 0, 0, LAYER_BACKDROP};
    if (hires || (math && ppu->addSubscreen)) sub = ppu_getPixel(ppu, &order, subScreen[x]);
    if (math) {
      // The sub screen's colour, or the fixed colour where no layer shows there, not halved then.
      const bool subShown = ppu->addSubscreen && sub.layer != LAYER_BACKDROP;
      const uint32_t other = subShown ? ppu_partsOf(sub.r, sub.g, sub.b)
                                      : ppu_partsOf(ppu->fixedColorR, ppu->fixedColorG, ppu->fixedColorB);
      const bool half = ppu->halfColor && (subShown || !ppu->addSubscreen);
      const uint32_t parts = ppu_colorMath(ppu_partsOf(main.r, main.g, main.b), other, ppu->subtractColor, half);
      main.r = parts & 0x1F, main.g = (parts >> 10) & 0x1F, main.b = parts >> 20;
    }
    const PpuColor& left = hires ? sub : main;
    dst[0] = bright[left.b];
    dst[1] = bright[left.g];
    dst[2] = bright[left.r];
    dst[4] = bright[main.b];
    dst[5] = bright[main.g];
    dst[6] = bright[main.r];
  }
}

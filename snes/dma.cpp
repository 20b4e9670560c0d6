// DMA and HDMA controller. Driven by the machine's processor bus cycles: dma_handleDma runs before
// each of them and performs whatever is pending (HDMA table set-up at the start of a frame, one HDMA
// step per line, a general DMA started through $420B), advancing the master clock itself. Every
// byte goes through the machine's untimed bus, so DMA reaches the same register handlers as the
// processor. Entry points: dma_init, dma_reset, dma_read, dma_write, dma_startDma, dma_handleDma,
// dma_handleState.
#include "dma.h"

#include <cstdlib>

#include "snes.h"

// Bytes per unit and the B-address offset of byte j of a unit, by transfer pattern.
static const uint8_t transferLength[8] = {1, 2, 2, 4, 4, 4, 2, 4};
static const uint8_t bAdrOffsets[8][4] = {
    {0, 0, 0, 0}, {0, 1, 0, 1}, {0, 0, 0, 0}, {0, 0, 1, 1},
    {0, 1, 2, 3}, {0, 1, 0, 1}, {0, 0, 0, 0}, {0, 0, 1, 1},
};
static_assert(sizeof(transferLength) == 8 && sizeof(bAdrOffsets) == 8 * 4);

static void dma_initHdma(Dma* dma, bool doSync, int cpuCycles);
static void dma_doHdma(Dma* dma, bool doSync, int cpuCycles);

Dma* dma_init(Snes* snes) {
  Dma* dma = (Dma*)calloc(1, sizeof(Dma));
  dma->snes = snes;
  return dma;
}

void dma_free(Dma* dma) { free(dma); }

void dma_reset(Dma* dma) {
  for (DmaChannel& ch : dma->channel) {
    ch.bAdr = 0xFF;
    ch.aAdr = 0xFFFF;
    ch.aBank = 0xFF;
    ch.size = 0xFFFF;
    ch.indBank = 0xFF;
    ch.tableAdr = 0xFFFF;
    ch.repCount = 0xFF;
    ch.unusedByte = 0xFF;
    ch.dmaActive = false;
    ch.hdmaActive = false;
    ch.mode = 7;
    ch.fixed = true;
    ch.decrement = true;
    ch.indirect = true;
    ch.fromB = true;
    ch.unusedBit = true;
    ch.doTransfer = false;
    ch.terminated = false;
  }
  dma->dmaState = 0;
  dma->hdmaInitRequested = false;
  dma->hdmaRunRequested = false;
}

void dma_handleState(Dma* dma, StateHandler* sh) {
  sh_handleBools(sh, &dma->hdmaInitRequested, &dma->hdmaRunRequested, nullptr);
  sh_handleBytes(sh, &dma->dmaState, nullptr);
  for (DmaChannel& ch : dma->channel) {
    sh_handleBools(sh, &ch.dmaActive, &ch.hdmaActive, &ch.fixed, &ch.decrement, &ch.indirect, &ch.fromB,
                   &ch.unusedBit, &ch.doTransfer, &ch.terminated, nullptr);
    sh_handleBytes(sh, &ch.bAdr, &ch.aBank, &ch.indBank, &ch.repCount, &ch.unusedByte, &ch.mode, nullptr);
    sh_handleWords(sh, &ch.aAdr, &ch.size, &ch.tableAdr, nullptr);
  }
  if (sh->saving) return;
  // A loaded mode indexes the pattern tables; keep it to the three bits the register holds.
  for (DmaChannel& ch : dma->channel) ch.mode &= 7;
  // A state outside 0-2 would never run nor clear; treat it as idle.
  if (dma->dmaState > 2) dma->dmaState = 0;
}

uint8_t dma_read(Dma* dma, uint16_t adr) {
  const DmaChannel& ch = dma->channel[(adr >> 4) & 7];
  switch (adr & 0xF) {
    case 0x0:
      return ch.mode | ch.fixed << 3 | ch.decrement << 4 | ch.unusedBit << 5 | ch.indirect << 6 | ch.fromB << 7;
    case 0x1: return ch.bAdr;
    case 0x2: return ch.aAdr & 0xFF;
    case 0x3: return ch.aAdr >> 8;
    case 0x4: return ch.aBank;
    case 0x5: return ch.size & 0xFF;
    case 0x6: return ch.size >> 8;
    case 0x7: return ch.indBank;
    case 0x8: return ch.tableAdr & 0xFF;
    case 0x9: return ch.tableAdr >> 8;
    case 0xA: return ch.repCount;
    case 0xB:
    case 0xF: return ch.unusedByte;
    default: return dma->snes->openBus;
  }
}

void dma_write(Dma* dma, uint16_t adr, uint8_t val) {
  DmaChannel& ch = dma->channel[(adr >> 4) & 7];
  switch (adr & 0xF) {
    case 0x0:
      ch.mode = val & 7;
      ch.fixed = val & 0x08;
      ch.decrement = val & 0x10;
      ch.unusedBit = val & 0x20;
      ch.indirect = val & 0x40;
      ch.fromB = val & 0x80;
      break;
    case 0x1: ch.bAdr = val; break;
    case 0x2: ch.aAdr = (ch.aAdr & 0xFF00) | val; break;
    case 0x3: ch.aAdr = (ch.aAdr & 0x00FF) | val << 8; break;
    case 0x4: ch.aBank = val; break;
    case 0x5: ch.size = (ch.size & 0xFF00) | val; break;
    case 0x6: ch.size = (ch.size & 0x00FF) | val << 8; break;
    case 0x7: ch.indBank = val; break;
    case 0x8: ch.tableAdr = (ch.tableAdr & 0xFF00) | val; break;
    case 0x9: ch.tableAdr = (ch.tableAdr & 0x00FF) | val << 8; break;
    case 0xA: ch.repCount = val; break;
    case 0xB:
    case 0xF: ch.unusedByte = val; break;
    default: break;
  }
}

void dma_startDma(Dma* dma, uint8_t val, bool hdma) {
  for (int i = 0; i < 8; i++) {
    bool on = val & (1 << i);
    if (hdma) {
      dma->channel[i].hdmaActive = on;
    } else {
      dma->channel[i].dmaActive = on;
    }
  }
  if (!hdma) dma->dmaState = val != 0 ? 1 : 0;
}

// Moves one byte. The work-RAM port cannot be fed from or into work RAM itself, and the A-bus side
// cannot reach the B-bus window or the DMA registers; a refused side is skipped, the other side
// still makes its access and open bus stands in for the value not read.
static void dma_transferByte(Dma* dma, uint16_t aAdr, uint8_t aBank, uint8_t bAdr, bool fromB) {
  Snes* snes = dma->snes;
  bool lowBank = (aBank & 0x40) == 0;
  bool aIsWram = aBank == 0x7E || aBank == 0x7F || (lowBank && aAdr < 0x2000);
  bool validB = !(bAdr == 0x80 && aIsWram);
  bool validA = !(lowBank && ((aAdr & 0xFF00) == 0x2100 || aAdr == 0x420B || aAdr == 0x420C ||
                              (aAdr >= 0x4300 && aAdr < 0x4380)));
  uint32_t full = (uint32_t)aBank << 16 | aAdr;
  if (fromB) {
    uint8_t val = validB ? snes_readBBus(snes, bAdr) : snes->openBus;
    if (validA) snes_write(snes, full, val);
  } else {
    uint8_t val = validA ? snes_read(snes, full) : snes->openBus;
    if (validB) snes_writeBBus(snes, bAdr, val);
  }
}

// One general-DMA byte slot; HDMA that comes due meanwhile runs first.
static void dma_waitCycle(Dma* dma) {
  if (dma->hdmaInitRequested) dma_initHdma(dma, false, 0);
  if (dma->hdmaRunRequested) dma_doHdma(dma, false, 0);
  snes_runCycles(dma->snes, 8);
}

static void dma_doDma(Dma* dma, int cpuCycles) {
  snes_syncCycles(dma->snes, true, 8);
  dma_waitCycle(dma);
  for (DmaChannel& ch : dma->channel) {
    if (!ch.dmaActive) continue;
    dma_waitCycle(dma);
    int j = 0;
    while (ch.dmaActive) {
      dma_waitCycle(dma);
      dma_transferByte(dma, ch.aAdr, ch.aBank, ch.bAdr + bAdrOffsets[ch.mode][j], ch.fromB);
      if (!ch.fixed) ch.aAdr += ch.decrement ? -1 : 1;
      ch.size--;
      if (ch.size == 0) ch.dmaActive = false;
      j = (j + 1) & 3;
    }
  }
  snes_syncCycles(dma->snes, false, cpuCycles);
  dma->dmaState = 0;
}

static bool dma_anyHdma(const Dma* dma) {
  for (const DmaChannel& ch : dma->channel) {
    if (ch.hdmaActive) return true;
  }
  return false;
}

static uint8_t dma_readTable(Dma* dma, DmaChannel& ch) {
  snes_runCycles(dma->snes, 8);
  return snes_read(dma->snes, (uint32_t)ch.aBank << 16 | ch.tableAdr++);
}

static void dma_initHdma(Dma* dma, bool doSync, int cpuCycles) {
  dma->hdmaInitRequested = false;
  for (DmaChannel& ch : dma->channel) {
    ch.doTransfer = false;
    ch.terminated = false;
  }
  if (!dma_anyHdma(dma)) return;
  if (doSync) snes_syncCycles(dma->snes, true, 8);
  snes_runCycles(dma->snes, 8);
  for (DmaChannel& ch : dma->channel) {
    if (!ch.hdmaActive) continue;
    ch.dmaActive = false;
    ch.tableAdr = ch.aAdr;
    ch.repCount = dma_readTable(dma, ch);
    if (ch.repCount == 0) ch.terminated = true;
    if (ch.indirect) {
      ch.size = dma_readTable(dma, ch);
      ch.size |= dma_readTable(dma, ch) << 8;
    }
    ch.doTransfer = true;
  }
  if (doSync) snes_syncCycles(dma->snes, false, cpuCycles);
}

static void dma_doHdma(Dma* dma, bool doSync, int cpuCycles) {
  dma->hdmaRunRequested = false;
  if (!dma_anyHdma(dma)) return;
  int last = 0;
  for (int i = 0; i < 8; i++) {
    if (dma->channel[i].hdmaActive && !dma->channel[i].terminated) last = i;
  }
  if (doSync) snes_syncCycles(dma->snes, true, 8);
  snes_runCycles(dma->snes, 8);
  for (DmaChannel& ch : dma->channel) {
    if (!ch.hdmaActive) continue;
    ch.dmaActive = false;
    if (ch.terminated || !ch.doTransfer) continue;
    for (int j = 0; j < transferLength[ch.mode]; j++) {
      snes_runCycles(dma->snes, 8);
      uint8_t bAdr = ch.bAdr + bAdrOffsets[ch.mode][j];
      if (ch.indirect) {
        dma_transferByte(dma, ch.size++, ch.indBank, bAdr, ch.fromB);
      } else {
        dma_transferByte(dma, ch.tableAdr++, ch.aBank, bAdr, ch.fromB);
      }
    }
  }
  for (int i = 0; i < 8; i++) {
    DmaChannel& ch = dma->channel[i];
    if (!ch.hdmaActive || ch.terminated) continue;
    ch.repCount--;
    ch.doTransfer = ch.repCount & 0x80;
    snes_runCycles(dma->snes, 8);
    uint8_t next = snes_read(dma->snes, (uint32_t)ch.aBank << 16 | ch.tableAdr);
    if (ch.repCount & 0x7F) continue;
    ch.tableAdr++;
    ch.repCount = next;
    if (ch.indirect) {
      // Ending the last channel's table fetches only the high byte of the data address.
      ch.size = next == 0 && i == last ? 0 : dma_readTable(dma, ch);
      ch.size |= dma_readTable(dma, ch) << 8;
    }
    if (ch.repCount == 0) ch.terminated = true;
    ch.doTransfer = true;
  }
  if (doSync) snes_syncCycles(dma->snes, false, cpuCycles);
}

void dma_handleDma(Dma* dma, int cpuCycles) {
  if (dma->dmaState != 2) {
    if (dma->hdmaInitRequested) dma_initHdma(dma, true, cpuCycles);
    if (dma->hdmaRunRequested) dma_doHdma(dma, true, cpuCycles);
  }
  if (dma->dmaState == 1) {
    dma->dmaState = 2;
  } else if (dma->dmaState == 2) {
    dma_doDma(dma, cpuCycles);
  }
}

// DMA and HDMA controller: eight channels that copy between the 24-bit A-bus and the B-bus registers
// $2100-$21FF. It has no clock of its own: the machine calls dma_handleDma before every processor
// bus cycle, and any pending general DMA or HDMA work runs there, spending master cycles through
// snes_runCycles and snes_syncCycles. Registers are $4300-$437F plus $420B (DMA) and $420C (HDMA).
#pragma once
#include <cstdint>

#include "statehandler.h"

struct Snes;
struct Dma;

Dma* dma_init(Snes* snes);
void dma_free(Dma* dma);
void dma_reset(Dma* dma);
void dma_handleState(Dma* dma, StateHandler* sh);
uint8_t dma_read(Dma* dma, uint16_t adr);               // $43xN
void dma_write(Dma* dma, uint16_t adr, uint8_t val);    // $43xN
void dma_startDma(Dma* dma, uint8_t val, bool hdma);    // $420B (hdma false), $420C (hdma true)
void dma_handleDma(Dma* dma, int cpuCycles);            // before each processor cycle of that length

struct DmaChannel {
  uint8_t bAdr;        // $43x1, B-bus register $21xx
  uint16_t aAdr;       // $43x2-$43x3, A-bus address; HDMA table start
  uint8_t aBank;       // $43x4, A-bus bank; HDMA table and direct data bank
  uint16_t size;       // $43x5-$43x6, byte count (0 is 65,536); indirect HDMA data address
  uint8_t indBank;     // $43x7, indirect HDMA data bank
  uint16_t tableAdr;   // $43x8-$43x9, HDMA table pointer
  uint8_t repCount;    // $43xA, HDMA line counter: bits 0-6 lines, bit 7 repeat
  uint8_t unusedByte;  // $43xB/$43xF, stored and read back only
  bool dmaActive;      // $420B bit: takes part in the next or running DMA
  bool hdmaActive;     // $420C bit
  uint8_t mode;        // $43x0 bits 0-2, transfer pattern 0-7
  bool fixed;          // $43x0 bit 3: A address stays
  bool decrement;      // $43x0 bit 4: A address counts down
  bool indirect;       // $43x0 bit 6: indirect HDMA
  bool fromB;          // $43x0 bit 7: B-bus to A-bus
  bool unusedBit;      // $43x0 bit 5, stored and read back only
  bool doTransfer;     // HDMA transfers on the next line
  bool terminated;     // HDMA table ended for this frame
};

struct Dma {
  Snes* snes;
  DmaChannel channel[8];
  uint8_t dmaState;        // 0 idle, 1 started by $420B, 2 runs before the next processor cycle
  bool hdmaInitRequested;  // set by the clock at cycle 16 of line 0
  bool hdmaRunRequested;   // set by the clock at cycle 1104 of each line outside the blank
};

// Whether dma_handleDma has anything to do; the machine asks before each processor cycle so that
// the common case costs no call.
static inline bool dma_pending(const Dma* dma) {
  return dma->dmaState != 0 || dma->hdmaInitRequested || dma->hdmaRunRequested;
}

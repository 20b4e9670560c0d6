// DMA and HDMA controller (placeholder until the real one lands): the entry points the machine calls.
#pragma once
#include <cstdint>

#include "statehandler.h"

struct Snes;

struct Dma {
  Snes* snes;
  bool hdmaInitRequested;  // raised by the clock once per frame
  bool hdmaRunRequested;   // raised by the clock once per line outside the blank
};

Dma* dma_init(Snes* snes);
void dma_free(Dma* dma);
void dma_reset(Dma* dma);
void dma_handleState(Dma* dma, StateHandler* sh);
uint8_t dma_read(Dma* dma, uint16_t adr);
void dma_write(Dma* dma, uint16_t adr, uint8_t val);
void dma_handleDma(Dma* dma, int cpuCycles);
void dma_startDma(Dma* dma, uint8_t val, bool hdma);

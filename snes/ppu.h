// Picture processor (placeholder until the real one lands): the entry points the machine calls.
#pragma once
#include <cstdint>

#include "statehandler.h"

struct Snes;

enum { ppu_pixelOutputFormatXBGR = 0, ppu_pixelOutputFormatBGRX = 1 };

struct Ppu {
  Snes* snes;
  bool evenFrame;       // toggled at every frame start
  bool frameInterlace;  // interlace latched for the current frame
  uint8_t pixelOutputFormat;
};

Ppu* ppu_init(Snes* snes);
void ppu_free(Ppu* ppu);
void ppu_reset(Ppu* ppu);
void ppu_handleState(Ppu* ppu, StateHandler* sh);
void ppu_handleFrameStart(Ppu* ppu);
void ppu_handleVblank(Ppu* ppu);
bool ppu_checkOverscan(Ppu* ppu);
void ppu_runLine(Ppu* ppu, int line);
uint8_t ppu_read(Ppu* ppu, uint8_t adr);
void ppu_write(Ppu* ppu, uint8_t adr, uint8_t val);
void ppu_putPixels(Ppu* ppu, uint8_t* pixels);
void ppu_setPixelOutputFormat(Ppu* ppu, int pixelOutputFormat);

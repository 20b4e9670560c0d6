// The smallest bodies of the picture processor, DMA and the sound unit that let the machine run:
// frame events that do nothing, registers that read open bus, a sound unit that runs no program.
// Each section goes when its part lands.
#include <cstdlib>
#include <cstring>

#include "apu.h"
#include "dma.h"
#include "dsp.h"
#include "ppu.h"
#include "snes.h"

// --- picture processor ---
Ppu* ppu_init(Snes* snes) {
  Ppu* ppu = (Ppu*)calloc(1, sizeof(Ppu));
  ppu->snes = snes;
  ppu->pixelOutputFormat = ppu_pixelOutputFormatBGRX;
  return ppu;
}
void ppu_free(Ppu* ppu) { free(ppu); }
void ppu_reset(Ppu* ppu) {
  ppu->evenFrame = false;
  ppu->frameInterlace = false;
}
void ppu_handleState(Ppu* ppu, StateHandler* sh) { sh_handleBools(sh, &ppu->evenFrame, &ppu->frameInterlace, nullptr); }
void ppu_handleFrameStart(Ppu* ppu) { ppu->evenFrame = !ppu->evenFrame; }
void ppu_handleVblank(Ppu* ppu) {}
bool ppu_checkOverscan(Ppu* ppu) { return false; }
void ppu_runLine(Ppu* ppu, int line) {}
uint8_t ppu_read(Ppu* ppu, uint8_t adr) { return ppu->snes->openBus; }
void ppu_write(Ppu* ppu, uint8_t adr, uint8_t val) {}
void ppu_putPixels(Ppu* ppu, uint8_t* pixels) { memset(pixels, 0, 512 * 480 * 4); }
void ppu_setPixelOutputFormat(Ppu* ppu, int pixelOutputFormat) { ppu->pixelOutputFormat = pixelOutputFormat; }

// --- DMA ---
Dma* dma_init(Snes* snes) {
  Dma* dma = (Dma*)calloc(1, sizeof(Dma));
  dma->snes = snes;
  return dma;
}
void dma_free(Dma* dma) { free(dma); }
void dma_reset(Dma* dma) {
  dma->hdmaInitRequested = false;
  dma->hdmaRunRequested = false;
}
void dma_handleState(Dma* dma, StateHandler* sh) {
  sh_handleBools(sh, &dma->hdmaInitRequested, &dma->hdmaRunRequested, nullptr);
}
uint8_t dma_read(Dma* dma, uint16_t adr) { return dma->snes->openBus; }
void dma_write(Dma* dma, uint16_t adr, uint8_t val) {}
void dma_handleDma(Dma* dma, int cpuCycles) {
  dma->hdmaInitRequested = false;
  dma->hdmaRunRequested = false;
}
void dma_startDma(Dma* dma, uint8_t val, bool hdma) {}

// --- sound unit ---
Apu* apu_init(Snes* snes) {
  Apu* apu = (Apu*)calloc(1, sizeof(Apu));
  apu->snes = snes;
  apu->dsp = dsp_init(apu);
  return apu;
}
void apu_free(Apu* apu) {
  dsp_free(apu->dsp);
  free(apu);
}
void apu_reset(Apu* apu) {
  dsp_reset(apu->dsp);
  memset(apu->inPorts, 0, sizeof(apu->inPorts));
  memset(apu->outPorts, 0, sizeof(apu->outPorts));
}
void apu_handleState(Apu* apu, StateHandler* sh) {
  sh_handleByteArray(sh, apu->inPorts, 6);
  sh_handleByteArray(sh, apu->outPorts, 4);
}
int apu_runCycles(Apu* apu, int wantedCycles) { return wantedCycles > 0 ? wantedCycles : 0; }

// The smallest bodies of the picture processor, DMA and the sound unit that let the machine run:
// frame events that do nothing, registers that read open bus, a sound unit that makes no sound.
// Each section goes when its part lands.
#include <cstdlib>
#include <cstring>

#include "apu.h"
#include "dma.h"
#include "dsp.h"
#include "snes.h"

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

// --- sound unit and DSP ---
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

Dsp* dsp_init(Apu* apu) {
  Dsp* dsp = (Dsp*)calloc(1, sizeof(Dsp));
  dsp->apu = apu;
  return dsp;
}
void dsp_free(Dsp* dsp) { free(dsp); }
void dsp_reset(Dsp* dsp) {}
void dsp_getSamples(Dsp* dsp, int16_t* sampleData, int samplesPerFrame) {
  memset(sampleData, 0, sizeof(int16_t) * 2 * samplesPerFrame);
}

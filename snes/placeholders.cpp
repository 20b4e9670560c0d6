// The smallest bodies of the picture processor, DMA and the sound unit that let the machine run:
// frame events that do nothing, registers that read open bus, a sound unit that makes no sound.
// Each section goes when its part lands.
#include <cstdlib>
#include <cstring>

#include "apu.h"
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

// The smallest bodies of the picture processor and the sound DSP that let the machine run: frame
// events that do nothing, registers that read open bus, a DSP that makes no sound.
// Each section goes when its part lands.
#include <cstdlib>
#include <cstring>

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

// --- DSP: keeps its registers and writes silence, one pair per sample ---
Dsp* dsp_init(Apu* apu) {
  Dsp* dsp = (Dsp*)calloc(1, sizeof(Dsp));
  dsp->apu = apu;
  return dsp;
}
void dsp_free(Dsp* dsp) { free(dsp); }
void dsp_reset(Dsp* dsp) {
  memset(dsp->ram, 0, sizeof(dsp->ram));
  memset(dsp->sampleBuffer, 0, sizeof(dsp->sampleBuffer));
  dsp->sampleOffset = 0;
}
void dsp_handleState(Dsp* dsp, StateHandler* sh) { sh_handleByteArray(sh, dsp->ram, sizeof(dsp->ram)); }
void dsp_cycle(Dsp* dsp) {
  int pair = dsp->sampleOffset & 0x3FF;
  dsp->sampleBuffer[2 * pair] = 0;
  dsp->sampleBuffer[2 * pair + 1] = 0;
  dsp->sampleOffset++;
}
uint8_t dsp_read(Dsp* dsp, uint8_t adr) { return dsp->ram[adr & 0x7F]; }
void dsp_write(Dsp* dsp, uint8_t adr, uint8_t val) { dsp->ram[adr & 0x7F] = val; }
void dsp_getSamples(Dsp* dsp, int16_t* sampleData, int samplesPerFrame) {
  if (samplesPerFrame > 0) memset(sampleData, 0, sizeof(int16_t) * 2 * samplesPerFrame);
}

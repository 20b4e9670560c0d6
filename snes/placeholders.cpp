// The smallest body of the picture processor that lets the machine run: frame events that do
// nothing and registers that read open bus. It goes when the picture processor lands.
#include <cstdlib>
#include <cstring>

#include "ppu.h"
#include "snes.h"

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

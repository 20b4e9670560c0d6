// Line renderer throughput: lines drawn per second for a busy mode 1 scene (three backgrounds,
// sprites on every line, colour math with the sub screen, a window) and for a rotated mode 7 field.
// One frame is 224 lines; real time needs 224 x 60.0988 = 13,462 lines a second.
#include <benchmark/benchmark.h>

#include <cstdlib>
#include <cstring>

#include "ppu.h"
#include "snes.h"

namespace {

struct Scene {
  Snes* snes;
  Ppu* ppu;
  uint32_t seed = 2024;

  Scene() {
    snes = (Snes*)calloc(1, sizeof(Snes));
    ppu = ppu_init(snes);
    ppu_reset(ppu);
    ppu_handleFrameStart(ppu);
    for (int i = 0; i < 0x8000; i++) ppu->vram[i] = (uint16_t)(next() | next() << 8);
    for (int i = 0; i < 256; i++) ppu->cgram[i] = (uint16_t)(next() | next() << 8) & 0x7FFF;
  }
  ~Scene() {
    ppu_free(ppu);
    free(snes);
  }
  uint8_t next() { return (uint8_t)((seed = seed * 1664525 + 1013904223) >> 24); }
  void w(uint8_t adr, uint8_t val) { ppu_write(ppu, adr, val); }
  void w16(uint8_t adr, uint16_t val) {
    w(adr, val & 0xFF);
    w(adr, val >> 8);
  }

  void busyMode1() {
    w(0x00, 0x0F);
    w(0x01, 0x63);  // sprites 16 and 32, characters at 0x6000
    w(0x05, 0x09);  // mode 1, BG3 in front
    w(0x07, 0x01);
    w(0x08, 0x0A);
    w(0x09, 0x14);
    w(0x0B, 0x21);
    w(0x0C, 0x03);
    w16(0x0D, 37);
    w16(0x0E, 11);
    w16(0x0F, 300);
    w16(0x10, 5);
    w16(0x11, 2);
    w16(0x12, 700);
    w(0x2C, 0x17);  // main: BG1, BG2, BG3, OBJ
    w(0x2D, 0x02);  // sub: BG2
    w(0x2E, 0x01);
    w(0x23, 0x02);  // BG1 hidden inside window 1
    w(0x26, 40);
    w(0x27, 200);
    w(0x30, 0x02);  // add the sub screen
    w(0x31, 0x61);  // on BG1 and the backdrop, halved
    for (int s = 0; s < 128; s++) {
      ppu->oam[2 * s] = (uint16_t)(next() | next() % 224 << 8);
      ppu->oam[2 * s + 1] = (uint16_t)(next() | next() << 8);
    }
    for (int i = 0; i < 32; i++) ppu->highOam[i] = next() & 0xAA;  // sizes mixed, X below 256
  }

  void rotatedMode7() {
    w(0x00, 0x0F);
    w(0x05, 0x07);
    w(0x1A, 0x00);
    w16(0x1B, 0x00B5);  // 45 degrees, scaled
    w16(0x1C, 0x00B5);
    w16(0x1D, 0xFF4B);
    w16(0x1E, 0x00B5);
    w16(0x1F, 128);
    w16(0x20, 112);
    w(0x2C, 0x11);
    w(0x31, 0x20);
    w(0x32, 0xE4);
    for (int s = 0; s < 16; s++) {
      ppu->oam[2 * s] = (uint16_t)(next() | next() % 224 << 8);
      ppu->oam[2 * s + 1] = (uint16_t)(next() | next() << 8);
    }
  }
};

void runLines(benchmark::State& state, Scene& scene) {
  int64_t lines = 0;
  for (auto _ : state) {
    for (int line = 1; line <= 224; line++) ppu_runLine(scene.ppu, line);
    lines += 224;
  }
  benchmark::DoNotOptimize(scene.ppu->pixelBuffer[1]);
  state.SetItemsProcessed(lines);
  state.counters["frames/s"] = benchmark::Counter((double)lines / 224, benchmark::Counter::kIsRate);
}

void BM_LineMode1Busy(benchmark::State& state) {
  Scene scene;
  scene.busyMode1();
  runLines(state, scene);
}
BENCHMARK(BM_LineMode1Busy);

void BM_LineMode7(benchmark::State& state) {
  Scene scene;
  scene.rotatedMode7();
  runLines(state, scene);
}
BENCHMARK(BM_LineMode7);

}  // namespace

BENCHMARK_MAIN();

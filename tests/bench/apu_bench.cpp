// Emulated sound-unit seconds per second of host time: the sound processor, its timers and the DSP
// (whatever DSP is linked) running one second of sound cycles per iteration.
#include <benchmark/benchmark.h>

#include <cstring>

#include "apu.h"
#include "spc.h"

static const int kCyclesPerSecond = 1025280;

// A loop that keeps the processor busy with the common access groups and reads a timer.
static const uint8_t busyLoop[] = {
    0x8F, 0x01, 0xFA,  // MOV $FA,#$01
    0x8F, 0x07, 0xF1,  // MOV $F1,#$07: timers on, boot program off
    0xE4, 0xFD,        // loop: MOV A,$FD
    0x84, 0x00,        // ADC A,$00
    0xC4, 0x00,        // MOV $00,A
    0x3D,              // INC X
    0xCF,              // MUL YA
    0xF5, 0x00, 0x03,  // MOV A,!$0300+X
    0x2F, 0xF3,        // BRA loop
};

static void runSeconds(benchmark::State& state, Apu* apu) {
  for (auto _ : state) {
    int ran = apu_runCycles(apu, kCyclesPerSecond);
    benchmark::DoNotOptimize(ran);
  }
  state.counters["emulated_s_per_s"] = benchmark::Counter((double)state.iterations(), benchmark::Counter::kIsRate);
}

static void BM_ApuBusyLoop(benchmark::State& state) {
  Apu* apu = apu_init(nullptr);
  apu_reset(apu);
  memcpy(apu->ram + 0x0200, busyLoop, sizeof(busyLoop));
  apu->spc->resetWanted = false;
  apu->spc->pc = 0x0200;
  runSeconds(state, apu);
  apu_free(apu);
}
BENCHMARK(BM_ApuBusyLoop)->Unit(benchmark::kMillisecond);

// The boot program polling port 0 for the main processor, as it does until a game uploads.
static void BM_ApuBootWait(benchmark::State& state) {
  Apu* apu = apu_init(nullptr);
  apu_reset(apu);
  apu_runCycles(apu, 4000);
  runSeconds(state, apu);
  apu_free(apu);
}
BENCHMARK(BM_ApuBootWait)->Unit(benchmark::kMillisecond);

BENCHMARK_MAIN();

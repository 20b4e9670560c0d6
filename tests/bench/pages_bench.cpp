// Page functions against the interpreter on the build's translated image (the test cartridge, or the
// native test program when the build translates none): the bot's input for the same frames, recorded
// once, is played from power-on by a machine that interprets everything and by one that runs page
// functions, in turns. Reports emulated frames per second of each, their ratio, the page functions'
// ratio to real time (60.0988 frames a second), and at the end both rates, their ratio and the
// median and 99th percentile of single frames' times in one line.
#include <benchmark/benchmark.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <vector>

#include "diag.h"
#include "rc_rt.h"
#include "shell.h"
#include "snes.h"

namespace {

// The scripted start and the first 1,200 frames of random play; --frames=N plays fewer or more (for
// an instruction count under callgrind, say).
uint32_t benchFrames = 3600;
const int runs = 2;                 // iterations of each benchmark, each on a machine from power-on
std::vector<uint16_t> g_botInput;
std::vector<Snes*> g_machines[2];  // made before timing starts: the loader prints its lines
double g_fps[2];
double g_p50[2], g_p99[2];  // milliseconds

double percentile(std::vector<double> v, double p) {
  std::sort(v.begin(), v.end());
  return v[(size_t)(p * (double)(v.size() - 1))];
}

// The two machines take turns, a slice of frames each, so that both see the same speed of this
// machine: a shared machine's clock drifts by more than the difference being measured.
const uint32_t sliceFrames = 60;

void BM_InterpreterAndPageFunctions(benchmark::State& state) {
  double seconds[2] = {0, 0};
  uint64_t frames[2] = {0, 0};
  size_t next = 0;
  std::vector<double> frameMs[2];
  for (auto& v : frameMs) v.reserve(benchFrames * runs);
  for (auto _ : state) {
    Snes* snes[2] = {g_machines[0][next % runs], g_machines[1][next % runs]};
    next++;
    for (uint32_t from = 0; from < benchFrames; from += sliceFrames) {
      const uint32_t to = std::min(benchFrames, from + sliceFrames);
      for (int which = 0; which < 2; which++) {
        const CpuExecHook hook = which ? hookRecomp : nullptr;
        auto start = std::chrono::steady_clock::now();
        auto last = start;
        for (uint32_t f = from; f < to; f++) {
          applyButtons(snes[which], 1, g_botInput[f]);
          applyButtons(snes[which], 2, g_botInput[f]);
          runFrame(snes[which], hook);
          auto now = std::chrono::steady_clock::now();
          frameMs[which].push_back(std::chrono::duration<double, std::milli>(now - last).count());
          last = now;
        }
        seconds[which] += std::chrono::duration<double>(last - start).count();
        frames[which] += to - from;
      }
    }
  }
  for (int which = 0; which < 2; which++) {
    g_fps[which] = frames[which] / seconds[which];
    g_p50[which] = percentile(frameMs[which], 0.50);
    g_p99[which] = percentile(frameMs[which], 0.99);
  }
  state.counters["interp_fps"] = g_fps[0];
  state.counters["pages_fps"] = g_fps[1];
  state.counters["pages_x_realtime"] = g_fps[1] / 60.0988;
  state.counters["ratio"] = g_fps[1] / g_fps[0];
  state.counters["pages_p99_ms"] = g_p99[1];
}

BENCHMARK(BM_InterpreterAndPageFunctions)->Unit(benchmark::kSecond)->Iterations(runs);

}  // namespace

int main(int argc, char** argv) {
  benchmark::Initialize(&argc, argv);
  for (int i = 1; i < argc; i++) {
    if (!strncmp(argv[i], "--frames=", 9)) benchFrames = (uint32_t)strtoul(argv[i] + 9, nullptr, 10);
  }
  if (benchFrames == 0) {
    fprintf(stderr, "pages_bench: --frames wants a number of frames above 0\n");
    return 1;
  }
  if (!loadRom(ZRQ_BENCH_IMAGE)) return 1;
  for (int which = 0; which < 2; which++) {
    for (int i = 0; i < runs; i++) g_machines[which].push_back(newSnes());
  }
  for (uint32_t f = 0; f < benchFrames; f++) g_botInput.push_back(botButtons(f));
  benchmark::RunSpecifiedBenchmarks();
  if (g_fps[0] > 0 && g_fps[1] > 0) {
    printf("page functions: %.1f frames a second (p50 %.2f ms, p99 %.2f ms), interpreter: %.1f (p50 %.2f ms, "
           "p99 %.2f ms); ratio %.2f\n",
           g_fps[1], g_p50[1], g_p99[1], g_fps[0], g_p50[0], g_p99[0], g_fps[1] / g_fps[0]);
  }
  for (int which = 0; which < 2; which++) {
    for (Snes* snes : g_machines[which]) snes_free(snes);
  }
  benchmark::Shutdown();
  return 0;
}

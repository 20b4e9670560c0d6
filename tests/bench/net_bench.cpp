// Online play's cost: two bots in lockstep over loopback, the host in this process and the guest in
// a child, as fast as they can (no pacing), with input delays of 1 and 3 frames; beside it the
// frame rate of one machine alone on the same input. Reports lockstep frames per second, their
// ratio to real time (60.0988 frames a second) and the bytes the host put on the wire per frame.
// It opens sockets, so it runs itself inside a private network namespace (scripts/netns-run).
#include <benchmark/benchmark.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <vector>

#include "diag.h"
#include "lan.h"
#include "netplay.h"
#include "rc_rt.h"
#include "shell.h"
#include "snes.h"

namespace {

const uint32_t benchFrames = 1800;  // half a minute of the game, from the bot's random play
const int runs = 2;
const int port = 47970;
std::vector<uint16_t> g_hostInput, g_guestInput;
Snes* g_host;
Snes* g_guest;
Snes* g_alone;

void playLockstep(Net* n, Snes* snes, const std::vector<uint16_t>& input) {
  while (n->state == NET_PLAYING && n->frame < benchFrames) {
    uint16_t p1, p2;
    if (!net_next_frame(n, input[n->frame], &p1, &p2)) continue;
    applyButtons(snes, 1, p1);
    applyButtons(snes, 2, p2);
    runFrame(snes, hookRecomp);
    net_after_frame(n, snes);
  }
}

void BM_Offline(benchmark::State& state) {
  double seconds = 0;
  for (auto _ : state) {
    auto start = std::chrono::steady_clock::now();
    for (uint32_t f = 0; f < benchFrames; f++) {
      applyButtons(g_alone, 1, g_hostInput[f]);
      applyButtons(g_alone, 2, g_guestInput[f]);
      runFrame(g_alone, hookRecomp);
    }
    seconds += std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
  }
  double fps = benchFrames * (double)state.iterations() / seconds;
  state.counters["fps"] = fps;
  state.counters["x_realtime"] = fps / 60.0988;
}

void BM_Lockstep(benchmark::State& state) {
  const int delay = (int)state.range(0);
  static Net host;
  double seconds = 0;
  uint64_t bytes = 0, frames = 0;
  for (auto _ : state) {
    if (!net_host_listen(&host, port, delay)) {
      state.SkipWithError("cannot listen");
      return;
    }
    pid_t child = fork();
    if (child == 0) {
      static Net guest;
      if (net_join(&guest, "127.0.0.1:47970", g_guest, 10000)) playLockstep(&guest, g_guest, g_guestInput);
      net_close(&guest);
      _exit(0);
    }
    while (!net_host_poll(&host, g_host)) {
    }
    auto start = std::chrono::steady_clock::now();
    uint64_t before = host.bytes_sent;
    playLockstep(&host, g_host, g_hostInput);
    seconds += std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    bytes += host.bytes_sent - before;
    frames += host.frame;
    net_close(&host);
    waitpid(child, nullptr, 0);
  }
  double fps = frames / seconds;
  state.counters["fps"] = fps;
  state.counters["x_realtime"] = fps / 60.0988;
  state.counters["bytes_per_frame"] = (double)bytes / (double)frames;
}

BENCHMARK(BM_Offline)->Unit(benchmark::kSecond)->Iterations(runs);
BENCHMARK(BM_Lockstep)->Arg(1)->Arg(3)->Unit(benchmark::kSecond)->Iterations(runs);

}  // namespace

int main(int argc, char** argv) {
  // Nothing it sends may leave the machine: start again inside a namespace of loopback alone.
  if (!getenv("ZRQ_BENCH_NETNS")) {
    setenv("ZRQ_BENCH_NETNS", "1", 1);
    std::vector<char*> args = {(char*)ZRQ_NETNS_RUN};
    for (int i = 0; i < argc; i++) args.push_back(argv[i]);
    args.push_back(nullptr);
    execv(ZRQ_NETNS_RUN, args.data());
    perror(ZRQ_NETNS_RUN);
    return 1;
  }
  benchmark::Initialize(&argc, argv);
  if (!loadRom(ZRQ_BENCH_IMAGE)) return 1;
  net_rom_crc = zrq_romCrc;
  net_loopback_only = true;
  lan_loopback_only = 1;
  if (!net_startup()) return 1;
  g_host = newSnes();
  g_guest = newSnes();
  g_alone = newSnes();
  // The bot's play from the end of its scripted start, a different run for each side.
  for (uint32_t f = 0; f < benchFrames; f++) g_hostInput.push_back(botButtons(2400 + f));
  g_rng = 777;
  for (uint32_t f = 0; f < benchFrames; f++) g_guestInput.push_back(botButtons(2400 + benchFrames + f));
  benchmark::RunSpecifiedBenchmarks();
  benchmark::Shutdown();
  return 0;
}

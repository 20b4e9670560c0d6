// Real traffic of online play to seed the online fuzz targets with: a host and a guest of the small
// test program play 125 lockstep frames (two RAM hashes) over loopback through a relay of ours that keeps every byte
// either way. Needs a network with loopback (the fuzz tests run in a private network namespace).
#pragma once
#include <atomic>
#include <chrono>
#include <cstdio>
#include <thread>
#include <vector>

#include "lan.h"
#include "netplay.h"
#include "snes.h"
#include "sock.h"

extern const unsigned char asm_machine_prog[];
extern const int asm_machine_prog_size;

namespace traffic {

inline Snes* machine(int frames) {
  Snes* snes = snes_init();
  snes_loadRom(snes, asm_machine_prog, asm_machine_prog_size);
  for (int i = 0; i < frames; i++) snes_runFrame(snes);
  return snes;
}

inline void playFrames(Net* n, Snes* snes, uint32_t frames, uint32_t seed) {
  while (n->state == NET_PLAYING && n->frame < frames) {
    uint16_t p1, p2;
    uint16_t mine = (uint16_t)(((n->frame * 2654435761u) ^ seed) >> 9) & 0xFFF;
    if (!net_next_frame(n, mine, &p1, &p2)) continue;
    for (int b = 0; b < 12; b++) {
      snes_setButtonState(snes, 1, b, (p1 >> b) & 1);
      snes_setButtonState(snes, 2, b, (p2 >> b) & 1);
    }
    snes_runFrame(snes);
    net_after_frame(n, snes);
  }
}

struct Session {
  std::vector<uint8_t> toGuest, toHost;  // every byte the relay passed on, each way
};

// One step of the relay one way: what `from` has now goes to `to` and is kept; the end of `from`
// is passed on as the end of `to`'s sending. True when bytes moved.
inline bool passOn(SOCKET from, SOCKET to, std::vector<uint8_t>* kept, bool* open) {
  if (!*open) return false;
  uint8_t buf[65536];
  long r = sock_recv(from, buf, sizeof(buf), 0);
  if (r > 0) {
    kept->insert(kept->end(), buf, buf + r);
    sock_send(to, buf, (size_t)r, sock_millis() + 2000);
    return true;
  }
  if (r != SOCK_AGAIN) {
    *open = false;
    sock_shutdownSend(to);
  }
  return false;
}

// Passes bytes between two connections until both have ended, keeping what went each way.
inline void relay(SOCKET guest, SOCKET host, Session* s) {
  bool guestOpen = true, hostOpen = true;
  while (guestOpen || hostOpen) {
    bool moved = passOn(guest, host, &s->toHost, &guestOpen);
    moved = passOn(host, guest, &s->toGuest, &hostOpen) || moved;
    if (!moved) std::this_thread::sleep_for(std::chrono::microseconds(200));
  }
}

// False when the session could not be played (no network).
inline bool record(Session* s, uint16_t hostPort, uint16_t relayPort) {
  const uint32_t frames = 125;  // instrumented machines are slow; two hashes are enough
  if (!sock_startup()) return false;
  net_loopback_only = true;
  lan_loopback_only = 1;
  lan_port = relayPort + 1;  // the waiting host's announcements go where nobody listens
  net_rom_crc = 0x5A525131;
  Snes* hostSnes = machine(5);
  Snes* guestSnes = machine(3);
  static Net host, guest;
  if (!net_host_listen(&host, hostPort, 3)) return false;
  SOCKET relayListener = sock_listen(SOCK_LOOPBACK, relayPort);
  if (relayListener == INVALID_SOCKET) return false;
  std::thread hostThread([&] {
    uint64_t end = sock_millis() + 10000;
    while (!net_host_poll(&host, hostSnes) && sock_millis() < end) std::this_thread::sleep_for(std::chrono::milliseconds(1));
    playFrames(&host, hostSnes, frames, 1);
    net_close(&host);
  });
  std::thread relayThread([&] {
    SOCKET g = INVALID_SOCKET;
    uint64_t end = sock_millis() + 10000;
    while (g == INVALID_SOCKET && sock_millis() < end) g = sock_accept(relayListener, nullptr);
    SOCKET h = sock_connect(SOCK_LOOPBACK, hostPort, sock_millis() + 5000);
    relay(g, h, s);
    sock_close(g);
    sock_close(h);
  });
  bool joined = net_join(&guest, ("127.0.0.1:" + std::to_string(relayPort)).c_str(), guestSnes, 5000);
  if (joined) playFrames(&guest, guestSnes, frames, 2);
  net_close(&guest);
  hostThread.join();
  relayThread.join();
  sock_close(relayListener);
  snes_free(hostSnes);
  snes_free(guestSnes);
  return joined && !s->toGuest.empty() && !s->toHost.empty();
}

}  // namespace traffic

// What the online-play tests share: a machine of the small test program, messages built byte by
// byte as a peer of our own (or a hostile one) would put them on the wire, and short protocol
// bounds so that every wait in a test is short.
#pragma once
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <cstring>
#include <string>
#include <thread>
#include <vector>
#ifdef _WIN32
#include "win32.h"
#else
#include <arpa/inet.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>
#endif

#include "lan.h"
#include "netplay.h"
#include "snes.h"
#include "sock.h"

extern const unsigned char asm_machine_prog[];
extern const int asm_machine_prog_size;

namespace peer {

const uint32_t lo = SOCK_LOOPBACK;
const uint32_t crc = 0x5A525131;  // what both sides of a test take for the image's checksum

// A machine of the test program, a few frames in (its loader's lines are not the test's output).
inline Snes* machine(int frames = 3) {
  testing::internal::CaptureStdout();
  Snes* snes = snes_init();
  snes_loadRom(snes, asm_machine_prog, asm_machine_prog_size);
  testing::internal::GetCapturedStdout();
  for (int i = 0; i < frames; i++) snes_runFrame(snes);
  return snes;
}

inline std::vector<uint8_t> save(Snes* snes) {
  std::vector<uint8_t> state(snes_saveState(snes, nullptr));
  snes_saveState(snes, state.data());
  return state;
}

inline void put32(std::vector<uint8_t>& v, uint32_t x) {
  for (int i = 0; i < 4; i++) v.push_back((uint8_t)(x >> (8 * i)));
}

// A header with any length (true or not) followed by the payload given.
inline std::vector<uint8_t> msg(uint8_t type, uint32_t len, const std::vector<uint8_t>& payload = {}) {
  std::vector<uint8_t> m = {type};
  put32(m, len);
  m.insert(m.end(), payload.begin(), payload.end());
  return m;
}
inline std::vector<uint8_t> msg(uint8_t type, const std::vector<uint8_t>& payload) {
  return msg(type, (uint32_t)payload.size(), payload);
}

inline std::vector<uint8_t> hello(uint32_t checksum = crc, const char* magic = "ZRQNET01") {
  std::vector<uint8_t> p(magic, magic + 8);
  put32(p, checksum);
  return msg(MSG_HELLO, p);
}

inline std::vector<uint8_t> input(uint32_t frame, uint16_t mask) {
  std::vector<uint8_t> p;
  put32(p, frame);
  p.push_back((uint8_t)mask);
  p.push_back((uint8_t)(mask >> 8));
  return msg(MSG_INPUT, p);
}

inline std::vector<uint8_t> still() { return msg(MSG_STILL, 0); }
inline std::vector<uint8_t> dropNotice(uint8_t code) { return msg(MSG_DROP, std::vector<uint8_t>{code}); }

inline std::vector<uint8_t> hash(uint32_t frame, uint32_t h) {
  std::vector<uint8_t> p;
  put32(p, frame);
  put32(p, h);
  return msg(MSG_HASH, p);
}

// A STATE payload: the delay byte, then the state.
inline std::vector<uint8_t> statePayload(const std::vector<uint8_t>& state, uint8_t delay) {
  std::vector<uint8_t> p = {delay};
  p.insert(p.end(), state.begin(), state.end());
  return p;
}

inline bool send(SOCKET s, const std::vector<uint8_t>& bytes) {
  return sock_send(s, bytes.data(), bytes.size(), sock_millis() + 2000) == (long)bytes.size();
}

// One byte at a time, `gapMs` apart, while `stop` stays false.
inline void dribble(SOCKET s, const std::vector<uint8_t>& bytes, int gapMs, const std::atomic<bool>& stop) {
  for (uint8_t b : bytes) {
    if (stop || sock_send(s, &b, 1, sock_millis() + 1000) != 1) return;
    std::this_thread::sleep_for(std::chrono::milliseconds(gapMs));
  }
}

inline bool recvExact(SOCKET s, uint8_t* data, size_t n, int ms) { return sock_recvAll(s, data, n, sock_millis() + ms); }

// Holds a connection open until the test is done with it (or a long while has passed).
inline void hold(const std::atomic<bool>& stop, int ms = 10000) {
  uint64_t end = sock_millis() + ms;
  while (!stop && sock_millis() < end) std::this_thread::sleep_for(std::chrono::milliseconds(5));
}

// A connection to loopback:port whose receive buffer holds `bytes` alone, set before connecting so
// that the window it offers stays that small: a peer on a slow link, or one that never reads.
// Non-blocking, as the socket layer's own.
inline SOCKET connectSmall(int port, int bytes) {
  SOCKET s = socket(AF_INET, SOCK_STREAM, IPPROTO_TCP);
  if (s == INVALID_SOCKET) return s;
  setsockopt(s, SOL_SOCKET, SO_RCVBUF, (const char*)&bytes, sizeof(bytes));
  sockaddr_in sa;
  memset(&sa, 0, sizeof(sa));
  sa.sin_family = AF_INET;
  sa.sin_port = htons((uint16_t)port);
  sa.sin_addr.s_addr = htonl(lo);
  if (connect(s, (sockaddr*)&sa, sizeof(sa)) != 0) {
    sock_close(s);
    return INVALID_SOCKET;
  }
#ifdef _WIN32
  u_long on = 1;
  ioctlsocket(s, FIONBIO, &on);
#else
  fcntl(s, F_SETFL, fcntl(s, F_GETFL) | O_NONBLOCK);
#endif
  return s;
}

inline SOCKET acceptWithin(SOCKET listener, int ms) {
  uint64_t end = sock_millis() + ms;
  SOCKET c = INVALID_SOCKET;
  while (c == INVALID_SOCKET && sock_millis() < end) {
    c = sock_accept(listener, nullptr);
    if (c == INVALID_SOCKET) std::this_thread::sleep_for(std::chrono::milliseconds(1));
  }
  return c;
}

// For the length of one test: short bounds, the checksum both sides use, and a waiting host's
// announcements to loopback alone, on a port nobody listens on; everything back afterwards.
struct ShortLimits {
  NetLimits kept = net_limits;
  uint32_t keptCrc = net_rom_crc;
  int keptLoopback = lan_loopback_only, keptPort = lan_port;
  bool keptNetLoopback = net_loopback_only;
  ShortLimits() {
    net_loopback_only = true;
    net_limits = {300, 600, 300, 500, 200, 50, 100};
    net_rom_crc = crc;
    lan_loopback_only = 1;
    lan_port = 47199;
    EXPECT_TRUE(net_startup());
  }
  ~ShortLimits() {
    lan_announce_stop();
    net_limits = kept;
    net_rom_crc = keptCrc;
    lan_loopback_only = keptLoopback;
    lan_port = keptPort;
    net_loopback_only = keptNetLoopback;
  }
};

inline uint64_t since(uint64_t start) { return sock_millis() - start; }

}  // namespace peer

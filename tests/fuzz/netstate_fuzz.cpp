// Fuzzes the guest's taking of the host's STATE: a payload of the wrong size or delay, or a state
// that does not load, leaves the running machine exactly as it was; one that loads leaves every
// field in range, so that the machine's own state, taken again, changes nothing. Seeded with the
// STATE of a real session (--write-seed). Running the loaded machine is the state-loading target's.
//
// An input whose byte 0 has bit 7 set is handed over as it is (the size checks); any other is first
// made the size this machine's state has, with the container header of a real state and a delay
// of 1 + byte 0 mod 40, so that mutations reach the machine's fields.
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

#include "checksum.h"
#include "fuzz.h"
#include "net_traffic.h"

static std::vector<uint8_t> fresh;
static uint32_t freshDigest;

static uint32_t digest(Snes* snes) {
  static std::vector<uint8_t> state;
  state.resize(snes_saveState(snes, nullptr));
  snes_saveState(snes, state.data());
  return fnv1a(state.data(), state.size());
}

// The machine as it was after its third frame; put back only after an input changed it.
static Snes* running(bool* changed) {
  static Snes* snes = nullptr;
  if (!snes) {
    snes = traffic::machine(3);
    fresh.resize(snes_saveState(snes, nullptr));
    snes_saveState(snes, fresh.data());
    freshDigest = fnv1a(fresh.data(), fresh.size());
  }
  if (*changed) snes_loadState(snes, fresh.data(), (int)fresh.size());
  *changed = false;
  return snes;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  static bool changed = false;
  if (size < 1) return 0;
  Snes* snes = running(&changed);
  std::vector<uint8_t> payload(data, data + size);
  if (!(data[0] & 0x80)) {
    payload.resize(1 + fresh.size(), 0);
    payload[0] = (uint8_t)(1 + data[0] % 40);  // mostly a delay that is played, now and then not
    memcpy(payload.data() + 1, fresh.data(), 21);
  }
  int delay = 0;
  if (!net_take_state(snes, payload.data(), (uint32_t)payload.size(), &delay)) {
    if (digest(snes) != freshDigest) abort();  // a refused state changed the running machine
    return 0;
  }
  changed = true;
  if (delay < 1 || delay > 30) abort();
  std::vector<uint8_t> again(1 + fresh.size());
  again[0] = (uint8_t)delay;
  snes_saveState(snes, again.data() + 1);
  uint32_t taken = fnv1a(again.data() + 1, fresh.size());
  if (!net_take_state(snes, again.data(), (uint32_t)again.size(), &delay) || digest(snes) != taken) abort();
  return 0;
}

// Records a session and writes the STATE payload the guest received.
bool fuzz_writeSeeds(const char* dir) {
  traffic::Session s;
  if (!traffic::record(&s, 47983, 47984) || s.toGuest.size() < 6) {
    fprintf(stderr, "no session to record\n");
    return false;
  }
  size_t len = s.toGuest[1] | s.toGuest[2] << 8 | s.toGuest[3] << 16 | (size_t)s.toGuest[4] << 24;
  if (s.toGuest[0] != MSG_STATE || s.toGuest.size() < 5 + len) return false;
  return fuzz_writeSeed(dir, "state", s.toGuest.data() + 5, len);
}

// Fuzzes the guest's taking of the host's STATE: a payload of the wrong size or delay, or a state
// that does not load, leaves the running machine exactly as it was; one that loads leaves every
// field in range, so that the machine's own state, taken again, changes nothing, and holds the
// host's work RAM, whose hash the lockstep compares with the host's. Seeded with the STATE of a
// real session (--write-seeds).
//
// The machine's memories (work RAM, VRAM, CGRAM, OAM, sound RAM, battery RAM) are nearly all of a
// state and no check reads them, so an input leaves them as they are in a real state and holds the
// rest: byte 0, then the other bytes of the state in their order (the container header, then every
// part's registers, counters and small tables). Where the memories lie is asked of the machine
// itself, by changing a byte of one and seeing which byte of its state changes. An input whose byte
// 0 has bit 7 set is handed over as it is (the size checks); for any other, byte 0 mod 32 is the
// delay (0 and 31 are refused).
#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

#include "apu.h"
#include "cart.h"
#include "fuzz.h"
#include "net_traffic.h"
#include "ppu.h"

extern "C" size_t LLVMFuzzerMutate(uint8_t* data, size_t size, size_t maxSize);

// Bytes [from, to) of a state.
struct Span {
  size_t from, to;
};

static std::vector<uint8_t> fresh;  // the running machine's state, put back after a take
static std::vector<uint8_t> base;   // the real state an input's bytes go into
static std::vector<uint32_t> fieldAt;  // the offset in the state of each input byte after byte 0
static std::vector<Span> memories;  // where the machine's memories lie in a state, work RAM first

// The one byte of the machine's state `before` that changes with the byte at `p`; SIZE_MAX when
// none does or more than one.
static size_t stateOffset(Snes* snes, uint8_t* p, const std::vector<uint8_t>& before) {
  *p ^= 0xA5;
  std::vector<uint8_t> after = fuzz_saveState(snes);
  *p ^= 0xA5;
  size_t at = SIZE_MAX;
  for (size_t i = 0; i < after.size() && after.size() == before.size(); i++) {
    if (after[i] == before[i]) continue;
    if (at != SIZE_MAX) return SIZE_MAX;
    at = i;
  }
  return at;
}

// Where a memory of `size` bytes lies in the state: its first and last byte, size - 1 apart.
static Span memorySpan(Snes* snes, void* memory, size_t size, const std::vector<uint8_t>& before) {
  uint8_t* bytes = (uint8_t*)memory;
  size_t first = stateOffset(snes, bytes, before);
  size_t last = stateOffset(snes, bytes + size - 1, before);
  if (first == SIZE_MAX || last != first + size - 1) {
    fprintf(stderr, "a memory of %zu bytes is not one stretch of the state\n", size);
    abort();
  }
  return {first, last + 1};
}

// Every byte of the state that lies in none of the machine's memories, in order.
static void findFields(Snes* snes) {
  Cart* cart = snes->cart;
  const struct {
    void* data;
    size_t size;
  } parts[] = {{snes->ram, sizeof(snes->ram)},
                  {snes->ppu->vram, sizeof(snes->ppu->vram)},
                  {snes->ppu->cgram, sizeof(snes->ppu->cgram)},
                  {snes->ppu->oam, sizeof(snes->ppu->oam)},
                  {snes->apu->ram, sizeof(snes->apu->ram)},
                  {cart->ram, cart->ram ? cart->ramSize : 0}};
  for (const auto& m : parts) {
    if (m.size) memories.push_back(memorySpan(snes, m.data, m.size, base));
  }
  std::vector<Span> spans = memories;
  std::sort(spans.begin(), spans.end(), [](const Span& a, const Span& b) { return a.from < b.from; });
  size_t at = 0;
  for (const Span& s : spans) {
    for (; at < s.from; at++) fieldAt.push_back((uint32_t)at);
    at = std::max(at, s.to);
  }
  for (; at < base.size(); at++) fieldAt.push_back((uint32_t)at);
}

// The machine as it was after its third frame; put back only after an input changed it. The base
// state is the same machine sixty frames on, so that a take that left out a part shows.
static Snes* running(bool* changed) {
  static Snes* snes = nullptr;
  if (!snes) {
    snes = traffic::machine(3);
    fresh = fuzz_saveState(snes);
    for (int i = 0; i < 60; i++) snes_runFrame(snes);
    base = fuzz_saveState(snes);
    findFields(snes);
    snes_loadState(snes, fresh.data(), (int)fresh.size());
  }
  if (*changed) snes_loadState(snes, fresh.data(), (int)fresh.size());
  *changed = false;
  return snes;
}

// The payload an input stands for.
static void payloadOf(const uint8_t* data, size_t size, std::vector<uint8_t>* payload) {
  if (data[0] & 0x80) {
    payload->assign(data, data + size);
    return;
  }
  payload->resize(1 + base.size());
  (*payload)[0] = data[0] % 32;
  memcpy(payload->data() + 1, base.data(), base.size());
  size_t n = std::min(size - 1, fieldAt.size());
  for (size_t i = 0; i < n; i++) (*payload)[1 + fieldAt[i]] = data[1 + i];
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  static bool changed = false;
  static std::vector<uint8_t> payload;
  if (size < 1) return 0;
  Snes* snes = running(&changed);
  payloadOf(data, size, &payload);
  int delay = 0;
  if (!net_take_state(snes, payload.data(), (uint32_t)payload.size(), &delay)) {
    if (fuzz_saveState(snes) != fresh) abort();  // a refused state changed the running machine
    return 0;
  }
  changed = true;
  if (delay != payload[0]) abort();
  // Any bytes are valid memory, so the guest holds the host's memories as they were sent; the host
  // hashes the work RAM it sent, and a guest that holds other RAM reports a desync at once.
  std::vector<uint8_t> taken = fuzz_saveState(snes);
  for (const Span& m : memories) {
    if (memcmp(taken.data() + m.from, payload.data() + 1 + m.from, m.to - m.from)) abort();
  }
  // Every field is in range once taken, so taking the machine's own state again changes nothing.
  payload.assign(1, (uint8_t)delay);
  payload.insert(payload.end(), taken.begin(), taken.end());
  if (!net_take_state(snes, payload.data(), (uint32_t)payload.size(), &delay) || fuzz_saveState(snes) != taken) abort();
  return 0;
}

// Byte 0 (the delay, or a payload handed over as it is) is one byte of nearly two thousand, so it is
// also set on its own, in one mutation of eight.
extern "C" size_t LLVMFuzzerCustomMutator(uint8_t* data, size_t size, size_t maxSize, unsigned seed) {
  size = LLVMFuzzerMutate(data, size, maxSize);
  if (size && seed % 8 == 0) data[0] = (uint8_t)(seed >> 3);
  return size;
}

// The input that stands for a STATE payload of this machine's size.
static std::vector<uint8_t> inputOf(const uint8_t* payload) {
  std::vector<uint8_t> input(1 + fieldAt.size());
  input[0] = payload[0];
  for (size_t i = 0; i < fieldAt.size(); i++) input[1 + i] = payload[1 + fieldAt[i]];
  return input;
}

// The STATE payload a guest received in a recorded session, and the base state with a delay of 1.
bool fuzz_writeSeeds(const char* dir) {
  bool changed = false;
  running(&changed);
  traffic::Session s;
  if (!traffic::record(&s, 47983, 47984) || s.toGuest.size() < 6) {
    fprintf(stderr, "no session to record\n");
    return false;
  }
  size_t len = s.toGuest[1] | s.toGuest[2] << 8 | s.toGuest[3] << 16 | (size_t)s.toGuest[4] << 24;
  if (s.toGuest[0] != MSG_STATE || s.toGuest.size() < 5 + len || len != 1 + base.size()) return false;
  std::vector<uint8_t> session = inputOf(s.toGuest.data() + 5);
  std::vector<uint8_t> later(1 + base.size(), 1);
  memcpy(later.data() + 1, base.data(), base.size());
  std::vector<uint8_t> own = inputOf(later.data());
  return fuzz_writeSeed(dir, "session", session.data(), session.size()) &&
         fuzz_writeSeed(dir, "later", own.data(), own.size());
}

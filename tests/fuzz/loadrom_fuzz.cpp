// Fuzzes image loading: whatever an image holds, snes_loadRom refuses it with the machine unchanged,
// or loads it into a machine that runs a frame and then saves and loads its state and its battery
// RAM, each time getting back what it saved. The first byte of an input says what the rest is:
// bit 0 clear, a whole image; bit 0 set, the bytes around the header candidates of a 4 MiB image
// (the test cartridge, with a copier header in front when bit 1 is set), then code for its start.
#include <cstdlib>
#include <cstring>
#include <vector>

#include "cart.h"
#include "cpu.h"
#include "fuzz.h"
#include "snes.h"

extern const unsigned char asm_machine_prog[];
extern const int asm_machine_prog_size;

// The candidates a 4 MiB image decodes, each with its extended header: bytes L-16 to L+63.
static const int headerAt[4] = {0x7FC0, 0x81C0, 0xFFC0, 0x101C0};
static const int headerSpan = 80;
static const size_t maxCode = 0x7000;  // ends below the first header span, also after a copier header
static const size_t copierSize = 512;

static std::vector<uint8_t> cart;   // the test cartridge as built
static std::vector<uint8_t> image;  // a copier header's room, then the cartridge, forged in place

static void setUp() {
  if (!cart.empty()) return;
  cart = fuzz_readFile(ZRQ_CART_IMAGE_PATH);
  if (cart.size() != 0x400000) abort();
  image.assign(copierSize, 0);
  image.insert(image.end(), cart.begin(), cart.end());
}

static Snes* machine() {
  static Snes* snes = snes_init();
  return snes;
}

static void check(bool ok) {
  if (!ok) abort();
}

// What a load changes: the cartridge's buffers and sizes, and the clock and processor by the reset it
// ends with. Cheaper than a whole state, which takes a good part of an input's time to save here.
struct Loaded {
  uint8_t type;
  const uint8_t* rom;
  const uint8_t* ram;
  uint32_t romSize, ramSize, frames;
  uint64_t cycles;
  uint16_t pc;
  bool operator==(const Loaded&) const = default;
};

static Loaded loaded(const Snes* snes) {
  const Cart* c = snes->cart;
  return {c->type, c->rom, c->ram, c->romSize, c->ramSize, snes->frames, snes->cycles, snes->cpu->pc};
}

static void loadAndRun(const uint8_t* data, size_t length) {
  Snes* snes = machine();
  const Loaded before = loaded(snes);
  if (!snes_loadRom(snes, data, (int)length)) {
    check(loaded(snes) == before);
    return;
  }
  snes_runFrame(snes);
  std::vector<uint8_t> state = fuzz_saveState(snes);
  check(!state.empty() && snes_loadState(snes, state.data(), (int)state.size()));
  check(fuzz_saveState(snes) == state);
  std::vector<uint8_t> battery(snes_saveBattery(snes, nullptr));
  snes_saveBattery(snes, battery.data());
  for (uint8_t& b : battery) b ^= 0x5A;
  check(snes_loadBattery(snes, battery.data(), (int)battery.size()));
  std::vector<uint8_t> back(battery.size());
  snes_saveBattery(snes, back.data());
  check(back == battery);
}

// Where a forged input goes: header spans at the positions the loader decodes in an image that
// starts at `start`, code at the cartridge's first byte.
static uint8_t* spanAt(size_t start, int k) { return image.data() + start + headerAt[k] - 16; }
static uint8_t* codeAt() { return image.data() + copierSize; }

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size == 0) return 0;
  if (!(data[0] & 1)) {
    loadAndRun(data + 1, size - 1);
    return 0;
  }
  setUp();
  size_t start = (data[0] & 2) ? 0 : copierSize;
  const uint8_t* in = data + 1;
  size_t left = size - 1;
  for (int k = 0; k < 4 && left > 0; k++) {
    size_t n = left < (size_t)headerSpan ? left : headerSpan;
    memcpy(spanAt(start, k), in, n);
    in += n;
    left -= n;
  }
  memcpy(codeAt(), in, left < maxCode ? left : maxCode);
  loadAndRun(image.data() + start, image.size() - start);
  // Back to the cartridge for the next input.
  memset(image.data(), 0, copierSize);
  memcpy(image.data() + copierSize, cart.data(), cart.size());
  return 0;
}

static std::vector<uint8_t> forgedSeed(uint8_t selector) {
  size_t start = (selector & 2) ? 0 : copierSize;
  std::vector<uint8_t> seed(1, selector);
  for (int k = 0; k < 4; k++) seed.insert(seed.end(), spanAt(start, k), spanAt(start, k) + headerSpan);
  seed.insert(seed.end(), codeAt(), codeAt() + 256);
  return seed;
}

// A whole small image (the test program), and the test cartridge's own header spans and first code,
// with and without a copier header.
bool fuzz_writeSeeds(const char* dir) {
  setUp();
  std::vector<uint8_t> whole(1, 0);
  whole.insert(whole.end(), asm_machine_prog, asm_machine_prog + asm_machine_prog_size);
  std::vector<uint8_t> plain = forgedSeed(1), copier = forgedSeed(3);
  return fuzz_writeSeed(dir, "whole", whole.data(), whole.size()) &&
         fuzz_writeSeed(dir, "forged", plain.data(), plain.size()) &&
         fuzz_writeSeed(dir, "copier", copier.data(), copier.size());
}

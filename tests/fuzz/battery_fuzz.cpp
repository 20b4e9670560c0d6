// Fuzzes the battery loader on the test cartridge, whose battery file is read back on every start:
// a file of any length and bytes is refused with the RAM unchanged, or loaded, and the game then
// reads and checks it. Frames run only after a successful load, so that refusals cost next to
// nothing and the time goes to inputs of the RAM's size.
#include <cstdio>
#include <cstdlib>
#include <vector>

#include "fuzz.h"
#include "snes.h"

// Frames run after a load: the one in which the game reads its record, and the next.
static const int framesAfterLoad = 2;
// The game reads its battery RAM once, after it has sent the sound program. Loading into the state
// of the frame before that read is what a load at power-on comes to by then, for a fraction of the
// frames: the first frame whose run writes a new record over all-zero RAM is the reading frame.
static const int maxBootFrames = 120;

static std::vector<uint8_t> beforeRead;

static std::vector<uint8_t> battery(Snes* snes) {
  std::vector<uint8_t> ram(snes_saveBattery(snes, nullptr));
  snes_saveBattery(snes, ram.data());
  return ram;
}

static Snes* machine() {
  static Snes* snes = nullptr;
  if (snes) return snes;
  std::vector<uint8_t> cart = fuzz_readFile(ZRQ_CART_IMAGE_PATH);
  snes = snes_init();
  if (!snes_loadRom(snes, cart.data(), (int)cart.size())) abort();
  const std::vector<uint8_t> zeros = battery(snes);
  for (int i = 0; i < maxBootFrames && beforeRead.empty(); i++) {
    std::vector<uint8_t> state = fuzz_saveState(snes);
    snes_runFrame(snes);
    if (battery(snes) != zeros) beforeRead = state;
  }
  if (beforeRead.empty()) {
    fprintf(stderr, "the test cartridge wrote no battery record in %d frames\n", maxBootFrames);
    abort();
  }
  return snes;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  Snes* snes = machine();
  if (!snes_loadState(snes, beforeRead.data(), (int)beforeRead.size())) abort();
  std::vector<uint8_t> file(data, data + size);
  std::vector<uint8_t> before = battery(snes);
  if (!snes_loadBattery(snes, file.data(), (int)file.size())) {
    if (battery(snes) != before) abort();
    return 0;
  }
  if (battery(snes) != file) abort();
  for (int i = 0; i < framesAfterLoad; i++) snes_runFrame(snes);
  return 0;
}

// The RAM as the game leaves it once it has started a new record, and all zeros.
bool fuzz_writeSeeds(const char* dir) {
  Snes* snes = machine();
  if (!snes_loadState(snes, beforeRead.data(), (int)beforeRead.size())) return false;
  std::vector<uint8_t> zeros = battery(snes);
  for (int i = 0; i < framesAfterLoad; i++) snes_runFrame(snes);
  std::vector<uint8_t> record = battery(snes);
  return fuzz_writeSeed(dir, "record", record.data(), record.size()) &&
         fuzz_writeSeed(dir, "zeros", zeros.data(), zeros.size());
}

// Fuzzes the loading of a machine state, which online play receives from a peer: whatever bytes
// arrive, a load either refuses them or leaves a machine that runs frames without touching memory
// outside its parts. Seeded with real states of the test program.
#include <cstring>
#include <vector>

#include "fuzz.h"
#include "snes.h"

extern const unsigned char asm_machine_prog[];
extern const int asm_machine_prog_size;

static std::vector<uint8_t> fresh;

static Snes* machine() {
  static Snes* snes = nullptr;
  if (!snes) {
    snes = snes_init();
    snes_loadRom(snes, asm_machine_prog, asm_machine_prog_size);
    for (int i = 0; i < 3; i++) snes_runFrame(snes);
    fresh = fuzz_saveState(snes);
  }
  snes_loadState(snes, fresh.data(), (int)fresh.size());
  return snes;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  Snes* snes = machine();
  std::vector<uint8_t> copy(data, data + size);
  // Give every input the container header this machine accepts, so that mutations reach the parts'
  // fields instead of ending at the header checks (those have tests of their own).
  if (copy.size() >= 21) {
    memcpy(copy.data(), fresh.data(), 21);
    uint32_t length = (uint32_t)copy.size();
    memcpy(copy.data() + 8, &length, 4);
  }
  if (snes_loadState(snes, copy.data(), (int)copy.size())) {
    snes_runFrame(snes);
  }
  return 0;
}

// A state three frames after power-on, and one after sixty more.
bool fuzz_writeSeeds(const char* dir) {
  Snes* snes = machine();
  std::vector<uint8_t> early = fuzz_saveState(snes);
  for (int i = 0; i < 60; i++) snes_runFrame(snes);
  std::vector<uint8_t> later = fuzz_saveState(snes);
  return fuzz_writeSeed(dir, "early", early.data(), early.size()) &&
         fuzz_writeSeed(dir, "later", later.data(), later.size());
}

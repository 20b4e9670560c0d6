// Fuzzes the battery loader on the test cartridge, whose battery file is read back on every start,
// and the game's use of what it loads: a file of any length and bytes is refused with the RAM
// unchanged, or loaded; the game then checks its record and keeps it, or starts a new one over it,
// and its title shows the record's best scores and counts. Frames run only after a successful
// load, so that refusals cost next to nothing and the time goes to inputs of the RAM's size.
//
// The record is the first 34 bytes of the RAM (cart/score.s): the name "ZRQ1", a version and a
// spare byte, the counts and the best scores, then the sum of bytes 0-29 as a 16-bit word and that
// sum XOR $FFFF, both low byte first. The game starts a new record when the name or the checksum is
// wrong, so the mutator changes mostly the record and seals what it made with the right checksum.
// The game's code runs in the interpreter, whose coverage hardly tells one path of the game from
// another: every step from one instruction address to the next is also counted for libFuzzer.
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <vector>

#include "cpu.h"
#include "fuzz.h"
#include "snes.h"

extern "C" size_t LLVMFuzzerMutate(uint8_t* data, size_t size, size_t maxSize);

static const size_t recordSize = 34, recordSum = 30;
static const uint8_t recordName[4] = {'Z', 'R', 'Q', '1'};
// Frames run after a load: the one in which the game reads its record, and the next, in which the
// title shows it.
static const int framesAfterLoad = 2;
// The game reads its battery RAM once, after it has sent the sound program. Loading into the state
// of the frame before that read is what a load at power-on comes to by then, for a fraction of the
// frames: the first frame whose run writes a new record over all-zero RAM is the reading frame.
static const int maxBootFrames = 120;

static std::vector<uint8_t> beforeRead;
static std::vector<uint8_t> newRecord;  // what the game writes over a record it refuses
static size_t ramSize;

// Steps between the game's instruction addresses, hashed; libFuzzer clears them before each input.
__attribute__((used, section("__libfuzzer_extra_counters"))) static uint8_t gameSteps[1 << 16];
static uint32_t lastStep;

static bool countStep(Cpu* cpu) {
  uint32_t at = (((uint32_t)cpu->k << 16 | cpu->pc) * 2654435761u) >> 16;
  uint8_t* counter = &gameSteps[(at ^ lastStep) & 0xFFFF];
  if (*counter != 255) ++*counter;
  lastStep = at >> 1;
  return false;
}

static uint16_t recordChecksum(const uint8_t* record) {
  uint16_t sum = 0;
  for (size_t i = 0; i < recordSum; i++) sum = (uint16_t)(sum + record[i]);
  return sum;
}

static void sealRecord(uint8_t* record) {
  uint16_t sum = recordChecksum(record);
  record[recordSum] = (uint8_t)sum;
  record[recordSum + 1] = (uint8_t)(sum >> 8);
  record[recordSum + 2] = (uint8_t)~sum;
  record[recordSum + 3] = (uint8_t)(~sum >> 8);
}

// The record the game takes as it is.
static bool recordTaken(const uint8_t* record) {
  uint8_t sealed[recordSize];
  memcpy(sealed, record, recordSize);
  sealRecord(sealed);
  return !memcmp(sealed, record, recordSize) && !memcmp(record, recordName, sizeof(recordName));
}

static std::vector<uint8_t> battery(Snes* snes) {
  std::vector<uint8_t> ram(snes_saveBattery(snes, nullptr));
  snes_saveBattery(snes, ram.data());
  return ram;
}

static void runFrames(Snes* snes) {
  lastStep = 0;
  cpu_execHook = countStep;
  for (int i = 0; i < framesAfterLoad; i++) snes_runFrame(snes);
  cpu_execHook = nullptr;
}

static Snes* machine() {
  static Snes* snes = nullptr;
  if (snes) return snes;
  std::vector<uint8_t> cart = fuzz_readFile(ZRQ_CART_IMAGE_PATH);
  snes = snes_init();
  if (!snes_loadRom(snes, cart.data(), (int)cart.size())) abort();
  const std::vector<uint8_t> zeros = battery(snes);
  ramSize = zeros.size();
  for (int i = 0; i < maxBootFrames && beforeRead.empty(); i++) {
    std::vector<uint8_t> state = fuzz_saveState(snes);
    snes_runFrame(snes);
    if (battery(snes) != zeros) beforeRead = state;
  }
  newRecord = battery(snes);
  if (beforeRead.empty() || ramSize < recordSize || !recordTaken(newRecord.data())) {
    fprintf(stderr, "the test cartridge wrote no record that this target takes for one in %d frames\n", maxBootFrames);
    abort();
  }
  newRecord.resize(recordSize);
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
  runFrames(snes);
  // The game keeps a record it takes and writes its new one over any other, and nothing else.
  std::vector<uint8_t> kept = battery(snes);
  if (!recordTaken(file.data())) memcpy(file.data(), newRecord.data(), recordSize);
  if (kept != file) abort();
  return 0;
}

// Mostly the record, which is all the game reads and keeps its 34 bytes (one that a mutation
// shortened keeps its old last bytes), now and then the whole file; mostly at the RAM's size, which
// is all the loader takes; and mostly sealed.
extern "C" size_t LLVMFuzzerCustomMutator(uint8_t* data, size_t size, size_t maxSize, unsigned seed) {
  if (seed % 4 && size >= recordSize) {
    LLVMFuzzerMutate(data, recordSize, recordSize);
  } else {
    size = LLVMFuzzerMutate(data, size, maxSize);
  }
  if ((seed >> 2) % 8 && ramSize <= maxSize && size != ramSize) {
    if (size < ramSize) memset(data + size, 0, ramSize - size);
    size = ramSize;
  }
  if ((seed >> 5) % 8 && size >= recordSize) sealRecord(data);
  return size;
}

// The RAM as the game leaves it once it has started a new record, that record after some play (a
// full table of both players' scores), and all zeros.
bool fuzz_writeSeeds(const char* dir) {
  Snes* snes = machine();
  if (!snes_loadState(snes, beforeRead.data(), (int)beforeRead.size())) return false;
  std::vector<uint8_t> zeros = battery(snes);
  std::vector<uint8_t> record = zeros;
  memcpy(record.data(), newRecord.data(), recordSize);
  std::vector<uint8_t> played = record;
  static const uint8_t counts[4] = {3, 0, 9, 0};  // matches, rounds
  static const uint8_t best[20] = {
      0x40, 0x12, 0x00, 2,  // 1240 by player 2
      0x75, 0x09, 0x00, 1,  // 975 by player 1
      0x10, 0x09, 0x00, 2,  // 910
      0x05, 0x03, 0x00, 1,  // 305
      0x90, 0x00, 0x00, 1,  // 90
  };
  memcpy(played.data() + 6, counts, sizeof(counts));
  memcpy(played.data() + 10, best, sizeof(best));
  sealRecord(played.data());
  return fuzz_writeSeed(dir, "record", record.data(), record.size()) &&
         fuzz_writeSeed(dir, "played", played.data(), played.size()) &&
         fuzz_writeSeed(dir, "zeros", zeros.data(), zeros.size());
}

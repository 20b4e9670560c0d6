// The battery RAM file "zrq.srm" beside the program: read into the machine at the start of play,
// written again a few seconds after the game last changed its battery RAM (so that a crash keeps
// the saves made so far) and at the end of play. A file that was there but could not be taken is
// the player's data and is never overwritten; every file that is not loaded or not saved gets a
// line saying where and why.
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <vector>

#include "files.h"
#include "play.h"
#include "shell.h"
#include "snes.h"

static const int sramReadSize = 0x20000;
// The game's battery RAM is looked at every watchEvery frames and written once it has stood still
// for settleFrames (2.5 s of play): a record the game is still copying is never taken half done.
static const uint32_t watchEvery = 16;
static const uint32_t settleFrames = 150;

static bool sramRefused = false;
static std::vector<uint8_t> seen;   // battery RAM at the last look
static std::vector<uint8_t> saved;  // what the file was last given (or held at load)
static std::vector<uint8_t> now;
static uint32_t changedAt = 0;      // the frame of the last look that found a change
static bool watchReported = false;  // a failed write while playing is said once; the stop says it again

void battery_reset(void) {
  sramRefused = false;
  seen.clear();
  saved.clear();
  changedAt = 0;
  watchReported = false;
}

bool sramPath(char* out, size_t n) { return shell_basePath(out, n, "zrq.srm"); }

static void takeBattery(Snes* snes, std::vector<uint8_t>* into) {
  into->resize((size_t)snes_saveBattery(snes, nullptr));
  if (!into->empty()) snes_saveBattery(snes, into->data());
}

void loadSram(Snes* snes) {
  char path[pathSize];
  if (!sramPath(path, sizeof(path))) return;
  int size = snes_saveBattery(snes, nullptr);
  // Files up to 128 KiB are read whole, so that a wrong size can be told.
  size_t limit = size > sramReadSize ? (size_t)size : (size_t)sramReadSize;
  std::vector<uint8_t> data;
  char why[200] = "";
  bool read = file_readAll(path, &data, limit, why, sizeof(why));
  if (!read && !(errno == ENOENT && !file_isFolder(path))) {
    sramRefused = true;
    printf("battery RAM not loaded from %s: %s\n", path, why);
    return;
  }
  if (size > 0 && read && !snes_loadBattery(snes, data.data(), (int)data.size())) {
    sramRefused = true;
    printf("battery RAM not loaded from %s: %zu bytes, the cartridge has %d\n", path, data.size(), size);
    return;
  }
  // A first start has no file: the game's first save differs from the empty RAM and is written.
  takeBattery(snes, &saved);
  seen = saved;
}

void saveSram(Snes* snes) {
  int n = snes_saveBattery(snes, nullptr);
  if (n <= 0) return;
  char path[pathSize];
  if (!sramPath(path, sizeof(path))) return;
  if (sramRefused) {
    printf("battery RAM not saved: %s was not loaded and is kept as it was\n", path);
    return;
  }
  takeBattery(snes, &now);
  char why[400];
  if (!file_replace(path, now.data(), now.size(), why, sizeof(why))) printf("battery RAM not saved to %s: %s\n", path, why);
}

void battery_watch(Snes* snes, uint32_t frame) {
  if (sramRefused || frame % watchEvery != 0) return;
  takeBattery(snes, &now);
  if (now.empty()) return;
  if (now != seen) {
    seen.swap(now);
    changedAt = frame;
    return;
  }
  if (seen == saved || frame - changedAt < settleFrames) return;
  // Whatever the outcome, this content is not tried again until the game changes it.
  saved = seen;
  char path[pathSize], why[400];
  if (!sramPath(path, sizeof(path)) || file_replace(path, seen.data(), seen.size(), why, sizeof(why))) return;
  if (watchReported) return;
  watchReported = true;
  printf("battery RAM not saved to %s: %s\n", path, why);
}

// The battery RAM file "zrq.srm" beside the program: read into the machine at the start of play and
// written back at its end. A file that was there but could not be taken is the player's data and is
// never overwritten; every file that is not loaded or not saved gets a line saying where and why.
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <vector>

#include "files.h"
#include "play.h"
#include "shell.h"
#include "snes.h"

static const int sramReadSize = 0x20000;
static bool sramRefused = false;

void battery_reset(void) { sramRefused = false; }

bool sramPath(char* out, size_t n) { return basePath(out, n, "zrq.srm"); }

void loadSram(Snes* snes) {
  char path[pathSize];
  if (!sramPath(path, sizeof(path))) return;
  int size = snes_saveBattery(snes, nullptr);
  // Files up to 128 KiB are read whole, so that a wrong size can be told.
  size_t limit = size > sramReadSize ? (size_t)size : (size_t)sramReadSize;
  std::vector<uint8_t> data;
  char why[200] = "";
  if (!file_readAll(path, &data, limit, why, sizeof(why))) {
    if (errno == ENOENT && !file_isFolder(path)) return;  // a first start: nothing to load
    sramRefused = true;
    printf("battery RAM not loaded from %s: %s\n", path, why);
    return;
  }
  if (size <= 0) return;
  if (!snes_loadBattery(snes, data.data(), (int)data.size())) {
    sramRefused = true;
    printf("battery RAM not loaded from %s: %zu bytes, the cartridge has %d\n", path, data.size(), size);
  }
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
  std::vector<uint8_t> data((size_t)n);
  snes_saveBattery(snes, data.data());
  char why[400];
  if (!file_replace(path, data.data(), data.size(), why, sizeof(why))) {
    printf("battery RAM not saved to %s: %s\n", path, why);
  }
}

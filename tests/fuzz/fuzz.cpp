/*
 * libFuzzer calls the initializer here once before the first input; a seed-writing run branches
 * off there into the target's own fuzz_writeSeeds and exits without fuzzing.
 */
#include "fuzz.h"

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

#include "files.h"
#include "snes.h"

bool fuzz_writeSeed(const char* dir, const char* name, const uint8_t* data, size_t size) {
  std::string path = std::string(dir) + "/" + name;
  FILE* f = fopen(path.c_str(), "wb");
  if (!f) {
    fprintf(stderr, "can't write seed %s\n", path.c_str());
    return false;
  }
  bool ok = fwrite(data, 1, size, f) == size;
  // fclose stands first so that the file is closed even after a short write; buffered bytes may
  // fail only at this flush.
  ok = fclose(f) == 0 && ok;
  if (!ok) fprintf(stderr, "can't write seed %s\n", path.c_str());
  return ok;
}

std::vector<uint8_t> fuzz_readFile(const char* path) {
  std::vector<uint8_t> data;
  if (!file_readAll(path, &data, 64u << 20)) data.clear();
  return data;
}

std::vector<uint8_t> fuzz_saveState(Snes* snes) {
  // The call with null only gives the size to allocate; the next one fills the buffer.
  std::vector<uint8_t> state(snes_saveState(snes, nullptr));
  snes_saveState(snes, state.data());
  return state;
}

extern "C" int LLVMFuzzerInitialize(int* argc, char*** argv) {
  // Stops one short of the end, so a last argument has no directory after it and is left to
  // libFuzzer.
  for (int i = 1; i + 1 < *argc; i++) {
    if (!strcmp((*argv)[i], "--write-seeds")) {
      setvbuf(stdout, nullptr, _IONBF, 0);
      exit(fuzz_writeSeeds((*argv)[i + 1]) ? 0 : 1);
    }
  }
  return 0;
}

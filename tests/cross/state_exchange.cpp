// Hands machine states between the Linux build and the Windows build through files:
//   state_exchange <image> save <frames> <file>   powers on, runs <frames> frames, writes the state
//   state_exchange <image> load <file> <frames>   loads the state, runs <frames> more frames
// Both print the frame counter, the master cycles and digests of work RAM and of the final state,
// so that the two platforms' runs can be compared line for line.
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <vector>

#include "snes.h"

static uint32_t fnv1a(const uint8_t* data, size_t size) {
  uint32_t h = 2166136261u;
  for (size_t i = 0; i < size; i++) h = (h ^ data[i]) * 16777619u;
  return h;
}

// Binary mode: a state holds bytes 0x0A and 0x1A, which text mode on Windows would change.
static bool readFile(const char* path, std::vector<uint8_t>* out) {
  FILE* f = fopen(path, "rb");
  if (!f) return false;
  uint8_t buf[65536];
  size_t n;
  while ((n = fread(buf, 1, sizeof(buf), f)) > 0) out->insert(out->end(), buf, buf + n);
  fclose(f);
  return true;
}

static std::vector<uint8_t> saveState(Snes* snes) {
  std::vector<uint8_t> state(snes_saveState(snes, nullptr));
  snes_saveState(snes, state.data());
  return state;
}

int main(int argc, char** argv) {
  bool save = argc == 5 && strcmp(argv[2], "save") == 0;
  bool load = argc == 5 && strcmp(argv[2], "load") == 0;
  if (!save && !load) {
    fprintf(stderr, "usage: %s <image> save <frames> <file> | <image> load <file> <frames>\n", argv[0]);
    return 2;
  }
  std::vector<uint8_t> image;
  if (!readFile(argv[1], &image)) {
    fprintf(stderr, "can't read %s\n", argv[1]);
    return 1;
  }
  Snes* snes = snes_init();
  if (!snes_loadRom(snes, image.data(), (int)image.size())) {
    fprintf(stderr, "image not accepted\n");
    snes_free(snes);
    return 1;
  }
  const char* file = save ? argv[4] : argv[3];
  int frames = atoi(save ? argv[3] : argv[4]);
  if (load) {
    std::vector<uint8_t> state;
    if (!readFile(file, &state) || !snes_loadState(snes, state.data(), (int)state.size())) {
      fprintf(stderr, "state %s not loaded\n", file);
      snes_free(snes);
      return 1;
    }
  }
  for (int i = 0; i < frames; i++) snes_runFrame(snes);
  std::vector<uint8_t> state = saveState(snes);
  if (save) {
    FILE* f = fopen(file, "wb");
    if (!f || fwrite(state.data(), 1, state.size(), f) != state.size() || fclose(f) != 0) {
      fprintf(stderr, "can't write %s\n", file);
      snes_free(snes);
      return 1;
    }
  }
  printf("frames %u cycles %llu ram %08x state %08x (%zu bytes)\n", snes->frames, (unsigned long long)snes->cycles,
         fnv1a(snes->ram, sizeof(snes->ram)), fnv1a(state.data(), state.size()), state.size());
  snes_free(snes);
  return 0;
}

// Hands machine states between the Linux build and the Windows build through files:
//   state_exchange <image> save <frames> <file>   powers on, runs <frames> frames, writes the state
//   state_exchange <image> load <file> <frames>   loads the state, runs <frames> more frames
// Both print the frame counter, the master cycles and digests of work RAM and of the final state,
// so that the two platforms' runs can be compared line for line.
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <vector>

#include "checksum.h"
#include "files.h"
#include "snes.h"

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
  if (!file_readAll(argv[1], &image, 16u << 20)) {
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
    if (!file_readAll(file, &state, 16u << 20) || !snes_loadState(snes, state.data(), (int)state.size())) {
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

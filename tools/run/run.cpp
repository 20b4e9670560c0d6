// A small runner until the shell exists: loads an image, runs frames and prints a digest of work RAM.
#include <cstdio>
#include <cstdlib>
#include <vector>

#include "snes.h"

// FNV-1a in 32 bits: each byte is XORed in before the multiply, and unsigned wraparound does the
// reduction. Empty input returns the starting value, 2166136261.
static uint32_t fnv1a(const uint8_t* data, size_t size) {
  uint32_t h = 2166136261u;
  for (size_t i = 0; i < size; i++) h = (h ^ data[i]) * 16777619u;
  return h;
}

int main(int argc, char** argv) {
  if (argc < 2) {
    printf("usage: %s <image.sfc> [frames]\n", argv[0]);
    return 1;
  }
  FILE* f = fopen(argv[1], "rb");
  if (!f) {
    printf("can't open %s\n", argv[1]);
    return 1;
  }
  std::vector<uint8_t> image;
  uint8_t buf[65536];
  size_t n;
  while ((n = fread(buf, 1, sizeof(buf), f)) > 0) image.insert(image.end(), buf, buf + n);
  fclose(f);
  // atoi gives 0 for text that starts with no number, so such an argument runs no frames and the
  // digest is of RAM as it stands after loading.
  int frames = argc > 2 ? atoi(argv[2]) : 600;
  Snes* snes = snes_init();
  if (!snes_loadRom(snes, image.data(), (int)image.size())) return 1;
  for (int i = 0; i < frames; i++) snes_runFrame(snes);
  printf("%d frames, %llu master cycles, ram %08x\n", frames, (unsigned long long)snes->cycles,
         fnv1a(snes->ram, sizeof(snes->ram)));
  return 0;
}

// Shared by the machine tests: synthetic cartridge images and a machine loaded with one.
#pragma once
#include <cstdint>
#include <cstring>
#include <vector>

#include "snes.h"

struct HeaderFields {
  uint8_t mapByte = 0x20;  // speed << 4 | type
  uint8_t chipsByte = 0x00;
  uint8_t romByte = 0x05;
  uint8_t ramByte = 0x00;
  uint8_t region = 0x01;
  uint8_t maker = 0x00;
  uint16_t checksum = 0x0000;
  uint16_t complement = 0xFFFF;
  uint16_t resetVector = 0x8000;
  uint8_t firstOpcode = 0x78;  // SEI at the reset code
  const char* name = "TEST IMAGE           ";
};

// Writes a header at `location` of `image`; the reset code's first byte goes where that layout
// would fetch it.
inline void writeHeader(std::vector<uint8_t>& image, int location, const HeaderFields& f) {
  uint8_t* h = image.data() + location;
  memcpy(h, f.name, 21);
  h[21] = f.mapByte;
  h[22] = f.chipsByte;
  h[23] = f.romByte;
  h[24] = f.ramByte;
  h[25] = f.region;
  h[26] = f.maker;
  h[27] = 0;
  h[28] = f.complement & 0xFF;
  h[29] = f.complement >> 8;
  h[30] = f.checksum & 0xFF;
  h[31] = f.checksum >> 8;
  h[60] = f.resetVector & 0xFF;
  h[61] = f.resetVector >> 8;
  size_t opcodeAt = location - 0x7FC0 + (f.resetVector & 0x7FFF);
  if (opcodeAt < image.size()) image[opcodeAt] = f.firstOpcode;
}

// An image of `size` bytes whose every candidate header scores below zero (speed 5, region 0x55, no
// checksum pair, reset vector $5555): -4 + 5 + 5 + 5 - 2 - 6 - 20 = -17.
inline std::vector<uint8_t> blankImage(size_t size) { return std::vector<uint8_t>(size, 0x55); }

inline Snes* loadedMachine(const unsigned char* image, int size) {
  Snes* snes = snes_init();
  if (!snes_loadRom(snes, image, size)) {
    snes_free(snes);
    return nullptr;
  }
  return snes;
}

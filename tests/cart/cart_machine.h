// The built test cartridge (ZRQ_CART_IMAGE_PATH), read once, and a fresh machine running it with
// pictures in the shell's pixel format.
#pragma once
#include <cstdio>
#include <vector>

#include "snes.h"

namespace {

std::vector<uint8_t> readImage() {
  std::vector<uint8_t> data;
  FILE* f = fopen(ZRQ_CART_IMAGE_PATH, "rb");
  if (!f) return data;
  uint8_t buf[65536];
  size_t n;
  while ((n = fread(buf, 1, sizeof(buf), f)) > 0) data.insert(data.end(), buf, buf + n);
  fclose(f);
  return data;
}

const std::vector<uint8_t>& image() {
  static const std::vector<uint8_t> data = readImage();
  return data;
}

Snes* newMachine() {
  Snes* snes = snes_init();
  const std::vector<uint8_t>& img = image();
  if (!snes_loadRom(snes, img.data(), (int)img.size())) {
    snes_free(snes);
    return nullptr;
  }
  snes_setPixelFormat(snes, pixelFormatRGBX);
  return snes;
}

}  // namespace

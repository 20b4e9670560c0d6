// The built test cartridge (ZRQ_CART_IMAGE_PATH), read once, and a fresh machine running it with
// pictures in the shell's pixel format.
#pragma once
#include <cstdio>
#include <vector>

#include "files.h"
#include "snes.h"

namespace {

std::vector<uint8_t> readImage() {
  std::vector<uint8_t> data;
  file_readAll(ZRQ_CART_IMAGE_PATH, &data, 16u << 20);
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

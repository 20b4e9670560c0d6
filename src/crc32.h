// The standard reflected CRC-32 (polynomial 0xEDB88320, register starting at all ones, final
// complement), bit by bit: how the program recognises its image, and how the build tools name it.
#pragma once
#include <cstddef>
#include <cstdint>

static inline uint32_t crc32(const uint8_t* data, size_t size) {
  uint32_t crc = 0xFFFFFFFF;
  for (size_t i = 0; i < size; i++) {
    crc ^= data[i];
    for (int bit = 0; bit < 8; bit++) crc = (crc >> 1) ^ (0xEDB88320 & (0u - (crc & 1)));
  }
  return ~crc;
}

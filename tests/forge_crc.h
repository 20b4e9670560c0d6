// Test images with a chosen CRC-32: the program accepts one checksum only.
#pragma once
#include <cstddef>
#include <cstdint>
#include <vector>

// Makes the last four bytes of `data` such that its CRC-32 is `want`. Feeding four bytes B to the
// register S equals feeding four zero bytes to S ^ B, and a zero-byte step can be undone exactly.
inline void forgeCrc(std::vector<uint8_t>& data, uint32_t want) {
  uint32_t table[256], inverse[256];
  for (uint32_t i = 0; i < 256; i++) {
    uint32_t c = i;
    for (int k = 0; k < 8; k++) c = (c >> 1) ^ (0xEDB88320 & (0u - (c & 1)));
    table[i] = c;
    inverse[c >> 24] = i;
  }
  size_t n = data.size() - 4;
  uint32_t s = 0xFFFFFFFF;
  for (size_t i = 0; i < n; i++) s = (s >> 8) ^ table[(s ^ data[i]) & 0xFF];
  uint32_t r = ~want;
  for (int k = 0; k < 4; k++) {
    uint32_t j = inverse[r >> 24];
    r = ((r ^ table[j]) << 8) | j;
  }
  uint32_t b = r ^ s;
  for (int k = 0; k < 4; k++) data[n + k] = (uint8_t)(b >> (8 * k));
}

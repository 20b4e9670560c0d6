// The two checksums of the system: the standard reflected CRC-32 (polynomial 0xEDB88320, register
// starting at all ones, final complement) that recognises the image and names it in the build
// tools, and the 32-bit FNV-1a that online play and the shell compare work RAM with.
#pragma once
#include <array>
#include <cstddef>
#include <cstdint>

// The register after eight steps of the bitwise algorithm, for each low byte: a byte a step.
inline constexpr std::array<uint32_t, 256> crc32Table = [] {
  std::array<uint32_t, 256> table{};
  for (uint32_t byte = 0; byte < 256; byte++) {
    uint32_t crc = byte;
    for (int bit = 0; bit < 8; bit++) crc = (crc >> 1) ^ (0xEDB88320 & (0u - (crc & 1)));
    table[byte] = crc;
  }
  return table;
}();

static inline uint32_t crc32(const uint8_t* data, size_t size) {
  uint32_t crc = 0xFFFFFFFF;
  for (size_t i = 0; i < size; i++) crc = (crc >> 8) ^ crc32Table[(crc ^ data[i]) & 0xFF];
  return ~crc;
}

static inline uint32_t fnv1a(const uint8_t* data, size_t size) {
  uint32_t h = 0x811C9DC5;
  for (size_t i = 0; i < size; i++) h = (h ^ data[i]) * 0x01000193;
  return h;
}

// zrq_cartfix: turns the linker's output into the finished cartridge image. It checks that the
// image is exactly 4 MiB with its LoROM header at $7FC0, then writes the header checksum (the sum
// of all bytes, modulo 65,536) and its complement. The sum is taken with the placeholder pair
// $FFFF/$0000 in place, whose four bytes add up to the same $1FE as any checksum and complement.
//
//   zrq_cartfix <linked image> <finished image>
#include <cstdint>
#include <cstdio>
#include <vector>

static const size_t imageSize = 4194304;
static const size_t headerAt = 0x7FC0;
static const size_t complementAt = headerAt + 28;
static const size_t checksumAt = headerAt + 30;

int main(int argc, char** argv) {
  if (argc != 3) {
    fprintf(stderr, "usage: zrq_cartfix <linked image> <finished image>\n");
    return 2;
  }
  FILE* f = fopen(argv[1], "rb");
  if (!f) {
    fprintf(stderr, "zrq_cartfix: can't read %s\n", argv[1]);
    return 1;
  }
  std::vector<uint8_t> rom(imageSize + 1);
  size_t n = fread(rom.data(), 1, rom.size(), f);
  fclose(f);
  if (n != imageSize) {
    fprintf(stderr, "zrq_cartfix: %s holds %zu bytes, not %zu\n", argv[1], n, imageSize);
    return 1;
  }
  rom.resize(imageSize);
  if (rom[complementAt] != 0xFF || rom[complementAt + 1] != 0xFF || rom[checksumAt] != 0 || rom[checksumAt + 1] != 0) {
    fprintf(stderr, "zrq_cartfix: no checksum placeholder at $7FDC\n");
    return 1;
  }
  uint32_t sum = 0;
  for (uint8_t b : rom) sum += b;
  uint16_t checksum = (uint16_t)sum;
  uint16_t complement = (uint16_t)~checksum;
  rom[complementAt] = complement & 0xFF;
  rom[complementAt + 1] = complement >> 8;
  rom[checksumAt] = checksum & 0xFF;
  rom[checksumAt + 1] = checksum >> 8;
  f = fopen(argv[2], "wb");
  if (!f) {
    fprintf(stderr, "zrq_cartfix: can't write %s\n", argv[2]);
    return 1;
  }
  bool ok = fwrite(rom.data(), 1, rom.size(), f) == rom.size();
  if (fclose(f) != 0 || !ok) {
    fprintf(stderr, "zrq_cartfix: can't write %s\n", argv[2]);
    return 1;
  }
  return 0;
}

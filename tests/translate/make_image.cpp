// Writes the test images of the page-function tests (a host tool of the build):
//   zrq-testimage pages IMAGE COVERAGE      the synthetic image of layout.h and its coverage file
//   zrq-testimage pad PROGRAM IMAGE CRC     a 32 KiB program padded to 4 MiB, its last four bytes set
//                                           so that the image has the CRC-32 the program accepts
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "forge_crc.h"
#include "layout.h"
#include "snes/machine_fixture.h"

static bool writeFile(const char* path, const void* data, size_t size) {
  FILE* f = fopen(path, "wb");
  if (!f) return false;
  bool ok = fwrite(data, 1, size, f) == size;
  return fclose(f) == 0 && ok;
}

// LoROM: bank b (0x80-0xFF) offset 0x8000-0xFFFF lies at image offset (b & 0x7F) * 0x8000.
static size_t imageOffset(uint32_t adr) { return ((adr >> 16) & 0x7f) * 0x8000 + (adr & 0x7fff); }

static int makePages(const char* imagePath, const char* coveragePath) {
  std::vector<uint8_t> image(layout::imageSize, 0);
  std::string coverage;
  char line[32];
  for (int set = 0; set < 2; set++) {
    for (int op = 0; op < 256; op++) {
      for (int mode = 0; mode < 4; mode++) {
        uint32_t adr = layout::traceAddress(set, op, mode);
        size_t at = imageOffset(adr);
        image[at] = (uint8_t)op;
        memcpy(&image[at + 1], layout::traceOperands[set], 3);
        snprintf(line, sizeof(line), "%06x %d\n", adr, mode);
        coverage += line;
      }
    }
  }
  for (const layout::Placed& p : layout::runs) {
    for (int i = 0; i < p.len; i++) image[imageOffset(p.adr + i)] = p.bytes[i];
    for (int mode = 0; mode < 4; mode++) {
      if (p.modes & (1 << mode)) {
        snprintf(line, sizeof(line), "%06x %d\r\n", p.adr, mode);  // either line ending is read
        coverage += line;
      }
    }
  }
  // A LoROM header that wins the scoring: fast LoROM, 128 KiB, no RAM, reset at 0x8000, where the
  // BRK of the first case stays.
  HeaderFields header;
  header.mapByte = 0x30;
  header.romByte = 0x07;
  header.firstOpcode = 0x00;
  header.name = "PAGE FUNCTION TESTS  ";
  writeHeader(image, 0x7fc0, header);
  if (!writeFile(imagePath, image.data(), image.size()) || !writeFile(coveragePath, coverage.data(), coverage.size())) {
    fprintf(stderr, "zrq-testimage: can't write %s or %s\n", imagePath, coveragePath);
    return 1;
  }
  return 0;
}

static int makePadded(const char* programPath, const char* imagePath, const char* crcText) {
  FILE* f = fopen(programPath, "rb");
  if (!f) {
    fprintf(stderr, "zrq-testimage: can't open %s\n", programPath);
    return 1;
  }
  std::vector<uint8_t> image(4194304, 0);
  size_t n = fread(image.data(), 1, image.size() - 4, f);
  fclose(f);
  if (n == 0) {
    fprintf(stderr, "zrq-testimage: %s is empty\n", programPath);
    return 1;
  }
  forgeCrc(image, (uint32_t)strtoul(crcText, nullptr, 16));
  if (!writeFile(imagePath, image.data(), image.size())) {
    fprintf(stderr, "zrq-testimage: can't write %s\n", imagePath);
    return 1;
  }
  return 0;
}

int main(int argc, char** argv) {
  if (argc == 4 && !strcmp(argv[1], "pages")) return makePages(argv[2], argv[3]);
  if (argc == 5 && !strcmp(argv[1], "pad")) return makePadded(argv[2], argv[3], argv[4]);
  fprintf(stderr, "usage: zrq-testimage pages IMAGE COVERAGE | pad PROGRAM IMAGE CRC\n");
  return 1;
}

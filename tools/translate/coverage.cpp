// Coverage files come from any run of the program, or by hand: every line is checked before use.
#include "coverage.h"

#include <string>

static int hexDigit(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  return -1;
}

// Lines of "%06x %d" in any line ending; a blank line is allowed, anything else is refused. The
// emulation-mode bit goes: emulation-mode code runs with both widths at 8 bits, mode index 3.
int coverage_parse(const uint8_t* data, size_t size, std::set<Key>* keys, std::set<int>* banks) {
  size_t pos = 0;
  int lineNo = 0;
  while (pos < size) {
    size_t end = pos;
    while (end < size && data[end] != '\n' && data[end] != '\r') end++;
    std::string line(data + pos, data + end);
    if (end < size && data[end] == '\r' && end + 1 < size && data[end + 1] == '\n') end++;
    pos = end + 1;
    lineNo++;
    if (line.empty()) continue;
    uint32_t adr = 0;
    bool ok = line.size() == 8 && line[6] == ' ' && line[7] >= '0' && line[7] <= '7';
    for (int i = 0; ok && i < 6; i++) {
      int d = hexDigit(line[i]);
      ok = d >= 0;
      adr = adr << 4 | (uint32_t)(d & 15);
    }
    if (!ok) return lineNo;
    uint8_t bank = adr >> 16;
    banks->insert(bank);
    keys->insert({bank, (uint16_t)adr, (line[7] - '0') & 3});
  }
  return 0;
}

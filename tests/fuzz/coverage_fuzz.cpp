// Fuzzes the translator's reader of coverage files, which may come from any run or any editor: any
// bytes give a line number or a set of entries, never a read outside the input, and the entries
// read, written back as coverage lines, read as the same entries.
#include <cstdio>
#include <cstdlib>
#include <string>

#include "coverage.h"
#include "fuzz.h"

static void check(bool ok) {
  if (!ok) abort();
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  std::set<Key> keys;
  std::set<int> banks;
  int badLine = coverage_parse(data, size, &keys, &banks);
  for (const Key& key : keys) check(key.mode >= 0 && key.mode <= 3 && banks.count(key.bank));
  check(banks.size() <= 256);
  if (badLine) {
    size_t lines = 1;
    for (size_t i = 0; i < size; i++) lines += data[i] == '\n' || data[i] == '\r';
    check(badLine > 0 && (size_t)badLine <= lines);
    return 0;
  }
  std::string text;
  char line[16];
  for (const Key& key : keys) {
    snprintf(line, sizeof(line), "%02x%04x %d\n", key.bank, key.adr, key.mode);
    text += line;
  }
  std::set<Key> again;
  std::set<int> againBanks;
  check(coverage_parse((const uint8_t*)text.data(), text.size(), &again, &againBanks) == 0);
  check(again == keys && againBanks == banks);
  return 0;
}

// The test cartridge's committed coverage, cut to its first whole lines, and lines in every line
// ending with the emulation-mode bit.
bool fuzz_writeSeeds(const char* dir) {
  std::vector<uint8_t> committed = fuzz_readFile(ZRQ_COVERAGE_SEED_PATH);
  size_t cut = committed.size() < 4000 ? committed.size() : 4000;
  while (cut > 0 && committed[cut - 1] != '\n') cut--;
  if (cut == 0) return false;
  static const char endings[] = "808000 0\n808008 1\r\n808010 2\r808018 3\n\n008000 7\r\n7e2000 4";
  return fuzz_writeSeed(dir, "committed", committed.data(), cut) &&
         fuzz_writeSeed(dir, "endings", (const uint8_t*)endings, sizeof(endings) - 1);
}

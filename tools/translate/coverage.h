// The translator's reader of coverage files: lines of "%06x %d", one per instruction and mode.
#pragma once
#include <cstddef>
#include <cstdint>
#include <set>

struct Key {
  uint8_t bank;
  uint16_t adr;
  int mode;  // xf * 2 + mf
  bool operator<(const Key& o) const {
    if (bank != o.bank) return bank < o.bank;
    if (adr != o.adr) return adr < o.adr;
    return mode < o.mode;
  }
  bool operator==(const Key& o) const { return bank == o.bank && adr == o.adr && mode == o.mode; }
};

// Adds the entries of one file's bytes to `keys` and their banks to `banks`. Returns 0 when every
// line is read, else the number (from 1) of the first line that is no coverage line; the entries
// before it have been added.
int coverage_parse(const uint8_t* data, size_t size, std::set<Key>* keys, std::set<int>* banks);

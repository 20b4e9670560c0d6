// What the fuzz targets share. Each target starts its corpus from real inputs that it writes itself:
// "TARGET --write-seeds DIR" writes them into DIR and exits; any other command line is libFuzzer's.
#pragma once
#include <cstddef>
#include <cstdint>
#include <vector>

// Defined by each target: writes its seeds into `dir` with fuzz_writeSeed; false when one fails.
bool fuzz_writeSeeds(const char* dir);

bool fuzz_writeSeed(const char* dir, const char* name, const uint8_t* data, size_t size);
// The whole file, or nothing when it cannot be read.
std::vector<uint8_t> fuzz_readFile(const char* path);
// The machine's state, as a caller that asks twice gets it.
struct Snes;
std::vector<uint8_t> fuzz_saveState(Snes* snes);

// Shared by the cartridge's data generators: the output file writer and an integer-only sine, so
// that every host produces the same bytes.
#pragma once
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

typedef std::vector<uint8_t> Bytes;

static std::string g_dir;   // output directory, from the command line
static const char* g_tool;  // the generator's name, for messages

// Writes data to g_dir/name; a failure ends the generator (and so the build) with a message.
static void writeFile(const char* name, const Bytes& data) {
  std::string path = g_dir + "/" + name;
  FILE* f = fopen(path.c_str(), "wb");
  if (!f || fwrite(data.data(), 1, data.size(), f) != data.size() || fclose(f) != 0) {
    fprintf(stderr, "%s: can't write %s\n", g_tool, path.c_str());
    exit(1);
  }
}

// sin(2 pi i / period) in 2^-60 fixed point, by its Taylor series on the first quadrant; period
// is a multiple of 4.
static int64_t sinTurns(int i, int period) {
  i = ((i % period) + period) % period;
  int sign = 1;
  if (i >= period / 2) {
    sign = -1;
    i -= period / 2;
  }
  if (i > period / 4) i = period / 2 - i;
  const __int128 one = (__int128)1 << 60;
  const __int128 pi = (__int128)0x3243F6A8885A308DLL;  // pi * 2^60
  __int128 x = pi * 2 * i / period;
  __int128 x2 = x * x / one;
  __int128 term = x, sum = 0;
  for (int k = 1; k < 30; k += 2) {
    sum += term;
    term = -term * x2 / one / ((k + 1) * (k + 2));
  }
  return (int64_t)(sign * sum);
}

// A 2^-60 fixed-point value times scale, rounded to the nearest integer (halves away from zero).
static int roundScaled(int64_t fixed60, int scale) {
  __int128 v = (__int128)fixed60 * scale;
  __int128 half = (__int128)1 << 59;
  return (int)(v >= 0 ? (v + half) >> 60 : -((-v + half) >> 60));
}

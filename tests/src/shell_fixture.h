// What the shell's tests share: a fresh folder of their own, the shell set back to its start with
// that folder as its base, and small file helpers.
#pragma once
#include <gtest/gtest.h>

#include <cstdio>
#include <filesystem>
#include <fstream>
#include <random>
#include <string>

#include "controls.h"
#include "shell.h"

namespace fs = std::filesystem;

inline void resetShell() {
  shell_reset();
  controls_choose(0, SRC_AUTO, 0);
  controls_choose(1, SRC_AUTO, 0);
}

// A fresh folder per test. Tests run in parallel processes: a folder is ours only if this call made
// it. rand() and clock() start alike in every process (on Windows clock() counts from the process
// start), so the name comes from the system's random source.
struct TempDir {
  fs::path dir;
  TempDir() {
    static std::random_device random;
    do {
      dir = fs::temp_directory_path() / ("zrq_shell_" + std::to_string(random()));
    } while (!fs::create_directory(dir));
  }
  ~TempDir() {
    std::error_code ec;
    fs::permissions(dir, fs::perms::owner_all, fs::perm_options::add, ec);
    fs::remove_all(dir, ec);
  }
  std::string file(const char* name) const { return (dir / name).string(); }
  // The folder with the separator the shell expects at its end.
  std::string folder() const { return dir.string() + (char)fs::path::preferred_separator; }
};

// The shell at its start, based in a fresh folder.
struct TempBase : TempDir {
  TempBase() {
    resetShell();
    snprintf(g_base, sizeof(g_base), "%s", folder().c_str());
  }
};

inline void writeFile(const std::string& path, const std::string& text) {
  std::ofstream f(path, std::ios::binary);
  f << text;
}

inline std::string readFile(const std::string& path) {
  std::ifstream f(path, std::ios::binary);
  return std::string((std::istreambuf_iterator<char>(f)), std::istreambuf_iterator<char>());
}

// A path as the UTF-8 the program holds its names in.
inline std::string utf8(const fs::path& p) {
  std::u8string u = p.u8string();
  return std::string(u.begin(), u.end());
}

inline std::string crlf(const std::string& lf) {
  std::string out;
  for (char c : lf) out += c == '\n' ? std::string("\r\n") : std::string(1, c);
  return out;
}

// The bytes of a text file the C library writes ("w"): on Windows each "\n" becomes "\r\n".
inline std::string textFile(const std::string& lf) {
#ifdef _WIN32
  return crlf(lf);
#else
  return lf;
#endif
}

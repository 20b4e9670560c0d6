// Fuzzes the settings reader with any bytes as settings.ini: every value read stays in its range,
// and the file the writer makes of those settings reads back as the same settings.
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

#include "controls.h"
#include "fuzz.h"
#include "shell.h"

namespace {

struct Settings {
  int port, delay;
  std::string lastHost;
  InputSource players[2];
  bool operator==(const Settings& o) const {
    return port == o.port && delay == o.delay && lastHost == o.lastHost &&
           !memcmp(players, o.players, sizeof(players));
  }
};

Settings current() {
  return {g_cfgPort, g_cfgDelay, g_lastHost, {g_playerInput[0], g_playerInput[1]}};
}

void check(bool ok) {
  if (!ok) abort();
}

std::string folder;

void removeFolder() {
  remove((folder + "settings.ini").c_str());
  remove(folder.c_str());
}

// A base folder of this process's own, made once and removed at exit.
const char* base() {
  if (folder.empty()) {
    char name[] = "/tmp/zrq_settings_fuzz_XXXXXX";
    if (!mkdtemp(name)) return "";
    folder = std::string(name) + "/";
    atexit(removeFolder);
  }
  return folder.c_str();
}

void startOver() {
  shell_reset();
  controls_choose(0, SRC_AUTO, 0);
  controls_choose(1, SRC_AUTO, 0);
  snprintf(g_base, sizeof(g_base), "%s", base());
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (!base()[0]) return 0;
  startOver();
  std::string path = std::string(base()) + "settings.ini";
  FILE* f = fopen(path.c_str(), "wb");
  if (!f) return 0;
  fwrite(data, 1, size, f);
  fclose(f);
  shell_cfgLoad();
  Settings read = current();
  check(read.port >= 1 && read.port <= 65535 && read.delay >= 1 && read.delay <= 30);
  check(read.lastHost.size() < lastHostSize);
  for (const InputSource& p : read.players) check(p.kind != SRC_PAD || (p.pad >= 0 && p.pad < CONTROLS_SLOTS));
  cfgSave();
  startOver();
  shell_cfgLoad();
  check(current() == read);
  return 0;
}

// A file as the program writes it, one with every key in CR LF lines, and lines the reader must
// pass over: comments, other keys, a last_host too long, a long comment line.
bool fuzz_writeSeeds(const char* dir) {
  static const char written[] =
      "; Zarnoque - native: settings (Multiplayer and Controllers menus)\n"
      "net_port = 7845    ; TCP port a hosted game listens on\n"
      "net_delay = 3      ; frames of input delay (2 = same city, 3-4 = far away)\n"
      "last_host = 192.168.1.20\n"
      "player1 = auto      ; auto (keyboard + first free controller), keyboard, controller N\n"
      "player2 = controller 2      ; auto (next free controller), keyboard, controller N\n";
  static const char crlf[] =
      "net_port = 9000\r\nnet_delay = 30\r\nlast_host = host.example\r\nplayer1 = keyboard\r\nplayer2 = controller 8\r\n";
  std::string odd = "[section]\nnet_port=0\nnet_delay = 31\nplayer3 = keyboard\nlast_host = " + std::string(70, 'h') +
                    "\n; " + std::string(300, 'c') + "net_port = 1234\n";
  return fuzz_writeSeed(dir, "written", (const uint8_t*)written, sizeof(written) - 1) &&
         fuzz_writeSeed(dir, "crlf", (const uint8_t*)crlf, sizeof(crlf) - 1) &&
         fuzz_writeSeed(dir, "odd", (const uint8_t*)odd.data(), odd.size());
}

// The shell's state and the routines every mode shares: the configuration fixed at start-up,
// paths under the program's folder, the machine factory, the settings file, the dialogs' answers
// as arguments, and the joypad masks. It calls none of the modes, so every mode can call it.
#include <cstdarg>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

#include "checksum.h"
#include "controls.h"
#include "files.h"
#include "mpmenu.h"
#include "netplay.h"
#include "shell.h"
#include "snes.h"

char g_base[baseSize];
uint8_t* g_rom;
const char* g_romArg;
char g_lastHost[lastHostSize];
int g_cfgPort;
int g_cfgDelay;
const char* g_netHost;
const char* g_netJoin;
int g_netDelay;
int g_mpStart;
uint32_t g_hiddenTest;
int g_virtualPads;
bool g_shots;
bool g_audioOld;
bool g_consoleFilter;

bool shell_basePath(char* out, size_t n, const char* fmt, ...) {
  size_t len = strlen(g_base);
  if (len >= n) {
    out[0] = 0;
    return false;
  }
  memcpy(out, g_base, len);
  va_list args;
  va_start(args, fmt);
  int r = vsnprintf(out + len, n - len, fmt, args);
  va_end(args);
  if (r < 0 || (size_t)r >= n - len) {
    out[0] = 0;
    return false;
  }
  return true;
}

Snes* newSnes(void) {
  Snes* snes = snes_init();
  if (!snes_loadRom(snes, g_rom, romSize)) exit(1);
  snes_setPixelFormat(snes, pixelFormatRGBX);
  return snes;
}

// --- settings file ---

bool shell_settingsPath(char* out, size_t n) { return shell_basePath(out, n, "settings.ini"); }

// One whole line of any length and any bytes, without its end; false at the end of the file. The
// patterns read it up to a NUL byte, as they read a comment: what follows is passed over.
static bool readLine(FILE* f, std::string* line) {
  line->clear();
  int c;
  while ((c = getc(f)) != EOF) {
    if (c == '\n') return true;
    *line += (char)c;
  }
  return !line->empty();
}

void shell_cfgLoad(void) {
  char path[pathSize];
  if (!shell_settingsPath(path, sizeof(path))) return;
  // Read as bytes: a Windows text read would end the file at a Ctrl-Z; CR is in the patterns.
  FILE* f = file_open(path, "rb");
  if (!f) return;
  std::string line;
  while (readLine(f, &line)) {
    const char* s = line.c_str();
    int number = 0;
    char text[64];
    char key[64];
    int value = 0;
    int end = 0;
    if (sscanf(s, " player%d = %63[^;\r\n]", &number, text) == 2 && (number == 1 || number == 2)) {
      controls_fromText(number - 1, text);
    } else if (sscanf(s, " last_host = %63[^ ;\r\n]%n", text, &end) == 1) {
      // A longer name would be cut into another host's.
      if (strchr(" ;\r\n", s[end])) {
        snprintf(g_lastHost, sizeof(g_lastHost), "%s", text);
      } else {
        printf("%s: last_host is longer than %d characters and is not used\n", path, lastHostSize - 1);
      }
    } else if (sscanf(s, " %63[a-z_] = %d", key, &value) == 2) {
      if (!strcmp(key, "net_port") && value >= 1 && value <= 65535) g_cfgPort = value;
      if (!strcmp(key, "net_delay") && value >= 1 && value <= 30) g_cfgDelay = value;
    }
  }
  fclose(f);
}

void cfgSave(void) {
  char path[pathSize];
  if (!shell_settingsPath(path, sizeof(path))) return;
  // Replaced whole, as the battery file is: a kill or a full disk leaves the old settings.
  FileOut out;
  char why[400];
  if (file_begin(&out, path, "w", why, sizeof(why))) {
    char p1[32], p2[32];
    controls_toText(0, p1, sizeof(p1));
    controls_toText(1, p2, sizeof(p2));
    fprintf(out.f,
            "; Zarnoque - native: settings (Multiplayer and Controllers menus)\n"
            "net_port = %d    ; TCP port a hosted game listens on\n"
            "net_delay = %d      ; frames of input delay (2 = same city, 3-4 = far away)\n"
            "last_host = %s\n"
            "player1 = %s      ; auto (keyboard + first free controller), keyboard, controller N\n"
            "player2 = %s      ; auto (next free controller), keyboard, controller N\n",
            g_cfgPort, g_cfgDelay, g_lastHost, p1, p2);
    if (file_commit(&out, why, sizeof(why))) return;
  }
  printf("settings not saved to %s: %s\n", path, why);
}

// --- the dialogs' answers as arguments ---

void shell_choiceArgv(const mp_choice* mc, mp_args* out) {
  char number[16];
  if (mc->mode == MP_HOST) {
    mp_args_add(out, "--host");
    snprintf(number, sizeof(number), "%d", mc->port);
    mp_args_add(out, number);
    mp_args_add(out, "--delay");
    snprintf(number, sizeof(number), "%d", mc->delay);
    mp_args_add(out, number);
    return;
  }
  char addr[sizeof(mc->addr) + 16];
  if (strchr(mc->addr, ':'))
    snprintf(addr, sizeof(addr), "%.63s", mc->addr);
  else
    snprintf(addr, sizeof(addr), "%.63s:%d", mc->addr, mc->port);
  mp_args_add(out, "--join");
  mp_args_add(out, addr);
}

void choiceArgs(const mp_choice* mc, char* args, size_t n) {
  if (mc->mode == MP_HOST) {
    g_cfgPort = mc->port;
    g_cfgDelay = mc->delay;
  } else {
    snprintf(g_lastHost, sizeof(g_lastHost), "%.63s", mc->addr);
  }
  static mp_args a;
  mp_args_clear(&a);
  shell_choiceArgv(mc, &a);
  size_t len = 0;
  if (n) args[0] = 0;
  for (int i = 0; i < a.argc && n; i++) {
    int r = snprintf(args + len, n - len, "%s%s", i ? " " : "", a.argv[i]);
    if (r < 0 || (size_t)r >= n - len) break;
    len += (size_t)r;
  }
  cfgSave();
}

void shell_restartArgs(const mp_choice* mc, mp_args* out) {
  mp_args_clear(out);
  if (mc) shell_choiceArgv(mc, out);
  if (net_loopback_only) mp_args_add(out, "--loopback");
  if (g_romArg) {
    mp_args_add(out, "--rom");
    mp_args_add(out, g_romArg);
  }
  if (g_audioOld) mp_args_add(out, "--audio-old");
  if (!g_consoleFilter) mp_args_add(out, "--no-console-filter");
}

// --- the joypads and work RAM ---

void applyButtons(Snes* snes, int player, uint16_t mask) {
  for (int i = 0; i < 12; i++) snes_setButtonState(snes, player, i, (mask >> i) & 1);
}

uint32_t ramHash(Snes* snes) { return fnv1a(snes->ram, sizeof(snes->ram)); }

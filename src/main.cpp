// Start-up of the shell: the program's folder, the command line and the table of modes it chooses
// from, where output goes, finding, checking and importing the cartridge image, and the hand-over
// to the chosen mode. The modes call the shell's shared routines (shell.cpp), never this file.
#define SDL_MAIN_HANDLED
#include <SDL.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "checksum.h"
#include "diag.h"
#include "files.h"
#include "lan.h"
#include "mpmenu.h"
#include "netplay.h"
#include "play.h"
#include "rc_rt.h"
#include "selftest.h"
#include "shell.h"
#include "snes.h"

// The image's name beside the program and in the folder above.
static const char imageName[] = "Zarnoque (USA).sfc";

void shell_reset(void) {
  g_base[0] = 0;
  g_romArg = nullptr;
  g_lastHost[0] = 0;
  g_cfgPort = 7845;
  g_cfgDelay = 3;
  g_netHost = nullptr;
  g_netJoin = nullptr;
  g_netDelay = 0;
  g_mpStart = 0;
  g_hiddenTest = 0;
  g_virtualPads = 0;
  g_shots = false;
  g_audioOld = false;
  g_consoleFilter = true;
  net_loopback_only = false;
  lan_loopback_only = 0;
  battery_reset();
  bot_reset();
  g_shotTag = "run";
}

// --- the image ---

bool loadRom(const char* path) {
  FILE* f = file_open(path, "rb");
  if (!f) {
    printf("can't open ROM: %s\n", path);
    return false;
  }
  if (!g_rom) g_rom = (uint8_t*)malloc(romBufferSize);
  if (!g_rom) {
    fclose(f);
    printf("can't load %s: out of memory\n", path);
    return false;
  }
  size_t n = fread(g_rom, 1, romBufferSize, f);
  fclose(f);
  if (!image_sizeAccepted(n)) {
    printf("%s is not the Zarnoque (USA) ROM\n", path);
    return false;
  }
  memmove(g_rom, g_rom + image_headerBytes(n), romSize);
  uint32_t crc = crc32(g_rom, romSize);
  if (crc != zrq_romCrc) {
    printf("%s is not the Zarnoque (USA) ROM\n", path);
    // A build accepts one image alone: a genuine image is refused too by a build made for another.
    printf("%s has CRC-32 0x%08x, and this build accepts only 0x%08x: to play it, build for it (README, "
           "'Translating your own image')\n",
           path, (unsigned)crc, (unsigned)zrq_romCrc);
    return false;
  }
  return true;
}

bool importRom(const char* path, char* unwritten, size_t n) {
  if (unwritten && n) unwritten[0] = 0;
  if (!loadRom(path)) return false;
  char out[pathSize];
  char text[pathSize + 420];
  if (!shell_basePath(out, sizeof(out), "%s", imageName)) {
    snprintf(text, sizeof(text), "can't write the image beside the program: the folder's path is too long");
  } else {
    // Written under a temporary name and renamed when complete: a cut copy would be refused as
    // the wrong image at the next start.
    char why[400];
    if (file_replace(out, g_rom, romSize, why, sizeof(why))) {
      printf("ROM copied to %s\n", out);
      return true;
    }
    snprintf(text, sizeof(text), "can't write %s: %s", out, why);
  }
  printf("%s\n", text);
  if (unwritten && n) snprintf(unwritten, n, "%s", text);
  return false;
}

bool shell_findImage(const Options* o) {
  if (o->romPathTooLong) {
    printf("can't open ROM: the --rom path is too long (%zu characters, at most %d)\n", strlen(g_romArg),
           pathSize - 1);
    return false;
  }
  if (g_romArg) return loadRom(o->romPath);
  char path[pathSize];
  if (shell_basePath(path, sizeof(path), "%s", imageName) && loadRom(path)) return true;
  return shell_basePath(path, sizeof(path), ".." PATH_SEP "%s", imageName) && loadRom(path);
}

// --- leftovers ---

// A replacement cut off by a kill or a crash leaves its temporary file; the next start removes
// those of the files this program replaces, and nothing else.
static void removeLeftover(const char* path) {
  char removed[pathSize + 8];
  if (file_removeLeftover(path, removed, sizeof(removed))) {
    printf("removed %s, left by a write that did not finish\n", removed);
  }
}

void shell_removeLeftovers(void) {
  char path[pathSize];
  if (sramPath(path, sizeof(path))) removeLeftover(path);
  if (shell_settingsPath(path, sizeof(path))) removeLeftover(path);
  if (shell_basePath(path, sizeof(path), "%s", imageName)) removeLeftover(path);
  char folder[pathSize];
  std::vector<std::string> names;
  if (!shell_basePath(folder, sizeof(folder), "coverage" PATH_SEP) || !file_list(folder, &names)) return;
  for (const std::string& name : names) {
    char original[pathSize];
    if (!file_tempOf(name.c_str(), original, sizeof(original)) || !rc_covIsFileName(original)) continue;
    if (shell_basePath(path, sizeof(path), "coverage" PATH_SEP "%s", original)) removeLeftover(path);
  }
}

// --- the modes ---

static int runPlay(const Options*) { return modePlay(false, false); }
static int runInterp(const Options*) { return modePlay(true, false); }
static int runBot(const Options*) { return modePlay(false, true); }
static int runImport(const Options* o) { return importRom(o->importPath) ? 0 : 1; }
static int runFindHosts(const Options* o) { return diag_findHosts(o->frames); }
static int runMpSelftest(const Options*) { return mp_selftest(g_cfgPort, g_cfgDelay); }
static int runTestControls(const Options*) { return selftest_testControls(); }
static int runNetTest(const Options* o) { return modeNetTest(g_netJoin, g_netHost, o->frames); }
static int runTrace(const Options* o) { return modeTrace(o->frames); }
static int runVerify(const Options* o) { return modeVerify(o->frames); }
static int runBench(const Options* o) { return modeBench(o->frames); }
static int runWav(const Options* o) { return modeWav(o->frames); }
static int runSprites(const Options* o) { return modeSprites(o->frames); }

// The wav mode opens its files before it runs a frame and names the one it cannot write.
const ShellMode shell_modes[MODE_COUNT] = {
    // name, option, its values and their names, play mode, needs the image, "--shots", run, folders
    {"play",          nullptr,            0, nullptr,             true,  true,  false, runPlay,         {}},
    {"interp",        "--interp",         0, nullptr,             true,  true,  false, runInterp,       {}},
    {"bot",           "--bot",            0, nullptr,             true,  true,  false, runBot,          {}},
    {"import",        "--import",         1, "PATH",              false, false, false, runImport,       {}},
    {"find-hosts",    "--find-hosts",     1, "SECONDS",           false, false, false, runFindHosts,    {}},
    {"mp-selftest",   "--mp-selftest",    0, nullptr,             false, false, false, runMpSelftest,   {}},
    {"test-controls", "--test-controls",  0, nullptr,             false, true,  false, runTestControls, {}},
    {"nettest",       "--nettest",        3, "ROLE WHERE FRAMES", false, true,  false, runNetTest,      {}},
    {"trace",         "--trace",          1, "N",                 false, true,  true,  runTrace,
     {"coverage" PATH_SEP}},
    {"verify",        "--verify",         1, "N",                 false, true,  false, runVerify,       {}},
    {"bench",         "--bench",          1, "N",                 false, true,  true,  runBench,        {}},
    {"wav",           "--wav",            1, "N",                 false, true,  false, runWav,          {}},
    {"sprites",       "--sprites",        1, "N",                 false, true,  false, runSprites,
     {"build/shots_full/", "build/shots_obj/"}},
};

// --- the command line ---

struct ValueOption {
  const char* name;
  int values;
  const char* what;  // the values' names, for the line that says what is missing
};

// The other options that take values; without them the run cannot be what was asked for.
static const ValueOption valueOptions[] = {
    {"--rom", 1, "PATH"},          {"--join", 1, "ADDRESS"},     {"--delay", 1, "N"},
    {"--mp", 1, "host or join"},   {"--hidden-test", 1, "N"},    {"--virtual-pads", 1, "N"},
};

static const ValueOption* valueOption(const char* arg) {
  for (const ValueOption& v : valueOptions) {
    if (!strcmp(arg, v.name)) return &v;
  }
  return nullptr;
}

static const ShellMode* modeOption(const char* arg) {
  for (const ShellMode& m : shell_modes) {
    if (m.option && !strcmp(arg, m.option)) return &m;
  }
  return nullptr;
}

// A mode's option and its values; the last value is the mode's number, but for the import's path.
static void takeMode(const ShellMode* m, char** values, Options* o) {
  o->mode = (ShellModeId)(m - shell_modes);
  if (o->mode == MODE_IMPORT) {
    o->importPath = values[0];
    return;
  }
  if (o->mode == MODE_NETTEST) {
    g_netJoin = values[0];
    g_netHost = values[1];
  }
  if (m->values) o->frames = (uint32_t)atoi(values[m->values - 1]);
}

// One chain of options in a fixed order; unknown arguments are skipped. Numeric values outside
// their ranges fall back to their defaults.
void shell_parseOptions(int argc, char** argv, Options* o) {
  for (int i = 1; i < argc; i++) {
    const char* a = argv[i];
    const ShellMode* m = modeOption(a);
    const ValueOption* v = valueOption(a);
    int values = m ? m->values : v ? v->values : 0;
    if (argc - 1 - i < values) {
      o->missing = m ? m->what : v->what;
      o->missingOption = a;
      return;
    }
    if (m) {
      takeMode(m, argv + i + 1, o);
      i += values;
    } else if (!strcmp(a, "--rom")) {
      g_romArg = argv[++i];
      // A path that does not fit is refused, not cut: it then names no file.
      o->romPathTooLong = strlen(g_romArg) >= sizeof(o->romPath);
      snprintf(o->romPath, sizeof(o->romPath), "%s", o->romPathTooLong ? "" : g_romArg);
    } else if (!strcmp(a, "--shots")) {
      g_shots = true;
    } else if (!strcmp(a, "--audio-old")) {
      g_audioOld = true;
    } else if (!strcmp(a, "--no-console-filter")) {
      g_consoleFilter = false;
    } else if (!strcmp(a, "--host")) {
      // A port that is not one is refused when hosting starts, with a line that names it.
      g_netHost = (i + 1 < argc && argv[i + 1][0] != '-') ? argv[++i] : "";
    } else if (!strcmp(a, "--join")) {
      g_netJoin = argv[++i];
    } else if (!strcmp(a, "--delay")) {
      g_netDelay = atoi(argv[++i]);
    } else if (!strcmp(a, "--mp")) {
      g_mpStart = !strcmp(argv[++i], "join") ? 2 : 1;
    } else if (!strcmp(a, "--hidden-test")) {
      int n = atoi(argv[++i]);
      g_hiddenTest = n > 0 ? (uint32_t)n : 0;
    } else if (!strcmp(a, "--virtual-pads")) {
      int n = atoi(argv[++i]);
      g_virtualPads = n < 0 ? 0 : (n > 8 ? 8 : n);
    } else if (!strcmp(a, "--loopback")) {
      net_loopback_only = true;
    }
  }
}

// The folder SDL names, with its separator; one that does not fit would be cut into wrong names.
static bool takeBaseFolder(void) {
  char* base = SDL_GetBasePath();
  if (!base) return true;
  size_t len = strlen(base);
  bool fits = len < sizeof(g_base);
  if (fits) memcpy(g_base, base, len + 1);
  if (!fits) {
    mp_console();
    printf("the program's folder has too long a path (%zu characters, at most %zu): %s\n", len, sizeof(g_base) - 1,
           base);
  }
  SDL_free(base);
  return fits;
}

// A play run without an image asks the user for one until one is accepted or the user gives up.
static bool pickImage(void) {
  char picked[pathSize];
  while (mp_ask_rom(picked, sizeof(picked))) {
    char unwritten[pathSize + 420];
    if (importRom(picked, unwritten, sizeof(unwritten))) return true;
    if (unwritten[0]) {
      // The image is good and loaded; only its copy failed, so it is played from where it is.
      char text[sizeof(unwritten) + 200];
      snprintf(text, sizeof(text),
               "Zarnoque (USA) was recognised, but it could not be copied into the game folder:\n%s\n\nIt is "
               "played from where it is this time.",
               unwritten);
      mp_message(nullptr, text);
      return true;
    }
    mp_message(nullptr, "That file is not Zarnoque (USA).\nPick another file.");
  }
  return false;
}

// "--mp": the host or join dialog before play; its answer acts as "--host" or "--join" would.
static void startupDialog(void) {
  mp_choice mc;
  if (!mp_dialog(nullptr, g_mpStart == 2, g_cfgPort, g_cfgDelay, g_lastHost, &mc)) return;
  char args[200];
  choiceArgs(&mc, args, sizeof(args));
  static char value[200];
  if (mc.mode == MP_HOST) {
    snprintf(value, sizeof(value), "%d", mc.port);
    g_netHost = value;
    g_netDelay = mc.delay;
  } else {
    snprintf(value, sizeof(value), "%s", strncmp(args, "--join ", 7) ? "" : args + 7);
    g_netJoin = value;
  }
}

int shell_main(int argc, char** argv) {
  SDL_SetMainReady();
  shell_reset();
  if (!takeBaseFolder()) return 1;
  static Options o;
  o.mode = MODE_PLAY;
  shell_parseOptions(argc, argv, &o);
  const ShellMode* mode = &shell_modes[o.mode];

  if (mode->play && !o.missing) {
    char log[pathSize];
    if (shell_basePath(log, sizeof(log), "zrq.log")) mp_logfile(log);
  } else {
    mp_console();
  }
  setvbuf(stdout, nullptr, _IONBF, 0);
  if (o.missing) {
    printf("%s needs %s\n", o.missingOption, o.missing);
    return 1;
  }
  shell_removeLeftovers();
  shell_cfgLoad();
  if (g_netDelay < 1 || g_netDelay > 30) g_netDelay = g_cfgDelay;

  // Self-tests never reach past this PC.
  if (g_hiddenTest || o.mode == MODE_NETTEST) net_loopback_only = true;
  lan_loopback_only = net_loopback_only;

  if (!mode->needsImage) return mode->run(&o);

  if (!shell_findImage(&o)) {
    bool asked = mode->play && !g_hiddenTest;
    if (!asked || !pickImage()) {
      if (asked && !g_romArg) {
        printf("no Zarnoque (USA) ROM: give its path with --rom PATH, or copy it next to the program with "
               "--import PATH\n");
      }
      return 1;
    }
  }
  net_rom_crc = zrq_romCrc;
  if (!rc_covAlloc()) printf("no memory for the coverage map: nothing is recorded in this run\n");
  if (!diag_checkOutputs(mode)) return 1;
  if (g_mpStart && !g_netHost && !g_netJoin && o.mode == MODE_PLAY) startupDialog();

  int result = mode->run(&o);
  rc_covFree();
  free(g_rom);
  g_rom = nullptr;
  return result;
}

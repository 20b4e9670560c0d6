// The shell's start-up, settings, image checks, coverage and hooks, tested on its own file-level state.
#include "cart.h"
#include "checksum.h"
#include "controls.h"
#include "diag.h"
#include "files.h"
#include "forge_crc.h"
#include "input.h"
#include "netplay.h"
#include "play.h"
#include "rc_rt.h"
#include "shell.h"
#include "shell_fixture.h"
#include "snes.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <random>
#include <string>
#include <vector>

#ifdef _WIN32
#include "win32.h"
#endif

namespace {

// --- options ---

struct OptionCase {
  // Arguments as typed after the program name; the loop puts "zrq" in front of them.
  std::vector<const char*> args;
  // Name of the chosen mode without dashes. In a row that sets missing, it is the option that
  // lacks its value, dashes included, because the check then reads o.missingOption in place of the
  // mode table.
  const char* mode;
  const char* host;  // expected g_netHost, "<null>" for none
  // Expected g_netJoin, "<null>" for none. In the complete --nettest row the pair is used
  // differently: host holds the address and join holds the role "guest".
  const char* join;
  int delay;  // after the fallback of start-up step 5 (settings delay 3)
  // The number a mode was given. For --find-hosts it counts seconds, yet it lands in the same
  // o.frames.
  uint32_t frames;
  uint32_t hidden;
  // Kept within 0 to 8: 99 becomes 8 and -1 becomes 0.
  int pads;
  // What --mp asked for: 0 without it, 1 for host, 2 for join.
  int mpStart;
  const char* missing = nullptr;  // what start-up says the option needs
};

// Makes a null pointer a text of its own, so that the table can tell "no --host" ("<null>") from
// "--host without a port" (the empty string).
const char* orNull(const char* s) { return s ? s : "<null>"; }

// Runs the parser over whole command lines, since the options affect one another. A later mode
// replaces an earlier one together with its number (--trace 100 --verify 7 gives verify and 7),
// while --interp, which takes no number, leaves the 12 of --bench standing. An unknown option is
// passed over.
TEST(Options, Chain) {
  // A value that starts with a dash is judged by the option before it: --host leaves --delay alone
  // and stays empty, but --hidden-test takes -5 as its number and ends at 0. Delays outside 1 to
  // 30 end at the settings' 3.
  const OptionCase cases[] = {
      {{}, "play", "<null>", "<null>", 3, 0, 0, 0, 0},
      {{"--host", "--delay", "4"}, "play", "", "<null>", 4, 0, 0, 0, 0},
      {{"--host", "7000"}, "play", "7000", "<null>", 3, 0, 0, 0, 0},
      // Kept as given: hosting refuses a port that is not one, with a line that names it.
      {{"--host", "70000"}, "play", "70000", "<null>", 3, 0, 0, 0, 0},
      {{"--host", "0"}, "play", "0", "<null>", 3, 0, 0, 0, 0},
      {{"--host", "12ab"}, "play", "12ab", "<null>", 3, 0, 0, 0, 0},
      {{"--delay", "0"}, "play", "<null>", "<null>", 3, 0, 0, 0, 0},
      {{"--delay", "31"}, "play", "<null>", "<null>", 3, 0, 0, 0, 0},
      {{"--delay", "30"}, "play", "<null>", "<null>", 30, 0, 0, 0, 0},
      {{"--bot", "--trace"}, "--trace", "<null>", "<null>", 3, 0, 0, 0, 0, "N"},
      {{"--nettest", "host", "7845"}, "--nettest", "<null>", "<null>", 3, 0, 0, 0, 0, "ROLE WHERE FRAMES"},
      {{"--nettest", "guest", "127.0.0.1:7845", "50"}, "nettest", "127.0.0.1:7845", "guest", 3, 50, 0, 0, 0},
      {{"--mp", "join", "--join", "h:1"}, "play", "<null>", "h:1", 3, 0, 0, 0, 2},
      {{"--mp", "host"}, "play", "<null>", "<null>", 3, 0, 0, 0, 1},
      {{"--trace", "100", "--verify", "7"}, "verify", "<null>", "<null>", 3, 7, 0, 0, 0},
      {{"--bench", "12", "--interp"}, "interp", "<null>", "<null>", 3, 12, 0, 0, 0},
      {{"--hidden-test", "90", "--virtual-pads", "2"}, "play", "<null>", "<null>", 3, 0, 90, 2, 0},
      {{"--hidden-test", "-5", "--virtual-pads", "99"}, "play", "<null>", "<null>", 3, 0, 0, 8, 0},
      {{"--virtual-pads", "-1"}, "play", "<null>", "<null>", 3, 0, 0, 0, 0},
      {{"--unknown", "--test-controls", "x"}, "test-controls", "<null>", "<null>", 3, 0, 0, 0, 0},
      {{"--find-hosts", "3"}, "find-hosts", "<null>", "<null>", 3, 3, 0, 0, 0},
      // every mode's option chooses its mode and takes its number
      {{"--bot"}, "bot", "<null>", "<null>", 3, 0, 0, 0, 0},
      {{"--mp-selftest"}, "mp-selftest", "<null>", "<null>", 3, 0, 0, 0, 0},
      {{"--import", "x.sfc"}, "import", "<null>", "<null>", 3, 0, 0, 0, 0},
      {{"--trace", "5"}, "trace", "<null>", "<null>", 3, 5, 0, 0, 0},
      {{"--bench", "6"}, "bench", "<null>", "<null>", 3, 6, 0, 0, 0},
      {{"--wav", "8"}, "wav", "<null>", "<null>", 3, 8, 0, 0, 0},
      {{"--sprites", "9", "--play"}, "sprites", "<null>", "<null>", 3, 9, 0, 0, 0},
      {{"--sprites"}, "--sprites", "<null>", "<null>", 3, 0, 0, 0, 0, "N"},
      {{"--import"}, "--import", "<null>", "<null>", 3, 0, 0, 0, 0, "PATH"},
      {{"--find-hosts"}, "--find-hosts", "<null>", "<null>", 3, 0, 0, 0, 0, "SECONDS"},
      {{"--rom", "a.sfc", "--delay"}, "--delay", "<null>", "<null>", 3, 0, 0, 0, 0, "N"},
  };
  for (const OptionCase& c : cases) {
    // Most results are globals of the shell, so without this a row would see the host, delay or
    // pads that the row before it set.
    resetShell();
    // The parser takes char** as main does. The casts drop the const of string literals, so it
    // must not write through these pointers.
    std::vector<char*> argv = {(char*)"zrq"};
    for (const char* a : c.args) argv.push_back((char*)a);
    Options o = {};
    shell_parseOptions((int)argv.size(), argv.data(), &o);
    // Repeats the fallback of start-up after parsing: 31 lies outside 1 to 30 and becomes
    // g_cfgDelay, 30 is kept.
    if (g_netDelay < 1 || g_netDelay > 30) g_netDelay = g_cfgDelay;
    // Names a failing row by its first argument alone; rows that share it are told apart by the
    // values in the message.
    std::string what = c.args.empty() ? "(none)" : c.args[0];
    // An option without its values names itself in the line start-up prints.
    EXPECT_STREQ(o.missing ? o.missingOption : shell_modes[o.mode].name, c.mode) << what;
    EXPECT_STREQ(orNull(g_netHost), c.host) << what;
    EXPECT_STREQ(orNull(g_netJoin), c.join) << what;
    EXPECT_EQ(g_netDelay, c.delay) << what;
    EXPECT_EQ(o.frames, c.frames) << what;
    EXPECT_EQ(g_hiddenTest, c.hidden) << what;
    EXPECT_EQ(g_virtualPads, c.pads) << what;
    EXPECT_EQ(g_mpStart, c.mpStart) << what;
    EXPECT_STREQ(orNull(o.missing), orNull(c.missing)) << what;
  }
}

// Start-up compares modes by id and asks the table what each one needs: ids, rows and flags agree.
TEST(Options, ModeTable) {
  // One expected row of shell_modes, written out independently of the table it checks.
  struct ModeCase {
    ShellModeId id;
    const char* name;
    bool play;        // output to the log file, the picker
    bool needsImage;  // false: runs before the image is looked for
  };
  const ModeCase cases[] = {
      {MODE_PLAY, "play", true, true},
      {MODE_INTERP, "interp", true, true},
      {MODE_BOT, "bot", true, true},
      {MODE_IMPORT, "import", false, false},
      {MODE_FIND_HOSTS, "find-hosts", false, false},
      {MODE_MP_SELFTEST, "mp-selftest", false, false},
      {MODE_TEST_CONTROLS, "test-controls", false, true},
      {MODE_NETTEST, "nettest", false, true},
      {MODE_TRACE, "trace", false, true},
      {MODE_VERIFY, "verify", false, true},
      {MODE_BENCH, "bench", false, true},
      {MODE_WAV, "wav", false, true},
      {MODE_SPRITES, "sprites", false, true},
  };
  // A mode added to the enum without a row here stops the build. The counts alone are compared, so
  // each id needs a row of its own.
  static_assert(sizeof(cases) / sizeof(cases[0]) == MODE_COUNT);
  for (const ModeCase& c : cases) {
    // Indexing by id is the point of the check: if a row of shell_modes is moved away from the
    // position of its enum value, the name compared next is another mode's.
    const ShellMode& m = shell_modes[c.id];
    EXPECT_STREQ(m.name, c.name);
    EXPECT_EQ(m.play, c.play) << c.name;
    EXPECT_EQ(m.needsImage, c.needsImage) << c.name;
    // Every mode but play is chosen by its name after "--".
    if (c.id == MODE_PLAY) {
      // Play is what the shell does without any mode option, so it has none to match.
      EXPECT_EQ(m.option, nullptr);
    } else {
      EXPECT_EQ(std::string(m.option), std::string("--") + c.name);
    }
  }
}

// Covers the switches that take no value and the two paths, first on one command line, then with a
// path that exceeds the buffer.
TEST(Options, FlagsAndPaths) {
  resetShell();
  // The count handed to the parser below must match this list: the program name and eight
  // arguments.
  char* argv[] = {(char*)"zrq", (char*)"--shots", (char*)"--audio-old", (char*)"--no-console-filter",
                  (char*)"--loopback", (char*)"--rom", (char*)"my rom.sfc", (char*)"--import", (char*)"x.sfc"};
  Options o = {};
  shell_parseOptions(9, argv, &o);
  EXPECT_TRUE(g_shots);
  EXPECT_TRUE(g_audioOld);
  // The one switch here that turns something off; the others set their flag.
  EXPECT_FALSE(g_consoleFilter);
  EXPECT_TRUE(net_loopback_only);
  EXPECT_STREQ(o.romPath, "my rom.sfc");
  // The path is held twice: romPath is the bounded copy in the options, g_romArg the argument as
  // given. The space stays in it because it arrives as one argument.
  EXPECT_STREQ(g_romArg, "my rom.sfc");
  // --rom says where the image is and chooses no mode, so the later --import decides.
  EXPECT_EQ(o.mode, MODE_IMPORT);
  EXPECT_STREQ(o.importPath, "x.sfc");

  // A path too long for the buffer is refused rather than cut into another file's name.
  std::string longPath(1300, 'a');
  char* argv2[] = {(char*)"zrq", (char*)"--rom", (char*)longPath.c_str()};
  // A fresh Options, so that the empty romPath expected below can't be confused with the path
  // parsed above.
  Options o2 = {};
  shell_parseOptions(3, argv2, &o2);
  EXPECT_STREQ(o2.romPath, "");
  EXPECT_TRUE(o2.romPathTooLong);
  // The argument stays known although its copy was refused, so a path that was given but is too
  // long differs from no path at all.
  EXPECT_NE(g_romArg, nullptr);
  // GoogleTest allows one stdout capture at a time, so each CaptureStdout in these tests is closed
  // by GetCapturedStdout before the next opens.
  testing::internal::CaptureStdout();
  // The search ends at the refused path. The single line expected shows that the image beside the
  // program is not tried in its place.
  EXPECT_FALSE(shell_findImage(&o2));
  EXPECT_EQ(testing::internal::GetCapturedStdout(),
            "can't open ROM: the --rom path is too long (1300 characters, at most 1199)\n");
}

// --- paths ---

TEST(Paths, BoundedAndRefusedWhenTooLong) {
  resetShell();
  // The base ends in its separator; shell_basePath puts the name directly behind it.
  snprintf(g_base, sizeof(g_base), "/base/");
  char out[32];
  EXPECT_TRUE(shell_basePath(out, sizeof(out), "zrq.srm"));
  EXPECT_STREQ(out, "/base/zrq.srm");
  // The result would be 34 characters: 6 of base, 14 up to the underscore, 10 digits and ".txt".
  // With its terminator it doesn't fit the 32 bytes.
  EXPECT_FALSE(shell_basePath(out, sizeof(out), "coverage/play_%u.txt", 4000000000u));
  // A refusal empties the buffer, so a caller that misses the result holds no cut name that might
  // be another file's.
  EXPECT_STREQ(out, "");
  // "/base/abcdef" has 12 characters, 13 with the terminator; the next line offers one byte less.
  EXPECT_TRUE(shell_basePath(out, 13, "abcdef"));  // exactly fits with its terminator
  EXPECT_FALSE(shell_basePath(out, 12, "abcdef"));
#ifdef _WIN32
  EXPECT_STREQ(PATH_SEP, "\\");
#else
  EXPECT_STREQ(PATH_SEP, "/");
#endif
}

// --- settings ---

TEST(Settings, ReaderPatterns) {
  // Exactly 199 characters come before "net_port", all on one line. A reader that took the file in
  // pieces of 199 characters would find the setting at the start of a piece and accept port 1234.
  const std::string longComment = "; " + std::string(197, 'c') + "net_port = 1234\n";
  // 63 characters is the longest host accepted; the text two lines down adds one more.
  const std::string host63(63, 'h');
  const std::string lastHost63 = "last_host = " + host63 + "\n";
  // The refused host must leave the "old" of the line before it in place and be reported, not be
  // stored cut to 63 characters.
  const std::string lastHost64 = "last_host = old\nlast_host = " + host63 + "i ; comment\n";
  using namespace std::string_literals;  // texts with NUL bytes in them
  // A comment of over 300 characters with a NUL in its middle: neither its length nor the NUL may
  // make the reader lose the line break and with it the port on the next line.
  const std::string longNul = "; " + std::string(150, 'c') + "\0"s + std::string(150, 'd') + "\nnet_port = 7011\n";
  // Rows give the state after reading, defaults included: port 7845, delay 3, no host and
  // SRC_AUTO. A value out of range (port 0 or 65536, delay 31), an empty host, an unknown key or
  // one in capitals changes nothing.
  struct {
    std::string text;
    int port, delay;
    const char* lastHost;
    InputKind kind2;
    // Counted from zero, while the file counts controllers from one: "controller 2" is pad 1.
    int pad2;
    // The text after the settings file's path and ": "; empty when the reader must stay silent.
    const char* printed = "";
  } cases[] = {
      // A line is what lies between two line breaks, NUL bytes and all: the next line is a line.
      {"junk\0more\nnet_port = 7011\n"s, 7011, 3, "", SRC_AUTO, 0},
      {"\0\nnet_delay = 7\n"s, 7845, 7, "", SRC_AUTO, 0},
      {longNul, 7011, 3, "", SRC_AUTO, 0},
      // Within the line the patterns stop at the NUL, as at a comment.
      {"net_delay = 5\0 ; x\nlast_host = 10.0.0.9\n"s, 7845, 5, "10.0.0.9", SRC_AUTO, 0},
      {"player2 = keyboard\0controller 2\n"s, 7845, 3, "", SRC_KEYBOARD, 0},
      // A line is read whole: what follows a long comment is no setting.
      {longComment.c_str(), 7845, 3, "", SRC_AUTO, 0},
      {lastHost63.c_str(), 7845, 3, host63.c_str(), SRC_AUTO, 0},
      {lastHost64.c_str(), 7845, 3, "old", SRC_AUTO, 0, "last_host is longer than 63 characters and is not used\n"},
      {"net_port = 7000\nnet_delay = 5\n", 7000, 5, "", SRC_AUTO, 0},
      {"net_port = 0\nnet_port = 65536\nnet_delay = 31\n", 7845, 3, "", SRC_AUTO, 0},
      {"net_port = 65535\nnet_delay = 1\n", 65535, 1, "", SRC_AUTO, 0},
      {"last_host = 10.0.0.2 ; comment\n", 7845, 3, "10.0.0.2", SRC_AUTO, 0},
      {"last_host = a\nlast_host = \n", 7845, 3, "a", SRC_AUTO, 0},
      {"player2 = controller 2      ; comment\n", 7845, 3, "", SRC_PAD, 1},
      {"player3 = controller 2\n", 7845, 3, "", SRC_AUTO, 0},
      {"  net_port=1234\r\nnetport = 99\nNET_PORT = 98\n", 1234, 3, "", SRC_AUTO, 0},
      {"; comment\n\n[section]\nnet_delay = x\n", 7845, 3, "", SRC_AUTO, 0},
  };
  for (auto& c : cases) {
    TempBase base;
    writeFile(base.file("settings.ini"), c.text);
    testing::internal::CaptureStdout();
    shell_cfgLoad();
    std::string printed = testing::internal::GetCapturedStdout();
    EXPECT_EQ(printed, c.printed[0] ? base.file("settings.ini") + ": " + c.printed : "") << c.text;
    EXPECT_EQ(g_cfgPort, c.port) << c.text;
    EXPECT_EQ(g_cfgDelay, c.delay) << c.text;
    EXPECT_STREQ(g_lastHost, c.lastHost) << c.text;
    EXPECT_EQ(g_playerInput[1].kind, c.kind2) << c.text;
    EXPECT_EQ(g_playerInput[1].pad, c.pad2) << c.text;
  }
}

// Saves chosen values, compares the whole text, then reads it into a reset shell, which ties the
// writer and the reader to one format.
TEST(Settings, WriterTemplateReadsBack) {
  TempBase base;
  g_cfgPort = 9000;
  g_cfgDelay = 4;
  snprintf(g_lastHost, sizeof(g_lastHost), "192.168.1.20");
  controls_choose(0, SRC_KEYBOARD, 0);
  // Pad 2 counted from zero, written to the file as "controller 3".
  controls_choose(1, SRC_PAD, 2);
  cfgSave();
  EXPECT_EQ(readFile(base.file("settings.ini")),
            textFile("; Zarnoque - native: settings (Multiplayer and Controllers menus)\n"
                     "net_port = 9000    ; TCP port a hosted game listens on\n"
                     "net_delay = 4      ; frames of input delay (2 = same city, 3-4 = far away)\n"
                     "last_host = 192.168.1.20\n"
                     "player1 = keyboard      ; auto (keyboard + first free controller), keyboard, controller N\n"
                     "player2 = controller 3      ; auto (next free controller), keyboard, controller N\n"));
  // The base path is carried over the reset so that the loader still finds the file. The reset
  // itself matters: without it the checks below could pass on values left in memory.
  std::string saved = g_base;
  resetShell();
  snprintf(g_base, sizeof(g_base), "%s", saved.c_str());
  shell_cfgLoad();
  EXPECT_EQ(g_cfgPort, 9000);
  EXPECT_EQ(g_cfgDelay, 4);
  EXPECT_STREQ(g_lastHost, "192.168.1.20");
  EXPECT_EQ(g_playerInput[0].kind, SRC_KEYBOARD);
  EXPECT_EQ(g_playerInput[1].kind, SRC_PAD);
  EXPECT_EQ(g_playerInput[1].pad, 2);
}

// A settings file carried between the platforms: Linux reads a Windows file's CR LF lines, and
// Windows a file with bare LF lines, to the same values.
TEST(Settings, EitherLineEndingReadsTheSame) {
  const std::string lf =
      "net_port = 9001\nnet_delay = 6\nlast_host = 10.1.2.3\nplayer1 = controller 2\nplayer2 = keyboard\n";
  for (const std::string& text : {lf, crlf(lf)}) {
    TempBase base;
    writeFile(base.file("settings.ini"), text);
    shell_cfgLoad();
    // A carriage return for each line makes the converted text longer, so the size tells in a
    // failure message which of the two texts was read.
    bool crlfFile = text.size() != lf.size();
    EXPECT_EQ(g_cfgPort, 9001) << crlfFile;
    EXPECT_EQ(g_cfgDelay, 6) << crlfFile;
    EXPECT_STREQ(g_lastHost, "10.1.2.3") << crlfFile;
    EXPECT_EQ(g_playerInput[0].kind, SRC_PAD) << crlfFile;
    EXPECT_EQ(g_playerInput[0].pad, 1) << crlfFile;
    EXPECT_EQ(g_playerInput[1].kind, SRC_KEYBOARD) << crlfFile;
  }
}

// A save that cannot be made keeps the old file and says where and why in one line.
TEST(Settings, FailedSaveKeepsTheOldFileAndSaysWhy) {
  const std::string old = "net_port = 7011\n";
  // READ_ONLY takes the write right from the old file, NO_FOLDER moves the base to a folder that
  // isn't there, and the FULL pair runs out of space with and without an old file.
  enum Block { READ_ONLY, NO_FOLDER, FULL, FULL_NEW };
  struct {
    Block block;
    // "<ini>" stands for the path, known only once the row has its folder. A text ending in ": "
    // leaves the system's own words open, as they differ between platforms.
    std::string cause;  // what the line says after the path
  } cases[] = {
      {READ_ONLY, ": the file is read-only"},
      {NO_FOLDER, ": can't write <ini>.tmp: "},
#ifndef _WIN32
      {FULL, ": can't write <ini>.tmp: No space left on device"},
      // A first save on a full disk leaves no empty settings file.
      {FULL_NEW, ": can't write <ini>.tmp: No space left on device"},
#endif
  };
  for (auto& c : cases) {
    TempBase base;
    if (c.block == NO_FOLDER) {
      snprintf(g_base, sizeof(g_base), "%s", (base.folder() + "gone" + (char)fs::path::preferred_separator).c_str());
    }
    std::string ini = std::string(g_base) + "settings.ini";
    // Whether an old file exists that must survive; in the other rows no settings file may appear
    // at all.
    bool hadOne = c.block != NO_FOLDER && c.block != FULL_NEW;
    if (hadOne) writeFile(ini, old);
    if (c.block == READ_ONLY) fs::permissions(ini, fs::perms::owner_write, fs::perm_options::remove);
    // A disk that is full from the first byte on: the temporary file leads to /dev/full.
    if (c.block == FULL || c.block == FULL_NEW) fs::create_symlink("/dev/full", ini + ".tmp");
    // Differs from the 7011 of the old file, so a save that went through in spite of the block
    // would show in the comparison.
    g_cfgPort = 9000;
    testing::internal::CaptureStdout();
    cfgSave();
    std::string out = testing::internal::GetCapturedStdout();
    std::string cause = c.cause;
    // Starts its search from the front again after each replacement, which ends because the path
    // put in does not itself contain "<ini>".
    for (size_t at; (at = cause.find("<ini>")) != std::string::npos;) cause.replace(at, 5, ini);
    std::string line = "settings not saved to " + ini + cause;
    // rfind with position 0 tests for a prefix: it looks for the line at the very start and
    // nowhere else.
    EXPECT_EQ(out.rfind(line, 0), 0u) << out;
    EXPECT_EQ(std::count(out.begin(), out.end(), '\n'), 1) << out;
    // Windows refuses to delete a read-only file, so the right is given back before the row ends.
    if (c.block == READ_ONLY) fs::permissions(ini, fs::perms::owner_write, fs::perm_options::add);
    if (hadOne) {
      EXPECT_EQ(readFile(ini), old) << out;
    } else {
      EXPECT_FALSE(fs::exists(ini)) << out;
    }
    // symlink_status looks at the link itself. A link left behind therefore counts as a leftover,
    // whatever it leads to.
    EXPECT_FALSE(fs::exists(fs::symlink_status(ini + ".tmp"))) << out;
  }
}

// --- leftovers of writes cut off ---

// The next start removes the temporary files of the files it replaces, and only those.
TEST(Leftovers, RemovedAtStartOnlyWhereTheProgramWrites) {
  TempBase base;
  fs::create_directory(base.dir / "coverage");
  const char* sep = PATH_SEP;
  // One temporary name for each kind of file removed here: battery, settings, image, and the three
  // kinds of coverage file.
  const std::vector<std::string> ours = {
      "zrq.srm.tmp", "settings.ini.tmp", "Zarnoque (USA).sfc.tmp", std::string("coverage") + sep + "play_1767000000.txt.tmp",
      std::string("coverage") + sep + "trace_bot_5.txt.tmp", std::string("coverage") + sep + "bench_42.txt.tmp"};
  // Near misses that must stay: finished files, a doubled .tmp, the log's name, coverage names
  // without a number or with something behind .txt, and the battery's temporary name in the wrong
  // folder.
  const std::vector<std::string> theirs = {
      "zrq.srm", "notes.tmp", "zrq.log.tmp", "other.sfc.tmp", "Zarnoque (USA).sfc.tmp.tmp",
      std::string("coverage") + sep + "play_1.txt", std::string("coverage") + sep + "mine.txt.tmp",
      std::string("coverage") + sep + "play_x.txt.tmp", std::string("coverage") + sep + "play_.txt.tmp",
      std::string("coverage") + sep + "bench_1.txt.bak.tmp", std::string("coverage") + sep + "zrq.srm.tmp"};
  for (const auto& name : ours) writeFile(base.file(name.c_str()), "cut");
  for (const auto& name : theirs) writeFile(base.file(name.c_str()), "a user's");
  testing::internal::CaptureStdout();
  shell_removeLeftovers();
  std::string out = testing::internal::GetCapturedStdout();
  for (const auto& name : ours) {
    EXPECT_FALSE(fs::exists(base.file(name.c_str()))) << name;
    EXPECT_NE(out.find("removed " + base.file(name.c_str()) + ", left by a write that did not finish\n"),
              std::string::npos)
        << name << "\n" << out;
  }
  for (const auto& name : theirs) EXPECT_EQ(readFile(base.file(name.c_str())), "a user's") << name;
  // One line per removed file and no more, so a line about a user's file would show here. The cast
  // matches the signed count.
  EXPECT_EQ(std::count(out.begin(), out.end(), '\n'), (long)ours.size()) << out;

  // Nothing left: nothing to say.
  testing::internal::CaptureStdout();
  // The second run also shows that cleaning up can be repeated: the files are gone, so there is no
  // line.
  shell_removeLeftovers();
  EXPECT_EQ(testing::internal::GetCapturedStdout(), "");
}

// Writes and recognises coverage names. The writer gives the path with its folder, the recogniser
// takes the bare name, so "coverage/play_1.txt" is refused there.
TEST(Coverage, FileNamesByKind) {
  char name[64];
  ASSERT_TRUE(rc_covFileName(name, sizeof(name), COV_PLAY, 1767000000u));
  EXPECT_STREQ(name, "coverage/play_1767000000.txt");
  ASSERT_TRUE(rc_covFileName(name, sizeof(name), COV_TRACE, 0));
  EXPECT_STREQ(name, "coverage/trace_bot_0.txt");
  ASSERT_TRUE(rc_covFileName(name, sizeof(name), COV_BENCH, 4294967295u));
  EXPECT_STREQ(name, "coverage/bench_4294967295.txt");
  // "coverage/bench_1.txt" is exactly 20 characters, which leaves no room for the terminator.
  EXPECT_FALSE(rc_covFileName(name, 20, COV_BENCH, 1));
  for (const char* yes : {"play_1.txt", "trace_bot_1767000000.txt", "bench_4294967295.txt"}) {
    EXPECT_TRUE(rc_covIsFileName(yes)) << yes;
  }
  // The number must be plain digits that run up to ".txt". Eleven digits are refused, as a 32-bit
  // number has at most ten.
  for (const char* no : {"play_.txt", "play_1.txt.tmp", "play_1.TXT", "trace_1.txt", "bench_12345678901.txt",
                         "play_-1.txt", "xplay_1.txt", "play_1_2.txt", "coverage/play_1.txt", ""}) {
    EXPECT_FALSE(rc_covIsFileName(no)) << no;
  }
}

// --- the image ---

TEST(Image, Crc32) {
  // The published check value of CRC-32, the sum of the nine ASCII digits.
  EXPECT_EQ(crc32((const uint8_t*)"123456789", 9), 0xCBF43926u);
  // With a length of zero the pointer may be null, so it must not be read.
  EXPECT_EQ(crc32(nullptr, 0), 0u);
}

// Feeds the loader a made-up image in right and wrong sizes, with and without a 512-byte copier
// header, and then imports it. A wrong size gets one line; a right size with a wrong checksum gets
// a second that names the sum found.
TEST(Image, SizesAndChecksum) {
  TempBase base;
  std::vector<uint8_t> image(romSize);
  // The second term changes every 4,096 bytes. Without it the pattern would repeat every 256, and
  // an image read 512 bytes off would look much the same.
  for (size_t i = 0; i < image.size(); i++) image[i] = (uint8_t)(i * 7 + (i >> 12));
  // Gives the made-up image the accepted checksum, so the test needs no real ROM. The assertion
  // after it guards the rest, which would mean nothing with another sum.
  forgeCrc(image, zrq_romCrc);
  ASSERT_EQ(crc32(image.data(), image.size()), zrq_romCrc);
  // 512 bytes of filler in front of the image; the loader has to skip them, and the checksum must
  // not include them.
  std::vector<uint8_t> copier(512 + romSize, 0xEE);
  std::copy(image.begin(), image.end(), copier.begin() + 512);
  struct {
    const char* what;
    std::vector<uint8_t> bytes;
    bool accepted;
    uint32_t refusedCrc;  // named in a second line when the size is right and the checksum is not
  } cases[] = {
      {"4,194,304 bytes", image, true, 0},
      {"4,194,816 bytes with a copier header", copier, true, 0},
      {"4,194,305 bytes", [&] { auto v = image; v.push_back(0); return v; }(), false, 0},
      {"4,194,817 bytes", [&] { auto v = copier; v.push_back(0); return v; }(), false, 0},
      {"4,194,303 bytes", std::vector<uint8_t>(image.begin(), image.end() - 1), false, 0},
      {"right size, wrong checksum", [&] { auto v = image; v[100] ^= 1; return v; }(), false, 0},
      {"copier header, wrong checksum", [&] { auto v = copier; v[612] ^= 1; return v; }(), false, 0},
      {"empty", {}, false, 0},
  };
  // The checksum a refused image of the right size is named with, of its bytes after the header.
  cases[5].refusedCrc = crc32(cases[5].bytes.data(), romSize);
  // The indices name rows of the table above, counted from zero, so a row put in before them
  // shifts both. The sum starts after the header: byte 612 changed in the row is byte 100 of the
  // image.
  cases[6].refusedCrc = crc32(cases[6].bytes.data() + 512, romSize);
  for (auto& c : cases) {
    std::string path = base.file("image.sfc");
    // The temporary stream is destroyed at the end of this statement, which flushes and closes the
    // file before loadRom opens it.
    std::ofstream(path, std::ios::binary).write((const char*)c.bytes.data(), c.bytes.size());
    testing::internal::CaptureStdout();
    bool ok = loadRom(path.c_str());
    std::string out = testing::internal::GetCapturedStdout();
    EXPECT_EQ(ok, c.accepted) << c.what;
    if (ok) {
      // In both accepted rows g_rom holds the bare image, so the header has been dropped on
      // loading.
      EXPECT_EQ(0, memcmp(g_rom, image.data(), romSize)) << c.what;
      EXPECT_EQ(out, "");
    } else {
      std::string wanted = path + " is not the Zarnoque (USA) ROM\n";
      if (c.refusedCrc) {
        char line[200];
        snprintf(line, sizeof(line),
                 " has CRC-32 0x%08x, and this build accepts only 0x%08x: to play it, build for it (README, "
                 "'Translating your own image')\n",
                 (unsigned)c.refusedCrc, (unsigned)zrq_romCrc);
        wanted += path + line;
      }
      EXPECT_EQ(out, wanted) << c.what;
    }
  }
  testing::internal::CaptureStdout();
  EXPECT_FALSE(loadRom(base.file("missing.sfc").c_str()));
  EXPECT_EQ(testing::internal::GetCapturedStdout(), "can't open ROM: " + base.file("missing.sfc") + "\n");

  // Import copies the accepted image next to the program and refuses a wrong one.
  std::ofstream(base.file("good.sfc"), std::ios::binary).write((const char*)copier.data(), copier.size());
  testing::internal::CaptureStdout();
  // The source carries the copier header; the comparison with the bare image below shows that the
  // copy is written without it.
  EXPECT_TRUE(importRom(base.file("good.sfc").c_str()));
  EXPECT_EQ(testing::internal::GetCapturedStdout(), "ROM copied to " + base.file("Zarnoque (USA).sfc") + "\n");
  EXPECT_EQ(readFile(base.file("Zarnoque (USA).sfc")), std::string(image.begin(), image.end()));
  testing::internal::CaptureStdout();
  // image.sfc still holds the bytes of the table's last row, an empty file.
  EXPECT_FALSE(importRom(base.file("image.sfc").c_str()));
  testing::internal::GetCapturedStdout();
}

// With no image beside the program, the one in its parent folder is taken, through the platform's
// own separator after "..".
TEST(Image, FoundInTheParentFolder) {
  TempBase base;
  std::vector<uint8_t> image(romSize, 0x5A);
  forgeCrc(image, zrq_romCrc);
  std::ofstream(base.file("Zarnoque (USA).sfc"), std::ios::binary).write((const char*)image.data(), image.size());
  fs::path game = base.dir / "game";
  fs::create_directories(game);
  std::string inner = game.string();
  inner += fs::path::preferred_separator;
  // Moves the program's folder one level down, so that the image lies in its parent. The separator
  // at the end is part of the base path.
  snprintf(g_base, sizeof(g_base), "%s", inner.c_str());
  Options o = {};
  testing::internal::CaptureStdout();
  bool found = shell_findImage(&o);
  std::string out = testing::internal::GetCapturedStdout();
  EXPECT_TRUE(found) << out;
  EXPECT_EQ(out, "can't open ROM: " + inner + "Zarnoque (USA).sfc\n") << "looks beside the program first";
  // g_rom is compared only after a success, since a failed search need not have filled it.
  if (found) {
    EXPECT_EQ(0, memcmp(g_rom, image.data(), romSize));
  }
}

// --- coverage and hooks ---

struct Cov {
  // Gives a test an empty coverage map and zeroed counters. The map has 0x1000000 bytes, one for
  // each 24-bit address of bank and offset; the bits of a byte stand for the CPU flag states seen
  // there.
  Cov() {
    g_cov = (uint8_t*)calloc(0x1000000, 1);
    g_covNew = 0;
    rc_icount = g_missRom = g_missRam = 0;
  }
  ~Cov() {
    // Frees the map and clears the pointer, so that no later test finds freed memory behind g_cov.
    // A test must keep its Cov alive for as long as it marks or writes.
    free(g_cov);
    g_cov = nullptr;
    g_covNew = 0;
  }
};

// A CPU that stands at an address with the three flags that coverage records; everything else is
// zero.
Cpu at(uint8_t k, uint16_t pc, bool e, bool xf, bool mf) {
  Cpu cpu = {};
  cpu.k = k;
  cpu.pc = pc;
  cpu.e = e;
  cpu.xf = xf;
  cpu.mf = mf;
  return cpu;
}

// The rows pin the borders: banks 00-3F and 80-BF are ROM from 0x8000 up, banks 40-7D and C0-FF
// from 0x0000, and 7E and 7F are RAM even at 0x8000.
TEST(Coverage, RomAddresses) {
  struct {
    uint8_t bank;
    uint16_t adr;
    bool rom;
  } cases[] = {{0x7E, 0x2000, false}, {0x7F, 0x8000, false}, {0x00, 0x1234, false}, {0x00, 0x7FFF, false},
               {0x00, 0x8000, true},  {0x80, 0x1234, false}, {0x80, 0x8000, true},  {0x40, 0x0000, true},
               {0xC0, 0x0000, true},  {0x7D, 0x0000, true},  {0xBF, 0xFFFF, true},  {0x3F, 0x6000, false}};
  // The bank is cast because a uint8_t would be printed as a character.
  for (auto c : cases) EXPECT_EQ(isRomAddress(c.bank, c.adr), c.rom) << std::hex << (int)c.bank << ":" << c.adr;
}

TEST(Coverage, MarksAndWritesTheWholeMapInOrder) {
  TempBase base;
  Cov cov;
  // The digit written after an address combines the flags: e counts 4, xf 2 and mf 1. This one
  // gives 0, c2 gives 1, c3 gives 7 and high gives 2.
  Cpu c1 = at(0x80, 0x9ABC, false, false, false);
  Cpu c2 = at(0x80, 0x9ABC, false, false, true);
  Cpu c3 = at(0x00, 0x8000, true, true, true);
  Cpu ram = at(0x7E, 0x2000, false, false, false);
  Cpu mirror = at(0x00, 0x1234, false, false, false);
  Cpu high = at(0xC0, 0x0000, false, true, false);
  // Eight marks leave four entries: c1 and c2 come twice and count once, and the marks in RAM and
  // in its mirror at 00:1234 are not ROM. The order is mixed on purpose of the check below, which
  // expects the file sorted by address, then flags.
  for (Cpu* c : {&c1, &c2, &c1, &c3, &ram, &mirror, &high, &c2}) covMark(c);
  EXPECT_EQ(g_covNew, 4u);
  std::string path = base.file("cov.txt");
  testing::internal::CaptureStdout();
  covWrite(path.c_str());
  EXPECT_EQ(testing::internal::GetCapturedStdout(), "wrote 4 coverage entries to " + path + "\n");
  EXPECT_EQ(readFile(path), textFile("008000 7\n809abc 0\n809abc 1\nc00000 2\n"));
  EXPECT_FALSE(fs::exists(path + ".tmp"));

  // A missing folder: one line, no file.
  std::string missing = base.file("coverage") + "/play_1.txt";
  testing::internal::CaptureStdout();
  covWrite(missing.c_str());
  EXPECT_EQ(testing::internal::GetCapturedStdout(), "can't write " + missing + "\n");
  EXPECT_FALSE(fs::exists(missing));
}

// With g_covNew at zero the writer makes no file and prints no line.
TEST(Coverage, NothingRecordedWritesNothing) {
  TempBase base;
  Cov cov;
  std::string path = base.file("cov.txt");
  testing::internal::CaptureStdout();
  covWrite(path.c_str());
  EXPECT_EQ(testing::internal::GetCapturedStdout(), "");
  EXPECT_FALSE(fs::exists(path));
}

#ifndef _WIN32
// A write that fails on the way (a full disk) leaves the file of an earlier run as it was, not cut.
TEST(LinuxCoverage, FailedWriteKeepsTheFileThatWasThere) {
  TempBase base;
  Cov cov;
  Cpu c = at(0x80, 0x8000, false, false, false);
  covMark(&c);
  std::string path = base.file("play_1.txt");
  // Two lines, while the map holds one entry at another address: a replaced file and a cut one
  // would both differ from this.
  writeFile(path, "808000 0\n808001 0\n");
  fs::create_symlink("/dev/full", path + ".tmp");
  testing::internal::CaptureStdout();
  covWrite(path.c_str());
  EXPECT_EQ(testing::internal::GetCapturedStdout(), "can't write " + path + "\n");
  EXPECT_EQ(readFile(path), "808000 0\n808001 0\n");
  EXPECT_FALSE(fs::exists(fs::symlink_status(path + ".tmp")));
}
#endif

TEST(Hooks, MissesCountByAddressClassAndRecord) {
  Cov cov;
  struct {
    uint8_t bank;
    uint16_t pc;
    bool rom;
  } cases[] = {{0x7E, 0x2000, false}, {0x80, 0x1234, false}, {0x88, 0x8000, true}, {0x40, 0x0000, true},
               {0xC0, 0x0000, true},  {0x00, 0x0100, false}};
  // Running totals kept beside the hook's own counters, so that each row also shows that the other
  // class did not move.
  uint64_t rom = 0, ram = 0;
  for (auto c : cases) {
    // Places without a page function whatever the build translated: the hook must miss there.
    ASSERT_TRUE(!rc_banks[c.bank] || !rc_banks[c.bank][c.pc >> 10]);
    Cpu cpu = at(c.bank, c.pc, false, false, false);
    // Each address in the table is new to the map, so a ROM miss must add exactly one entry and a
    // RAM miss none.
    uint64_t marked = g_covNew;
    EXPECT_FALSE(hookRecomp(&cpu));
    (c.rom ? rom : ram)++;
    EXPECT_EQ(g_missRom, rom);
    EXPECT_EQ(g_missRam, ram);
    EXPECT_EQ(g_covNew, marked + (c.rom ? 1 : 0));
  }
  uint64_t beforeRom = g_missRom, beforeRam = g_missRam;
  // hookTrace records coverage but counts neither a miss nor a recompiled instruction, which would
  // otherwise distort the shares.
  Cpu cpu = at(0x81, 0x8000, false, true, true);
  EXPECT_FALSE(hookTrace(&cpu));
  EXPECT_EQ(g_missRom, beforeRom);
  EXPECT_EQ(g_missRam, beforeRam);
  EXPECT_EQ(rc_icount, 0u);
  // The index is bank 0x81 above offset 0x8000. xf and mf make state 2 + 1 = 3, and the state is
  // stored as bit 3 so that one byte can hold all eight.
  EXPECT_EQ(g_cov[0x818000], 1 << 3);
}

TEST(Hooks, Shares) {
  Cov cov;
  // Nothing has run yet: the share is 0 and not the result of a division by zero.
  EXPECT_EQ(rc_share(rc_icount), 0.0);
  rc_icount = 3;
  g_missRom = 1;
  g_missRam = 0;
  // The total is the sum of the three counters: 3 / (3 + 1 + 0) is 75%.
  EXPECT_DOUBLE_EQ(rc_share(rc_icount), 75.0);
  EXPECT_DOUBLE_EQ(rc_share(g_missRom), 25.0);
  EXPECT_DOUBLE_EQ(rc_share(g_missRam), 0.0);
}

// Checks the text of the final report with the counters set by hand. 600 frames in 2 seconds are
// 300.0 fps. The three shares are rounded one by one, so three thirds print as 33.333 each.
TEST(Hooks, ReportLines) {
  struct {
    uint64_t recompiled, rom, ram, covNew;
    double secs;
    uint32_t frames;
    const char* timing;
    const char* shares;
  } cases[] = {
      {3, 1, 0, 5, 2.0, 600, "600 frames in 2.00s (300.0 fps); ",
       "75.000% recompiled, 25.000% interpreted from ROM, 0.000% interpreted from RAM; 5"},
      {0, 0, 0, 0, 0.5, 30, "30 frames in 0.50s (60.0 fps); ",
       "0.000% recompiled, 0.000% interpreted from ROM, 0.000% interpreted from RAM; 0"},
      {1, 1, 1, 12, 4.0, 1000, "1000 frames in 4.00s (250.0 fps); ",
       "33.333% recompiled, 33.333% interpreted from ROM, 33.333% interpreted from RAM; 12"},
  };
  for (auto& c : cases) {
    Cov cov;
    rc_icount = c.recompiled;
    g_missRom = c.rom;
    g_missRam = c.ram;
    // The count of new entries is taken from this counter; the map itself stays empty here.
    g_covNew = c.covNew;
    testing::internal::CaptureStdout();
    report(nullptr, c.secs, c.frames);
    // The number of recompiled instructions depends on the build, so it is inserted from
    // rc_insn_count and not written into the table.
    EXPECT_EQ(testing::internal::GetCapturedStdout(), std::string(c.timing) + std::to_string(rc_insn_count) +
                                                          " instructions recompiled\nexecuted: " + c.shares +
                                                          " new coverage entries\n");
  }
}

// --- bot and buttons ---

TEST(Bot, ScriptedStartThenFixedRandomHolds) {
  // Start-up is scripted: bit 0 for two frames at 300, bit 3 for two frames at 320, nothing
  // between.
  struct {
    uint32_t frame;
    uint16_t mask;
  } scripted[] = {{0, 0}, {299, 0}, {300, 0x001}, {301, 0x001}, {302, 0}, {320, 0x008}, {321, 0x008}, {2399, 0}};
  for (auto c : scripted) EXPECT_EQ(botButtons(c.frame), c.mask) << c.frame;
  EXPECT_EQ(botButtons(2400), 0x008);
  EXPECT_EQ(botButtons(2401), 0x008);
  // From 2,402 the holds come from the generator at its start value, drawn in a fixed order.
  g_rng = 12345;
  // A second copy of the generator, stepped beside the bot's. The draws below must stay in the
  // bot's order, because a single extra or swapped one changes all that follow.
  uint32_t rng = 12345;
  auto next = [&] {
    rng = rng * 1103515245u + 12345u;
    return rng >> 16;
  };
  uint16_t held = 0;
  // With the start value 12345 the first draw is 54236: 36 of 100, below 70, so a direction is
  // held. The second, 42756, is 1 modulo 5 and picks bit 6.
  if (next() % 100 < 70) {
    static const uint8_t dirs[5] = {0, 6, 7, 4, 5};
    uint8_t d = dirs[next() % 5];
    if (d) held = 1 << d;
  }
  static const uint8_t btns[6] = {0, 1, 8, 9, 10, 11};
  // A second number is drawn only when this one is no multiple of 3. Here it is 54885, a multiple,
  // so no button joins the direction.
  if (next() % 3 != 0) held |= 1 << btns[next() % 6];
  // A hold lasts 4 to 30 frames. The fourth draw is 3498, 15 modulo 27, so until is 2402 + 4 + 15
  // = 2421 and 2420 is the last frame of this hold.
  uint32_t until = 2402 + 4 + next() % 27;
  EXPECT_EQ(botButtons(2402), held);
  for (uint32_t f = 2403; f < until; f++) {
    // The press of bit 3 replaces a hold on these two frames. The longest possible hold ends at
    // 2431, so the loop has to allow for it.
    if (f == 2430 || f == 2431) {
      EXPECT_EQ(botButtons(f), 0x008) << f;
    } else {
      EXPECT_EQ(botButtons(f), held) << f;
    }
  }
  // Equal states prove that the bot drew no number while the hold lasted.
  EXPECT_EQ(g_rng, rng);
}

TEST(Shell, RamHashAndButtons) {
  Snes* snes = snes_init();
  memset(snes->ram, 0, sizeof(snes->ram));
  // The start value and prime of 32-bit FNV. With RAM all zero the XOR changes nothing, so one
  // multiplication for each of the 0x20000 bytes gives the expected hash.
  uint32_t h = 0x811C9DC5;
  for (int i = 0; i < 0x20000; i++) h *= 0x01000193;
  EXPECT_EQ(ramHash(snes), h);
  snes->ram[0] = 1;
  EXPECT_NE(ramHash(snes), h);
  // 0xF801 arrives as 0x0801: the upper four bits are dropped, bits 11 and 0 pass.
  applyButtons(snes, 1, 0xF801);
  applyButtons(snes, 2, 0x0FFF);
  EXPECT_EQ(snes->input1->currentState, 0x0801);  // bits 12 to 15 are not passed
  EXPECT_EQ(snes->input2->currentState, 0x0FFF);
  snes_free(snes);
}

// Checks the 44 bytes in front of the samples. 1,000 stereo pairs of 16 bits are 4,000 bytes of
// data, and the RIFF size adds the 36 header bytes that follow its own field.
TEST(Shell, WavHeader) {
  TempBase base;
  std::string path = base.file("a.wav");
  FILE* f = fopen(path.c_str(), "wb");
  ASSERT_TRUE(f);
  wavHeaderRate(f, 1000, 32040);
  fclose(f);
  std::string h = readFile(path);
  ASSERT_EQ(h.size(), 44u);
  // Builds a little-endian number byte by byte. The casts to uint8_t keep a byte above 0x7F from
  // being extended with its sign.
  auto u32 = [&](int o) { return (uint32_t)(uint8_t)h[o] | ((uint8_t)h[o + 1] << 8) | ((uint8_t)h[o + 2] << 16) | ((uint32_t)(uint8_t)h[o + 3] << 24); };
  EXPECT_EQ(h.substr(0, 4), "RIFF");
  EXPECT_EQ(u32(4), 4036u);
  EXPECT_EQ(h.substr(8, 8), "WAVEfmt ");
  EXPECT_EQ(u32(16), 16u);
  // Two 16-bit fields read as one: format 1 (PCM) in the low half, 2 channels in the high half.
  EXPECT_EQ(u32(20), 0x00020001u);
  EXPECT_EQ(u32(24), 32040u);
  // Bytes per second: 32,040 pairs of 4 bytes.
  EXPECT_EQ(u32(28), 128160u);
  // Again two fields: 4 bytes per pair and, in the high half, 16 bits per sample.
  EXPECT_EQ(u32(32), 0x00100004u);
  EXPECT_EQ(h.substr(36, 4), "data");
  EXPECT_EQ(u32(40), 4000u);
}

// --- battery file ---

// A cartridge with 8 KiB of battery RAM: LoROM header, chips 2, RAM byte 3.
std::vector<uint8_t> batteryImage() {
  // 32 KiB, one LoROM bank, with the header at 0x7FC0. The size bytes are powers of two in KiB: 5
  // gives 32 KiB of ROM, 3 gives the 8 KiB of RAM that the battery tests count on as 8192 or
  // 0x2000.
  std::vector<uint8_t> image(0x8000, 0);
  uint8_t* h = image.data() + 0x7FC0;
  memcpy(h, "BATTERY TEST         ", 21);
  // The title field is 21 bytes long, padded with spaces, so the map mode follows at offset 21.
  h[21] = 0x20;
  h[22] = 0x02;
  h[23] = 0x05;
  h[24] = 0x03;
  h[28] = 0xFF;
  h[29] = 0xFF;
  // The reset vector, low byte first: 0x8000, where LoROM shows the first byte of the image.
  h[60] = 0x00;
  h[61] = 0x80;
  image[0] = 0x78;
  return image;
}

// A machine with that cartridge loaded; the caller frees it with snes_free. What the loader prints
// is swallowed, so call this while no stdout capture is open.
Snes* batteryMachine() {
  std::vector<uint8_t> image = batteryImage();
  Snes* snes = snes_init();
  testing::internal::CaptureStdout();
  bool ok = snes_loadRom(snes, image.data(), (int)image.size());
  testing::internal::GetCapturedStdout();
  // An ASSERT would not compile here, since it returns without a value and this function returns a
  // pointer.
  EXPECT_TRUE(ok);
  return snes;
}

// Runs one load and one save over each kind of file found at the battery's path. A file that could
// not be loaded must not be overwritten with the machine's RAM, so it is refused at both steps,
// with a line for each.
TEST(Battery, LoadedKeptOrRefusedWithALine) {
  // What lies at the path beforehand: a file with the given bytes, nothing, or a folder.
  enum Before { FILE_OF, NOTHING, FOLDER };
  struct {
    const char* what;
    Before kind;
    std::string before;
    bool keepsFile;
    std::string lines;  // what loading and saving print, with <srm> for the file's path
  } cases[] = {
      {"right size: loaded, then written back", FILE_OF, std::string(0x2000, 'x'), false, ""},
      {"no file: written", NOTHING, "", false, ""},
      {"wrong size: kept as it was", FILE_OF, std::string(100, 'y'), true,
       "battery RAM not loaded from <srm>: 100 bytes, the cartridge has 8192\n"
       "battery RAM not saved: <srm> was not loaded and is kept as it was\n"},
      {"larger than the cartridge's: kept as it was", FILE_OF, std::string(0x2001, 'y'), true,
       "battery RAM not loaded from <srm>: 8193 bytes, the cartridge has 8192\n"
       "battery RAM not saved: <srm> was not loaded and is kept as it was\n"},
      {"larger than any battery: kept as it was", FILE_OF, std::string(0x20001, 'y'), true,
       "battery RAM not loaded from <srm>: it holds more than 131072 bytes\n"
       "battery RAM not saved: <srm> was not loaded and is kept as it was\n"},
      {"a folder of that name: kept", FOLDER, "", true,
       "battery RAM not loaded from <srm>: it is a folder\n"
       "battery RAM not saved: <srm> was not loaded and is kept as it was\n"},
  };
  for (auto& c : cases) {
    TempBase base;
    std::string srm = base.file("zrq.srm");
    if (c.kind == FILE_OF) writeFile(srm, c.before);
    if (c.kind == FOLDER) fs::create_directory(srm);
    Snes* snes = batteryMachine();
    testing::internal::CaptureStdout();
    loadSram(snes);
    // Changed between load and save: 'Z' at byte 0 proves that the save wrote, and an 'x' at byte
    // 1 that the load had filled the RAM before.
    snes->cart->ram[0] = 'Z';
    saveSram(snes);
    std::string out = testing::internal::GetCapturedStdout();
    std::string lines = c.lines;
    for (size_t at; (at = lines.find("<srm>")) != std::string::npos;) lines.replace(at, 5, srm);
    EXPECT_EQ(out, lines) << c.what;
    if (c.kind == FOLDER) {
      EXPECT_TRUE(fs::is_directory(srm)) << c.what;
    } else if (c.keepsFile) {
      EXPECT_EQ(readFile(srm), c.before) << c.what;
    } else {
      std::string after = readFile(srm);
      ASSERT_EQ(after.size(), 0x2000u) << c.what;
      EXPECT_EQ(after[0], 'Z') << c.what;
      if (!c.before.empty()) {
        EXPECT_EQ(after[1], 'x') << c.what;
      }
    }
    EXPECT_FALSE(fs::exists(srm + ".tmp")) << c.what;
    snes_free(snes);
  }
}

// Saving where it cannot be done says so, names the file and leaves what was there.
TEST(Battery, UnsavedProgressIsReported) {
  TempBase base;
  Snes* snes = batteryMachine();
  std::string srm = base.file("zrq.srm");

  // The size is right, so the load succeeds and the line expected below comes from the save alone.
  writeFile(srm, std::string(0x2000, 'x'));
  fs::permissions(srm, fs::perms::owner_read | fs::perms::group_read | fs::perms::others_read);
  testing::internal::CaptureStdout();
  loadSram(snes);
  snes->cart->ram[0] = 'Z';
  saveSram(snes);
  EXPECT_EQ(testing::internal::GetCapturedStdout(), "battery RAM not saved to " + srm + ": the file is read-only\n");
  fs::permissions(srm, fs::perms::owner_write, fs::perm_options::add);
  EXPECT_EQ(readFile(srm), std::string(0x2000, 'x'));

  // The program's folder gone: the line names the file that could not be made.
  snprintf(g_base, sizeof(g_base), "%s", (base.folder() + "gone" + (char)fs::path::preferred_separator).c_str());
  std::string lost = std::string(g_base) + "zrq.srm";
  testing::internal::CaptureStdout();
  saveSram(snes);
  std::string out = testing::internal::GetCapturedStdout();
  EXPECT_EQ(out.rfind("battery RAM not saved to " + lost + ": can't write " + lost + ".tmp: ", 0), 0u) << out;
  snes_free(snes);
}

// While playing, the battery file is written once the game's battery RAM has changed and then
// stood still for 150 frames (looked at every 16), and not again until it changes again.
TEST(Battery, WrittenWhenTheGameStoodStillAfterASave) {
  struct Write {
    uint32_t frame;
    // Offset of the byte in battery RAM.
    int at;
  };
  // The looks fall on multiples of 16. In the third row the write at 260 is seen at 272, and 150
  // frames on is 422, so the file comes at 432. In the fourth, 500 is seen at 512 and 662 leads to
  // 672.
  struct {
    const char* what;
    std::vector<Write> writes;  // the game's writes into battery RAM
    uint32_t frames;
    std::vector<uint32_t> saves;  // frames after which the file was (re)written
  } cases[] = {
      {"nothing changed: nothing written", {}, 1000, {}},
      // The change at 20 is seen at 32; the first look 150 frames on is at 192.
      {"one save: written at the first look 150 frames after the change was seen", {{20, 0}}, 1000, {192}},
      {"still changing: not before it stood still", {{20, 0}, {100, 1}, {180, 2}, {260, 3}}, 1000, {432}},
      {"two saves apart: written twice", {{20, 0}, {500, 1}}, 1000, {192, 672}},
      {"changed back before it settled: the file already holds it", {{20, 0}, {40, 0}}, 1000, {}},
  };
  for (auto& c : cases) {
    TempBase base;
    std::string srm = base.file("zrq.srm");
    Snes* snes = batteryMachine();
    testing::internal::CaptureStdout();
    loadSram(snes);
    std::vector<uint32_t> saves;
    for (uint32_t f = 0; f < c.frames; f++) {
      for (const Write& w : c.writes) {
        // XOR makes a second write to the same byte undo the first, which the row that changes
        // back relies on.
        if (w.frame == f) snes->cart->ram[w.at] ^= 0x5A;
      }
      // Runs after the frame's writes, so a write on a frame that is looked at is seen in that
      // same frame.
      battery_watch(snes, f);
      if (fs::exists(srm)) {
        saves.push_back(f);
        EXPECT_EQ(readFile(srm), std::string((const char*)snes->cart->ram, 0x2000)) << c.what;
        // Removed so that finding the file again means a new write. The watch must not react to
        // the missing file: it writes again only when the RAM changes.
        fs::remove(srm);
      }
    }
    EXPECT_EQ(testing::internal::GetCapturedStdout(), "") << c.what;
    EXPECT_EQ(saves, c.saves) << c.what;
    EXPECT_FALSE(fs::exists(srm + ".tmp")) << c.what;
    snes_free(snes);
  }
}

// A file refused at load is never written while playing either; a write that fails says so once.
TEST(Battery, WatchKeepsARefusedFileAndReportsAFailureOnce) {
  {
    TempBase base;
    std::string srm = base.file("zrq.srm");
    writeFile(srm, std::string(100, 'y'));
    Snes* snes = batteryMachine();
    testing::internal::CaptureStdout();
    // The load prints its refusal, which is dropped here; the second capture then shows that
    // playing on adds no further line.
    loadSram(snes);
    testing::internal::GetCapturedStdout();
    testing::internal::CaptureStdout();
    for (uint32_t f = 0; f < 1000; f++) {
      // Writes at 10, 210, 410, 610 and 810 leave enough quiet frames after each for a save to
      // fall due, so there are five occasions to write or to complain.
      if (f % 200 == 10) snes->cart->ram[0]++;
      battery_watch(snes, f);
    }
    EXPECT_EQ(testing::internal::GetCapturedStdout(), "");
    EXPECT_EQ(readFile(srm), std::string(100, 'y'));
    snes_free(snes);
  }
  {
    TempBase base;
    std::string srm = base.file("zrq.srm");
    writeFile(srm, std::string(0x2000, 'x'));
    fs::permissions(srm, fs::perms::owner_write | fs::perms::group_write | fs::perms::others_write,
                    fs::perm_options::remove);
    Snes* snes = batteryMachine();
    testing::internal::CaptureStdout();
    loadSram(snes);
    for (uint32_t f = 0; f < 1000; f++) {
      if (f % 200 == 10) snes->cart->ram[0]++;
      battery_watch(snes, f);
    }
    // Five saves fall due and fail, yet one line is printed.
    EXPECT_EQ(testing::internal::GetCapturedStdout(), "battery RAM not saved to " + srm + ": the file is read-only\n");
    fs::permissions(srm, fs::perms::owner_write, fs::perm_options::add);
    EXPECT_EQ(readFile(srm), std::string(0x2000, 'x'));
    snes_free(snes);
  }
}

// Import copies under a temporary name first: a copy that fails leaves no image under the accepted
// name for the next start to refuse.
TEST(Image, FailedImportLeavesNoImage) {
  TempBase base;
  std::vector<uint8_t> image(romSize, 0x11);
  forgeCrc(image, zrq_romCrc);
  std::string good = base.file("good.sfc");
  std::ofstream(good, std::ios::binary).write((const char*)image.data(), image.size());
  // The source is good and outside this path; it is the destination folder that is missing.
  snprintf(g_base, sizeof(g_base), "%s", (base.folder() + "gone" + (char)fs::path::preferred_separator).c_str());
  std::string target = std::string(g_base) + "Zarnoque (USA).sfc";
  testing::internal::CaptureStdout();
  EXPECT_FALSE(importRom(good.c_str()));
  std::string out = testing::internal::GetCapturedStdout();
  // The line names the accepted file first and then the temporary one as the cause, with the
  // system's own words after it.
  EXPECT_EQ(out.rfind("can't write " + target + ": can't write " + target + ".tmp: ", 0), 0u) << out;
  EXPECT_FALSE(fs::exists(target));
}

#ifdef _WIN32
// One run of a program copied elsewhere: its line goes to the system as UTF-16, both of its output
// streams into one file that *output receives. The exit code, or -1 when it could not start or did
// not end within a minute.
int runWide(const fs::path& folder, const std::wstring& line, std::string* output) {
  fs::path outFile = folder / L"output.txt";
  // TRUE makes the file handle inheritable; without it the child could not write to it.
  SECURITY_ATTRIBUTES sa = {sizeof(sa), nullptr, TRUE};
  HANDLE out = CreateFileW(outFile.c_str(), GENERIC_WRITE, FILE_SHARE_READ, &sa, CREATE_ALWAYS, 0, nullptr);
  if (out == INVALID_HANDLE_VALUE) return -1;
  STARTUPINFOW si = {};
  si.cb = sizeof(si);
  si.dwFlags = STARTF_USESTDHANDLES;
  si.hStdOutput = si.hStdError = out;
  PROCESS_INFORMATION pi;
  // CreateProcessW may write into the command line, so it gets a copy of its own that can be
  // changed.
  std::wstring cmd = line;
  BOOL started = CreateProcessW(nullptr, cmd.data(), nullptr, nullptr, TRUE, 0, nullptr, folder.c_str(), &si, &pi);
  // The child has its own handle by now. Closing here, before the result is looked at, releases
  // this one on both paths.
  CloseHandle(out);
  if (!started) return -1;
  DWORD code = (DWORD)-1;
  if (WaitForSingleObject(pi.hProcess, 60000) == WAIT_OBJECT_0) {
    GetExitCodeProcess(pi.hProcess, &code);
  } else {
    // The exit code stays -1 after a timeout. The short wait lets the killed process end before
    // its output is read.
    TerminateProcess(pi.hProcess, 99);
    WaitForSingleObject(pi.hProcess, 5000);
  }
  CloseHandle(pi.hThread);
  CloseHandle(pi.hProcess);
  std::ifstream f(outFile, std::ios::binary);
  *output = std::string((std::istreambuf_iterator<char>(f)), std::istreambuf_iterator<char>());
  return (int)code;
}

// The program in a folder whose name lies outside the ANSI code page (made, like the image, through
// the wide API): it finds its folder, takes a --rom path of such characters from its command line,
// copies the image beside itself and reads it back, and writes its coverage there.
TEST(WindowsProgram, RunsFromAFolderOutsideTheAnsiCodePage) {
  TempDir dir;
  fs::path folder = dir.dir / L"w-Jos\u00e9-\u03a9\u03bc\u03ad\u03b3\u03b1-\u65e5\u672c";
  // The coverage folder is made beforehand, as the coverage writer reports a missing folder and
  // does not create it.
  ASSERT_TRUE(fs::create_directories(folder / L"coverage"));
  fs::path program(ZRQ_PROGRAM);
  fs::copy_file(program, folder / program.filename());
  // The libraries beside the program go along, because Windows looks for them in the folder the
  // program is started from.
  for (const fs::directory_entry& e : fs::directory_iterator(program.parent_path())) {
    if (e.path().extension() == L".dll") fs::copy_file(e.path(), folder / e.path().filename());
  }
  fs::path image = folder / L"Zarnoque \u03a9 \u65e5\u672c.sfc";
  fs::copy_file(fs::path(ZRQ_CART), image);
  // Quoted, as the path may hold spaces and would otherwise be split into several arguments.
  std::wstring exe = L"\"" + (folder / program.filename()).wstring() + L"\"";
  std::string base = utf8(folder) + "\\";

  std::string out;
  // Has to come first: the trace run below gives no --rom and relies on the image copied here.
  EXPECT_EQ(runWide(folder, exe + L" --import \"" + image.wstring() + L"\"", &out), 0) << out;
  EXPECT_NE(out.find("ROM copied to " + base + "Zarnoque (USA).sfc"), std::string::npos) << out;
  EXPECT_TRUE(fs::exists(folder / L"Zarnoque (USA).sfc"));

  EXPECT_EQ(runWide(folder, exe + L" --trace 10", &out), 0) << out;
  EXPECT_NE(out.find("traced 10 frames"), std::string::npos) << out;
  int written = 0;
  for (const fs::directory_entry& e : fs::directory_iterator(folder / L"coverage")) {
    // Counts trace files that hold something; the run of 10 frames must leave exactly one.
    written += e.path().filename().wstring().rfind(L"trace_bot_", 0) == 0 && fs::file_size(e.path()) > 0;
  }
  EXPECT_EQ(written, 1) << out;

  // The path with the wide characters is now used for playing directly, not through the imported
  // copy.
  EXPECT_EQ(runWide(folder, exe + L" --rom \"" + image.wstring() + L"\" --bench 10", &out), 0) << out;
  EXPECT_NE(out.find("10 frames in "), std::string::npos) << out;
}
#endif

}  // namespace

// The multiplayer menu's plain parts, the same on every system: the command decode, the menu model
// built from the players' choices and the controller slots, the dialogs' checks, the join list, the
// dialogs' answers as arguments and the restart's command line.
#include "mpmenu.h"

#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "controls.h"
#include "lan.h"
#include "netplay.h"
#include "shell.h"
#include "shell_fixture.h"

#ifdef _WIN32
#include "win32.h"
// after windows.h, which it needs
#include <shellapi.h>
#endif

namespace {

// An id from 2100 to 2163 is 2100 + player * 32 + choice, with 32 choices for each of the two
// players. So 2134 is 34 past the base: player 1, choice 2. 2163 is the last of player 1's block,
// and 2164 already decodes to nothing, as does 2099 just below the base.
TEST(MenuCommands, Decode) {
  struct Case {
    unsigned id;
    int result, player, choice;
  };
  const Case cases[] = {
      {2099, MP_NONE, -1, -1},     {2100, MP_CONTROLLER, 0, 0}, {2101, MP_CONTROLLER, 0, 1},
      {2110, MP_CONTROLLER, 0, 10}, {2134, MP_CONTROLLER, 1, 2}, {2163, MP_CONTROLLER, 1, 31},
      {2164, MP_NONE, -1, -1},     {2999, MP_TESTCMD, -1, -1},  {2001, MP_HOST, -1, -1},
      {2002, MP_JOIN, -1, -1},     {2003, MP_LEAVE, -1, -1},    {0, MP_NONE, -1, -1},
      {2004, MP_NONE, -1, -1},     {65535, MP_NONE, -1, -1},
  };
  for (const Case& c : cases) {
    // No decoded command gives -1, so a value written for a command that should leave these alone
    // shows up in the comparison.
    int player = -1, choice = -1;
    EXPECT_EQ(mp_decode(c.id, &player, &choice), c.result) << c.id;
    // The out-parameters are written for a Controllers command only.
    EXPECT_EQ(player, c.player) << c.id;
    EXPECT_EQ(choice, c.choice) << c.id;
  }
}

// Flattens a popup to one string per item, with the check mark in front and the grey mark behind.
// A single comparison then covers the number of items, their order and their state.
std::vector<std::string> texts(const mp_popup& p) {
  std::vector<std::string> out;
  for (int i = 0; i < p.count; i++) {
    const mp_item& it = p.items[i];
    std::string t = it.type == MPI_SEPARATOR ? "-" : it.text;
    if (it.checked) t = "[x] " + t;
    if (it.grayed) t += " (grey)";
    out.push_back(t);
  }
  return out;
}

using Texts = std::vector<std::string>;

// The players' choices live outside the model, in state shared by the whole process. SetUp puts
// both players back to automatic, so a choice made in one test can't reach the next.
struct MenuModel : ::testing::Test {
  mp_menu m;
  mp_slots none = {};
  void SetUp() override { resetShell(); }
};

TEST_F(MenuModel, MultiplayerHoldsLeaveOnlyOnline) {
  mp_build_menu(&m, 0, &none);
  EXPECT_EQ(texts(m.popups[MP_BAR]), (Texts{"&Multiplayer", "&Controllers"}));
  EXPECT_EQ(texts(m.popups[MP_MULTIPLAYER]), (Texts{"&Host a game...", "&Join a game..."}));
  EXPECT_EQ(m.popups[MP_MULTIPLAYER].items[0].id, 2001);
  EXPECT_EQ(m.popups[MP_MULTIPLAYER].items[1].id, 2002);
  // The second argument says whether the game is online. Building again into the same model has to
  // replace the old items, not add to them.
  mp_build_menu(&m, 1, &none);
  EXPECT_EQ(texts(m.popups[MP_MULTIPLAYER]),
            (Texts{"&Host a game...", "&Join a game...", "-", "&Leave and play offline"}));
  // The separator counts as an item, so Leave is at index 3 and not 2.
  EXPECT_EQ(m.popups[MP_MULTIPLAYER].items[3].id, 2003);
}

TEST_F(MenuModel, NoControllerBothAutomatic) {
  mp_build_menu(&m, 0, &none);
  EXPECT_EQ(texts(m.popups[MP_CONTROLLERS]), (Texts{"Player &1:  keyboard", "Player &2:  no controller", "-",
                                                    "Online: both choices control your own player (grey)"}));
  EXPECT_EQ(texts(m.popups[MP_PLAYER1]), (Texts{"[x] Automatic: keyboard + the first free controller", "Keyboard",
                                                "-", "(no controller connected) (grey)"}));
  EXPECT_EQ(texts(m.popups[MP_PLAYER2]),
            (Texts{"[x] Automatic: the next free controller", "Keyboard", "-", "(no controller connected) (grey)"}));
  // Information items can never be chosen.
  EXPECT_EQ(m.popups[MP_PLAYER1].items[3].id, 0);
  // Id 0 decodes to MP_NONE, so such an item would do nothing even if its command arrived.
  EXPECT_EQ(m.popups[MP_CONTROLLERS].items[3].id, 0);
}

// Both players' lists offer the one controller, but the automatic choice gives it to player 1
// alone, so player 2's title still reports none.
TEST_F(MenuModel, OneControllerInSlotZero) {
  mp_slots s = {};
  s.names[0] = "Pad";
  mp_build_menu(&m, 0, &s);
  EXPECT_EQ(texts(m.popups[MP_CONTROLLERS])[0], "Player &1:  keyboard + Controller 1 (Pad)");
  EXPECT_EQ(texts(m.popups[MP_CONTROLLERS])[1], "Player &2:  no controller");
  EXPECT_EQ(texts(m.popups[MP_PLAYER1])[3], "Controller 1: Pad");
  EXPECT_EQ(texts(m.popups[MP_PLAYER2])[3], "Controller 1: Pad");
  EXPECT_EQ(m.popups[MP_PLAYER1].items[1].id, 2101);
  // Player 2's ids start at 2100 + 32, and choices 0 and 1 are automatic and keyboard, so slot 0
  // gets 2132 + 2 = 2134.
  EXPECT_EQ(m.popups[MP_PLAYER2].items[3].id, 2134);
}

// A chosen slot stays in the list while nothing is plugged into it, so the check mark has an item
// to sit on. The other empty slots are left out. Slots count from 0 and their labels from 1: slot
// 2 reads "Controller 3".
TEST_F(MenuModel, ChosenSlotThatIsEmpty) {
  mp_slots s = {};
  s.names[0] = "Pad A";
  s.names[5] = "Pad F";
  controls_choose(1, SRC_PAD, 2);
  mp_build_menu(&m, 0, &s);
  EXPECT_EQ(texts(m.popups[MP_PLAYER2]),
            (Texts{"Automatic: the next free controller", "Keyboard", "-", "Controller 1: Pad A",
                   "[x] Controller 3: (not connected)", "Controller 6: Pad F"}));
  EXPECT_EQ(texts(m.popups[MP_CONTROLLERS])[1], "Player &2:  Controller 3 (not connected)");
  // The id follows the slot and not the place in the list: 2132 for player 2, 2 to pass automatic
  // and keyboard, 2 for the slot, which makes 2136. A controller plugged in or pulled out
  // therefore doesn't change what an id means.
  EXPECT_EQ(m.popups[MP_PLAYER2].items[4].id, 2132 + 2 + 2);
  // Player 1 keeps the keyboard and, automatic, the first free controller.
  EXPECT_EQ(texts(m.popups[MP_CONTROLLERS])[0], "Player &1:  keyboard + Controller 1 (Pad A)");

  controls_choose(0, SRC_KEYBOARD, 0);
  // The controller popups can be rebuilt on their own, without the online flag. The new choice
  // shows in both places: the check moves to Keyboard and the title drops the controller.
  mp_build_controllers(&m, &s);
  EXPECT_EQ(texts(m.popups[MP_PLAYER1])[1], "[x] Keyboard");
  EXPECT_EQ(texts(m.popups[MP_PLAYER1])[0], "Automatic: keyboard + the first free controller");
  EXPECT_EQ(texts(m.popups[MP_CONTROLLERS])[0], "Player &1:  keyboard");
}

// Uncut, the source text would be 326 characters: 25 for "keyboard + Controller 1 (", 300 for the
// name and the closing bracket. The list item would be 314. Each is cut at its own limit, 159 and
// 199, and still ends in a terminator.
TEST_F(MenuModel, LongNamesAreCut) {
  std::string name(300, 'n');
  mp_slots s = {};
  s.names[0] = name.c_str();
  mp_build_menu(&m, 0, &s);
  char source[MP_SOURCE_TEXT * 2];
  mp_describe(0, &s, source, sizeof(source));
  EXPECT_EQ(strlen(source), 159u);
  EXPECT_EQ(strlen(m.popups[MP_PLAYER1].items[3].text), 199u);
  // The title is "Player &1:  " and the source text as cut.
  EXPECT_EQ(strlen(m.popups[MP_CONTROLLERS].items[0].text), strlen("Player &1:  ") + 159);
}

// A line is indented by 2 spaces plus 2 for each level, followed by a mark column four wide that
// holds "[x] " or blanks. An unchecked item at level 0 thus starts after 6 spaces and at level 1
// after 8, while a checked one at level 2 shows 6 spaces and then its mark.
TEST_F(MenuModel, DumpShowsDepthChecksAndGrey) {
  mp_slots s = {};
  s.names[0] = "Pad";
  mp_build_menu(&m, 0, &s);
  testing::internal::CaptureStdout();
  mp_dump_model(&m, MP_BAR, 0);
  std::string out = testing::internal::GetCapturedStdout();
  EXPECT_NE(out.find("\n      &Controllers\n"), std::string::npos) << out;
  EXPECT_NE(out.find("\n        Player &1:  keyboard + Controller 1 (Pad)\n"), std::string::npos) << out;
  EXPECT_NE(out.find("\n      [x] Automatic: keyboard + the first free controller\n"), std::string::npos) << out;
  EXPECT_NE(out.find("\n        Online: both choices control your own player  (grey)\n"), std::string::npos);
  // Position 0 means that the dump begins with this line, with no heading before it.
  EXPECT_EQ(out.find("      &Multiplayer\n"), 0u);
}

// What a menu text shows, which letter is underlined and which key picks it.
TEST(MenuText, AccessLetters) {
  struct Case {
    const char* text;
    const char* shown;
    int at;
    char key;
  };
  const Case cases[] = {
      {"&Multiplayer", "Multiplayer", 0, 'm'},
      {"Player &2:  keyboard", "Player 2:  keyboard", 7, '2'},
      {"&Join a game...", "Join a game...", 0, 'j'},
      {"Keyboard", "Keyboard", -1, 0},
      {"Tom && &Jerry", "Tom & Jerry", 6, 'j'},
      {"&A &B", "A B", 0, 'a'},
      {"end &", "end &", -1, 0},
      {"", "", -1, 0},
  };
  for (const Case& c : cases) {
    char shown[64];
    int at = 99;
    EXPECT_EQ(mp_access(c.text, shown, sizeof(shown), &at), c.key) << c.text;
    EXPECT_STREQ(shown, c.shown) << c.text;
    EXPECT_EQ(at, c.at) << c.text;
  }
  // A text cut to the buffer keeps its key only where the letter still shows.
  char small[4];
  int at = 99;
  EXPECT_EQ(mp_access("Abc&def", small, sizeof(small), &at), 0);
  EXPECT_STREQ(small, "Abc");
  EXPECT_EQ(at, -1);
}

// Spaces around the number are allowed, but a sign, a trailing letter or an empty field gives 0.
// 4294967295 is the largest 32-bit value; one more also gives 0 instead of wrapping or stopping at
// the maximum.
TEST(DialogChecks, FieldNumbers) {
  struct Case {
    const char* text;
    unsigned value;
  };
  const Case cases[] = {{"", 0},   {"7845", 7845}, {" 12 ", 12},        {"12a", 0},
                        {"-1", 0}, {"+3", 0},       {"4294967295", 4294967295u}, {"4294967296", 0}};
  for (const Case& c : cases) EXPECT_EQ(mp_field_number(c.text), c.value) << c.text;
}

TEST(DialogChecks, Host) {
  struct Case {
    unsigned port, delay;
    const char* problem;
    int delayKept;
  };
  const Case cases[] = {
      {0, 3, mp_text_port, 0},  {70000, 3, mp_text_port, 0}, {65536, 3, mp_text_port, 0}, {1, 0, nullptr, 1},
      {7845, 0, nullptr, 1},    {7845, 99, nullptr, 30},     {65535, 30, nullptr, 30},    {7845, 4, nullptr, 4},
  };
  for (const Case& c : cases) {
    mp_choice ch = {};
    const char* problem = mp_host_check(c.port, c.delay, &ch);
    // As texts: link-time optimisation may place a copy of the literal in each part it compiles.
    EXPECT_STREQ(problem, c.problem) << c.port << " " << c.delay;
    if (c.problem) {
      EXPECT_EQ(ch.mode, 0);
      continue;
    }
    EXPECT_EQ(ch.mode, MP_HOST);
    EXPECT_EQ(ch.port, (int)c.port);
    EXPECT_EQ(ch.delay, c.delayKept);
  }
  EXPECT_STREQ(mp_text_port, "The port must be between 1 and 65535.");
}

std::string repeat(const char* text, int n) {
  std::string out;
  for (int i = 0; i < n; i++) out += text;
  return out;
}

TEST(DialogChecks, Join) {
  struct Case {
    std::string addr;
    unsigned port;
    const char* problem;
    int portUsed;
  };
  const Case cases[] = {
      {"", 0, mp_text_address, 0},  // the address is checked first
      {"", 7845, mp_text_address, 0},
      {"my host", 7845, mp_text_address, 0},
      {"a\"b", 7845, mp_text_address, 0},
      {"a'b", 7845, mp_text_address, 0},
      {"a\tb", 7845, mp_text_address, 0},
      {"a \x01", 0, mp_text_address, 0},  // a blank before anything else
      {":7845", 7845, mp_text_address, 0},
      {"host", 0, mp_text_port, 0},
      {"host", 70000, mp_text_port, 0},
      {"a:b", 7845, mp_text_port, 0},
      {"a:", 7845, mp_text_port, 0},
      {"a:70000", 7845, mp_text_port, 0},
      // what a restart cannot carry: control characters and text that is not UTF-8
      {"a\x01" "b", 7845, mp_text_address_chars, 0},
      {"host\n", 7845, mp_text_address_chars, 0},
      {"a\x7f", 7845, mp_text_address_chars, 0},
      {"\xc2\x85host", 7845, mp_text_address_chars, 0},  // U+0085, a C1 control
      {"caf\xc3", 7845, mp_text_address_chars, 0},        // a cut sequence
      {"caf\xe9", 7845, mp_text_address_chars, 0},        // Latin-1, not UTF-8
      {"\xc0\xae", 7845, mp_text_address_chars, 0},       // overlong "."
      {"\xed\xa0\x80", 7845, mp_text_address_chars, 0},   // a UTF-16 surrogate
      {"\xf4\x90\x80\x80", 7845, mp_text_address_chars, 0},  // past U+10FFFF
      {"\xc2\x85:0", 7845, mp_text_address_chars, 0},     // characters before the port
      // too long for the 63 bytes an address keeps
      {repeat("a", 64), 7845, mp_text_address_long, 0},
      {repeat("\xe6\x97\xa5", 22), 7845, mp_text_address_long, 0},  // 22 characters, 66 bytes
      {repeat("a", 63), 7845, nullptr, 7845},
      {repeat("\xe6\x97\xa5", 21), 7845, nullptr, 7845},
      {"10.0.0.2", 7000, nullptr, 7000},
      {"zrq-host.lan", 1, nullptr, 1},
      {"h:1234", 0, nullptr, 1234},  // the port field is not used, so not checked
      {"127.0.0.1:7845", 99999, nullptr, 7845},
      {"caf\xc3\xa9-pc:7845", 0, nullptr, 7845},
      {"DESKTOP-\xc3\x84\xc3\x96", 7845, nullptr, 7845},
      {"\xc2\xa0nbsp", 7845, nullptr, 7845},  // U+00A0 is no control
      {"a,b:7845", 0, nullptr, 7845},
      {"a&b|c^d%PATH%;e", 7, nullptr, 7},
  };
  for (const Case& c : cases) {
    mp_choice ch = {};
    const char* problem = mp_join_check(c.addr.c_str(), c.port, &ch);
    // Texts, not pointers: the linker may keep a message in more than one copy.
    EXPECT_STREQ(problem ? problem : "(none)", c.problem ? c.problem : "(none)") << c.addr << " " << c.port;
    if (c.problem) {
      EXPECT_EQ(ch.mode, 0);
      continue;
    }
    EXPECT_EQ(ch.mode, MP_JOIN);
    EXPECT_EQ(ch.addr, c.addr);
    EXPECT_EQ(ch.port, c.portUsed);
  }
  EXPECT_STREQ(mp_text_address, "Type the host's address, or wait for the game to appear in the list.");
}

// Starts from an all-zero record and lets snprintf cut and terminate the texts, so a long name
// can't run past its field.
lan_game game(const char* addr, int port, const char* name, int joined, int total, int radmin) {
  lan_game g = {};
  snprintf(g.addr, sizeof(g.addr), "%s", addr);
  snprintf(g.name, sizeof(g.name), "%s", name);
  g.port = port;
  g.joined = joined;
  g.total = total;
  g.radmin = radmin;
  return g;
}

// Two lists are the same when their counts match and the games at each position agree in address,
// port and number joined. The steps below change one thing at a time to show which fields matter.
TEST(JoinList, RowsAndWhatCountsAsAChange) {
  lan_game a[2] = {game("26.1.2.3", 7845, "DESK", 1, 2, 1), game("127.0.0.1", 7000, "LAPTOP", 1, 2, 0)};
  char row[MP_ROW_TEXT];
  mp_game_row(&a[0], row, sizeof(row));
  EXPECT_STREQ(row, "DESK  -  26.1.2.3 (Radmin)  -  1 of 2 players");
  mp_game_row(&a[1], row, sizeof(row));
  EXPECT_STREQ(row, "LAPTOP  -  127.0.0.1  -  1 of 2 players");

  lan_game b[2] = {a[0], a[1]};
  EXPECT_TRUE(mp_games_same(a, 2, b, 2));
  EXPECT_TRUE(mp_games_same(a, 0, b, 0));
  EXPECT_FALSE(mp_games_same(a, 2, b, 1));
  b[1].total = 4;
  snprintf(b[1].name, sizeof(b[1].name), "OTHER");
  b[1].radmin = 1;
  EXPECT_TRUE(mp_games_same(a, 2, b, 2));  // name, total and the Radmin mark do not count
  b[1].joined = 2;
  EXPECT_FALSE(mp_games_same(a, 2, b, 2));
  // Puts the entry back first, so that the port is the only difference left.
  b[1] = a[1];
  b[1].port = 7001;
  EXPECT_FALSE(mp_games_same(a, 2, b, 2));
  // The same two games in another order count as a change, because entries are compared by
  // position.
  lan_game swapped[2] = {a[1], a[0]};
  EXPECT_FALSE(mp_games_same(a, 2, swapped, 2));
}

// Also checks the null pointer that must follow the last argument. It uses EXPECT because gtest's
// ASSERT macros can't be used in a function that returns a value.
std::vector<std::string> argv(const mp_args& a) {
  std::vector<std::string> out;
  for (int i = 0; i < a.argc; i++) out.push_back(a.argv[i]);
  EXPECT_EQ(a.argv[a.argc], nullptr);
  return out;
}

using Args = std::vector<std::string>;

// choiceArgs does two jobs: it writes the arguments and saves the choice as the new settings. In
// the third case the address already has a port, so 7845 isn't appended to it.
TEST(RestartArgs, ChoiceArgsAndTheSettings) {
  struct Case {
    mp_choice mc;
    const char* args;
  };
  const Case cases[] = {
      {{MP_HOST, 7000, 4, ""}, "--host 7000 --delay 4"},
      {{MP_JOIN, 7845, 3, "10.0.0.2"}, "--join 10.0.0.2:7845"},
      {{MP_JOIN, 7845, 3, "h.lan:1234"}, "--join h.lan:1234"},
  };
  for (const Case& c : cases) {
    // Made anew for each case, so the settings file read below holds what this case saved and
    // nothing from the one before.
    TempBase base;
    char args[200];
    choiceArgs(&c.mc, args, sizeof(args));
    EXPECT_STREQ(args, c.args);
    std::string saved = readFile(base.file("settings.ini"));
    if (c.mc.mode == MP_HOST) {
      EXPECT_EQ(g_cfgPort, c.mc.port);
      EXPECT_EQ(g_cfgDelay, c.mc.delay);
      // The space after the number is part of the search, so a longer number such as 70001
      // wouldn't match.
      EXPECT_NE(saved.find("net_port = 7000 "), std::string::npos) << saved;
      EXPECT_NE(saved.find("net_delay = 4 "), std::string::npos) << saved;
    } else {
      EXPECT_STREQ(g_lastHost, c.mc.addr);
      // The file is read in binary, so on Windows its line ends in "\r\n" and the expected text
      // needs the same. Including the line end also proves that nothing follows the address.
      EXPECT_NE(saved.find(textFile(std::string("last_host = ") + c.mc.addr + "\n")), std::string::npos) << saved;
    }
  }
}

TEST(RestartArgs, KeepTheRunsOptions) {
  const char* path = "my roms/\"Zarnoque\" (USA).sfc";
  struct Case {
    const char* rom;
    bool loopback, audioOld, filter;
    const mp_choice* mc;
    Args want;
  };
  mp_choice host = {MP_HOST, 7845, 3, ""};
  mp_choice join = {MP_JOIN, 7845, 3, "10.0.0.2"};
  const Case cases[] = {
      {nullptr, false, false, true, nullptr, {}},
      {nullptr, true, false, true, &host, {"--host", "7845", "--delay", "3", "--loopback"}},
      {path, false, false, true, &join, {"--join", "10.0.0.2:7845", "--rom", path}},
      {path, true, true, false, nullptr, {"--loopback", "--rom", path, "--audio-old", "--no-console-filter"}},
  };
  for (const Case& c : cases) {
    resetShell();
    g_romArg = c.rom;
    net_loopback_only = c.loopback;
    g_audioOld = c.audioOld;
    g_consoleFilter = c.filter;
    mp_args a;
    shell_restartArgs(c.mc, &a);
    EXPECT_EQ(argv(a), c.want);
  }
  resetShell();
}

#ifdef _WIN32
// The command line read back by the system's own parser as the new process reads it, the program
// first: the UTF-8 line as the UTF-16 that CreateProcessW is given, each word back as UTF-8.
Args parsedWithProgram(const char* line) {
  wchar_t wide[4096];
  EXPECT_GT(MultiByteToWideChar(CP_UTF8, MB_ERR_INVALID_CHARS, line, -1, wide, 4096), 0) << line;
  int n = 0;
  wchar_t** words = CommandLineToArgvW(wide, &n);
  Args out;
  for (int i = 0; i < n; i++) {
    char narrow[4096];
    EXPECT_GT(WideCharToMultiByte(CP_UTF8, WC_ERR_INVALID_CHARS, words[i], -1, narrow, sizeof(narrow), nullptr,
                                  nullptr), 0);
    out.push_back(narrow);
  }
  LocalFree(words);
  return out;
}

Args parsed(const char* line) {
  Args all = parsedWithProgram(line);
  return Args(all.begin() + (all.empty() ? 0 : 1), all.end());
}
#endif

TEST(RestartArgs, WindowsCommandLine) {
  struct Case {
    Args args;
    const char* line;
  };
  const Case cases[] = {
      {{}, "\"C:\\Games\\zrq.exe\""},
      {{"--host", "7845", "--delay", "3", "--loopback"}, "\"C:\\Games\\zrq.exe\" --host 7845 --delay 3 --loopback"},
      {{"--join", "10.0.0.2:7845", "--rom", "D:\\my roms\\Zarnoque (USA).sfc"},
       "\"C:\\Games\\zrq.exe\" --join 10.0.0.2:7845 --rom \"D:\\my roms\\Zarnoque (USA).sfc\""},
      {{"--rom", "say \"hi\".sfc"}, "\"C:\\Games\\zrq.exe\" --rom \"say \\\"hi\\\".sfc\""},
      {{"--rom", "a dir\\\\"}, "\"C:\\Games\\zrq.exe\" --rom \"a dir\\\\\\\\\""},
      {{"--rom", "back\\\"slash"}, "\"C:\\Games\\zrq.exe\" --rom \"back\\\\\\\"slash\""},
      {{"--rom", ""}, "\"C:\\Games\\zrq.exe\" --rom \"\""},
      // Text outside ASCII is UTF-8 bytes that need no quoting; the system gets it as UTF-16.
      {{"--join", "caf\xc3\xa9-pc:7845"}, "\"C:\\Games\\zrq.exe\" --join caf\xc3\xa9-pc:7845"},
      {{"--join", "a,b&c|d^e%PATH%;:7845"}, "\"C:\\Games\\zrq.exe\" --join a,b&c|d^e%PATH%;:7845"},
      {{"--rom", "C:\\Users\\Jos\xc3\xa9\\\xe6\x97\xa5 \"\xc3\x84\\\""},
       "\"C:\\Games\\zrq.exe\" --rom \"C:\\Users\\Jos\xc3\xa9\\\xe6\x97\xa5 \\\"\xc3\x84\\\\\\\"\""},
  };
  for (const Case& c : cases) {
    mp_args a;
    mp_args_clear(&a);
    for (const std::string& s : c.args) mp_args_add(&a, s.c_str());
    char line[2048], why[200] = "";
    ASSERT_TRUE(mp_command_line("C:\\Games\\zrq.exe", &a, line, sizeof(line), why, sizeof(why))) << why;
    EXPECT_STREQ(line, c.line);
#ifdef _WIN32
    EXPECT_EQ(parsed(line), c.args) << line;
#endif
  }
}

TEST(RestartArgs, WindowsCommandLineRefusals) {
  char line[2048], why[300];
  // What the join dialog refuses, the line refuses too, with the dialog's own words.
  for (const char* addr : {"host name", "a\"b", "a'b", "a\tb", "a\x01" "b", "caf\xc3", "caf\xe9", ""}) {
    mp_args a;
    mp_args_clear(&a);
    mp_args_add(&a, "--join");
    mp_args_add(&a, addr);
    why[0] = 0;
    EXPECT_FALSE(mp_command_line("zrq.exe", &a, line, sizeof(line), why, sizeof(why))) << addr;
    EXPECT_STREQ(line, "");
    EXPECT_NE(strstr(why, addr), nullptr) << why;
    EXPECT_NE(strstr(why, mp_address_problem(addr)), nullptr) << why;
  }
  // The same text elsewhere is only quoted.
  mp_args a;
  mp_args_clear(&a);
  mp_args_add(&a, "--rom");
  mp_args_add(&a, "host name");
  EXPECT_TRUE(mp_command_line("zrq.exe", &a, line, sizeof(line), why, sizeof(why)));
  // Any argument goes to the system as UTF-16, so one that is not UTF-8 cannot be carried.
  mp_args_clear(&a);
  mp_args_add(&a, "--rom");
  mp_args_add(&a, "caf\xe9.sfc");
  EXPECT_FALSE(mp_command_line("zrq.exe", &a, line, sizeof(line), why, sizeof(why)));
  EXPECT_STREQ(line, "");
  EXPECT_NE(strstr(why, "is not UTF-8 text"), nullptr) << why;

  // A line that would be cut is refused whole.
  std::string longPath(2100, 'p');
  mp_args_clear(&a);
  mp_args_add(&a, "--rom");
  mp_args_add(&a, longPath.c_str());
  EXPECT_FALSE(mp_command_line("zrq.exe", &a, line, sizeof(line), why, sizeof(why)));
  EXPECT_STREQ(line, "");
  EXPECT_NE(strstr(why, "longer than 2047"), nullptr) << why;
  std::string fits(2047 - strlen("\"zrq.exe\" --rom "), 'p');
  mp_args_clear(&a);
  mp_args_add(&a, "--rom");
  mp_args_add(&a, fits.c_str());
  EXPECT_TRUE(mp_command_line("zrq.exe", &a, line, sizeof(line), why, sizeof(why)));
  EXPECT_EQ(strlen(line), 2047u);
  fits += 'p';
  mp_args_clear(&a);
  mp_args_add(&a, "--rom");
  mp_args_add(&a, fits.c_str());
  EXPECT_FALSE(mp_command_line("zrq.exe", &a, line, sizeof(line), why, sizeof(why)));
}

// Addresses the join dialog takes that the restart once refused, and plain ones.
const char* const carriedAddresses[] = {
    "caf\xc3\xa9-pc:7845", "DESKTOP-\xc3\x84\xc3\x96:7845", "a,b:7845", "a&b", "h%PATH%", "a;b", "a^b|c:1",
    "Zarnoque-\xc3\x84\xc3\x96-\xe6\x97\xa5\xe6\x9c\xac", "10.0.0.2", "\xc2\xa0nbsp",
};

// One rule for the join dialog and the restart: an address the dialog takes reaches the restart's
// line whole, as the argument it was.
TEST(RestartArgs, WhatTheJoinDialogTakesTheRestartCarries) {
  for (const char* addr : carriedAddresses) {
    mp_choice ch = {};
    ASSERT_EQ(mp_join_check(addr, 7845, &ch), nullptr) << addr;
    resetShell();
    g_romArg = "D:\\my roms\\Zarnoque (USA).sfc";
    mp_args a;
    shell_restartArgs(&ch, &a);
    std::string join = strchr(addr, ':') ? addr : std::string(addr) + ":7845";
    EXPECT_EQ(argv(a), (Args{"--join", join, "--rom", g_romArg}));
    char line[2048], why[300] = "";
    ASSERT_TRUE(mp_command_line("C:\\Games\\zrq.exe", &a, line, sizeof(line), why, sizeof(why))) << addr << why;
    EXPECT_NE(strstr(line, (" --join " + join + " ").c_str()), nullptr) << line;
  }
  resetShell();
}

#ifdef _WIN32
// The restart's line as the new process reads it back with the system's parser: the program, then
// each argument exactly as it went in, for every address the dialog takes and --rom paths with
// blanks, quotes, backslashes and text outside ASCII.
TEST(WindowsRestart, LinesParseBackArgumentByArgument) {
  const char* program = "C:\\Spiele\\Zarnoque-\xc3\x84\xc3\x96-\xe6\x97\xa5\xe6\x9c\xac\\zrq.exe";
  const char* roms[] = {
      nullptr,
      "D:\\my roms\\Zarnoque (USA).sfc",
      "C:\\Users\\Jos\xc3\xa9\\\"quoted\" name\\",
      "\\\\server\\share\\\xe6\x97\xa5\xe6\x9c\xac\\rom.sfc",
      "a\\\\\"b\\\\",
      "tab\there \xc3\x84.sfc",
      "",
  };
  for (const char* addr : carriedAddresses) {
    for (const char* rom : roms) {
      mp_choice ch = {};
      ASSERT_EQ(mp_join_check(addr, 7845, &ch), nullptr) << addr;
      resetShell();
      g_romArg = rom;
      net_loopback_only = true;
      g_consoleFilter = false;
      mp_args a;
      shell_restartArgs(&ch, &a);
      char line[2048], why[300] = "";
      ASSERT_TRUE(mp_command_line(program, &a, line, sizeof(line), why, sizeof(why))) << addr << why;
      Args want = {program};
      for (const std::string& arg : argv(a)) want.push_back(arg);
      EXPECT_EQ(parsedWithProgram(line), want) << line;
    }
  }
  resetShell();
}
#endif

// A failed add sets a mark that stays with the list, and mp_command_line then refuses it even
// though the arguments it holds are valid. Without that, a restart could silently lose an option.
TEST(RestartArgs, ArgumentsThatDoNotFitAreNoted) {
  mp_args a;
  mp_args_clear(&a);
  for (int i = 0; i < MP_ARGS_MAX; i++) EXPECT_TRUE(mp_args_add(&a, "x"));
  EXPECT_FALSE(mp_args_add(&a, "x"));
  EXPECT_TRUE(a.full);
  EXPECT_EQ(a.argc, MP_ARGS_MAX);
  char line[2048], why[200];
  EXPECT_FALSE(mp_command_line("zrq.exe", &a, line, sizeof(line), why, sizeof(why)));
  mp_args_clear(&a);
  std::string big(MP_ARGS_TEXT, 'b');
  // A text of this length is refused even by an empty list, and argc stays 0: the argument is left
  // out whole, not added in a shortened form.
  EXPECT_FALSE(mp_args_add(&a, big.c_str()));
  EXPECT_EQ(a.argc, 0);
}

}  // namespace

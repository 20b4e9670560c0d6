// The test cartridge (cart/) on the machine: the image rules it must keep, and runs of up to a few
// thousand frames with scripted input for both players. The round run writes frames of the title,
// the mode 7 scene, the game and the score screen as BMP files to ZRQ_CART_FRAMES_DIR.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <set>
#include <string>
#include <vector>

#include "cart.h"
#include "checksum.h"
#include "cpu.h"
#include "dsp.h"
#include "apu.h"
#include "ppu.h"
#include "snes.h"
#include "zrq_rom_crc.h"
#include "cart_machine.h"

namespace {

const int kImageSize = 4194304;

// The cartridge's status block in work RAM (cart/vars.inc).
const int kStatus = 0x1FF0;
enum { kScene = 0, kRound = 2, kCpuCheck = 4, kCpuErrors = 6, kFrames = 8 };
enum { kTitle = 0, kIntro = 2, kGame = 4, kScore = 6, kResults = 8 };

// Joypad button numbers of snes_setButtonState.
enum { B = 0, Y = 1, SELECT = 2, START = 3, UP = 4, DOWN = 5, LEFT = 6, RIGHT = 7, A = 8, X = 9, L = 10, R = 11 };


uint16_t word(const uint8_t* p) { return (uint16_t)(p[0] | p[1] << 8); }
uint16_t status(const Snes* snes, int field) { return word(&snes->ram[kStatus + field]); }

// ---- image rules ----

TEST(CartImage, SizeChecksumAndCrc) {
  const std::vector<uint8_t>& img = image();
  ASSERT_EQ((int)img.size(), kImageSize) << ZRQ_CART_IMAGE_PATH;
  if (ZRQ_ROM_CRC_IS_CART) {  // the build's default checksum is this image's
    EXPECT_EQ(crc32(img.data(), img.size()), (uint32_t)ZRQ_ROM_CRC);
  }
  // the header checksum is the sum of all bytes, its complement beside it
  uint32_t sum = 0;
  for (uint8_t b : img) sum += b;
  uint16_t complement = word(&img[0x7FDC]), checksum = word(&img[0x7FDE]);
  EXPECT_EQ(checksum, (uint16_t)sum);
  EXPECT_EQ((uint16_t)(checksum ^ complement), 0xFFFF);
}

TEST(CartImage, HeaderScoresAsFastNtscLoRomWithBatteryRam) {
  const std::vector<uint8_t>& img = image();
  ASSERT_EQ((int)img.size(), kImageSize);
  // candidates 0-3 are the ones a 4 MiB image decodes; the LoROM one must win outright
  static const int locations[4] = {0x7FC0, 0x81C0, 0xFFC0, 0x101C0};
  CartHeader h[4];
  for (int i = 0; i < 4; i++) {
    memset(&h[i], 0, sizeof(h[i]));
    readHeader(img.data(), (int)img.size(), locations[i], &h[i]);
  }
  for (int i = 1; i < 4; i++) EXPECT_GT(h[0].score, h[i].score) << "candidate " << i;
  EXPECT_EQ(h[0].cartType, cartTypeLoRom);
  EXPECT_EQ(h[0].speed, 3);  // fast ROM
  EXPECT_EQ(h[0].type, 0);
  EXPECT_NE(h[0].chips, 0);
  EXPECT_EQ(h[0].ramSize, 8192u);
  EXPECT_EQ(h[0].romSize, (uint32_t)kImageSize);
  EXPECT_FALSE(h[0].pal);
  EXPECT_EQ(h[0].headerVersion, 3);
  uint16_t reset = word(&img[0x7FFC]);
  EXPECT_GE(reset, 0x8000);
  EXPECT_EQ(img[reset & 0x7FFF], 0x78);  // the reset code starts with SEI
  Snes* snes = newMachine();
  ASSERT_NE(snes, nullptr);
  EXPECT_EQ(snes->cart->type, cartTypeLoRom);
  EXPECT_EQ(snes_saveBattery(snes, nullptr), 8192);
  EXPECT_FALSE(snes->palTiming);
  snes_free(snes);
}

TEST(CartImage, SpaceBeyondTheDataBanksIsFill) {
  const std::vector<uint8_t>& img = image();
  ASSERT_EQ((int)img.size(), kImageSize);
  // banks $80-$8B hold code and data; from bank $8C on the image is the fill byte
  size_t firstOther = kImageSize;
  for (size_t i = 0x60000; i < img.size(); i++)
    if (img[i] != 0xFF) {
      firstOther = i;
      break;
    }
  EXPECT_EQ(firstOther, (size_t)kImageSize);
  for (int bank = 0; bank < 12; bank++) {
    int used = 0;
    for (int i = 0; i < 0x8000; i++) used += img[bank * 0x8000 + i] != 0xFF;
    EXPECT_GT(used, 64) << "bank " << bank;
  }
}

// ---- runs ----

// A button held on frames [from, to) whenever (frame - from) mod period < on.
struct Press {
  int button, from, to, period, on;
};

// Player 1 starts the match and plays; player 2 plays in one of two ways, or not at all.
const Press kPlayer1[] = {
    {START, 100, 102, 2, 2}, {RIGHT, 300, 340, 1, 1}, {DOWN, 340, 380, 1, 1}, {B, 300, 2100, 12, 2},
    {LEFT, 400, 460, 1, 1},  {UP, 460, 500, 1, 1},    {A, 520, 522, 2, 2},    {X, 600, 602, 2, 2},
    {R, 300, 2100, 90, 1},   {Y, 700, 2100, 50, 2},   {RIGHT, 700, 800, 1, 1}, {DOWN, 800, 850, 1, 1},
    {LEFT, 900, 1000, 1, 1}, {UP, 1000, 1100, 1, 1},  {RIGHT, 1200, 1500, 60, 30},
};
const Press kPlayer2a[] = {
    {LEFT, 300, 360, 1, 1}, {UP, 360, 420, 1, 1},   {B, 300, 2100, 16, 2}, {RIGHT, 500, 560, 1, 1},
    {L, 300, 2100, 70, 1},  {X, 650, 652, 2, 2},    {DOWN, 700, 760, 1, 1}, {Y, 800, 2100, 40, 2},
    {LEFT, 900, 1300, 80, 40},
};
const Press kPlayer2b[] = {
    {DOWN, 300, 420, 1, 1}, {A, 430, 432, 2, 2}, {B, 300, 2100, 30, 2}, {UP, 600, 700, 1, 1},
};

struct Script {
  const Press* p1;
  int n1;
  const Press* p2;
  int n2;
};

uint16_t buttonsAt(const Press* p, int n, int frame) {
  uint16_t mask = 0;
  for (int i = 0; i < n; i++)
    if (frame >= p[i].from && frame < p[i].to && (frame - p[i].from) % p[i].period < p[i].on)
      mask |= 1 << p[i].button;
  return mask;
}

void applyButtons(Snes* snes, int player, uint16_t mask) {
  for (int b = 0; b < 12; b++) snes_setButtonState(snes, player, b, (mask >> b) & 1);
}

void runScriptFrame(Snes* snes, const Script& s, int frame) {
  applyButtons(snes, 1, buttonsAt(s.p1, s.n1, frame));
  applyButtons(snes, 2, buttonsAt(s.p2, s.n2, frame));
  snes_runFrame(snes);
}

// Sound samples that the frame's run added to the DSP ring, measured.
struct SoundMeter {
  uint16_t read = 0;
  long loud = 0;
  int peak = 0;
  uint32_t hash = 2166136261u;
  void take(const Snes* snes) {
    const Dsp* dsp = snes->apu->dsp;
    while (read != dsp->sampleOffset) {
      for (int c = 0; c < 2; c++) {
        int v = dsp->sampleBuffer[2 * (read & 0x3FF) + c];
        int a = v < 0 ? -v : v;
        if (a > 512) loud++;
        if (a > peak) peak = a;
        hash = (hash ^ (uint16_t)v) * 16777619u;
      }
      read++;
    }
  }
};

void writeBmp(Snes* snes, const char* name) {
  std::vector<uint8_t> px(512 * 480 * 4);
  snes_setPixels(snes, px.data());
  std::string dir = ZRQ_CART_FRAMES_DIR;
  std::error_code ec;
  std::filesystem::create_directories(dir, ec);
  FILE* f = fopen((dir + "/" + name).c_str(), "wb");
  ASSERT_NE(f, nullptr) << dir << "/" << name;
  const int w = 512, h = 480, row = w * 3, size = 54 + row * h;
  uint8_t head[54] = {'B', 'M'};
  auto put32 = [&](int at, uint32_t v) {
    for (int i = 0; i < 4; i++) head[at + i] = (uint8_t)(v >> (8 * i));
  };
  put32(2, size);
  put32(10, 54);
  put32(14, 40);
  put32(18, w);
  put32(22, h);
  head[26] = 1;
  head[28] = 24;
  put32(34, row * h);
  fwrite(head, 1, 54, f);
  std::vector<uint8_t> line(row);
  for (int y = h - 1; y >= 0; y--) {
    for (int x = 0; x < w; x++) {
      const uint8_t* p = &px[(y * w + x) * 4];
      uint32_t v = p[0] | p[1] << 8 | p[2] << 16 | (uint32_t)p[3] << 24;  // red << 24, green << 16, blue << 8
      line[x * 3 + 0] = (uint8_t)(v >> 8);
      line[x * 3 + 1] = (uint8_t)(v >> 16);
      line[x * 3 + 2] = (uint8_t)(v >> 24);
    }
    fwrite(line.data(), 1, row, f);
  }
  fclose(f);
}

// Distinct colours of the current picture: a blank or forced-blank screen has one.
int colours(Snes* snes) {
  std::vector<uint8_t> px(512 * 480 * 4);
  snes_setPixels(snes, px.data());
  std::set<uint32_t> seen;
  for (int i = 16 * 512; i < 464 * 512; i += 3) seen.insert(word(&px[i * 4]) | (uint32_t)word(&px[i * 4 + 2]) << 16);
  return (int)seen.size();
}

// The battery record (cart/score.s): "ZRQ1", version, spare, matches, rounds, five best round scores
// (3 packed decimal bytes and the player), then the sum of bytes 0-29 and its complement.
void expectValidRecord(const std::vector<uint8_t>& b, int minRounds) {
  ASSERT_GE(b.size(), 34u);
  EXPECT_EQ(std::string(b.begin(), b.begin() + 4), "ZRQ1");
  EXPECT_EQ(b[4], 1);
  uint16_t sum = 0;
  for (int i = 0; i < 30; i++) sum += b[i];
  EXPECT_EQ(word(&b[30]), sum);
  EXPECT_EQ(word(&b[32]), (uint16_t)(sum ^ 0xFFFF));
  EXPECT_GE(word(&b[8]), minRounds);
  uint32_t prev = 0xFFFFFFFF;
  for (int e = 0; e < 5; e++) {
    const uint8_t* p = &b[10 + 4 * e];
    uint32_t score = p[0] | p[1] << 8 | p[2] << 16;
    for (int d = 0; d < 6; d++) EXPECT_LE((score >> (4 * d)) & 15, 9u) << "entry " << e;  // packed decimal
    EXPECT_LE(score, prev) << "entry " << e;  // best first
    EXPECT_LE(p[3], 2) << "entry " << e;
    prev = score;
  }
}

// The record read back at boot: kept when its name and checksum hold, started anew otherwise.
std::vector<uint8_t> record(uint16_t matches, uint16_t rounds) {
  std::vector<uint8_t> b(8192, 0);
  const uint8_t head[10] = {'Z', 'R', 'Q', '1', 1, 0, (uint8_t)matches, (uint8_t)(matches >> 8), (uint8_t)rounds,
                            (uint8_t)(rounds >> 8)};
  memcpy(b.data(), head, sizeof(head));
  static const uint8_t best[20] = {0x50, 0x12, 0, 1, 0x25, 0x07, 0, 2, 0x00, 0x05, 0, 0, 0x75, 0x03, 0, 1, 0x10, 0x01, 0, 2};
  memcpy(&b[10], best, sizeof(best));
  uint16_t sum = 0;
  for (int i = 0; i < 30; i++) sum += b[i];
  b[30] = (uint8_t)sum;
  b[31] = (uint8_t)(sum >> 8);
  b[32] = (uint8_t)~sum;
  b[33] = (uint8_t)(~sum >> 8);
  return b;
}

TEST(CartRun, BatteryRecordIsKeptWhenValidAndRenewedWhenNot) {
  struct Case {
    const char* name;
    int damageAt;  // byte to change, or -1
    bool kept;
  };
  static const Case cases[] = {
      {"valid", -1, true},       {"name", 0, false},      {"rounds", 8, false},
      {"best score", 11, false}, {"checksum", 30, false}, {"complement", 33, false},
  };
  for (const Case& c : cases) {
    std::vector<uint8_t> saved = record(2, 7);
    if (c.damageAt >= 0) saved[c.damageAt] ^= 0x40;
    Snes* snes = newMachine();
    ASSERT_NE(snes, nullptr);
    ASSERT_TRUE(snes_loadBattery(snes, saved.data(), (int)saved.size()));
    for (int f = 0; f < 30; f++) snes_runFrame(snes);
    std::vector<uint8_t> after(8192);
    snes_saveBattery(snes, after.data());
    expectValidRecord(after, 0);
    if (c.kept) {
      EXPECT_TRUE(std::equal(saved.begin(), saved.begin() + 34, after.begin())) << c.name;
    } else {
      EXPECT_EQ(word(&after[6]), 0) << c.name;  // a new record: no matches, no rounds yet
      EXPECT_EQ(word(&after[8]), 0) << c.name;
    }
    snes_free(snes);
  }
}

TEST(CartRun, AutomaticJoypadReadFromTheFirstFrames) {
  Snes* snes = newMachine();
  ASSERT_NE(snes, nullptr);
  for (int f = 0; f < 3; f++) snes_runFrame(snes);
  EXPECT_TRUE(snes->autoJoyRead);
  snes_free(snes);
}

// Title, the mode 7 introduction, the game and its score screen, with pictures of each, sound all
// along, a checked instruction workout and, after the round, a valid battery record.
TEST(CartRun, RoundFromTitleToScoreScreen) {
  Snes* snes = newMachine();
  ASSERT_NE(snes, nullptr);
  const Script script = {kPlayer1, (int)std::size(kPlayer1), kPlayer2a, (int)std::size(kPlayer2a)};
  struct Shot {
    int frame, scene, mode;
    const char* file;
  };
  static const Shot shots[] = {{80, kTitle, 0, "title.bmp"},
                               {170, kIntro, 7, "mode7.bmp"},
                               {700, kGame, 1, "game.bmp"},
                               {2500, kScore, 1, "score.bmp"}};
  SoundMeter sound;
  std::vector<int> order;
  uint16_t lastCheck = 0;
  int checkChanges = 0;
  for (int f = 0; f < 2600; f++) {
    runScriptFrame(snes, script, f);
    sound.take(snes);
    int scene = status(snes, kScene);
    if (order.empty() || order.back() != scene) order.push_back(scene);
    EXPECT_EQ(status(snes, kCpuErrors), 0) << "frame " << f;
    checkChanges += status(snes, kCpuCheck) != lastCheck;
    lastCheck = status(snes, kCpuCheck);
    for (const Shot& s : shots)
      if (s.frame == f) {
        EXPECT_EQ(scene, s.scene) << s.file;
        EXPECT_EQ(snes->ppu->mode, s.mode) << s.file;
        EXPECT_GT(colours(snes), 16) << s.file;
        writeBmp(snes, s.file);
      }
  }
  EXPECT_EQ(order, (std::vector<int>{kTitle, kIntro, kGame, kScore}));
  EXPECT_EQ(status(snes, kRound), 1);
  EXPECT_GT(checkChanges, 2000);  // the workout's operands change every frame
  // the main loop kept up with the frames: no more than the scene loads were lost
  EXPECT_GE((int)(status(snes, kFrames) | status(snes, kFrames + 2) << 16), 2600 - 40);
  EXPECT_GT(sound.loud, 100000);
  EXPECT_GT(sound.peak, 4000);
  std::vector<uint8_t> battery(snes_saveBattery(snes, nullptr));
  snes_saveBattery(snes, battery.data());
  expectValidRecord(battery, 1);
  snes_free(snes);
}

// Work RAM after the same frames: player 1 the same, player 2 different.
TEST(CartRun, PlayerTwoInputChangesWorkRam) {
  const Script scripts[2] = {{kPlayer1, (int)std::size(kPlayer1), kPlayer2a, (int)std::size(kPlayer2a)},
                             {kPlayer1, (int)std::size(kPlayer1), kPlayer2b, (int)std::size(kPlayer2b)}};
  std::vector<uint8_t> ram[2];
  for (int r = 0; r < 2; r++) {
    Snes* snes = newMachine();
    ASSERT_NE(snes, nullptr);
    for (int f = 0; f < 800; f++) runScriptFrame(snes, scripts[r], f);
    EXPECT_EQ(status(snes, kScene), kGame);
    ram[r].assign(snes->ram, snes->ram + sizeof(snes->ram));
    snes_free(snes);
  }
  EXPECT_NE(ram[0], ram[1]);
}

// Two runs with the same input: identical work RAM, battery RAM and sound.
TEST(CartRun, SameInputSameRun) {
  const Script script = {kPlayer1, (int)std::size(kPlayer1), kPlayer2a, (int)std::size(kPlayer2a)};
  std::vector<uint8_t> ram[2][3], battery[2];
  uint32_t soundHash[2];
  for (int r = 0; r < 2; r++) {
    Snes* snes = newMachine();
    ASSERT_NE(snes, nullptr);
    SoundMeter sound;
    for (int f = 0; f < 1200; f++) {
      runScriptFrame(snes, script, f);
      sound.take(snes);
      if (f == 150 || f == 600 || f == 1199) {
        int k = f == 150 ? 0 : f == 600 ? 1 : 2;
        ram[r][k].assign(snes->ram, snes->ram + sizeof(snes->ram));
      }
    }
    battery[r].resize(snes_saveBattery(snes, nullptr));
    snes_saveBattery(snes, battery[r].data());
    soundHash[r] = sound.hash;
    snes_free(snes);
  }
  for (int k = 0; k < 3; k++) EXPECT_EQ(ram[0][k], ram[1][k]) << "snapshot " << k;
  EXPECT_EQ(battery[0], battery[1]);
  EXPECT_EQ(soundHash[0], soundHash[1]);
}

// The instruction workout executes every opcode but STP, in both widths where widths matter, and
// visits emulation mode; WAI is the main loop's.
uint8_t opcodeAt(const Snes* snes, const Cpu* cpu) {
  if (cpu->k == 0x7E || cpu->k == 0x7F) return snes->ram[((cpu->k & 1) << 16) | cpu->pc];
  if (cpu->pc < 0x2000 && ((cpu->k & 0x7F) < 0x40)) return snes->ram[cpu->pc];
  return snes->cart->rom[((((uint32_t)cpu->k & 0x7F) << 15) | (cpu->pc & 0x7FFF)) & (snes->cart->romSize - 1)];
}

const Snes* g_hooked;
uint8_t g_seen[256];  // bit 0 m8, 1 m16, 2 x8, 3 x16, 4 emulation

bool recordOpcode(Cpu* cpu) {
  g_seen[opcodeAt(g_hooked, cpu)] |= (cpu->mf ? 1 : 2) | (cpu->xf ? 4 : 8) | (cpu->e ? 16 : 0);
  return false;
}

TEST(CartRun, WorkoutExecutesEveryOpcodeButStp) {
  Snes* snes = newMachine();
  ASSERT_NE(snes, nullptr);
  const Script script = {kPlayer1, (int)std::size(kPlayer1), kPlayer2a, (int)std::size(kPlayer2a)};
  for (int f = 0; f < 600; f++) runScriptFrame(snes, script, f);
  memset(g_seen, 0, sizeof(g_seen));
  g_hooked = snes;
  cpu_execHook = recordOpcode;
  for (int f = 600; f < 602; f++) runScriptFrame(snes, script, f);
  cpu_execHook = nullptr;
  for (int op = 0; op < 256; op++)
    if (op == 0xDB)
      EXPECT_EQ(g_seen[op], 0) << "STP ran";
    else
      EXPECT_NE(g_seen[op], 0) << "opcode " << std::hex << op << " never ran";
  // opcodes whose operand width follows the accumulator: the fifteen memory modes and immediate
  // of the eight accumulator operations, the read-modify-write family, BIT, STZ, PHA/PLA
  static const uint8_t byAccumulator[] = {
      0x01, 0x03, 0x05, 0x07, 0x09, 0x0D, 0x0F, 0x11, 0x12, 0x13, 0x15, 0x17, 0x19, 0x1D, 0x1F,  // ORA
      0x21, 0x23, 0x25, 0x27, 0x29, 0x2D, 0x2F, 0x31, 0x32, 0x33, 0x35, 0x37, 0x39, 0x3D, 0x3F,  // AND
      0x41, 0x43, 0x45, 0x47, 0x49, 0x4D, 0x4F, 0x51, 0x52, 0x53, 0x55, 0x57, 0x59, 0x5D, 0x5F,  // EOR
      0x61, 0x63, 0x65, 0x67, 0x69, 0x6D, 0x6F, 0x71, 0x72, 0x73, 0x75, 0x77, 0x79, 0x7D, 0x7F,  // ADC
      0x81, 0x83, 0x85, 0x87, 0x8D, 0x8F, 0x91, 0x92, 0x93, 0x95, 0x97, 0x99, 0x9D, 0x9F,        // STA
      0xA1, 0xA3, 0xA5, 0xA7, 0xA9, 0xAD, 0xAF, 0xB1, 0xB2, 0xB3, 0xB5, 0xB7, 0xB9, 0xBD, 0xBF,  // LDA
      0xC1, 0xC3, 0xC5, 0xC7, 0xC9, 0xCD, 0xCF, 0xD1, 0xD2, 0xD3, 0xD5, 0xD7, 0xD9, 0xDD, 0xDF,  // CMP
      0xE1, 0xE3, 0xE5, 0xE7, 0xE9, 0xED, 0xEF, 0xF1, 0xF2, 0xF3, 0xF5, 0xF7, 0xF9, 0xFD, 0xFF,  // SBC
      0x06, 0x0A, 0x0E, 0x16, 0x1E, 0x26, 0x2A, 0x2E, 0x36, 0x3E, 0x46, 0x4A, 0x4E, 0x56, 0x5E,  // shifts
      0x66, 0x6A, 0x6E, 0x76, 0x7E, 0x1A, 0x3A, 0xC6, 0xCE, 0xD6, 0xDE, 0xE6, 0xEE, 0xF6, 0xFE,  // rotates, INC, DEC
      0x04, 0x0C, 0x14, 0x1C, 0x24, 0x2C, 0x34, 0x3C, 0x89, 0x64, 0x74, 0x9C, 0x9E, 0x48, 0x68,  // TSB TRB BIT STZ
  };
  for (uint8_t op : byAccumulator) EXPECT_EQ(g_seen[op] & 3, 3) << "opcode " << std::hex << (int)op << " in one width";
  static const uint8_t byIndex[] = {0xA2, 0xA6, 0xAE, 0xB6, 0xBE, 0xA0, 0xA4, 0xAC, 0xB4, 0xBC, 0x86, 0x8E, 0x96,
                                    0x84, 0x8C, 0x94, 0xE0, 0xE4, 0xEC, 0xC0, 0xC4, 0xCC, 0xE8, 0xC8, 0xCA, 0x88,
                                    0xDA, 0xFA, 0x5A, 0x7A, 0xAA, 0xA8, 0x8A, 0x98, 0x9B, 0xBB, 0xBA};
  for (uint8_t op : byIndex) EXPECT_EQ(g_seen[op] & 12, 12) << "opcode " << std::hex << (int)op << " in one width";
  int emulated = 0;
  for (int op = 0; op < 256; op++) emulated += (g_seen[op] & 16) != 0;
  EXPECT_GT(emulated, 10);
  EXPECT_NE(g_seen[0xFB] & 16, 0);  // XCE into and out of emulation mode
  EXPECT_EQ(status(snes, kCpuErrors), 0);
  snes_free(snes);
}

// The shell's bot: nothing until frame 300, Start and B taps until 2,400. The sprites mode takes
// pictures of layers and sprites from frame 600 on, so the game must be on screen by then.
TEST(CartRun, BotShowsLayersAndSpritesFromFrame600) {
  Snes* snes = newMachine();
  ASSERT_NE(snes, nullptr);
  for (int f = 0; f < 660; f++) {
    uint16_t mask = 0;
    if (f >= 300 && f % 40 < 2) mask = 1 << START;
    if (f >= 300 && (f % 40 == 20 || f % 40 == 21)) mask = 1 << B;
    applyButtons(snes, 1, mask);
    applyButtons(snes, 2, mask);
    snes_runFrame(snes);
    if (f < 600 || f % 20) continue;
    EXPECT_EQ(status(snes, kScene), kGame) << "frame " << f;
    EXPECT_TRUE(snes->ppu->layer[4].mainScreenEnabled) << "frame " << f;
    int backgrounds = 0;
    for (int l = 0; l < 4; l++) backgrounds += snes->ppu->layer[l].mainScreenEnabled;
    EXPECT_GE(backgrounds, 2) << "frame " << f;
    int onScreen = 0;
    for (int s = 0; s < 128; s++) {
      int y = snes->ppu->oam[2 * s] >> 8;
      bool x8 = (snes->ppu->highOam[s >> 2] >> (2 * (s & 3))) & 1;
      onScreen += y < 224 && !x8;
    }
    EXPECT_GE(onScreen, 4) << "frame " << f;
  }
  snes_free(snes);
}

}  // namespace

// The machine's front-end entry points: cartridge header scoring and image loading, joypad buttons,
// battery RAM and the save-state container around snes_handleState.
#include <climits>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "cart.h"
#include "input.h"
#include "snes.h"

// A state opens with three integers, this magic, the version and the total length, followed by the
// cartridge's type state and then the machine's own. snes_loadState refuses a state whose magic or
// version differs, so a change to what the handlers write needs a new version.
static const uint32_t stateMagic = 'Q' | ('V' << 8) | ('S' << 16) | ((uint32_t)'T' << 24);
static const uint32_t stateVersion = 2;

// The entries come in pairs: each odd one is its even neighbour plus 0x200, for an image with 512
// extra bytes in front. snes_loadRom relies on this order, both to strip those bytes and to tell
// the 32K layout (0 and 1) from the others.
static const int headerLocations[6] = {0x7FC0, 0x81C0, 0xFFC0, 0x101C0, 0x40FFC0, 0x4101C0};
static const char* const typeNames[4] = {"(none)", "LoROM", "HiROM", "ExHiROM"};

// The largest image each layout can address: 128 banks of 32 KiB, 64 of 64 KiB, or 128 of 64 KiB.
static const uint32_t maxRomSize[4] = {0, 0x400000, 0x400000, 0x800000};
// The largest cartridge RAM each layout can address: 16 banks of 32 KiB (LoROM), or 64 windows of
// 8 KiB at $6000-$7FFF (HiROM, ExHiROM).
static const uint32_t maxRamSize[4] = {0, 0x80000, 0x80000, 0x80000};

// Writes length + 1 bytes, so out needs room for the terminator. Bytes outside printable ASCII
// become dots, which makes the text fit to print.
static void readHeaderText(const uint8_t* data, int length, char* out) {
  for (int i = 0; i < length; i++) {
    uint8_t c = data[i];
    out[i] = (c >= 0x20 && c < 0x7F) ? (char)c : '.';
  }
  out[length] = 0;
}

// The mask keeps the shift below 32. A byte of 9 gives 512 KiB, 0 still gives 1 KiB, and 22 to 31
// shift the bit out and give 0.
static uint32_t headerSize(uint8_t byte) { return 1024u << (byte & 31); }

// Reads from 16 bytes before location to 63 after it, which the caller must have checked. Fields
// the header version lacks are left as they were, so the caller clears the struct first.
void readHeader(const uint8_t* data, int length, int location, CartHeader* header) {
  const uint8_t* h = data + location;
  readHeaderText(h, 21, header->name);
  header->speed = h[21] >> 4;
  header->type = h[21] & 0xF;
  header->coprocessor = h[22] >> 4;
  header->chips = h[22] & 0xF;
  header->romSize = headerSize(h[23]);
  header->ramSize = headerSize(h[24]);
  header->region = h[25];
  header->maker = h[26];
  header->version = h[27];
  header->checksumComplement = h[28] | (h[29] << 8);
  header->checksum = h[30] | (h[31] << 8);
  if (header->maker == 0x33) {
    header->headerVersion = 3;
  } else {
    header->headerVersion = h[20] == 0 ? 2 : 1;
  }
  if (header->headerVersion == 3) {
    readHeaderText(h - 16, 2, header->makerCode);
    readHeaderText(h - 14, 4, header->gameCode);
    header->flashSize = headerSize(h[-4]);
    header->exRamSize = headerSize(h[-3]);
    header->specialVersion = h[-2];
  }
  if (header->headerVersion >= 2) header->exCoprocessor = h[-1];
  header->pal = (header->region >= 2 && header->region <= 12) || header->region == 17;
  // The layout follows from where the header was found, not from its contents.
  header->cartType = location < 0x9000 ? 1 : (location > 0x400000 ? 3 : 2);

  int score = 0;
  score += (header->speed == 2 || header->speed == 3) ? 5 : -4;
  score += (header->type <= 3 || header->type == 5) ? 5 : -2;
  score += (header->coprocessor <= 5 || header->coprocessor >= 14) ? 5 : -2;
  score += (header->chips <= 6 || header->chips == 9 || header->chips == 10) ? 5 : -2;
  score += header->region <= 0x14 ? 5 : -2;
  // The sum is made in int and does not wrap at 16 bits, so two zeroed fields fail the test.
  score += (header->checksum + header->checksumComplement == 0xFFFF) ? 8 : -6;
  uint16_t resetVector = h[60] | (h[61] << 8);
  score += resetVector >= 0x8000 ? 8 : -20;
  // Maps the reset vector into the 32 KiB block that ends with this header. With location 0x81C0
  // and vector 0x8123 this is 0x200 + 0x123 = 0x323, extra 512 bytes included.
  int opcodeAt = location - 0x7FC0 + (resetVector & 0x7FFF);
  if (opcodeAt >= length) {
    score -= 20;
  } else {
    switch (data[opcodeAt]) {
      case 0x78:  // SEI
      case 0x18:  // CLC
        score += 6;
        break;
      case 0x4C:  // JMP
      case 0x5C:  // JML
      case 0x9C:  // STZ
        score += 3;
        break;
      case 0x00:  // BRK
      case 0xFF:
      case 0xDB:  // STP
        score -= 6;
        break;
    }
  }
  header->score = (int16_t)score;
}

bool snes_loadRom(Snes* snes, const uint8_t* data, int length) {
  if (length < 0x8000) {
    printf("Failed to load rom: rom to small (%d bytes)\n", length);
    return false;
  }
  CartHeader headers[6];
  memset(headers, 0, sizeof(headers));
  // Candidates the image is too short to hold keep this score and cannot win.
  for (int i = 1; i < 6; i++) headers[i].score = -50;
  for (int i = 0; i < 6; i++) {
    if (i == 0 || length > headerLocations[i] + 63) readHeader(data, length, headerLocations[i], &headers[i]);
  }
  int best = 0, max = 0;
  // Only a score above 0 wins, otherwise entry 0 stands. Going downwards with a strict comparison
  // gives a tie to the later location.
  for (int i = 5; i >= 0; i--) {
    if (headers[i].score > max) {
      best = i;
      max = headers[i].score;
    }
  }
  const CartHeader* header = &headers[best];
  if (best & 1) {
    data += 512;
    length -= 512;
  }
  // A larger image than the layout can address would only be masked away; refuse it before any
  // change, which also keeps the power-of-two size below from overflowing.
  if ((uint32_t)length > maxRomSize[header->cartType]) {
    printf("Failed to load rom: rom too large for %s (%d bytes)\n", typeNames[header->cartType], length);
    return false;
  }
  // RAM the layout cannot address would be masked away too, and a save of it would be huge.
  uint32_t ramSize = (header->chips != 0 && header->ramSize >= 0x400 && header->ramSize <= 0x40000000) ? header->ramSize : 0;
  if (ramSize > maxRamSize[header->cartType]) {
    printf("Failed to load rom: battery ram too large for %s (%u bytes, at most %u)\n", typeNames[header->cartType],
           ramSize, maxRamSize[header->cartType]);
    return false;
  }
  int size = 0x8000;
  while (size < length) size <<= 1;
  uint8_t* rom = (uint8_t*)malloc(size);
  if (!rom) {
    printf("Failed to load rom: no memory for %d bytes\n", size);
    return false;
  }
  memcpy(rom, data, length);
  // Fills the image up to the power of two by repeating its tail, lowest set bit first. For 2.5
  // MiB in a 4 MiB buffer, the last 0.5 MiB is copied to reach 3 MiB, then the last 1 MiB to reach
  // 4.
  for (int t = 1; length < size; t <<= 1) {
    if (length & t) {
      memcpy(rom + length, rom + length - t, t);
      length += t;
    }
  }
  printf("Loaded %s rom (%s)\n", typeNames[header->cartType], header->pal ? "PAL" : "NTSC");
  printf("\"%s\"\n", header->name);
  bool small = best < 2;
  printf("%s banks: %d, ramsize: %d\n", small ? "32K" : "64K", size / (small ? 0x8000 : 0x10000), (int)ramSize);
  // The cartridge goes in before the reset, because the reset builds the bus map from its mapping.
  cart_load(snes->cart, header->cartType, rom, size, (int)ramSize);
  snes_reset(snes, true);
  snes->palTiming = header->pal;
  free(rom);
  return true;
}

void snes_setButtonState(Snes* snes, int player, int button, bool pressed) {
  // Only 16 bits exist in the button state; other numbers are ignored.
  if (button < 0 || button > 15) return;
  Input* input = player == 1 ? snes->input1 : snes->input2;
  uint16_t bit = 1 << button;
  if (pressed) {
    input->currentState |= bit;
  } else {
    input->currentState &= ~bit;
  }
}

int snes_saveBattery(Snes* snes, uint8_t* data) {
  int size = 0;
  cart_handleBattery(snes->cart, true, data, &size);
  return size;
}

bool snes_loadBattery(Snes* snes, uint8_t* data, int size) {
  return cart_handleBattery(snes->cart, false, data, &size);
}

// 0, with nothing copied, when the writer's buffer could not grow or the state would not fit the
// int the callers take.
int snes_saveState(Snes* snes, uint8_t* data) {
  StateHandler* sh = sh_init(true, nullptr, 0);
  if (!sh) return 0;
  uint32_t magic = stateMagic, version = stateVersion, length = 0;
  sh_handleInts(sh, &magic, &version, &length, nullptr);
  // Stands ahead of the machine's state so that loading can compare cartridges before it
  // overwrites the machine.
  cart_handleTypeState(snes->cart, sh);
  snes_handleState(snes, sh);
  // The length was written as 0 because it was not yet known; it sits at offset 8, after the
  // 4-byte magic and version.
  sh_placeInt(sh, 8, (uint32_t)sh->offset);
  int size = (sh->failed || sh->offset > INT_MAX) ? 0 : (int)sh->offset;
  // With null data only the size is returned, so a caller can ask for it before allocating.
  if (data && size) memcpy(data, sh->data, size);
  sh_free(sh);
  return size;
}

Snes* snes_initLike(const Snes* model) {
  Snes* snes = snes_init();
  const Cart* c = model->cart;
  if (c->type != cartTypeNone) cart_load(snes->cart, c->type, c->rom, (int)c->romSize, (int)c->ramSize);
  snes_reset(snes, true);
  // Copied by hand, since the reset does not set it.
  snes->palTiming = model->palTiming;
  return snes;
}

bool snes_loadState(Snes* snes, uint8_t* data, int size) {
  StateHandler* sh = sh_init(false, data, size);
  if (!sh) return false;
  uint32_t magic = 0, version = 0, length = 0;
  sh_handleInts(sh, &magic, &version, &length, nullptr);
  bool sameCart = cart_handleTypeState(snes->cart, sh);
  // The stored length must equal size, which refuses a cut or padded buffer. The sign is tested
  // first because the cast would turn a negative size into a large one.
  if (magic != stateMagic || version != stateVersion || size < 0 || length != (uint32_t)size || !sameCart) {
    sh_free(sh);
    return false;
  }
  snes_handleState(snes, sh);
  sh_free(sh);
  return true;
}

// The cartridge: ROM and battery RAM behind the processor's bus in one of three layouts. No clock of
// its own; cart_read/cart_write are called from the machine's bus decode for cartridge space.
#include "cart.h"

#include <cstdlib>
#include <cstring>

#include "snes.h"

static uint8_t cart_readLorom(Cart* cart, uint8_t bank, uint16_t adr);
static uint8_t cart_readHirom(Cart* cart, uint8_t bank, uint16_t adr, uint32_t romBase);
static void cart_writeLorom(Cart* cart, uint8_t bank, uint16_t adr, uint8_t val);
static void cart_writeHirom(Cart* cart, uint8_t bank, uint16_t adr, uint8_t val);

// The zeroed allocation leaves type at cartTypeNone, so until cart_load runs, reads return open
// bus and writes are dropped.
Cart* cart_init(Snes* snes) {
  Cart* cart = (Cart*)calloc(1, sizeof(Cart));
  cart->snes = snes;
  return cart;
}

void cart_free(Cart* cart) {
  free(cart->rom);
  free(cart->ram);
  free(cart);
}

// ROM, RAM and mapping all survive a reset, as battery-backed memory must.
void cart_reset(Cart* cart) {}

// Copies the image, so the caller keeps its own buffer, which must not be the current cart->rom
// because that is freed first. RAM starts zeroed. Both sizes must be powers of two, since every
// access wraps with size - 1 as a mask.
void cart_load(Cart* cart, int type, uint8_t* rom, int romSize, int ramSize) {
  free(cart->rom);
  free(cart->ram);
  cart->type = (uint8_t)type;
  cart->rom = (uint8_t*)malloc(romSize);
  memcpy(cart->rom, rom, romSize);
  cart->romSize = (uint32_t)romSize;
  if (ramSize > 0) {
    cart->ram = (uint8_t*)calloc(ramSize, 1);
    cart->ramSize = (uint32_t)ramSize;
  } else {
    cart->ram = nullptr;
    cart->ramSize = 0;
  }
}

uint8_t cart_read(Cart* cart, uint8_t bank, uint16_t adr) {
  switch (cart->type) {
    case cartTypeLoRom: return cart_readLorom(cart, bank, adr);
    case cartTypeHiRom: return cart_readHirom(cart, bank, adr, 0);
    // Bank $40 address $0000 lands at ROM offset 0x400000, bank $C0 address $0000 at offset 0.
    case cartTypeExHiRom: return cart_readHirom(cart, bank, adr, bank < 0x80 ? 0x400000 : 0);
  }
  return cart->snes->openBus;
}

void cart_write(Cart* cart, uint8_t bank, uint16_t adr, uint8_t val) {
  switch (cart->type) {
    case cartTypeLoRom: cart_writeLorom(cart, bank, adr, val); break;
    case cartTypeHiRom:
    case cartTypeExHiRom: cart_writeHirom(cart, bank, adr, val); break;
  }
}

// Banks $7E and $7F are left out because they are the console's work RAM.
static bool cart_isLoromRamBank(uint8_t bank) { return (bank >= 0x70 && bank < 0x7E) || bank >= 0xF0; }

// Repeats the region tests of cart_readLorom and cart_readHirom, so a mapping change must be made
// in both places. The pointer goes straight into cart->rom and dies with the next cart_load or
// cart_free.
uint8_t* cart_romAt(Cart* cart, uint8_t bank, uint16_t adr) {
  if (!cart->rom || !cart->romSize) return nullptr;
  switch (cart->type) {
    case cartTypeLoRom:
      if (cart->ramSize && adr < 0x8000 && cart_isLoromRamBank(bank)) return nullptr;
      if (adr < 0x8000 && !(bank & 0x40)) return nullptr;
      return &cart->rom[((((uint32_t)bank & 0x7F) << 15) + (adr & 0x7FFF)) & (cart->romSize - 1)];
    case cartTypeHiRom:
    case cartTypeExHiRom: {
      if (!(bank & 0x40) && adr < 0x8000) return nullptr;
      uint32_t base = cart->type == cartTypeExHiRom && bank < 0x80 ? 0x400000 : 0;
      return &cart->rom[(base + (((uint32_t)bank & 0x3F) << 16) + adr) & (cart->romSize - 1)];
    }
  }
  return nullptr;
}

static uint8_t cart_readLorom(Cart* cart, uint8_t bank, uint16_t adr) {
  // RAM is tested first because these banks also have bit 6 set and would otherwise match the ROM
  // test below. Without RAM they do read ROM.
  if (cart->ramSize && adr < 0x8000 && cart_isLoromRamBank(bank)) {
    return cart->ram[((((uint32_t)bank & 0x0F) << 15) + adr) & (cart->ramSize - 1)];
  }
  if (adr >= 0x8000 || (bank & 0x40)) {
    // Each bank supplies 32 KiB: $81:$8123 gives (1 << 15) + 0x123 = 0x8123.
    return cart->rom[((((uint32_t)bank & 0x7F) << 15) + (adr & 0x7FFF)) & (cart->romSize - 1)];
  }
  return cart->snes->openBus;
}

// HiROM and ExHiROM share their regions; ExHiROM puts banks below $80 on the second 4 MiB.
static uint8_t cart_readHirom(Cart* cart, uint8_t bank, uint16_t adr, uint32_t romBase) {
  if ((bank & 0x40) || adr >= 0x8000) {
    return cart->rom[(romBase + (((uint32_t)bank & 0x3F) << 16) + adr) & (cart->romSize - 1)];
  }
  // The ROM test has already taken $8000 and up, so this covers just $6000-$7FFF.
  if (cart->ramSize && adr >= 0x6000) {
    // Each bank supplies 8 KiB: $21:$6010 gives 0x42010, which 32 KiB of RAM wraps to 0x2010.
    return cart->ram[((((uint32_t)bank & 0x3F) << 13) + (adr & 0x1FFF)) & (cart->ramSize - 1)];
  }
  return cart->snes->openBus;
}

static void cart_writeLorom(Cart* cart, uint8_t bank, uint16_t adr, uint8_t val) {
  if (cart->ramSize && adr < 0x8000 && cart_isLoromRamBank(bank)) {
    cart->ram[((((uint32_t)bank & 0x0F) << 15) + adr) & (cart->ramSize - 1)] = val;
  }
}

static void cart_writeHirom(Cart* cart, uint8_t bank, uint16_t adr, uint8_t val) {
  // No ROM test comes before this one, so the upper limit and the bank bit are checked here.
  if (cart->ramSize && !(bank & 0x40) && adr >= 0x6000 && adr < 0x8000) {
    cart->ram[((((uint32_t)bank & 0x3F) << 13) + (adr & 0x1FFF)) & (cart->ramSize - 1)] = val;
  }
}

bool cart_handleTypeState(Cart* cart, StateHandler* sh) {
  if (sh->saving) {
    sh_handleBytes(sh, &cart->type, nullptr);
    sh_handleInts(sh, &cart->romSize, &cart->ramSize, nullptr);
    return true;
  }
  // Loading reads into locals, so a state from a different cartridge is refused without altering
  // this one.
  uint8_t type = 0;
  uint32_t romSize = 0, ramSize = 0;
  sh_handleBytes(sh, &type, nullptr);
  sh_handleInts(sh, &romSize, &ramSize, nullptr);
  return type == cart->type && romSize == cart->romSize && ramSize == cart->ramSize;
}

void cart_handleState(Cart* cart, StateHandler* sh) {
  // The length is not stored with the data, so the sizes must already have matched in
  // cart_handleTypeState.
  if (cart->ram) sh_handleByteArray(sh, cart->ram, cart->ramSize);
}

// When saving, the size is reported even if data is null, so a caller can ask for it before
// allocating. Loading accepts only an exact size match, and copies nothing otherwise.
bool cart_handleBattery(Cart* cart, bool save, uint8_t* data, int* size) {
  if (save) {
    *size = (int)cart->ramSize;
    if (data && cart->ram) memcpy(data, cart->ram, cart->ramSize);
    return true;
  }
  if (*size < 0 || (uint32_t)*size != cart->ramSize) return false;
  if (cart->ram) memcpy(cart->ram, data, cart->ramSize);
  return true;
}

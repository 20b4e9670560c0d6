// The cartridge: the ROM image and its battery-backed RAM, mapped as LoROM, HiROM or ExHiROM.
#pragma once
#include <cstdint>

#include "statehandler.h"

struct Snes;

enum { cartTypeNone = 0, cartTypeLoRom = 1, cartTypeHiRom = 2, cartTypeExHiRom = 3 };

struct Cart {
  Snes* snes;
  uint8_t type;      // 0 none, 1 LoROM, 2 HiROM, 3 ExHiROM
  uint8_t* rom;
  uint32_t romSize;  // a power of two once loaded
  uint8_t* ram;      // null when ramSize is 0
  uint32_t ramSize;  // 0 or a power of two
};

Cart* cart_init(Snes* snes);
void cart_free(Cart* cart);
void cart_reset(Cart* cart);
void cart_load(Cart* cart, int type, uint8_t* rom, int romSize, int ramSize);
uint8_t cart_read(Cart* cart, uint8_t bank, uint16_t adr);
void cart_write(Cart* cart, uint8_t bank, uint16_t adr, uint8_t val);
// The ROM byte that a read of bank:adr returns, or null where the address reads RAM or open bus.
uint8_t* cart_romAt(Cart* cart, uint8_t bank, uint16_t adr);
bool cart_handleTypeState(Cart* cart, StateHandler* sh);
void cart_handleState(Cart* cart, StateHandler* sh);
bool cart_handleBattery(Cart* cart, bool save, uint8_t* data, int* size);

// The machine: owns every console part and is the master clock. Time passes only in the processor's
// bus callbacks and in DMA's clock operations, two master cycles per step; each step moves the beam,
// raises the timer IRQ, starts and ends the vertical blank (NMI, automatic joypad read), requests
// HDMA work, has the picture processor draw whole lines and adds to the sound unit's lazy debt.
#pragma once
#include <cstdint>

#include "statehandler.h"

struct Cpu;
struct Apu;
struct Ppu;
struct Dma;
struct Cart;
struct Input;

enum { pixelFormatXRGB = 0, pixelFormatRGBX = 1 };

// One 8 KiB stretch of the processor's address space as the bus decodes it, made at each reset from
// the cartridge's mapping: plain memory is read (and work RAM written) without a decode per access.
struct SnesRegion {
  uint8_t* mem;   // the stretch's bytes when it is work RAM or cartridge ROM throughout, else null
  uint8_t time;   // access time in master cycles; 0 where it depends on the address within
  bool fastRom;   // 6 cycles instead of `time` while $420D selects fast ROM
  bool writable;  // work RAM: a write stores into mem
};

struct Snes {
  Cpu* cpu;
  Apu* apu;
  Ppu* ppu;
  Dma* dma;
  Cart* cart;
  bool palTiming;  // from the cartridge header; reset leaves it
  Input* input1;
  Input* input2;
  uint8_t ram[0x20000];  // work RAM
  uint32_t ramAdr;       // $2181-$2183, 17 bits
  uint16_t hPos;         // master cycle within the line, even
  uint16_t vPos;         // line
  uint32_t frames;       // frames ended since reset, wraps
  uint64_t cycles;       // master cycles since reset
  uint64_t syncCycle;    // anchor of the current DMA alignment
  double apuCatchupCycles;  // sound cycles owed to the sound unit
  bool hIrqEnabled;      // $4200 bit 4
  bool vIrqEnabled;      // $4200 bit 5
  bool nmiEnabled;       // $4200 bit 7
  uint16_t hTimer;       // $4207-$4208, in units of 4 master cycles
  uint16_t vTimer;       // $4209-$420A, in lines
  bool inNmi;            // $4210 bit 7
  bool irqCondition;     // timer-IRQ condition at the previous step
  bool inIrq;            // $4211 bit 7
  bool inVblank;
  uint16_t portAutoRead[4];  // $4218-$421F
  bool autoJoyRead;          // $4200 bit 0
  uint16_t autoJoyTimer;     // master cycles the automatic read still reads as busy
  bool ppuLatch;             // $4201 bit 7
  uint8_t multiplyA;         // $4202
  uint16_t multiplyResult;   // $4216-$4217
  uint16_t divideA;          // $4204-$4205
  uint16_t divideResult;     // $4214-$4215
  bool fastMem;              // $420D bit 0
  uint8_t openBus;           // last value on the data bus
  SnesRegion map[0x800];     // by address >> 13; not part of the state
  // The plain span the clock stands in, as the slow path last found it (not part of the state): an
  // advance from hPos >= plainFrom to below plainLimit on the line and blank of plainKey only moves
  // the beam. Anything that changes what the span depends on sets plainLimit to 0.
  int plainFrom, plainLimit;
  uint32_t plainKey;
  // The binade of the sound debt noted with the span: a debt from soundFrom on, with its sum below
  // soundLimit, grows by soundStep each step (soundFrom is infinite when no such binade holds).
  double soundFrom, soundLimit, soundStep;
};

// Lifecycle.
Snes* snes_init(void);
void snes_free(Snes* snes);
void snes_reset(Snes* snes, bool hard);
void snes_handleState(Snes* snes, StateHandler* sh);

// Running.
void snes_runFrame(Snes* snes);
void snes_runCycles(Snes* snes, int cycles);
void snes_syncCycles(Snes* snes, bool start, int syncCycles);
void snes_runCpuCycle(Snes* snes);
void snes_runSpcCycle(Snes* snes);
void snes_catchupApu(Snes* snes);
// The sound debt after `steps` clock steps of `perStep` each, exactly as the steps add it one by one.
double snes_addSoundSteps(double debt, double perStep, int steps);

// The processor's bus callbacks; mem is the Snes.
uint8_t snes_cpuRead(void* mem, uint32_t adr);
void snes_cpuWrite(void* mem, uint32_t adr, uint8_t val);
void snes_cpuIdle(void* mem, bool waiting);

// Untimed bus, for DMA.
uint8_t snes_read(Snes* snes, uint32_t adr);
void snes_write(Snes* snes, uint32_t adr, uint8_t val);
uint8_t snes_readBBus(Snes* snes, uint8_t adr);
void snes_writeBBus(Snes* snes, uint8_t adr, uint8_t val);
int snes_getAccessTime(Snes* snes, uint32_t adr);

// Output.
void snes_setPixelFormat(Snes* snes, int pixelFormat);
void snes_setPixels(Snes* snes, uint8_t* pixelData);
void snes_setSamples(Snes* snes, int16_t* sampleData, int samplesPerFrame);

// Front-end entry points (snes_other).
bool snes_loadRom(Snes* snes, const uint8_t* data, int length);
void snes_setButtonState(Snes* snes, int player, int button, bool pressed);
int snes_saveBattery(Snes* snes, uint8_t* data);
bool snes_loadBattery(Snes* snes, uint8_t* data, int size);
int snes_saveState(Snes* snes, uint8_t* data);
bool snes_loadState(Snes* snes, uint8_t* data, int size);
// A new machine with the cartridge of `model` (its image and battery RAM size, not their contents),
// after a hard reset: it takes the states `model` takes, so an untrusted one can be tried on it first.
Snes* snes_initLike(const Snes* model);

// One decoded candidate header of an image.
struct CartHeader {
  uint8_t headerVersion;  // 1, 2 or 3
  char name[22];
  uint8_t speed;
  uint8_t type;
  uint8_t coprocessor;
  uint8_t chips;
  uint32_t romSize;
  uint32_t ramSize;
  uint8_t region;
  uint8_t maker;
  uint8_t version;
  uint16_t checksumComplement;
  uint16_t checksum;
  char makerCode[3];
  char gameCode[5];
  uint32_t flashSize;
  uint32_t exRamSize;
  uint8_t specialVersion;
  uint8_t exCoprocessor;
  int16_t score;
  bool pal;
  uint8_t cartType;  // 1 LoROM, 2 HiROM, 3 ExHiROM
};

void readHeader(const uint8_t* data, int length, int location, CartHeader* header);

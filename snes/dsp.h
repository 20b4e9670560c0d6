// Sound DSP: eight BRR sample voices with pitch, gaussian interpolation, ADSR/GAIN envelopes and
// noise, a stereo mix with master volumes and an echo unit with an 8-tap FIR filter whose buffer
// lives in sound RAM. The sound unit calls dsp_cycle once every 32 sound cycles (32,040 stereo
// samples a second); each sample is appended to the output ring that the front end reads.
#pragma once
#include <cstdint>

#include "statehandler.h"

struct Apu;
struct Dsp;

Dsp* dsp_init(Apu* apu);
void dsp_free(Dsp* dsp);
void dsp_reset(Dsp* dsp);
void dsp_handleState(Dsp* dsp, StateHandler* sh);
void dsp_cycle(Dsp* dsp);
uint8_t dsp_read(Dsp* dsp, uint8_t adr);
void dsp_write(Dsp* dsp, uint8_t adr, uint8_t val);
void dsp_getSamples(Dsp* dsp, int16_t* sampleData, int samplesPerFrame);

struct DspChannel {
  uint16_t pitch;            // $x2-$x3, 14 bits, $1000 = one sample per output sample
  uint16_t pitchCounter;     // bits 12-14: first sample of four, bits 4-11: phase; >= $4000 decodes
  bool pitchModulation;      // $2D bit
  int16_t decodeBuffer[12];  // decoded samples, each twice its 15-bit value
  uint8_t bufferOffset;      // 0, 4 or 8: where the next group goes, also the oldest group
  uint8_t srcn;              // $x4, sample number in the directory
  uint16_t decodeOffset;     // sound RAM address of the BRR block being decoded
  uint8_t blockOffset;       // 1, 3, 5 or 7: next data byte pair in the block
  uint8_t brrHeader;         // header byte of the current block, read every sample
  bool useNoise;             // $3D bit
  uint8_t startDelay;        // key-on delay, 5 down to 0, in samples
  uint8_t adsrRates[4];      // rate indices of attack, decay, sustain ($x5-$x6) and GAIN ($x7)
  uint8_t adsrState;         // 0 attack, 1 decay, 2 sustain, 3 release
  uint8_t sustainLevel;      // $x6 bits 5-7
  uint8_t gainSustainLevel;  // $x7 bits 5-7
  bool useGain;              // $x5 bit 7 clear
  uint8_t gainMode;          // $x7 bits 5-6
  bool directGain;           // $x7 bit 7 clear
  uint16_t gainValue;        // $x7 fixed envelope, (GAIN & $7F) * 16
  int16_t preclampGain;      // last envelope value before clamping; may be negative
  uint16_t gain;             // envelope, 0-$7FF
  bool keyOn;                // $4C bit
  bool keyOff;               // $5C bit
  int16_t sampleOut;         // output of the current sample, after the envelope
  int8_t volumeL;            // $x0
  int8_t volumeR;            // $x1
  bool echoEnable;           // $4D bit
};

struct Dsp {
  Apu* apu;
  uint8_t ram[0x80];      // register bytes, with ENVX, OUTX and ENDX as the DSP updates them
                          // (ENVX and OUTX read through dsp_read: see voiceBytesStale)
  DspChannel channel[8];
  uint16_t counter;       // global rate counter, in samples, 30,720 down to 0
  uint16_t dirPage;       // $5D * 256
  bool evenCycle;         // key-on and key-off are taken on even samples
  bool mute;              // $6C bit 6
  bool reset;             // $6C bit 7
  int8_t masterVolumeL;   // $0C
  int8_t masterVolumeR;   // $1C
  int16_t sampleOutL;     // mix of the current sample
  int16_t sampleOutR;
  int16_t echoOutL;       // echo input mix of the current sample
  int16_t echoOutR;
  int16_t noiseSample;    // 15-bit generator state
  uint8_t noiseRate;      // $6C bits 0-4
  bool echoWrites;        // $6C bit 5 clear
  int8_t echoVolumeL;     // $2C
  int8_t echoVolumeR;     // $3C
  int8_t feedbackVolume;  // $0D
  uint16_t echoBufferAdr;    // $6D * 256
  uint16_t echoDelay;        // ($7D & 15) * 512
  uint16_t echoLength;       // echo buffer length in bytes, latched when the index is 0
  uint16_t echoBufferIndex;  // byte offset of the current echo frame, steps of 4
  uint8_t firBufferIndex;    // newest FIR history entry, 0-7
  int8_t firValues[8];       // $xF
  int16_t firBufferL[8];
  int16_t firBufferR[8];
  int16_t sampleBuffer[0x800];  // 1,024 stereo pairs, left at even indices; not saved
  uint16_t sampleOffset;        // pairs written since reset, wraps; pair k lies at k & 0x3FF
  // firValues twice over, 16 bits wide for vector code: from 7 - firBufferIndex on, the weights of
  // the history in ring order. Follows firValues (writes, reset, state loads); not saved.
  int16_t firRing[16];
  // ENVX and OUTX in ram lag behind the voices until a read, a write or a save brings them up to
  // date: a byte per voice and sample that nothing reads in between. Not saved.
  bool voiceBytesStale;
};

// Resampler: turns the sound DSP's 32,040 Hz output ring into stereo audio at the host rate with a
// 4-point Catmull-Rom spline, optionally through a 7-tap filter that imitates the console's audio
// output. Called on the machine's thread between frames; it reads the ring and never writes it.
#pragma once
#include <cstdint>

struct Snes;

struct Resampler {
  uint32_t read;        // DSP pairs consumed: the spline stands between pairs read and read + 1
  uint32_t write;       // DSP pairs produced, as far as this resampler has seen
  uint16_t lastOffset;  // Dsp.sampleOffset at the previous pull
  double frac;          // position between pair read and read + 1, in [0, 1)
  double step;          // DSP pairs per output pair at ratio 1
  bool console;         // the console output filter is on; the caller sets it
};

void rs_init(Resampler* rs, Snes* snes, int outRate);
// Writes up to maxOut stereo pairs (left, right) into out and returns how many.
int rs_pull(Resampler* rs, Snes* snes, double ratio, int16_t* out, int maxOut);

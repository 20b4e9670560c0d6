// Resampler from the DSP's output ring to the host rate. It keeps its own running counts of the
// pairs produced and consumed, caps the backlog at 900 pairs (which also keeps every pair the
// filter may touch inside the 1,024-pair ring) and keeps five pairs of look-ahead: three for the
// filter, two for the spline.
#include "audio.h"

#include "apu.h"
#include "dsp.h"
#include "snes.h"

static const double zohTaps[7] = {0.005946, -0.016621, 0.074294, 0.87276, 0.074294, -0.016621, 0.005946};
static_assert(sizeof(zohTaps) / sizeof(zohTaps[0]) == 7);

static const uint32_t maxBacklog = 900;
static const int lookAhead = 5;

static double sampleAt(const Dsp* dsp, int s, int channel, bool console) {
  if (!console) return dsp->sampleBuffer[2 * (s & 0x3ff) + channel];
  double sum = 0.0;
  for (int k = 0; k < 7; k++) sum += dsp->sampleBuffer[2 * ((s - 3 + k) & 0x3ff) + channel] * zohTaps[k];
  return sum;
}

static double hermite(double y0, double y1, double y2, double y3, double t) {
  double c1 = (y2 - y0) * 0.5;
  double c2 = ((y0 - y1 * 2.5) + (y2 + y2)) - y3 * 0.5;
  double c3 = (y3 - y0) * 0.5 + (y1 - y2) * 1.5;
  return ((c2 + c3 * t) * t + c1) * t + y1;
}

void rs_init(Resampler* rs, Snes* snes, int outRate) {
  rs->read = 5;
  rs->write = 10;
  rs->lastOffset = snes->apu->dsp->sampleOffset;
  rs->frac = 0.0;
  rs->step = 32040.0 / outRate;
  rs->console = true;
}

int rs_pull(Resampler* rs, Snes* snes, double ratio, int16_t* out, int maxOut) {
  const Dsp* dsp = snes->apu->dsp;
  uint16_t o = dsp->sampleOffset;
  rs->write += (uint16_t)(o - rs->lastOffset);
  rs->lastOffset = o;
  if (rs->write - rs->read > maxBacklog) rs->read = rs->write - maxBacklog;
  if (maxOut <= 0) return 0;
  double d = rs->step * ratio;
  int n = 0;
  // A signed distance, so that the pull goes on when the 32-bit counts wrap.
  while ((int32_t)(rs->write - rs->read) > lookAhead) {
    int b = (uint16_t)(o + rs->read - rs->write);
    for (int channel = 0; channel < 2; channel++) {
      double y0 = sampleAt(dsp, b - 1, channel, rs->console);
      double y1 = sampleAt(dsp, b, channel, rs->console);
      double y2 = sampleAt(dsp, b + 1, channel, rs->console);
      double y3 = sampleAt(dsp, b + 2, channel, rs->console);
      double v = hermite(y0, y1, y2, y3, rs->frac);
      out[2 * n + channel] = v > 32767.0 ? 32767 : (v < -32768.0 ? -32768 : (int16_t)v);
    }
    rs->frac += d;
    while (rs->frac >= 1.0) {
      rs->frac -= 1.0;
      rs->read += 1;
    }
    if (++n == maxOut) break;
  }
  return n;
}

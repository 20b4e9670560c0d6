// The page tables of a build without translated code: every bank misses and the interpreter runs all.
#include "rc_rt.h"

const RcChunkFn* const rc_banks[256] = {};
const int rc_insn_count = 0;
const uint32_t rc_image_crc = 0;

// State handler: a growing little-endian byte writer and a bounded reader that yields zeros past the
// end of its input, so that a short state can never read outside its buffer.
#include "statehandler.h"

#include <bit>
#include <cstdarg>
#include <cstdint>
#include <cstdlib>
#include <cstring>

StateHandler* sh_init(bool saving, const uint8_t* data, int size) {
  StateHandler* sh = (StateHandler*)malloc(sizeof(StateHandler));
  if (!sh) return nullptr;
  sh->saving = saving;
  sh->offset = 0;
  sh->failed = false;
  if (saving) {
    sh->allocSize = 1024;
  } else {
    if (size < 0) size = 0;
    sh->allocSize = (size_t)size;
  }
  sh->data = (uint8_t*)malloc(sh->allocSize > 0 ? sh->allocSize : 1);
  if (!sh->data) {
    free(sh);
    return nullptr;
  }
  if (!saving && size > 0) memcpy(sh->data, data, sh->allocSize);
  return sh;
}

void sh_free(StateHandler* sh) {
  free(sh->data);
  free(sh);
}

// Doubles the writer's buffer; false when the size would overflow or the memory is refused, with
// the buffer as it was.
static bool sh_grow(StateHandler* sh) {
  if (sh->allocSize > SIZE_MAX / 2) return false;
  uint8_t* data = (uint8_t*)realloc(sh->data, sh->allocSize * 2);
  if (!data) return false;
  sh->data = data;
  sh->allocSize *= 2;
  return true;
}

static void sh_putByte(StateHandler* sh, uint8_t val) {
  if (sh->failed) return;
  if (sh->offset >= sh->allocSize && !sh_grow(sh)) {
    sh->failed = true;
    return;
  }
  sh->data[sh->offset++] = val;
}

static uint8_t sh_getByte(StateHandler* sh) {
  if (sh->offset < sh->allocSize) return sh->data[sh->offset++];
  return 0;
}

// Moves the low `bytes` bytes of *val through the handler, lowest byte first.
static void sh_handleValue(StateHandler* sh, uint64_t* val, int bytes) {
  if (sh->saving) {
    for (int i = 0; i < bytes; i++) sh_putByte(sh, (uint8_t)(*val >> (8 * i)));
  } else {
    uint64_t v = 0;
    for (int i = 0; i < bytes; i++) v |= (uint64_t)sh_getByte(sh) << (8 * i);
    *val = v;
  }
}

#define SH_LIST(name, type, bytes)                          \
  void name(StateHandler* sh, ...) {                        \
    va_list args;                                           \
    va_start(args, sh);                                     \
    while (type* p = va_arg(args, type*)) {                 \
      uint64_t v = 0;                                       \
      memcpy(&v, p, sizeof(type));                          \
      sh_handleValue(sh, &v, bytes);                        \
      if (!sh->saving) memcpy(p, &v, sizeof(type));         \
    }                                                       \
    va_end(args);                                           \
  }

// The memcpy of the low bytes is the value only on a little-endian host (x86_64 on both targets).
static_assert(std::endian::native == std::endian::little, "state encoding assumes a little-endian host");
SH_LIST(sh_handleBytes, uint8_t, 1)
SH_LIST(sh_handleBytesS, int8_t, 1)
SH_LIST(sh_handleWords, uint16_t, 2)
SH_LIST(sh_handleWordsS, int16_t, 2)
SH_LIST(sh_handleInts, uint32_t, 4)
SH_LIST(sh_handleIntsS, int32_t, 4)
SH_LIST(sh_handleLongLongs, uint64_t, 8)
SH_LIST(sh_handleFloats, float, 4)
SH_LIST(sh_handleDoubles, double, 8)

void sh_handleBools(StateHandler* sh, ...) {
  va_list args;
  va_start(args, sh);
  while (bool* p = va_arg(args, bool*)) {
    if (sh->saving) {
      sh_putByte(sh, *p ? 1 : 0);
    } else {
      *p = sh_getByte(sh) != 0;
    }
  }
  va_end(args);
}

// Arrays move in one copy: a machine's memories are nearly all of a state. Each gives the bytes a
// value at a time would: a reader past its end yields zeros, a writer that cannot grow writes none.
static void sh_handleRaw(StateHandler* sh, uint8_t* data, size_t size) {
  if (sh->saving) {
    while (!sh->failed && sh->allocSize - sh->offset < size) {
      if (!sh_grow(sh)) sh->failed = true;
    }
    if (sh->failed) return;
    memcpy(sh->data + sh->offset, data, size);
    sh->offset += size;
  } else {
    size_t left = sh->offset < sh->allocSize ? sh->allocSize - sh->offset : 0;
    size_t n = size < left ? size : left;
    memcpy(data, sh->data + sh->offset, n);
    memset(data + n, 0, size - n);
    sh->offset += n;
  }
}

void sh_handleByteArray(StateHandler* sh, uint8_t* data, int size) {
  if (size > 0) sh_handleRaw(sh, data, (size_t)size);
}

// Words are stored low byte first, which is their layout in memory on this host.
void sh_handleWordArray(StateHandler* sh, uint16_t* data, int size) {
  if (size > 0) sh_handleRaw(sh, (uint8_t*)data, (size_t)size * 2);
}

void sh_placeInt(StateHandler* sh, int location, uint32_t value) {
  size_t end = (size_t)location + 4;
  while (!sh->failed && sh->offset < end) sh_putByte(sh, 0);
  if (sh->failed) return;
  for (int i = 0; i < 4; i++) sh->data[location + i] = (uint8_t)(value >> (8 * i));
}

// State handler: one little-endian writer and reader. Every console part lists its fields through
// the same calls for saving and loading, so each part's field order is its share of the format.
#pragma once
#include <cstddef>
#include <cstdint>

struct StateHandler {
  bool saving;       // true: writes; false: reads
  size_t offset;     // next byte to write or read
  uint8_t* data;     // owned buffer
  size_t allocSize;  // writing: capacity; reading: input length
  bool failed;       // writing: the buffer could not grow, so nothing more was written
};

// Null when the handler or the reader's copy cannot be allocated.
StateHandler* sh_init(bool saving, const uint8_t* data, int size);
void sh_free(StateHandler* sh);

// Each takes a list of pointers ended by a null pointer.
void sh_handleBools(StateHandler* sh, ...);
void sh_handleBytes(StateHandler* sh, ...);
void sh_handleBytesS(StateHandler* sh, ...);
void sh_handleWords(StateHandler* sh, ...);
void sh_handleWordsS(StateHandler* sh, ...);
void sh_handleInts(StateHandler* sh, ...);
void sh_handleIntsS(StateHandler* sh, ...);
void sh_handleLongLongs(StateHandler* sh, ...);
void sh_handleFloats(StateHandler* sh, ...);
void sh_handleDoubles(StateHandler* sh, ...);
void sh_handleByteArray(StateHandler* sh, uint8_t* data, int size);
void sh_handleWordArray(StateHandler* sh, uint16_t* data, int size);
void sh_placeInt(StateHandler* sh, int location, uint32_t value);

// The cartridge image as a file holds it: the image alone, or behind a copier's 512-byte header,
// which is never part of the image. The shell accepts one size; our tools read any.
#pragma once
#include <cstddef>

enum {
  romSize = 4194304,       // the one accepted image: 4 MiB
  copierHeaderSize = 512,  // a copier's header before the image
};

// The bytes of a copier header at the start of a file of this size: a header makes the size a
// multiple of 32 KiB plus 512.
static inline size_t image_headerBytes(size_t fileSize) {
  return fileSize % 0x8000 == copierHeaderSize ? copierHeaderSize : 0;
}

// Whether a file of this size holds an image of the accepted size.
static inline bool image_sizeAccepted(size_t fileSize) {
  return fileSize - image_headerBytes(fileSize) == (size_t)romSize;
}

// Fuzzes the lockstep's reading of a partner's bytes: whatever arrives, in whatever pieces, the
// parser takes whole messages only, keeps its buffer and its rings in bounds, and ends the game on
// what no partner in step sends. Seeded with the real traffic of a session, each way (--write-seed).
//
// An input: the delay (1 + byte 0 mod 30), the side (byte 1 bit 0: host), the lockstep frame to
// start at (bytes 2-5), the seed of the piece sizes (byte 6), then the bytes from the partner.
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

#include "fuzz.h"
#include "net_traffic.h"

static const size_t prefix = 7;

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size < prefix) return 0;
  static Net n;
  memset(&n, 0, sizeof(n));
  n.sock = n.listen_sock = INVALID_SOCKET;
  n.delay = 1 + data[0] % 30;
  n.is_host = data[1] & 1;
  net_begin_lockstep(&n);
  uint32_t start = data[2] | data[3] << 8 | data[4] << 16 | (uint32_t)data[5] << 24;
  n.frame = start;
  n.sent_upto = start + (uint32_t)n.delay;
  memset(n.have_remote, 0, sizeof(n.have_remote));
  for (int f = 0; f < n.delay; f++) n.have_remote[(start + f) & 255] = true;
  uint32_t rng = data[6] | 1u;
  const uint8_t* p = data + prefix;
  size_t left = size - prefix;
  while (left && n.state == NET_PLAYING) {
    rng = rng * 1103515245u + 12345u;
    size_t piece = 1 + (rng >> 16) % 64;
    if (piece > left) piece = left;
    net_receive(&n, p, (int)piece);
    p += piece;
    left -= piece;
    if (n.rx_len < 0 || n.rx_len > NET_RX_SIZE) abort();
    // What net_next_frame does with the masks that have come, without a socket to send on.
    while (n.state == NET_PLAYING && n.have_remote[n.frame & 255]) {
      n.have_remote[n.frame & 255] = false;
      n.frame++;
    }
    if (n.frame - start > 30 + size) abort();  // no more frames than the delay and the inputs bring
  }
  return 0;
}

// Records a session and writes the bytes each side received in lockstep.
bool fuzz_writeSeeds(const char* dir) {
  traffic::Session s;
  if (!traffic::record(&s, 47981, 47982)) {
    fprintf(stderr, "no session to record\n");
    return false;
  }
  const size_t hello = 5 + 12;
  const size_t state = 5 + (s.toGuest[1] | s.toGuest[2] << 8 | s.toGuest[3] << 16 | (size_t)s.toGuest[4] << 24);
  const uint8_t head[prefix] = {2, 0, 0, 0, 0, 0, 7};  // delay 3, from frame 0
  bool ok = true;
  for (int side = 0; side < 2; side++) {
    const std::vector<uint8_t>& got = side ? s.toHost : s.toGuest;
    size_t skip = side ? hello : state;
    if (got.size() <= skip) return false;
    std::vector<uint8_t> seed(head, head + prefix);
    seed[1] = (uint8_t)side;
    seed.insert(seed.end(), got.begin() + skip, got.end());
    ok = fuzz_writeSeed(dir, side ? "host_received" : "guest_received", seed.data(), seed.size()) && ok;
  }
  return ok;
}

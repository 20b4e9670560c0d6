// Online play: two PCs run one game in lockstep over one TCP connection. The host (player 1)
// listens and sends its whole machine state to the guest (player 2) that greets it with this
// game's magic and image checksum; then both exchange each frame's buttons with a fixed input
// delay and compare hashes of work RAM every 120 frames. Every message is a 1-byte type, a 4-byte
// little-endian length and the payload. All sockets are non-blocking and every wait has a deadline,
// so no partner can hold the program longer than the bounds in net_limits; the host reads greetings
// and sends its state between frames, to several newcomers side by side, and plays on meanwhile.
//
// Entry points: net_startup, net_host_listen, net_host_poll, net_join, net_next_frame,
// net_after_frame, net_keep_partner, net_describe, net_close.
#pragma once
#include <cstddef>
#include <cstdint>

#include "sock.h"

struct Snes;

enum NetState { NET_OFF = 0, NET_HOST_WAITING = 1, NET_PLAYING = 2, NET_LOST = 3 };

// Messages that a partner without them skips (unknown types of at most 8 bytes). MSG_STILL (no
// payload) says that the sender's game stands still (a menu or dialog is open) and that it is still
// there; MSG_DROP (1 byte, a NetDrop) says why the sender drops this side, just before it closes the
// connection. MSG_BUSY and MSG_REFUSE answer a greeting the host does not take: BUSY (no payload)
// while it plays with another guest, REFUSE with a reason byte and the host's image checksum.
enum {
  MSG_HELLO = 1,
  MSG_STATE = 2,
  MSG_INPUT = 3,
  MSG_HASH = 4,
  MSG_BYE = 5,
  MSG_STILL = 6,
  MSG_DROP = 7,
  MSG_BUSY = 8,
  MSG_REFUSE = 9
};
enum NetDrop { NET_DROP_SILENCE = 1, NET_DROP_REFUSED = 2 };
enum { NET_REFUSE_NOT_THIS_GAME = 1, NET_REFUSE_DIFFERENT_ROM = 2 };

enum {
  NET_MAX_DELAY = 30,     // input delays 1..30 frames
  NET_HEADER = 5,         // type and length
  NET_HELLO_SIZE = 12,    // "ZRQNET01" and the image checksum
  NET_HASH_EVERY = 120,   // lockstep frames between RAM hashes
  NET_RX_SIZE = 65536,
  NET_REFUSE_SIZE = 5,    // reason, the host's image checksum
  NET_DOOR_SLOTS = 16,    // connections the host reads greetings from, or sends its state to, at once
};

// Bounds of the protocol in milliseconds (tests shorten them).
struct NetLimits {
  int greeting;   // a new connection's greeting must be whole within this
  int handshake;  // the guest's greeting and the host's state, from the connection on; the host's state send
  int silence;    // a partner whose input is awaited and that sends none for this long is lost
  int send;       // a lockstep message or the closing BYE must be on its way within this
  int drain;      // after the BYE, what the partner still says is read for at most this long
  int still;      // a side whose game stands still says so when it has sent nothing for this long
  int shown_wait; // the partner's input awaited this long shows in the status as waiting for it
};
extern NetLimits net_limits;

// Host: a connection that is not in the game: its greeting arriving, then the game going out to it.
// A zeroed slot is free.
struct NetDoor {
  bool open;
  SOCKET sock;
  uint8_t greet[NET_HEADER + NET_HELLO_SIZE];
  int greet_len;
  uint8_t* out;  // sending: the whole STATE message, the machine as it was when the greeting came
  uint32_t out_len, out_sent;
  uint64_t deadline;  // the greeting whole, or the state out, by then
  uint64_t active;    // when the last byte came or went; with every slot taken the least active goes
};

// One online game. The caller owns it, zeroes it once and passes it to every operation; it holds
// every buffer of the lockstep, and on the heap only the states a waiting host is sending.
struct Net {
  NetState state;
  bool is_host;
  int delay;           // input delay D in frames; the guest's comes with the host's state
  uint32_t frame;      // lockstep frame to run next
  uint32_t sent_upto;  // the frame whose local input goes out next
  uint16_t local[256];  // button masks by frame & 255
  uint16_t remote[256];
  bool have_remote[256];
  uint32_t desyncs;
  char status[128];       // for the window title and the exit summary
  char wait_status[96];   // host: the waiting text, kept for the status after a loss
  int port;               // host: the TCP port it listens on and announces
  SOCKET listen_sock;
  SOCKET sock;
  uint8_t rx[NET_RX_SIZE];  // lockstep bytes received and not yet parsed
  int rx_len;
  uint32_t my_hash[64], their_hash[64];
  uint32_t my_hash_frame[64], their_hash_frame[64];  // 0xFFFFFFFF: empty slot
  // Host: connections not in the game yet; the host plays on meanwhile.
  NetDoor door[NET_DOOR_SLOTS];
  // How long the partner's input has been awaited since its last bytes, and when it was last asked for.
  uint64_t waited_ms, wait_asked;
  uint64_t stalled_since;  // when the input for `frame` was first found missing; 0 while it is not
  bool partner_paused;     // the partner said its game stands still, and sent no input since
  uint64_t last_sent;      // when this side last put a message on the wire
  uint64_t bytes_sent;  // on the wire from this side, for the benchmark
};

// Set by start-up before any online game.
extern uint32_t net_rom_crc;       // the accepted image's CRC-32, sent and compared in the greeting
extern bool net_loopback_only;     // the host listens on 127.0.0.1 alone

// Networking up (Winsock 2.2 on Windows); false when it cannot start.
bool net_startup(void);
// Resets *n and listens on `port`; true when the host now waits for a guest.
bool net_host_listen(Net* n, int port, int delay);
// The waiting host's step before each frame: announces the game, reads the greetings of new
// connections and sends the machine's state to each good one, as much as the sockets take without
// waiting. The first that has the whole state gets the game: the machine goes back to the state it
// was sent (frames the host ran meanwhile are undone) and lockstep begins. True while lockstep runs.
bool net_host_poll(Net* n, Snes* snes);
// Resets *n, connects to "host" or "host:port" within timeout_ms, greets, takes the host's state
// into `snes` and begins lockstep; false (the machine untouched) with a line saying why.
bool net_join(Net* n, const char* address, Snes* snes, int timeout_ms);
// Both players' masks for the next lockstep frame: true to run it, false to run none now (the
// partner's input is missing, or the partner was lost: see state). On the host, newcomers that
// greet meanwhile are told that it is busy.
bool net_next_frame(Net* n, uint16_t local_buttons, uint16_t* p1, uint16_t* p2);
// After every frame: the RAM hash every 120 lockstep frames and the comparison with the partner's.
void net_after_frame(Net* n, Snes* snes);
// While this PC's game stands still (a menu or dialog open, the window moved): tells the partner so
// when nothing went out for net_limits.still, without waiting, so that it keeps this side.
void net_keep_partner(Net* n);
// The status as the window title shows it now: `status`, and while the partner's input has been
// awaited a while (or the partner said its game stands still), that this side waits for it.
void net_describe(const Net* n, char* out, size_t size);
// Ends any online game; a BYE first while lockstep runs. Always allowed, also on a zeroed record.
void net_close(Net* n);

// The pieces of the above that take outside bytes, for tests and fuzzing.

// "1".."65535", digits only: the port; anything else false.
bool net_parse_port(const char* text, int* port);
// A host's STATE payload (delay byte and machine state) onto `snes`: refused unless it is exactly
// this machine's state size plus one and the delay is 1..30; then tried on a scratch machine, which
// brings every field into range, and only then copied onto `snes`. False leaves `snes` untouched.
bool net_take_state(Snes* snes, const uint8_t* payload, uint32_t len, int* delay);
// Lockstep on the record's connected `sock` with its `delay` and `is_host`.
void net_begin_lockstep(Net* n);
// Bytes from the partner in lockstep: appended and parsed as whole messages.
void net_receive(Net* n, const uint8_t* data, int len);

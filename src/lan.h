// LAN discovery: a waiting host announces its game twice a second in a 40-byte UDP datagram to port
// 7847 on every network this PC is on (Radmin VPN networks included); the join dialog and the
// find-hosts mode listen there and list the games heard in the last 4 seconds. The module also
// picks the one address of this PC to show the host's user. The interface scan and the computer's
// name are the platform's (lan_posix.cpp with getifaddrs, lan_win32.cpp with IP Helper); the rest
// is here, over the socket layer. Nothing here prints.
//
// Entry points: lan_best_address, lan_announce, lan_announce_stop, lan_listen, lan_poll,
// lan_listen_stop.
#pragma once
#include <cstdint>

enum {
  LAN_PORT = 7847,
  LAN_ANNOUNCE_SIZE = 40,  // "ZRQ ", port, total, joined, 32-byte name
  LAN_DATAGRAM_MAX = 256,  // a longer datagram is someone else's and is dropped, on every system
  LAN_MAX_GAMES = 16,
  LAN_MAX_IFACES = 16,
  LAN_GAMES_PER_SOURCE = 4,     // entries one sending address may hold in the list
  LAN_POLL_MS = 10,             // a poll reads what has arrived for at most this long
  LAN_RECV_BUFFER = 2 << 20,    // bytes the search listener's socket holds between polls
  LAN_SEND_EVERY_MS = 500,
  LAN_RESCAN_MS = 5000,
  LAN_FORGET_MS = 4000,
};

// One game heard.
struct lan_game {
  char addr[32];  // the sender's address as this PC sees it, dotted
  char name[32];  // the announced computer name, printable ASCII only
  int port;
  int total;
  int joined;
  int radmin;     // the sender's address lies in 26.0.0.0/8
  uint32_t seen;  // milliseconds (32-bit tick) when last heard
};

// Non-zero: the search listener binds 127.0.0.1, and the announcer sends to 127.0.0.1 alone.
extern int lan_loopback_only;
// The UDP port of announcements (LAN_PORT; tests take ports of their own).
extern int lan_port;

// The address to show for this PC in `out` (n bytes); 1 when a usable interface gave it, else 0
// with "127.0.0.1". *is_radmin, when given, gets whether it is a Radmin VPN address.
int lan_best_address(char* out, int n, int* is_radmin);
// Announces a game; sends at most every 500 ms however often it is called.
void lan_announce(int port, int total, int joined);
void lan_announce_stop(void);
// Opens the search listener (0, also when it is open already) or -1 when the port cannot be bound.
int lan_listen(void);
// Takes in what arrived, forgets silent games and copies up to max games, sorted, into out.
int lan_poll(lan_game* out, int max);
void lan_listen_stop(void);

// The pieces of the above, fed with data of the caller's own by the tests.

// One usable local IPv4 address.
struct Iface {
  uint32_t ip;    // host byte order
  uint32_t mask;  // the top prefix-length bits
  int radmin;     // the adapter's description holds "Radmin", or the address lies in 26.0.0.0/8
};
// Appends an adapter's address unless it is link-local (169.x) or loopback (127.x) or the list
// holds max already; returns the new count. The platform scans call it for each address of an up
// adapter that is not a software loopback.
int lan_addIface(Iface* list, int count, int max, uint32_t ip, int prefix, const char* description);
// The address to show among interfaces in scan order: the first Radmin one, else the first private
// one (10.x, 172.16-31.x, any 192.x), else the first.
int lan_choose(const Iface* f, int count, char* out, int n, int* is_radmin);
// Where an announcement goes: 255.255.255.255, each interface's directed broadcast, 127.0.0.1;
// with loopbackOnly 127.0.0.1 alone. Returns the count written (at most count + 2).
int lan_destinations(const Iface* f, int count, bool loopbackOnly, uint32_t* out);
void lan_buildAnnounce(uint8_t out[LAN_ANNOUNCE_SIZE], int port, int total, int joined, const char* name);
// One received datagram of `len` bytes (its whole length, even when longer than `data` holds)
// from `from`, heard at `now`.
void lan_take(const uint8_t* data, long len, uint32_t from, uint32_t now);
// Forgets games silent for more than 4,000 ms at `now`, then copies and sorts as lan_poll does.
int lan_list(lan_game* out, int max, uint32_t now);
// Empties the list.
void lan_forget(void);

// The platform's part.
// This PC's usable IPv4 addresses, in the system's order, at most max.
int lan_ifaces(Iface* out, int max);
// The computer's name, at most n - 1 characters.
void lan_computerName(char* out, int n);

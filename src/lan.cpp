// LAN discovery over the socket layer: the address choice, the announcer, and the search with its
// list of games heard. The list is a fixed array; datagrams are checked (length, magic, port) and
// names reduced to printable ASCII before anything is kept, and neither one sender nor one poll
// can take more than its share.
#include "lan.h"

#include <cstdio>
#include <cstring>

#include "sock.h"

// Lets PCs on a network find each other's games through small UDP datagrams. The announcing side
// calls lan_announce repeatedly; it opens its socket when needed and paces itself. The searching
// side calls lan_listen and then lan_poll, which hands waiting datagrams to lan_take and returns a
// sorted copy of the list from lan_list. Addresses are 32-bit numbers with the first octet in the
// top bits. The state is file-level and has no lock, so calls must not overlap between threads.
int lan_loopback_only = 0;
int lan_port = LAN_PORT;

static const uint8_t announceMagic[4] = {'Z', 'R', 'Q', ' '};

static SOCKET as = INVALID_SOCKET;  // the announcer
static SOCKET ls = INVALID_SOCKET;  // the search listener
static lan_game games[LAN_MAX_GAMES];
static int ngames = 0;

// The count wraps after about 49.7 days. Ages are unsigned differences and survive that: from
// 0xFFFFFFFB to 5 is 10 ms.
static uint32_t tick(void) { return (uint32_t)sock_millis(); }

// The module works whether or not online play started the sockets.
static void up(void) {
  static bool started = false;
  // A failed start leaves the flag false, so the next call tries again.
  if (!started) started = sock_startup();
}

int lan_addIface(Iface* list, int count, int max, uint32_t ip, int prefix, const char* description) {
  uint32_t first = ip >> 24;
  if (count >= max || first == 169 || first == 127) return count;
  if (prefix < 0) prefix = 0;
  if (prefix > 32) prefix = 32;
  Iface* f = &list[count];
  f->ip = ip;
  // Shifting a 32-bit value by 32 is undefined, hence the separate case for prefix 0. A prefix of
  // 24 gives 0xFFFFFF00.
  f->mask = prefix == 0 ? 0 : 0xFFFFFFFFu << (32 - prefix);
  f->radmin = (description && strstr(description, "Radmin")) || first == 26;
  return count + 1;
}

static bool isPrivate(uint32_t ip) {
  uint32_t a = ip >> 24, b = (ip >> 16) & 255;
  return a == 192 || a == 10 || (a == 172 && b >= 16 && b <= 31);
}

int lan_choose(const Iface* f, int count, char* out, int n, int* is_radmin) {
  if (is_radmin) *is_radmin = 0;
  if (count <= 0) {
    snprintf(out, (size_t)n, "127.0.0.1");
    return 0;
  }
  int pick = -1;
  // The order of preference is a Radmin address, then a private one, then simply the first. A hit
  // ends its loop and keeps the next from running.
  for (int i = 0; i < count && pick < 0; i++) {
    if (f[i].radmin) pick = i;
  }
  for (int i = 0; i < count && pick < 0; i++) {
    if (isPrivate(f[i].ip)) pick = i;
  }
  if (pick < 0) pick = 0;
  char text[16];
  sock_format(f[pick].ip, text, sizeof(text));
  snprintf(out, (size_t)n, "%s", text);
  if (is_radmin) *is_radmin = f[pick].radmin;
  return 1;
}

int lan_best_address(char* out, int n, int* is_radmin) {
  up();
  Iface f[LAN_MAX_IFACES];
  int count = lan_ifaces(f, LAN_MAX_IFACES);
  return lan_choose(f, count, out, n, is_radmin);
}

int lan_destinations(const Iface* f, int count, bool loopbackOnly, uint32_t* out) {
  if (loopbackOnly) {
    out[0] = SOCK_LOOPBACK;
    return 1;
  }
  int k = 0;
  out[k++] = 0xFFFFFFFF;
  for (int i = 0; i < count; i++) out[k++] = f[i].ip | ~f[i].mask;
  out[k++] = SOCK_LOOPBACK;
  return k;
}

void lan_buildAnnounce(uint8_t out[LAN_ANNOUNCE_SIZE], int port, int total, int joined, const char* name) {
  memset(out, 0, LAN_ANNOUNCE_SIZE);
  memcpy(out, announceMagic, sizeof(announceMagic));
  out[4] = (uint8_t)port;
  out[5] = (uint8_t)(port >> 8);
  out[6] = (uint8_t)total;
  out[7] = (uint8_t)joined;
  // At most 31 characters are copied; the memset above supplies the zero that ends a shorter name.
  for (int i = 0; i < 31 && name[i]; i++) out[8 + i] = (uint8_t)name[i];
}

void lan_announce(int port, int total, int joined) {
  static uint32_t last, lastScan;
  static Iface f[LAN_MAX_IFACES];
  static int c;
  static char name[32];
  uint32_t now = tick();
  // Callers may call at any rate, as this drops calls that come too early. Without a socket the
  // wait is skipped, so the first call, or one after lan_announce_stop, sends at once.
  if (as != INVALID_SOCKET && now - last < LAN_SEND_EVERY_MS) return;
  if (as == INVALID_SOCKET) {
    up();
    // In loopback-only mode the socket itself is bound to loopback, so nothing can leave the PC.
    as = sock_udpOpen(lan_loopback_only ? (uint32_t)SOCK_LOOPBACK : 0, 0, !lan_loopback_only);
    if (as == INVALID_SOCKET) return;
    lan_computerName(name, sizeof(name));
    c = lan_loopback_only ? 0 : lan_ifaces(f, LAN_MAX_IFACES);
    last = lastScan = now;
  } else {
    last = now;
    if (now - lastScan >= LAN_RESCAN_MS) {
      c = lan_loopback_only ? 0 : lan_ifaces(f, LAN_MAX_IFACES);
      lastScan = now;
    }
  }
  uint8_t msg[LAN_ANNOUNCE_SIZE];
  lan_buildAnnounce(msg, port, total, joined, name);
  uint32_t to[LAN_MAX_IFACES + 2];
  int k = lan_destinations(f, c, lan_loopback_only != 0, to);
  for (int i = 0; i < k; i++) sock_udpSend(as, to[i], (uint16_t)lan_port, msg, sizeof(msg));
}

void lan_announce_stop(void) {
  sock_close(as);
  as = INVALID_SOCKET;
}

int lan_listen(void) {
  up();
  if (ls != INVALID_SOCKET) return 0;
  ls = sock_udpOpen(lan_loopback_only ? (uint32_t)SOCK_LOOPBACK : 0, (uint16_t)lan_port, false);
  if (ls == INVALID_SOCKET) return -1;
  // A flood between two polls must leave room for a host's announcements.
  sock_setRecvBuffer(ls, LAN_RECV_BUFFER);
  ngames = 0;
  return 0;
}

void lan_listen_stop(void) {
  sock_close(ls);
  ls = INVALID_SOCKET;
}

void lan_forget(void) { ngames = 0; }

void lan_take(const uint8_t* data, long len, uint32_t from, uint32_t now) {
  if (len < LAN_ANNOUNCE_SIZE || len > LAN_DATAGRAM_MAX || memcmp(data, announceMagic, 4) != 0) return;
  int port = data[4] | data[5] << 8;
  if (port == 0) return;
  char addr[32];
  sock_format(from, addr, sizeof(addr));
  lan_game* g = nullptr;
  int fromHere = 0;
  for (int i = 0; i < ngames; i++) {
    if (strcmp(games[i].addr, addr) != 0) continue;
    fromHere++;
    if (games[i].port == port) g = &games[i];
  }
  // A game is known by sender address and port together. The two limits apply to new entries only,
  // so known games are still refreshed when the table is full.
  if (!g) {
    if (ngames >= LAN_MAX_GAMES || fromHere >= LAN_GAMES_PER_SOURCE) return;
    g = &games[ngames++];
  }
  snprintf(g->addr, sizeof(g->addr), "%s", addr);
  g->port = port;
  int k = 0;
  for (; k < 31 && data[8 + k]; k++) {
    uint8_t ch = data[8 + k];
    g->name[k] = ch >= 0x20 && ch < 0x7F ? (char)ch : '?';
  }
  g->name[k] = 0;
  g->total = data[6];
  g->joined = data[7];
  g->seen = now;
  g->radmin = (from >> 24) == 26;
}

static int rank(const lan_game* g) {
  if (g->radmin) return 0;
  return strncmp(g->addr, "127.", 4) == 0 ? 2 : 1;
}

static bool before(const lan_game* a, const lan_game* b) {
  int ra = rank(a), rb = rank(b);
  return ra < rb || (ra == rb && strcmp(a->addr, b->addr) < 0);
}

int lan_list(lan_game* out, int max, uint32_t now) {
  for (int k = 0; k < ngames;) {
    if (now - games[k].seen > LAN_FORGET_MS) {
      // The last entry fills the gap and k stays, so the moved entry is checked for its age too.
      games[k] = games[--ngames];
    } else {
      k++;
    }
  }
  int n = max < ngames ? max : ngames;
  if (n < 0) n = 0;
  for (int i = 0; i < n; i++) out[i] = games[i];
  // Sorts the caller's copy; the order within games is left alone.
  for (int i = 0; i + 1 < n; i++) {
    for (int j = i + 1; j < n; j++) {
      if (before(&out[j], &out[i])) {
        lan_game t = out[i];
        out[i] = out[j];
        out[j] = t;
      }
    }
  }
  return n;
}

int lan_poll(lan_game* out, int max) {
  if (ls != INVALID_SOCKET) {
    // Everything that has arrived, or a flood would hold the socket's buffer full and a host's
    // announcements would find no room; the time bound keeps a flood faster than this PC reads
    // from holding the caller.
    uint8_t buf[LAN_DATAGRAM_MAX];
    uint64_t end = sock_millis() + LAN_POLL_MS;
    for (;;) {
      uint32_t from = 0;
      long r = sock_udpRecv(ls, buf, sizeof(buf), &from);
      if (r < 0) break;
      lan_take(buf, r, from, tick());
      if (sock_millis() >= end) break;
    }
  }
  return lan_list(out, max, tick());
}

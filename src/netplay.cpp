// Online play over the socket layer: the host's listener and its piecewise reading of a guest's
// greeting, the guest's connection and state transfer, the lockstep input exchange with its RAM
// hashes, and the orderly close. Whatever the partner sends is checked before it is used: a header
// before anything is read or allocated, every length against the one its type has, every frame
// number against the frames the lockstep can be waiting for.
#include "netplay.h"

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <iterator>
#include <vector>

#include "checksum.h"
#include "lan.h"
#include "snes.h"

uint32_t net_rom_crc;
bool net_loopback_only;
NetLimits net_limits = {5000, 15000, 5000, 1000, 500, 500, 1000};

static const uint8_t helloMagic[8] = {'Z', 'R', 'Q', 'N', 'E', 'T', '0', '1'};
static const uint32_t emptySlot = 0xFFFFFFFF;
static const uint32_t inputSize = 6, hashSize = 8;
static const uint64_t longestGap = 250;  // a pause of our own longer than this does not count as waiting

static uint32_t le32(const uint8_t* p) { return p[0] | p[1] << 8 | p[2] << 16 | (uint32_t)p[3] << 24; }

static void put32(uint8_t* p, uint32_t v) {
  for (int i = 0; i < 4; i++) p[i] = (uint8_t)(v >> (8 * i));
}

static void reset(Net* n) {
  memset(n, 0, sizeof(*n));
  n->listen_sock = n->sock = n->greet_sock = INVALID_SOCKET;
}

bool net_startup(void) { return sock_startup(); }

bool net_parse_port(const char* text, int* port) {
  if (!text || !*text) return false;
  int v = 0;
  for (const char* c = text; *c; c++) {
    if (*c < '0' || *c > '9') return false;
    v = v * 10 + (*c - '0');
    if (v > 65535) return false;
  }
  if (v < 1) return false;
  *port = v;
  return true;
}

// One framed message, sent whole by the deadline; a short one in a single piece.
static bool send_msg(Net* n, SOCKET s, int type, const void* payload, uint32_t len, uint64_t deadline) {
  uint8_t small[NET_HEADER + 16];
  small[0] = (uint8_t)type;
  put32(small + 1, len);
  bool sent;
  if (len <= 16) {
    if (len) memcpy(small + NET_HEADER, payload, len);
    sent = sock_send(s, small, NET_HEADER + len, deadline) == (long)(NET_HEADER + len);
  } else {
    sent = sock_send(s, small, NET_HEADER, deadline) == NET_HEADER &&
           sock_send(s, payload, len, deadline) == (long)len;
  }
  if (sent) {
    n->bytes_sent += NET_HEADER + len;
    n->last_sent = sock_millis();
  }
  return sent;
}

// --- the host ---

bool net_host_listen(Net* n, int port, int delay) {
  reset(n);
  n->delay = delay;
  n->is_host = true;
  n->port = port;
  if (port < 1 || port > 65535) {
    printf("online: cannot listen on port %d: ports are 1 to 65535\n", port);
    return false;
  }
  if (delay < 1 || delay > NET_MAX_DELAY) {
    printf("online: cannot host with an input delay of %d frames: 1 to %d can be played\n", delay, NET_MAX_DELAY);
    return false;
  }
  SOCKET s = sock_listen(net_loopback_only ? (uint32_t)SOCK_LOOPBACK : 0, (uint16_t)port);
  if (s == INVALID_SOCKET) {
    printf("online: cannot listen on port %d (error %d)\n", port, sock_error());
    return false;
  }
  n->listen_sock = s;
  n->state = NET_HOST_WAITING;
  char me[16];  // a dotted IPv4 address
  lan_best_address(me, sizeof(me), nullptr);
  snprintf(n->wait_status, sizeof(n->wait_status), "hosting at %s:%d - waiting for player 2", me, port);
  snprintf(n->status, sizeof(n->status), "%s", n->wait_status);
  printf("online: hosting on port %d, waiting for player 2\n", port);
  return true;
}

// Reads what has arrived of the greeting: 0 still coming, 1 whole and good, -1 refused (*why).
static int read_greeting(Net* n, const char** why) {
  *why = "not this game";
  while (n->greet_len < (int)sizeof(n->greet)) {
    long r = sock_recv(n->greet_sock, n->greet + n->greet_len, sizeof(n->greet) - n->greet_len, 0);
    if (r == SOCK_AGAIN) break;
    if (r <= 0) return -1;
    n->greet_len += (int)r;
    // The header decides before any more is read: only a greeting of exactly its size is taken.
    if (n->greet_len >= NET_HEADER && (n->greet[0] != MSG_HELLO || le32(n->greet + 1) != NET_HELLO_SIZE)) return -1;
  }
  if (n->greet_len < (int)sizeof(n->greet)) return sock_millis() >= n->greet_deadline ? -1 : 0;
  if (memcmp(n->greet + NET_HEADER, helloMagic, sizeof(helloMagic)) != 0) return -1;
  if (le32(n->greet + NET_HEADER + 8) != net_rom_crc) {
    *why = "different ROM";
    return -1;
  }
  return 1;
}

static bool send_state(Net* n, SOCKET c, Snes* snes) {
  int size = snes_saveState(snes, nullptr);
  uint8_t* payload = (uint8_t*)malloc((size_t)size + 1);
  if (!payload) return false;
  payload[0] = (uint8_t)n->delay;
  snes_saveState(snes, payload + 1);
  bool sent = send_msg(n, c, MSG_STATE, payload, (uint32_t)size + 1, sock_millis() + net_limits.handshake);
  free(payload);
  return sent;
}

bool net_host_poll(Net* n, Snes* snes) {
  if (n->state == NET_PLAYING) return true;
  if (n->state != NET_HOST_WAITING) return false;
  lan_announce(n->port, 2, 1);
  if (n->greet_sock == INVALID_SOCKET) {
    SOCKET c = sock_accept(n->listen_sock, nullptr);
    if (c == INVALID_SOCKET) return false;
    n->greet_sock = c;
    n->greet_len = 0;
    n->greet_deadline = sock_millis() + net_limits.greeting;
  }
  const char* why;
  int greeting = read_greeting(n, &why);
  if (greeting == 0) return false;
  SOCKET c = n->greet_sock;
  n->greet_sock = INVALID_SOCKET;
  if (greeting < 0) {
    printf("online: rejected a connection (%s)\n", why);
    sock_close(c);
    return false;
  }
  if (!send_state(n, c, snes)) {
    printf("online: the game could not be sent to the new player in time; still waiting for player 2\n");
    sock_close(c);
    return false;
  }
  n->sock = c;
  net_begin_lockstep(n);
  return true;
}

// --- the guest ---

static bool state_size_fits(uint32_t len, uint32_t want) {
  if (len == want) return true;
  printf("online: the host's game state has %u bytes, this game's has %u (is it running this same ROM?)\n", len, want);
  return false;
}

bool net_take_state(Snes* snes, const uint8_t* payload, uint32_t len, int* delay) {
  uint32_t want = 1 + (uint32_t)snes_saveState(snes, nullptr);
  if (!state_size_fits(len, want)) return false;
  int d = payload[0];
  if (d < 1 || d > NET_MAX_DELAY) {
    printf("online: the host asked for an input delay of %d frames; 1 to %d can be played\n", d, NET_MAX_DELAY);
    return false;
  }
  // The peer's state goes onto a machine of our own first, which refuses it or brings every field
  // into range; only what that machine then holds reaches the running one.
  static Snes* scratch = nullptr;
  static const Snes* scratchOf = nullptr;
  if (!scratch || scratchOf != snes) {
    if (scratch) snes_free(scratch);
    scratch = snes_initLike(snes);
    scratchOf = snes;
  }
  std::vector<uint8_t> state(payload + 1, payload + len);
  if (!snes_loadState(scratch, state.data(), (int)state.size())) {
    printf("online: could not load the host's game state\n");
    return false;
  }
  snes_saveState(scratch, state.data());
  snes_loadState(snes, state.data(), (int)state.size());
  *delay = d;
  return true;
}

static void refuse_join(SOCKET s, const char* line) {
  printf("online: %s\n", line);
  sock_close(s);
}

bool net_join(Net* n, const char* address, Snes* snes, int timeout_ms) {
  reset(n);
  char host[256];
  snprintf(host, sizeof(host), "%s", address);
  const char* portText = "7845";  // a host's port unless it says otherwise
  char* colon = strrchr(host, ':');
  if (colon) {
    *colon = 0;
    portText = colon + 1;
  }
  int port = 0;
  if (!net_parse_port(portText, &port)) {
    printf("online: \"%s\" is not a port: ports are 1 to 65535\n", portText);
    return false;
  }
  uint32_t addr = 0;
  if (!host[0] || !sock_resolve(host, &addr)) {
    printf("online: cannot find %s\n", host);
    return false;
  }
  printf("online: connecting to %s:%s ...\n", host, portText);
  SOCKET s = sock_connect(addr, (uint16_t)port, sock_millis() + (uint64_t)(timeout_ms > 0 ? timeout_ms : 0));
  if (s == INVALID_SOCKET) {
    printf("online: no answer from %s:%s\n", host, portText);
    return false;
  }
  // One deadline for the whole handshake, however the host spreads its bytes.
  uint64_t deadline = sock_millis() + net_limits.handshake;
  uint8_t hello[NET_HELLO_SIZE];
  memcpy(hello, helloMagic, sizeof(helloMagic));
  put32(hello + 8, net_rom_crc);
  uint8_t head[NET_HEADER];
  static const char* const noGame = "the host did not send the game (is it running this same ROM?)";
  if (!send_msg(n, s, MSG_HELLO, hello, sizeof(hello), deadline) || !sock_recvAll(s, head, NET_HEADER, deadline) ||
      head[0] != MSG_STATE || le32(head + 1) <= 1) {
    refuse_join(s, noGame);
    return false;
  }
  uint32_t len = le32(head + 1);
  if (!state_size_fits(len, 1 + (uint32_t)snes_saveState(snes, nullptr))) {
    sock_close(s);
    return false;
  }
  uint8_t* payload = (uint8_t*)malloc(len);
  if (!payload) {
    refuse_join(s, "no memory for the host's game state");
    return false;
  }
  int delay = 0;
  bool taken = sock_recvAll(s, payload, len, deadline);
  if (!taken) printf("online: %s\n", noGame);
  taken = taken && net_take_state(snes, payload, len, &delay);
  free(payload);
  if (!taken) {
    sock_close(s);
    return false;
  }
  n->sock = s;
  n->is_host = false;
  n->delay = delay;
  net_begin_lockstep(n);
  return true;
}

// --- lockstep ---

void net_begin_lockstep(Net* n) {
  n->state = NET_PLAYING;
  n->frame = 0;
  n->rx_len = 0;
  n->desyncs = 0;
  n->waited_ms = n->wait_asked = n->stalled_since = 0;
  n->partner_paused = false;
  for (int i = 0; i < 256; i++) n->have_remote[i] = false;
  for (int i = 0; i < 64; i++) n->my_hash_frame[i] = n->their_hash_frame[i] = emptySlot;
  for (int f = 0; f < n->delay; f++) {
    n->local[f & 255] = n->remote[f & 255] = 0;
    n->have_remote[f & 255] = true;
  }
  n->sent_upto = (uint32_t)n->delay;
  if (n->is_host) lan_announce_stop();
  int player = n->is_host ? 1 : 2;
  snprintf(n->status, sizeof(n->status), "online %s - player %d", n->is_host ? "host" : "guest", player);
  printf("online: connected, playing as player %d (input delay %d frames)\n", player, n->delay);
}

// After the last message: no more sending, and what the partner still says is read until it closes
// or the time is up, so that closing with unread bytes does not reset the connection before that
// message lands. A deadline of now reads what has arrived without waiting.
static void drain(SOCKET s, uint64_t deadline) {
  uint8_t junk[4096];
  while (sock_recv(s, junk, sizeof(junk), deadline) > 0 && sock_millis() <= deadline) {
  }
}

static void lose(Net* n, const char* why) {
  if (n->state == NET_PLAYING) printf("online: connection lost (%s) - continuing single-player\n", why);
  sock_close(n->sock);
  n->sock = INVALID_SOCKET;
  n->rx_len = 0;
  if (n->is_host && n->listen_sock != INVALID_SOCKET) {
    n->state = NET_HOST_WAITING;
    snprintf(n->status, sizeof(n->status), "partner left - %s", n->wait_status);
  } else {
    n->state = NET_LOST;
    snprintf(n->status, sizeof(n->status), "partner disconnected");
  }
}

// A loss for a reason of this side's own: the partner is told which before the connection closes,
// at once or not at all (it may not be reading).
static void drop(Net* n, NetDrop code, const char* why) {
  uint8_t reason = (uint8_t)code;
  uint64_t now = sock_millis();
  if (send_msg(n, n->sock, MSG_DROP, &reason, 1, now)) {
    sock_shutdownSend(n->sock);
    drain(n->sock, now);
  }
  lose(n, why);
}

// The partner's line for a drop notice; a code this build does not know gets the first.
static const char* const dropLines[] = {
    "partner dropped this PC",
    "partner stopped waiting for this PC's input",  // NET_DROP_SILENCE
    "partner refused what this PC sent",            // NET_DROP_REFUSED
};

// Takes the whole messages at the front of rx. A conforming partner sends nothing longer than a
// hash in lockstep, so a longer header ends the game at once instead of filling the buffer.
static void parse(Net* n) {
  int at = 0;
  while (n->rx_len - at >= NET_HEADER) {
    const uint8_t* m = n->rx + at;
    uint32_t len = le32(m + 1);
    if (m[0] == MSG_BYE) {
      lose(n, "partner left");
      return;
    }
    // The header alone decides: each message its own length, and none longer than a hash.
    if ((m[0] == MSG_INPUT && len != inputSize) || (m[0] == MSG_HASH && len != hashSize)) {
      drop(n, NET_DROP_REFUSED, "partner sent a broken message");
      return;
    }
    if (len > hashSize) {
      drop(n, NET_DROP_REFUSED, "partner sent a message no game sends");
      return;
    }
    if ((uint32_t)(n->rx_len - at - NET_HEADER) < len) break;
    const uint8_t* p = m + NET_HEADER;
    if (m[0] == MSG_INPUT) {
      // Frames frame .. frame + 2D + 1 are all a partner in step can be sending.
      uint32_t f = le32(p);
      if (f - n->frame >= 2 * (uint32_t)n->delay + 2) {
        char why[96];
        snprintf(why, sizeof(why), "partner sent input for frame %u while at frame %u", f, n->frame);
        drop(n, NET_DROP_REFUSED, why);
        return;
      }
      n->remote[f & 255] = (uint16_t)(p[4] | p[5] << 8);
      n->have_remote[f & 255] = true;
      n->partner_paused = false;
    } else if (m[0] == MSG_HASH) {
      uint32_t f = le32(p);
      uint32_t slot = (f / NET_HASH_EVERY) & 63;
      n->their_hash_frame[slot] = f;
      n->their_hash[slot] = le32(p + 4);
    } else if (m[0] == MSG_STILL) {
      n->partner_paused = true;
    } else if (m[0] == MSG_DROP) {
      unsigned code = len ? p[0] : 0;
      lose(n, dropLines[code < std::size(dropLines) ? code : 0]);
      return;
    }
    at += NET_HEADER + (int)len;
  }
  memmove(n->rx, n->rx + at, (size_t)(n->rx_len - at));
  n->rx_len -= at;
}

// Any bytes from the partner show that it is there: its silence is counted from them on.
static void heard(Net* n) { n->waited_ms = n->wait_asked = 0; }

void net_receive(Net* n, const uint8_t* data, int len) {
  if (n->state != NET_PLAYING || len <= 0) return;
  heard(n);
  if (len > NET_RX_SIZE - n->rx_len) {
    drop(n, NET_DROP_REFUSED, "receive buffer full");
    return;
  }
  memcpy(n->rx + n->rx_len, data, (size_t)len);
  n->rx_len += len;
  parse(n);
}

// Everything the socket holds now, then the parse; a full buffer is parsed to make room first (a
// partner whose game stood still for long sends many small messages). What came before the end of
// the stream is parsed first, so a BYE or a drop notice that arrives with it says why it ended.
static void pump(Net* n) {
  for (;;) {
    if (n->rx_len == NET_RX_SIZE) {
      parse(n);
      if (n->state != NET_PLAYING) return;
      if (n->rx_len == NET_RX_SIZE) {
        drop(n, NET_DROP_REFUSED, "receive buffer full");
        return;
      }
    }
    long r = sock_recv(n->sock, n->rx + n->rx_len, (size_t)(NET_RX_SIZE - n->rx_len), 0);
    if (r == SOCK_AGAIN) break;
    if (r <= 0) {
      parse(n);
      if (n->state == NET_PLAYING) lose(n, r == 0 ? "the connection closed without a goodbye" : "network error");
      return;
    }
    heard(n);
    n->rx_len += (int)r;
  }
  parse(n);
}

bool net_next_frame(Net* n, uint16_t local_buttons, uint16_t* p1, uint16_t* p2) {
  if (n->state != NET_PLAYING) return false;
  pump(n);
  if (n->state != NET_PLAYING) return false;
  if (n->frame + (uint32_t)n->delay >= n->sent_upto) {
    uint32_t f = n->sent_upto++;
    n->local[f & 255] = local_buttons;
    uint8_t p[inputSize];
    put32(p, f);
    p[4] = (uint8_t)local_buttons;
    p[5] = (uint8_t)(local_buttons >> 8);
    if (!send_msg(n, n->sock, MSG_INPUT, p, sizeof(p), sock_millis() + net_limits.send)) {
      lose(n, "send failed");
      return false;
    }
  }
  uint32_t slot = n->frame & 255;
  uint64_t now = sock_millis();
  if (!n->have_remote[slot]) {
    // Only time spent asking counts: a pause of this PC's own loop is not the partner's silence.
    if (n->wait_asked) n->waited_ms += now - n->wait_asked < longestGap ? now - n->wait_asked : longestGap;
    n->wait_asked = now;
    if (!n->stalled_since) n->stalled_since = now;
    if (n->waited_ms > (uint64_t)net_limits.silence) {
      char why[64];
      snprintf(why, sizeof(why), "no input from the partner for %d ms", net_limits.silence);
      drop(n, NET_DROP_SILENCE, why);
    }
    return false;
  }
  if (n->stalled_since && now - n->stalled_since >= (uint64_t)net_limits.shown_wait) {
    printf("online: waited %.1f s for player %d; going on at lockstep frame %u\n",
           (double)(now - n->stalled_since) / 1000.0, n->is_host ? 2 : 1, n->frame);
  }
  n->waited_ms = n->wait_asked = n->stalled_since = 0;
  uint16_t mine = n->local[slot], theirs = n->remote[slot];
  n->have_remote[slot] = false;
  *p1 = n->is_host ? mine : theirs;
  *p2 = n->is_host ? theirs : mine;
  n->frame++;
  return true;
}

void net_after_frame(Net* n, Snes* snes) {
  if (n->state != NET_PLAYING) return;
  uint32_t f = n->frame - 1;
  if (f % NET_HASH_EVERY == 0) {
    uint32_t h = fnv1a(snes->ram, sizeof(snes->ram));
    uint32_t slot = (f / NET_HASH_EVERY) & 63;
    n->my_hash_frame[slot] = f;
    n->my_hash[slot] = h;
    uint8_t p[hashSize];
    put32(p, f);
    put32(p + 4, h);
    if (!send_msg(n, n->sock, MSG_HASH, p, sizeof(p), sock_millis() + net_limits.send)) {
      lose(n, "send failed");
      return;
    }
  }
  for (int i = 0; i < 64; i++) {
    if (n->my_hash_frame[i] == emptySlot || n->my_hash_frame[i] != n->their_hash_frame[i]) continue;
    if (n->my_hash[i] != n->their_hash[i]) {
      n->desyncs++;
      printf("online: DESYNC at frame %u (game RAM differs between the two PCs)\n", n->my_hash_frame[i]);
      snprintf(n->status, sizeof(n->status), "online - DESYNC at frame %u", n->my_hash_frame[i]);
    }
    n->my_hash_frame[i] = n->their_hash_frame[i] = emptySlot;
  }
}

void net_keep_partner(Net* n) {
  if (n->state != NET_PLAYING) return;
  uint64_t now = sock_millis();
  if (now - n->last_sent < (uint64_t)net_limits.still) return;
  // This side's loop stands still: the message goes now or the connection is broken.
  if (!send_msg(n, n->sock, MSG_STILL, nullptr, 0, now)) lose(n, "send failed");
}

void net_describe(const Net* n, char* out, size_t size) {
  bool paused = n->partner_paused;
  bool waiting = n->state == NET_PLAYING && n->stalled_since &&
                 (paused || sock_millis() - n->stalled_since >= (uint64_t)net_limits.shown_wait);
  if (!waiting) {
    snprintf(out, size, "%s", n->status);
    return;
  }
  snprintf(out, size, "%s - waiting for player %d%s", n->status, n->is_host ? 2 : 1,
           paused ? " (its game is paused)" : "");
}

void net_close(Net* n) {
  // A zeroed record holds no socket (its zeros are not sockets of ours).
  if (n->state != NET_OFF) {
    if (n->sock != INVALID_SOCKET && n->state == NET_PLAYING) {
      uint64_t now = sock_millis();
      send_msg(n, n->sock, MSG_BYE, nullptr, 0, now + net_limits.send);
      sock_shutdownSend(n->sock);
      drain(n->sock, now + net_limits.send + net_limits.drain);
    }
    sock_close(n->sock);
    sock_close(n->greet_sock);
    sock_close(n->listen_sock);
  }
  n->state = NET_OFF;
  n->sock = n->listen_sock = n->greet_sock = INVALID_SOCKET;
  lan_announce_stop();
}

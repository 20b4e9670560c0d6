// The sockets of online play and discovery over BSD sockets: non-blocking, close-on-exec, no
// SIGPIPE, interrupted calls retried, and every wait a poll on what is left of its deadline.
#include <arpa/inet.h>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <ctime>
#include <fcntl.h>
#include <netdb.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include "sock.h"
#include "sock_addr.h"

// Carries TCP streams and UDP datagrams over non-blocking descriptors. Stream calls try the
// operation first and go to waitFor only when the system would block, so data or buffer space
// already there is used even after the deadline. Deadlines are absolute times on the sock_millis
// clock, which lets one deadline cover several partial transfers. Accepting and the datagram calls
// take no deadline and return at once. No state is kept here besides errno, which sock_error
// reads, so it must be asked before another call changes it.
bool sock_startup(void) { return true; }
void sock_cleanup(void) {}

int sock_error(void) { return errno; }

bool sock_lookup(const char* host, uint32_t* addr) {
  addrinfo hints;
  memset(&hints, 0, sizeof(hints));
  hints.ai_family = AF_INET;
  hints.ai_socktype = SOCK_STREAM;
  addrinfo* found = nullptr;
  if (getaddrinfo(host, nullptr, &hints, &found) != 0 || !found) return false;
  *addr = ntohl(((sockaddr_in*)found->ai_addr)->sin_addr.s_addr);
  freeaddrinfo(found);
  return true;
}

// Closes a socket that failed to be set up, keeping the code of the failure for sock_error.
static void closeKeepingError(SOCKET s) {
  // close may overwrite errno, so the code of the failed bind or listen is put back afterwards.
  int err = errno;
  close(s);
  errno = err;
}

uint64_t sock_millis(void) {
  timespec t;
  clock_gettime(CLOCK_MONOTONIC, &t);
  return (uint64_t)t.tv_sec * 1000 + (uint64_t)t.tv_nsec / 1000000;
}

// 1 ready, 0 the deadline passed, -1 an error.
static int waitFor(SOCKET s, short events, uint64_t deadline) {
  for (;;) {
    uint64_t now = sock_millis();
    // Testing deadline > now first keeps the unsigned subtraction from wrapping. With deadline
    // 5000 and now 4800 poll waits 200 ms; at 5000 or later it gets 0 and only checks.
    int timeout = deadline > now ? (int)(deadline - now < 0x7FFFFFFF ? deadline - now : 0x7FFFFFFF) : 0;
    pollfd p = {s, events, 0};
    int r = poll(&p, 1, timeout);
    // The retry reads the clock again, so repeated signals cannot stretch the wait past the
    // deadline.
    if (r < 0 && errno == EINTR) continue;
    if (r < 0) return -1;
    // poll also returns above 0 for an error or hang-up, so 1 means only that the next socket call
    // will not block; that call reports what happened.
    return r > 0 ? 1 : 0;
  }
}

// Turns off Nagle's algorithm, which could hold back small packets until earlier ones are
// acknowledged.
static void noDelay(SOCKET s) {
  int one = 1;
  setsockopt(s, IPPROTO_TCP, TCP_NODELAY, &one, sizeof(one));
}

SOCKET sock_listen(uint32_t addr, uint16_t port) {
  SOCKET s = socket(AF_INET, SOCK_STREAM | SOCK_NONBLOCK | SOCK_CLOEXEC, 0);
  if (s < 0) return INVALID_SOCKET;
  // A port left in TIME_WAIT by the last game may be taken again at once.
  int one = 1;
  setsockopt(s, SOL_SOCKET, SO_REUSEADDR, &one, sizeof(one));
  sockaddr_in sa = sock_address(addr, port);
  // Room for the connections that arrive between two polls of the host, which takes them all.
  if (bind(s, (sockaddr*)&sa, sizeof(sa)) != 0 || listen(s, 16) != 0) {
    closeKeepingError(s);
    return INVALID_SOCKET;
  }
  return s;
}

SOCKET sock_accept(SOCKET listener, uint32_t* peer) {
  for (;;) {
    sockaddr_in sa;
    socklen_t len = sizeof(sa);
    // accept4 sets both flags on the new socket itself, because on Linux it does not inherit them
    // from the listener.
    SOCKET s = accept4(listener, (sockaddr*)&sa, &len, SOCK_NONBLOCK | SOCK_CLOEXEC);
    if (s < 0 && errno == EINTR) continue;
    if (s < 0) return INVALID_SOCKET;
    if (peer) *peer = ntohl(sa.sin_addr.s_addr);
    noDelay(s);
    return s;
  }
}

SOCKET sock_connect(uint32_t addr, uint16_t port, uint64_t deadline) {
  SOCKET s = socket(AF_INET, SOCK_STREAM | SOCK_NONBLOCK | SOCK_CLOEXEC, 0);
  if (s < 0) return INVALID_SOCKET;
  sockaddr_in sa = sock_address(addr, port);
  int r;
  do {
    r = connect(s, (sockaddr*)&sa, sizeof(sa));
  } while (r != 0 && errno == EINTR);
  // EINPROGRESS is the normal answer of a non-blocking connect: the handshake goes on and is
  // awaited below.
  if (r != 0 && errno != EINPROGRESS) {
    close(s);
    return INVALID_SOCKET;
  }
  if (r != 0) {
    // A refused connection also reads as writable: SO_ERROR tells which it was.
    int err = 0;
    socklen_t len = sizeof(err);
    if (waitFor(s, POLLOUT, deadline) != 1 || getsockopt(s, SOL_SOCKET, SO_ERROR, &err, &len) != 0 || err != 0) {
      close(s);
      return INVALID_SOCKET;
    }
  }
  noDelay(s);
  return s;
}

int sock_waitWritable(SOCKET s, uint64_t deadline) { return waitFor(s, POLLOUT, deadline); }

long sock_sendSome(SOCKET s, const void* data, size_t n) {
  const char* p = (const char*)data;
  size_t done = 0;
  while (done < n) {
    ssize_t r = send(s, p + done, n - done, MSG_NOSIGNAL);
    if (r > 0) {
      done += (size_t)r;
    } else if (r < 0 && errno == EINTR) {
      continue;
    } else if (r < 0 && (errno == EAGAIN || errno == EWOULDBLOCK)) {
      break;
    } else {
      return -1;
    }
  }
  return (long)done;
}

long sock_recv(SOCKET s, void* data, size_t n, uint64_t deadline) {
  for (;;) {
    ssize_t r = recv(s, data, n, 0);
    if (r >= 0) return (long)r;
    if (errno == EINTR) continue;
    if (errno != EAGAIN && errno != EWOULDBLOCK) return -1;
    int w = waitFor(s, POLLIN, deadline);
    if (w < 0) return -1;
    // Only an empty queue at the deadline gives SOCK_AGAIN; a closed stream has already returned 0
    // above.
    if (w == 0) return SOCK_AGAIN;
  }
}

void sock_shutdownSend(SOCKET s) {
  if (s != INVALID_SOCKET) shutdown(s, SHUT_WR);
}

void sock_close(SOCKET s) {
  if (s != INVALID_SOCKET) close(s);
}

SOCKET sock_udpOpen(uint32_t addr, uint16_t port, bool broadcast) {
  SOCKET s = socket(AF_INET, SOCK_DGRAM | SOCK_NONBLOCK | SOCK_CLOEXEC, 0);
  if (s < 0) return INVALID_SOCKET;
  int one = 1;
  if (broadcast) setsockopt(s, SOL_SOCKET, SO_BROADCAST, &one, sizeof(one));
  sockaddr_in sa = sock_address(addr, port);
  if (bind(s, (sockaddr*)&sa, sizeof(sa)) != 0) {
    closeKeepingError(s);
    return INVALID_SOCKET;
  }
  return s;
}

bool sock_udpSend(SOCKET s, uint32_t addr, uint16_t port, const void* data, size_t n) {
  sockaddr_in sa = sock_address(addr, port);
  ssize_t r;
  do {
    r = sendto(s, data, n, MSG_NOSIGNAL, (sockaddr*)&sa, sizeof(sa));
  } while (r < 0 && errno == EINTR);
  // There is no wait for buffer space: a datagram that cannot be queued now gives false.
  return r == (ssize_t)n;
}

long sock_udpRecv(SOCKET s, void* data, size_t n, uint32_t* from) {
  for (;;) {
    sockaddr_in sa;
    socklen_t len = sizeof(sa);
    // MSG_TRUNC: the datagram's whole length, as Windows tells it by an error.
    ssize_t r = recvfrom(s, data, n, MSG_TRUNC, (sockaddr*)&sa, &len);
    if (r < 0 && errno == EINTR) continue;
    if (r < 0) return errno == EAGAIN || errno == EWOULDBLOCK ? SOCK_AGAIN : -1;
    if (from) *from = ntohl(sa.sin_addr.s_addr);
    // A 100-byte datagram read into a 32-byte buffer returns 100 with 32 bytes stored, so callers
    // must compare the result with n before using it as a length.
    return (long)r;
  }
}

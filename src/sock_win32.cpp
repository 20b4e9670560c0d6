// The sockets of online play and discovery over Winsock 2.2: non-blocking, not inherited by
// programs we start, an exclusive listener, and every wait a poll on what is left of its deadline.
#include "win32.h"

#include <cstdio>
#include <cstring>

#include "files.h"
#include "sock.h"
#include "sock_addr.h"

bool sock_startup(void) {
  WSADATA data;
  return WSAStartup(MAKEWORD(2, 2), &data) == 0;
}

void sock_cleanup(void) { WSACleanup(); }

int sock_error(void) { return WSAGetLastError(); }

// The narrow getaddrinfo would read the name in the ANSI code page.
bool sock_lookup(const char* host, uint32_t* addr) {
  wchar_t name[256];
  if (!file_wide(host, name, sizeof(name) / sizeof(name[0]))) return false;
  ADDRINFOW hints;
  memset(&hints, 0, sizeof(hints));
  hints.ai_family = AF_INET;
  hints.ai_socktype = SOCK_STREAM;
  ADDRINFOW* found = nullptr;
  if (GetAddrInfoW(name, nullptr, &hints, &found) != 0 || !found) return false;
  *addr = ntohl(((sockaddr_in*)found->ai_addr)->sin_addr.s_addr);
  FreeAddrInfoW(found);
  return true;
}

// Closes a socket that failed to be set up, keeping the code of the failure for sock_error.
static void closeKeepingError(SOCKET s) {
  int err = WSAGetLastError();
  closesocket(s);
  WSASetLastError(err);
}

uint64_t sock_millis(void) { return GetTickCount64(); }

static int remaining(uint64_t deadline) {
  uint64_t now = sock_millis();
  if (deadline <= now) return 0;
  return deadline - now < 0x7FFFFFFF ? (int)(deadline - now) : 0x7FFFFFFF;
}

// 1 ready, 0 the deadline passed, -1 an error.
static int waitFor(SOCKET s, short events, uint64_t deadline) {
  WSAPOLLFD p = {s, events, 0};
  int r = WSAPoll(&p, 1, remaining(deadline));
  if (r == SOCKET_ERROR) return -1;
  return r > 0 ? 1 : 0;
}

// Non-blocking, and kept from programs this one starts.
static SOCKET newSocket(int type, int protocol) {
  SOCKET s = socket(AF_INET, type, protocol);
  if (s == INVALID_SOCKET) return s;
  u_long on = 1;
  ioctlsocket(s, FIONBIO, &on);
  SetHandleInformation((HANDLE)s, HANDLE_FLAG_INHERIT, 0);
  return s;
}

static void noDelay(SOCKET s) {
  BOOL one = TRUE;
  setsockopt(s, IPPROTO_TCP, TCP_NODELAY, (const char*)&one, sizeof(one));
}

SOCKET sock_listen(uint32_t addr, uint16_t port) {
  SOCKET s = newSocket(SOCK_STREAM, IPPROTO_TCP);
  if (s == INVALID_SOCKET) return s;
  // Another program cannot take over the port while a game listens on it.
  BOOL one = TRUE;
  setsockopt(s, SOL_SOCKET, SO_EXCLUSIVEADDRUSE, (const char*)&one, sizeof(one));
  sockaddr_in sa = sock_address(addr, port);
  // Room for the connections that arrive between two polls of the host, which takes them all.
  if (bind(s, (sockaddr*)&sa, sizeof(sa)) != 0 || listen(s, 16) != 0) {
    closeKeepingError(s);
    return INVALID_SOCKET;
  }
  return s;
}

SOCKET sock_accept(SOCKET listener, uint32_t* peer) {
  sockaddr_in sa;
  int len = sizeof(sa);
  SOCKET s = accept(listener, (sockaddr*)&sa, &len);
  if (s == INVALID_SOCKET) return s;
  u_long on = 1;
  ioctlsocket(s, FIONBIO, &on);
  SetHandleInformation((HANDLE)s, HANDLE_FLAG_INHERIT, 0);
  if (peer) *peer = ntohl(sa.sin_addr.s_addr);
  noDelay(s);
  return s;
}

SOCKET sock_connect(uint32_t addr, uint16_t port, uint64_t deadline) {
  SOCKET s = newSocket(SOCK_STREAM, IPPROTO_TCP);
  if (s == INVALID_SOCKET) return s;
  sockaddr_in sa = sock_address(addr, port);
  if (connect(s, (sockaddr*)&sa, sizeof(sa)) != 0) {
    if (WSAGetLastError() != WSAEWOULDBLOCK) {
      closesocket(s);
      return INVALID_SOCKET;
    }
    // select, not WSAPoll: older Windows never reports a refused connection to WSAPoll.
    fd_set writable, failed;
    FD_ZERO(&writable);
    FD_ZERO(&failed);
    FD_SET(s, &writable);
    FD_SET(s, &failed);
    int ms = remaining(deadline);
    timeval tv = {ms / 1000, (ms % 1000) * 1000};
    int r = select(0, nullptr, &writable, &failed, &tv);
    int err = 0;
    int len = sizeof(err);
    if (r <= 0 || FD_ISSET(s, &failed) || getsockopt(s, SOL_SOCKET, SO_ERROR, (char*)&err, &len) != 0 || err != 0) {
      closesocket(s);
      return INVALID_SOCKET;
    }
  }
  noDelay(s);
  return s;
}

int sock_waitWritable(SOCKET s, uint64_t deadline) { return waitFor(s, POLLWRNORM, deadline); }

long sock_sendSome(SOCKET s, const void* data, size_t n) {
  const char* p = (const char*)data;
  size_t done = 0;
  while (done < n) {
    int chunk = n - done < 0x10000000 ? (int)(n - done) : 0x10000000;
    int r = send(s, p + done, chunk, 0);
    if (r > 0) {
      done += (size_t)r;
    } else if (r == SOCKET_ERROR && WSAGetLastError() == WSAEWOULDBLOCK) {
      break;
    } else {
      return -1;
    }
  }
  return (long)done;
}

long sock_recv(SOCKET s, void* data, size_t n, uint64_t deadline) {
  int want = n < 0x10000000 ? (int)n : 0x10000000;
  for (;;) {
    int r = recv(s, (char*)data, want, 0);
    if (r >= 0) return r;
    if (WSAGetLastError() != WSAEWOULDBLOCK) return -1;
    int w = waitFor(s, POLLRDNORM, deadline);
    if (w < 0) return -1;
    if (w == 0) return SOCK_AGAIN;
  }
}

void sock_shutdownSend(SOCKET s) {
  if (s != INVALID_SOCKET) shutdown(s, SD_SEND);
}

void sock_close(SOCKET s) {
  if (s != INVALID_SOCKET) closesocket(s);
}

SOCKET sock_udpOpen(uint32_t addr, uint16_t port, bool broadcast) {
  SOCKET s = newSocket(SOCK_DGRAM, IPPROTO_UDP);
  if (s == INVALID_SOCKET) return s;
  BOOL one = TRUE;
  if (broadcast) setsockopt(s, SOL_SOCKET, SO_BROADCAST, (const char*)&one, sizeof(one));
  // Two programs cannot both listen for the same announcements.
  setsockopt(s, SOL_SOCKET, SO_EXCLUSIVEADDRUSE, (const char*)&one, sizeof(one));
  sockaddr_in sa = sock_address(addr, port);
  if (bind(s, (sockaddr*)&sa, sizeof(sa)) != 0) {
    closeKeepingError(s);
    return INVALID_SOCKET;
  }
  return s;
}

bool sock_udpSend(SOCKET s, uint32_t addr, uint16_t port, const void* data, size_t n) {
  sockaddr_in sa = sock_address(addr, port);
  return sendto(s, (const char*)data, (int)n, 0, (sockaddr*)&sa, sizeof(sa)) == (int)n;
}

long sock_udpRecv(SOCKET s, void* data, size_t n, uint32_t* from) {
  sockaddr_in sa;
  int len = sizeof(sa);
  int r = recvfrom(s, (char*)data, (int)n, 0, (sockaddr*)&sa, &len);
  if (r == SOCKET_ERROR) {
    int err = WSAGetLastError();
    if (err == WSAEWOULDBLOCK) return SOCK_AGAIN;
    // The datagram was longer than the buffer; the rest is gone, as on the other platforms.
    if (err != WSAEMSGSIZE) return -1;
    r = (int)n + 1;
  }
  if (from) *from = ntohl(sa.sin_addr.s_addr);
  return r;
}

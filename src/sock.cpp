// What both bodies of the socket layer share: socket addresses, names and their text, whole sends
// and whole receives, the size of a receive buffer.
#ifdef _WIN32
#include "win32.h"
#else
#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#endif

#include <cstdio>
#include <cstring>

#include "sock.h"
#include "sock_addr.h"

sockaddr_in sock_address(uint32_t addr, uint16_t port) {
  sockaddr_in sa;
  // Clears the padding in sin_zero too, so no stack bytes reach the system calls.
  memset(&sa, 0, sizeof(sa));
  sa.sin_family = AF_INET;
  sa.sin_addr.s_addr = htonl(addr);
  sa.sin_port = htons(port);
  return sa;
}

bool sock_resolve(const char* host, uint32_t* addr) {
  in_addr a;
  // Dotted text is settled here without a name lookup; when both ways fail, *addr keeps its old
  // value.
  if (inet_pton(AF_INET, host, &a) == 1) {
    *addr = ntohl(a.s_addr);
    return true;
  }
  return sock_lookup(host, addr);
}

void sock_format(uint32_t addr, char* out, size_t n) {
  // The top byte comes first: 0x7F000001 gives 127.0.0.1.
  snprintf(out, n, "%u.%u.%u.%u", addr >> 24, (addr >> 16) & 255, (addr >> 8) & 255, addr & 255);
}

long sock_send(SOCKET s, const void* data, size_t n, uint64_t deadline) {
  size_t done = 0;
  while (done < n) {
    long r = sock_sendSome(s, (const char*)data + done, n - done);
    if (r < 0) return -1;
    done += (size_t)r;
    // Waits only while bytes remain, so a finished send succeeds even past the deadline. After -1,
    // part of the data may already be sent.
    if (done < n && sock_waitWritable(s, deadline) != 1) return -1;
  }
  return (long)n;
}

void sock_setRecvBuffer(SOCKET s, int bytes) {
  setsockopt(s, SOL_SOCKET, SO_RCVBUF, (const char*)&bytes, sizeof(bytes));
}

bool sock_recvAll(SOCKET s, void* data, size_t n, uint64_t deadline) {
  size_t got = 0;
  while (got < n) {
    long r = sock_recv(s, (uint8_t*)data + got, n - got, deadline);
    // Covers a close (0), an error (-1) and SOCK_AGAIN (-2); bytes already read stay consumed.
    if (r <= 0) return false;
    got += (size_t)r;
  }
  return true;
}

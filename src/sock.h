// Sockets for online play and discovery: IPv4 TCP streams and UDP datagrams, all non-blocking,
// every wait bounded by a deadline on the clock of sock_millis. Addresses are IPv4 in host byte
// order. One body per platform: sock_posix.cpp (BSD sockets), sock_win32.cpp (Winsock 2.2).
#pragma once
#include <cstddef>
#include <cstdint>

#ifdef _WIN32
typedef uintptr_t SOCKET;  // Winsock's own type
#ifndef INVALID_SOCKET
#define INVALID_SOCKET (SOCKET)(~0)
#endif
#else
typedef int SOCKET;
#define INVALID_SOCKET (-1)
#endif

enum {
  SOCK_AGAIN = -2,  // nothing arrived, or nothing could be sent, before the deadline
  SOCK_LOOPBACK = 0x7F000001,
};

// Networking up (Winsock 2.2 on Windows); false when it cannot start.
bool sock_startup(void);
void sock_cleanup(void);
// The system's code for why the last socket call failed (errno, or WSAGetLastError).
int sock_error(void);
// Milliseconds of a monotonic clock: the base of every deadline.
uint64_t sock_millis(void);

// Dotted IPv4 text or a host name to an address.
bool sock_resolve(const char* host, uint32_t* addr);
// Address as dotted text, in at least 16 bytes.
void sock_format(uint32_t addr, char* out, size_t n);

// A TCP listener on addr:port (0 = every interface); INVALID_SOCKET when the port is taken.
SOCKET sock_listen(uint32_t addr, uint16_t port);
// A waiting connection, or INVALID_SOCKET when none is there now.
SOCKET sock_accept(SOCKET listener, uint32_t* peer);
// A TCP connection to addr:port made by the deadline; INVALID_SOCKET when refused, unreachable or late.
SOCKET sock_connect(uint32_t addr, uint16_t port, uint64_t deadline);
// Sends all n bytes by the deadline: n, or -1 on an error or a deadline passed.
long sock_send(SOCKET s, const void* data, size_t n, uint64_t deadline);
// Sends what the socket takes now, without waiting: the count (0 when it takes nothing), or -1 on
// an error.
long sock_sendSome(SOCKET s, const void* data, size_t n);
// What arrived, at most n bytes, waiting until the deadline for the first: > 0 the count, 0 the
// partner closed the connection, -1 an error, SOCK_AGAIN nothing by the deadline.
long sock_recv(SOCKET s, void* data, size_t n, uint64_t deadline);
// Exactly n bytes by the deadline; false when the partner closed, an error came or time ran out.
bool sock_recvAll(SOCKET s, void* data, size_t n, uint64_t deadline);
// No more sending: the partner reads the end of the stream after what was sent.
void sock_shutdownSend(SOCKET s);
void sock_close(SOCKET s);

// A UDP socket bound to addr:port (port 0: any port), sending broadcasts when asked; INVALID_SOCKET
// when the port is taken.
SOCKET sock_udpOpen(uint32_t addr, uint16_t port, bool broadcast);
bool sock_udpSend(SOCKET s, uint32_t addr, uint16_t port, const void* data, size_t n);
// The next waiting datagram: its whole length (more than n when it was longer than the buffer and
// is cut), SOCK_AGAIN when none is waiting, -1 on an error. `from` gets the sender.
long sock_udpRecv(SOCKET s, void* data, size_t n, uint32_t* from);
// Asks the system to hold up to `bytes` of what arrives between two reads (it may give less).
void sock_setRecvBuffer(SOCKET s, int bytes);

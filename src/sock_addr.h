// Inside the socket layer only: an IPv4 socket address from an address and a port in host order,
// the platform's wait for room to send, and its name lookup.
// Included after the platform's socket headers.
#pragma once
#include <cstdint>

sockaddr_in sock_address(uint32_t addr, uint16_t port);
// Waits until the socket can take more bytes: 1 it can, 0 the deadline passed, -1 an error.
int sock_waitWritable(SOCKET s, uint64_t deadline);
// A host name to its first IPv4 address, by the platform's resolver (on Windows given as UTF-16).
bool sock_lookup(const char* host, uint32_t* addr);

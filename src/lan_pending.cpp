// Stands in for LAN discovery until online play lands: no interface, no game heard.
#include <cstdio>

#include "lan.h"

int lan_loopback_only;

int lan_best_address(char* out, int n, int* is_radmin) {
  snprintf(out, n, "127.0.0.1");
  if (is_radmin) *is_radmin = 0;
  return 0;
}

int lan_listen(void) { return 0; }

int lan_poll(lan_game* out, int max) { return 0; }

void lan_listen_stop(void) {}

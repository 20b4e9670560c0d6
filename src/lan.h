// LAN discovery as the menus use it: the address to show this PC's user, and the search for the
// games announced nearby. (Its body comes with online play.)
#pragma once
#include <cstdint>

struct lan_game {
  char addr[32];  // the sender's address, dotted
  char name[32];  // the announced computer name
  int port;       // the announced TCP port
  int total;      // players the game takes
  int joined;     // players in it
  int radmin;     // the sender is on a Radmin VPN network
  uint32_t seen;  // when it was last heard, in milliseconds
};

extern int lan_loopback_only;
int lan_best_address(char* out, int n, int* is_radmin);
int lan_listen(void);
int lan_poll(lan_game* out, int max);
void lan_listen_stop(void);

# The report's share of instructions run as page functions must lie above 90 per cent.
string(REGEX MATCH "executed: ([0-9.]+)% recompiled" shareLine "${out}")
if(NOT shareLine)
  string(APPEND failed "no share of recompiled instructions in the output\n")
elseif(NOT CMAKE_MATCH_1 GREATER 90)
  string(APPEND failed "recompiled share ${CMAKE_MATCH_1}%, wanted above 90%\n")
endif()

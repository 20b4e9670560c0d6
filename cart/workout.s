.p816
.include "macros.inc"
.include "vars.inc"
.export workout
.segment "CODE86"
workout:
  rtl

; The per-frame routine that the start-up copies into work RAM at $7E:F000 and the main loop calls
; there every frame: it reads both pads from the automatic joypad read and stirs them into the
; random state, so that everything random in the game depends on both players' input.
.p816
.include "hw.inc"
.include "macros.inc"
.include "vars.inc"

.export wram_frame

.segment "WRAMCODE"

; Called with JSL from bank $80 (data bank $80, direct page 0); runs with K = $7E.
wram_frame:
  php
  AI16
  A8
@busy:                        ; the automatic read takes three lines after the blank starts
  lda HVBJOY
  and #$01
  bne @busy
  A16
  lda pad1
  sta pad1_old
  lda JOY1L
  sta pad1
  eor pad1_old
  and pad1
  sta pad1_new
  lda pad2
  sta pad2_old
  lda JOY2L
  sta pad2
  eor pad2_old
  and pad2
  sta pad2_new
  ora pad1_new
  sta pad_new_any
  ; rng = rng xor pad1 xor (pad2 rotated by 8), never zero
  lda pad2
  xba
  eor pad1
  eor rng
  bne :+
  lda #$ACE1
:
  sta rng
  plp
  rtl

; Bank $83: the sprite table builder, the signed multiply of the picture processor, sines, and the
; window tables that HDMA feeds to the window registers line by line.
.p816
.include "hw.inc"
.include "macros.inc"
.include "vars.inc"

.import sine_tab, circle_tab
.export oam_reset, oam_begin, oam_put, oam_end, smul, sin8, cos8, build_window

.segment "CODE83"

; Every sprite hidden: Y = 224 and the ninth X bit set, so that none is in range on any line. The
; first entry is written and MVN copies it over the rest of the table.
oam_reset:
  php
  AI16
  phb
  lda #$E000
  sta oam_shadow
  stz oam_shadow + 2
  lda #512 - 4 - 1
  ldx #.loword(oam_shadow)
  ldy #.loword(oam_shadow) + 4
  mvn #$7E, #$7E
  lda #$5555
  sta oam_shadow + 512
  lda #32 - 2 - 1
  ldx #.loword(oam_shadow) + 512
  ldy #.loword(oam_shadow) + 514
  mvn #$7E, #$7E
  plb
  stz oam_next
  stz oam_prev
  plp
  rtl

oam_begin:
  php
  AI16
  stz oam_next
  plp
  rtl

; One sprite: t0 = X (signed), t1 = Y, t2 = tile and attributes, A = 1 for the large size; X and Y
; are kept.
; Sprites are added in order; the high-table bits collect four at a time in oam_hi.
oam_put:
  php
  AI16
  phx
  ldx oam_next
  cpx #512
  bcs @full
  asl a
  sta t3
  A8
  lda t0
  sta oam_shadow,x
  lda t1
  sta oam_shadow + 1,x
  A16
  lda t2
  sta oam_shadow + 2,x
  A8
  lda t0 + 1
  and #$01
  ora t3
  lsr a
  ror oam_hi
  lsr a
  ror oam_hi
  A16
  txa
  clc
  adc #4
  sta oam_next
  and #$000C
  bne @full
  txa
  lsr a
  lsr a
  lsr a
  lsr a
  tax
  A8
  lda oam_hi
  sta oam_shadow + 512,x
@full:
  plx
  plp
  rtl

; Hides the sprites not used this frame that the previous frame showed, and writes the last
; partial high-table byte.
oam_end:
  php
  AI16
  ldx oam_next
@pad:
  txa
  and #$000C
  beq @whole
  A8
  stz oam_shadow,x
  lda #$E0
  sta oam_shadow + 1,x
  sec
  ror oam_hi
  clc
  ror oam_hi
  A16
  inx
  inx
  inx
  inx
  txa
  and #$000C
  bne @pad
  txa
  lsr a
  lsr a
  lsr a
  lsr a
  tay
  A8
  lda oam_hi
  sta oam_shadow + 512 - 1,y
  A16
@whole:
  cpx oam_prev
  bcs @done
  A8
  stz oam_shadow,x
  stz oam_shadow + 4,x
  stz oam_shadow + 8,x
  stz oam_shadow + 12,x
  lda #$E0
  sta oam_shadow + 1,x
  sta oam_shadow + 5,x
  sta oam_shadow + 9,x
  sta oam_shadow + 13,x
  A16
  txa
  lsr a
  lsr a
  lsr a
  lsr a
  tay
  A8
  lda #$55
  sta oam_shadow + 512,y
  A16
  txa
  clc
  adc #16
  tax
  bra @whole
@done:
  lda oam_next
  sta oam_prev
  plp
  rtl

; A (16-bit, signed) times the low byte of X (signed), by the picture processor's multiplier;
; returns the product divided by 256 in A. Interrupts are held off because the timer IRQ writes
; BG1HOFS, which shares the latch of the matrix registers.
smul:
  php
  sei
  A8
  sta M7A
  xba
  sta M7A
  txa
  sta M7B
  A16
  lda MPYM
  plp
  rtl

; A = 127 sin(2 pi A / 256), signed 16-bit (16-bit registers).
sin8:
  php
  AI16
  and #$00FF
  tax
  lda f:sine_tab,x
  and #$00FF
  eor #$0080
  sec
  sbc #$0080
  plp
  rtl

cos8:
  clc
  adc #64
  bra sin8

; A window shaped as a disc 64 lines high around (A, X) on the screen, for window Y (0 or 1),
; written to the buffer HDMA does not show: a blank stretch, 32 steps of two lines, blank.
; Entries are HDMA's: a line count, then the left and right edges (left > right is empty).
build_window:
  php
  AI16
  sta t4
  cpx #33
  bcs :+
  ldx #33
:
  cpx #192
  bcc :+
  ldx #191
:
  txa
  sec
  sbc #32
  sta t5
  lda #$0000
  cpy #$0000
  beq :+
  lda #WIN_TABLE_SIZE
:
  sta t6
  lda win_front
  eor #WIN_TABLE_SIZE * 2
  clc
  adc t6
  adc #.loword(win_tables)
  tax
  A8
  lda t5
@top:
  cmp #128
  bcc @lasttop
  pha
  lda #127
  sta a:$0000,x
  lda #$FF
  sta a:$0001,x
  stz a:$0002,x
  inx
  inx
  inx
  pla
  sec
  sbc #127
  bra @top
@lasttop:
  sta a:$0000,x
  lda #$FF
  sta a:$0001,x
  stz a:$0002,x
  inx
  inx
  inx
  A16
  ldy #$0000
@disc:
  tya
  phx
  tax
  lda f:circle_tab,x
  plx
  and #$00FF
  sta t6
  lda t4
  sec
  sbc t6
  jsr clamp255
  A8
  sta a:$0001,x
  A16
  lda t4
  clc
  adc t6
  jsr clamp255
  A8
  sta a:$0002,x
  lda #2
  sta a:$0000,x
  A16
  inx
  inx
  inx
  iny
  iny
  cpy #64
  bne @disc
  A8
  lda #1
  sta a:$0000,x
  lda #$FF
  sta a:$0001,x
  stz a:$0002,x
  stz a:$0003,x
  plp
  rtl

; A clamped to 0-255 (signed 16-bit in).
clamp255:
  .a16
  bpl :+
  lda #$0000
  rts
:
  cmp #256
  bcc :+
  lda #255
:
  rts

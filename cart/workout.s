; Bank $86: the instruction workout, first half. Every frame the main loop runs it: it executes
; every opcode of the processor but STP (WAI is the main loop's own), every addressing mode in
; both accumulator widths and both index widths, emulation mode, stack-relative and long
; addressing, and folds each result and its flags into a checksum shown on the title screen.
; Known-answer checks (decimal arithmetic, block moves, BRK and COP, the multiplier...) count
; failures. Operands come from cells seeded with the frame counter, so the values differ from one
; frame to the next; each result feeds the next operation.
;
; This half: set-up, the eight accumulator operations in all fifteen memory modes and immediate,
; the read-modify-write family, and index loads, stores and compares.
.p816
.include "hw.inc"
.include "macros.inc"
.include "vars.inc"
.include "workout.inc"

.import workout_part2
.export workout

.segment "CODE86"

workout:
  php
  phb
  phd
  AI16
  cld
  lda #WKPAGE
  tcd
  pea $7E7E
  plb
  plb
  stz z:W_ACC16
  stz z:W_ERR
  A8
  stz z:W_ACC8
  A16
  jsr seed
  jsr alu8
  jsr alu16
  jsr rmw8
  jsr rmw16
  jsr index8
  jsr index16
  jsl workout_part2
  AI16
  lda z:W_ACC8
  and #$00FF
  xba
  eor z:W_ACC16
  sta f:cpu_check
  lda z:W_ERR
  sta f:cpu_errors
  pld
  plb
  plp
  rtl

.macro SEEDW adr
  clc
  adc #$1F3B
  sta adr
.endmacro

; The pointers, and the operand cells from this frame's seed.
seed:
  .a16
  .i16
  lda f:frame_count
  sta z:W_SEED
  lda #$1180
  sta z:PTR
  lda #$11A0
  sta z:PTRX + 4
  lda #$11C0
  sta a:PTRX + $0104 + WKPAGE
  lda #.loword(LONGC) + $40
  sta z:LPTR
  A8
  lda #^LONGC
  sta z:LPTR + 2
  A16
  lda z:W_SEED
  SEEDW z:CELL
  SEEDW z:CELL + 4
  SEEDW a:WKPAGE + CELL + $0104
  SEEDW a:ABSC
  SEEDW a:ABSC + 4
  SEEDW a:ABSC + 6
  SEEDW a:ABSC + $0104
  SEEDW a:ABSC + $0106
  SEEDW a:$1180
  SEEDW a:$1186
  SEEDW a:$1286
  SEEDW a:$11A0
  SEEDW a:$11C0
  SEEDW a:$1190
  SEEDW a:$1196
  SEEDW a:$1296
  SEEDW f:LONGC + $40
  SEEDW f:LONGC + $46
  SEEDW f:LONGC + $146
  SEEDW f:LONGC
  SEEDW f:LONGC + 4
  SEEDW f:LONGC + $104
  rts

; One operation in the fifteen memory modes, each result folded: (d,X), d,S, d, [d], a, al, (d),Y,
; (d), (d,S),Y, d,X, [d],Y, a,Y, a,X, al,X. The stack holds a data word at 1,s and a pointer at 3,s.
.macro ALU_MODES op
  op (PTRX,x)
  FOLD
  op 1,s
  FOLD
  op z:CELL
  FOLD
  op [LPTR]
  FOLD
  op a:ABSC
  FOLD
  op f:LONGC
  FOLD
  op (PTR),y
  FOLD
  op (PTR)
  FOLD
  op (3,s),y
  FOLD
  op z:CELL,x
  FOLD
  op [LPTR],y
  FOLD
  op a:ABSC,y
  FOLD
  op a:ABSC,x
  FOLD
  op f:LONGC,x
  FOLD
.endmacro

; All eight operations, with an immediate operand where one exists, in the current widths.
.macro ALU_ALL imm
  SETIDX
  ALU_MODES ora
  ora #imm
  FOLD
  ALU_MODES and
  and #imm
  FOLD
  ALU_MODES eor
  eor #imm
  FOLD
  ALU_MODES adc
  adc #imm
  FOLD
  ALU_MODES sta
  ALU_MODES lda
  lda #imm
  FOLD
  ALU_MODES cmp
  cmp #imm
  FOLD
  ALU_MODES sbc
  sbc #imm
  FOLD
  bit #imm
  FOLD
.endmacro

alu8:
  AI16
  pea $1190
  pea $5AC3
  AI8
  ALU_ALL $A5
  AI16
  pla
  pla
  rts

alu16:
  AI16
  pea $1190
  pea $C35A
  ALU_ALL $5AA5
  pla
  pla
  rts

; A read-modify-write operation on the accumulator, then on a direct-page cell (d and d,X) and an
; absolute one (a and a,X), both folded afterwards.
.macro RMW_OP op
  lda z:W_SEED
  op a
  FOLD
  sta z:RMW
  sta a:ABSR
  op z:RMW
  op z:RMW - 4,x
  op a:ABSR
  op a:ABSR - 4,x
  FOLD
  lda z:RMW
  FOLD
  lda a:ABSR
  FOLD
.endmacro

; TSB and TRB set Z from A AND the operand: fold the flags of each.
.macro TEST_BITS
  lda z:W_SEED
  sta z:RMW
  sta a:ABSR
  lda z:W_ACC16
  tsb z:RMW
  FOLD
  tsb a:ABSR
  FOLD
  trb z:RMW
  FOLD
  trb a:ABSR
  FOLD
  lda z:RMW
  FOLD
  lda a:ABSR
  FOLD
.endmacro

.macro RMW_ALL
  SETIDX
  RMW_OP asl
  RMW_OP rol
  RMW_OP lsr
  RMW_OP ror
  RMW_OP inc
  RMW_OP dec
  TEST_BITS
.endmacro

rmw8:
  AI8
  RMW_ALL
  rts

rmw16:
  AI16
  RMW_ALL
  rts

; Loads, stores and compares of X and Y in every mode, with the accumulator in the same width;
; each loaded value is folded through A, then the standard index values come back.
.macro INDEX_ALL
  .local stx_d, sty_d, stz_d, stx_a, sty_a, stz_a
  stx_d = $60
  sty_d = $62
  stz_d = $64
  stx_a = ABSR + $10
  sty_a = ABSR + $12
  stz_a = ABSR + $14
  ldx z:CELL
  txa
  FOLD
  ldx a:ABSC
  txa
  FOLD
  SETIDX
  ldx z:CELL - 6,y
  txa
  FOLD
  SETIDX
  ldx a:ABSC - 6,y
  txa
  FOLD
  ldx #$3C
  txa
  FOLD
  ldy z:CELL
  tya
  FOLD
  ldy a:ABSC
  tya
  FOLD
  SETIDX
  ldy z:CELL - 4,x
  tya
  FOLD
  SETIDX
  ldy a:ABSC - 4,x
  tya
  FOLD
  ldy #$C3
  tya
  FOLD
  SETIDX
  stx z:stx_d
  stx z:stx_d - 6,y
  stx a:stx_a
  sty z:sty_d
  sty z:sty_d - 4,x
  sty a:sty_a
  stz z:stz_d
  stz z:stz_d - 4,x
  stz a:stz_a
  stz a:stz_a - 4,x
  lda z:stx_d
  FOLD
  lda a:stx_a
  FOLD
  lda z:sty_d
  FOLD
  lda a:sty_a
  FOLD
  lda z:stz_d
  FOLD
  lda a:stz_a
  FOLD
  cpx z:CELL
  FOLD
  cpx a:ABSC
  FOLD
  cpx #$40
  FOLD
  cpy z:CELL
  FOLD
  cpy a:ABSC
  FOLD
  cpy #$07
  FOLD
  inx
  iny
  txa
  FOLD
  tya
  FOLD
  dex
  dex
  dey
  dey
  txa
  FOLD
  tya
  FOLD
  SETIDX
  lda z:W_ACC16
  bit z:CELL
  FOLD
  bit a:ABSC
  FOLD
  bit z:CELL,x
  FOLD
  bit a:ABSC,x
  FOLD
.endmacro

index8:
  AI8
  INDEX_ALL
  rts

index16:
  AI16
  INDEX_ALL
  rts

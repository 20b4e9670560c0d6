; Bank $87: the instruction workout, second half: register transfers in mixed widths, the stack
; instructions, every branch taken and not taken, every jump, call and return, BRK and COP,
; MVN and MVP, a visit to emulation mode, flag instructions, and known-answer checks of decimal
; arithmetic and of the multiplier and divider. Entered from the first half with its direct page
; ($1000) and data bank ($7E).
.p816
.include "hw.inc"
.include "macros.inc"
.include "vars.inc"
.include "workout.inc"

.export workout_part2

.segment "CODE87"

workout_part2:
  php
  jsr transfers
  jsr stacks
  jsr branches
  jsr jumps
  jsr breaks
  jsr blocks
  jsr emulation
  jsr flags
  jsr decimal
  jsr math
  plp
  rtl

; ---- transfers ----

transfers:
  AI16
  lda z:W_ACC16
  tax
  tay
  txa
  FOLD
  tya
  FOLD
  txy
  tyx
  txa
  FOLD
  ; 8-bit A, 16-bit index: TXA fills only A's low byte, TAX takes all sixteen bits
  A8
  ldx #$1234
  txa
  FOLD
  tax
  tay
  tyx
  txy
  A16
  txa
  FOLD
  ; 16-bit A, 8-bit index: TAX keeps the low byte, TXA brings back a zero high byte
  I8
  lda #$ABCD
  tax
  tay
  txy
  tyx
  txa
  cmp #$00CD
  EXPECT_EQ
  FOLD
  tsx
  txa
  FOLD
  I16
  ; stack pointer: TSC, TSX, TCS, TXS (and back)
  tsc
  sta z:W_SP
  FOLD
  tsx
  txa
  FOLD
  lda #$01A0
  tcs
  tsc
  FOLD
  ldx #$0190
  txs
  tsc
  FOLD
  lda z:W_SP
  tcs
  ; direct page: TDC, TCD, an access with a direct page off its page boundary, and back
  tdc
  FOLD
  lda #WKPAGE + 1
  tcd
  lda z:CELL - 1              ; the same cell as z:CELL with the usual direct page
  tax
  lda #WKPAGE
  tcd
  txa
  cmp z:CELL
  EXPECT_EQ
  FOLD
  ; XBA in both widths
  lda #$1234
  xba
  cmp #$3412
  EXPECT_EQ
  FOLD
  A8
  lda z:W_ACC8
  xba
  FOLD
  xba
  A16
  rts

; ---- the stack ----

stacks:
  AI16
  lda z:W_ACC16
  pha
  ldx #$1357
  phx
  ldy #$2468
  phy
  AI8
  lda #$11
  pha
  ldx #$22
  phx
  ldy #$33
  phy
  ply
  plx
  pla
  FOLD_AXY
  AI16
  ply
  plx
  pla
  FOLD_AXY
  php
  plp
  FOLD
  phb
  plb
  FOLD
  phd
  pld
  FOLD
  A8
  phk
  pla
  cmp #^workout_part2
  EXPECT_EQ
  A16
  pea $BEEF
  pla
  cmp #$BEEF
  EXPECT_EQ
  FOLD
  pei (CELL)
  pla
  cmp z:CELL
  EXPECT_EQ
  per @here
  pla
@here:
  cmp #.loword(@here)
  EXPECT_EQ
  rts

; ---- branches: each taken (skipping a failure count) and not taken (falling through) ----

.macro TAKEN branch
  .local skip
  branch skip
  inc z:W_ERR
skip:
.endmacro

.macro NOT_TAKEN branch
  .local fall, done
  branch fall
  bra done
fall:
  inc z:W_ERR
done:
.endmacro

branches:
  A8
  lda #$01
  TAKEN bpl
  NOT_TAKEN bmi
  TAKEN bne
  NOT_TAKEN beq
  lda #$80
  TAKEN bmi
  NOT_TAKEN bpl
  lda #$00
  TAKEN beq
  NOT_TAKEN bne
  clc
  TAKEN bcc
  NOT_TAKEN bcs
  sec
  TAKEN bcs
  NOT_TAKEN bcc
  clv
  TAKEN bvc
  NOT_TAKEN bvs
  sep #$40
  TAKEN bvs
  NOT_TAKEN bvc
  TAKEN bra
  ; BRL forward and backward
  brl @forward
  inc z:W_ERR
@back:
  bra @done
@forward:
  brl @back
@done:
  A16
  rts

; ---- jumps, calls and returns ----

jumps:
  AI16
  jmp @a
  inc z:W_ERR
@a:
  jml @long
  inc z:W_ERR
@long:
  lda #.loword(@ind)
  sta z:W_JPTR
  jmp (WKPAGE + W_JPTR)       ; pointer in bank $00
  inc z:W_ERR
@ind:
  lda #.loword(@indlong)
  sta z:W_LJPTR
  A8
  lda #^@indlong
  sta z:W_LJPTR + 2
  A16
  jml [WKPAGE + W_LJPTR]
  inc z:W_ERR
@indlong:
  ldx #2
  jmp (.loword(jump_table),x) ; table in this bank
  inc z:W_ERR
jump_target:
  lda z:W_ACC16
  jsr add_one
  FOLD
  ldx #2
  jsr (.loword(call_table),x)
  FOLD
  jsl far_add_two
  FOLD
  phk                         ; RTI as a jump: bank, address and flags pushed by hand
  pea .loword(@after_rti)
  php
  rti
  inc z:W_ERR
@after_rti:
  rts

jump_table:
  .addr jump_bad, jump_target
call_table:
  .addr jump_bad, add_one

jump_bad:
  inc z:W_ERR
  rts

add_one:
  inc a
  rts

far_add_two:
  inc a
  inc a
  rtl

; ---- BRK and COP: the handlers count them and return ----

breaks:
  AI16
  lda f:wk_brk_count
  sta z:W_TMP
  brk $00
  lda f:wk_brk_count
  sec
  sbc z:W_TMP
  cmp #1
  EXPECT_EQ
  lda f:wk_cop_count
  sta z:W_TMP
  cop $00
  lda f:wk_cop_count
  sec
  sbc z:W_TMP
  cmp #1
  EXPECT_EQ
  rts

; ---- block moves ----

blocks:
  AI16
  phb
  ; 32 seeded bytes, moved to bank $7F with MVN, compared by their sums
  lda z:W_SEED
  ldx #0
@fill:
  sta a:MOVE_SRC,x
  clc
  adc #$0D2B
  inx
  inx
  cpx #32
  bne @fill
  lda #31
  ldx #MOVE_SRC
  ldy #$8100
  mvn #$7E, #$7F
  plb
  phb
  jsr sum_src
  sta z:W_TMP
  ldx #0
  lda #0
@sum:
  clc
  adc f:$7F8100,x
  inx
  inx
  cpx #32
  bne @sum
  cmp z:W_TMP
  EXPECT_EQ
  FOLD
  ; MVP moves the block up by one byte within itself (overlapping, so from the top down)
  lda #31
  ldx #MOVE_SRC + 31
  ldy #MOVE_SRC + 32
  mvp #$7E, #$7E
  plb
  phb
  A8
  lda f:$7F8100
  cmp a:MOVE_SRC + 1
  EXPECT_EQ
  lda f:$7F811F
  cmp a:MOVE_SRC + 32
  EXPECT_EQ
  ; MVN with 8-bit index registers: the addresses wrap within the page (here bank $7F's first page)
  I8
  A16
  lda #15
  ldx #$F8
  ldy #$20
  mvn #$7F, #$7F
  plb
  txa
  cmp #$0008
  EXPECT_EQ
  I16
  rts

sum_src:
  .a16
  .i16
  ldx #0
  lda #0
@add:
  clc
  adc a:MOVE_SRC,x
  inx
  inx
  cpx #32
  bne @add
  rts

; ---- emulation mode ----

emulation:
  AI16
  tsc
  sta z:W_SP
  sec
  xce                         ; emulation mode: 8-bit registers, stack in page 1
  .a8
  .i8
  lda z:W_ACC8
  adc #$11
  FOLD
  pha
  pla
  FOLD
  php
  pla
  and #$30
  cmp #$30
  EXPECT_EQ
  rep #$30                    ; cannot widen the registers here
  php
  pla
  and #$30
  cmp #$30
  EXPECT_EQ
  jsr emulated_call
  FOLD
  tsx
  txa
  FOLD
  clc
  xce                         ; native again; the carry tells where we were
  bcs :+
  inc z:W_ERR
:
  php                         ; leaving emulation keeps the 8-bit widths
  pla
  and #$30
  cmp #$30
  EXPECT_EQ
  AI16
  lda z:W_SP
  tcs
  rts

emulated_call:
  .a8
  eor #$5A
  rts

; ---- the flag instructions, NOP and WDM ----

flags:
  A8
  sei
  cli
  sec
  clc
  sed
  cld
  sep #$C3
  rep #$C3
  clv
  nop
  wdm $00
  php
  pla
  F_A
  A16
  rts

; ---- known answers: decimal arithmetic ----

.macro DEC_CASE carry, first, second, op, result
  carry
  lda #first
  op #second
  cmp #result
  EXPECT_EQ
.endmacro

decimal:
  A8
  sed
  DEC_CASE clc, $15, $27, adc, $42
  DEC_CASE clc, $99, $01, adc, $00
  DEC_CASE sec, $58, $46, adc, $05
  DEC_CASE sec, $42, $15, sbc, $27
  DEC_CASE sec, $00, $01, sbc, $99
  clc
  lda #$99
  adc #$01
  bcs :+                      ; the decimal carry out
  inc z:W_ERR
:
  A16
  DEC_CASE clc, $1999, $0001, adc, $2000
  DEC_CASE clc, $9999, $0001, adc, $0000
  DEC_CASE sec, $2000, $0001, sbc, $1999
  DEC_CASE sec, $0000, $0001, sbc, $9999
  ; this frame's seed through decimal addition, folded once decimal mode is off again
  clc
  lda z:W_SEED
  and #$0F0F
  adc #$0909
  tax
  cld
  txa
  FOLD
  ; and binary: $7F + 1 overflows into the sign
  A8
  clc
  lda #$7F
  adc #$01
  php
  pla
  and #$C3
  cmp #$C0                    ; N and V set, Z and C clear
  EXPECT_EQ
  A16
  rts

; ---- known answers: the multiplier and the divider (long addressing reaches bank $00) ----

math:
  A8
  lda #$FF
  sta f:WRMPYA
  sta f:WRMPYB
  WAIT_MULTIPLY
  A16
  lda f:RDMPYL
  cmp #$FE01
  EXPECT_EQ
  lda #100
  sta f:WRDIVL
  A8
  lda #7
  sta f:WRDIVB
  WAIT_DIVIDE
  A16
  lda f:RDDIVL
  cmp #14
  EXPECT_EQ
  lda f:RDMPYL
  cmp #2
  EXPECT_EQ
  lda #$1234
  sta f:WRDIVL
  A8
  lda #0
  sta f:WRDIVB
  WAIT_DIVIDE
  A16
  lda f:RDDIVL
  cmp #$FFFF
  EXPECT_EQ
  lda f:RDMPYL
  cmp #$1234
  EXPECT_EQ
  rts

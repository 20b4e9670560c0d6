; Uploads a small sound program through the boot protocol in two blocks, starts it and keeps its
; answer in work RAM: $0000-$0001 the word from ports 2-3, $0002 = 1 once it has come.
.include "header.inc"
LOROM_HEADER "APU UPLOAD TEST      "

.segment "CODE"
reset:
  sei
  clc
  xce
  rep #$10
  sep #$20
  .a8
  .i16
  ldx #$1FFF
  txs
  stz $0002

  ldx #$BBAA
@ready:
  cpx $2140
  bne @ready

  ldx #program_end - program
  stx $10
  ldx #program
  ldy #$0200
  lda #$CC
  jsr send_block

  ldx #data_end - data
  stx $10
  ldx #data
  ldy #$0210
  jsr send_block

  ; start at $0200: the address, a zero in port 1, the next start value in port 0
  ldy #$0200
  sty $2142
  stz $2141
  sta $2140
@started:
  cmp $2140
  bne @started

@answer:
  lda $2140
  cmp #$C3
  bne @answer
  ldx $2142
  stx $0000
  lda #$01
  sta $0002
@forever:
  bra @forever

; A = start value, X = source address, Y = destination in sound RAM, $10 = byte count.
; Returns A = the start value of the next block.
send_block:
  sty $2142
  xba
  lda #$01
  sta $2141
  xba
  sta $2140
@ack:
  cmp $2140
  bne @ack
  ldy #$0000
@byte:
  lda a:$0000,x
  sta $2141
  tya
  sta $2140
@echo:
  cmp $2140
  bne @echo
  inx
  iny
  cpy $10
  bne @byte
  tya
  inc a
  ora #$01
  rts

nmi:
irq:
onCop:
onBrk:
  rti

; MOV A,!$0210; MOV Y,!$0211; MUL YA; MOVW $F6,YA; MOV $F4,#$C3; BRA *
program:
  .byte $E5, $10, $02, $EC, $11, $02, $CF, $DA, $F6, $8F, $C3, $F4, $2F, $FE
program_end:
data:
  .byte $5A, $07
data_end:

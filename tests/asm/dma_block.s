; Starts a general DMA from the processor: eight ROM bytes through the work-RAM port to 7E:2000,
; then a second DMA back from the port into 7E:3000 (refused: the port cannot feed work RAM, so
; open bus is written), and a marker at 7E:0100 once both are done.
.p816
.include "header.inc"

.segment "CODE"
reset:
  sei
  clc
  xce
  sep #$30
  ; port at 7E:2000
  stz $2181
  lda #$20
  sta $2182
  stz $2183
  ; channel 0: ROM data to $2180, 8 bytes
  stz $4300
  lda #$80
  sta $4301
  lda #<data
  sta $4302
  lda #>data
  sta $4303
  stz $4304
  lda #8
  sta $4305
  stz $4306
  lda #$01
  sta $420B
  ; channel 1: $2180 to 7E:3000, 4 bytes
  lda #$80
  sta $4310
  sta $4311
  stz $4312
  lda #$30
  sta $4313
  lda #$7E
  sta $4314
  lda #4
  sta $4315
  stz $4316
  lda #$02
  sta $420B
  lda #$42
  sta $7E0100
forever:
  bra forever

nmi:
irq:
onCop:
onBrk:
  rti

data:
  .byte $D1, $D2, $D3, $D4, $D5, $D6, $D7, $D8

LOROM_HEADER "DMA BLOCK            "

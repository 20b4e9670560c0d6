; Bank $85, the main processor's side of sound: the upload of the sound program through the sound
; processor's boot protocol, and the requests that the NMI passes on through the ports.
.p816
.include "hw.inc"
.include "macros.inc"
.include "vars.inc"

.import __SPC_LOAD__, __SPC_RUN__, __SPC_SIZE__, spc_start
.export spc_upload, play_sfx, play_song

.segment "CODE85"

; Sends the sound program as one block to its run address and starts it. Runs with interrupts
; off (the NMI is not enabled yet), since the boot program's last acknowledge is short.
spc_upload:
  ENTER
@ready:                       ; the boot program announces itself with $BBAA
  lda APUIO0
  cmp #$BBAA
  bne @ready
  lda #.loword(__SPC_RUN__)
  sta APUIO2
  A8
  lda #$01
  sta APUIO1
  lda #$CC
  sta APUIO0
@start:
  cmp APUIO0
  bne @start
  ldx #$0000
@byte:
  lda f:__SPC_LOAD__,x
  sta APUIO1
  txa
  sta APUIO0
@ack:
  cmp APUIO0
  bne @ack
  inx
  cpx #.loword(__SPC_SIZE__)
  bne @byte
  ; start the program: its address, zero in port 1, and a count past the last index
  A16
  lda #.loword(spc_start)
  sta APUIO2
  A8
  stz APUIO1
  txa
  inc a
  ora #$01
  sta APUIO0
@go:
  cmp APUIO0
  bne @go
  A16
@running:                     ; the sound program says "SN" once it is set up
  lda APUIO2
  cmp #$4E53
  bne @running
  LEAVE

; A = effect number; the NMI sends it. A later request in the same frame replaces an earlier one.
play_sfx:
  php
  A8
  sta sfx_id
  plp
  rtl

; A = song number (0 for silence), sent every frame by the NMI.
play_song:
  php
  A8
  sta music_song
  plp
  rtl

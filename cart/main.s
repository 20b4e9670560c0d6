; Bank $80: the rest of the start-up, the main loop, the scene switch with its mosaic and fade, and
; the helpers every scene uses (text layer, VRAM and colour uploads, random numbers).
.p816
.include "hw.inc"
.include "macros.inc"
.include "vars.inc"

.import __WRAMCODE_LOAD__, __WRAMCODE_RUN__, __WRAMCODE_SIZE__
.import wram_frame, spc_upload, save_boot, workout
.import title_init, title_update, intro_init, intro_update, game_init, game_update
.import score_init, score_update, results_init, results_update
.import gfx_obj, gfx_game_pal
.export boot_main, goto_scene, text_clear, text_print, text_hex16, text_hex8, text_dec5, text_char
.export vram_load, vram_load_lo, vram_load_hi, cgram_load, rand
.export div16, text_dec2, bin2bcd

.segment "CODE80"

; Reached from the reset code in bank $00 with 8-bit A, 16-bit X and Y, fast ROM on, the automatic
; joypad read running and the screen in forced blank.
boot_main:
  phk
  plb
  AI16
  ; the per-frame routine that runs from work RAM
  lda #__WRAMCODE_SIZE__ - 1
  ldx #.loword(__WRAMCODE_LOAD__)
  ldy #.loword(__WRAMCODE_RUN__)
  mvn #^__WRAMCODE_LOAD__, #^__WRAMCODE_RUN__
  phk
  plb
  lda #$ACE1
  sta rng
  jsl spc_upload
  jsl save_boot
  ; sprite tiles and colours are the same in every scene
  lda #$6000
  sta t0
  lda #.loword(gfx_obj)
  sta ptr0
  lda #16384
  sta t1
  A8
  lda #^gfx_obj
  sta ptr0 + 2
  A16
  jsl vram_load
  lda #128
  sta t0
  lda #.loword(gfx_game_pal) + 256
  sta ptr0
  lda #256
  sta t1
  A8
  lda #^gfx_game_pal
  sta ptr0 + 2
  A16
  jsl cgram_load
  lda #1
  sta round_no
  lda #SC_TITLE
  sta next_scene
  jsr switch_scene
  cli                         ; the timer IRQ splits the game screen
  ; fall into the main loop

; One pass per frame: wait for the NMI (WAI also wakes for the timer IRQ, so check the counter),
; read the pads from the work RAM routine, run the scene, hand the shadows to the next NMI, then
; run the instruction workout.
main_loop:
  AI16
@wait:
  wai
  lda frame_count
  cmp main_frame
  beq @wait
  sta main_frame
  jsl wram_frame
  jsr transition_step
  ldx scene
  jsr (.loword(scene_update_tab),x)
  AI16
  lda scene
  sta status_scene
  inc status_frames
  bne :+
  inc status_frames + 2
:
  lda #1
  sta nmi_ready
  jsl workout
  bra @wait

scene_init_tab:
  .addr init_title, init_intro, init_game, init_score, init_results
scene_update_tab:
  .addr update_title, update_intro, update_game, update_score, update_results

init_title:
  jsl title_init
  rts
init_intro:
  jsl intro_init
  rts
init_game:
  jsl game_init
  rts
init_score:
  jsl score_init
  rts
init_results:
  jsl results_init
  rts
update_title:
  jsl title_update
  rts
update_intro:
  jsl intro_update
  rts
update_game:
  jsl game_update
  rts
update_score:
  jsl score_update
  rts
update_results:
  jsl results_update
  rts

; Asks for another scene (A = scene number); ignored while a switch is already under way.
goto_scene:
  .a16
  .i16
  ldx trans_state
  bne @busy
  sta next_scene
  lda #1
  sta trans_state
  stz trans_level
@busy:
  rtl

; The switch: 15 frames of growing mosaic while the picture fades, the new scene loaded in forced
; blank, then 15 frames back to a clear picture.
transition_step:
  .a16
  .i16
  lda trans_state
  beq @none
  cmp #1
  bne @fadein
  inc trans_level
  lda trans_level
  cmp #15
  bcs switch_scene
  bra set_fade
@fadein:
  dec trans_level
  bne set_fade
  stz trans_state
  bra set_fade
@none:
  rts

switch_scene:
  .a16
  .i16
  A8
  lda #$80
  sta INIDISP
  stz HDMAEN
  lda #$81
  sta NMITIMEN
  A16
  ; every shadow back to zero, so each scene starts from a known set of registers
  ldx #.loword(sh_vtime) + 1 - .loword(sh_inidisp)
@clear:
  dex
  A8
  stz sh_inidisp,x
  A16
  bne @clear
  A8
  lda #$81
  sta sh_nmitimen
  A16
  stz win_front
  stz win_swap
  stz scene_step
  stz scene_timer
  lda next_scene
  sta scene
  tax
  jsr (.loword(scene_init_tab),x)
  AI16
  lda #1
  sta layers_dirty
  lda #2
  sta trans_state
  lda #15
  sta trans_level
  ; fall through

; Brightness 15 - level, mosaic of level + 1 pixels on all four backgrounds.
set_fade:
  .a16
  .i16
  lda trans_level
  A8
  eor #$0F
  sta sh_inidisp
  lda trans_level
  beq :+
  asl a
  asl a
  asl a
  asl a
  ora #$0F
:
  sta sh_mosaic
  A16
  rts

; ---- text layer ----

; Fills the text shadow with blanks, by storing one blank and letting MVN copy it forward.
text_clear:
  php
  AI16
  phb
  stz text_shadow
  lda #2048 - 3
  ldx #.loword(text_shadow)
  ldy #.loword(text_shadow) + 2
  mvn #$7E, #$7E
  plb
  lda #1
  sta text_dirty
  plp
  rtl

; Writes the zero-terminated string at ptr0 to the text shadow at byte offset X, each character
; with text_attr added. Returns with X past the string.
text_print:
  php
  AI16
  phy
  ldy #$0000
@loop:
  lda [ptr0],y
  and #$00FF
  beq @end
  jsr put_char
  iny
  bra @loop
@end:
  ply
  bra text_done

; One character (A) at X.
text_char:
  php
  AI16
  jsr put_char
  bra text_done

; Four hexadecimal digits of A at X. A packed decimal (BCD) value prints as its decimal digits.
text_hex16:
  php
  AI16
  phy
  ldy #4
  bra hex_digits

; Two hexadecimal digits of the low byte of A at X.
text_hex8:
  php
  AI16
  phy
  xba
  and #$FF00
  ldy #2
hex_digits:
@digit:
  pha
  xba
  lsr a
  lsr a
  lsr a
  lsr a
  and #$000F
  cmp #10
  bcc :+
  adc #'A' - '0' - 10 - 1
:
  jsr put_digit
  pla
  asl a
  asl a
  asl a
  asl a
  dey
  bne @digit
  ply
  bra text_done

; Five decimal digits of the unsigned binary A at X, by dividing by ten with the divider.
text_dec5:
  php
  AI16
  phy
  ldy #5
@div:
  jsr div10
  pei (t7)
  dey
  bne @div
  ldy #5
@put:
  pla
  jsr put_digit
  dey
  bne @put
  ply
  bra text_done

; Two decimal digits of A (below 100) at X.
text_dec2:
  php
  AI16
  jsr div10
  jsr put_digit
  lda t7
  jsr put_digit
  ; fall through

; The end of every text routine: the NMI copies the changed layer.
text_done:
  .a16
  lda #1
  sta text_dirty
  plp
  rtl

; Digit A (0-15) as its character at X, with text_attr; X moves on.
put_digit:
  .a16
  clc
  adc #'0'
  ; fall through

; Character A at X, with text_attr; X moves on.
put_char:
  .a16
  sec
  sbc #$0020
  ora text_attr
  sta text_shadow,x
  inx
  inx
  rts

; The binary A (below 10,000) as four packed decimal digits: the digits come from the divider
; and are gathered from the stack with stack-relative operands.
bin2bcd:
  php
  AI16
  phx
  ldx #3
@divide:                      ; ones, tens, hundreds onto the stack; thousands stay in A
  jsr div10
  pei (t7)
  dex
  bne @divide
  ldx #3
@gather:
  asl a
  asl a
  asl a
  asl a
  ora 1,s
  ply
  dex
  bne @gather
  plx
  plp
  rtl

; A = A / 10 and t7 = A mod 10, with the divider; X and Y are left alone.
div10:
  .a16
  .i16
  sta WRDIVL
  A8
  lda #10
  sta WRDIVB
  WAIT_DIVIDE
  A16
  lda RDMPYL
  sta t7
  lda RDDIVL
  rts

; A / X (8-bit X) with the divider: quotient in A, remainder in X.
div16:
  php
  AI16
  sta WRDIVL
  txa
  A8
  sta WRDIVB
  WAIT_DIVIDE
  A16
  ldx RDMPYL
  lda RDDIVL
  plp
  rtl

; ---- uploads, for forced blank ----

; t1 bytes from ptr0 to VRAM word address t0, two bytes a word.
vram_load:
  php
  AI16
  A8
  lda #$80
  sta VMAIN
  lda #$01
  ldx #VMDATAL
  bra vram_dma

; t1 bytes from ptr0 into the low bytes of the words from t0 on (the mode 7 map).
vram_load_lo:
  php
  AI16
  A8
  stz VMAIN
  lda #$00
  ldx #VMDATAL
  bra vram_dma

; t1 bytes from ptr0 into the high bytes of the words from t0 on (the mode 7 characters).
vram_load_hi:
  php
  AI16
  A8
  lda #$80
  sta VMAIN
  lda #$00
  ldx #VMDATAH

vram_dma:
  .a8
  .i16
  sta DMAP0
  txa
  sta BBAD0
  ldx t0
  stx VMADDL
  ; fall through

; Starts channel 0, its pattern and register already set, on t1 bytes from ptr0.
dma_from_ptr0:
  .a8
  .i16
  ldx ptr0
  stx A1T0L
  lda ptr0 + 2
  sta A1B0
  ldx t1
  stx DAS0L
  lda #$01
  sta MDMAEN
  plp
  rtl

; t1 bytes from ptr0 to colour memory from colour t0 on.
cgram_load:
  php
  AI16
  A8
  lda t0
  sta CGADD
  stz DMAP0
  lda #<CGDATA
  sta BBAD0
  bra dma_from_ptr0

; A 16-bit xorshift (shifts 7, 9, 8): returns the next value in A (16-bit A expected).
rand:
  .a16
  lda rng
  asl a
  asl a
  asl a
  asl a
  asl a
  asl a
  asl a
  eor rng
  sta rng
  xba
  and #$00FF
  lsr a
  eor rng
  sta rng
  xba
  and #$FF00
  eor rng
  sta rng
  rtl

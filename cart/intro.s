; Bank $84: the round's introduction, three seconds in mode 7: the arena seen from high above turns
; and comes closer while two large saucers circle the screen and "ROUND n" bounces in letters made
; of sprites. The matrix is computed with the main processor's multiplier (the picture processor's
; own multiplier shares the matrix registers, which mode 7 is showing); HDMA colours the sky
; outside the field.
.p816
.include "hw.inc"
.include "macros.inc"
.include "vars.inc"
.include "gfx.inc"

.import goto_scene, oam_reset, oam_begin, oam_put, oam_end, sin8, cos8, play_song
.import vram_load_lo, vram_load_hi, cgram_load, m7_map, m7_chr, gfx_m7_pal
.export intro_init, intro_update

INTRO_FRAMES = 180

.segment "CODE84"

intro_init:
  ENTER
  stz t0
  SET_PTR0 m7_map
  lda #16384
  sta t1
  jsl vram_load_lo
  SET_PTR0 m7_chr
  jsl vram_load_hi
  LOAD_CGRAM 0, gfx_m7_pal, 256
  A8
  lda #$07
  sta BGMODE
  lda #$80                    ; the field does not repeat: the sky shows around it
  sta M7SEL
  lda #$23                    ; 8 and 32 pixel sprites at $6000
  sta OBSEL
  lda #$11
  sta sh_tm
  lda #$20                    ; add the fixed colour to the backdrop
  sta sh_cgadsub
  lda #$02
  sta DMAP0 + $10
  lda #<COLDATA
  sta BBAD0 + $10
  lda #^sky_grad
  sta A1B0 + $10
  lda #$02
  sta sh_hdmaen
  A16
  lda #.loword(sky_grad)
  sta A1T0L + $10
  lda #1
  sta m7_active
  lda #512                    ; rotate about the field's centre, which stays mid-screen
  sta sh_m7x
  sta sh_m7y
  lda #512 - 128
  sta sh_bg1h
  lda #512 - 112
  sta sh_bg1v
  stz scene_timer
  jsl oam_reset
  jsr set_matrix
  LEAVE

intro_update:
  ENTER
  lda scene_timer
  cmp #INTRO_FRAMES
  bcc :+
  lda #SC_GAME
  jsl goto_scene
  bra @draw
:
  inc scene_timer
@draw:
  jsr set_matrix
  jsr intro_sprites
  LEAVE

; Angle 2t, scale from about 4 (far) down to 1: A = D = s cos, B = s sin, C = -s sin.
set_matrix:
  .a16
  .i16
  lda #INTRO_FRAMES
  sec
  sbc scene_timer
  bcs :+
  lda #0
:
  A8
  sta WRMPYA
  lda #17
  sta WRMPYB
  WAIT_MULTIPLY
  A16
  lda RDMPYL
  lsr a
  lsr a
  clc
  adc #$0100
  sta t3                      ; scale, 8.8
  lda scene_timer
  asl a
  sta t4
  jsl cos8
  jsr scale_signed
  sta sh_m7a
  sta sh_m7d
  lda t4
  jsl sin8
  jsr scale_signed
  sta sh_m7b
  eor #$FFFF
  inc a
  sta sh_m7c
  rts

; A (signed, -127..127) times the scale t3 (8.8), divided by 128: two 8 x 8 products from the
; multiplier and a sign fix.
scale_signed:
  .a16
  .i16
  stz t5
  cmp #$8000
  bcc :+
  eor #$FFFF
  inc a
  inc t5
:
  A8
  sta WRMPYA
  lda t3
  sta WRMPYB
  WAIT_MULTIPLY
  A16
  lda RDMPYL
  asl a                       ; (low product) >> 7: it is below 32,768
  xba
  and #$00FF
  sta t6
  A8
  lda t3 + 1
  sta WRMPYB
  WAIT_MULTIPLY
  A16
  lda RDMPYL
  asl a
  clc
  adc t6
  ldx t5
  beq :+
  eor #$FFFF
  inc a
:
  rts

; A = amplitude X (below 256) times sin(A) / 128, signed, by the multiplier.
wave:
  .a16
  .i16
  stx t3
  jsl sin8
  jmp scale_signed

intro_sprites:
  .a16
  .i16
  jsl oam_begin
  ; two large saucers (32 x 32) circling, half a turn apart
  lda scene_timer
  asl a
  asl a
  sta t7
  ldy #0
@saucer:
  lda t7
  ldx #96
  jsr wave
  clc
  adc #112
  sta t0
  lda t7
  clc
  adc #64
  ldx #64
  jsr wave
  clc
  adc #96
  sta t1
  lda saucers,y
  sta t2
  lda #1
  jsl oam_put
  lda t7
  clc
  adc #128
  sta t7
  iny
  iny
  cpy #4
  bne @saucer
  ; ROUND n in 8 x 8 letters from the second name table, bouncing one after the other
  ldy #0
@letter:
  lda round_no
  clc
  adc #'0'
  cpy #6
  beq :+
  lda round_text,y
  and #$00FF
:
  sta t4
  tya
  asl a
  asl a
  asl a
  clc
  adc #100
  sta t0
  tya
  asl a
  asl a
  asl a
  asl a
  asl a
  sta t6
  lda scene_timer
  asl a
  asl a
  asl a
  sec
  sbc t6
  ldx #12
  phy
  jsr wave
  ply
  clc
  adc #56
  sta t1
  lda t4
  jsr put_letter
  iny
  cpy #7
  bne @letter
  ; GET READY after the first second, blinking
  lda scene_timer
  cmp #60
  bcc @done
  and #$0010
  bne @done
  ldy #0
@ready:
  tya
  asl a
  asl a
  asl a
  clc
  adc #92
  sta t0
  lda #168
  sta t1
  lda ready_text,y
  and #$00FF
  jsr put_letter
  iny
  cpy #9
  bne @ready
@done:
  jsl oam_end
  rts

; Letter A as an 8 x 8 sprite at (t0, t1), from the second name table (palette 4, priority 3);
; a space draws nothing. Y is kept.
put_letter:
  .a16
  cmp #' '
  beq @space
  sec
  sbc #$20
  ora #$3900
  sta t2
  lda #0
  jsl oam_put
@space:
  rts

saucers:   .word $3000 | S_SHIP32, $3200 | S_SHIP32B
round_text: .byte "ROUND "
ready_text: .byte "GET READY"

; Sky colour every 8 lines: violet at the top to orange near the horizon.
sky_grad:
  .repeat 28, i
    .byte 8, $20 | (4 + i * 20 / 28), $C0 | (10 - i * 8 / 28)
  .endrepeat
  .byte 0

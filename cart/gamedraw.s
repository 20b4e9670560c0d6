; Bank $82, the drawing half of the round: the screen shake, the sprites, the two spotlight windows
; and the status text, from the state that game.s keeps.
.p816
.include "hw.inc"
.include "macros.inc"
.include "vars.inc"
.include "gfx.inc"

.import oam_begin, oam_put, oam_end, build_window, text_hex16, text_dec2, dir_dx, dir_dy
.export camera_update, draw_sprites, draw_windows, hud_update

.segment "CODE82"


; The arena fills the screen; a hit shakes it sideways for a moment.
camera_update:
  .a16
  .i16
  stz camx
  lda shake_t
  beq @done
  dec shake_t
  and #$0004
  beq :+
  lda #3
  bra :++
:
  lda #.loword(-3)
:
  sta camx
@done:
  rts

draw_sprites:
  .a16
  .i16
  jsl oam_begin
  ldx #0
@player:
  ; saucer: 16 x 16, priority 2 (under the canopy), its own palette; stunned ones blink
  lda pl_stun,x
  beq :+
  lda frame_count
  and #$0004
  bne @aim
:
  lda #S_SHIP16
  ldy pl_shield,x
  beq :+
  lda #S_SHIP16SHIELD
:
  ldy pl_dash,x
  beq :+
  lda #S_SHIP16DASH
:
  sta t2
  txa
  lsr a                       ; palette = player
  xba
  asl a
  ora #$2000
  ora t2
  sta t2
  lda pl_y,x
  sta t1
  lda pl_x,x
  jsr put_large
@aim:
  ; the aim dot, in front of everything
  lda pl_dir,x
  asl a
  tay
  lda dir_dx,y
  asl a
  asl a
  clc
  adc pl_x,x
  jsr screen_x
  sec
  sbc #4
  sta t0
  lda dir_dy,y
  asl a
  asl a
  clc
  adc pl_y,x
  jsr screen_y
  sec
  sbc #4
  sta t1
  txa
  lsr a
  xba
  asl a
  ora #$3000 | S_AIM
  sta t2
  lda #0
  jsr put
  ; stars over a stunned saucer
  lda pl_stun,x
  beq @next
  lda pl_x,x
  jsr screen_x
  sec
  sbc #4
  sta t0
  lda pl_y,x
  jsr screen_y
  sec
  sbc #16
  sta t1
  lda #$3600 | S_STAR
  sta t2
  lda #0
  jsr put
@next:
  inx
  inx
  cpx #4
  beq :+
  jmp @player
:
  ; shots: priority 3, effect palette
  ldy #0
@shot:
  lda shot_life,y
  beq @noshot
  lda shot_x,y
  jsr screen_x
  sec
  sbc #4
  sta t0
  lda shot_y,y
  jsr screen_y
  sec
  sbc #4
  sta t1
  lda #$3600 | S_SHOT
  sta t2
  phy
  lda #0
  jsr put
  ply
@noshot:
  iny
  iny
  cpy #SHOTS * 2
  bne @shot
  ; gems: priority 2, spinning; they blink in their last two seconds
  ldy #0
@gem:
  lda gem_t,y
  beq @nogem
  cmp #120
  bcs :+
  and #$0008
  bne @nogem
:
  lda frame_count
  lsr a
  lsr a
  and #$0006
  ora #$2400 | S_GEM          ; palette 2
  ldx gem_kind,y
  beq :+
  ora #$0A00                  ; the valuable ones in palette 7
:
  sta t2
  lda gem_y,y
  sta t1
  lda gem_x,y
  jsr put_large
@nogem:
  iny
  iny
  cpy #GEMS * 2
  bne @gem
  ; bursts: 16 x 16 in four frames, priority 3, palette 6 (colour maths applies)
  ldy #0
@fx:
  lda fx_t,y
  beq @nofx
  lda #16
  sec
  sbc fx_t,y
  lsr a
  and #$0006
  ora #$3C00 | S_BOOM
  sta t2
  lda fx_y,y
  sta t1
  lda fx_x,y
  jsr put_large
@nofx:
  iny
  iny
  cpy #FXS * 2
  bne @fx
  jsl oam_end
  rts

; A large (16 x 16) sprite t2 centred on arena position (A, t1), in sixteenths; X and Y are kept.
put_large:
  .a16
  jsr screen_x
  sec
  sbc #8
  sta t0
  lda t1
  jsr screen_y
  sec
  sbc #8
  sta t1
  lda #1
  ; fall through

; oam_put for sprites near the screen only: arena objects can lie far outside it.
put:
  .a16
  pha
  lda t0
  clc
  adc #16
  cmp #272
  pla
  bcs :+
  jsl oam_put
:
  rts

; Arena X (sixteenths) to screen X; arena Y (sixteenths) to the sprite Y of screen line y + 16
; (sprites start one line below their Y).
screen_x:
  .a16
  lsr a
  lsr a
  lsr a
  lsr a
  sec
  sbc camx
  rts
screen_y:
  .a16
  lsr a
  lsr a
  lsr a
  lsr a
  clc
  adc #15
  rts

; The two spotlights around the players: window 1 for player 1, window 2 for player 2.
draw_windows:
  .a16
  .i16
  ldx #0
@player:
  phx
  lda pl_y,x
  lsr a
  lsr a
  lsr a
  lsr a
  clc
  adc #16
  sta t0
  txa
  lsr a
  tay
  lda pl_x,x
  jsr screen_x
  ldx t0
  jsl build_window
  plx
  inx
  inx
  cpx #4
  bne @player
  lda #1
  sta win_swap
  rts

hud_update:
  .a16
  .i16
  lda hud_dirty
  beq @done
  stz hud_dirty
  lda #HUD_ATTR
  sta text_attr
  ldx #(0 * 32 + 4) * 2
  lda pl_score
  jsl text_hex16
  ldx #(0 * 32 + 26) * 2
  lda pl_score + 2
  jsl text_hex16
  ldx #(0 * 32 + 17) * 2
  lda round_secs
  jsl text_dec2
  ldx #(1 * 32 + 1) * 2
  lda pl_gems
  jsl text_dec2
  ldx #(1 * 32 + 29) * 2
  lda pl_gems + 2
  jsl text_dec2
@done:
  rts


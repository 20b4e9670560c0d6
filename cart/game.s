; Bank $82: the two-player round. Each player steers a saucer with the D-pad, shoots with B (Y
; fires a spread), dashes with A, raises a shield with X and turns the aim with L and R. Gems
; appear at random free places; shots stun the other player. A round lasts 30 seconds.
;
; Mode 1: BG1 walls and canopy, BG2 floor, pits and water, BG3 the status text (on top). The timer
; IRQ splits the screen into the status bar (lines 0-15), the playfield and the water strip
; (lines 200-223). Two HDMA windows follow the players as spotlights for colour maths, HDMA also
; sets the fixed colour and the glass pits' colour line by line.
;
; Positions are in sixteenths of a pixel in the arena (256 x 208 pixels); the arena's row 0 is
; drawn at screen line 16.
.p816
.include "hw.inc"
.include "macros.inc"
.include "vars.inc"
.include "gfx.inc"

.import goto_scene, text_clear, text_print, text_char, bin2bcd, div16
.import oam_reset, rand, play_sfx, play_song
.import gfx_game_chr, gfx_font_chr, map_arena1, map_arena2, gfx_game_pal, arena_col, vram_load, cgram_load
.import camera_update, draw_sprites, draw_windows, hud_update
.export game_init, game_update, dir_dx, dir_dy

ROUND_FRAMES = 1800
ACCEL = 6
SHOT_LIFE = 48
GEM_LIFE = 600
STUN = 45

.segment "CODE82"

game_init:
  ENTER
  LOAD_VRAM $2000, gfx_game_chr, GAME_TILES * 32
  LOAD_VRAM $3000, gfx_font_chr, 1024
  LOAD_VRAM $0000, map_arena1, 2048
  LOAD_VRAM $0800, map_arena2, 2048
  LOAD_CGRAM 0, gfx_game_pal, 512
  lda #$1000
  sta text_vram
  jsl text_clear
  A8
  lda #$09                    ; mode 1, BG3 in front
  sta BGMODE
  stz BG1SC                   ; BG1 map at $0000
  lda #$08                    ; BG2 map at $0800
  sta BG2SC
  lda #$10                    ; BG3 map at $1000
  sta BG3SC
  lda #$22                    ; BG1 and BG2 characters at $2000
  sta BG12NBA
  lda #$03                    ; BG3 characters at $3000
  sta BG34NBA
  lda #$03                    ; 8 and 16 pixel sprites at $6000
  sta OBSEL
  ; HDMA 1: the fixed colour, two bytes to COLDATA every 8 lines
  lda #$02
  sta DMAP0 + $10
  lda #<COLDATA
  sta BBAD0 + $10
  ; HDMA 2 and 3: window 1 and window 2 edges from the work RAM tables
  lda #$01
  sta DMAP0 + $20
  sta DMAP0 + $30
  lda #<WH0
  sta BBAD0 + $20
  lda #<WH2
  sta BBAD0 + $30
  stz A1B0 + $20
  stz A1B0 + $30
  ; HDMA 4: the pits' colour through CGADD, CGADD, CGDATA, CGDATA
  lda #$03
  sta DMAP0 + $40
  lda #<CGADD
  sta BBAD0 + $40
  lda #^game_grad
  sta A1B0 + $10
  sta A1B0 + $40
  A16
  lda #.loword(game_grad)
  sta A1T0L + $10
  lda #.loword(pit_grad)
  sta A1T0L + $40
  lda #.loword(win_tables)
  sta A1T0L + $20
  lda #.loword(win_tables) + WIN_TABLE_SIZE
  sta A1T0L + $30

  ; the same layers all the way down (BG1, BG2, BG3, sprites; sprites on the sub screen for the
  ; water); the status bar sees the arena maps' empty and water rows above the playfield, which
  ; its colour maths darkens (fixed colour subtracted, halved)
  A8
  lda #$17
  sta sh_tm
  lda #$10
  sta sh_ts
  lda #$C2
  sta sh_cgadsub
  lda #$A0                    ; the colour window is window 1 or window 2
  sta sh_wobjsel
  lda #$1E
  sta sh_hdmaen
  lda #$B1                    ; NMI, H and V timer IRQ, automatic joypad read
  sta sh_nmitimen
  lda #$10                    ; playfield: colour maths only inside the spotlights, with the fixed colour
  sta split_cgwsel
  lda #$23                    ; add, on BG1, BG2 and the backdrop
  sta split_cgadsub
  lda #$02                    ; water: half of BG2 plus the sub screen (sprites)
  sta water_cgwsel
  lda #$42
  sta water_cgadsub
  A16
  lda #220
  sta sh_htime
  lda #15
  sta sh_vtime
  lda #$03F0                  ; arena row 0 at screen line 16
  sta sh_bg1v
  sta sh_bg2v

  ; the players, and nothing else on the field
  ldx #.loword(hud_dirty) - .loword(pl_x)
@clear:
  dex
  dex
  stz pl_x,x
  bne @clear
  lda #48 * 16
  sta pl_x
  lda #208 * 16
  sta pl_x + 2
  lda #104 * 16
  sta pl_y
  sta pl_y + 2
  lda #4
  sta pl_dir + 2
  ldx #2
@stats:
  stz pl_score,x
  stz pl_gems,x
  stz pl_shots,x
  stz pl_hits,x
  dex
  dex
  bpl @stats
  lda #ROUND_FRAMES
  sta round_timer
  lda #30
  sta round_secs
  stz camx
  stz scene_step
  stz game_over_t
  lda #1
  sta hud_dirty
  jsl oam_reset
  lda #HUD_ATTR
  sta text_attr
  PRINT 0, 1, str_p1
  PRINT 0, 23, str_p2
  PRINT 0, 12, str_time
  PRINT 1, 11, str_round
  lda round_no
  clc
  adc #'0'
  jsl text_char
  lda #SONG_GAME
  jsl play_song
  LEAVE

game_update:
  ENTER
  lda scene_step
  beq @play
  cmp #1
  bne @render
  dec game_over_t
  bne @render
  inc scene_step
  lda #SC_SCORE
  jsl goto_scene
  bra @render
@play:
  lda pad1
  sta pl_pad
  lda pad1_new
  sta pl_new
  lda pad2
  sta pl_pad + 2
  lda pad2_new
  sta pl_new + 2
  ldx #0
  jsr player_update
  ldx #2
  jsr player_update
  jsr players_bump
  jsr shots_update
  jsr gems_update
  jsr timer_update
@render:
  jsr fx_update
  jsr camera_update
  jsr draw_sprites
  jsr draw_windows
  jsr hud_update
  lda camx
  sta split_bg1h
  sta split_bg2h
  lda frame_count
  lsr a
  lsr a
  clc
  adc camx
  sta water_bg2h
  LEAVE

; ---- players ----

; X = 0 or 2.
player_update:
  .a16
  .i16
  lda pl_stun,x
  beq @control
  dec pl_stun,x
  lda frame_count             ; a stunned saucer spins
  and #$0003
  bne :+
  lda pl_dir,x
  inc a
  and #$0007
  sta pl_dir,x
:
  brl @cool
@control:
  ; the D-pad: accelerate, and face the way it points
  stz t0
  stz t1
  lda pl_pad,x
  bit #PAD_RIGHT
  beq :+
  inc t0
:
  bit #PAD_LEFT
  beq :+
  dec t0
:
  bit #PAD_DOWN
  beq :+
  inc t1
:
  bit #PAD_UP
  beq :+
  dec t1
:
  lda t0
  ora t1
  beq @turn
  lda t1                      ; direction = dir_from[(dy + 1) * 3 + dx + 1]
  asl a
  clc
  adc t1
  clc
  adc t0
  clc
  adc #4
  tay
  lda dir_from,y
  and #$00FF
  sta pl_dir,x
  lda t0
  jsr times_accel
  clc
  adc pl_vx,x
  sta pl_vx,x
  lda t1
  jsr times_accel
  clc
  adc pl_vy,x
  sta pl_vy,x
@turn:
  lda pl_new,x
  bit #PAD_L
  beq :+
  lda pl_dir,x
  dec a
  and #$0007
  sta pl_dir,x
  lda pl_new,x
:
  bit #PAD_R
  beq :+
  lda pl_dir,x
  inc a
  and #$0007
  sta pl_dir,x
  lda pl_new,x
:
  bit #PAD_A
  beq @noshift
  lda pl_dashcd,x
  bne @noshift
  lda #12
  sta pl_dash,x
  lda #60
  sta pl_dashcd,x
  lda #SFX_DASH
  jsl play_sfx
@noshift:
  lda pl_new,x
  bit #PAD_X
  beq @noshield
  lda pl_shieldcd,x
  bne @noshield
  lda #30
  sta pl_shield,x
  lda #90
  sta pl_shieldcd,x
  lda #SFX_SHIELD
  jsl play_sfx
@noshield:
  lda pl_shotcd,x
  bne @cool
  lda pl_pad,x
  bit #PAD_B
  beq @nob
  lda pl_dir,x
  jsr fire
  lda #10
  sta pl_shotcd,x
  bra @cool
@nob:
  bit #PAD_Y
  beq @cool
  lda pl_dir,x                ; the spread: one shot each side of the aim
  dec a
  and #$0007
  jsr fire
  lda pl_dir,x
  inc a
  and #$0007
  jsr fire
  lda #20
  sta pl_shotcd,x
@cool:
  lda pl_shotcd,x
  beq :+
  dec pl_shotcd,x
:
  lda pl_dashcd,x
  beq :+
  dec pl_dashcd,x
:
  lda pl_shieldcd,x
  beq :+
  dec pl_shieldcd,x
:
  lda pl_shield,x
  beq :+
  dec pl_shield,x
:
  ; a dash overrides the velocity; otherwise friction: v -= v / 8, and small speeds stop
  lda pl_dash,x
  beq @friction
  dec pl_dash,x
  ldy pl_dir,x
  tya
  asl a
  tay
  lda dir_dx,y
  sta pl_vx,x
  lda dir_dy,y
  sta pl_vy,x
  bra @move
@friction:
  lda pl_vx,x
  jsr friction
  sta pl_vx,x
  lda pl_vy,x
  jsr friction
  sta pl_vy,x
@move:
  ; each axis on its own, so that a wall stops only the motion into it
  lda pl_x,x
  clc
  adc pl_vx,x
  sta t2
  lda pl_y,x
  sta t3
  jsr box_free
  bcc :+
  lda t2
  sta pl_x,x
  bra @ymove
:
  stz pl_vx,x
@ymove:
  lda pl_x,x
  sta t2
  lda pl_y,x
  clc
  adc pl_vy,x
  sta t3
  jsr box_free
  bcc :+
  lda t3
  sta pl_y,x
  rts
:
  stz pl_vy,x
  rts

; A (-1, 0, 1) times the acceleration.
times_accel:
  .a16
  cmp #$0000
  beq @zero
  bmi @neg
  lda #ACCEL
  rts
@neg:
  lda #.loword(-ACCEL)
  rts
@zero:
  rts

; A - A / 8 (arithmetic), then zero when |A| < 4.
friction:
  .a16
  sta t4
  ASR 3
  eor #$FFFF
  sec
  adc t4
  sta t4
  clc
  adc #3
  cmp #7
  bcs :+
  stz t4
:
  lda t4
  rts

; Carry set when the 12 x 12 box centred on (t2, t3) (sixteenths) lies on free tiles.
box_free:
  .a16
  .i16
  phx
  lda t2
  lsr a
  lsr a
  lsr a
  lsr a
  sta t5
  lda t3
  lsr a
  lsr a
  lsr a
  lsr a
  sta t6
  lda t5
  sec
  sbc #6
  tax
  lda t6
  sec
  sbc #6
  tay
  jsl solid_at
  bcs @blocked
  lda t5
  clc
  adc #5
  tax
  jsl solid_at
  bcs @blocked
  lda t6
  clc
  adc #5
  tay
  jsl solid_at
  bcs @blocked
  lda t5
  sec
  sbc #6
  tax
  jsl solid_at
  bcs @blocked
  plx
  sec
  rts
@blocked:
  plx
  clc
  rts

; Carry set when pixel (X, Y) of the arena is a wall or water, or outside the arena; A holds the
; collision value (1 wall, 2 water).
solid_at:
  php
  AI16
  cpx #256
  bcs @outside
  cpy #208
  bcs @outside
  phx
  tya
  and #$FFF8
  asl a
  asl a
  sta t7
  txa
  lsr a
  lsr a
  lsr a
  clc
  adc t7
  tax
  lda f:arena_col,x
  and #$00FF
  plx
  plp
  cmp #$0001
  rtl
@outside:
  plp
  lda #$0001
  sec
  rtl

; Fires a shot from player X in direction A, from the player's first free slot.
fire:
  .a16
  .i16
  sta t0
  phx
  txa
  asl a
  asl a                       ; player 0: slots 0-6, player 2: slots 8-14 (byte offsets)
  tay
  clc
  adc #8
  sta t1
@find:
  lda shot_life,y
  beq @free
  iny
  iny
  cpy t1
  bne @find
  plx
  rts
@free:
  lda #SHOT_LIFE
  sta shot_life,y
  lda t0
  asl a
  tax
  lda dir_dx,x
  sta shot_vx,y
  asl a
  sta t1
  lda dir_dy,x
  sta shot_vy,y
  asl a
  sta t2
  plx
  lda pl_x,x
  clc
  adc t1
  sta shot_x,y
  lda pl_y,x
  clc
  adc t2
  sta shot_y,y
  inc pl_shots,x
  lda #SFX_SHOT
  jsl play_sfx
  rts

; Two saucers that touch trade their velocities and are pushed a little apart.
players_bump:
  .a16
  .i16
  lda pl_x
  sec
  sbc pl_x + 2
  jsr abs16
  cmp #14 * 16
  bcs @apart
  lda pl_y
  sec
  sbc pl_y + 2
  jsr abs16
  cmp #14 * 16
  bcs @apart
  lda pl_vx
  ldx pl_vx + 2
  stx pl_vx
  sta pl_vx + 2
  lda pl_vy
  ldx pl_vy + 2
  stx pl_vy
  sta pl_vy + 2
  lda pl_x
  cmp pl_x + 2
  lda #.loword(-24)
  bcc :+
  lda #24
:
  clc
  adc pl_vx
  sta pl_vx
@apart:
  rts

abs16:
  .a16
  bpl :+
  eor #$FFFF
  inc a
:
  rts

; ---- shots ----

shots_update:
  .a16
  .i16
  ldy #0
@slot:
  lda shot_life,y
  bne :+
  jmp @next
:
  dec a
  sta shot_life,y
  lda shot_x,y
  clc
  adc shot_vx,y
  sta shot_x,y
  lda shot_y,y
  clc
  adc shot_vy,y
  sta shot_y,y
  ; walls stop shots; water does not
  phy
  lda shot_x,y
  lsr a
  lsr a
  lsr a
  lsr a
  tax
  lda shot_y,y
  lsr a
  lsr a
  lsr a
  lsr a
  tay
  jsl solid_at
  ply
  bcc @fly
  cmp #$0002
  beq @fly
  lda #0
  sta shot_life,y
  ldx shot_x,y
  lda shot_y,y
  jsr fx_spawn
  bra @next
@fly:
  ; the target is the other player
  ldx #2
  cpy #8
  bcc :+
  ldx #0
:
  lda pl_stun,x
  bne @next
  lda pl_shield,x
  bne @next
  lda shot_x,y
  sec
  sbc pl_x,x
  jsr abs16
  cmp #10 * 16
  bcs @next
  lda shot_y,y
  sec
  sbc pl_y,x
  jsr abs16
  cmp #10 * 16
  bcs @next
  ; a hit: the target is stunned and pushed along the shot, the shooter scores 50
  lda #STUN
  sta pl_stun,x
  lda shot_vx,y
  sta pl_vx,x
  lda shot_vy,y
  sta pl_vy,x
  lda #0
  sta shot_life,y
  phy
  txa
  eor #$0002
  tax
  inc pl_hits,x
  lda #$0050
  jsr add_score
  ply
  ldx shot_x,y
  lda shot_y,y
  jsr fx_spawn
  lda #12
  sta shake_t
  lda #SFX_HIT
  jsl play_sfx
@next:
  iny
  iny
  cpy #SHOTS * 2
  beq :+
  jmp @slot
:
  rts

; Adds the packed decimal A to player X's round score, in decimal mode; stops at 9999.
add_score:
  .a16
  .i16
  sed
  clc
  adc pl_score,x
  cld
  bcc :+
  lda #$9999
:
  sta pl_score,x
  lda #1
  sta hud_dirty
  rts

; ---- gems ----

gems_update:
  .a16
  .i16
  ; a new gem every 64 frames while a slot is free
  lda round_timer
  and #$003F
  bne @move
  ldy #0
@findfree:
  lda gem_t,y
  beq @spawn
  iny
  iny
  cpy #GEMS * 2
  bne @findfree
  bra @move
@spawn:
  jsl rand
  sta t0
  and #$001F                  ; column 0-31
  asl a
  asl a
  asl a
  ora #$0004
  sta t1
  lda t0
  xba
  and #$001F                  ; row 0-31: rows below 22 are water or outside
  cmp #22
  bcs @move
  asl a
  asl a
  asl a
  ora #$0004
  sta t2
  phy
  ldx t1
  tay
  jsl solid_at
  ply
  bcs @move
  lda t1
  asl a
  asl a
  asl a
  asl a
  sta gem_x,y
  lda t2
  asl a
  asl a
  asl a
  asl a
  sta gem_y,y
  lda #GEM_LIFE
  sta gem_t,y
  lda t0
  and #$0300                  ; one gem in four is worth more
  cmp #$0300
  lda #0
  bcc :+
  lda #1
:
  sta gem_kind,y
@move:
  ldy #0
@gem:
  lda gem_t,y
  beq @next
  dec a
  sta gem_t,y
  ldx #0
  jsr gem_touch
  ldx #2
  jsr gem_touch
@next:
  iny
  iny
  cpy #GEMS * 2
  bne @gem
  rts

; Player X picks up gem Y when close enough: points = value x (combo + 1), by the multiplier,
; turned into packed decimal and added in decimal mode.
gem_touch:
  .a16
  .i16
  lda gem_t,y
  beq :+
  lda pl_stun,x
  beq :++
:
  rts
:
  lda gem_x,y
  sec
  sbc pl_x,x
  jsr abs16
  cmp #12 * 16
  bcs @no
  lda gem_y,y
  sec
  sbc pl_y,x
  jsr abs16
  cmp #12 * 16
  bcs @no
  lda #0
  sta gem_t,y
  inc pl_gems,x
  lda pl_combot,x             ; a second gem within two seconds raises the combo, up to 4
  beq @reset
  lda pl_combo,x
  cmp #4
  bcs @keep
  inc pl_combo,x
  bra @keep
@reset:
  stz pl_combo,x
@keep:
  lda #120
  sta pl_combot,x
  A8
  lda gem_kind,y
  beq :+
  lda #25
  bra :++
:
  lda #10
:
  sta WRMPYA
  lda pl_combo,x
  inc a
  sta WRMPYB
  WAIT_MULTIPLY
  A16
  lda RDMPYL
  phx
  phy
  jsl bin2bcd
  ply
  plx
  jsr add_score
  phx
  lda gem_y,y
  ldx gem_x,y
  jsr fx_spawn
  plx
  lda #SFX_GEM
  jsl play_sfx
@no:
  rts

; ---- effects ----

; A small burst at (X, A) (sixteenths), in the first free effect slot.
fx_spawn:
  .a16
  .i16
  phy
  sta t0
  ldy #0
@find:
  lda fx_t,y
  beq @free
  iny
  iny
  cpy #FXS * 2
  bne @find
  ply
  rts
@free:
  lda #16
  sta fx_t,y
  txa
  sta fx_x,y
  lda t0
  sta fx_y,y
  ply
  rts

fx_update:
  .a16
  .i16
  ldy #0
@fx:
  lda fx_t,y
  beq :+
  dec a
  sta fx_t,y
:
  iny
  iny
  cpy #FXS * 2
  bne @fx
  ldx #2                      ; the combo timers run out here too
@combo:
  lda pl_combot,x
  beq :+
  dec pl_combot,x
:
  dex
  dex
  bpl @combo
  rts

; ---- the clock ----

timer_update:
  .a16
  .i16
  dec round_timer
  bne @running
  lda #1
  sta scene_step
  lda #90
  sta game_over_t
  lda #HUD_ATTR | $0C00       ; palette 3
  sta text_attr
  PRINT 26, 12, str_timeup
  lda #SFX_START
  jsl play_sfx
  rts
@running:
  lda round_timer             ; seconds left, rounded up, by the divider
  clc
  adc #59
  ldx #60
  jsl div16
  cmp round_secs
  beq @same
  sta round_secs
  lda #1
  sta hud_dirty
  lda round_secs
  cmp #6
  bcs @same
  lda #SFX_BLIP
  jsl play_sfx
@same:
  rts

; direction numbers, clockwise from right: velocities of 4 pixels a frame, in sixteenths
dir_dx:
  .word 64, 45, 0, .loword(-45), .loword(-64), .loword(-45), 0, 45
dir_dy:
  .word 0, 45, 64, 45, 0, .loword(-45), .loword(-64), .loword(-45)
; the direction of a D-pad reading, by (dy + 1) * 3 + (dx + 1); the centre entry is unused
dir_from:
  .byte 5, 6, 7, 4, 0, 0, 3, 2, 1

str_p1:     .asciiz "P1"
str_p2:     .asciiz "P2"
str_time:   .asciiz "TIME"
str_round:  .asciiz "ROUND "
str_timeup: .asciiz "TIME UP!"

; Fixed colour every 8 lines: the status bar grey (lines 0-15), then the spotlights' tint, warm at
; the top and cool at the bottom. Each entry: 8 lines, red byte, green-and-blue byte.
game_grad:
  .byte 16, $20 | 10, $C0 | 10
  .repeat 26, i
    .byte 8, $20 | (12 - i * 10 / 26), $C0 | (3 + i * 8 / 26)
  .endrepeat
  .byte 0

; The glass pits' colour (colour 15 of palette 2) every 8 lines: deep blue to violet.
pit_grad:
  .repeat 28, i
    .byte 8, 32 + 15, 32 + 15
    .word (2 + i * 8 / 28) | ((1 + i / 7) << 5) | ((8 + i * 14 / 28) << 10)
  .endrepeat
  .byte 0

; Bank $81: the title screen, in mode 0 with all four backgrounds: BG1 text, BG2 the block logo
; scrolling as a marquee, BG3 stars and BG4 hills and clouds at their own speeds. HDMA sets the
; fixed colour line by line and colour maths adds it to the sky and the hills. Two saucers and
; sparkles fly over it in sprites of two sizes and all four priorities. Start begins a match.
.p816
.include "hw.inc"
.include "macros.inc"
.include "vars.inc"
.include "gfx.inc"

.import goto_scene, text_clear, text_print, text_hex16, text_hex8, text_dec5, text_dec2, text_char
.import oam_reset, oam_begin, oam_put, oam_end, smul, sin8, cos8, play_sfx, play_song
.import gfx_title_chr, gfx_title_pal, map_logo, map_stars, map_hills, vram_load, cgram_load
.export title_init, title_update, show_best

.segment "CODE81"

title_init:
  ENTER
  LOAD_VRAM $2000, gfx_title_chr, TITLE_TILES * 16
  LOAD_VRAM $0400, map_logo, 4096
  LOAD_VRAM $0C00, map_stars, 2048
  LOAD_VRAM $1000, map_hills, 4096
  LOAD_CGRAM 0, gfx_title_pal, 256
  stz text_vram
  jsl text_clear
  A8
  stz BGMODE                  ; mode 0, 8 x 8 tiles
  stz BG1SC                   ; text map at $0000
  lda #$05                    ; logo at $0400, two screens wide
  sta BG2SC
  lda #$0C                    ; stars at $0C00
  sta BG3SC
  lda #$11                    ; hills at $1000, two screens wide
  sta BG4SC
  lda #$22                    ; all characters at $2000
  sta BG12NBA
  sta BG34NBA
  lda #$03                    ; 8 and 16 pixel sprites at $6000
  sta OBSEL
  lda #$02                    ; HDMA 1: two bytes to COLDATA
  sta DMAP0 + $10
  lda #<COLDATA
  sta BBAD0 + $10
  lda #^title_grad
  sta A1B0 + $10
  lda #$1F
  sta sh_tm
  lda #$28                    ; add the fixed colour to BG4 and the backdrop
  sta sh_cgadsub
  lda #$02
  sta sh_hdmaen
  A16
  lda #.loword(title_grad)
  sta A1T0L + $10
  jsl oam_reset
  stz text_attr
  PRINT 12, 10, str_press
  lda #$0400
  sta text_attr
  PRINT 15, 10, str_best
  jsl show_best
  jsr show_counts
  jsr show_cpu
  lda #SONG_TITLE
  jsl play_song
  stz scene_timer
  LEAVE

title_update:
  ENTER
  inc scene_timer
  lda scene_timer
  sta sh_bg2h                 ; the marquee moves a pixel a frame
  lsr a
  lsr a
  sta sh_bg3h                 ; the stars a quarter of that
  lda scene_timer
  lsr a
  clc
  adc scene_timer
  sta sh_bg4h                 ; the hills one and a half
  lda scene_timer             ; the logo bobs
  asl a
  jsl sin8
  ASR 3
  sta sh_bg2v
  jsr title_sprites
  lda scene_timer             ; PRESS START blinks
  and #$001F
  bne @noblink
  stz text_attr
  lda scene_timer
  and #$0020
  bne :+
  PRINT 12, 10, str_press
  bra @noblink
:
  PRINT 12, 10, str_blank
@noblink:
  lda scene_timer
  and #$000F
  bne :+
  jsr show_cpu
:
  lda scene_step
  bne @done
  lda pad_new_any
  and #PAD_START
  beq @done
  inc scene_step
  jsr new_match
  lda #SFX_START
  jsl play_sfx
  lda #SC_INTRO
  jsl goto_scene
@done:
  LEAVE

new_match:
  .a16
  .i16
  lda #1
  sta round_no
  ldx #6
@clear:
  stz pl_total,x
  dex
  dex
  bpl @clear
  stz pl_wins
  stz pl_wins + 2
  rts

; Two saucers on Lissajous paths (16 x 16, priority 3) and eight sparkles (8 x 8, priorities 0-3,
; so that some pass behind the logo and the text).
title_sprites:
  .a16
  .i16
  jsl oam_begin
  lda scene_timer
  jsl sin8
  tax
  lda #200
  jsl smul
  sta t4                      ; +-99
  lda scene_timer
  asl a
  clc
  adc #64
  jsl sin8
  tax
  lda #48
  jsl smul
  sta t5                      ; +-24
  lda #120
  clc
  adc t4
  sta t0
  lda #140
  clc
  adc t5
  sta t1
  lda #$3000 | S_SHIP16
  sta t2
  lda #1
  jsl oam_put
  lda #120
  sec
  sbc t4
  sta t0
  lda #140
  sec
  sbc t5
  sta t1
  lda #$3200 | S_SHIP16B
  sta t2
  lda #1
  jsl oam_put
  ldy #0
@spark:
  tya
  asl a
  asl a
  asl a
  asl a
  asl a
  sta t6                      ; i * 32
  lda scene_timer
  lsr a
  clc
  adc t6
  and #$00FF
  sta t0
  lda scene_timer
  asl a
  asl a
  clc
  adc t6
  jsl sin8
  tax
  lda #32
  jsl smul
  sta t1
  tya
  asl a
  asl a
  asl a
  clc
  adc t6
  and #$003F
  clc
  adc #20
  clc
  adc t1
  sta t1
  tya
  and #$0003                  ; priority i mod 4
  xba
  asl a
  asl a
  asl a
  asl a
  ora #$0600 | S_SPARK1
  sta t2
  lda scene_timer
  lsr a
  lsr a
  lsr a
  sta t3
  tya
  clc
  adc t3
  and #$0001
  ora t2
  sta t2
  phy
  lda #0
  jsl oam_put
  ply
  iny
  cpy #8
  bne @spark
  jsl oam_end
  rts

; The best scores from the battery record: "n. Pp ssssss".
show_best:
  ENTER
  lda text_attr               ; palette 2, keeping the caller's priority bit
  and #$2000
  ora #$0800
  sta text_attr
  ldy #0
@entry:
  tya                         ; row 16 + entry, column 9
  asl a
  asl a
  asl a
  asl a
  clc
  adc #(16 * 32 + 9) * 2
  tax
  tya
  lsr a
  lsr a
  clc
  adc #'1'
  jsl text_char
  lda #'.'
  jsl text_char
  inx
  inx
  lda #'P'
  jsl text_char
  lda save_rec + 13,y         ; the player, or 0 for an empty entry
  and #$00FF
  beq :+
  clc
  adc #'0'
  bra :++
:
  lda #'-'
:
  jsl text_char
  inx
  inx
  lda save_rec + 12,y
  jsl text_hex8
  lda save_rec + 10,y
  jsl text_hex16
  iny
  iny
  iny
  iny
  cpy #20
  bne @entry
  LEAVE

show_counts:
  .a16
  .i16
  lda #$1800                  ; palette 6
  sta text_attr
  PRINT 24, 6, str_rounds
  lda save_rec + 8
  jsl text_dec5
  PRINT 25, 6, str_games
  lda save_rec + 6
  jsl text_dec5
  rts

; The instruction workout's checksum of the last frame and its verdict.
show_cpu:
  .a16
  .i16
  lda #$1000                  ; palette 4
  sta text_attr
  PRINT 22, 8, str_cpu
  lda cpu_check
  jsl text_hex16
  lda cpu_errors
  bne @errors
  SET_PTR0 str_ok
  jsl text_print
  rts
@errors:
  SET_PTR0 str_err
  jsl text_print
  lda cpu_errors
  jsl text_dec2
  rts

str_press:  .asciiz "PRESS START"
str_blank:  .asciiz "           "
str_best:   .asciiz "BEST SCORES"
str_rounds: .asciiz "ROUNDS PLAYED "
str_games:  .asciiz "MATCHES       "
str_cpu:    .asciiz "CPU CHECK "
str_ok:     .asciiz "  OK  "
str_err:    .asciiz " ERR "

; Fixed colour every 8 lines, added to the sky and the hills: dusk red at the top to deep blue.
title_grad:
  .repeat 28, i
    .byte 8, $20 | (10 - i * 10 / 28), $C0 | (i * 9 / 28)
  .endrepeat
  .byte 0

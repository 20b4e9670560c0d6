; Bank $85: the score screen after each round, the results after the third, and the battery
; record of best scores. Accuracy comes from the multiplier and the divider, totals are added in
; decimal mode, and the record moves between work RAM and battery RAM with MVN (MVP makes room in
; the best-score table).
;
; Battery record, SAVE_SIZE (34) bytes at $70:0000:
;   0  "ZRQ1"
;   4  version 1, then a spare byte
;   6  matches finished (16-bit)
;   8  rounds finished (16-bit)
;  10  five best round scores, best first: 3 bytes packed decimal (low byte first), then the
;      player (1 or 2, 0 for an empty entry)
;  30  the sum of bytes 0-29 (16-bit), then that sum XOR $FFFF
.p816
.include "hw.inc"
.include "macros.inc"
.include "vars.inc"
.include "gfx.inc"

.import goto_scene, text_clear, text_print, text_hex16, text_hex8, text_dec2, text_dec5, text_char
.import oam_reset, oam_begin, oam_put, oam_end, sin8, play_sfx, play_song, show_best, div16
.import gfx_game_chr, gfx_font_chr, map_frame, map_floor, gfx_game_pal, vram_load, cgram_load
.export score_init, score_update, results_init, results_update, save_boot

SRAM = $700000
BEST = 10                     ; offset of the best-score table in the record
SUM = 30

.segment "CODE85"

; ---- battery record ----

; Reads the record from battery RAM, and starts a new one when its name or checksum is wrong.
save_boot:
  ENTER
  phb
  lda #SAVE_SIZE - 1
  ldx #.loword(SRAM)
  ldy #.loword(save_rec)
  mvn #^SRAM, #$7E
  plb
  jsr save_sum
  cmp save_rec + SUM
  bne @new
  eor #$FFFF
  cmp save_rec + SUM + 2
  bne @new
  lda save_rec
  cmp #'Z' | ('R' << 8)
  bne @new
  lda save_rec + 2
  cmp #'Q' | ('1' << 8)
  beq @done
@new:
  ldx #SAVE_SIZE - 2
@copy:
  lda new_record,x
  sta save_rec,x
  dex
  dex
  bpl @copy
  jsr save_write
@done:
  LEAVE

; A = the sum of record bytes 0-29.
save_sum:
  .a16
  .i16
  lda #0
  ldx #0
@add:
  sta t7
  lda save_rec,x
  and #$00FF
  clc
  adc t7
  inx
  cpx #SUM
  bne @add
  rts

; Seals the record with its checksum and copies it to battery RAM.
save_write:
  .a16
  .i16
  jsr save_sum
  sta save_rec + SUM
  eor #$FFFF
  sta save_rec + SUM + 2
  phb
  lda #SAVE_SIZE - 1
  ldx #.loword(save_rec)
  ldy #.loword(SRAM)
  mvn #$7E, #^SRAM
  plb
  rts

; Counts a finished round and enters both players' round scores in the table.
save_round:
  .a16
  .i16
  inc save_rec + 8
  ldx #0
  jsr save_insert
  ldx #2
  jsr save_insert
  jmp save_write

; Player X's round score into the best-score table, if it beats an entry: the entries below move
; down one place (MVP, since the copy overlaps upwards) and the last one drops out.
save_insert:
  .a16
  .i16
  lda pl_score,x
  beq @none
  sta t0
  txa
  lsr a
  inc a
  sta t1                      ; player number
  ldy #0
@find:
  lda save_rec + BEST + 2,y   ; the entry's top byte (and its player byte)
  and #$00FF
  bne @next                   ; above 9999: a round score cannot beat it
  lda t0
  cmp save_rec + BEST,y
  beq @next
  bcs @found
@next:
  iny
  iny
  iny
  iny
  cpy #20
  bne @find
@none:
  rts
@found:
  sty t2
  cpy #16
  beq @place                  ; the last entry is simply replaced
  lda #16 - 1                 ; bytes from this entry to the end of entry 3, less one
  sec
  sbc t2
  pha
  phb
  lda 2,s                     ; the count for MVP, from the stack
  ldx #.loword(save_rec) + BEST + 15
  ldy #.loword(save_rec) + BEST + 19
  mvp #$7E, #$7E
  plb
  pla
@place:
  ldy t2
  lda t0
  sta save_rec + BEST,y
  A8
  lda #0
  sta save_rec + BEST + 2,y
  lda t1
  sta save_rec + BEST + 3,y
  A16
  rts

new_record:
  .byte "ZRQ1", 1, 0
  .word 0, 0
  .byte $00, $05, $00, 0
  .byte $00, $04, $00, 0
  .byte $00, $03, $00, 0
  .byte $00, $02, $00, 0
  .byte $00, $01, $00, 0
  .word 0, 0

; ---- the screens ----

; Shared set-up of both screens: mode 1, a gold frame (BG1) over a stone floor (BG2) that the
; subtracted fixed colour darkens, the text on BG3.
screen_setup:
  .a16
  .i16
  LOAD_VRAM $2000, gfx_game_chr, GAME_TILES * 32
  LOAD_VRAM $3000, gfx_font_chr, 1024
  LOAD_VRAM $0000, map_frame, 2048
  LOAD_VRAM $0800, map_floor, 2048
  LOAD_CGRAM 0, gfx_game_pal, 512
  lda #$1000
  sta text_vram
  jsl text_clear
  jsl oam_reset
  A8
  lda #$09
  sta BGMODE
  stz BG1SC
  lda #$08
  sta BG2SC
  lda #$10
  sta BG3SC
  lda #$22
  sta BG12NBA
  lda #$03
  sta BG34NBA
  lda #$17
  sta sh_tm
  lda #$C2                    ; subtract half the fixed colour from the floor
  sta sh_cgadsub
  lda #$20 | 6
  sta sh_coldata_r
  lda #$40 | 6
  sta sh_coldata_g
  lda #$80 | 3
  sta sh_coldata_b
  A16
  stz scene_timer
  lda #SONG_SCORE
  jsl play_song
  rts

score_init:
  ENTER
  jsr round_finish
  jsr screen_setup
  A8
  lda #$03                    ; 8 and 16 pixel sprites
  sta OBSEL
  A16
  lda #$2400                  ; text in front, palette 1
  sta text_attr
  PRINT 3, 8, str_round
  lda round_no
  clc
  adc #'0'
  jsl text_char
  SET_PTR0 str_results
  jsl text_print
  lda #$2000
  sta text_attr
  PRINT 6, 14, str_heads
  PRINT 8, 3, str_gems
  PRINT 9, 3, str_shots
  PRINT 10, 3, str_hits
  PRINT 11, 3, str_accuracy
  PRINT 13, 3, str_roundscore
  PRINT 14, 3, str_total
  ldx #0
  jsr column_stats
  ldx #2
  jsr column_stats
  lda #$2800
  sta text_attr
  PRINT 17, 11, str_winner
  SET_PTR0 str_nobody
  jsr round_winner
  jsr print_winner
  LEAVE

; "P1" or "P2" at X for A = 0 or 1; the string at ptr0 for a draw (A negative).
print_winner:
  .a16
  cmp #$8000
  bcs @draw
  clc
  adc #'1'
  pha
  lda #'P'
  jsl text_char
  pla
  jsl text_char
  rts
@draw:
  jsl text_print
  rts

; Adds the round to the totals, counts the winner's round and saves the record.
round_finish:
  .a16
  .i16
  ldx #0
  ldy #0
@total:
  sed
  clc
  lda pl_total,y
  adc pl_score,x
  sta pl_total,y
  lda pl_total + 2,y
  adc #0
  sta pl_total + 2,y
  cld
  iny
  iny
  iny
  iny
  inx
  inx
  cpx #4
  bne @total
  jsr round_winner
  bmi :+
  asl a
  tax
  inc pl_wins,x
:
  jmp save_round

; A = 0 or 1 for the player with the higher round score, negative for a draw.
round_winner:
  .a16
  lda pl_score
  cmp pl_score + 2
  beq @draw
  lda #0
  bcs :+
  lda #1
:
  rts
@draw:
  lda #$FFFF
  rts

; One player's column (X = 0 or 2): gems, shots, hits, accuracy, round score, total.
column_stats:
  .a16
  .i16
  txa
  beq :+
  lda #10                     ; player 2 is ten columns to the right
:
  clc
  adc #14
  asl a
  sta t4                      ; byte offset of the column within a row
  phx
  lda pl_gems,x
  pha
  lda #8 * 64
  clc
  adc t4
  tax
  pla
  jsl text_dec2
  plx
  phx
  lda pl_shots,x
  pha
  lda #9 * 64
  jsr col_at
  pla
  jsl text_dec5
  plx
  phx
  lda pl_hits,x
  pha
  lda #10 * 64
  jsr col_at
  pla
  jsl text_dec5
  plx
  ; accuracy = hits x 100 / shots
  phx
  lda pl_shots,x
  beq @zero
  A8
  lda pl_hits,x
  sta WRMPYA
  lda #100
  sta WRMPYB
  WAIT_MULTIPLY
  A16
  lda RDMPYL
  pha
  lda pl_shots,x
  tax
  pla
  jsl div16
  bra @acc
@zero:
  lda #0
@acc:
  pha
  lda #11 * 64
  jsr col_at
  pla
  jsl text_dec5
  lda #'%'
  jsl text_char
  plx
  phx
  lda pl_score,x
  pha
  lda #13 * 64 + 2
  jsr col_at
  pla
  jsl text_hex16
  plx
  phx
  txa
  asl a
  tax
  lda pl_total + 2,x
  pha
  lda pl_total,x
  sta t5
  lda #14 * 64
  jsr col_at
  pla
  jsl text_hex8
  lda t5
  jsl text_hex16
  plx
  rts

; X = row offset A plus the column offset in t4.
col_at:
  .a16
  clc
  adc t4
  tax
  rts

score_update:
  ENTER
  inc scene_timer
  lda scene_timer
  sta sh_bg2h
  sta sh_bg2v
  jsr score_sprites
  jsr blink_start
  lda scene_step              ; the way on is taken once
  bne @done
  lda scene_timer
  cmp #600                    ; the bot and idle players move on after ten seconds
  bcs @next
  cmp #30
  bcc @done
  lda pad_new_any
  and #PAD_START
  beq @done
@next:
  inc scene_step
  lda round_no
  cmp #3
  bcs @results
  inc round_no
  lda #SC_INTRO
  jsl goto_scene
  bra @done
@results:
  lda #SC_RESULTS
  jsl goto_scene
@done:
  LEAVE

blink_start:
  .a16
  .i16
  lda scene_timer
  and #$001F
  bne @done
  lda #$2000
  sta text_attr
  lda scene_timer
  and #$0020
  bne :+
  PRINT 21, 10, str_press
  rts
:
  PRINT 21, 10, str_blank
@done:
  rts

; Both saucers under their columns, the round winner's crowned.
score_sprites:
  .a16
  .i16
  jsl oam_begin
  ldx #0
@ship:
  phx
  lda scene_timer
  asl a
  asl a
  clc
  adc t6
  jsl sin8
  ASR 6
  clc
  adc #190                    ; below PRESS START, clear of the text
  sta t1
  plx
  txa
  beq :+
  lda #80
:
  clc
  adc #120
  sta t0
  txa
  lsr a
  xba
  asl a
  ora #$3000 | S_SHIP16
  sta t2
  phx
  lda #1
  jsl oam_put
  plx
  phx
  jsr round_winner
  asl a
  cmp 1,s
  bne :+
  lda t1
  sec
  sbc #12
  sta t1
  lda #$3A00 | S_CROWN        ; palette 5
  sta t2
  lda #1
  jsl oam_put
:
  plx
  lda t6
  clc
  adc #128
  sta t6
  inx
  inx
  cpx #4
  bne @ship
  jsl oam_end
  rts

; ---- results ----

results_init:
  ENTER
  inc save_rec + 6
  jsr save_write
  jsr screen_setup
  A8
  lda #$83                    ; 16 and 64 pixel sprites
  sta OBSEL
  A16
  lda #$2400
  sta text_attr
  PRINT 3, 11, str_over
  lda #$2000
  sta text_attr
  PRINT 6, 3, str_wins
  PRINT 8, 3, str_total
  ldx #(6 * 32 + 14) * 2
  lda pl_wins
  jsl text_dec2
  ldx #(6 * 32 + 24) * 2
  lda pl_wins + 2
  jsl text_dec2
  ldx #(8 * 32 + 12) * 2
  lda pl_total + 2
  jsl text_hex8
  lda pl_total
  jsl text_hex16
  ldx #(8 * 32 + 22) * 2
  lda pl_total + 6
  jsl text_hex8
  lda pl_total + 4
  jsl text_hex16
  lda #$2800
  sta text_attr
  PRINT 11, 3, str_champion
  SET_PTR0 str_nobody
  jsr match_winner
  jsr print_winner
  lda #$2400
  sta text_attr
  PRINT 14, 10, str_best
  jsl show_best
  LEAVE

; A = 0 or 1: the player with more rounds won, then the higher total; negative when even.
match_winner:
  .a16
  lda pl_wins
  cmp pl_wins + 2
  bne @by
  lda pl_total + 2
  cmp pl_total + 6
  bne @by
  lda pl_total
  cmp pl_total + 4
  bne @by
  lda #$FFFF
  rts
@by:
  lda #0
  bcs :+
  lda #1
:
  rts

results_update:
  ENTER
  inc scene_timer
  lda scene_timer
  sta sh_bg2h
  eor #$FFFF
  sta sh_bg2v
  jsr results_sprites
  jsr blink_start
  lda scene_step
  bne @done
  lda scene_timer
  cmp #600
  bcs @title
  cmp #60
  bcc @done
  lda pad_new_any
  and #PAD_START
  beq @done
@title:
  inc scene_step
  lda #SC_TITLE
  jsl goto_scene
@done:
  LEAVE

; The trophy (64 x 64) with the champion's saucer (16 x 16) circling it.
results_sprites:
  .a16
  .i16
  jsl oam_begin
  lda #184                    ; right of the best-score table
  sta t0
  lda scene_timer
  jsl sin8
  ASR 4
  clc
  adc #116
  sta t1
  lda #$3A00 | S_TROPHY
  sta t2
  lda #1
  jsl oam_put
  jsr match_winner
  bpl :+
  lda #0
:
  xba
  asl a
  ora #$3000 | S_SHIP16
  sta t2
  lda scene_timer
  asl a
  asl a
  jsl sin8
  ASR 2
  clc
  adc #208
  sta t0
  lda scene_timer
  asl a
  asl a
  clc
  adc #64
  jsl sin8
  ASR 2
  clc
  adc #140
  sta t1
  lda #0
  jsl oam_put
  jsl oam_end
  rts

str_round:      .asciiz "ROUND "
str_results:    .asciiz " RESULTS"
str_heads:      .asciiz "P1        P2"
str_gems:       .asciiz "GEMS"
str_shots:      .asciiz "SHOTS"
str_hits:       .asciiz "HITS"
str_accuracy:   .asciiz "ACCURACY"
str_roundscore: .asciiz "ROUND SCORE"
str_total:      .asciiz "TOTAL"
str_winner:     .asciiz "WINNER "
str_press:      .asciiz "PRESS START"
str_blank:      .asciiz "           "
str_over:       .asciiz "MATCH OVER"
str_wins:       .asciiz "ROUNDS WON"
str_champion:   .asciiz "CHAMPION "
str_nobody:     .asciiz "NOBODY"
str_best:       .asciiz "BEST ROUNDS"

; A whole frame for tests/snes/frame_test.cpp. In forced blank the program moves everything by DMA:
; the characters of BG1 (4 bits a pixel), BG3 (2 bits) and the sprites, both tilemaps, the palette
; and the sprite table. It sets mode 1 with colour math adding the fixed colour to BG3 and the
; backdrop, a fixed window 2 as the colour window (no colour math inside it) and window 1 masking
; BG1; then, in the blank, it starts two HDMA channels (the fixed colour, a new value every 8 lines,
; and window 1's edges, new every line) and turns the screen on. Both backgrounds scroll up one line
; so that picture row r shows background line r, as it shows sprite row r.
;
; The picture, by rows r (0-223) and dots x (0-255), k = r / 8:
;   fixed colour: red 31 - k, green 0, blue k; backdrop: colour 0 plus that, except in x 200-239
;   window 1 (masks BG1): x from 32 + r / 2 to 96 + r / 2
;   BG1: tiles in rows 2-13 and columns 4-27 (x 32-223, r 16-111), a checker of tile 1 (diagonal
;        stripes of colours 1-8, flipped vertically from tile row 8 on) and tile 2 (a frame of colour 9
;        around a transparent centre), palette 2
;   BG3: tile rows 10-21 (r 80-175), every column: bars of colours 0-3 two lines each, the last dot
;        column transparent; odd columns flipped horizontally; palette 1
;   sprites: 0 at (60, 150), 16 x 16, quarters of colours 1 2 / 2 1, palette 0, priority 3;
;            1 at (-4, 20), 8 x 8, columns of colours 1-8, palette 1, priority 3;
;            2 at (100, 130), the same tile flipped horizontally, priority 0, over BG3;
;            3 at (100, 60), the same tile, priority 0, under BG1 but where window 1 masks it.
.p816
.smart +
.include "header.inc"

BG1_MAP = $0000   ; VRAM word addresses
BG3_MAP = $0400
BG1_CHR = $2000
BG3_CHR = $3000
OBJ_CHR = $4000

.define RGB(rr, gg, bb) ((rr) | ((gg) << 5) | ((bb) << 10))

; Channel 0 copies count bytes from source to B-bus register $21xx port, in the given pattern.
.macro DMA0 pattern, port, source, count
    lda #pattern
    sta $4300
    lda #port
    sta $4301
    ldx #.loword(source)
    stx $4302
    lda #^source
    sta $4304
    ldx #count
    stx $4305
    lda #$01
    sta $420B
.endmacro

.macro VRAM_AT address
    ldx #address
    stx $2116
.endmacro

.segment "CODE"
reset:
    NATIVE_START
    sep #$20
    lda #$8F
    sta $2100           ; forced blank, full brightness
    lda #$80
    sta $2115           ; VRAM port: word steps, advancing after the high byte

    VRAM_AT BG1_CHR
    DMA0 $01, $18, bg1Chr, bg1ChrEnd - bg1Chr
    VRAM_AT BG3_CHR
    DMA0 $01, $18, bg3Chr, bg3ChrEnd - bg3Chr
    VRAM_AT OBJ_CHR
    DMA0 $01, $18, objChr, objChrEnd - objChr
    VRAM_AT BG1_MAP
    DMA0 $01, $18, bg1Map, bg1MapEnd - bg1Map
    VRAM_AT BG3_MAP
    DMA0 $01, $18, bg3Map, bg3MapEnd - bg3Map
    stz $2121
    DMA0 $00, $22, palette, paletteEnd - palette
    stz $2102
    stz $2103
    DMA0 $00, $04, oam, oamEnd - oam

    lda #$01
    sta $2105           ; mode 1, 8 x 8 tiles, BG3 at low priority
    lda #BG1_MAP >> 8
    sta $2107
    lda #BG3_MAP >> 8
    sta $2109
    lda #BG1_CHR >> 12
    sta $210B
    lda #BG3_CHR >> 12
    sta $210C
    lda #OBJ_CHR >> 13
    sta $2101           ; sprites 8 x 8 and 16 x 16
    lda #$FF            ; vertical scrolls of BG1 and BG3: -1 (1023)
    sta $210E
    lda #$03
    sta $210E
    lda #$FF
    sta $2112
    lda #$03
    sta $2112

    lda #$02
    sta $2123           ; BG1: window 1
    lda #$80
    sta $2125           ; colour window: window 2
    lda #200
    sta $2128
    lda #239
    sta $2129
    lda #$01
    sta $212E           ; BG1 masked by its window on the main screen
    lda #$15
    sta $212C           ; main screen: BG1, BG3, sprites
    stz $212D
    lda #$20
    sta $2130           ; no colour math inside the colour window; the fixed colour is added
    lda #$24
    sta $2131           ; add, on BG3 and the backdrop
    lda #$E0
    sta $2132

    ; HDMA channel 1: two bytes to $2132 from the gradient; channel 2: $2126/$2127 from the window.
    lda #$02
    sta $4310
    lda #$32
    sta $4311
    ldx #.loword(gradient)
    stx $4312
    stz $4314
    lda #$01
    sta $4320
    lda #$26
    sta $4321
    ldx #.loword(windowEdges)
    stx $4322
    stz $4324

@blank:
    lda $4212
    bpl @blank
    lda #$06
    sta $420C
    lda #$0F
    sta $2100
forever:
    bra forever

nmi:
irq:
onCop:
onBrk:
    rti

; One bit plane of a row given as eight digits, the leftmost pixel first.
.macro PLANE art, plane
    .byte ((.strat(art, 0) >> (plane)) & 1) << 7 | ((.strat(art, 1) >> (plane)) & 1) << 6 | ((.strat(art, 2) >> (plane)) & 1) << 5 | ((.strat(art, 3) >> (plane)) & 1) << 4 | ((.strat(art, 4) >> (plane)) & 1) << 3 | ((.strat(art, 5) >> (plane)) & 1) << 2 | ((.strat(art, 6) >> (plane)) & 1) << 1 | ((.strat(art, 7) >> (plane)) & 1)
.endmacro

.macro PLANES art, first
    PLANE art, first
    PLANE art, first + 1
.endmacro

.macro TILE2 r0, r1, r2, r3, r4, r5, r6, r7
    PLANES r0, 0
    PLANES r1, 0
    PLANES r2, 0
    PLANES r3, 0
    PLANES r4, 0
    PLANES r5, 0
    PLANES r6, 0
    PLANES r7, 0
.endmacro

.macro TILE4 r0, r1, r2, r3, r4, r5, r6, r7
    TILE2 r0, r1, r2, r3, r4, r5, r6, r7
    PLANES r0, 2
    PLANES r1, 2
    PLANES r2, 2
    PLANES r3, 2
    PLANES r4, 2
    PLANES r5, 2
    PLANES r6, 2
    PLANES r7, 2
.endmacro

.macro SOLID4 digit
    TILE4 digit, digit, digit, digit, digit, digit, digit, digit
.endmacro

bg1Chr:
    .res 32
    TILE4 "12345678", "23456781", "34567812", "45678123", "56781234", "67812345", "78123456", "81234567"
    TILE4 "99999999", "90000009", "90000009", "90000009", "90000009", "90000009", "90000009", "99999999"
bg1ChrEnd:

bg3Chr:
    .res 16
    TILE2 "00000000", "00000000", "11111110", "11111110", "22222220", "22222220", "33333330", "33333330"
bg3ChrEnd:

; Tiles 0-17: 0, 1, 16 and 17 make the 16 x 16 sprite; 3 is the 8 x 8 one.
objChr:
    SOLID4 "11111111"
    SOLID4 "22222222"
    .res 32
    SOLID4 "12345678"
    .res 12 * 32
    SOLID4 "22222222"
    SOLID4 "11111111"
objChrEnd:

bg1Map:
.repeat 28, row
  .repeat 32, col
    .if row >= 2 .and row <= 13 .and col >= 4 .and col <= 27
      .if (row + col) .mod 2 = 1
        .word $0802               ; tile 2, palette 2
      .elseif row >= 8
        .word $8801               ; tile 1, palette 2, flipped vertically
      .else
        .word $0801
      .endif
    .else
      .word 0
    .endif
  .endrepeat
.endrepeat
bg1MapEnd:

bg3Map:
.repeat 28, row
  .repeat 32, col
    .if row >= 10 .and row <= 21
      .word $0401 | (col .mod 2) << 14   ; tile 1, palette 1, odd columns flipped horizontally
    .else
      .word 0
    .endif
  .endrepeat
.endrepeat
bg3MapEnd:

.macro PALETTE_AT index
    .res palette + 2 * (index) - *
.endmacro

palette:
    .word RGB(0, 8, 0)              ; backdrop
    PALETTE_AT 5                    ; BG3 palette 1
    .word RGB(2, 4, 6), RGB(10, 20, 4), RGB(0, 31, 16)
    PALETTE_AT 33                   ; BG1 palette 2: colour v is (3v, 31 - 3v, 8 + v), 9 white
  .repeat 8, v
    .word RGB(3 * (v + 1), 31 - 3 * (v + 1), 8 + (v + 1))
  .endrepeat
    .word RGB(31, 31, 31)
    PALETTE_AT 129                  ; sprite palette 0
    .word RGB(31, 31, 0), RGB(31, 0, 31)
    PALETTE_AT 145                  ; sprite palette 1: colour v is (0, 4v - 1, 31 - 3v)
  .repeat 8, v
    .word RGB(0, 4 * (v + 1) - 1, 31 - 3 * (v + 1))
  .endrepeat
    PALETTE_AT 256
paletteEnd:

; X, Y, tile, attributes (vertical flip, horizontal flip, priority 2 bits, palette 3 bits, table).
oam:
    .byte 60, 150, 0, $30
    .byte 252, 20, 3, $32           ; X bit 8 in the high table
    .byte 100, 130, 3, $42
    .byte 100, 60, 3, $02
  .repeat 124
    .byte 0, 240, 0, 0              ; below the picture
  .endrepeat
    .byte %00000110                 ; sprite 0 large, sprite 1 X bit 8
    .res 31
oamEnd:

; 28 bands of 8 lines: blue k, then red 31 - k (green stays 0).
gradient:
  .repeat 28, k
    .byte 8, $80 | k, $20 | (31 - k)
  .endrepeat
    .byte 0

; Window 1 from 32 + r / 2 to 96 + r / 2, in two runs of 112 lines.
windowEdges:
  .repeat 2, half
    .byte $80 | 112
    .repeat 112, i
      .byte 32 + (112 * half + i) / 2, 96 + (112 * half + i) / 2
    .endrepeat
  .endrepeat
    .byte 0

LOROM_HEADER "FRAME TEST           "

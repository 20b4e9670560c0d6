; A small program for the machine tests: arithmetic through the multiply/divide unit, decimal mode,
; a block move, a long call with stack-relative arguments, then a main loop that waits for the NMI,
; counts frames and keeps the automatic joypad result.
.p816
.smart +
.include "header.inc"

.segment "CODE"
reset:
    NATIVE_START

    ; Fibonacci numbers F(0)..F(23) as words at $0100.
    stz $0100
    lda #1
    sta $0102
    ldx #0
fib:
    lda $0100,x
    clc
    adc $0102,x
    sta $0104,x
    inx
    inx
    cpx #44
    bne fib

    ; The multiply/divide unit: $FF * $FF, then $1234 / 7.
    sep #$20
    lda #$FF
    sta $4202
    sta $4203
    rep #$20
    lda $4216
    sta $0200
    lda #$1234
    sta $4204
    sep #$20
    lda #7
    sta $4206
    rep #$20
    lda $4214
    sta $0202
    lda $4216
    sta $0204

    ; Decimal mode: $1999 + 1 and 0 - 1.
    sed
    lda #$1999
    clc
    adc #$0001
    sta $0206
    lda #$0000
    sec
    sbc #$0001
    sta $0208
    cld

    ; A block move of 16 bytes from ROM to $0300.
    ldx #.loword(table)
    ldy #$0300
    lda #15
    mvn #^table, #$00

    ; A long call that adds its two stacked arguments.
    pea $1234
    pea $4321
    jsl addArgs
    sta $020A
    pla
    pla

    ; Frames: NMI on, automatic joypad read on.
    sep #$20
    lda #$81
    sta $4200
    rep #$20
main:
    wai
    inc $0400           ; main-loop passes
    bra main

addArgs:
    lda 4,s             ; second argument (return address takes three bytes)
    clc
    adc 6,s
    rtl

nmi:
    rep #$30
    pha
    lda $4210           ; acknowledge
    inc $0402           ; NMI count
    lda $4218
    sta $0404           ; joypad 1 as read automatically
    lda $421A
    sta $0406           ; joypad 2
    pla
    rti

irq:
onCop:
onBrk:
    rti

table:
    .byte "machine test ok!"

LOROM_HEADER "MACHINE TEST         "

; A busy loop of mixed instructions for the interpreter benchmark: 8- and 16-bit loads and stores
; over several addressing modes, read-modify-write, shifts, calls and returns of both lengths,
; pushes and pulls, decimal arithmetic, a short block move and the NMI of every frame. $0060 counts
; the passes, $0050 the NMIs.
.p816
.smart +
.include "header.inc"

.segment "CODE"
reset:
    NATIVE_START
    sep #$20
    lda #$80
    sta $4200           ; NMI on
    rep #$20
    lda #$0200
    sta $20             ; pointer to $0200
    lda #$0300
    sta $23
    sep #$20
    lda #$7E
    sta $25             ; long pointer to $7E:0300
    rep #$20

loop:
    ldx #0
fill:
    txa
    sta $0200,x
    clc
    adc $10
    sta $10
    inx
    inx
    cpx #$40
    bne fill

    sep #$20
    ldy #$0020
bytes:
    lda ($20),y
    eor #$5A
    sta [$23],y
    dey
    bpl bytes
    rep #$20

    inc $30
    asl $32
    rol $34
    lda $36
    lsr a
    sta $36

    pha
    jsr near
    jsl far
    pla

    sed
    clc
    lda $40
    adc #$0001
    sta $40
    cld

    phb
    ldx #$0200
    ldy #$0400
    lda #15
    mvn #$00, #$00
    plb

    inc $60
    bra loop

near:
    lda 3,s
    xba
    rts

far:
    ldx #$0010
count:
    dex
    bne count
    rtl

nmi:
    rep #$30
    pha
    lda $4210           ; acknowledge
    inc $50
    pla
    rti

irq:
onCop:
onBrk:
    rti

LOROM_HEADER "CPU LOOP             "

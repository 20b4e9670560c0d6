; A program for the tests that run page functions in the whole program. It never waits, so one cycle
; more or less anywhere shows in the machine state at the next frame boundary. It runs in banks $00
; and $80, switches widths, enters and leaves emulation mode, calls within and across banks, moves
; blocks, runs a routine from work RAM and takes the NMI and a timer IRQ inside running code.
.p816
.smart +
.include "header.inc"

nmiCount = $00
joy      = $02          ; high byte of the automatic read of pad 1: B Y Select Start Up Down Left Right
irqCount = $04
counter  = $06
presses  = $08
savedSp  = $0A
scratch  = $10          ; $10-$3F
ptr      = $40          ; a pointer to scratch
longPtr  = $44          ; the same, long, in bank $7E
jmpPtr   = $50          ; JMP (a) target
jmlPtr   = $52          ; JML [a] target, 24 bits

.segment "CODE"
; Runs only once the bot has pressed B; the mutation test breaks the instruction at $8000.
pressed:
    inx
    inc presses
    rts

reset:
    sei
    clc
    xce
    rep #$30
    ldx #$1FFF
    txs
    lda #$0000
    tcd
    sep #$20
    pha
    plb
    rep #$20
    ldx #$00FE
@clear:
    stz $00,x
    dex
    dex
    bpl @clear

    ; the routine that runs from work RAM, and the pointers of the indirect jumps
    ldx #.loword(ramRoutine)
    ldy #$2000
    lda #ramRoutineEnd - ramRoutine - 1
    mvn #^ramRoutine, #$7E
    phk
    plb
    lda #scratch
    sta ptr
    sta longPtr
    lda #$007E
    sta longPtr + 2
    lda #.loword(afterJmp)
    sta jmpPtr
    lda #.loword(afterJml)
    sta jmlPtr
    lda #$0080
    sta jmlPtr + 2

    ; the display on (no layer: the backdrop), fast ROM, the timer IRQ at line 100, the NMI and the
    ; automatic joypad read
    sep #$20
    lda #$0F
    sta $2100
    lda #$01
    sta $420D
    lda #100
    sta $4209
    stz $420A
    lda #$A1
    sta $4200
    cli
    jml main + $800000

main:
    rep #$30
    jsr work
    jsl longWork
    jsl $7E2000
    jsr emulation
    lda joy
    and #$0080
    beq @notPressed
    jsr pressed
@notPressed:
    inc counter
    jmp main

work:
    ; a word loop over a ROM table with indexed modes
    ldx #$0000
    ldy #$0008
@words:
    lda table,x
    clc
    adc scratch,x
    sta scratch,x
    eor #$5A5A
    sta a:scratch + $10,y
    inx
    inx
    dey
    bne @words

    ; byte operations on the direct page
    sep #$20
    lda scratch
    asl a
    rol scratch + 1
    lsr scratch + 2
    ror scratch + 3
    bit scratch + 4
    tsb scratch + 5
    trb scratch + 6
    inc scratch + 7
    dec scratch + 8
    xba
    lda #$3C
    cmp scratch + 9
    bcc @less
    sta scratch + 9
@less:
    rep #$20

    ; indirect, long and stack-relative modes
    ldy #$0002
    lda (ptr)
    adc (ptr),y
    ldx #$0000
    eor (ptr,x)
    ora [longPtr]
    and [longPtr],y
    sta $7E0000 + scratch + $20
    lda $7E0000 + scratch,x
    pea $1234
    lda 1,s
    sta scratch + $22
    lda (1,s),y
    pla
    pei (ptr)
    pla
    per @here
@here:
    pla

    ; decimal arithmetic on the frame counter
    sed
    lda counter
    clc
    adc #$0199
    sec
    sbc #$0001
    sta scratch + $24
    cld

    ; the multiply and divide unit
    sep #$20
    lda counter
    sta $4202
    lda #$0D
    sta $4203
    rep #$20
    lda $4216
    sta scratch + $26

    ; block moves both ways
    ldx #.loword(table)
    ldy #$0300
    lda #$000F
    mvn #^table, #$00
    ldx #$030F
    ldy #$031F
    lda #$000F
    mvp #$00, #$00
    phk
    plb

    ; pushes and pulls of every register, 8- and 16-bit
    php
    pha
    phx
    phy
    phb
    phd
    sep #$30
    pha
    phx
    ply
    pla
    rep #$30
    pld
    plb
    ply
    plx
    pla
    plp

    ; indirect jumps and calls
    ldx #$0002
    jsr (jumpTable,x)
    jmp (jmpPtr)
afterJmp:
    jml [jmlPtr]
afterJml:
    .byte $02, $00          ; COP
    .byte $00, $00          ; BRK
    .byte $42, $00          ; WDM
    tsc
    tcd
    tdc
    lda #$0000
    tcd
    txy
    tyx
    rts

jumpTable:
    .addr subA, subB
subA:
    rts
subB:
    inx
    rts

; Entered and left with 16-bit registers; a short stretch in emulation mode on a page-1 stack.
emulation:
    php
    tsc
    sta savedSp
    sec
    xce
    .a8
    .i8
    lda #$12
    adc scratch + $30
    sta scratch + $30
    pha
    jsr emuSub
    pla
    clc
    xce
    rep #$30
    lda savedSp
    tcs
    plp
    rts
emuSub:
    inc scratch + $31
    rts

longWork:
    php
    rep #$30
    lda counter
    asl a
    sta scratch + $28
    plp
    rtl

; Copied to $7E:2000 and called every pass; only relative branches inside.
ramRoutine:
    php
    sep #$20
    inc scratch + $2A
    bne @done
    inc scratch + $2B
@done:
    plp
    rtl
ramRoutineEnd:

; The handlers work in either width, in emulation mode and with the direct page moved: 8-bit
; accumulator and absolute addresses only.
nmi:
    sep #$20
    pha
    lda $4210
    lda $4219
    sta a:joy
    inc a:nmiCount
    pla
    rti

irq:
    sep #$20
    pha
    lda $4211
    inc a:irqCount
    pla
    rti

onCop:
onBrk:
    rti

table:
    .word $0102, $0304, $0506, $0708, $090A, $0B0C, $0D0E, $0F10

LOROM_HEADER "NATIVE TEST          "

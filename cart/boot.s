; Reset, the interrupt handlers, the cartridge header and the vectors. This code runs in bank $00
; (the vectors enter it there, at the slow ROM speed); the rest of the program runs in banks
; $80-$87 once fast ROM is on.
.p816
.include "hw.inc"
.include "macros.inc"
.include "vars.inc"

.import boot_main

; Interrupts may arrive in emulation mode (the instruction workout visits it), in any register
; width and with any direct page or data bank. The handlers leave emulation mode first, keeping the
; old E flag in the saved carry, and return to it on the way out. This machine's interrupt entry
; always pushes the program bank, and RTI always pulls it, in both modes.
.macro ISR_ENTER
  clc
  xce
  php
  rep #$30
  .a16
  .i16
  pha
  phx
  phy
  phb
  phd
  lda #$0000
  tcd
  sep #$20
  .a8
  lda #$80
  pha
  plb
.endmacro

.macro ISR_EXIT
  rep #$30
  .a16
  .i16
  pld
  plb
  ply
  plx
  pla
  plp
  xce
  rti
.endmacro

.segment "BOOT"

reset:
  sei
  clc
  xce
  rep #$38
  .a16
  .i16
  ldx #$01FF
  txs
  lda #$0000
  tcd
  sep #$20
  .a8
  pha
  plb
  lda #$01                    ; the automatic joypad read from the first frame on
  sta NMITIMEN
  stz HDMAEN
  lda #$80
  sta INIDISP

  ; all of work RAM to zero through the work RAM port (a soft reset keeps its contents)
  ldx #$0000
  stx WMADDL
  stz WMADDH
  lda #$08                    ; A to B, fixed source, one register
  sta DMAP0
  lda #<WMDATA
  sta BBAD0
  ldx #.loword(zero_word)
  stx A1T0L
  lda #^zero_word
  sta A1B0
  ldx #$0000                  ; 65,536 bytes, twice
  stx DAS0L
  lda #$01
  sta MDMAEN
  stx DAS0L
  sta MDMAEN

  ; every picture register from $2101 to $2133 to zero (twice, for the write-twice registers)
  ldx #$0001
@ppu:
  stz $2100,x
  stz $2100,x
  inx
  cpx #$0034
  bne @ppu

  ; video memory, colour memory and sprite memory to zero
  lda #$80
  sta VMAIN
  ldx #$0000
  stx VMADDL
  lda #$09                    ; fixed source, two registers
  sta DMAP0
  lda #<VMDATAL
  sta BBAD0
  ldx #$0000
  stx DAS0L
  lda #$01
  sta MDMAEN
  stz CGADD
  lda #$08
  sta DMAP0
  lda #<CGDATA
  sta BBAD0
  ldx #512
  stx DAS0L
  lda #$01
  sta MDMAEN
  ldx #$0000
  stx OAMADDL
  lda #<OAMDATA
  sta BBAD0
  ldx #544
  stx DAS0L
  lda #$01
  sta MDMAEN

  lda #$01
  sta MEMSEL                  ; fast ROM for banks $80-$FF
  jml boot_main

zero_word:
  .word $0000

nmi_handler:
  ISR_ENTER
  lda RDNMI
  lda nmi_ready
  bne :+
  jmp @sound
:
  ; sprites
  ldx #$0000
  stx OAMADDL
  stz DMAP0
  lda #<OAMDATA
  sta BBAD0
  ldx #.loword(oam_shadow)
  stx A1T0L
  stz A1B0
  ldx #544
  stx DAS0L
  lda #$01
  sta MDMAEN
  ; the text layer, when it changed
  lda text_dirty
  beq @notext
  lda #$80
  sta VMAIN
  ldx text_vram
  stx VMADDL
  lda #$01
  sta DMAP0
  lda #<VMDATAL
  sta BBAD0
  ldx #.loword(text_shadow)
  stx A1T0L
  ldx #2048
  stx DAS0L
  lda #$01
  sta MDMAEN
  stz text_dirty
@notext:
  lda sh_inidisp
  sta INIDISP
  lda sh_mosaic
  sta MOSAIC
  lda layers_dirty            ; layer designations only when a scene changes them
  beq @layers
  lda sh_tm
  sta TM
  lda sh_ts
  sta TS
  lda sh_tmw
  sta TMW
  lda sh_tsw
  sta TSW
  stz layers_dirty
@layers:
  lda sh_cgwsel
  sta CGWSEL
  lda sh_cgadsub
  sta CGADSUB
  lda sh_coldata_r
  sta COLDATA
  lda sh_coldata_g
  sta COLDATA
  lda sh_coldata_b
  sta COLDATA
  lda sh_w12sel
  sta W12SEL
  lda sh_w34sel
  sta W34SEL
  lda sh_wobjsel
  sta WOBJSEL
  lda sh_wbglog
  sta WBGLOG
  lda sh_wobjlog
  sta WOBJLOG
  lda sh_wh0
  sta WH0
  lda sh_wh1
  sta WH1
  lda sh_wh2
  sta WH2
  lda sh_wh3
  sta WH3
  ldx #$0000
  ldy #$0000
@scroll:                      ; BG1HOFS ... BG4VOFS, each written low byte then high byte
  lda sh_bg1h,x
  sta BG1HOFS,y
  lda sh_bg1h+1,x
  sta BG1HOFS,y
  inx
  inx
  iny
  cpy #$0008
  bne @scroll
  lda m7_active
  beq @nomode7
  ldx #$0000
  ldy #$0000
@m7:                          ; M7A ... M7Y, each low byte then high byte
  lda sh_m7a,x
  sta M7A,y
  lda sh_m7a+1,x
  sta M7A,y
  inx
  inx
  iny
  cpy #$0006
  bne @m7
@nomode7:
  lda win_swap
  beq @noswap
  rep #$20
  .a16
  lda win_front
  eor #WIN_TABLE_SIZE * 2
  sta win_front
  clc
  adc #.loword(win_tables)
  sta A1T0L + $20
  adc #WIN_TABLE_SIZE
  sta A1T0L + $30
  sep #$20
  .a8
  stz win_swap
@noswap:
  lda sh_hdmaen
  sta HDMAEN
  ldx sh_htime
  stx HTIMEL
  ldx sh_vtime
  stx VTIMEL
  stz irq_step
  lda sh_nmitimen
  sta NMITIMEN
  stz nmi_ready
@sound:
  lda sfx_id
  beq @nosfx
  sta APUIO1
  inc sfx_seq
  lda sfx_seq
  sta APUIO0
  stz sfx_id
@nosfx:
  lda music_song
  sta APUIO2
  rep #$20
  .a16
  inc frame_count
  bne :+
  inc frame_count + 2
:
  ISR_EXIT

; The timer IRQ splits the game screen: at the end of line 15 the playfield's scroll and colour
; maths take over from the status bar's; at the end of line 199 the water strip begins, with its
; own colour maths and a flowing horizontal scroll.
irq_handler:
  ISR_ENTER
  lda TIMEUP
  bpl @done
  lda irq_step
  bne @water
  lda split_cgwsel
  sta CGWSEL
  lda split_cgadsub
  sta CGADSUB
  lda split_bg1h
  sta BG1HOFS
  lda split_bg1h+1
  sta BG1HOFS
  lda split_bg2h
  sta BG2HOFS
  lda split_bg2h+1
  sta BG2HOFS
  ldx #199
  stx VTIMEL
  inc irq_step
  bra @done
@water:
  lda water_cgwsel
  sta CGWSEL
  lda water_cgadsub
  sta CGADSUB
  lda water_bg2h
  sta BG2HOFS
  lda water_bg2h+1
  sta BG2HOFS
  ldx #15
  stx VTIMEL
  stz irq_step
@done:
  ISR_EXIT

; BRK and COP come only from the instruction workout, which checks that they were counted.
brk_handler:
  pha
  lda f:wk_brk_count
  inc a
  sta f:wk_brk_count
  pla
  rti

cop_handler:
  pha
  lda f:wk_cop_count
  inc a
  sta f:wk_cop_count
  pla
  rti

.segment "HEADER"
  .byte "ZQ"                        ; maker code
  .byte "AZQE"                      ; game code
  .byte $00, $00, $00, $00, $00, $00 ; reserved
  .byte $00                         ; no flash
  .byte $00                         ; no expansion RAM
  .byte $00                         ; special version
  .byte $00                         ; no chip subtype
  .byte "ZARNOQUE TEST CART   "     ; 21 characters
  .byte $30                         ; fast ROM, LoROM
  .byte $02                         ; ROM, RAM and battery
  .byte $0C                         ; 4 MiB of ROM
  .byte $03                         ; 8 KiB of RAM
  .byte $01                         ; North America (NTSC)
  .byte $33                         ; the extended header above is present
  .byte $00                         ; version 1.0
  .word $FFFF, $0000                ; checksum complement and checksum, set by zrq_cartfix

.segment "VECTORS"
  ; native mode: unused, unused, COP, BRK, ABORT, NMI, unused, IRQ
  .word $0000, $0000, .loword(cop_handler), .loword(brk_handler)
  .word .loword(irq_handler), .loword(nmi_handler), $0000, .loword(irq_handler)
  ; emulation mode: unused, unused, COP, unused, ABORT, NMI, RESET, IRQ and BRK
  .word $0000, $0000, .loword(cop_handler), $0000
  .word .loword(irq_handler), .loword(nmi_handler), .loword(reset), .loword(irq_handler)

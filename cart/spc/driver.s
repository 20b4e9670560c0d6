; The sound program: uploaded to sound RAM at $0200 by the boot protocol and started at spc_start.
; Every 10 ms (timer 0) it takes requests from the ports, steps the music tracks and the sound
; effects, and keys voices on and off. Ports from the main processor: 0 effect request counter,
; 1 effect number, 2 song number. Ports to it: 0 the last request counter seen, 1 a tick counter,
; 2 and 3 "SN" once the program runs.
;
; Voices: 0 lead, 1 bass, 2 vibrato source (silent, modulates voice 3), 3 pad, 4 drums and noise,
; 5-7 sound effects. Echo with the FIR filter on voices 0, 3 and 5.
.p816
.include "spc700.inc"
.include "samples.inc"

.export spc_start

; DSP registers
VOL    = $00
PITCHL = $02
PITCHH = $03
SRCN   = $04
ADSR1  = $05
ADSR2  = $06
GAIN   = $07
MVOLL  = $0C
MVOLR  = $1C
EVOLL  = $2C
EVOLR  = $3C
KON    = $4C
KOFF   = $5C
FLG    = $6C
EFB    = $0D
PMON   = $2D
NON    = $3D
EON    = $4D
DIR    = $5D
ESA    = $6D
EDL    = $7D
FIR    = $0F                  ; coefficient n at FIR + $10 * n

; I/O
CONTROL = $F1
DSPADDR = $F2
DSPDATA = $F3
PORT0   = $F4
PORT1   = $F5
PORT2   = $F6
PORT3   = $F7
T0TARGET = $FA
T0OUT   = $FD

; direct-page variables
tick      = $02
last_p0   = $03
song      = $04
kon_mask  = $05
koff_mask = $06
non_mask  = $07
tptr      = $08               ; 2 bytes: the track being read
tmp       = $0A
tmp2      = $0B
vbase     = $0C               ; the voice's DSP register base (voice * 16)
trk_lo    = $10               ; music tracks 0-4, one per voice 0-4
trk_hi    = $15
trk_wait  = $1A
trk_llo   = $1F               ; loop point
trk_lhi   = $24
sfx_time  = $30               ; indexed by voice 0-7 (effects use 5-7)
sfx_plo   = $38
sfx_phi   = $40
sfx_dlo   = $48
sfx_dhi   = $50
sfx_flag  = $58

; instrument flags
INS_NOISE = 1                 ; the voice plays the noise generator
INS_FADE  = 2                 ; after its first tick the envelope turns to a linear decrease

TRACKS = 5

.macro DSPW reg, value
  mov_d_i DSPADDR, reg
  mov_d_i DSPDATA, value
.endmacro

.macro DSPA reg
  mov_d_i DSPADDR, reg
  mov_d_a DSPDATA
.endmacro

.segment "SPC"

; The sample directory must start a page: this segment runs from $0200.
spc_dir:
  .word brr_data + BRR_SQUARE, brr_data + BRR_SQUARE_LOOP
  .word brr_data + BRR_SAW, brr_data + BRR_SAW_LOOP
  .word brr_data + BRR_SINE, brr_data + BRR_SINE_LOOP
  .word brr_data + BRR_ORGAN, brr_data + BRR_ORGAN_LOOP
  .word brr_data + BRR_KICK, brr_data + BRR_KICK_LOOP
  .word brr_data + BRR_SNARE, brr_data + BRR_SNARE_LOOP

spc_start:
  clrp_
  mov_x_i $EF
  mov_sp_x
  mov_a_i 0
  mov_x_i tick
@clear:
  mov_dx_a 0
  inc_x
  cmp_x_i $80
  bne_r @clear

  DSPW FLG, $60               ; muted, no echo writes while the echo unit is set up
  DSPW KON, $00
  DSPW KOFF, $FF
  DSPW MVOLL, $60
  DSPW MVOLR, $60
  DSPW EVOLL, $28
  DSPW EVOLR, $28
  DSPW EFB, $38
  DSPW FIR + $00, $08         ; a gentle low-pass, coefficients adding up to just under one
  DSPW FIR + $10, $10
  DSPW FIR + $20, $18
  DSPW FIR + $30, $1C
  DSPW FIR + $40, $18
  DSPW FIR + $50, $10
  DSPW FIR + $60, $08
  DSPW FIR + $70, $00
  DSPW ESA, $E0               ; echo buffer $E000-$EFFF
  DSPW EDL, $02
  DSPW DIR, >spc_dir
  DSPW EON, %00101001
  DSPW PMON, %00001000
  DSPW NON, $00
  DSPW KOFF, $00
  DSPW FLG, $1F               ; sound on, echo writes on, fastest noise
  mov_d_i T0TARGET, 80        ; 8,010 Hz / 80: a tick every 10 ms
  mov_d_i CONTROL, $31        ; timer 0 on, ports cleared, boot program unmapped
  mov_d_i PORT2, 'S'
  mov_d_i PORT3, 'N'

@wait:
  mov_a_d T0OUT
  beq_r @wait
  DSPW KOFF, $00
  mov_d_i kon_mask, 0
  mov_d_i koff_mask, 0
  call_w ports
  call_w music
  call_w sfx_tick
  mov_a_d koff_mask
  DSPA KOFF
  mov_a_d kon_mask
  DSPA KON
  inc_d tick
  mov_a_d tick
  mov_d_a PORT1
  bra_r @wait

; A changed request counter starts an effect; a changed song number starts that song.
ports:
  mov_a_d PORT0
  cmp_a_d last_p0
  beq_r @song
  mov_d_a last_p0
  mov_d_a PORT0
  mov_a_d PORT1
  call_w sfx_start
@song:
  mov_a_d PORT2
  cmp_a_d song
  beq_r @done
  mov_d_a song
  call_w song_start
@done:
  ret_

; A = song number (0 for silence).
song_start:
  or_d_i koff_mask, %00011111
  mov_x_i 0
  mov_a_i 0
@off:
  mov_dx_a trk_hi
  inc_x
  cmp_x_i TRACKS
  bne_r @off
  mov_a_d song
  beq_r @done
  cmp_a_i SONGS + 1
  bcs_r @done
  dec_a
  mov_y_i TRACKS * 2
  mul_ya
  mov_x_a
  mov_y_i 0
@track:
  mov_a_wx song_tab
  mov_wy_a trk_lo
  mov_wy_a trk_llo
  inc_x
  mov_a_wx song_tab
  mov_wy_a trk_hi
  mov_wy_a trk_lhi
  inc_x
  mov_a_i 1
  mov_wy_a trk_wait
  inc_y
  cmp_y_i TRACKS
  bne_r @track
@done:
  ret_

music:
  mov_x_i 0
@track:
  mov_a_dx trk_hi
  beq_r @next
  dec_dx trk_wait
  bne_r @next
  call_w track_events
@next:
  inc_x
  cmp_x_i TRACKS
  bne_r @track
  ret_

; Reads track X's events up to its next note or rest. Events: 0-71 note and duration; $80 rest
; and duration; $81 instrument; $82 back to the loop point; $83 left and right volume; $84 loop
; point here; $85 raw pitch (two bytes) and duration.
track_events:
  mov_a_dx trk_lo
  mov_d_a tptr
  mov_a_dx trk_hi
  mov_d_a tptr + 1
  mov_a_x
  xcn_a
  mov_d_a vbase
@event:
  mov_y_i 0
  mov_a_idy tptr
  bmi_r @command
  asl_a
  mov_y_a
  mov_a_wy pitch_tab
  mov_d_a tmp
  mov_a_wy pitch_tab + 1
  mov_d_a tmp2
  mov_a_i 1
@keyon:
  call_w advance
  call_w set_pitch
  mov_a_x
  call_w bitmask
  or_a_d kon_mask
  mov_d_a kon_mask
@duration:
  mov_y_i 0
  mov_a_idy tptr
  mov_dx_a trk_wait
  mov_a_i 1
  call_w advance
  mov_a_d tptr
  mov_dx_a trk_lo
  mov_a_d tptr + 1
  mov_dx_a trk_hi
  ret_
@command:
  cmp_a_i $80
  bne_r @notrest
  mov_a_x
  call_w bitmask
  or_a_d koff_mask
  mov_d_a koff_mask
  mov_a_i 1
  call_w advance
  bra_r @duration
@notrest:
  cmp_a_i $85
  bne_r @notraw
  mov_y_i 1
  mov_a_idy tptr
  mov_d_a tmp
  inc_y
  mov_a_idy tptr
  mov_d_a tmp2
  mov_a_i 3
  bra_r @keyon
@notraw:
  cmp_a_i $81
  bne_r @notins
  mov_y_i 1
  mov_a_idy tptr
  call_w set_instrument
  mov_a_i 2
  call_w advance
  bra_r @event
@notins:
  cmp_a_i $82
  bne_r @notloop
  mov_a_dx trk_llo
  mov_d_a tptr
  mov_a_dx trk_lhi
  mov_d_a tptr + 1
  bra_r @event
@notloop:
  cmp_a_i $83
  bne_r @mark
  mov_a_d vbase
  mov_d_a DSPADDR
  mov_y_i 1
  mov_a_idy tptr
  mov_d_a DSPDATA
  mov_a_d vbase
  or_a_i VOL + 1
  mov_d_a DSPADDR
  inc_y
  mov_a_idy tptr
  mov_d_a DSPDATA
  mov_a_i 3
  call_w advance
  jmp_w @event
@mark:
  mov_a_i 1
  call_w advance
  mov_a_d tptr
  mov_dx_a trk_llo
  mov_a_d tptr + 1
  mov_dx_a trk_lhi
  jmp_w @event

; tptr += A
advance:
  clrc_
  adc_a_d tptr
  mov_d_a tptr
  bcc_r :+
  inc_d tptr + 1
:
  ret_

; The pitch in tmp/tmp2 to the voice at vbase.
set_pitch:
  mov_a_d vbase
  or_a_i PITCHL
  mov_d_a DSPADDR
  mov_a_d tmp
  mov_d_a DSPDATA
  mov_a_d vbase
  or_a_i PITCHH
  mov_d_a DSPADDR
  mov_a_d tmp2
  mov_d_a DSPDATA
  ret_

; A = 1 << A (Y is used).
bitmask:
  mov_y_a
  mov_a_wy bit_tab
  ret_

; Instrument A for voice X (its register base in vbase): sample, envelope, volume, noise.
set_instrument:
  asl_a
  asl_a
  asl_a
  mov_y_a
  mov_a_d vbase
  or_a_i SRCN
  mov_d_a DSPADDR
  mov_a_wy ins_tab + 0
  mov_d_a DSPDATA
  mov_a_d vbase
  or_a_i ADSR1
  mov_d_a DSPADDR
  mov_a_wy ins_tab + 1
  mov_d_a DSPDATA
  mov_a_d vbase
  or_a_i ADSR2
  mov_d_a DSPADDR
  mov_a_wy ins_tab + 2
  mov_d_a DSPDATA
  mov_a_d vbase
  or_a_i GAIN
  mov_d_a DSPADDR
  mov_a_wy ins_tab + 3
  mov_d_a DSPDATA
  mov_a_d vbase
  or_a_i VOL
  mov_d_a DSPADDR
  mov_a_wy ins_tab + 4
  mov_d_a DSPDATA
  mov_a_d vbase
  or_a_i VOL + 1
  mov_d_a DSPADDR
  mov_a_wy ins_tab + 5
  mov_d_a DSPDATA
  mov_a_wy ins_tab + 6
  mov_dx_a sfx_flag
  mov_d_a tmp
  mov_a_x
  call_w bitmask
  bbs_d_r tmp, 0, @noise
  eor_a_i $FF
  and_a_d non_mask
  bra_r @set
@noise:
  or_a_d non_mask
@set:
  mov_d_a non_mask
  DSPA NON
  ret_

; Effect A: its voice, instrument, first note, length in ticks and pitch change per tick.
sfx_start:
  cmp_a_i 0
  beq_r @done
  cmp_a_i SFXS + 1
  bcs_r @done
  dec_a
  asl_a
  asl_a
  asl_a
  mov_y_a
  mov_a_wy sfx_tab + 0
  mov_x_a
  xcn_a
  mov_d_a vbase
  push_y
  mov_a_wy sfx_tab + 1
  call_w set_instrument
  pop_y
  push_y
  mov_a_wy sfx_tab + 2
  asl_a
  mov_y_a
  mov_a_wy pitch_tab
  mov_dx_a sfx_plo
  mov_a_wy pitch_tab + 1
  mov_dx_a sfx_phi
  pop_y
  mov_a_wy sfx_tab + 3
  mov_dx_a sfx_time
  mov_a_wy sfx_tab + 4
  mov_dx_a sfx_dlo
  mov_a_wy sfx_tab + 5
  mov_dx_a sfx_dhi
  call_w sfx_pitch
  mov_a_x
  call_w bitmask
  or_a_d kon_mask
  mov_d_a kon_mask
@done:
  ret_

sfx_tick:
  mov_x_i 5
@voice:
  mov_a_dx sfx_time
  beq_r @next
  dec_dx sfx_time
  beq_r @stop
  mov_a_dx sfx_plo
  clrc_
  adc_a_dx sfx_dlo
  mov_dx_a sfx_plo
  mov_a_dx sfx_phi
  adc_a_dx sfx_dhi
  and_a_i $3F
  mov_dx_a sfx_phi
  mov_a_x
  xcn_a
  mov_d_a vbase
  call_w sfx_pitch
  mov_a_dx sfx_flag
  and_a_i INS_FADE
  beq_r @next
  mov_a_d vbase
  or_a_i GAIN
  mov_d_a DSPADDR
  mov_d_i DSPDATA, $94        ; linear decrease, rate 20
  bra_r @next
@stop:
  mov_a_x
  call_w bitmask
  or_a_d koff_mask
  mov_d_a koff_mask
@next:
  inc_x
  cmp_x_i 8
  bne_r @voice
  ret_

; The effect pitch of voice X to the voice at vbase.
sfx_pitch:
  mov_a_dx sfx_plo
  mov_d_a tmp
  mov_a_dx sfx_phi
  mov_d_a tmp2
  jmp_w set_pitch

bit_tab:
  .byte $01, $02, $04, $08, $10, $20, $40, $80

; instruments: sample, ADSR1, ADSR2, GAIN, left volume, right volume, flags, spare
ins_tab:
  .byte SRC_SQUARE, $8E, $E9, $00, $28, $20, 0, 0                     ; 0 lead
  .byte SRC_SAW,    $9F, $8C, $00, $30, $30, 0, 0                     ; 1 bass
  .byte SRC_SINE,   $00, $00, $08, $00, $00, 0, 0                     ; 2 vibrato source: fixed low gain
  .byte SRC_ORGAN,  $00, $00, $E8, $18, $1E, 0, 0                     ; 3 pad: GAIN bent increase
  .byte SRC_KICK,   $8F, $E0, $00, $48, $48, 0, 0                     ; 4 kick
  .byte SRC_SNARE,  $8F, $E0, $00, $34, $3A, 0, 0                     ; 5 snare
  .byte SRC_SQUARE, $FF, $14, $00, $10, $14, INS_NOISE, 0             ; 6 hi-hat: noise
  .byte SRC_SQUARE, $8F, $F0, $00, $30, $30, 0, 0                     ; 7 shot
  .byte SRC_SINE,   $8F, $E0, $00, $38, $38, 0, 0                     ; 8 gem
  .byte SRC_SQUARE, $00, $00, $7F, $38, $38, INS_NOISE | INS_FADE, 0  ; 9 hit: noise, fixed then fading
  .byte SRC_ORGAN,  $8F, $EA, $00, $30, $30, 0, 0                     ; 10 chime

; effects: voice, instrument, note, ticks, pitch change per tick (low, high), spare
sfx_tab:
  .byte 6, 7, 48, 8, $A0, $FF, 0, 0    ; 1 shot: falls
  .byte 5, 8, 40, 12, $40, $00, 0, 0   ; 2 gem: rises
  .byte 7, 9, 36, 20, $00, $00, 0, 0   ; 3 hit
  .byte 5, 10, 48, 15, $10, $00, 0, 0  ; 4 start
  .byte 6, 7, 45, 4, $00, $00, 0, 0    ; 5 blip
  .byte 6, 1, 24, 10, $30, $00, 0, 0   ; 6 dash
  .byte 5, 3, 31, 20, $08, $00, 0, 0   ; 7 shield
SFXS = 7

pitch_tab:
  .incbin "pitch.bin"

.include "music.inc"

brr_data:
  .incbin "samples.brr"

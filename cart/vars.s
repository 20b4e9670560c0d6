; Storage for the variables declared in vars.inc.
.p816
.include "vars.inc"

.segment "ZEROPAGE"
t0: .res 2
t1: .res 2
t2: .res 2
t3: .res 2
t4: .res 2
t5: .res 2
t6: .res 2
t7: .res 2
ptr0: .res 3
ptr1: .res 3
frame_count: .res 4
main_frame: .res 2
nmi_ready: .res 2
scene: .res 2
next_scene: .res 2
trans_state: .res 2
trans_level: .res 2
scene_timer: .res 2
scene_step: .res 2
pad1: .res 2
pad2: .res 2
pad1_new: .res 2
pad2_new: .res 2
pad1_old: .res 2
pad2_old: .res 2
pad_new_any: .res 2
rng: .res 4

.segment "BSS"
oam_shadow: .res 544
oam_next: .res 2
oam_prev: .res 2
oam_hi: .res 2
text_shadow: .res 2048
text_vram: .res 2
text_dirty: .res 2
text_attr: .res 2
save_rec: .res SAVE_SIZE
sh_inidisp: .res 1
sh_mosaic: .res 1
sh_tm: .res 1
sh_ts: .res 1
sh_tmw: .res 1
sh_tsw: .res 1
sh_cgwsel: .res 1
sh_cgadsub: .res 1
sh_coldata_r: .res 1
sh_coldata_g: .res 1
sh_coldata_b: .res 1
sh_w12sel: .res 1
sh_w34sel: .res 1
sh_wobjsel: .res 1
sh_wbglog: .res 1
sh_wobjlog: .res 1
sh_wh0: .res 1
sh_wh1: .res 1
sh_wh2: .res 1
sh_wh3: .res 1
sh_hdmaen: .res 1
sh_nmitimen: .res 1
m7_active: .res 2
sh_bg1h: .res 2
sh_bg1v: .res 2
sh_bg2h: .res 2
sh_bg2v: .res 2
sh_bg3h: .res 2
sh_bg3v: .res 2
sh_bg4h: .res 2
sh_bg4v: .res 2
sh_m7a: .res 2
sh_m7b: .res 2
sh_m7c: .res 2
sh_m7d: .res 2
sh_m7x: .res 2
sh_m7y: .res 2
sh_htime: .res 2
sh_vtime: .res 2
win_tables: .res WIN_TABLE_SIZE * 4
win_front: .res 2
win_swap: .res 2
irq_step: .res 2
layers_dirty: .res 2
split_cgwsel: .res 1
split_cgadsub: .res 1
water_cgwsel: .res 1
water_cgadsub: .res 1
split_bg1h: .res 2
split_bg2h: .res 2
water_bg2h: .res 2
sfx_id: .res 1
sfx_seq: .res 1
music_song: .res 2
pl_score: .res 4
pl_total: .res 8
pl_gems: .res 4
pl_shots: .res 4
pl_hits: .res 4
pl_wins: .res 4
wk_brk_count: .res 2
wk_cop_count: .res 2

.segment "WORKOUT"
wk_page: .res $0800

.segment "STATUS"
status_scene: .res 2
round_no: .res 2
cpu_check: .res 2
cpu_errors: .res 2
status_frames: .res 4

.segment "GAME"
pl_x: .res 4
pl_y: .res 4
pl_vx: .res 4
pl_vy: .res 4
pl_dir: .res 4
pl_stun: .res 4
pl_dash: .res 4
pl_dashcd: .res 4
pl_shield: .res 4
pl_shieldcd: .res 4
pl_shotcd: .res 4
pl_combo: .res 4
pl_combot: .res 4
pl_pad: .res 4
pl_new: .res 4
shot_x: .res SHOTS * 2
shot_y: .res SHOTS * 2
shot_vx: .res SHOTS * 2
shot_vy: .res SHOTS * 2
shot_life: .res SHOTS * 2
gem_x: .res GEMS * 2
gem_y: .res GEMS * 2
gem_t: .res GEMS * 2
gem_kind: .res GEMS * 2
fx_x: .res FXS * 2
fx_y: .res FXS * 2
fx_t: .res FXS * 2
round_timer: .res 2
round_secs: .res 2
camx: .res 2
shake_t: .res 2
game_over_t: .res 2
hud_dirty: .res 2

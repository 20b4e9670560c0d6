; The generated pictures and tables (zrq_gfxgen), placed in the data banks $88-$8A. The sound
; program with its samples is in bank $8B (spc/driver.s).
.p816

.export gfx_obj, gfx_game_chr, gfx_font_chr, gfx_title_chr
.export gfx_game_pal, gfx_title_pal, gfx_m7_pal
.export map_arena1, map_arena2, map_frame, map_floor, map_logo, map_stars, map_hills
.export m7_map, m7_chr, arena_col, sine_tab, circle_tab

.segment "GFX"
gfx_obj:       .incbin "obj.chr"
gfx_game_chr:  .incbin "game.chr"
gfx_font_chr:  .incbin "font.chr"
gfx_title_chr: .incbin "title.chr"

.segment "MODE7"
m7_map:        .incbin "m7.map"
m7_chr:        .incbin "m7.chr"

.segment "MAPS"
map_arena1:    .incbin "arena1.map"
map_arena2:    .incbin "arena2.map"
map_logo:      .incbin "logo.map"
map_hills:     .incbin "hills.map"
map_stars:     .incbin "stars.map"
map_frame:     .incbin "frame.map"
map_floor:     .incbin "floor.map"
gfx_game_pal:  .incbin "game.pal"
gfx_title_pal: .incbin "title.pal"
gfx_m7_pal:    .incbin "m7.pal"
arena_col:     .incbin "arena.col"
sine_tab:      .incbin "sine.bin"
circle_tab:    .incbin "circle.bin"

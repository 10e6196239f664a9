; Newer back end, key word 0 = 0x80, word 1 = 0x102, one source word 0:
; no lights, no fog, one texture set passed through.
vs_1_1
dcl_position v0
dcl_texcoord v7
m4x4 oPos, v0, c0
mov oT0.xy, v7

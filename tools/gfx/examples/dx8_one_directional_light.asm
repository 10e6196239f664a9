; Older back end, vertex format position and normal, one directional light,
; no fog, no program: position by c0-c3, world normal from c4-c6, one
; lighting block, ambient added (temps numbered by first use).
vs_1_1
dp4 oPos.x, v0, c0
dp4 oPos.y, v0, c1
dp4 oPos.z, v0, c2
dp4 oPos.w, v0, c3
dp3 r1.x, v3, c4
dp3 r1.y, v3, c5
dp3 r1.z, v3, c6
dp3 r1.w, r1, r1
rsq r1.w, r1.w
mul r1.xyz, r1, r1.w
dp3 r0, r1, -c18
max r0, r0, c71.x
mul r2, r0, c26
add oD0, r2, c17

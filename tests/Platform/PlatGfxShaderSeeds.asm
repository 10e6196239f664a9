vs_1_1
dcl_position v0
dcl_normal v3
def c4, 1, 0.5, -2, 3.25
mov a0.x, v0.x
m4x4 oPos, v0, c[a0.x + 5]
dp3 r0.x, v3, c0
max r0.x, r0.x, c4.y
mul oD0, r0.x, c1
rcp r1.w, v0.w
expp r2, r1.w
logp r3, -r2.y
lit oD1, r2
dst r4, r2, r3
mov oFog.x, r4.y
mov oT0.xy, r4
----
vs_1_1
mov oPos, v0
m3x3 r0.xyz, v3, c4
frc r1.xy, r0
exp r2, r1.x
log r3, r2.w
slt r4, r3, c2
sge r5, r3, c2
mad oD0, r4, r5, -r0.z
----
ps_1_1
def c0, 0.5, 0.25, 1, 0
tex t0
texm3x3pad t1, t0_bx2
texm3x3pad t2, t0_bx2
texm3x3spec t3, t0_bx2, c0
mul r0, t3, v0
add_x2 r1.xyz, r0, -c0
+mov_sat r1.w, t0.w
lrp r0, r1.w, r1, 1-v1
cnd r0, r0.w, t3, r0
----
ps_1_1
tex t0
texbem t1, t0
texreg2ar t2, t1
texkill t3
mad_d2 r0, t1_bias, t2, -v0_bx2
dp3_sat r1, r0, c1
sub r0.xyz, r1, r0
+mul r0.w, r1.w, r0.w

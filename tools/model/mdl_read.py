#!/usr/bin/env python3
"""Reads bloated model streams (stream 2) and collision streams (stream 11)
on its own, from the format, and prints what the loader makes of them in
the dump form of mdl_build.expect (codes translated by the same tables).

Usage: mdl_read.py FILE.s2           print the dump
       mdl_read.py --check OUTDIR    every NAME.s2 with a NAME.dump must read
                                     back as its dump, and every NAME.s11
                                     must hold the collision words of its
                                     stream 2
"""
import os
import struct
import sys

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
import mdl_build as mb  # noqa: E402  (code tables and empty forms only)


class Short(Exception):
    pass


class Cur:
    def __init__(self, data):
        self.d, self.p = data, 0

    def take(self, n):
        if n < 0 or self.p + n > len(self.d):
            raise Short()
        b = self.d[self.p:self.p + n]
        self.p += n
        return b

    def u8(self):
        return self.take(1)[0]

    def u16(self):
        return struct.unpack("<H", self.take(2))[0]

    def u32(self):
        return struct.unpack("<I", self.take(4))[0]

    def text(self, width, encoding):
        """A string ended by a zero unit of `width` bytes."""
        s = b""
        while True:
            ch = self.take(width)
            if ch == b"\0" * width:
                return s.decode(encoding)
            s += ch

    def left(self):
        return len(self.d) - self.p


def chunks(data):
    assert data[:4] == b"fflt", "not a chunked file"
    out, p = {}, 5
    while len(data) - p >= 8:
        cid, size = struct.unpack_from("<II", data, p)
        out[cid] = data[p + 8:p + 8 + size]
        p += 8 + size
    return data[4], out


def strings(data):
    if data is None or len(data) < 4:
        return []
    c = Cur(data)
    return [c.text(2, "utf-16-le") for _ in range(c.u32())]


def w(b, k):
    return struct.unpack_from("<I", b, 4 * k)[0]


def hexs(b):
    return b.hex() if b else "-"


def read_geo(data, texture_count):
    c = Cur(data)
    h = c.take(48)
    (version, _, sections, msig, vsig, _, nmat, nfm, nnamed, nstage, nslot, nparam, blit,
     hflags, _, _) = struct.unpack(mb.GEO_HEADER, h)
    (nlight, nstreak, nseg, _, em_bytes, nem, npart, nobst, nmesh, nlist, nshape, ntri, nlanim,
     nlightning) = struct.unpack(mb.GEO_COUNTS, c.take(36))
    assert version == 38
    out, flags, bone_ref = [], 0, 0
    lights = c.take(28 * nlight)
    lanims = []
    for _ in range(nlanim):
        head = c.take(24)
        a, b_, c_, d_ = (w(head, k) for k in (2, 3, 4, 5))
        rec = bytearray(head + c.take(7 * a + 8 * (b_ + c_ + d_)))
        at = 24
        for n, vb in ((a, 3), (b_, 4), (c_, 4), (d_, 4)):
            for k in range(n):
                t = struct.unpack_from("<f", rec, at + 4 * k)[0]
                struct.pack_into("<i", rec, at + 4 * k, int(t * 100000.0))
            at += n * (4 + vb)
        lanims.append(bytes(rec))
    # Materials: records, then the stage arrays.
    recs = [c.take(8) for _ in range(nmat)]
    sflags = [c.u16() for _ in range(nstage)]
    scoord = list(struct.unpack("<%db" % nstage, c.take(nstage)))
    sword = [c.u32() for _ in range(nstage)]
    sop = list(c.take(nstage))
    stex = list(c.take(nstage))
    sblit = list(c.take(nstage)) if blit else [0] * nstage
    mats = []
    for r in recs:
        s, bl = mb.material_bits(r[0])
        mats.append([s, bl, r[7], mb.sort_order(r[1]), w(r[2:6], 0), 0, r[6]])
    stage_lines, j = [], 0
    for m in mats:
        any_flags = 0
        for _ in range(m[2]):
            fl = mb.material_flags(sflags[j])
            if scoord[j] < 0 and not fl & 0x800:
                flags |= 8
            any_flags |= fl
            b = mb.blit_slot(sblit[j], stex[j]) if blit else 6
            stage_lines.append("file.stage[%d] %x %d %x 0 %x %x %x" % (
                j, fl, scoord[j], sword[j], mb.texture_op(sop[j]), stex[j], b))
            j += 1
        if any_flags & 0x60:
            m[1] |= 1
    fms, fm_lines = [], []
    if nfm:
        frecs = [c.take(9) for _ in range(nfm)]
        slot_flags = [c.u16() for _ in range(nslot)]
        slot_tex = list(c.take(nslot))
        slot_blit = list(c.take(nslot)) if blit else [0] * nslot
        na = [c.u32() for _ in range(nnamed)]
        nb = [c.u32() for _ in range(nnamed)]
        names = [c.text(1, "ascii") for _ in range(nnamed)]
        pid = [c.u32() for _ in range(nparam)]
        pval = [c.u32() for _ in range(nparam)]
        running = 0
        for r in frecs:
            s, bl = mb.material_bits(r[0])
            fms.append([s, bl | 1, r[1], r[6], w(r[2:6], 0), 0, running, running + r[7], r[8]])
            running += r[7]
        for i in range(nslot):
            b = mb.blit_slot(slot_blit[i], slot_tex[i]) if blit else 6
            fm_lines.append("file.slot[%d] %x %x %x" % (i, mb.material_flags(slot_flags[i] & 0xFF),
                                                        slot_tex[i], b))
        fm_lines += ["file.named[%d] %x %x 0 %s" % (i, na[i], nb[i], names[i]) for i in range(nnamed)]
        fm_lines += ["file.param[%d] %x 0 %x" % (i, pid[i], pval[i]) for i in range(nparam)]
        flags |= 4 if 0 in pval else 0
    cloth = []
    if sections & 0x20:
        _, count = c.u32(), c.u32()
        for _ in range(count):
            head = c.take(46)
            f = struct.unpack(mb.CLOTH_HEAD, head)
            na_, nb_, flg, t, v, i, lk, r, n, y, s, q, d = (f[0], f[1], f[3], f[7], f[8], f[9], f[10],
                                                            f[11], f[12], f[13], f[14], f[15], f[16])
            cnt = v if flg & 0x40 else lk
            g = 0 if flg & 0x02 else v - q
            size = (v * (12 + 8 * t) + 2 * i + 36 * r + 4 * n + 8 * y + 8 * s +
                    4 * (na_ + nb_ + cnt) + 2 * d + 18 * g)
            cloth.append(head + c.take(size))
    lightning = b""
    if sections & 0x80:
        recs_l = c.take(48 * nlightning)
        starts = sum(w(recs_l[48 * k:], 10) for k in range(nlightning))
        ends = sum(w(recs_l[48 * k:], 11) for k in range(nlightning))
        lightning = recs_l + c.take(24 * starts + 16 * ends)
    meshes = []
    for _ in range(nmesh):
        head = bytearray(c.take(36))
        _, _, c0, c1, c2, v, fmt, g, b, k = struct.unpack("<HHIIIIIIII", head)
        gfmt = mb.fvf_to_graphics(fmt)
        words = c0 + (c1 if c1 != c0 else 0) + (c2 if c2 != c1 else 0)
        body = c.take(2 * words + v * mb.fvf_size(gfmt))
        groups = c.take(4 * g)
        bones = c.take(4 * b)
        kept = c.take(12 * k)
        bone_ref = max(bone_ref, max(struct.unpack("<%dI" % b, bones)) + 1)
        struct.pack_into("<I", head, 20, gfmt)
        meshes.append(bytes(head) + body + groups + bones + kept)
    shapes = []
    for _ in range(nshape):
        i, v = c.u32(), c.u32()
        shapes.append(struct.pack("<II", i, v) + c.take(2 * i + 12 * v))
    for _ in range(ntri):
        _, i, v = c.u32(), c.u32(), c.u32()
        c.take(2 * i + 12 * v)
    streaks = segs = b""
    if nstreak:
        streaks, segs = c.take(16 * nstreak), c.take(84 * nseg)
        for k in range(nstreak):
            bone = w(streaks[16 * k:], 2)
            if bone == 0xFFFFFFFF:
                flags, bone = flags | 1, 0
            bone_ref = max(bone_ref, bone + 1)
    lists = []
    for _ in range(nlist):
        n = c.u32()
        lists.append(struct.pack("<I", n) + c.take(8 * n))
    em = c.take(em_bytes)
    assert c.left() == 0, "bytes left over"
    ems = [em[88 * k:88 * (k + 1)] for k in range(nem)]
    parts = [em[88 * nem + 80 * k:88 * nem + 80 * (k + 1)] for k in range(npart)]
    obst = [w(em[88 * nem + 80 * npart:], k) for k in range(nobst)]
    owners = [i for i, e in enumerate(ems) for _ in range(w(e, 20))]
    for e in ems:
        mi = w(e, 2)
        if mi < len(mats):
            mats[mi][1] |= 8
            if mats[mi][3] in (0, 11):
                mats[mi][3] = 15
        else:
            fms[mi - len(mats)][1] |= 8
        bone = w(e, 1)
        if bone == 0xFFFFFFFF:
            flags, bone = flags | 1, 0
        bone_ref = max(bone_ref, bone + 1)
    if nem or cloth or lightning:
        flags |= 2
    for bit, f in ((0x1000, 0x20), (0x8000, 4), (0x10000, 8)):
        if hflags & bit:
            flags |= f
    out += ["file.flags %x" % flags, "file.signatures %x %x %x" % (msig, vsig, hflags),
            "file.boneRefCount %d" % bone_ref, "file.lights %s" % hexs(lights)]
    out += ["file.lightAnim[%d] %s" % (k, r.hex()) for k, r in enumerate(lanims)]
    out.append("file.materials %d %d %d" % (nmat, nstage, blit))
    out += ["file.material[%d] %s" % (i, " ".join("%x" % x for x in m)) for i, m in enumerate(mats)]
    out += stage_lines
    if nfm:
        out.append("file.fileMaterials %d %d %d %d %d" % (nfm, nslot, nnamed, nparam, blit))
        out += ["file.fileMaterial[%d] %s" % (i, " ".join("%x" % x for x in f)) for i, f in enumerate(fms)]
        out += fm_lines
    out += ["file.cloth[%d] %s" % (k, r.hex()) for k, r in enumerate(cloth)]
    if lightning:
        out.append("file.lightning %s" % lightning.hex())
    out += ["file.mesh[%d] %s" % (k, r.hex()) for k, r in enumerate(meshes)]
    out += ["file.shape[%d] %s" % (k, r.hex()) for k, r in enumerate(shapes)]
    if streaks:
        out += ["file.streaks %s" % streaks.hex(), "file.segments %s" % segs.hex()]
    out += ["file.actionList[%d] %s" % (k, r.hex()) for k, r in enumerate(lists)]
    if nem:
        order = sorted(range(npart), key=lambda i: parts[i][16])
        seen, ordinals = {}, []
        for i in order:
            ordinals.append(seen.get(owners[i], 0))
            seen[owners[i]] = ordinals[-1] + 1
        out += ["file.emitters %s" % b"".join(ems).hex(),
                "file.parts %s" % b"".join(parts[i] for i in order).hex(),
                "file.partOwner %s" % " ".join(str(owners[i]) for i in order),
                "file.partOrdinal %s" % " ".join(str(x) for x in ordinals),
                "file.obstacles %s" % (" ".join(str(x if x <= 3 else 0) for x in obst) or "-")]
    return out


def container(c):
    head = c.take(8)
    return head, w(head, 1)


def read_anim(data):
    c = Cur(data)
    h = struct.unpack(mb.ANIM_HEADER, c.take(44))
    (version, _, hflags, msig, vsig, nbound, nseq, coll_b, impostor, link, scale) = h
    (nbone, bone_word, nattach, nvis, nevent, ntimed, nsound, nsrec, ntex, _, ncolor, nlayer,
     nunnamed, nscalar, nbyte, nfloat4) = struct.unpack(mb.ANIM_COUNTS, c.take(44))
    assert version == 38
    bounds = [struct.unpack("<I3f", c.take(16)) for _ in range(nbound)]
    attach = c.take(24 * nattach)
    heads = [struct.unpack("<3fI", c.take(16)) for _ in range(nbone)]
    keys = []
    for _ in range(nbone):
        counts = c.take(6)
        p, r, s = struct.unpack("<HHH", counts)
        keys.append(counts + c.take(16 * (p + s) + 20 * r))
    vis = []
    for _ in range(nvis):
        head = c.take(12)
        vis.append(head + c.take(4 * w(head, 1)))
    times = [struct.unpack("<i", c.take(4))[0] for _ in range(nevent)]
    ids = list(c.take(nevent))
    seqs = [struct.unpack("<BIIIBBII", c.take(23)) for _ in range(nseq)]
    layers = []
    for _ in range(nlayer):
        head = c.take(16)
        layers.append(head + c.take(4 * w(head, 3)))
    sounds = c.take(22 * nsound + 12 * nsrec)
    theads = [c.take(20) for _ in range(ntex)]
    tkeys = []
    for _ in range(ntex):
        counts = c.take(4)
        p, q = struct.unpack("<HH", counts)
        tkeys.append(counts + c.take(16 * (p + q)))
    tracks = {}
    for name, n, vb in (("color", ncolor, 4), ("unnamed", nunnamed, 4), ("scalar", nscalar, 4),
                        ("byte", nbyte, 1), ("float4", nfloat4, 16)):
        tracks[name] = []
        for _ in range(n):
            head, k = container(c)
            tracks[name].append(head + c.take((4 + vb) * k))
    ttimes = [c.u32() for _ in range(ntimed)]
    tacts = [(c.u32(), c.u32()) for _ in range(ntimed)]

    flags = (4 if hflags & 1 else 0) | (1 if hflags & 6 else 0)
    still = nbone == 1 and keys[0][:6] == b"\0" * 6
    if not (nseq == 1 and nvis == 0 and still and bone_word >= 0 and ncolor == 0 and ntex == 0):
        flags |= 2
    sets = []
    for s in range(3):
        pick = next((b for b in bounds if b[0] == s), bounds[0] if bounds else None)
        sets.append(pick[1:] if pick else (36.0, 72.0, 0.0))
    out = ["anim.flags %x" % flags, "anim.signatures %x %x %x" % (msig, vsig, coll_b),
           "anim.bounds %s" % " ".join("%08x" % mb.f32bits(v) for st in sets for v in st),
           "anim.events %s" % (" ".join("%d:%08x" % (ids[k], mb.seconds_bits(times[k]))
                                        for k in range(nevent)) or "-")]
    for k, s in enumerate(seqs):
        part, key, a, b, first, end, cc, d = s
        out.append("anim.sequence[%d] %x %d %x %x %x %x %d %d" % (k, key, part, a, b, d, cc,
                                                                  end - first, first))
    out.append("anim.sounds %d %d %s" % (nsound, nsrec, hexs(sounds)))
    out.append("anim.timed %s" % (" ".join("%x:%x:%x" % (ttimes[k], *tacts[k])
                                           for k in range(ntimed)) or "-"))
    out += ["anim.layer[%d] %s" % (k, r.hex()) for k, r in enumerate(layers)]
    out.append("anim.boneWord %d" % bone_word)
    for k, (x, y, z, f) in enumerate(heads):
        out.append("anim.bone[%d] %08x %08x %08x %x %s" % (k, mb.f32bits(x), mb.f32bits(y), mb.f32bits(z),
                                                           f, keys[k].hex()))
    out += ["anim.vis[%d] %s" % (k, r.hex()) for k, r in enumerate(vis)]
    for k in range(ntex):
        out.append("anim.texAnim[%d] %s %s" % (k, " ".join("%x" % w(theads[k], i) for i in range(5)),
                                               tkeys[k].hex()))
    for name in ("unnamed", "color", "scalar", "float4", "byte"):
        out += ["anim.%s[%d] %s" % (name, k, r.hex()) for k, r in enumerate(tracks[name])]
    out.append("anim.attach %s" % hexs(attach))
    out.append("anim.link %x %08x" % (link, mb.f32bits(scale)))
    if impostor <= 0:
        b0 = sets[0]
        d = mb.f32r(mb.f32r(max(mb.f32r(2 * b0[0]), b0[1]) * mb.f32r(5.2083335)) * mb.f32r(1.3032253))
        impostor = min(max(d, 3000.0), 16000.0)
    out.append("anim.impostorDistance %08x" % mb.f32bits(impostor))
    return out


def dump(data):
    _, ch = chunks(data)
    geo, anim = ch.get(4000), ch.get(4001)

    def names(cid, present):
        return " ".join((strings(ch.get(cid)) if present else []) or ["-"])

    textures = strings(ch.get(4005))
    lines = ["file.textures " + names(4005, geo), "file.names2 " + names(4013, geo)]
    lines += read_geo(geo, len(textures)) if geo else mb.expect_geo({})
    lines += ["anim.soundNames " + names(4006, anim), "anim.deps " + names(4008, anim),
              "anim.strings2 " + names(4014, anim)]
    lines += read_anim(anim) if anim else mb.EMPTY_ANIM
    return "\n".join(lines) + "\n"


def check_collision(s2, s11):
    """Stream 11 holds {1, geometry header word 36, animation header word 28}."""
    version, ch = chunks(s11)
    assert version == 2, "collision stream of version %d" % version
    _, c2 = chunks(s2)
    a = w(c2[4000], 9) if 4000 in c2 else 0
    b = w(c2[4001], 7) if 4001 in c2 else 0
    assert ch[4012] == struct.pack("<III", 1, a, b), "collision words"
    if 4007 in ch:
        n = w(ch[4007], 1)
        assert w(c2[4001], 5) == n and ch[4007][8:] == c2[4001][88:88 + 16 * n], "bound records"


def main():
    if len(sys.argv) == 2:
        sys.stdout.write(dump(open(sys.argv[1], "rb").read()))
        return 0
    if len(sys.argv) != 3 or sys.argv[1] != "--check":
        print(__doc__)
        return 2
    folder, bad, checked = sys.argv[2], 0, 0
    for name in sorted(os.listdir(folder)):
        if not name.endswith(".dump"):
            continue
        base = os.path.join(folder, name[:-5])
        s2 = open(base + ".s2", "rb").read()
        got, want = dump(s2), open(base + ".dump").read()
        checked += 1
        if got != want:
            bad += 1
            for g, e in zip(got.splitlines(), want.splitlines()):
                if g != e:
                    print("%s: read   %s\n%s  expect %s" % (name[:-5], g[:160], " " * len(name[:-5]),
                                                             e[:160]))
                    break
            else:
                print("%s: line counts differ" % name[:-5])
        check_collision(s2, open(base + ".s11", "rb").read())
    print("mdl_read: %d files checked, %d differ" % (checked, bad))
    return 1 if bad or not checked else 0


if __name__ == "__main__":
    sys.exit(main())

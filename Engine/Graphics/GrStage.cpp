/*
 * Turns a list of textures into passes of stage records, replaying the list from its start on each
 * compile call. Gather takes a run of textures that can be folded together and sets masks of the
 * work to place. First, Next and Combine each place at most one record per cycle and clear those
 * masks; Close adds the end record and moves on to the next pass. Earlier passes go through the
 * same steps without writing, so the counts the caller hands in for them must match. Run drives
 * the cycle after the public calls have checked their input.
 */
#include "Engine/Graphics/GrStage.h"

#include <bit>

#include "Base/rtl/Assert.h"

namespace {

constexpr u32 NONE = GR_MAT_OP_NONE;
// Per blend op 0..15: commutative, associative, and the stage op that lays
// the texture over the current colour inside a pass (NONE: it cannot).
constexpr bool kCommutative[16] = {0, 0, 0, 1, 0, 0, 0, 0, 0, 0, 0, 0, 0, 1, 0, 0};
constexpr bool kAssociative[16] = {0, 0, 0, 1, 1, 0, 1, 0, 0, 0, 0, 0, 0, 1, 0, 0};
constexpr u32 kStageOp[16] = {0, 18, 17, 3, 20, 19, 6, 22, 21, 10, 9, 12, 11, 13, 14, 24};

bool Commutative(u32 op) {
    return op < 16 && kCommutative[op];
}
bool Associative(u32 op) {
    return op < 16 && kAssociative[op];
}
u32 StageOp(u32 op) {
    ASSERT(op < 16);
    return kStageOp[op];
}
// A pass blended with a plain op leaves alpha alone inside its stages.
bool Plain(u32 op) {
    // Also asked about stage ops held in merged, where values of 16 and up answer false. True for
    // 0, 3, 6, 9, 10, 13 and 14.
    return op < 16 && kStageOp[op] < 16 && op != 11 && op != 12;
}
// An empty mask gives 32, which is no valid shift, so callers test for zero first.
u32 Lowest(u32 mask) {
    return u32(std::countr_zero(mask));
}

// Masks cover one group; a longer run of foldable textures starts a new
// group after this many.
constexpr u32 GROUP_MAX = 32;

// Inputs the compiler cannot place: fatal for the engine's own lists; a
// checked compile (lists read from files) stops and reports failure.
#define NEED_OR(cond, ret)              \
    do {                                \
        if (!(cond)) {                  \
            if (!checked)               \
                ASSERT(cond);           \
            failed = true;              \
            return ret;                 \
        }                               \
    } while (0)
#define NEED(cond) NEED_OR(cond, )

struct Compiler {
    // The compile calls fill the first six members by position; keep their order.
    u32 n;
    const u32* ops;
    const u32* flags;
    u32 wanted;
    u32* caps;
    GrMatStage* out;
    bool checked = false;
    bool failed = false;

    // first is the list index where the current group opens, count the records placed in the
    // current pass. merged is the stage op for the base once a later texture has taken the first
    // stage, else 0.
    u32 pass = 0, count = 0, first = 0, passOp = 0, merged = 0;
    // carry lasts through all later passes, while Close clears passBreak for each new one.
    bool passBreak = false, carry = false, forced = false, opaqueBase = false;
    u32 consumed = 0;
    // Bit i stands for texture first + i. combine marks a combine op still to be placed; special
    // marks the one texture per group whose combine op does not fold with the others.
    u32 colour = 0, alpha = 0, combine = 0, special = 0;

    u32 Op(u32 t) const { return ops[first + t]; }
    u32 Flags(u32 t) const { return flags[first + t]; }
    // Next and Combine want two free records, one for the stage and one for the pass end, which
    // keeps Emit inside the caller's room.
    u32 Left() const { return caps[pass] > count ? caps[pass] - count : 0; }

    // Takes textures until one cannot join; that one opens the next group. With ops {0, 3, 3, 4}
    // and no stage flags, ref is 1, both 3s match and the 4 stops the loop, so consumed is 3.
    void Gather() {
        u32 r = n - first;
        NEED(r != 0);
        // After a base of op 0 to 2 the second texture sets the op the rest must share; otherwise
        // the first does.
        u32 ref = Op(0) <= 2 ? 1 : 0;
        opaqueBase = ref == 1;
        colour = alpha = combine = special = 0;
        forced = false;
        consumed = 0;
        u32 specials = 0;
        for (u32 i = 0; i < r && i < GROUP_MAX; ++i) {
            if (i > 0 && (Flags(i) & GR_STAGE_BREAK)) {
                forced = true;
                break;
            }
            u32 c = GrStageCombineOp(Flags(i));
            bool isSpecial = false;
            // ref lies past the end when a base is the last texture left, so it is tested before
            // Op(ref) is read.
            if (c != NONE && (ref >= r || c != Op(ref) || !Associative(c))) {
                isSpecial = true;
                if (specials > 0 || (i > 0 && StageOp(Op(i)) == NONE))
                    break;
            }
            if (i > ref) {
                u32 o = Op(i);
                // Without a base the op must be commutative too, which leaves 3 and 13; after a
                // base, 4 and 6 may fold as well.
                if (o != Op(ref) || !Associative(o) || (!opaqueBase && !Commutative(o)))
                    break;
            }
            u32 bit = 1u << i;
            if (Flags(i) & GR_STAGE_ALPHA_ONLY) {
                NEED(c != NONE);
                alpha |= bit;
            } else {
                colour |= bit;
            }
            if (c != NONE)
                combine |= bit;
            if (isSpecial) {
                special |= bit;
                ++specials;
            }
            ++consumed;
        }
    }

    // Only the wanted pass is written, but counts and masks change in every pass, which keeps the
    // replay in step.
    void Emit(u32 colourOp, u32 alphaOp, u32 stageFlags, u32 t, bool isColour, bool clearBoth) {
        if (pass == wanted) {
            GrMatStage& s = out[count];
            s = GrMatStage{};
            s.colorOp = i32(colourOp);
            s.alphaOp = i32(alphaOp);
            s.flags = i32(stageFlags | (passBreak ? u32(GR_STAGE_BREAK) : 0u) |
                          (carry ? u32(GR_STAGE_CARRY) : 0u));
            s.texture = isColour ? i32(first + t) : -1;
            s.program[0] = -1;
        }
        ++count;
        // Set after the record is written, so both reach the records that follow, at the latest
        // the pass end.
        carry |= (stageFlags & GR_STAGE_CARRY) != 0;
        passBreak |= (stageFlags & GR_STAGE_BREAK) != 0;
        // The pass end arrives with t equal to GROUP_MAX. A shift by 32 is undefined, so it gets
        // an empty bit and clears nothing.
        u32 bit = t < GROUP_MAX ? 1u << t : 0;
        (isColour ? colour : alpha) &= ~bit;
        if (clearBoth) {
            combine &= ~bit;
            special &= ~bit;
        }
    }

    u32 AlphaOp(u32 stageOp) const {
        if (count == 0)
            return Plain(passOp) ? GR_MAT_OP_PASS : stageOp;
        return GR_MAT_OP_PASS;
    }

    // Opens a pass with a texture that has a combine op. For ops {0, 3} where texture 1 also
    // combines with op 3, texture 1 becomes record 0 and merged becomes 3; given room, Next then
    // lays base texture 0 with op 3 as record 1.
    void First() {
        if (count != 0)
            return;
        u32 t;
        if (special) {
            t = Lowest(special);
            NEED((special & (special - 1)) == 0);
            NEED(colour >> t & 1);
        } else if (colour & combine) {
            t = Lowest(colour & combine);
        } else {
            return;
        }
        // Merging folds the pass onto the group's base; a base that went
        // out with an earlier pass leaves nothing to fold onto.
        if (t > 0 && opaqueBase && ((colour | alpha) & 1)) {
            NEED(Op(t) < 16);
            merged = StageOp(Op(t));
            NEED(merged != NONE);
            if (merged >= 16 && caps[pass] < 2)
                return;
        }
        u32 c = GrStageCombineOp(Flags(t));
        u32 a = ((merged == 0 || Plain(merged)) && Plain(passOp)) ? GR_MAT_OP_PASS : c;
        Emit(c, a, Flags(t), t, true, true);
    }

    // Places the lowest pending texture. The first one in a pass gets op 0, because the pass end
    // applies the blend op.
    void Next() {
        if (Left() < 2)
            return;
        u32 pick = (colour | alpha) & ~special;
        if (!pick)
            return;
        u32 t = Lowest(pick);
        u32 op = 0;
        if (count != 0) {
            op = Op(t);
            // A base of op 0 has no op for going over the texture placed before it, so it borrows
            // that texture's stage op.
            if (op == 0)
                op = merged;
            else if (op != 1 && op != 2)
                NEED(!(count == 1 && merged != 0));
        }
        Emit(op, AlphaOp(op), Flags(t), t, (colour >> t & 1) != 0, false);
    }

    // Waits until no ordinary colour is pending, then places a leftover combine op as a record
    // without a texture. In an empty pass the record gets op 0 and the combine op becomes passOp,
    // so the pass end applies it.
    void Combine() {
        if (Left() < 2 || (colour & ~special) || (count == 1 && merged != 0))
            return;
        u32 pick = combine & ~special;
        if (!pick)
            return;
        u32 t = Lowest(pick);
        u32 c = GrStageCombineOp(Flags(t));
        u32 op = c;
        if (count == 0) {
            NEED(c != NONE);
            op = 0;
            passOp = c;
        }
        Emit(op, AlphaOp(op), Flags(t), t, false, true);
    }

    // alpha and special need no test: their bits are set only along with a combine bit and are
    // cleared no later than it.
    bool GroupDone() const { return colour == 0 && combine == 0; }

    // A pass on op 0 to 2 may run on into further groups while room is left. One on a higher op
    // ends with its group, or after a single cycle if the op is not commutative. A special left
    // alone ends the pass because First places it only in an empty one.
    bool EndPass() const {
        bool done = GroupDone();
        u32 others = (colour | alpha | combine) & ~special;
        return Left() <= 1 || (special && !others) ||
               (passOp > 2 && (!Commutative(passOp) || done)) ||
               (first + consumed == n && done) || (forced && done) || passBreak;
    }

    // Closes the pass; true when compiling stops here.
    bool Close(u32* lastPass) {
        bool last = first + consumed == n && GroupDone();
        Emit(passOp, NONE, 0, GROUP_MAX, false, false);
        if (pass == wanted) {
            GrMatStage& end = out[count - 1];
            end.texture = -1;
            end.coords = GR_STAGE_UNUSED;
            end.transform = -1;
            end.program[1] = -1;
        }
        NEED_OR(count <= caps[pass], true);
        // A different count would move the pass boundaries, and the wanted pass could start at the
        // wrong texture.
        if (pass < wanted) {
            if (!checked)
                ASSERT_MSG(count == caps[pass], "earlier pass differs from its reported count");
            NEED_OR(count == caps[pass], true);
        } else {
            caps[pass] = count;
        }
        // If the list ends before the wanted pass, lastPass becomes 1 and no record is written.
        if (pass == wanted || last) {
            *lastPass = last;
            return true;
        }
        ++pass;
        // A group cut short by lack of room goes on with its shared op. With ops {0, 3, 3}, no
        // stage flags and room for 3 records, pass 0 holds textures 0 and 1 and its end; pass 1
        // lays texture 2 with op 0 and its end blends with op 3.
        passOp = ops[first + consumed - 1];
        count = merged = 0;
        passBreak = forced = false;
        return false;
    }

    void Run(u32* lastPass) {
        *lastPass = 0;
        for (;;) {
            Gather();
            if (failed)
                return;
            NEED(consumed != 0);
            // count is not zero when a pass runs on into a new group; it then keeps its op.
            if (count == 0)
                passOp = Op(0);
            merged = 0;
            for (;;) {
                u32 before = count;
                First();
                if (!failed)
                    Next();
                if (!failed)
                    Combine();
                if (failed)
                    return;
                // A cycle that places nothing would repeat forever: end the
                // pass (a pass without records cannot be helped).
                bool stuck = count == before && (colour | alpha | combine | special);
                if (!checked)
                    ASSERT_MSG(!stuck || count != 0, "stage compiler made no progress");
                NEED(!stuck || count != 0);
                if (stuck || EndPass()) {
                    if (Close(lastPass))
                        return;
                    // What is left of the group stays in the masks and goes into the next pass
                    // without a new Gather.
                    if (!GroupDone())
                        continue;
                } else if (colour | alpha | combine | special) {
                    continue;
                }
                first += consumed;
                break;
            }
        }
    }
};

}  // namespace

u32 GrStageOpOf(u32 blendOp) {
    return StageOp(blendOp);
}

u32 GrStageCombineOp(u32 flags) {
    // The order decides when several flags are set: the first match wins.
    if (flags & GR_STAGE_ADD)
        return GR_MAT_OP_ADD;
    if (flags & GR_STAGE_BLEND_ALPHA)
        return GR_MAT_OP_BLEND_ALPHA;
    if (flags & GR_STAGE_MULTIPLY)
        return GR_MAT_OP_MULTIPLY;
    if (flags & GR_STAGE_MULTIPLY2X)
        return GR_MAT_OP_MULTIPLY2X;
    return NONE;
}

void GrStageCompile(u32 count, const u32* ops, const u32* flags, u32 pass, u32* capacities,
                    GrMatStage* records, u32* lastPass) {
    ASSERT(count >= 1 && ops && flags && capacities && records && lastPass);
    // One stage and the pass end are the least a pass can hold.
    ASSERT(capacities[pass] >= 2);
    for (u32 i = 0; i < count; ++i)
        ASSERT(ops[i] < 16);
    Compiler c{count, ops, flags, pass, capacities, records};
    c.Run(lastPass);
}

bool GrStageCompileChecked(u32 count, const u32* ops, const u32* flags, u32 pass,
                           u32* capacities, GrMatStage* records, u32* lastPass) {
    ASSERT(ops && flags && capacities && records && lastPass);
    *lastPass = 0;
    if (count == 0 || capacities[pass] < 2)
        return false;
    // StageOp asserts on these even in a checked compile, so they are turned away first.
    for (u32 i = 0; i < count; ++i)
        if (ops[i] >= 16)
            return false;
    Compiler c{count, ops, flags, pass, capacities, records};
    c.checked = true;
    c.Run(lastPass);
    return !c.failed;
}

/*
 * Turns an item's base text, quantity, type, flags and modifier words into coded strings for its
 * name, its singular name and its description. ItemNameCompose resets the caller's composer,
 * translates request bits into style bits, then walks the modifiers group by group. Handlers
 * gather text in two buffers, line and pending, and Emit flushes both into one of three
 * description categories. Name parts found on the way land in prefix, suffix or fullName, so
 * BuildName has to run after the groups. The remaining functions answer questions about item types
 * from one static table.
 */
#include "Text/ItemName.h"

#include "Base/rtl/Assert.h"
#include "Base/rtl/Log.h"
#include "Text/ConstChar.h"
#include "Text/ConstItem.h"
#include "Text/ConstTables.h"

namespace {

constexpr TextId NONE = CONST_TEXT_NONE;

// Indexed by item type; the columns are slot, name, flags and mask. NONE in the name column marks
// a type without a name text. The mask bits are read by ItemTypeMatches (bits 0-5) and
// ItemUpgradeFits (bits 6-9), so reordering rows or bits changes both.
const ItemTypeRecord kTypes[ITEM_TYPE_COUNT] = {
    {2, 37284, 0x2, 0},           {0, NONE, 0, 1024},
    {0, 37285, 0x2000000, 489},   {9, NONE, 0, 0},
    {5, 37287, 0x2, 386},         {0, 37288, 0x2200000, 489},
    {0, NONE, 0x800, 1024},       {2, 37289, 0x2, 386},
    {9, 37290, 0x1000000, 0},     {9, 37291, 0x1080000, 0},
    {9, 37292, 0x1080000, 0},     {9, 37293, 0x80000, 0},
    {1, 37294, 0, 849},           {6, 37295, 0x2, 386},
    {9, NONE, 0, 0},              {0, 37297, 0x2200000, 489},
    {4, 37308, 0x2, 386},         {9, 37309, 0, 0},
    {9, 37310, 0x1080000, 0},     {3, 37311, 0x2, 386},
    {9, 37312, 0x80000, 0},       {9, 37313, 0, 0},
    {0, 37314, 0x2000000, 869},   {9, NONE, 0, 0},
    {1, 37316, 0, 849},           {2, NONE, 0, 1024},
    {0, 37317, 0x2200000, 485},   {0, 37318, 0x2000000, 489},
    {0, 37319, 0, 1024},          {9, 37320, 0x1000000, 0},
    {9, 37322, 0x80000, 0},       {9, 37379, 0x1080000, 0},
    {0, 37380, 0x2200000, 489},   {9, NONE, 0x1000000, 0},
    {9, 37381, 0x1000000, 0},     {0, 37382, 0x2200000, 489},
    {0, 37383, 0x2000000, 489},   {9, 37395, 0, 1024},
    {9, 37384, 0, 1024},          {9, 37403, 0, 1024},
    {9, 37397, 0, 1024},          {9, 56061, 0, 1024},
    {0, 57908, 0, 1024},          {9, 69414, 0x1000000, 0},
    {7, 89031, 0x2, 2},           {8, 89032, 0x2, 2},
};

// Type names used by the "for items of type" properties (ids 11 and 20).
TextId PropertyTypeName(u32 type) {
    // Types 13, 17, 18, 22 and those missing at either end have no row. They give NONE, and
    // RunGroup then adds no phrase.
    static const struct {
        u8 type;
        TextId text;
    } rows[] = {{1, 34036},  {2, 931},   {3, 956},   {4, 948},   {5, 946},   {6, 950},
                {7, 936},    {8, 940},   {9, 32224}, {10, 960},  {11, 32222}, {12, 952},
                {14, 911},   {15, 944},  {16, 942},  {19, 923},  {20, 938},  {21, 958},
                {23, 32219}, {24, 32220}, {25, 954}, {26, 38863}, {27, 36382}, {28, 18450},
                {29, 51773}};
    for (const auto& r : rows)
        if (r.type == type)
            return r.text;
    return NONE;
}

// Simple property phrases (ids 3-4, 9-10, 12-13, 17-19).
TextId PropertyPhrase(u32 id) {
    // 0 means that the id has no simple phrase, which sends RunGroup on to the stat table.
    switch (id) {
    case 3: return 2477;
    case 4: return 2480;
    case 9: return 2484;
    case 10: return 2496;
    case 12: return 2489;
    case 13: return 2495;
    case 17: return 2490;
    case 18: return 52062;
    case 19: return 52064;
    default: return 0;
    }
}

// Modifier word layout: b in bits 0-7, a in bits 8-17, a skip bit 18, a group-end bit 19, the id
// in bits 20-29 and a kind in bits 30-31. For example 0x101409 is id 1 with a = 20 and b = 9.
u32 ModId(u32 w) { return (w >> 20) & 0x3FF; }
u32 ModA(u32 w) { return (w >> 8) & 0x3FF; }
u32 ModB(u32 w) { return w & 0xFF; }
// Kind 3 counts as skipped too, which also covers ITEM_MOD_END.
bool ModSkipped(u32 w) { return (w >> 30) == 3 || (w & (1u << 18)); }
bool ModEndsGroup(u32 w) { return (w & (1u << 19)) != 0; }

// Modifier words come from the server: a bad index skips the modifier.
bool Refuse(u32 id, const char* what, u32 value) {
    // The constant false lets Requirement return the refusal directly.
    LogPrintfA(2, "ItemName: modifier %u skipped, %s %u out of range", id, what, value);
    return false;
}

// True for flag 0x10 without 0x10000000. Such an item gets no name parts and no skill suffix,
// although the description lines of its other modifiers still appear.
bool UnmarkedOrEnchanted(u32 flags) { return (flags & 0x10) && !(flags & 0x10000000); }

// Phrases of one group collect in pending. Text 2475 goes in between them, never before the first,
// because a list of at most one word counts as empty.
void Phrase(ItemNameComposer* c, TextId id, TextArgs args = {}) {
    if (c->pending.Count() > 1)
        TextBufAppendId(&c->pending, 2475);
    TextBufAppendIdArgs(&c->pending, id, args);
}

// Text is appended, so several calls within a group share one line, and the category and style of
// the last call decide for the whole line.
void LineAdd(ItemNameComposer* c, TextId id, TextArgs args, u32 category = 1, u32 style = 2) {
    TextBufAppendIdArgs(&c->line, id, args);
    c->lineCategory = category;
    c->lineStyle = style;
}

// Accepts attributes 0-50; 51 is what Reset stores for no attribute. Style bit 0x400 marks the
// pending phrases as holding a requirement until Emit has wrapped them.
bool Requirement(ItemNameComposer* c, TextId phrase, u32 id, u32 attribute, u32 number) {
    if (attribute > 50)
        return Refuse(id, "attribute", attribute);
    Phrase(c, phrase, {TextArgCoded(10, TextEncodeId(ConstAttributeName(attribute))),
                       TextArgNum(1, number)});
    c->style |= 0x400;
    return true;
}

void Append(TArray<TextWord>* list, const TextWord* coded) {
    TextBufAppendCoded(list, coded);
}

bool HasText(const TArray<TextWord>& a) { return a.Count() > 1; }

// Flushes line first and pending second into the same category, then restores the defaults for the
// next group. It also leaves style bit 0x1 behind, which BuildName reads when it picks the wrapper
// of the name.
void Emit(ItemNameComposer* c) {
    TArray<TextWord>* list = &c->desc[c->lineCategory > 2 ? 2 : c->lineCategory];
    if (HasText(c->line)) {
        u32 style = c->lineStyle;
        const bool wasStyle2 = style == 2;
        // Style 2 means that the item flags decide. Flag 0x10 wins over 0x400000, which wins over
        // 0x20000; a plain item gets 3.
        if (style == 2) {
            const u32 f = c->itemFlags;
            style = (f & 0x10) ? ((f & 0x10000000) ? 7 : 6)
                    : (f & 0x400000) ? 4
                    : (f & 0x20000)  ? 5
                                     : 3;
        }
        // Indexed by the resolved style. Entry 2 is NONE because style 2 has been replaced by now,
        // and the assert catches it if that ever stops being true.
        static const TextId wrap[9] = {2366, 2363, NONE, 2364, 2370, 2368, 2371, 65820, 71727};
        ASSERT_MSG(style <= 8 && wrap[style] != NONE, "ItemName: line style");
        if (c->style & 0x4)
            Append(list, TextEncodeIdArgs(wrap[style], {TextArgCoded(10, c->line.Ptr())}));
        else
            Append(list, c->line.Ptr());
        if (wasStyle2)
            c->style |= 0x1;
    }
    if (HasText(c->pending)) {
        const TextWord* p = TextEncodeIdArgs(2472, {TextArgCoded(10, c->pending.Ptr())});
        // Text 2369 needs both a requirement in this group (0x400) and request bit 0x200;
        // otherwise the phrases get 2366. Bit 0x400 is cleared afterwards so that it cannot affect
        // the next group.
        if (c->style & 0x4)
            p = TextEncodeIdArgs((c->style & 0x600) == 0x600 ? 2369 : 2366,
                                 {TextArgCoded(10, p)});
        Append(list, p);
        c->style &= ~0x400u;
    }
    c->line.Truncate(0);
    c->pending.Truncate(0);
    c->lineCategory = 1;
    c->lineStyle = 2;
}

// The argument word of a name part follows it.
void NamePart(ItemNameComposer* c, u32 id, u32 arg) {
    const u32 index = (arg >> 1) & 0xFFFF;
    if (index > 548) {
        Refuse(id, "name part", index);
        return;
    }
    if (UnmarkedOrEnchanted(c->itemFlags))
        return;
    const TextId text = ConstItemNamePart(index);
    if (arg & (1u << 17)) {
        if (c->fullName != NONE)
            return;
        c->fullName = text;
        // For type 8 BuildName uses the full name as the name itself, so a line would show it
        // twice.
        if (c->itemType != 8)
            LineAdd(c, 56261, {TextArgCoded(10, TextEncodeId(text))});
    } else if (arg & 1) {
        if (!HasText(c->suffix))
            TextBufEncodeId(&c->suffix, text);
    } else if (!HasText(c->prefix)) {
        TextBufEncodeId(&c->prefix, text);
    }
}

// A rank of 0 means that no rank word came with the skill. The value is then computed as for rank
// 1, but the suffix names no rank.
void SkillLine(ItemNameComposer* c, u32 skill, u32 rank) {
    if (skill >= CONST_SKILL_COUNT) {
        Refuse(600, "skill", skill);
        return;
    }
    const ConstSkillRecord* s = ConstSkillGet(skill);
    if (!s)
        return;
    const u32 r = rank ? rank : 1;
    // Spreads ranks 1, 2 and 3 over the range 0-15 that ConstSkillScale is given: they become 0, 8
    // and 15, as (15 + 1) / 2 is 8 and (30 + 1) / 2 rounds down to 15.
    const u32 scaled = ((r - 1) * 15 + 1) / 2;
    LineAdd(c, s->conciseDescription,
            {TextArgNum(1, ConstSkillScale(scaled, i32(s->valueA0), i32(s->valueA15)))});
    // A suffix set by an earlier name part is kept. Ranks 1-3 add texts 2394-2396; a missing or
    // higher rank leaves just the skill name.
    if ((c->style & 0x4) && !HasText(c->suffix) && !UnmarkedOrEnchanted(c->itemFlags)) {
        if (r >= 1 && r <= 3 && rank)
            TextBufEncodeIdArgs(&c->suffix, 2443,
                                {TextArgCoded(10, TextEncodeId(s->name)),
                                 TextArgCoded(11, TextEncodeId(2394 + r - 1))});
        else
            TextBufEncodeId(&c->suffix, s->name);
    }
    if (s->flags & 0x10000)
        Phrase(c, 2481);
    else if (s->flags & 0x20000)
        Phrase(c, 2482);
}

// First word after `i` in the group that is not skipped, or `end`.
u32 NextLive(const u32* mods, u32 i, u32 end) {
    // Steps past i before testing, so the word at i itself is never returned.
    for (++i; i < end; ++i)
        if (!ModSkipped(mods[i]))
            return i;
    return end;
}

bool LaterInGroup(const u32* mods, u32 i, u32 end, u32 id) {
    for (u32 k = NextLive(mods, i, end); k < end; k = NextLive(mods, k, end))
        if (ModId(mods[k]) == id)
            return true;
    return false;
}

// Runs the handlers of the group [first, end).
void RunGroup(ItemNameComposer* c, const u32* mods, u32 first, u32 end) {
    // All live words of the group feed the same line and pending buffers, and the single Emit at
    // the end turns them into one description entry. A handler that takes an argument word moves i
    // onto it, so the loop does not read it as a modifier.
    for (u32 i = first; i < end; ++i) {
        const u32 w = mods[i];
        if (ModSkipped(w))
            continue;
        const u32 id = ModId(w), a = ModA(w), b = ModB(w);
        const u32 kind = w >> 30;
        // The next live word is raw argument data. It is consumed even when name parts are
        // switched off by style 0x1000, since its bits would otherwise be decoded as some other
        // modifier. With no word left, n equals end and the loop stops.
        if (id == 7 || id == 595) {
            const u32 n = NextLive(mods, i, end);
            if (!(c->style & 0x1000) && n < end)
                NamePart(c, id, mods[n]);
            i = n;
            continue;
        }
        // In this switch, continue finishes the word, while break passes it on to the phrase and
        // stat tables below.
        switch (id) {
        case 1:
            Requirement(c, 2473, id, a, b);
            continue;
        case 14:
            Requirement(c, 2483, id, a, b);
            continue;
        case 5:
            Phrase(c, 2476, {TextArgCoded(10, TextEncodeId(a < 14 ? ConstCharTextList(2, a) : 3))});
            continue;
        case 6:
            // Kind 2 is worded as a requirement, with the same phrase and style bit as
            // Requirement. Other kinds become a separate line in category 2.
            if (kind == 2) {
                Phrase(c, 2473, {TextArgCoded(10, TextEncodeId(2390)), TextArgNum(1, a)});
                c->style |= 0x400;
            } else {
                LineAdd(c, 2474, {TextArgCoded(10, TextEncodeId(2389)), TextArgNum(1, a)}, 2, 0);
            }
            continue;
        case 8:
            if (a >= 12) {
                Refuse(id, "kind", a);
                continue;
            }
            c->kind = a;
            Phrase(c, 2479, {TextArgCoded(10, TextEncodeId(ConstCharTextList(4, a)))});
            continue;
        case 11:
        case 20: {
            // A type without a text adds nothing and is not logged.
            const TextId t = PropertyTypeName(a);
            if (t != NONE)
                Phrase(c, id == 11 ? 52124 : 52125, {TextArgCoded(10, TextEncodeId(t))});
            continue;
        }
        case 15:
        case 16:
            Phrase(c, id == 15 ? 27726 : 31874, {TextArgNum(1, a)});
            continue;
        case 556:
        case 572:
        case 584:
            // Only the last of these in a group is shown; none has a row yet.
            if (LaterInGroup(mods, i, end, id))
                continue;
            break;
        case 600: {
            // The skill takes a and b together as one 18-bit number.
            const u32 skill = w & 0x3FFFF;
            const u32 n = NextLive(mods, i, end);
            u32 rank = 0;
            // A rank word counts only when it is the next live word of the group. It stores the
            // rank less one, so a stored 2 is rank 3, and rank 0 stays free to mean that there was
            // none.
            if (n < end && ModId(mods[n]) == 601) {
                rank = (mods[n] & 0x3FFFF) + 1;
                i = n;
            }
            c->skill = skill;
            SkillLine(c, skill, rank);
            continue;
        }
        case 609:
            if (c->itemType == 5) {
                if (a >= 354) {
                    Refuse(id, "name", a);
                    continue;
                }
                LineAdd(c, 69415, {TextArgCoded(10, TextEncodeId(ConstItemWord(a)))}, 2, 0);
            }
            continue;
        default:
            break;
        }
        if (const TextId p = PropertyPhrase(id)) {
            Phrase(c, p);
            continue;
        }
        const ConstItemStatRecord* row = ConstItemStatFind(id);
        if (!row)
            continue;  // unknown or silent ids add nothing
        // A row may carry a phrase, a line format or both. The phrase goes to pending and the
        // format to line.
        if (row->phrase)
            Phrase(c, row->phrase);
        if (!row->format)
            continue;
        // Source 3 shows what is left of 100: a = 20 gives 80. Above 100 it gives 0, as the
        // unsigned subtraction would wrap.
        const u32 number = row->number == 1 ? a
                           : row->number == 2 ? b
                           : row->number == 3 ? (a <= 100 ? 100 - a : 0)
                                              : 0;
        if (row->label)
            LineAdd(c, row->format,
                    {TextArgCoded(10, TextEncodeId(row->label)), TextArgNum(1, number)});
        else
            LineAdd(c, row->format, {TextArgNum(1, number)});
    }
    // Runs even when no word added text; with both buffers empty it just restores the defaults.
    Emit(c);
}

// The composer is reused between items, so a field added to it must be cleared here or it leaks
// into the next composition.
void Reset(ItemNameComposer* c) {
    c->base = nullptr;
    c->quantity = c->itemType = c->itemFlags = c->requestFlags = c->style = 0;
    c->prefix.Truncate(0);
    c->suffix.Truncate(0);
    c->fullName = NONE;
    c->line.Truncate(0);
    c->lineCategory = 1;
    c->lineStyle = 2;
    c->pending.Truncate(0);
    for (auto& d : c->desc)
        d.Truncate(0);
    c->reqAttribute = 51;
    c->reqValue = c->kind = c->skill = 0;
}

// Writes a one-entry line and flushes it at once, so it must run between groups, when line and
// pending are empty.
void Header(ItemNameComposer* c, TextId id, u32 category, u32 style) {
    c->lineCategory = category;
    c->lineStyle = style;
    TextBufEncodeId(&c->line, id);
    Emit(c);
}

// Argument 1 is the count, 10 the base, 11 the prefix and 12 the suffix, and the text id follows
// from which of them are present. For example, a count of 5 with just a prefix uses 2358, while a
// count of 1 uses 2352.
void BuildName(const ItemNameComposer* c, u32 q, TArray<TextWord>* out) {
    const TextWord* r;
    if (c->fullName != NONE && c->itemType == 8) {
        r = TextEncodeIdArgs(56261, {TextArgCoded(10, TextEncodeId(c->fullName))});
    } else {
        const bool pre = HasText(c->prefix), suf = HasText(c->suffix);
        const TextWord* base = c->base;
        const TextWord* p = pre ? c->prefix.Ptr() : nullptr;
        const TextWord* s = suf ? c->suffix.Ptr() : nullptr;
        const u32 alt = (c->style & 0x2000) ? 1 : 0;  // the other word order
        // Style 0x8 forces the counted form even for a count of 1, so it affects the singular name
        // as well.
        if (q > 1 || (c->style & 0x8)) {
            if (pre && suf)
                r = TextEncodeIdArgs(2359 + alt, {TextArgNum(1, q), TextArgCoded(10, base),
                                                TextArgCoded(11, p), TextArgCoded(12, s)});
            else if (pre)
                r = TextEncodeIdArgs(2358, {TextArgNum(1, q), TextArgCoded(10, base),
                                            TextArgCoded(11, p)});
            else if (suf)
                r = TextEncodeIdArgs(2361 + alt,
                                     {TextArgNum(1, q), TextArgCoded(10, base),
                                      TextArgCoded(12, s)});
            else
                r = TextEncodeIdArgs(2357, {TextArgNum(1, q), TextArgCoded(10, base)});
        } else if (pre && suf) {
            r = TextEncodeIdArgs(2353 + alt, {TextArgCoded(10, base), TextArgCoded(11, p),
                                        TextArgCoded(12, s)});
        } else if (pre) {
            r = TextEncodeIdArgs(2352, {TextArgCoded(10, base), TextArgCoded(11, p)});
        } else if (suf) {
            r = TextEncodeIdArgs(2355 + alt, {TextArgCoded(10, base), TextArgCoded(12, s)});
        } else {
            r = base;
        }
    }
    // Flag 0x10 is tested first, then 0x20000 and 0x400000. Only without these does style bit 0x1
    // matter: 2367 if some line was emitted in the flag-decided style, else 2365.
    if (c->style & 0x4) {
        const u32 f = c->itemFlags;
        const TextId w = (f & 0x10)         ? ((f & 0x10000000) ? 65820 : 2371)
                         : (f & 0x20000)    ? 2368
                         : (f & 0x400000)   ? 2370
                         : (c->style & 0x1) ? 2367
                                            : 2365;
        r = TextEncodeIdArgs(w, {TextArgCoded(10, r)});
    }
    // Appended after the wrapping, so text 71729 stays outside the wrapper.
    if (c->style & 0x100)
        r = TextAppendId(r, 71729);
    out->Truncate(0);
    TextBufAppendCoded(out, r);
}

}  // namespace

const ItemTypeRecord* ItemTypeGet(u32 type) {
    return type < ITEM_TYPE_COUNT ? &kTypes[type] : nullptr;
}

// A type out of range counts as slot 9, which ItemTypeSlotMask turns into an empty mask. Type 4,
// in slot 5, gives 0x20.
u32 ItemTypeSlot(u32 type) {
    return type < ITEM_TYPE_COUNT ? kTypes[type].slot : 9;
}

u32 ItemTypeSlotMask(u32 type) {
    const u32 slot = ItemTypeSlot(type);
    return slot == 9 ? 0 : 1u << slot;
}

// NONE stands both for a type out of range and for a type without a name.
TextId ItemTypeName(u32 type) {
    return type < ITEM_TYPE_COUNT ? kTypes[type].name : NONE;
}

u32 ItemTypeMatches(u32 target, u32 type) {
    if (target == type)
        return 1;
    if (type >= ITEM_TYPE_COUNT)
        return 0;
    // The position in this array is the mask bit. Type 2 has mask 489, with bits 0, 3 and 5 set
    // here, so it matches targets 40, 38 and 37 but not 0, 41 or 39.
    static const u32 targets[6] = {40, 0, 41, 38, 39, 37};
    for (u32 bit = 0; bit < 6; ++bit)
        if (targets[bit] == target)
            return (kTypes[type].mask >> bit) & 1;
    return 0;
}

u32 ItemUpgradeFits(u32 u, u32 t, u32 f, bool strict) {
    // Exactly one of the three family bits must be set. Clearing the lowest set bit with family -
    // 1 leaves something over when there are two or more.
    const u32 family = u & (0x4000000 | 0x10000 | 0x100000);
    if (t >= ITEM_TYPE_COUNT || !family || (family & (family - 1)))
        return 0;
    const u32 mask = kTypes[t].mask;
    // This family needs item flag 0x8000000 and mask bit 6, and strict makes no difference to it.
    if (family == 0x4000000)
        return (f & 0x8000000) ? (mask >> 6) & 1 : 0;
    if (family == 0x10000) {
        // Item flag 0x4000 always blocks this family. Under strict, 0x2 or 0x40 blocks it too
        // unless 0x400 is set.
        if ((f & 0x4000) || (strict && (f & 0x42) && !(f & 0x400)))
            return 0;
        return (mask >> 7) & 1;
    }
    // Mask bit 9 marks types that are barred under strict unless the item has flag 0x400. Type 12,
    // mask 849, has bits 8 and 9, so it fits freely when strict is off.
    if ((f & 0x8000) || (strict && (mask & 0x200) && !(f & 0x400)))
        return 0;
    return (mask >> 8) & 1;
}

const TextWord* ItemNameFormatAmount(u32 amount, bool flag) {
    if (amount < 1000)
        return TextEncodeIdArgs(2498, {TextArgNum(1, amount)});
    // Split once at a thousand: 2000 gives 2499 with 2, and 1234567 gives 1234 and 567. The
    // remainder is passed as a plain number, and flag merely chooses between the two texts for a
    // non-zero one.
    const u32 t = amount / 1000, r = amount % 1000;
    if (!r)
        return TextEncodeIdArgs(2499, {TextArgNum(1, t)});
    return TextEncodeIdArgs(flag ? 2500 : 2501, {TextArgNum(1, t), TextArgNum(2, r)});
}

void ItemNameCompose(ItemNameComposer* c, const TextWord* base, u32 quantity, u32 itemType,
                     u32 /*context*/, u32 requestFlags, u32 itemFlags, u32 value, u32 extraValue,
                     u32 modCount, const u32* mods, TArray<TextWord>* name,
                     TArray<TextWord>* singular, TArray<TextWord>* description) {
    ASSERT(c && base);
    Reset(c);
    // Only the pointer is stored, so the base text must stay valid until the names are built.
    c->base = base;
    c->quantity = quantity;
    c->itemType = itemType;
    c->itemFlags = itemFlags;
    c->requestFlags = requestFlags;
    if (requestFlags & 0x1)
        c->style |= 0x4;
    if (requestFlags & 0x200)
        c->style |= 0x200;
    if (requestFlags & 0x400)
        c->style |= 0x8;
    if (requestFlags & 0x100)
        c->style |= 0x1000;
    if (!mods)
        modCount = 0;
    // The list ends at modCount or at ITEM_MOD_END, whichever comes first.
    u32 count = 0;
    while (count < modCount && mods[count] != ITEM_MOD_END)
        ++count;

    if ((requestFlags & 0x8) && extraValue)
        c->style |= 0x100;
    if (requestFlags & 0x20)
        c->style |= 0x800;
    const u32 f = itemFlags;
    // The order of these headers is the order of their lines within a category, and all of them
    // precede the lines from modifiers.
    if (f & 0x800000)
        Header(c, 2453, 1, 2);
    if ((f & 0x8000000) && !(f & 0x4000000))
        Header(c, 55327, 2, 2);
    if ((f & 0x2) && (f & 0x4000) && itemType != 0)
        Header(c, 70534, 2, 1);
    if (requestFlags & 0x40) {
        TextId t = 0;
        if (itemType == 0 || itemType == 17)
            t = 2461;
        else if (itemType == 8)
            t = 2454;
        else if (itemType == 21)
            t = 2460;
        else if (itemType == 11 && !(f & 0x20100))
            t = (f & 0x20) ? 2458 : 2457;
        if (t)
            Header(c, t, 0, 1);
    }
    // Style 0x80 keeps the modifier groups from running, so this type gets no name parts or
    // modifier lines.
    if (itemType == 17)
        c->style |= 0x80;
    if ((f & 0x200000) && (itemType == 32 || itemType != 5))
        Header(c, itemType == 32 ? 2451 : 2452, 2, 0);
    // Scans the whole list apart from the groups, so the requirement is recorded even for type 17.
    // With several such words the last one wins.
    for (u32 i = 0; i < count; ++i)
        if (!ModSkipped(mods[i]) && ModId(mods[i]) == 633) {
            c->reqAttribute = ModA(mods[i]);
            c->reqValue = ModB(mods[i]);
        }

    // A group ends at a live word with the end bit; a skipped word's end bit is ignored. Five
    // words with the bit on word 1 give groups [0, 2) and [2, 5), the second being the
    // unterminated rest.
    if (!(c->style & 0x80)) {
        u32 first = 0;
        for (u32 i = 0; i < count; ++i)
            if (!ModSkipped(mods[i]) && ModEndsGroup(mods[i])) {
                RunGroup(c, mods, first, i + 1);
                first = i + 1;
            }
        if (first < count)
            RunGroup(c, mods, first, count);
    }

    if ((requestFlags & 0x80) && value && itemType != 20 && itemType != 3 && (f & 0x1)) {
        // Multiplied in 64 bits and capped, because the text argument is 32 bits wide: 250 times
        // 20000000 is shown as 4294967295.
        const u64 total = u64(quantity) * value;
        c->lineCategory = 1;
        c->lineStyle = 0;
        TextBufEncodeIdArgs(&c->line, 2393,
                            {TextArgNum(1, total > 0xFFFFFFFFu ? 0xFFFFFFFFu : u32(total))});
        Emit(c);
    }
    if (c->style & 0x100) {
        c->lineCategory = 1;
        c->lineStyle = 0;
        TextBufEncodeIdArgs(&c->line, 71728, {TextArgNum(1, extraValue)});
        Emit(c);
    }
    if (c->style & 0x800) {
        TextId t = 0;
        switch (itemType) {
        case 0:
        case 17: t = 2462; break;
        case 8: t = 2455; break;
        case 10: t = 2456; break;
        case 14: t = 2459; break;
        case 31: t = 2463; break;
        case 33: t = 771; break;
        case 34: t = 770; break;
        default: break;
        }
        if (t)
            Header(c, t, 1, 0);
    }

    // For type 20 the value serves as the count, which is why that type is left out of the total
    // above.
    if (name)
        BuildName(c, itemType == 20 ? value : quantity, name);
    if (singular)
        BuildName(c, 1, singular);
    if (description) {
        description->Truncate(0);
        // Categories are joined in the order 0, 1, 2, whatever order their lines were emitted in.
        for (auto& d : c->desc)
            if (HasText(d))
                TextBufAppendCoded(description, d.Ptr());
    }
}

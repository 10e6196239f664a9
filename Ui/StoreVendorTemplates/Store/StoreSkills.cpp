// The store's skill list, its profession headers and skill rows.
#include "Ui/StoreVendorTemplates/Store/StoreSkills.h"

#include <algorithm>
#include <initializer_list>
#include <vector>

#include "Base/os/File.h"
#include "Base/rtl/Assert.h"
#include "Base/rtl/Handle.h"
#include "Client/Char/ChCliQuery.h"
#include "Engine/Controls/CtlFrameList.h"
#include "Engine/Controls/CtlImg.h"
#include "Engine/Controls/CtlText.h"
#include "Engine/Controls/CtlView.h"
#include "Engine/Frame/FrGraphics.h"
#include "Engine/Frame/FrMargins.h"
#include "Engine/Frame/FrText.h"
#include "Ui/Controls/UiCtlInstance.h"
#include "Ui/Controls/UiCtlPage.h"
#include "Ui/Controls/UiIcon.h"
#include "Ui/Pregame/UiApi.h"
#include "Ui/StoreVendorTemplates/Store/StoreFile.h"
#include "Ui/StoreVendorTemplates/Store/StoreProducts.h"

namespace {

// Builds the list of skills a store product grants, and the header and row frames inside it.
// Showing a product clears the list, looks up its campaign and professions, enumerates the skills
// into one group per campaign and profession, and adds a header and enough empty rows for each
// group. Names are then requested as text. Each arriving name is stored in its entry, a fully
// named group is sorted, and all rows are sent their pairs again. Rows find their place only
// through the order of item ids, so filling and redistributing must count ids alike. Each row
// polls for its icon files by tick and composes the icons when it paints.
constexpr u32 kSkillElite = 0x4, kSkillNotListed = 0x80000;
constexpr u32 kSkillTitleColour = 0xFFB8EAFFu;
constexpr u32 kSkillEliteColour = 0xFF32B9E6u, kSkillColour = 0xFFF0F0F0u;
constexpr u32 kSkillCampaigns = 6, kSkillProfessions = 11;
constexpr float kSkillIconSide = 32;

// Both pointers stay null in normal use, and null selects the client's enumeration and the
// compiled table. They are shared by every list and row.
StoreSkillFindFn s_skillFind = nullptr;
ConstSkillLookup s_skillGet = nullptr;

// The caller starts with a cursor of 0 and hands the same variable back on each call, as it
// carries the position in the enumeration. A result of 0 ends the loop in FillGroup.
u32 Find(u32 campaign, u32 profession, u32* cursor, u32* skill) {
    return s_skillFind ? s_skillFind(campaign, profession, cursor, skill)
                       : ChCliFindSkill(campaign, profession, cursor, skill);
}
const ConstSkillRecord* Skill(u32 id) { return s_skillGet ? s_skillGet(id) : ConstSkillGet(id); }

// Compares unsigned UTF-16 code units, with no case folding or locale. A name that is a prefix of
// another comes first, because its terminator 0 is below any letter: "Heal" sorts before
// "Healing".
int CompareNames(const char16_t* a, const char16_t* b) {
    for (;; ++a, ++b) {
        if (*a != *b)
            return *a < *b ? -1 : 1;
        if (!*a)
            return 0;
    }
}

// The field last is the highest profession number, inclusive. With twoPass set, the skills of
// campaign 0 are listed along with those of the product's own campaign.
struct SkillProduct {
    u32 product, campaign, last;
    bool twoPass;
};
// For example, product 27 covers campaign 1 and professions 0 to 6 in two passes, while product 50
// covers the same range with the campaign's own skills only.
constexpr SkillProduct kSkillProducts[] = {
    {27, 1, 6, true},  {28, 2, 8, true},  {29, 3, 10, true}, {49, 0, 6, false},
    {50, 1, 6, false}, {51, 2, 8, false}, {52, 3, 10, false}, {53, 4, 10, false},
};

// A child that is closing still has a handle, so it is treated here as absent. Callers must expect
// 0 and skip the child.
FrHandle SkillLive(FrHandle frame, u32 id) {
    const FrHandle c = frame ? FrFrameGetChild(frame, id) : 0;
    return c && !FrFrameIsClosing(c) ? c : 0;
}

// The width is clamped because a narrow parent minus icon and margins can go below zero. The huge
// height leaves the text free to take as many lines as it needs. A missing frame measures 0 by 0.
FrSize SkillMeasure(FrHandle frame, float width) {
    FrSize s{};
    if (frame)
        FrFrameMeasure(&s, frame, FrSize{std::max(0.0f, width), 1.0e6f});
    return s;
}

}  // namespace

// A quicksort that is not stable: entries with equal names may change places. With fewer than two
// entries the pointer is never read, so an empty group may pass its null data pointer.
void StoreSkillSortByName(StoreSkillEntry* e, u32 count) {
    if (count < 2)
        return;
    struct Range {
        i32 lo, hi;
    };
    std::vector<Range> stack;
    // The bounds are signed because hi becomes lo - 1 when the pivot lands on the first place,
    // which is -1 for a range starting at 0. The loop below then ends, as lo < hi fails.
    i32 lo = 0, hi = i32(count) - 1;
    for (;;) {
        while (lo < hi) {
            // Middle pivot moved to the end, then one pass (Lomuto).
            std::swap(e[lo + (hi - lo) / 2], e[hi]);
            // Entries from lo up to store are below the pivot at e[hi]; those from store up to i
            // are equal or above. The swap after the loop puts the pivot between the two parts, in
            // its final place.
            i32 store = lo;
            for (i32 i = lo; i < hi; ++i)
                if (CompareNames(e[i].name, e[hi].name) < 0)
                    std::swap(e[i], e[store++]);
            std::swap(e[store], e[hi]);
            // The larger part waits; the smaller goes on.
            if (store - lo < hi - store) {
                // With lo 0, hi 6 and store 1, the right part {2, 6} is pushed and hi becomes 0,
                // which ends the inner loop; {2, 6} is popped next. Deferring the larger part
                // keeps the stack at about log2(count) ranges, even for badly split input.
                stack.push_back({store + 1, hi});
                hi = store - 1;
            } else {
                stack.push_back({lo, store - 1});
                lo = store + 1;
            }
        }
        if (stack.empty())
            return;
        lo = stack.back().lo;
        hi = stack.back().hi;
        stack.pop_back();
    }
}

// Professions 1 to 8 have consecutive text ids, 2041 to 2048, while 0, 9 and 10 have ids of their
// own. Any higher number gives text id 0.
TextId StoreProfessionTitle(u32 p) {
    if (p == 0)
        return 57818;
    if (p <= 8)
        return 2040 + p;
    return p == 9 ? 31548 : p == 10 ? 31549 : 0;
}

// The three outputs are written only when the product is found, so callers must set them
// beforehand or test the result.
bool StoreSkillProduct(u32 product, u32* campaign, u32* last, bool* twoPass) {
    for (const SkillProduct& p : kSkillProducts)
        if (p.product == product) {
            *campaign = p.campaign;
            *last = p.last;
            *twoPass = p.twoPass;
            return true;
        }
    return false;
}

// Each pointer is replaced on its own, so one may be null while the other is set. Lists already
// filled are not refreshed.
void StoreSkillSetSources(StoreSkillFindFn find, ConstSkillLookup get) {
    s_skillFind = find;
    s_skillGet = get;
}

// ------------------------------------------------------------------ list

namespace {

// Groups are indexed by campaign * 11 + profession, and their entries own the decoded names. Item
// ids run upwards in list order: a header, then its rows, then the next header. Redistribute
// rebuilds these ids by counting instead of storing them.
class StoreSkillList : public UiCtlBase {
public:
    void OnAttach(FrParam) override {
        const FrHandle f = Frame();
        const FrHandle title = FrFrameCreate(f, 0, 1, CtlTextProc,
                                             reinterpret_cast<FrParam>(TextEncodeId(STORE_SKILLS_TITLE)), nullptr);
        // Creating or messaging a child can run other handlers that close this frame, so validity
        // is tested again after such calls before the handle is used.
        if (!FrFrameIsValid(f))
            return;
        if (title && FrFrameIsValid(title)) {
            u32 colour = kSkillTitleColour;
            FrFrameSetFont(title, 8);
            FrFrameSend(title, CTL_TEXT_MSG_SET_COLOUR, reinterpret_cast<FrParam>(&colour), 0);
            if (FrFrameIsValid(title))
                FrFrameSend(title, CTL_TEXT_MSG_SET_FLAGS, 16, 0);
        }
        if (!FrFrameIsValid(f))
            return;
        // The view gets the frame list as its content. List() later fetches that inner frame
        // through child 0.
        const CtlViewContent content{0, CtlFrameListProc, 0};
        FrFrameCreate(f, 0x8300, 0, UiCtlViewProc, reinterpret_cast<FrParam>(&content), nullptr);
    }

    // The counts go out as {s, p}: s is what the first pass found in campaign 0, p what came from
    // the product's own campaign. Both are 0 for a product that lists no skills. The out pointer
    // may be null.
    u32 OnFill(FrParam product, FrParam out) {
        u32 s = 0, p = 0;
        Refill(u32(product), &s, &p);
        if (auto* counts = reinterpret_cast<u32*>(out)) {
            counts[0] = s;
            counts[1] = p;
        }
        return 0;
    }

    void OnTextReady(FrParam w) override {
        const auto* ready = reinterpret_cast<const FrTextReady*>(w);
        if (!ready || !ready->text)
            return;
        // Undoes the packing done in FillGroup: tag 0x0208012C gives campaign 2, profession 8 and
        // skill 300. A tag outside the group table is dropped, and a late answer for a skill no
        // longer in its group matches no entry.
        const u32 c = ready->tag >> 24, k = (ready->tag >> 16) & 0xFF, skill = ready->tag & 0xFFFF;
        if (c >= kSkillCampaigns || k >= kSkillProfessions)
            return;
        std::vector<StoreSkillEntry>& group = m_groups[c * kSkillProfessions + k];
        for (StoreSkillEntry& e : group)
            if (e.skill == skill) {
                // Longer names are cut at 128 units, which leaves the array's last place for the
                // terminator.
                u32 n = 0;
                for (; n < STORE_SKILL_NAME_CHARS && ready->text[n]; ++n)
                    e.name[n] = ready->text[n];
                e.name[n] = 0;
            }
        // Rows show names as they come; the group is sorted once all are known.
        bool complete = true;
        // An empty name counts as not yet known, so a single one keeps its whole group in
        // enumeration order.
        for (const StoreSkillEntry& e : group)
            complete = complete && e.name[0];
        if (complete)
            StoreSkillSortByName(group.data(), u32(group.size()));
        // Sorting moves entries between rows, so the pairs are sent again after every name, and
        // for all groups, not just this one.
        Redistribute();
    }

    void OnResized(FrParam) override {
        const FrHandle f = Frame();
        FrSize size{};
        FrFrameGetGeometry(f, nullptr, &size, nullptr, nullptr);
        // The same rectangle passes through each step, so the order matters: the title is placed
        // first, then half a line of space is taken off, and the view is given what remains.
        FrRect rest{0, 0, size.width, size.height};
        if (const FrHandle title = SkillLive(f, 1))
            MarginsPlace(title, 276, &rest, nullptr);
        MarginsInsetRect(MARGINS_TOP, &rest, FrFrameGetFontHeight(f) / 2);
        if (const FrHandle view = SkillLive(f, 0))
            MarginsPlace(view, 96, &rest, nullptr);
    }

private:
    FrHandle List() const {
        const FrHandle view = SkillLive(Frame(), 0);
        return view ? CtlViewGetContent(view) : 0;
    }

    // Groups, header marks and ids are reset together with the list, even when the product turns
    // out to list nothing. A leftover mark would suppress a header and shift every id after it.
    void Refill(u32 product, u32* s, u32* p) {
        const FrHandle list = List();
        if (list)
            FrFrameSend(list, CTL_FRAMELIST_MSG_CLEAR, 0, 0);
        m_nextId = 0;
        for (u32 g = 0; g < STORE_SKILL_GROUPS; ++g) {
            m_groups[g].clear();
            m_present[g] = false;
        }
        u32 campaign = 0, last = 0;
        bool twoPass = false;
        if (!list || !StoreSkillProduct(product, &campaign, &last, &twoPass))
            return;
        // The bound is inclusive: last 6 fills the seven groups 0 to 6. In two passes both calls
        // go to the same group, with the campaign 0 skills first.
        for (u32 k = 0; k <= last && FrFrameIsValid(list); ++k) {
            if (twoPass) {
                *s += FillGroup(list, 0, campaign, k, true);
                *p += FillGroup(list, campaign, campaign, k, false);
            } else {
                *p += FillGroup(list, campaign, campaign, k, false);
            }
        }
    }

    // Appends the skills of campaign `from` to group (c, k); the first call
    // for a group adds its header. Answers the count appended.
    u32 FillGroup(FrHandle list, u32 from, u32 c, u32 k, bool firstOfTwo) {
        const u32 g = c * kSkillProfessions + k;
        std::vector<StoreSkillEntry>& group = m_groups[g];
        // On the second pass the first has already set the mark, so this is true for both calls of
        // a pair and false for a single-pass group.
        const bool twoPass = firstOfTwo || m_present[g];
        u32 header = ~0u;
        if (!m_present[g]) {
            header = m_nextId++;
            const CtlFrameListItem item{0, header, StoreSkillHeaderProc, FrParam(k)};
            CtlFrameListAddItem(list, &item);
            m_present[g] = true;
        }
        // Remembers the size so that only this call's skills are counted. If the first pass adds 3
        // and the second 4, they answer 3 and 4 although the group ends with 7.
        const size_t before = group.size();
        u32 cursor = 0, skill = 0;
        while (Find(from, k, &cursor, &skill)) {
            const ConstSkillRecord* r = Skill(skill);
            if (!r || (r->flags & kSkillNotListed))
                continue;
            StoreSkillEntry e{};
            e.skill = skill;
            e.campaign = from;
            e.profession = k;
            group.push_back(e);
        }
        if (c > 254 || k > 254 || cursor > 0xFFFE)
            AssertFatal("campaign, profession and skill fit the name tag", "StoreSkills", __LINE__);
        const u32 added = u32(group.size() - before);
        if (firstOfTwo)
            return added;  // the rows follow the second pass
        // Two skills share a row and an odd one gets a row to itself: 7 skills make (7 + 1) / 2 =
        // 4 rows. The rows are added empty and receive their skills from Redistribute.
        for (size_t n = 0; n < (group.size() + 1) / 2 && FrFrameIsValid(list); ++n) {
            const CtlFrameListItem item{0, m_nextId++, StoreSkillRowProc, 0};
            CtlFrameListAddItem(list, &item);
        }
        for (const StoreSkillEntry& e : group) {
            const ConstSkillRecord* r = Skill(e.skill);
            // The tag packs 8 bits of campaign, 8 of profession and 16 of skill id, and must match
            // the split in OnTextReady. Skill 300 of campaign 2, profession 8 becomes 0x0208012C.
            FrFrameRequestText(Frame(), TextEncodeId(r ? r->name : 0), ((k | c << 8) << 16) | e.skill);
        }
        // A profession without listed skills shows no header.
        if (group.empty() && !twoPass && header != ~0u)
            FrFrameSend(list, CTL_FRAMELIST_MSG_REMOVE, header, 0);
        return added;
    }

    // Walks the groups in the order Refill added them and counts ids the same way. If the first
    // group has 5 skills, its header is id 0, its rows are 1 to 3, and the next group's header is
    // 4.
    void Redistribute() {
        const FrHandle list = List();
        if (!list)
            return;
        u32 id = 0;
        for (u32 g = 0; g < STORE_SKILL_GROUPS && FrFrameIsValid(list); ++g) {
            if (!m_present[g])
                continue;
            // A header that FillGroup removed still used up an id and its group is still marked
            // present, so it is counted here too.
            ++id;  // the header
            const std::vector<StoreSkillEntry>& group = m_groups[g];
            for (size_t n = 0; n < group.size(); n += 2) {
                // The pair lives on the stack and points into the group, so it is good only during
                // the send. Rows must not keep these pointers, since a sort or refill moves the
                // entries.
                StoreSkillPair pair{{&group[n], n + 1 < group.size() ? &group[n + 1] : nullptr}};
                if (const FrHandle row = CtlFrameListGetItem(list, id))
                    FrFrameSend(row, STORE_SKILL_ROW_SET, reinterpret_cast<FrParam>(&pair), 0);
                ++id;
            }
        }
    }

    u32 m_nextId = 0;
    // Means that a header id was handed out for the group, not that the header is still in the
    // list.
    bool m_present[STORE_SKILL_GROUPS] = {};
    std::vector<StoreSkillEntry> m_groups[STORE_SKILL_GROUPS];
};

}  // namespace

u32 StoreSkillListProc(const FrMessage* msg, FrParam wparam, FrParam lparam) {
    switch (msg->id) {
    case FR_MSG_CLASS_REGISTER:
    case FR_MSG_CLASS_UNREGISTER: return 0;
    // Handled ahead of the generic instance code because the fill needs the list object. Without a
    // frame there is no instance, and the output counts are left untouched.
    case STORE_SKILLS_SHOW:
        if (msg->frame)
            return UiCtlInstanceGet<StoreSkillList>(msg)->OnFill(wparam, lparam);
        return 0;
    default: return UiCtlInstanceProc<StoreSkillList>(msg, wparam, lparam);
    }
}

// ------------------------------------------------------------------ header

u32 StoreSkillHeaderProc(const FrMessage* msg, FrParam wparam, FrParam lparam) {
    const FrHandle f = msg->frame;
    switch (msg->id) {
    case FR_MSG_ATTACH: {
        // At attach, wparam points to the creation parameter, which is the profession number
        // FillGroup put in the list item.
        const FrParam k = wparam ? *reinterpret_cast<const FrParam*>(wparam) : 0;
        const FrHandle text = FrFrameCreate(
            f, 0, 0, CtlTextProc, reinterpret_cast<FrParam>(TextEncodeId(StoreProfessionTitle(u32(k)))), nullptr);
        if (text && FrFrameIsValid(text))
            FrFrameSetFont(text, 8);
        if (!FrFrameIsValid(f))
            return 0;
        char16_t name[FILE_NAME_CHARS];
        FileIdToName(STORE_STATUS_ICON, name);
        HGrMaterial material = FrModelMaterial(name, 7, 0);
        const CtlImgRecord icon{material, FrUv{1, 1}, FrUv{0, 0}, FrSize{16, 16}};
        FrFrameCreate(f, 0, 1, CtlImgProc, reinterpret_cast<FrParam>(&icon), nullptr);
        // Gives up this function's own handle once the image child has been created; file lookup
        // may have yielded no material.
        if (material)
            HandleClose(material);
        return 0;
    }
    case FR_MSG_DETACH: return 0;
    case FR_MSG_RESIZED: {
        FrSize size{};
        FrFrameGetGeometry(f, nullptr, &size, nullptr, nullptr);
        const float line = FrFrameGetFontHeight(f);
        FrRect rest{0, 0, size.width, size.height};
        // These margins must agree with the measure case below: a full line at left and right,
        // half a line at top and bottom.
        MarginsInsetRect(MARGINS_LEFT | MARGINS_RIGHT, &rest, line);
        MarginsInsetRect(MARGINS_BOTTOM | MARGINS_TOP, &rest, line / 2);
        if (const FrHandle text = SkillLive(f, 0))
            MarginsPlace(text, 274, &rest, nullptr);
        MarginsSizeSpec square{MARGINS_WIDTH_FIXED | MARGINS_HEIGHT_FIXED, 16, 16, 0, 0, 0, 0};
        if (const FrHandle icon = SkillLive(f, 1))
            MarginsPlace(icon, 48, &rest, &square);
        break;
    }
    case FR_MSG_MEASURE:
        if (wparam) {
            const auto* m = reinterpret_cast<const FrMeasureRecord*>(wparam);
            const float line = FrFrameGetFontHeight(f);
            // The text is measured at the width left between the side margins. With a line of 12,
            // an offered width of 300 and one line of text 12 high, it is measured at 276 and the
            // header asks for 12 + 16 + 12 = 40.
            const FrSize t = SkillMeasure(SkillLive(f, 0), m->offeredWidth - 2 * line);
            *m->wanted = FrSize{m->offeredWidth, t.height + 16 + line};
            return 0;
        }
        break;
    default: break;
    }
    return FrFrameDefProc(msg, wparam, lparam);
}

// ------------------------------------------------------------------ row

namespace {

// Overlay images shared by all rows. They live from class registration to unregistration, and
// painting skips them when the sheet is null.
HFrameImageList s_skillFrames = nullptr;

// State for the left half (0) and the right half (1). Skill 0 marks an empty half, ready says its
// icon file has arrived, and index is the slot this half owns in its image list. The row keeps
// skill ids, not the entries it was sent.
struct StoreSkillRow {
    u32 skill[2] = {0, 0};
    u32 ready[2] = {0, 0};
    u32 elite[2] = {0, 0};
    HFrameImageList icons[2] = {nullptr, nullptr};
    u32 index[2] = {0, 0};
};

// Does nothing for an empty half or one already ready, so it can be called on every tick. Once the
// file is there it sets the flag and asks for a repaint, which is what makes the icon appear.
void RowRequestIcon(FrHandle f, StoreSkillRow* row, u32 half) {
    if (!row->skill[half] || row->ready[half])
        return;
    if (StoreFileRequestRelease(UiSkillIconFileId(row->skill[half]))) {
        row->ready[half] = 1;
        FrFrameInvalidateContent(f);
    }
}

// Rebuilds each ready icon in its own slot: the skill's texture goes in first, then the frame over
// it, then a further layer for elite skills. The order matters, as later images are laid over
// earlier ones.
void RowPaint(FrHandle f, StoreSkillRow* row, const FrPaintRecord* paint) {
    if (!(paint->dirty & 2))
        return;
    const float half = FrFrameGetFontHeight(f) / 2;
    for (u32 i = 0; i < 2; ++i) {
        if (!row->skill[i] || !row->ready[i] || !row->icons[i])
            continue;
        char16_t name[FILE_NAME_CHARS];
        FileIdToName(UiSkillIconFileId(row->skill[i]), name);
        if (const HGrTexture texture = FrGr().textureOpenFile(name, 48)) {
            FrImageListSetImage(row->icons[i], row->index[i], texture, FrGrPoint{4, 4}, 0, 0);
            HandleClose(texture);
        }
        if (s_skillFrames) {
            FrImageListCopy(row->icons[i], row->index[i], s_skillFrames, 0, 2);
            if (row->elite[i])
                FrImageListCopy(row->icons[i], row->index[i], s_skillFrames, 2, 3);
        }
        const float x = i * (paint->width / 2);
        // The icon's lower edge sits half a line above the row's bottom. In a row 38 high with a
        // font height of 12, that is 32, so the icon spans 0 to 32.
        const float top = paint->height - half;
        FrFrameAddImage(f, FrRect{x, top - kSkillIconSide, x + kSkillIconSide, top}, row->icons[i], row->index[i], 1,
                        nullptr);
    }
}

}  // namespace

u32 StoreSkillRowProc(const FrMessage* msg, FrParam wparam, FrParam lparam) {
    // Null for messages that come without an instance, such as class registration, and before
    // attach; the cases that use the row test for it.
    auto* row = static_cast<StoreSkillRow*>(msg->instance ? *msg->instance : nullptr);
    const FrHandle f = msg->frame;
    switch (msg->id) {
    case FR_MSG_CLASS_REGISTER: {
        // The sheet belongs to the class, so registering twice without unregistering would lose
        // the first handle.
        if (s_skillFrames)
            AssertFatal("s_skillFrames == nullptr", "StoreSkills", __LINE__);
        char16_t name[FILE_NAME_CHARS];
        FileIdToName(STORE_SKILL_FRAME_SHEET, name);
        s_skillFrames = FrImageListCreateFromFile(0, 7, 0x12, 56, 56, 256, 128, name, 5);
        return 0;
    }
    case FR_MSG_CLASS_UNREGISTER:
        HandleCloseSafe(s_skillFrames);
        // Cleared so that the class can be registered again without tripping the assertion above.
        s_skillFrames = nullptr;
        return 0;
    case FR_MSG_ATTACH: {
        row = new StoreSkillRow;
        *msg->instance = row;
        // Detach deletes the row, so the frame is checked again before the second half touches it.
        // The text children take ids 0 and 1, the same numbers as the halves.
        for (u32 i = 0; i < 2 && FrFrameIsValid(f); ++i) {
            row->icons[i] = UiIconCreateImageList(1, 0);
            if (row->icons[i])
                row->index[i] = FrImageListAllocIndex(row->icons[i]);
            FrFrameCreate(f, 0, i, CtlTextProc, 0, nullptr);
        }
        // Ticks drive the polling for icon files that were not there when the skills were set.
        if (FrFrameIsValid(f))
            FrFrameSubscribe(f, FR_MSG_TICK);
        return 0;
    }
    case FR_MSG_DETACH:
        if (row)
            for (HFrameImageList& list : row->icons)
                HandleCloseSafe(list);
        delete row;
        *msg->instance = nullptr;
        return 0;
    case STORE_SKILL_ROW_SET: {
        const auto* pair = reinterpret_cast<const StoreSkillPair*>(wparam);
        if (!row || !pair)
            return 0;
        // Both halves are always rewritten: a null entry clears the skill, the elite flag and the
        // text, so nothing from an earlier pair remains.
        for (u32 i = 0; i < 2 && FrFrameIsValid(f); ++i) {
            const StoreSkillEntry* e = pair->entries[i];
            row->skill[i] = e ? e->skill : 0;
            // The flag belongs to the previous skill and would stop the request for the new one.
            // RowRequestIcon sets it again at once if the file is already there.
            row->ready[i] = 0;
            const ConstSkillRecord* r = row->skill[i] ? Skill(row->skill[i]) : nullptr;
            row->elite[i] = r && (r->flags & kSkillElite) ? 1 : 0;
            RowRequestIcon(f, row, i);
            const FrHandle text = SkillLive(f, i);
            if (!text)
                continue;
            if (!e || !e->skill) {
                CtlTextSetPlainText(text, u"");
                continue;
            }
            u32 colour = row->elite[i] ? kSkillEliteColour : kSkillColour;
            FrFrameSend(text, CTL_TEXT_MSG_SET_COLOUR, reinterpret_cast<FrParam>(&colour), 0);
            if (FrFrameIsValid(text))
                CtlTextSetPlainText(text, e->name);
        }
        if (FrFrameIsValid(f)) {
            FrFrameInvalidateContent(f);
            // New names can wrap to a different height, so the row needs a new layout as well as a
            // repaint.
            FrFrameQueueLayout(f);
        }
        return 0;
    }
    case STORE_SKILL_ROW_GET:
        // For a half other than 0 or 1, or a null output, nothing is written and the answer is
        // still 0.
        if (row && wparam < 2 && lparam)
            *reinterpret_cast<StoreSkillHalf*>(lparam) = StoreSkillHalf{row->skill[wparam], row->ready[wparam],
                                                                          row->elite[wparam]};
        return 0;
    case FR_MSG_TICK:
        if (row)
            for (u32 i = 0; i < 2; ++i)
                RowRequestIcon(f, row, i);
        return 0;
    case FR_MSG_PAINT_REQUEST:
        if (row && wparam)
            RowPaint(f, row, reinterpret_cast<const FrPaintRecord*>(wparam));
        break;
    case FR_MSG_RESIZED: {
        FrSize size{};
        FrFrameGetGeometry(f, nullptr, &size, nullptr, nullptr);
        const float halfLine = FrFrameGetFontHeight(f) / 2, halfWidth = size.width / 2;
        for (u32 i = 0; i < 2; ++i) {
            const FrHandle text = SkillLive(f, i);
            if (!text)
                continue;
            // Text starts half a line to the right of the icon and ends at its half's edge. With a
            // width of 400 and a font height of 12, the second text starts at 200 + 32 + 6 = 238
            // and is 162 wide, centred vertically.
            const float x = i * halfWidth + kSkillIconSide + halfLine;
            const FrSize t = SkillMeasure(text, halfWidth - kSkillIconSide - halfLine);
            FrFrameSetRect(text, FrPoint{x, (size.height - t.height) / 2}, t);
        }
        break;
    }
    case FR_MSG_MEASURE:
        if (wparam) {
            const auto* m = reinterpret_cast<const FrMeasureRecord*>(wparam);
            const float halfLine = FrFrameGetFontHeight(f) / 2;
            // Starting from the icon side keeps the row at least 32 plus half a line high, even
            // when both names are empty or missing.
            float tallest = kSkillIconSide;
            for (u32 i = 0; i < 2; ++i)
                tallest = std::max(tallest, SkillMeasure(SkillLive(f, i), m->offeredWidth / 2 - kSkillIconSide).height);
            *m->wanted = FrSize{m->offeredWidth, tallest + halfLine};
            return 0;
        }
        break;
    default: break;
    }
    return FrFrameDefProc(msg, wparam, lparam);
}

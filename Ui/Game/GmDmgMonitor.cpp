/*
 * Turns damage notices into a short list of rows, one per skill, that age, fade and are reused.
 * Monitor receives a hit and looks for the row that already carries its skill; failing that it
 * takes a free row, adds one or takes over the oldest. It talks to a Row by messages, so a row
 * keeps its own age, hit count, total and icon images. Skill 0 is the shared sign for a free row:
 * Row sets it once faded, and Monitor reads it through GM_DMG_ROW_GET. State from outside the
 * frames comes through g_n.
 */
#include "Ui/Game/GmDmgMonitor.h"

#include <cmath>
#include <iterator>
#include <utility>

#include "Base/rtl/Assert.h"
#include "Base/rtl/Handle.h"
#include "Base/rtl/Log.h"
#include "Client/Char/ChCliContext.h"
#include "Client/Char/ChCliPlayer.h"
#include "Client/Mission/MsCli.h"
#include "Engine/AgentView/AvApi.h"
#include "Engine/Controls/CtlFrameList.h"
#include "Engine/Controls/CtlText.h"
#include "Engine/Frame/FrMargins.h"
#include "Engine/Frame/FrMouse.h"
#include "Engine/Frame/FrRecord.h"
#include "Engine/Frame/FrText.h"
#include "Text/ConstTables.h"
#include "Ui/Controls/UiCtlInstance.h"
#include "Ui/Controls/UiIcon.h"
#include "Ui/Game/GmEffectFloater.h"
#include "Ui/Game/GmHelpGuide.h"
#include "Ui/SkillsItems/Skills/GmSkTip.h"

namespace {

constexpr u32 kButtons = FR_MOUSE_LEFT | FR_MOUSE_MIDDLE | FR_MOUSE_RIGHT;
constexpr u32 kAllMouse = 0xFFFFFFFF;
constexpr u32 kIconMouse = 0x10;
constexpr u32 kTextFont = 7;
constexpr u32 kTextFormat = 16;
constexpr float kFadeSeconds = 0.25f;
constexpr float kRightShare = 0.75f;
constexpr float kIconSide = 32;

// Without a character context, or with an agent id of 0, there are no flags and so no pose that
// could hold the rows.
u32 OwnStateFlags() {
    if (!ChCliGetContext())
        return 0;
    const AgentId own = ChCliGetPlayerAgentId();
    return own ? AvGetCharStateFlags(own) : 0u;
}

const GmDmgMonitorNeighbours kDefaults = {
    [] { return MsCliGetContext() ? MsCliIsObserving() : 0u; },
    OwnStateFlags,
    [] { return UiIconCreateImageList(10, 0); },
    [](HFrameImageList list, u32 index, u32 skill) {
        // The frame overlays every skill cell takes; nothing loads them at
        // start-up.
        if (!UiIconOverlays())
            UiIconOverlaysLoad();
        UiIconSetSkillCell(list, index, skill, 0);
    },
    [] {
        float w = 0, h = 0;
        FrScreenGetSize(&w, &h);
        return w;
    },
};
// Shared by all monitors and rows and read at each use, so a swap also reaches rows that already
// exist; a row does keep the image list it created at attach.
const GmDmgMonitorNeighbours* g_n = &kDefaults;

bool KnownSkill(u32 skill) {
    return skill != 0 && skill < CONST_SKILL_COUNT;
}

// The pop-up: the icon grows from 8 to 48 units and settles at 32; key
// times are intervals since the key before.
constexpr GmEffectFloaterKey kOpacityKeys[] = {{0, 0, 1.0f}};
// Ten equal keys keep the icon centred at (16, 16), half of the settled 32, and also set the
// length: nine intervals of 0.05 make 0.45 seconds, while the size track ends at 0.15. The floater
// therefore reports its end at 0.45.
constexpr GmEffectFloaterKey2 kPositionKeys[] = {
    {0, 2, {16, 16}},     {0.05f, 2, {16, 16}}, {0.05f, 2, {16, 16}}, {0.05f, 2, {16, 16}}, {0.05f, 2, {16, 16}},
    {0.05f, 2, {16, 16}}, {0.05f, 2, {16, 16}}, {0.05f, 2, {16, 16}}, {0.05f, 2, {16, 16}}, {0.05f, 2, {16, 16}},
};
constexpr GmEffectFloaterKey kSizeKeys[] = {{0, 0, 8}, {0.05f, 2, 48}, {0.10f, 2, 32}};

// ---------------------------------------------------------------- row

class Row : public UiCtlBase {
public:
    // wparam points at the creation parameter, itself a pointer to the hit in the monitor's stack
    // frame, so the record is used here and not kept. The texts are created before Set, which
    // fills the children it finds by id.
    void OnAttach(FrParam wparam) override {
        const FrHandle frame = Frame();
        m_images = g_n->createImageList();
        if (m_images)
            m_index = FrImageListAllocIndex(m_images);
        for (auto [id, style] : {std::pair{GM_DMG_ROW_COUNTER, 0x2101u}, std::pair{GM_DMG_ROW_NAME, 0x100u}}) {
            const FrHandle text = FrFrameCreate(frame, style, id, CtlTextProc, 0, nullptr);
            // Creating a child may run code that ends this row, so the row is checked before it is
            // used again.
            if (!FrFrameIsValid(frame))
                return;
            if (!FrFrameIsValid(text))
                continue;
            u32 colour = GM_DMG_TEXT_COLOUR;
            FrFrameSend(text, CTL_TEXT_MSG_SET_COLOUR, FrParam(&colour), 0);
            FrFrameSetFont(text, kTextFont);
            FrFrameSend(text, CTL_TEXT_MSG_SET_FLAGS, kTextFormat, 0);
            FrFrameSetMouseMask(text, 0, kAllMouse);
            if (id == GM_DMG_ROW_COUNTER)
                FrFrameEnable(text, 0);  // from the second hit on
        }
        const auto* record = wparam ? reinterpret_cast<const GmDmgRecord*>(*reinterpret_cast<const FrParam*>(wparam))
                                    : nullptr;
        // Without a record the row stays at skill 0, which the monitor takes as free.
        if (record)
            Set(*record);
        if (!FrFrameIsValid(frame))
            return;
        FrFrameSubscribe(frame, FR_MSG_UPDATE);
        FrFrameSetMouseMask(frame, 0, kAllMouse);
    }

    // Releases the list made in OnAttach; the null left behind keeps Set from drawing into it.
    void OnDetach() override {
        HandleCloseSafe(m_images);
        m_images = nullptr;
    }

    // Age grows before the checks that hold the row, so time spent under the mouse or in the pose
    // still counts. A row held from second 4 to second 7 starts to fade on the first update after
    // its release.
    void OnUpdate(FrParam wparam) override {
        if (!wparam)
            return;
        m_age += *reinterpret_cast<const float*>(wparam);
        const FrHandle frame = Frame();
        if (!g_n->observing() && (g_n->ownStateFlags() & GM_DMG_POSE_HOLD))
            return;
        const FrHandle icon = FrFrameGetChild(frame, GM_DMG_ROW_ICON);
        if (icon && FrFrameIsHovered(icon))
            return;
        if (m_age > GM_DMG_FADE_AFTER) {
            FrFrameFade(frame, 0, 1, 0, kFadeSeconds);
            // The skill is cleared near the end of the fade, not at its start, so a hit during the
            // fade still finds its row, adds to it and brings it back through Set.
            if (FrFrameGetAlpha(frame) < GM_DMG_FREE_BELOW)
                m_skill = 0;
        }
        FrFrameInvalidateContent(frame);
    }

    void OnResized(FrParam wparam) override {
        const auto* s = reinterpret_cast<const FrSizeRecord*>(wparam);
        if (s->clientWidth == 0 || s->clientHeight == 0)
            return;
        // Kept because Layout also runs from messages that carry no size.
        m_size = FrSize{s->clientWidth, s->clientHeight};
        Layout();
    }

    // Also when the counter comes or goes at an unchanged size.
    void Layout() {
        // Hits and resets can arrive before the first resize, when there is no area to divide yet.
        if (m_size.width == 0 || m_size.height == 0)
            return;
        const FrSizeRecord* s = nullptr;
        const FrSizeRecord record{m_size.width, m_size.height, {0, 0, m_size.width, m_size.height}};
        s = &record;
        const FrHandle frame = Frame();
        const bool right = GmDmgMonitorRowOnRight(frame, s->clientWidth) != 0;
        if (right)
            FrFrameSetTipPlacement(frame, 12, 12, FrPoint{-32, 0});
        else
            FrFrameSetTipPlacement(frame, 10, 10, FrPoint{32, 0});
        const u32 side = right ? MARGINS_RIGHT : MARGINS_LEFT;
        // f, half the font height, is the spacing unit. With a font height of 16 and a row 300
        // wide, the icon takes 32 + 8 and leaves 260; a counter of 25 and a gap of 16 leave 219,
        // so the name is shown.
        const float f = FrFrameGetFontHeight(frame) * 0.5f;
        FrRect r{0, 0, s->clientWidth, s->clientHeight};
        // The row is 32 + f high, so taking f off the bottom leaves the icon's 32 and a gap to the
        // next row.
        MarginsInsetRect(MARGINS_BOTTOM, &r, f);
        if (const FrHandle icon = FrFrameGetChild(frame, GM_DMG_ROW_ICON)) {
            MarginsSizeSpec spec{MARGINS_WIDTH_FIXED | MARGINS_HEIGHT_FIXED, kIconSide, kIconSide, 0, 0, 0, 0};
            MarginsPlace(icon, side | MARGINS_TOP, &r, &spec);
        }
        MarginsInsetRect(side, &r, f + kIconSide);
        if (const FrHandle counter = FrFrameGetChild(frame, GM_DMG_ROW_COUNTER)) {
            MarginsSizeSpec spec{MARGINS_WIDTH_MIN, 25, 0, 0, 0, 0, 0};
            // Consuming the width shrinks r by the counter, so the name starts beyond it however
            // long the number is.
            MarginsPlace(counter, side | MARGINS_CONSUME_WIDTH | MARGINS_CENTER, &r, &spec);
        }
        MarginsInsetRect(side, &r, 2 * f);
        if (const FrHandle name = FrFrameGetChild(frame, GM_DMG_ROW_NAME)) {
            if (r.right - r.left < 100) {
                FrFrameEnable(name, 0);
            } else {
                FrFrameEnable(name, 1);
                MarginsPlace(name, side | MARGINS_CENTER, &r, nullptr);
            }
        }
    }

    void OnMeasure(FrParam wparam) override {
        const auto* m = reinterpret_cast<const FrMeasureRecord*>(wparam);
        *m->wanted = FrSize{-1, GmDmgMonitorRowHeight(Frame())};
    }

    // First half of a reuse: the count goes back to 1 before GM_DMG_ROW_SET writes the counter
    // text from it. Age, skill and total stay as they are until that second message.
    u32 OnReset(FrParam) {
        m_hits = 1;
        ShowCounter(false);
        Layout();
        return 0;
    }
    u32 OnAge(FrParam wparam) {
        *reinterpret_cast<float*>(wparam) = m_age;
        return 0;
    }
    u32 OnGet(FrParam wparam) {
        *reinterpret_cast<GmDmgRecord*>(wparam) = GmDmgRecord{m_total, m_skill};
        return 0;
    }
    // Follows GM_DMG_ROW_SET for a repeated skill. Set has written the text with the count before
    // this hit, so it is written again: on the second hit Set writes 1 and this writes 2.
    u32 OnHit(FrParam) {
        ++m_hits;
        if (const FrHandle counter = FrFrameGetChild(Frame(), GM_DMG_ROW_COUNTER)) {
            CtlTextSetText(counter, Counter());
            ShowCounter(true);
        }
        Layout();  // the counter takes its place
        return 0;
    }
    u32 OnSet(FrParam wparam) {
        Set(*reinterpret_cast<const GmDmgRecord*>(wparam));
        return 0;
    }
    u32 OnCount(FrParam wparam) {
        *reinterpret_cast<u32*>(wparam) = m_hits;
        return 0;
    }

    static constexpr UiCtlMsgEntry<Row> kMessages[] = {
        UiCtlAnswer(GM_DMG_ROW_RESET, &Row::OnReset), UiCtlAnswer(GM_DMG_ROW_AGE, &Row::OnAge),
        UiCtlAnswer(GM_DMG_ROW_GET, &Row::OnGet),     UiCtlAnswer(GM_DMG_ROW_HIT, &Row::OnHit),
        UiCtlAnswer(GM_DMG_ROW_SET, &Row::OnSet),     UiCtlAnswer(GM_DMG_ROW_COUNT, &Row::OnCount),
    };

private:
    // The counter is created hidden (its style), so enabling it alone would
    // never put it on the screen.
    void ShowCounter(bool on) {
        if (const FrHandle counter = FrFrameGetChild(Frame(), GM_DMG_ROW_COUNTER)) {
            FrFrameEnable(counter, on);
            FrFrameShow(counter, on);
        }
    }

    // Shows the number of hits, not the damage; m_total is kept and handed back by GM_DMG_ROW_GET
    // but not drawn.
    const TextWord* Counter() const {
        return TextEncodeIdArgs(GM_DMG_COUNTER_TEXT, {TextArgNum(TEXT_ARG_NUM_FIRST, m_hits)});
    }

    // Shows a record whether the row is new, reused or hit again: it restarts the fade and the
    // age, replaces the icon so that the pop-up plays anew, and refreshes both texts. The hit
    // count is left to OnReset and OnHit.
    void Set(const GmDmgRecord& r) {
        const FrHandle frame = Frame();
        FrFrameFade(frame, FR_FADE_RESTART, 1, 1, kFadeSeconds);
        m_age = 0;
        m_total = r.amount;
        m_skill = r.skill;
        if (!KnownSkill(r.skill))
            return;  // the monitor lets none of these through
        const ConstSkillRecord* skill = ConstSkillGet(r.skill);
        const TextWord* name = TextEncodeId(skill->name);
        HGrMaterial image = nullptr;
        FrSize uvSize{1, 1};
        FrPoint uvOrigin{0, 0};
        if (m_images) {
            // The row redraws the one cell it allocated at attach, so a change of skill needs no
            // further cell.
            g_n->drawSkill(m_images, m_index, r.skill);
            image = FrImageListGetImage(m_images, m_index, &uvSize, &uvOrigin);
        }
        // The old icon has to go first, as the new one takes the same child id.
        if (const FrHandle old = FrFrameGetChild(frame, GM_DMG_ROW_ICON))
            FrFrameDestroy(old);
        const GmEffectFloaterCreate pop{image,
                                        {uvOrigin.x, uvOrigin.y, uvSize.width, uvSize.height},
                                        {1, 1},
                                        kOpacityKeys,
                                        u32(std::size(kOpacityKeys)),
                                        kPositionKeys,
                                        u32(std::size(kPositionKeys)),
                                        kSizeKeys,
                                        u32(std::size(kSizeKeys))};
        const FrHandle icon = FrFrameCreate(frame, 0x100, GM_DMG_ROW_ICON, GmEffectFloaterPixelsProc, FrParam(&pop), nullptr);
        // The floater takes its own reference while it is created, so this one can be given back
        // at once.
        HandleCloseSafe(image);
        if (!FrFrameIsValid(frame))
            return;
        if (const FrHandle text = FrFrameGetChild(frame, GM_DMG_ROW_NAME))
            CtlTextSetText(text, name);
        FrSize size{};
        FrFrameMeasure(&size, frame, FrSize{1e6f, 1e6f});
        const bool right = GmDmgMonitorRowOnRight(frame, size.width) != 0;
        if (icon && FrFrameIsValid(icon)) {
            const GmTipSkillBlock tip{r.skill, 0, GM_TIP_SKILL_RANGES, 0, 0};
            FrFrameSetTip(icon, 0, GmTipSkillProc, &tip, sizeof tip);
            if (right)
                FrFrameSetTipPlacement(icon, 10, 12, FrPoint{0, 0});
            else
                FrFrameSetTipPlacement(icon, 12, 10, FrPoint{0, 0});
            FrFrameSetMouseMask(icon, kIconMouse, ~kIconMouse);
        }
        if (const FrHandle counter = FrFrameGetChild(frame, GM_DMG_ROW_COUNTER))
            CtlTextSetText(counter, Counter());
    }

    float m_age = 0;
    FrSize m_size{0, 0};
    u32 m_hits = 1;
    HFrameImageList m_images = nullptr;
    u32 m_index = 0;
    u32 m_total = 0;
    u32 m_skill = 0;
};

// ---------------------------------------------------------------- monitor

class Monitor : public UiCtlBase {
public:
    void OnAttach(FrParam) override {
        const FrHandle frame = Frame();
        // A hit that arrives before the list exists is dropped, as OnHit then finds no child 0.
        FrFrameSubscribe(frame, GM_DMG_EVENT_HIT);
        const FrHandle list = FrFrameCreate(frame, 0, 0, CtlFrameListProc, 0, nullptr);
        if (!FrFrameIsValid(frame))
            return;
        FrFrameSetMouseMask(frame, 0, kButtons);
        if (FrFrameIsValid(list))
            FrFrameSetMouseMask(list, 0, kButtons);
    }

    void OnResized(FrParam wparam) override {
        const auto* s = reinterpret_cast<const FrSizeRecord*>(wparam);
        if (s->clientWidth == 0 || s->clientHeight == 0)
            return;
        m_width = s->clientWidth;
        m_height = s->clientHeight;
        const FrHandle list = List();
        if (!list)
            return;
        FrRect r{0, 0, m_width, m_height};
        MarginsPlace(list, 0x60, &r, nullptr);
        // Keeps the rows that fit whole plus one. A height of 100 with rows of 40 gives trunc(2.5)
        // + 1 = 3, so of five rows the last two are removed.
        const u32 keep = u32(std::trunc(m_height / GmDmgMonitorRowHeight(Frame()))) + 1;
        u32 count = 0;
        FrHandle item = 0;
        u32 id = 0;
        for (CtlFrameListGetRelative(list, CTL_FRAMELIST_FIRST, 0, &item, &id); item;
             CtlFrameListGetRelative(list, CTL_FRAMELIST_AFTER, id, &item, &id))
            ++count;
        for (; count > keep; --count) {
            CtlFrameListGetRelative(list, CTL_FRAMELIST_LAST, 0, &item, &id);
            if (!item)
                break;
            FrFrameSend(list, CTL_FRAMELIST_MSG_REMOVE, id, 0);
            if (!FrFrameIsValid(list))
                return;
        }
    }

    void OnHit(FrParam wparam) {
        if (!wparam)
            return;
        // Copied first, so the later calls work on a value of their own. Skill 0 must not get past
        // the next check, as it would match a free row.
        const GmDmgRecord hit = *reinterpret_cast<const GmDmgRecord*>(wparam);
        if (hit.skill == 0)
            return;
        if (hit.skill >= CONST_SKILL_COUNT) {
            LogPrintfA(2, "GmDmgMonitor: hit of unknown skill %u dropped", hit.skill);
            return;
        }
        // The help guide hears of a known skill even when the hit then finds no row.
        GmHelpGuideNoteSkill(hit.skill);
        const FrHandle list = List();
        if (!list)
            return;
        FrHandle item = 0, free = 0;
        u32 id = 0, rows = 0;
        // The whole list is searched before a free row is used, because the matching row may come
        // after it. When nothing matches, rows ends as the number of items.
        for (CtlFrameListGetRelative(list, CTL_FRAMELIST_FIRST, 0, &item, &id); item;
             CtlFrameListGetRelative(list, CTL_FRAMELIST_AFTER, id, &item, &id)) {
            GmDmgRecord row{};
            FrFrameSend(item, GM_DMG_ROW_GET, FrParam(&row), 0);
            if (row.skill == hit.skill) {
                // The row stores what it is given, so the new total is made here; the unsigned sum
                // wraps past 32 bits. SET comes before HIT so that the counter ends with the
                // raised count.
                const GmDmgRecord merged{row.amount + hit.amount, hit.skill};
                FrFrameSend(item, GM_DMG_ROW_SET, FrParam(&merged), 0);
                if (FrFrameIsValid(item))
                    FrFrameSend(item, GM_DMG_ROW_HIT, 0, 0);
                return;
            }
            if (!free && row.skill == 0)
                free = item;
            ++rows;
        }
        if (free) {
            Reuse(free, hit);
            return;
        }
        // Tests whether one more row fits whole. At a height of 100 with rows of 40, a second row
        // needs 80 and is added; a third needs 120 and is not.
        if (m_height >= GmDmgMonitorRowHeight(Frame()) * float(rows + 1)) {
            const CtlFrameListItem spec{0, m_nextId++, GmDmgMonitorRowProc, FrParam(&hit)};
            CtlFrameListAddItem(list, &spec);
            return;
        }
        FrHandle oldest = 0;
        float oldestAge = 0;
        for (CtlFrameListGetRelative(list, CTL_FRAMELIST_FIRST, 0, &item, &id); item;
             CtlFrameListGetRelative(list, CTL_FRAMELIST_AFTER, id, &item, &id)) {
            float age = 0;
            FrFrameSend(item, GM_DMG_ROW_AGE, FrParam(&age), 0);
            // The first row is taken at any age, even 0; among equal ages the one earlier in the
            // list wins.
            if (!oldest || age > oldestAge) {
                oldest = item;
                oldestAge = age;
            }
        }
        if (!oldest) {
            // Lower than one row, or not laid out yet: nowhere to show it.
            LogPrintfA(2, "GmDmgMonitor: hit of skill %u dropped: no row fits", hit.skill);
            return;
        }
        Reuse(oldest, hit);
    }

    static constexpr UiCtlMsgEntry<Monitor> kMessages[] = {
        UiCtlObserve(GM_DMG_EVENT_HIT, &Monitor::OnHit),
    };

private:
    FrHandle List() const { return FrFrameGetChild(Frame(), 0); }

    // The row may end while it handles the first message, hence the check between the two.
    static void Reuse(FrHandle row, const GmDmgRecord& hit) {
        FrFrameSend(row, GM_DMG_ROW_RESET, 0, 0);
        if (FrFrameIsValid(row))
            FrFrameSend(row, GM_DMG_ROW_SET, FrParam(&hit), 0);
    }

    float m_width = 0, m_height = 0;
    u32 m_nextId = 0;
};

}  // namespace

const GmDmgMonitorNeighbours* GmDmgMonitorDefaultNeighbours() {
    return &kDefaults;
}

// Keeps the pointer, not a copy, so the set must live as long as it is installed.
void GmDmgMonitorSetNeighbours(const GmDmgMonitorNeighbours* n) {
    g_n = n ? n : &kDefaults;
}

// Half a font height plus the icon's 32: a font height of 16 gives 40. Monitor and Row pass their
// own frames, so the fit test and the measured height agree as long as both have the same font
// height.
float GmDmgMonitorRowHeight(FrHandle frame) {
    return FrFrameGetFontHeight(frame) * 0.5f + 32;
}

// Adds the width to the parent's left edge, not to the row's own. On a screen 1600 wide the limit
// is 1200: a parent at 1000 gives 1 for a width of 250, but 0 for 200, which just reaches the
// limit. Without a parent the edge counts as 0.
u32 GmDmgMonitorRowOnRight(FrHandle row, float width) {
    const FrHandle parent = FrFrameGetParent(row);
    FrPoint at{0, 0};
    if (parent)
        FrFramePointToFrame(&at, parent, FrPoint{0, 0}, 0);
    return at.x + width > kRightShare * g_n->screenWidth() ? 1u : 0u;
}

u32 GmDmgMonitorProc(const FrMessage* msg, FrParam wparam, FrParam lparam) {
    return UiCtlInstanceProc<Monitor>(msg, wparam, lparam);
}

u32 GmDmgMonitorRowProc(const FrMessage* msg, FrParam wparam, FrParam lparam) {
    return UiCtlInstanceProc<Row>(msg, wparam, lparam);
}

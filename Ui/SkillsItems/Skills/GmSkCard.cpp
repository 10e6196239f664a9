/*
 * Draws one skill as a card with an icon, a name, a scrolling description, up to four stat lines
 * and an optional tag, and lets the card be dragged when the parent agrees. The frame's instance
 * slot holds the card's state from attach to detach. Messages change the skill, agent or flags,
 * and a value equal to the stored one is dropped. Text and tag are rebuilt in one place from that
 * state, which broadcasts about attributes, title progress and a text preference also trigger.
 * Children are looked up by id at each use, so a missing one is skipped.
 */
#include "Ui/SkillsItems/Skills/GmSkCard.h"

#include "App/PrApi.h"
#include "Base/rtl/Assert.h"
#include "Client/Char/ChCliAttrib.h"
#include "Client/Char/ChCliProgress.h"
#include "Engine/Controls/CtlText.h"
#include "Engine/Controls/CtlTextMl.h"
#include "Engine/Controls/CtlView.h"
#include "Engine/Frame/FrMouse.h"
#include "Engine/Frame/FrText.h"
#include "Ui/Controls/UiCtlPage.h"
#include "Ui/SkillsItems/Skills/GmCtlSkImage.h"
#include "Ui/SkillsItems/Skills/GmSkHelpers.h"
#include "Ui/SkillsItems/Skills/GmSkTip.h"

namespace {

constexpr u32 kViewStyle = 0x8000, kNameStyle = 0x20000, kTagStyle = 0x22000, kNameFont = 8, kTagFont = 2;
constexpr u32 kTagFirst = 903, kTagSecond = 904, kNoText = 1;
// Either bit shows the tag and 0x2 wins: flags 0x6 give kTagFirst, 0x4 gives kTagSecond.
constexpr u32 kTagBits = 0x6;
constexpr float kDragSide = 56.0f;
// Indexed by slot - 1, so slot 1 uses SkillStat2 and slot 4 uses SkillStat1.
constexpr const char16_t* kStatForms[4] = {u"SkillStat2", u"SkillStat3", u"SkillStat4", u"SkillStat1"};

// Skill 0 means an empty card; agent 0 selects the generic description instead of one at an
// agent's attribute level.
struct Card {
    FrHandle frame;
    u32 skill, flags, agent;
};

Card* CardOf(const FrMessage* msg) {
    return msg->instance ? static_cast<Card*>(*msg->instance) : nullptr;
}

const ConstSkillRecord* CardRecord(u32 skill) {
    return skill ? GmSkHelpersNeighboursInUse()->skill(skill) : nullptr;
}

void SetText(FrHandle f, u32 message, const TextWord* text) {
    if (f)
        FrFrameSend(f, message, reinterpret_cast<FrParam>(text), 0);
}

// Rewrites description, name and tag from the stored state. Icon and stat lines are left alone;
// SetSkill and SetFlags update those.
void Refresh(Card* c) {
    const FrHandle f = c->frame;
    const ConstSkillRecord* r = CardRecord(c->skill);
    const TextWord* description = !r         ? TextEncodeId(kNoText)
                                  : c->agent ? GmSkDescriptionAtLevel(c->skill, GmSkGetAttributeLevel(c->skill, c->agent))
                                             : GmSkDescriptionGeneric(c->skill);
    SetText(FrFrameGetChild(f, GM_SKCARD_DESCRIPTION), CTLTEXTML_MSG_SET_TEXT, description);
    SetText(FrFrameGetChild(f, GM_SKCARD_NAME), CTL_TEXT_MSG_SET_TEXT, TextEncodeId(r ? r->name : kNoText));
    const FrHandle tag = FrFrameGetChild(f, GM_SKCARD_TAG);
    if (c->flags & kTagBits) {
        SetText(tag, CTL_TEXT_MSG_SET_TEXT, TextEncodeId((c->flags & 0x2) ? kTagFirst : kTagSecond));
        if (tag)
            FrFrameShow(tag, 1);
        FrFrameApplyForm(f, GM_SKCARD_FORM_TAG);
    } else {
        // The last skill's tag would stay drawn where it was.
        if (tag)
            FrFrameShow(tag, 0);
        FrFrameApplyForm(f, GM_SKCARD_FORM_NO_TAG);
    }
}

void Create(const FrMessage* msg) {
    const FrHandle f = msg->frame;
    *msg->instance = new Card{f, 0, 0, 0};
    const FrHandle icon = FrFrameCreate(f, 0, GM_SKCARD_ICON, GmCtlSkImageProc, 0, u"ImgIcon");
    // Checked after each child is created: if the card's frame is gone by then, setup stops before
    // touching it again.
    if (!FrFrameIsValid(f))
        return;
    if (FrFrameIsValid(icon))
        FrFrameSetMouseMask(icon, 0, 0xFFFFFFFFu);
    // This lives on the stack, so the view must take what it needs from it during creation.
    const CtlViewContent content{0, CtlTextMlProc, 0};
    FrFrameCreate(f, kViewStyle, GM_SKCARD_DESCRIPTION, UiCtlViewProc, reinterpret_cast<FrParam>(&content),
                  u"TxtDesc");
    if (!FrFrameIsValid(f))
        return;
    const FrHandle name = FrFrameCreate(f, kNameStyle, GM_SKCARD_NAME, CtlTextProc, 0, u"TxtName");
    if (!FrFrameIsValid(f))
        return;
    if (FrFrameIsValid(name))
        FrFrameSetFont(name, kNameFont);
    const FrHandle tag = FrFrameCreate(f, kTagStyle, GM_SKCARD_TAG, CtlTextProc, 0, u"TxtTag");
    if (!FrFrameIsValid(f))
        return;
    if (FrFrameIsValid(tag)) {
        FrFrameSetFont(tag, kTagFont);
        // Matches the initial flags of 0; SetFlags ignores an unchanged 0, so it would not hide
        // the tag.
        FrFrameShow(tag, 0);
    }
    FrFrameApplyForm(f, GM_SKCARD_FORM_NO_TAG);
    FrFrameSubscribe(f, CH_ATTRIB_EVENT_ENTRY);
    FrFrameSubscribe(f, PROGRESS_EVENT_SLOT);
    FrFrameSubscribe(f, PR_EVENT_FLAG);
}

// Order matters: the new skill is stored first, since Refresh reads it from the card, and old stat
// lines go before new ones reuse their ids.
void SetSkill(Card* c, u32 skill) {
    if (skill == c->skill)
        return;
    c->skill = skill;
    const FrHandle f = c->frame;
    if (const FrHandle icon = FrFrameGetChild(f, GM_SKCARD_ICON)) {
        FrFrameSend(icon, GM_SKIMG_MSG_SKILL, skill, 0);
        FrFrameSend(icon, GM_SKIMG_MSG_VEIL, GmSkSkillAllowedHere(skill) ? 0 : 1, 0);
    }
    // Stat lines use their slot numbers 1 to 4 as child ids.
    for (u32 slot = 4; slot >= 1; --slot)
        if (const FrHandle line = FrFrameGetChild(f, slot))
            FrFrameDestroy(line);
    if (const ConstSkillRecord* r = CardRecord(skill)) {
        u32 kinds[4];
        GmSkStatCardKinds(*r, kinds);
        for (u32 slot = 1; slot <= 4; ++slot) {
            // An empty slot leaves a gap rather than moving later lines up: kinds {5, 0, 7, 0}
            // create children 1 and 3 only.
            if (!kinds[slot - 1])
                continue;
            const GmSkStatParam p{skill, kinds[slot - 1]};
            FrFrameCreate(f, 0, slot, GmCtlSkStatProc, reinterpret_cast<FrParam>(&p), kStatForms[slot - 1]);
            if (!FrFrameIsValid(f))
                return;
        }
    }
    Refresh(c);
    // A new skill starts at the top of its text; a plain Refresh does not reset the scroll
    // position.
    if (const FrHandle view = FrFrameGetChild(f, GM_SKCARD_DESCRIPTION))
        CtlViewSetScrollY(view, 0);
}

void SetFlags(Card* c, u32 flags) {
    // Only bits that differ cause work: going from 0x1 to 0x3 changes 0x2, so the tag is refreshed
    // and the icon gets no message.
    const u32 changed = flags ^ c->flags;
    if (!changed)
        return;
    c->flags = flags;
    if (changed & 1)
        if (const FrHandle icon = FrFrameGetChild(c->frame, GM_SKCARD_ICON))
            FrFrameSend(icon, GM_SKIMG_MSG_DIMMED, flags & 1, 0);
    if (changed & kTagBits)
        Refresh(c);
}

void DragStart(Card* c, const FrMouseMsg* m) {
    if (!c->skill || !m || m->button != 0)
        return;
    const FrHandle f = c->frame;
    // Stays 0 unless the parent writes to it, so a parent that does not answer refuses the drag.
    u32 allowed = 0;
    FrFrameNotifyParent(f, GM_SKCARD_NOTIFY_DRAG_ALLOWED, 0, reinterpret_cast<FrParam>(&allowed));
    if (!allowed || !FrFrameIsValid(f))
        return;
    // The parent may overwrite this default. The point passed with the image is half the size,
    // (28, 28) for 56 by 56.
    float size[2] = {kDragSide, kDragSide};
    FrFrameNotifyParent(f, GM_SKCARD_NOTIFY_DRAG_SIZE, 0, reinterpret_cast<FrParam>(size));
    if (!FrFrameIsValid(f))
        return;
    const FrHandle image =
        FrDragImageCreate(0, GmCtlSkImageProc, 0, FrSize{size[0], size[1]}, FrPoint{size[0] / 2, size[1] / 2});
    if (FrFrameIsValid(image))
        FrFrameSend(image, GM_SKIMG_MSG_SKILL, c->skill, 0);
    if (!FrFrameIsValid(f))
        return;
    // Same order as GmSkDragPayload: skill, agent, source slot. The last value marks a skill that
    // does not come from a bar slot.
    const u32 payload[3] = {c->skill, c->agent, GM_SKCARD_NOT_FROM_BAR};
    FrFrameBeginDrag(f, m->button, 0, GM_SKCARD_DRAG_KIND, payload, sizeof payload);
}

// Refreshes only when the event can alter the shown text; an empty card has no record and ignores
// them all.
void OnBroadcast(Card* c, const FrMessage* msg, FrParam wparam) {
    const ConstSkillRecord* r = CardRecord(c->skill);
    if (!r)
        return;
    switch (msg->id) {
    case CH_ATTRIB_EVENT_ENTRY: {
        const auto* e = reinterpret_cast<const ChCliAttribEvent*>(wparam);
        const auto* entry = e ? reinterpret_cast<const ChCliAttribEntry*>(e->second) : nullptr;
        // Both the agent and the attribute this skill depends on must match.
        if (entry && e->agent == c->agent && entry->attribute == r->attribute)
            Refresh(c);
        break;
    }
    case PROGRESS_EVENT_SLOT:
        if (u32(wparam) == r->titleTrack)
            Refresh(c);
        break;
    case PR_EVENT_FLAG: {
        const auto* index = reinterpret_cast<const u32*>(wparam);
        if (index && *index == GM_SK_PREF_CONCISE)
            Refresh(c);
        break;
    }
    default:
        break;
    }
}

}  // namespace

u32 GmCtlSkCardProc(const FrMessage* msg, FrParam wparam, FrParam lparam) {
    switch (msg->id) {
    case FR_MSG_CLASS_QUERY:
    case FR_MSG_CLASS_REGISTER:
    case FR_MSG_CLASS_UNREGISTER:
        return 0;
    case FR_MSG_ATTACH: {
        // Default handling runs first, and the card is built only if the frame survived it.
        const u32 r = FrFrameDefProc(msg, wparam, lparam);
        if (FrFrameIsValid(msg->frame))
            Create(msg);
        return r;
    }
    case FR_MSG_DETACH:
        // Clearing the slot makes CardOf return null for any later message, so the handlers skip
        // the deleted card.
        delete CardOf(msg);
        *msg->instance = nullptr;
        break;
    case FR_MSG_MOUSE_DOWN:
        if (Card* c = CardOf(msg))
            DragStart(c, reinterpret_cast<const FrMouseMsg*>(wparam));
        return 0;
    case FR_MSG_DRAG_END:
        // Removes the image that DragStart created.
        FrDragImageDestroy();
        return 0;
    case GM_SKCARD_MSG_AGENT:
        if (Card* c = CardOf(msg); c && c->agent != u32(wparam)) {
            c->agent = u32(wparam);
            Refresh(c);
        }
        return 0;
    case GM_SKCARD_MSG_FLAGS:
        if (Card* c = CardOf(msg))
            SetFlags(c, u32(wparam));
        return 0;
    case GM_SKCARD_MSG_SKILL:
        if (Card* c = CardOf(msg))
            SetSkill(c, u32(wparam));
        return 0;
    default:
        // Lower ids go straight to default handling; broadcasts reach it too, after the card has
        // looked at them.
        if (Card* c = CardOf(msg); c && msg->id >= CH_ATTRIB_EVENT_ENTRY)
            OnBroadcast(c, msg, wparam);
        break;
    }
    return FrFrameDefProc(msg, wparam, lparam);
}

#include "Ui/SkillsItems/Skills/GmSkPlace.h"

#include "Base/rtl/Log.h"
#include "Client/Char/ChCliPlayer.h"
#include "Client/Char/ChCliQuery.h"
#include "Client/Char/ChCliRequest.h"
#include "Engine/Controls/CtlInstance.h"
#include "Engine/Controls/CtlShared.h"
#include "Engine/Controls/CtlText.h"
#include "Engine/Frame/FrMouse.h"
#include "Engine/Frame/FrText.h"
#include "Text/ConstTables.h"
#include "Text/TextCoded.h"
#include "Ui/Controls/UiCtlBtn.h"
#include "Ui/Controls/UiCtlText.h"
#include "Ui/SkillsItems/Skills/GmCtlSkImage.h"
#include "Ui/SkillsItems/Skills/GmSkBar.h"
#include "Ui/SkillsItems/Skills/GmSkCard.h"
#include "Ui/SkillsItems/Skills/GmSkTip.h"

namespace {

const GmSkPlaceNeighbours kPlaceDefaults = {
    ChCliGetPlayerAgentId,
    ChCliGetSkillbarSkill,
    [](i32 slot) { ChCliRequest64(u32(slot)); },
};
const GmSkPlaceNeighbours* g_place = &kPlaceDefaults;

constexpr u32 kBarChanged = 0x1000005E;
constexpr u32 kMarkSlot = GM_SKIMG_MSG_MARK_C;  // 73

struct Texts {
    u32 learned, noRoom, equip, cancel;
};
constexpr Texts kOwned{56176, 56177, 56175, 24}, kNotOwned{871, 872, 874, 875};

struct Place : CtlObject {
    u32 skill = 0;
    i32 chosen = GM_SKPLACE_NO_SLOT;
    bool answered = false, refused = false;

    FrHandle Child(u32 id) const { return FrFrameGetChild(Frame(), id); }

    void Answer(i32 slot) {
        if (answered)
            return;
        answered = true;
        g_place->answer(slot);
    }

    FrHandle Make(u32 style, u32 id, FrMsgProc proc, FrParam param, const char16_t* form) {
        const FrHandle f = Frame();
        const FrHandle c = FrFrameCreate(f, style, id, proc, param, form);
        return FrFrameIsValid(f) && c && FrFrameIsValid(c) ? c : 0;
    }

    void OnCreate(FrParam p) {
        const FrHandle f = Frame();
        const auto* r = p ? reinterpret_cast<const GmSkPlaceRecord*>(*reinterpret_cast<const FrParam*>(p)) : nullptr;
        ASSERT_MSG(r, "GmSkPlace: no record");
        skill = r->skill;
        // The skill is the server's: one outside the table is declined.
        if (skill == 0 || skill >= CONST_SKILL_COUNT) {
            LogPrintfA(2, "GmSkPlace: offered skill %u is not in the skill table; declined", skill);
            refused = true;
            return;
        }
        const bool notOwned = r->notOwned != 0;
        const Texts& t = notOwned ? kNotOwned : kOwned;
        if (const FrHandle title = Make(0, GM_SKPLACE_TITLE, CtlTextProc, FrParam(TextEncodeId(870)), u"TxtTitle"))
            FrFrameSetFont(title, 8);
        Make(0, GM_SKPLACE_LEARNED, CtlTextProc, FrParam(TextEncodeId(t.learned)), u"TxtLearned");
        if (const FrHandle card = Make(0, GM_SKPLACE_CARD, GmCtlSkCardProc, 0, u"SkillInfo")) {
            FrFramePushProc(card, UiCtlBackgroundProc, 2);
            if (FrFrameIsValid(card))
                FrFrameSend(card, GM_SKCARD_MSG_AGENT, g_place->playerAgent(), 0);
            if (FrFrameIsValid(card))
                FrFrameSend(card, GM_SKCARD_MSG_SKILL, skill, 0);
        }
        Make(0, GM_SKPLACE_NO_ROOM, CtlTextProc, FrParam(TextEncodeId(t.noRoom)), u"TxtNoRoom");
        if (notOwned)
            Make(0, GM_SKPLACE_LATER, CtlTextProc, FrParam(TextEncodeId(873)), u"TxtLater");
        if (const FrHandle equip = Make(0x9000, GM_SKPLACE_EQUIP, UiCtlBtnProc, FrParam(TextEncodeId(t.equip)), u"BtnEquip"))
            FrFrameEnable(equip, 0);
        Make(0x8000, GM_SKPLACE_CANCEL, UiCtlBtnProc, FrParam(TextEncodeId(t.cancel)), u"BtnCancel");
        if (const FrHandle border = Make(0, GM_SKPLACE_BORDER, UiCtlBackgroundProc, 0, u"IconBorder"))
            FrFrameSetMouseMask(border, 0, 0xFFFFFFFFu);
        if (const FrHandle icon = Make(0, GM_SKPLACE_NEW_ICON, GmCtlSkImageProc, 0, nullptr)) {
            FrFrameShow(icon, 0);
            if (FrFrameIsValid(icon))
                FrFrameSend(icon, GM_SKIMG_MSG_SKILL, skill, 0);
        }
        for (u32 n = 0; n < GM_SKBAR_SLOTS && FrFrameIsValid(f); ++n) {
            char16_t form[16] = u"SkillIcon";
            form[9] = char16_t(u'1' + n);
            form[10] = 0;
            Make(0, GM_SKPLACE_SLOT_FIRST + n, GmSkPlaceSlotProc, 0, form);
        }
        if (!FrFrameIsValid(f))
            return;
        FillSlots();
        if (FrFrameIsValid(f))
            FrFrameApplyForm(f, notOwned ? u"GmSkillPlace-NotOwned" : u"GmSkillPlace");
        if (FrFrameIsValid(f))
            FrFrameSubscribe(f, kBarChanged);
    }

    void FillSlots() {
        const FrHandle f = Frame();
        const AgentId player = g_place->playerAgent();
        for (u32 n = 0; n < GM_SKBAR_SLOTS && FrFrameIsValid(f); ++n) {
            u32 s = 0, copy = 0;
            if (player)
                g_place->barSkill(player, n, &s, &copy);
            if (s >= CONST_SKILL_COUNT)
                s = 0;
            if (const FrHandle icon = Child(GM_SKPLACE_SLOT_FIRST + n))
                FrFrameSend(icon, GM_SKIMG_MSG_SKILL, s, 0);
        }
    }

    void Choose(u32 id) {
        const FrHandle f = Frame();
        const i32 slot = i32(id - GM_SKPLACE_SLOT_FIRST);
        if (slot == chosen)
            return;
        const FrHandle icon = Child(id);
        FrFrameSend(icon, kMarkSlot, 1, 0);
        const FrHandle fresh = FrFrameIsValid(f) ? Child(GM_SKPLACE_NEW_ICON) : 0;
        ASSERT_MSG(fresh || !FrFrameIsValid(f), "GmSkPlace: the new skill's icon is missing");
        if (!FrFrameIsValid(f) || !FrFrameIsValid(icon))
            return;
        FrPoint pos{};
        FrSize size{};
        FrFrameGetGeometry(icon, &pos, &size, nullptr, nullptr);
        FrFrameSetRect(fresh, {pos.x, pos.y + size.height + 2}, size);
        FrFrameShow(fresh, 1);
        if (chosen != GM_SKPLACE_NO_SLOT)
            if (const FrHandle old = Child(GM_SKPLACE_SLOT_FIRST + u32(chosen)))
                FrFrameSend(old, kMarkSlot, 0, 0);
        if (!FrFrameIsValid(f))
            return;
        if (const FrHandle equip = Child(GM_SKPLACE_EQUIP))
            FrFrameEnable(equip, 1);
        chosen = slot;
    }

    void OnQueryClose(FrParam) { Answer(GM_SKPLACE_NO_SLOT); }

    void OnChildNotify(FrParam p) {
        const auto* n = reinterpret_cast<const FrNotifyRecord*>(p);
        const FrHandle f = Frame();
        if (!n || FrFrameGetParent(n->sender) != f)
            return;
        if (n->senderId == GM_SKPLACE_EQUIP && n->code == 6) {
            if (chosen == GM_SKPLACE_NO_SLOT)
                return;
            Answer(chosen);
            FrFrameDestroy(f);
        } else if (n->senderId == GM_SKPLACE_CANCEL && n->code == 6) {
            FrFrameClose(f);
        } else if (n->senderId >= GM_SKPLACE_SLOT_FIRST && n->senderId < GM_SKPLACE_SLOT_FIRST + GM_SKBAR_SLOTS &&
                   n->code == FR_NOTIFY_MOUSE_DOWN) {
            Choose(n->senderId);
        }
    }

    void OnMessage(const FrMessage* msg, FrParam w, FrParam) {
        if (refused) {
            if (msg->id == FR_MSG_CREATED) {
                Answer(GM_SKPLACE_NO_SLOT);
                FrFrameDestroy(Frame());
            }
            return;
        }
        const auto* words = reinterpret_cast<const u32*>(w);
        if (msg->id == kBarChanged && words && words[0] == g_place->playerAgent())
            FillSlots();
    }
};

}  // namespace

const GmSkPlaceNeighbours* GmSkPlaceDefaultNeighbours() {
    return &kPlaceDefaults;
}
void GmSkPlaceSetNeighbours(const GmSkPlaceNeighbours* n) {
    g_place = n ? n : &kPlaceDefaults;
}

u32 GmSkPlaceProc(const FrMessage* msg, FrParam wparam, FrParam lparam) {
    return CtlInstanceProc<Place>(msg, wparam, lparam);
}

FrRect GmSkPlaceHoverRect(const FrRect& r) {
    ASSERT_MSG(r.left <= r.right && r.bottom <= r.top, "GmSkPlace: an unordered content rectangle");
    const float dx = (r.right - r.left) * 0.1f, dy = (r.top - r.bottom) * 0.1f;
    return {r.left - dx, r.bottom - dy, r.right + dx, r.top + dy};
}

u32 GmSkPlaceSlotProc(const FrMessage* msg, FrParam wparam, FrParam lparam) {
    const FrHandle f = msg->frame;
    switch (msg->id) {
    case FR_MSG_CLASS_QUERY:
        reinterpret_cast<FrClassQuery*>(wparam)->base = GmCtlSkImageProc;
        return 0;
    case FR_MSG_CLASS_REGISTER:
    case FR_MSG_CLASS_UNREGISTER:
        return 0;
    case FR_MSG_ATTACH: {
        const u32 r = CtlPassOn(msg, wparam, lparam);
        if (FrFrameIsValid(f))
            FrFrameSetTipPlacement(f, 12, 3, {-4, -4});
        return r;
    }
    case FR_MSG_HOVER:
        FrFrameSetLayer(f, FrFrameIsHovered(f) ? 1 : 0);
        FrFrameInvalidateContent(f);
        break;
    case GM_SKIMG_MSG_SKILL: {
        const u32 skill = u32(wparam);
        if (skill) {
            const GmTipSkillBlock block{skill, 0, GM_TIP_SKILL_OWN_LEVEL, g_place->playerAgent(), 0};
            FrFrameSetTip(f, 0, GmTipSkillProc, &block, sizeof block);
        } else {
            FrFrameClearTip(f);
        }
        break;
    }
    case FR_MSG_PAINT_REQUEST:
        if (wparam && FrFrameIsHovered(f)) {
            FrPaintRecord larger = *reinterpret_cast<const FrPaintRecord*>(wparam);
            larger.client = GmSkPlaceHoverRect(larger.client);
            larger.frame = GmSkPlaceHoverRect(larger.frame);
            return CtlPassOn(msg, FrParam(&larger), lparam);
        }
        break;
    default: break;
    }
    return CtlPassOn(msg, wparam, lparam);
}

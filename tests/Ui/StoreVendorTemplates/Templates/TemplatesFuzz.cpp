// Templates decoded from random codes, through the summary in each style
// (code button pressed), the checks and, where they pass, the load routines,
// in a world whose map, professions, ranks, unlocks and item containers are
// random; and a live code window of either type that gets random codes and
// names typed and its shown buttons clicked. Nothing may crash or assert.
#include <cstdint>
#include <iterator>
#include <string>
#include <vector>

#include "Client/Account/AcctCli.h"
#include "Engine/Controls/CtlBtn.h"
#include "Engine/Controls/CtlEdit.h"
#include "Engine/Frame/FrSystem.h"
#include "Text/AcctTemplate.h"
#include "Ui/StoreVendorTemplates/Templates/TemplatesSummary.h"
#include "Ui/StoreVendorTemplates/Templates/TemplatesWindows.h"
#include "tests/Base/os/FileFake.h"
#include "tests/FuzzReader.h"
#include "tests/Ui/Game/GmFuzzKit.h"
#include "tests/Ui/SkillsItems/Skills/SkIconKit.h"
#include "tests/Ui/StoreVendorTemplates/Templates/TemplatesKit.h"

namespace {

// StartFrames gets the address of this layer only once per process, so it needs static storage to
// outlast every input.
FakeFileLayer g_files;
FrHandle g_parent = 0;

// The literal holds 64 characters and a terminator. Both draws use % 64, so index 64, the
// terminator, is never picked.
constexpr char16_t kAlphabet[] = u"ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";

// A code written from a random template in the code's ranges, one character
// perhaps changed: most of these decode.
std::u16string WrittenCode(FuzzReader& r) {
    TArray<char16_t> text;
    // An odd byte writes an equipment code, an even one a skill code.
    if (r.Byte() % 2) {
        EquipmentTemplate t{};
        // Zero to seven items, each with slot 0 to 7, so two items may name the same slot.
        // Upgrades past upgradeCount stay zero from t{}.
        t.itemCount = r.Byte() % 8;
        for (u32 i = 0; i < t.itemCount; ++i) {
            AcctEquipItem& it = t.items[i];
            it.slot = r.Byte() % 8;
            it.item = r.Half() % 340;
            it.upgradeCount = r.Byte() % 4;
            for (u32 k = 0; k < it.upgradeCount; ++k)
                it.upgrades[k] = r.Half() % 390;
            it.colour = r.Byte() % 14;
        }
        AcctEquipTemplateToText(&t, &text);
    } else {
        SkillTemplate t{};
        // The primary runs from 1 to 10 and is never 0. The secondary runs from 0 to 10 and may
        // equal the primary. The attribute count is left at zero, so codes written here carry no
        // ranks.
        t.primary = 1 + r.Byte() % 10;
        t.secondary = r.Byte() % 11;
        for (u32& skill : t.skills)
            skill = r.Byte() % 2 ? r.Half() % CONST_SKILL_COUNT : 0;
        AcctSkillTemplateToText(&t, &text);
    }
    // The copy stops at the first null, so a terminator counted by the array does not end up
    // inside the string.
    std::u16string s;
    for (u32 i = 0; i < text.Count() && text[i]; ++i)
        s += text[i];
    // The empty test comes first because the index is taken modulo s.size(), which would divide by
    // zero. The new character may equal the old one.
    if (!s.empty() && r.Byte() % 4 == 0)
        s[r.Byte() % s.size()] = kAlphabet[r.Byte() % 64];
    return s;
}

std::u16string Code(FuzzReader& r) {
    if (r.Byte() % 2)
        return WrittenCode(r);
    std::u16string s;
    const u32 length = r.Byte() % 90;
    // A code of the right kind most of the time: skill codes start with 'O', equipment with 'P'.
    const u32 head = r.Byte() % 4;
    // Head 0 puts 'O' first, 1 puts 'P', and 2 or 3 leave the string wholly random.
    if (head < 2)
        s += head ? u'P' : u'O';
    // The loop also ends when the input runs out, so the result may be shorter than length, or
    // empty.
    for (u32 i = 0; i < length && r.More(); ++i)
        s += kAlphabet[r.Byte() % 64];
    return s;
}

// Fills maps and ranks without clearing them first, so the caller has to reset the world before
// each call.
void RandomWorld(FuzzReader& r) {
    using namespace templateskit;
    w.observing = r.Byte() % 4 == 0;
    w.instanceType = r.Byte() % 3;
    w.mapFlags = r.Byte() % 2 ? 0x40000u : 0u;
    w.mapType = r.Byte() % 6;
    w.skillSetMap = r.Byte() % 2;
    w.flag11 = r.Byte() % 2;
    for (u32 agent : {kOwn, kHero}) {
        Agent& a = A(agent);
        a.primary = r.Byte() % 12;
        a.secondaryBits = r.Word();
        // The container id is 70 plus the agent, the same sum as in the equipped keys below and in
        // the equipment event, so these meet. Zero leaves the agent without a container.
        a.inventory = r.Byte() % 3 ? 70 + agent : 0;
        // Up to 14 ranks from the server, some beyond what a code carries.
        for (u32 k = r.Byte() % 15; k-- > 0;)
            a.ranks[r.Byte() % CONST_ATTRIBUTE_COUNT] = 1 + r.Byte() % 20;
        // Ids reach CONST_SKILL_COUNT + 1, so a bar can hold two values at or past the count,
        // which WrittenCode never produces.
        for (u32& skill : a.bar)
            skill = r.Byte() % 3 ? 0 : r.Half() % (CONST_SKILL_COUNT + 2);
    }
    for (u32 i = 0; i < 4; ++i) {
        // The ranges 340 and 390 match those in WrittenCode, so a code's items and upgrades can
        // hit these professions.
        w.itemProfession[r.Half() % 340] = r.Byte() % 12;
        w.upgradeProfession[r.Half() % 390] = r.Byte() % 12;
        const u32 item = 500 + i;
        w.items[item] = {r.Byte() % 2 ? TEMPLATE_PVP_ITEM_CREATED : 0u, r.Half() % 400};
        // Slots run from 0 to 8. A repeated container and slot pair replaces the earlier item, so
        // fewer than four may end up equipped.
        w.equipped[{70 + (r.Byte() % 2 ? kOwn : kHero), r.Byte() % 9}] = item;
    }
    for (u32 i = 0; i < 3; ++i)
        w.skills[r.Half() % CONST_SKILL_COUNT] =
            SkillRecord(r.Half() % 3500, r.Half() % 3500, r.Byte() % 2 ? u32(SKILL_FLAG_LINKED) : 0u, u8(r.Byte() % 60));
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    static bool started = false;
    if (!started) {
        gmfuzz::StartFrames(&g_files, 10);
        skkit::Install();
        g_parent = gmfuzz::MakeParent();
        TemplatesSetNeighbours(templateskit::Scripted());
        started = true;
    }
    // A fresh world for each input keeps ranks, items and locks of the last one from changing the
    // result, so a failing input can be replayed alone.
    templateskit::w = templateskit::World{};
    FuzzReader r{data, size};
    RandomWorld(r);
    static const u32 kStyles[] = {0, TEMPLATES_SUMMARY_CODE_BUTTON, TEMPLATES_SUMMARY_TOOLTIP};
    const FrHandle summary = FrFrameCreate(g_parent, kStyles[r.Byte() % 3], 0, TemplatesSummary, 0, nullptr);
    // Sizes run from 0 to 765 by 0 to 510, so an empty rectangle is covered too.
    FrFrameSetRect(summary, {10, 10}, {float(r.Byte() * 3), float(r.Byte() * 2)});
    // The input is shared with the code window below.
    for (u32 steps = 0, count = r.Byte() % 12; r.More() && steps < count; ++steps) {
        const std::u16string code = Code(r);
        // About a third of the steps use agent 0, which skips the checks and loads below.
        const u32 agent = r.Byte() % 3 ? (r.Byte() % 2 ? templateskit::kOwn : templateskit::kHero) : 0;
        FrFrameSend(summary, TEMPLATES_SUMMARY_MSG_AGENT, agent, 0);
        SkillTemplate skills{};
        EquipmentTemplate equipment{};
        if (AcctCliTemplateDecodeSkills(code.c_str(), &skills)) {
            FrFrameSend(summary, TEMPLATES_SUMMARY_MSG_SKILLS, FrParam(&skills), 0);
            // The test on agent comes first, so A() is not reached with 0. Loading needs both a
            // passed check and the same primary.
            if (agent && TemplatesCheckSkills(agent, &skills, nullptr) &&
                templateskit::A(agent).primary == skills.primary)
                TemplatesApplySkills(agent, &skills);
        }
        if (TemplatesDecodeEquipment(code.c_str(), &equipment)) {
            FrFrameSend(summary, TEMPLATES_SUMMARY_MSG_EQUIPMENT, FrParam(&equipment), 0);
            // Both stay zero when no check runs. The blocked text is asked for even after a passed
            // check.
            u32 reasons = 0, profession = 0;
            if (agent && TemplatesCheckEquipment(agent, &equipment, &reasons, &profession))
                TemplatesApplyEquipment(agent, &equipment);
            if (agent)
                TemplatesLoadBlockedText(agent, reasons, profession, r.Byte() % 12);
        }
        // The lookup may give no button, as the style is random. The click notice goes straight to
        // the summary, past the button's own input handling.
        if (const FrHandle button = FrFrameGetChild(summary, TEMPLATES_SUMMARY_CODE))
            FrFrameNotifyParent(button, CTL_BTN_CLICKED, 0, 0);
        FrSize s{};
        FrFrameMeasure(&s, summary, FrSize{float(r.Byte() * 4), 600});
        FrContentTick(0.016f);
        TextBuffersRecycle();
    }
    FrFrameDestroy(summary);

    // A code window: typed into, its shown buttons clicked.
    std::u16string first = Code(r);
    TArray<char16_t> text;
    for (char16_t c : first)
        text.Push(c);
    const u32 agent = r.Byte() % 3 ? (r.Byte() % 2 ? templateskit::kOwn : templateskit::kHero) : 0;
    // The type is drawn apart from the text, so a skill code may be given to an equipment window.
    // Braces evaluate left to right, which keeps the order of the draws fixed.
    const TemplateCodeParam param{agent, r.Byte() % 2u, &text, r.Byte() % 2 ? u"Name" : nullptr};
    const FrHandle code = FrFrameCreate(g_parent, 0, 1, TemplatesCode, FrParam(&param), nullptr);
    FrFrameSetRect(code, {0, 0}, {float(r.Byte() * 3), float(r.Byte() * 2)});
    // A click may close the window, so the handle is tested before every step.
    for (u32 steps = 0; r.More() && steps < 20 && FrFrameIsValid(code); ++steps) {
        switch (r.Byte() % 5) {
        case 0:
        case 1: {
            const u32 field = r.Byte() % 2 ? TEMPLATES_CODE_CODE : TEMPLATES_CODE_NAME;
            const FrHandle edit = FrFrameGetChild(code, field);
            const std::u16string typed = field == TEMPLATES_CODE_CODE ? Code(r) : Code(r).substr(0, r.Byte());
            CtlEditSetText(edit, typed.c_str());
            // The notice is sent by hand after setting the text, so that the window reacts as it
            // does to typing.
            FrFrameNotifyParent(edit, CTL_EDIT_CHANGED, 0, 0);
            break;
        }
        case 2: {
            // Child ids 0 to 3 are tried; missing, hidden or disabled ones are passed over, as a
            // user could not click them.
            const FrHandle button = FrFrameGetChild(code, r.Byte() % 4);
            if (button && FrFrameIsShown(button) && FrFrameIsEnabled(button))
                FrFrameSend(button, CTL_BTN_MSG_CLICK, 0, 0);
            break;
        }
        case 3: {
            // The world changes before the broadcast, so a handler that reads it finds the new
            // state.
            templateskit::w.partyLocked = r.Byte() % 2;
            templateskit::w.observing = r.Byte() % 4 == 0;
            FrMsgBroadcast(TEMPLATE_EVENT_PARTY_LOCK, 0, 0);
            break;
        }
        default: {
            // The event may name a container that its agent was not given in RandomWorld.
            const u32 inventory = 70 + (r.Byte() % 2 ? templateskit::kOwn : templateskit::kHero);
            FrMsgBroadcast(TEMPLATE_EVENT_EQUIPMENT, FrParam(&inventory), 0);
            break;
        }
        }
        FrContentTick(0.016f);
        TextBuffersRecycle();
    }
    FrFrameDestroy(code);
    FrContentTick(0);
    return 0;
}

extern "C" void TlFuzzSeeds(std::vector<std::string>* seeds) {
    seeds->push_back(std::string("\x01\x02\x03\x04\x05\x06\x07\x08\x09\x0a\x0b\x0c", 12));
}

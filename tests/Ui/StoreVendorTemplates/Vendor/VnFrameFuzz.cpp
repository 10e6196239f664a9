// A live service window fed offers of any kind, flag, value, price factor
// and goods, tab
// changes, page exits and answer events with random records: nothing may
// crash or assert, and the window holds at most the pages it was given.
#include <cstring>
#include <map>
#include <string>
#include <vector>

#include "Engine/Controls/CtlBtn.h"
#include "Engine/Controls/CtlEdit.h"
#include "Engine/Controls/CtlFrameList.h"
#include "Engine/Controls/CtlPage.h"
#include "Engine/Controls/CtlView.h"
#include "Client/Account/AcctCli.h"
#include "Client/Char/ChCliProgress.h"
#include "Client/Char/ChCliTypes.h"
#include "Client/Item/ItCliMsg.h"
#include "Ui/StoreVendorTemplates/Vendor/VnBuy.h"
#include "Ui/StoreVendorTemplates/Vendor/VnCollect.h"
#include "Ui/StoreVendorTemplates/Vendor/VnCraft.h"
#include "Ui/StoreVendorTemplates/Vendor/VnCustomize.h"
#include "Ui/StoreVendorTemplates/Vendor/VnElementCache.h"
#include "Ui/StoreVendorTemplates/Vendor/VnFrame.h"
#include "Ui/StoreVendorTemplates/Vendor/VnInventory.h"
#include "Ui/StoreVendorTemplates/Vendor/VnItem.h"
#include "Ui/StoreVendorTemplates/Vendor/VnMerchant.h"
#include "Ui/StoreVendorTemplates/Vendor/VnQuantity.h"
#include "Ui/StoreVendorTemplates/Vendor/VnSell.h"
#include "Ui/StoreVendorTemplates/Vendor/VnService.h"
#include "Ui/StoreVendorTemplates/Vendor/VnTrade.h"
#include "Ui/SkillsItems/Skills/GmSkListCtl.h"
#include "Ui/StoreVendorTemplates/Vendor/VnLearnSkill.h"
#include "Ui/StoreVendorTemplates/Vendor/VnProfession.h"
#include "Ui/StoreVendorTemplates/Vendor/VnUnlockHero.h"
#include "Ui/StoreVendorTemplates/Vendor/VnUnlockItem.h"
#include "Ui/StoreVendorTemplates/Vendor/VnUnlockSkill.h"
#include "tests/Ui/Pregame/UiLoginFuzzKit.h"
#include "tests/Ui/StoreVendorTemplates/Vendor/VnGuildKit.h"
#include "Ui/StoreVendorTemplates/Vendor/VnGuildAddService.h"
#include "Ui/StoreVendorTemplates/Vendor/VnGuildAdjustFaction.h"
#include "Ui/StoreVendorTemplates/Vendor/VnGuildRegister.h"
#include "Ui/StoreVendorTemplates/Vendor/VnGuildTabard.h"
#include "tests/Ui/SkillsItems/Skills/SkHelpersKit.h"
#include "tests/Ui/SkillsItems/Skills/SkIconKit.h"
#include "tests/Ui/SkillsItems/Skills/SkListKit.h"

namespace {

using loginfuzz::Reader;

const UiLoginOps kVnLoginQuiet = loginfuzz::QuietOps();

constexpr u32 kVnFuzzEvents[] = {VN_EVENT_FAILED, VN_EVENT_HEROES, VN_EVENT_ITEMS, VN_EVENT_PRICES,
                                 VN_EVENT_SKILL_LISTS, VN_EVENT_DONE, VN_EVENT_REPLACED, VN_EVENT_QUOTE,
                                 VN_EVENT_SKILL_UNLOCKED, ITCLI_EVENT_GOLD, ITCLI_EVENT_ITEM_CHANGED,
                                 ITCLI_EVENT_ITEM_PUT, ITCLI_EVENT_ITEM_REMOVED, ITCLI_EVENT_BAG_ATTACHED,
                                 PROGRESS_EVENT_COUNTER, ACCTCLI_EVENT_FEATURE};

// Items 1-15 exist, with values across the unsigned range; the gold is
// whatever the gold events last said.
u32 s_gold = 0;
u32 VnFuzzValue(u32 item) { return item * 0x11111111u; }
const VnItemOps kVnFuzzItems = {
    [](u32 item) { return item && item < 16 ? 1u : 0u; },
    [](u32 item) { return item & 1; },
    [](u32) { return 0u; },
    [](u32 item) { return item % 10; },
    [](u32 item) { return item & 2; },
    [](u32, u32, u32, const TextWord** name, const TextWord** detail) {
        *name = TextEncodeId(10);
        *detail = TextEncodeId(11);
    },
    [](FrHandle, u32) {},
    VnItemIconStandInProc,
};
const VnMerchantOps kVnFuzzMerchant = {
    [](u32 item) { return item < 16 ? VnFuzzValue(item) : 0u; },
    [](u32 item) { return item & 4 ? VN_MERCHANT_STACKABLE : 0u; },
    [](u32 item) { return item < 16 ? item : 0u; },
    [] { return s_gold; },
    [](u32, u32, u32, const u32*, const u32*, u32, u32, const u32*, const u32*) {},
    [](u32) {},
};

// The character carries items 1-15 in bags 0-2, some equipped, some
// customised; the sell page asks for those.
const VnInventoryOps kVnFuzzInventory = {
    [] { return 1u; },
    [](u32 bag) { return bag < 3 ? 16 + bag : 0u; },
    [](u32 bag, TArray<u32>* ids) {
        for (u32 i = 1; i < 16; ++i)
            if (i % 3 == bag)
                ids->Push(i);
    },
    [](u32) { return 0u; },
    [](u32 item) { return item && item < 19 ? item % 7 : 0xFFFFFFFFu; },
    [](u32) { return TextEncodeId(12); },
    [](u32 index) { return index & 1; },
    [](u32, u32) {},
};
const VnSellOps kVnFuzzSell = {
    [](u32 item) { return item & 8; },
    [](u32 item) { return item % 10; },
    [](u32) { return 0u; },
    [](u32) { return TextEncodeId(13); },
};

// The trader pages' requests go nowhere; items 1-15 of types 0-15.
const VnTradeOps kVnFuzzTrade = {
    [](u32, u32, u32, const u32*, u32, const u32*) {},
    [](u32) {},
    [](u32 item) { return item < 16 ? item : 0xFFFFFFFFu; },
    [](u32 item) { return item * 0x20u; },
    [](u32 item) { return item; },
    [](u32 item) { return item % 3; },
    [](u32 item) { return item % 12; },
    [] { return 3u; },
};

// The trainer: no points spent, 500 gold, a plain map; requests go nowhere.
const VnLearnOps kVnFuzzLearn = {
    ConstSkillGet,
    [](u32 index) { return index == VN_LEARN_POINTS ? 1u : 0u; },
    [](u32 skill) { return skill & 1; },
    [] { return 0u; },
    [] { return 0u; },
    [] { return 40u; },
    [](u32) { return 1u; },
    [](u32) { return 11u; },
    [](u32) {},
};
// The unlock vendor: the own profession whatever the input last said
// (11 unknown), the balance likewise; requests go nowhere.
u32 s_profession = 1, s_points = 0;
const VnUnlockOps kVnFuzzUnlock = {
    ConstSkillGet,
    [] { return 40u; },
    [](u32) { return s_profession; },
    [](u32) {},
};
// The crafter: recipes and factors of items 0-19 move with the gold the
// events last said (ids 0, 1513 and beyond the table, factor 0 among
// them); odd items 1-15 are materials of kinds 0-42 (42 is the server's
// mistake) in stacks of about the item's number.
u32 VnFuzzRecipe(u32 item) {
    const u32 v = item * 0x9E3779B1u ^ s_gold;
    return v & 0x100 ? v % 1530 : v % 6;
}
u32 VnFuzzKind(u32 item) { return item && item < 16 && (item & 1) ? (item - 1) * 3 % 44 : VN_ELEMENT_NO_KIND; }
const VnCraftOps kVnFuzzCraft = {
    [](u32 item) { return VnFuzzRecipe(item); },
    [](u32 item) { return (item + s_gold) % 4; },
    [] { return s_points; },
    VnFuzzKind,
};
const VnElementCacheOps kVnFuzzCache = {
    [](u32 capacity, u32* ids, u32* count) {
        *count = 0;
        for (u32 i = 1; i < 16 && *count < capacity; ++i)
            ids[(*count)++] = i;
    },
    [](u32 item) { return item < 16 ? (item & 1 ? 11u : 3u) : 0xFFFFFFFFu; },
    [](u32 item) { return item < 16 ? item + (s_gold & 3) : 0u; },
    VnFuzzKind,
    [](u32 item) { return item < 16 && !(s_gold & 4) ? 1u : 0u; },
};
// The collector, customiser and the two unlock pages over items 1-15.
const VnCollectOps kVnFuzzCollect = {
    [](u32 capacity, u32* ids, u32* count) {
        *count = 0;
        for (u32 i = 1; i < 16 && *count < capacity; ++i)
            ids[(*count)++] = i;
    },
    [](u32 item) { return item & 0x40; },
    [](u32 item, u32, u32* key) {
        *key = item % 3;
        return item && item < 16 ? 1u : 0u;
    },
    [](u32) { return static_cast<const TextWord*>(nullptr); },
};
u32 VnFuzzNoConfirm(const FrMessage* msg, FrParam wparam, FrParam lparam) { return FrFrameDefProc(msg, wparam, lparam); }
const VnCustomizeOps kVnFuzzCustomize = {
    [](u32 item) { return item & 1; },
    [](u32 item) { return (item >> 1) & 1; },
    [](u32 item) { return item & 4; },
    VnFuzzNoConfirm,
};
const VnUnlockHeroOps kVnFuzzHero = {
    [] { return s_points; },
    [](u32) {},
    VnFuzzNoConfirm,
    [](u32, u32) -> HandleRecord* { return nullptr; },
    [](HandleRecord*) {},
};
const VnUnlockItemOps kVnFuzzUnlockItem = {
    [](u32 item) { return item % 4 * 100; },
    [](u32 item) { return item % 3 ? 8u : 2u; },
    [](u32 item) { return item % 5 ? 0u : item * 3; },
    [](u32 item) { return item % 13; },
    [] { return s_profession; },
    [](u32, u32 mask) { return TextId(mask == 0x10000 ? 704 : 100267); },
    [](u32) {},
};
std::map<u32, u32> s_prefs;
const GmSkListCtlNeighbours kVnFuzzSkList = {
    [](u32 index) { return s_prefs[index]; },
    [](u32 index, u32 value) {
        s_prefs[index] = value;
        return 1u;
    },
    [](u32) { return 0u; },
    [] { return 0u; },
    [](u32, const u32*) {},
};

}  // namespace

extern "C" void TlFuzzSeeds(std::vector<std::string>* seeds) {
    // Three offers (a merchant at factor 1.5 with three goods, sell, kind
    // 7), a tab change, a failure, three of the first good bought, an exit.
    auto offer = [](char kind) {
        return std::string(1, '\x00') + kind + std::string(9, '\x00') + std::string("\x00\x00\xc0\x3f", 4) +
               std::string("\x07\x08\x07\x00\x00\x00", 6) + '\x03';
    };
    std::string s = offer('\x01') + offer('\x0b') + offer('\x07');
    s += std::string("\x01\x02", 2) + std::string("\x02\x00\x01\x05", 4);
    s += std::string("\x03\x00\x07\x03\x00\x00\x00", 7) + std::string("\x04\x00\x00", 3);
    seeds->push_back(s);
    // A crafter with three goods, a material put into a bag and taken out,
    // the first good picked, two typed, Craft pressed, the success.
    std::string c = offer('\x03');
    c += '\x02' + std::string("\x0b\x00\x00\x00\x00\x00\x00\x00", 8) + '\x0b';
    c += '\x02' + std::string("\x0c\x00\x00\x00\x00\x00\x00\x00", 8) + '\x0c';
    c += std::string("\x03\x00\x07\x02\x00\x00\x00", 7);
    c += std::string("\x02\x03", 2) + std::string(7, '\x00') + '\x05';
    seeds->push_back(c);
    // An unlock vendor: a balance of 65536 points, its two lists (two
    // skills each, one id beyond the table between), a skill picked and
    // unlocked, the success.
    const std::string points("\x0b\x00\x00\x00\x00\x00\x00\x00", 8);
    std::string u = offer('\x10') + '\x02' + points + '\x0e' + std::string("\x00\x00\x01\x00", 4);
    u += '\x02' + std::string("\x10\x02\x02\x00\x00\x00\x00\x00", 8) + '\x04';
    for (const char* id : {"\x01\x05\x00\x00", "\x02\x05\x00\x00", "\x00\x00\x00\x70", "\x03\x05\x00\x00",
                           "\x04\x05\x00\x00", "\x05\x05\x00\x00"})
        u += std::string(1, id[3] == '\x70' ? '\x01' : '\x00') + std::string(id, 4);
    u += '\x01';
    u += std::string("\x03\x00\x03\x0b", 4) + std::string("\x03\x05\x00\x00", 4);
    u += '\x02' + std::string("\x10\x00\x00\x00\x00\x00\x00\x00", 8) + '\x05';
    seeds->push_back(u);
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    static bool once = [] {
        loginfuzz::Start(&kVnLoginQuiet);
        VnItemSetOps(&kVnFuzzItems);
        VnMerchantSetOps(&kVnFuzzMerchant);
        VnInventorySetOps(&kVnFuzzInventory);
        VnSellSetOps(&kVnFuzzSell);
        VnTradeSetOps(&kVnFuzzTrade);
        VnLearnSetOps(&kVnFuzzLearn);
        VnUnlockSetOps(&kVnFuzzUnlock);
        VnCraftSetOps(&kVnFuzzCraft);
        VnElementCacheSetOps(&kVnFuzzCache);
        VnCollectSetOps(&kVnFuzzCollect);
        VnCustomizeSetOps(&kVnFuzzCustomize);
        VnUnlockHeroSetOps(&kVnFuzzHero);
        VnUnlockItemSetOps(&kVnFuzzUnlockItem);
        VnRewardSetPointsSource([] { return s_points; });
        // The skill list over the compiled skill table.
        skkit::Install();
        static GmCtlSkImageNeighbours images = [] {
            GmCtlSkImageNeighbours n = skkit::kNeighbours;
            n.skill = [](u32 skill) { return skill < CONST_SKILL_COUNT ? ConstSkillGet(skill) : nullptr; };
            return n;
        }();
        GmCtlSkImageSetNeighbours(&images);
        skhelp::Install();
        skhelp::W().realSkills = true;
        sklist::Install();
        GmSkListCtlSetNeighbours(&kVnFuzzSkList);
        // The guild and account pages over fakes.
        vnguild::InstallServicePages();
        return true;
    }();
    (void)once;
    Reader r{data, size};
    const FrHandle window = FrFrameCreate(0, 0x20, 71, VnFrameProc, 0, nullptr);
    if (!window)
        return 0;
    u32 offered = 0;
    u32 words[8];
    u32 goods[6];
    for (u32 steps = 0; r.More() && steps < 64 && FrFrameIsValid(window); ++steps) {
        switch (r.Byte() % 5) {
        case 0: {
            // Zeroed to the merchant's shape, as the character client hands
            // offers over; the factor is any float, the goods any ids.
            VnBuyOffer offer{};
            offer.h = {r.Byte(), r.Word(), r.Word(), r.Byte() & 1u};
            const u32 factor = r.Word();
            std::memcpy(&offer.factor, &factor, sizeof factor);
            for (u32& g : goods)
                g = r.Byte() % 20;
            offer.count = r.Byte() % (std::size(goods) + 1);
            offer.items = offer.count ? goods : nullptr;
            offered += VnServiceRowOf(offer.h.kind) ? 1 : 0;
            if (offer.h.kind == VN_SERVICE_LEARN_SKILL) {
                // A trainer's offer: skill words of any value, the top bit the flag.
                DialogueAnyEvent trainer{};
                trainer.pairs.h = {offer.h.kind, offer.h.agent, offer.h.value, offer.h.newInteraction};
                DialoguePairEntry pairs[6];
                for (DialoguePairEntry& e : pairs) {
                    const u32 word = r.Word();
                    e = {word & 0x7FFFFFFF, word >> 31};
                    if (r.Byte() & 1)
                        e.value %= CONST_SKILL_COUNT;
                }
                trainer.pairs.count = offer.count;
                trainer.pairs.pairs = pairs;
                VnFrameAddService(window, reinterpret_cast<const VnServiceOffer*>(&trainer.h));
                break;
            }
            // Handed over zeroed to the largest dialogue record.
            DialogueAnyEvent any{};
            std::memcpy(&any, &offer, sizeof offer);
            VnFrameAddService(window, reinterpret_cast<const VnServiceOffer*>(&any.h));
            break;
        }
        case 1: {
            const FrHandle pages = FrFrameGetChild(window, VN_FRAME_PAGES);
            if (pages)
                FrFrameNotifyParent(pages, CTL_PAGE_SELECTED, r.Byte() % 8, 0);
            break;
        }
        case 2: {
            // Records as the character client posts them: words, and lists
            // that the pointers name with their counts.
            for (u32& w : words)
                w = r.Byte() % 20;
            const u32 id = kVnFuzzEvents[r.Byte() % std::size(kVnFuzzEvents)];
            if (id == ITCLI_EVENT_GOLD)
                s_gold = r.Word();
            if (id == PROGRESS_EVENT_COUNTER) {
                s_points = r.Word();
                FrMsgBroadcast(id, words[0] % 16, 0);
                break;
            }
            if (id == VN_EVENT_SKILL_UNLOCKED && r.Byte() & 1)
                words[0] = r.Word();
            if (id == VN_EVENT_SKILL_LISTS) {
                // The two lists of an unlock vendor, ids of any value.
                u32 skills[6];
                for (u32& s : skills)
                    s = r.Byte() & 1 ? r.Word() : r.Word() % CONST_SKILL_COUNT;
                const BothListsEvent lists{r.Byte() & 1 ? u32(VN_SERVICE_UNLOCK_SKILL) : words[0], words[1] % 4, skills,
                                           words[2] % 4, skills + 3};
                FrMsgBroadcast(id, reinterpret_cast<FrParam>(&lists), 0);
                break;
            }
            if (id == VN_EVENT_HEROES) {
                // Up to three heroes, ids of any value.
                HeroData heroes[3] = {};
                for (HeroData& h : heroes) {
                    h.hero = r.Byte() & 1 ? r.Word() : r.Byte() % 40;
                    h.primary = r.Byte() % 16;
                    h.flags = r.Byte() & 3;
                }
                const HeroListEvent list{words[0], words[1] % 4, heroes};
                FrMsgBroadcast(id, reinterpret_cast<FrParam>(&list), 0);
                break;
            }
            if (id == VN_EVENT_ITEMS) {
                // Up to five items after kind and count.
                const ListEvent list{r.Byte() & 1 ? u32(VN_SERVICE_UNLOCK_ITEM) : words[0], words[1] % 6, words + 2};
                FrMsgBroadcast(id, reinterpret_cast<FrParam>(&list), 0);
                break;
            }
            if (id == VN_EVENT_PRICES) {
                // Items and prices, up to four of each, after kind and count.
                const ListsEvent lists{words[0], words[1] % 5, words + 2, words + 4};
                FrMsgBroadcast(id, reinterpret_cast<FrParam>(&lists), 0);
                break;
            }
            FrMsgBroadcast(id, reinterpret_cast<FrParam>(words), 0);
            break;
        }
        case 3: {
            // A player at a merchant's page: picks a good, types a quantity,
            // presses Buy when it is offered.
            const FrHandle pages = FrFrameGetChild(window, VN_FRAME_PAGES);
            const FrHandle page = pages ? CtlPageGetPage(pages, i32(r.Byte() % 8)) : 0;
            const bool selling = page && FrFrameHasProc(page, VnSellProc);
            if (page && FrFrameHasProc(page, VnUnlockSkillProc)) {
                // At an unlock vendor: perhaps another profession, a skill
                // picked, Unlock when it is offered.
                s_profession = r.Byte() % 12;
                const u32 choose = r.Byte() % 12;
                if (const FrHandle b = choose < 10 ? FrFrameGetChild(page, VN_UNLOCK_PROFESSION_FIRST + choose) : 0)
                    FrFrameSend(b, CTL_BTN_MSG_CLICK, 0, 0);
                const FrHandle list = FrFrameIsValid(page) ? FrFrameGetChild(page, VN_UNLOCK_LIST) : 0;
                if (list)
                    FrFrameSend(list, GM_SKLISTCTL_MSG_SELECT, r.Word() % CONST_SKILL_COUNT, 0);
                const FrHandle unlock = FrFrameIsValid(page) ? FrFrameGetChild(page, VN_UNLOCK_BUTTON) : 0;
                if (unlock && FrFrameIsShown(unlock) && FrFrameIsEnabled(unlock))
                    FrFrameSend(unlock, CTL_BTN_MSG_CLICK, 0, 0);
                break;
            }
            // The guild and account pages have their own fuzzing (VnGuildFuzz).
            if (page && (FrFrameHasProc(page, VnGuildRegisterProc) || FrFrameHasProc(page, VnGuildAddServiceProc) ||
                         FrFrameHasProc(page, VnGuildTabardProc) || FrFrameHasProc(page, VnGuildAdjustFactionProc) ||
                         FrFrameHasProc(page, VnAcctNameSetProc)))
                break;
            const FrHandle view = page && !selling ? FrFrameGetChild(page, VN_BUY_LIST) : 0;
            const FrHandle list = view ? CtlViewGetContent(view) : 0;
            const u32 good = r.Byte() % 20;
            if (list && CtlFrameListGetItem(list, good) && CtlFrameListIsItemShown(list, good))
                FrFrameSend(list, CTL_FRAMELIST_MSG_SELECT, good, 0);
            if (selling) {
                const FrHandle pane = FrFrameGetChild(page, VN_SELL_INVENTORY);
                const FrHandle paneView = pane ? FrFrameGetChild(pane, VN_INVENTORY_LIST) : 0;
                const FrHandle outer = paneView ? CtlViewGetContent(paneView) : 0;
                const FrHandle bag = outer ? CtlFrameListGetItem(outer, VnInventoryListId(good % 3, 7)) : 0;
                if (const FrHandle entry = bag ? CtlFrameListGetItem(bag, good) : 0)
                    FrFrameNotifyParent(entry, 7, 0, 0);
            }
            const FrHandle detail =
                page && FrFrameIsValid(page) ? FrFrameGetChild(page, selling ? u32(VN_SELL_DETAIL) : u32(VN_BUY_DETAIL)) : 0;
            const bool crafting = page && FrFrameIsValid(page) && FrFrameHasProc(page, VnCraftProc);
            const FrHandle quantity =
                detail ? FrFrameGetChild(detail, selling    ? u32(VN_SELL_ENTRY_QUANTITY)
                                                 : crafting ? u32(VN_CRAFT_ENTRY_QUANTITY)
                                                            : u32(VN_BUY_ENTRY_QUANTITY))
                       : 0;
            if (const FrHandle edit = quantity ? FrFrameGetChild(quantity, VN_QUANTITY_EDIT) : 0) {
                const std::string digits = std::to_string(r.Word());
                const std::u16string text(digits.begin(), digits.end());
                FrFrameSend(edit, CTL_EDIT_MSG_SET_TEXT, reinterpret_cast<FrParam>(text.c_str()), 0);
                if (FrFrameIsValid(edit))
                    FrFrameNotifyParent(edit, CTL_EDIT_CHANGED, 0, 0);
            }
            const FrHandle buy = page && !selling && FrFrameIsValid(page) ? FrFrameGetChild(page, VN_BUY_BUTTON) : 0;
            if (buy && FrFrameIsShown(buy) && FrFrameIsEnabled(buy))
                FrFrameSend(buy, CTL_BTN_MSG_CLICK, 0, 0);
            // At a sell page the same: Sell, then perhaps the box's yes.
            const FrHandle sell = selling && FrFrameIsValid(page) ? FrFrameGetChild(page, VN_SELL_BUTTON) : 0;
            if (sell && FrFrameIsShown(sell) && FrFrameIsEnabled(sell))
                FrFrameSend(sell, CTL_BTN_MSG_CLICK, 0, 0);
            const FrHandle box = selling && FrFrameIsValid(page) ? FrFrameGetChild(page, VN_SELL_CONFIRM) : 0;
            if (box && r.Byte() & 1)
                FrFrameNotifyParent(box, 11, 0, 0);
            break;
        }
        default: {
            const FrHandle pages = FrFrameGetChild(window, VN_FRAME_PAGES);
            const FrHandle page = pages ? CtlPageGetPage(pages, i32(r.Byte() % 8)) : 0;
            if (page)
                FrFrameNotifyParent(page, 6 + r.Byte() % 3, 0, 0);
            break;
        }
        }
        if (FrFrameIsValid(window))
            FuzzCheck(FrFrameSend(window, VN_FRAME_GET_COUNT, 0, 0) == offered);
    }
    loginfuzz::Close(window);
    return 0;
}

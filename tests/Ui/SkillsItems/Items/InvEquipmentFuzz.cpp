// The equipment pane, an agent doll with its backdrop, the auxiliary
// window and the all-bags window over fake item, hero and guild state that
// changes under them, fed the broadcasts they follow (the doll's look, flag,
// guild and equipment broadcasts, the pane's who-equips question, guild and
// item broadcasts, bag 6 removals and the bag changes) with random words and
// null records, the doll's class messages with random and null records,
// agents shown, drops of gold and items on the doll, the places' drops and
// content passes. Nothing may crash or assert.
#include <cstdint>
#include <cstdlib>
#include <string>
#include <vector>

#include "Base/rtl/Prop.h"
#include "Client/Item/ItCliMsg.h"
#include "Engine/Frame/FrKey.h"
#include "Engine/Frame/FrMouse.h"
#include "Engine/Frame/FrRecord.h"
#include "Engine/Frame/FrSystem.h"
#include "Engine/Frame/FrText.h"
#include "Text/TextCache.h"
#include "Text/TextCoded.h"
#include "Ui/SkillsItems/Items/GmAgentDoll.h"
#include "Ui/SkillsItems/Items/GmItemArt.h"
#include "Ui/SkillsItems/Items/InvBag.h"
#include "Ui/SkillsItems/Items/InvBars.h"
#include "Ui/SkillsItems/Items/InvEquipment.h"
#include "Ui/SkillsItems/Items/InvSlot.h"
#include "Ui/SkillsItems/Items/InvWindow.h"
#include "tests/Base/os/FileFake.h"
#include "tests/Engine/Frame/FrGrRecorder.h"
#include "tests/FuzzReader.h"

namespace {

// Runs four inventory frames against fake client state that random bytes build and keep changing.
// One input first fills the items, bags and equipment, then creates the frames under a shared
// host, then spends its remaining bytes on up to 300 steps that broadcast, send messages, drop
// items, alter state or run layout passes. The frames see the state only through tables of
// callbacks, which read the globals at the moment of the call, so a change made without a
// broadcast leaves a frame holding stale data. The fakes are installed once per process, while
// items, bags and equipment are refilled for every input.
constexpr u32 kItems = 12;      // ids 1..12
constexpr u32 kBagSlots = 16;   // the item client's bag indexes
constexpr u32 kMaxPlaces = 45;
// A held of zero makes the item unknown to the existence callbacks, though its other fields can
// still be read. The flags word feeds several unrelated answers: bit 0 is equippable, bit 1
// protected, bit 2 the mark, and the low nine bits the slot mask.
struct Item {
    u32 held, type, flags, quantity, inUse, classValue, equipSlot, kit;
};
// Entry 0 is never randomized and stays all zero, because it stands in for every id outside 1 to
// 12.
Item g_items[kItems + 1] = {};
std::vector<u32> g_bags[kBagSlots];
u32 g_bagIds[kBagSlots] = {};
u32 g_pinned = 0, g_pref = 0;
FrHandle g_host = 0;

// Clamps instead of failing: id 13, which AnyItem can produce, reads the zero entry, so callbacks
// need no range checks of their own.
const Item& It(u32 id) { return g_items[id <= kItems ? id : 0]; }
bool Held(u32 id) { return id && id <= kItems && g_items[id].held; }

// Serves as the procedure of both the root and the host. Child notifications are swallowed here,
// except that the pin question gets its answer written through the pointer it carries.
u32 Host(const FrMessage* m, FrParam w, FrParam l) {
    if (m->id == FR_MSG_ATTACH || m->id == FR_MSG_DETACH)
        return 0;
    if (m->id == FR_MSG_CHILD_NOTIFY) {
        const auto* n = reinterpret_cast<const FrNotifyRecord*>(w);
        if (n->code == INV_WINDOW_ASK_PIN && n->first)
            *reinterpret_cast<u32*>(n->first) = g_pinned;
        return 0;
    }
    return FrFrameDefProc(m, w, l);
}

// Cycles through seven text ids, 900 to 906, so item 8 shares its title with item 1. The
// description is left null, which the callers must accept.
void Texts(u32 item, const TextWord** title, const TextWord** description) {
    *title = TextEncodeId(900 + item % 7);
    *description = nullptr;
}

// Initialized by position, so these entries must stay in the order of the struct's members; two
// callbacks of the same signature could be exchanged without a compile error.
const GmItemArtOps kArt = {
    [](u32 item, u32, u32, u32, const TextWord** t, const TextWord** d) { Texts(item, t, d); },
    [](u32 index, u32, const TextWord** t, const TextWord** d) { Texts(index, t, d); },
    [](u32 index, u32, const TextWord** t, const TextWord** d) { Texts(index, t, d); },
    [](u32 item, u32) { return TextEncodeId(900 + item % 7); },
    [](u32 item) { return It(item).quantity; },
    [](u32) { return 0u; },
    [](u32) { return 0u; },
    [](u32) { return 0u; },
    [](u32) { return 255u; },
    [](u32 k, TextId* name, u32* flags) {
        *name = 900 + k % 7;
        *flags = 0;
    },
    [](u32, u32, u32) { return FrGr().buildColorTexture(0xFF808080, 0); },
    [](u32, u32 id, u32* file, u32* flags) {
        *file = id ? 5000 : 0;
        *flags = 0;
    },
    [](u32 file) { return file; },
    [](u32) { return 1u; },
};

// Starts from the real defaults and replaces the operations listed here, so one that is not listed
// keeps its default behaviour.
InvSlotOps SlotOps() {
    InvSlotOps o = InvSlotDefaults();
    o.itemExists = [](u32 item) { return Held(item) ? 1u : 0u; };
    o.itemType = [](u32 item) { return It(item).type; };
    o.itemFlags = [](u32 item) { return It(item).flags; };
    o.itemValue16 = [](u32) { return 0u; };
    o.itemEquippable = [](u32 item) { return It(item).flags & 1; };
    // Uses the same flags word as the equippable answer: flags of 1 mean equippable in slot 0,
    // while flags of 2 give slot 1 without being equippable.
    o.itemSlotMask = [](u32 item) { return It(item).flags & 0x1FF; };
    o.itemEquipSlot = [](u32 item) { return It(item).equipSlot; };
    o.bagValues = [](u32 item, u32* inUse, u32* classValue) {
        *inUse = It(item).inUse;
        *classValue = It(item).classValue;
    };
    o.upgradeFits = [](u32, u32) { return 1u; };
    o.upgradeTargetType = [](u32) { return 46u; };
    o.kitKind = [](u32 item) { return It(item).kit; };
    // Yields 0 to 9, and 9 is one past the nine equipped slots; EquippedAt answers that with no
    // item.
    o.typeSlot = [](u32 type) { return type % 10; };
    o.dyeable = [](u32) { return 1u; };
    o.ownerInventory = [](u32) { return 1u; };
    o.playerSex = [] { return 0u; };
    o.useItemsOn = [](u32, u32, const u32*) { return 1u; };
    o.useKitOn = [](u32, u32) { return 1u; };
    o.salvage = [](u32, u32, u32) { return 1u; };
    o.playSound = [](u32) {};
    o.itemQuantity = [](u32 item) { return It(item).quantity; };
    return o;
}

// Built from an empty struct rather than from defaults, so an operation added to InvBagOps stays
// null until it is given a fake here.
InvBagOps BagOps() {
    InvBagOps o{};
    o.bagItems = [](u32 bag, TArray<u32>* ids) -> u32 {
        // The caller's array may hold an earlier list, so it is emptied first; an index outside
        // the sixteen bags then yields an empty list.
        ids->SetCount(0);
        if (bag < kBagSlots)
            for (u32 id : g_bags[bag])
                ids->Push(id);
        return ids->Count();
    };
    o.bagItemId = [](u32 bag) { return bag < kBagSlots ? g_bagIds[bag] : 0u; };
    o.itemExists = [](u32 item) { return Held(item) ? 1u : 0u; };
    o.itemType = [](u32 item) { return It(item).type; };
    o.itemFlags = [](u32 item) { return It(item).flags; };
    o.itemProtected = [](u32 item) { return It(item).flags & 2; };
    o.itemMark = [](u32 item) { return It(item).flags & 4; };
    o.itemQuantity = [](u32 item) { return It(item).quantity; };
    o.itemEquippable = [](u32 item) { return It(item).flags & 1; };
    o.dyeAdjust = [](u32 item, float out[5]) -> u32 {
        for (int i = 0; i < 5; ++i)
            out[i] = 1.0f;
        return item & 1;
    };
    o.kitKind = [](u32 item) { return It(item).kit; };
    // Odd ids count as offered, which puts both states in the same bag without any extra random
    // state.
    o.offered = [](u32 item) { return item & 1; };
    o.itemName = [](u32 item) { return TextEncodeId(900 + item % 7); };
    o.playerAgent = [] { return 5u; };
    o.confirmUse = [](u32) { return 1u; };
    o.equipBag = [](u32) { return 1u; };
    o.placePage = [](u32, u32, u32, u32) { return 1u; };
    o.useItem = [](u32) { return 1u; };
    o.playSound = [](u32) {};
    o.bagValues = [](u32 item, u32* inUse, u32* classValue) {
        *inUse = It(item).inUse;
        *classValue = It(item).classValue;
    };
    o.itemEquipSlot = [](u32 item) { return It(item).equipSlot; };
    o.storeBagItem = [](u32, u32, u32) { return 1u; };
    o.moveBag = [](u32, u32) { return 1u; };
    o.equipBagAt = [](u32, u32) { return 1u; };
    o.unequipToBag = [](u32, u32) {};
    o.destroyItem = [](u32) { return 1u; };
    return o;
}

// The preference callbacks share one global whatever index is asked for, so a value the window
// writes is the value it reads next.
const InvWindowOps kWindow = {
    [](u32) { return g_pref; },
    [](u32, u32 value) { g_pref = value; },
    [] { return 5u; },
    [](u32) -> const TextWord* { return nullptr; },
};


// Agents 1..8: 5 the own character, 6 and 7 heroes (7 without its data
// record), 8 another player; inventories 1..3; equipped items by slot.
u32 g_equipped[4][9] = {};
// The low nine bits of g_usable say which equipment slots are usable, one bit for each slot.
u32 g_usable = 0x1FF, g_guild = 0, g_flags = 0, g_type = 0, g_map = 0, g_gold = 0;
u32 g_cape[7] = {};
bool g_hasCape = false;

// Agents other than 5, 6 and 7 get inventory 0. Row 0 of g_equipped is filled too, so a lookup
// that goes on with that 0 can still find an item.
u32 Inventory(u32 agent) { return agent == 5 ? 1u : agent == 6 ? 2u : agent == 7 ? 3u : 0u; }
// The usable answer and the item come from separate state, so a slot may hold an item yet be
// unusable, or be usable and empty.
u32 EquippedAt(u32 inventory, u32 slot, u32* usable) {
    *usable = (g_usable >> slot) & 1;
    return inventory < 4 && slot < 9 ? g_equipped[inventory][slot] : 0u;
}
HandleRecord* NoComposite(u32) { return nullptr; }

// Filled by a lambda called on the spot, which lets the table be const and still start from the
// defaults.
const GmAgentDollOps kDoll = [] {
    GmAgentDollOps o = GmAgentDollDefaults();
    o.ownAgent = [] { return 5u; };
    o.itemRecord = Inventory;
    o.equippedItem = EquippedAt;
    o.agentAppearance = [](u32 agent) { return agent == 8 ? 0x00310021u : 0u; };
    // Only agent 8 has composite items. The index goes in the high half and index * 700 in the low
    // half, so index 2 gives 0x20000 | 1400.
    o.agentCompositeItem = [](u32 agent, u32 i) { return agent == 8 ? (i << 16) | (i * 700) : 0u; };
    o.ownAppearance = [] { return 0x00100001u; };
    // The hero id is written on every path, as 0 when the agent is no hero, so the caller never
    // reads an unset word.
    o.heroOf = [](u32 agent, u32* hero) -> u32 {
        *hero = agent == 6 ? 16u : agent == 7 ? 3u : 0u;
        return agent == 6 || agent == 7 ? 1u : 0u;
    };
    // The composite lookups for heroes, pets and agents return null, so the doll has to manage
    // without them.
    o.heroComposite = NoComposite;
    o.petComposite = [](u32, u32* isPet) -> HandleRecord* {
        *isPet = 0;
        return nullptr;
    };
    o.agentComposite = NoComposite;
    // Points at the global itself, so the words behind it change when RandomState runs; null means
    // there is no cape.
    o.ownGuildCape = []() -> const u32* { return g_hasCape ? g_cape : nullptr; };
    o.characterFlags = [] { return g_flags; };
    o.instanceType = [] { return g_type; };
    o.mapFlags = [] { return g_map; };
    o.goldWithdrawLimit = [] { return g_gold; };
    o.itemEquippable = [](u32 item) { return It(item).flags & 1; };
    o.itemSlotMask = [](u32 item) { return It(item).flags & 0x1FF; };
    o.agentName = [](u32 agent) { return TextEncodeId(900 + agent % 7); };
    return o;
}();

// Must give the same answer as the bag operation in BagOps, because the pane and the bags are
// meant to see the same lists.
u32 BagItems(u32 bag, TArray<u32>* ids) {
    ids->SetCount(0);
    if (bag < kBagSlots)
        for (u32 id : g_bags[bag])
            ids->Push(id);
    return ids->Count();
}

const InvEquipmentOps kPane = [] {
    InvEquipmentOps o = InvEquipmentDefaults();
    o.ownAgent = [] { return 5u; };
    o.itemRecord = Inventory;
    o.equippedItem = EquippedAt;
    o.isHero = [](u32 agent) { return agent == 6 || agent == 7 ? 1u : 0u; };
    o.guildStatus = [] { return g_guild; };
    o.ownGuildIndex = [] { return 2u; };
    o.playerFlag11 = [] { return g_flags & 1; };
    o.instanceType = [] { return g_type; };
    // The remainder keeps the shift below 32 for any index. Writes are dropped by the setter
    // below, so reading a flag back after setting it need not return the new value.
    o.prefFlag = [](u32 index) { return (g_flags >> (index % 32)) & 1; };
    o.setPrefFlag = [](u32, u32) {};
    o.bagItems = BagItems;
    o.bagExists = [](u32 bag) { return bag < kBagSlots && g_bagIds[bag] ? 1u : 0u; };
    o.acceptAll = [] { return 1u; };
    return o;
}();

// Runs once, before the first frame exists. The recorder, text system and callback tables have to
// be in place first, because creating a frame can already call into them.
void Start() {
    frtest::InstallRecorder();
    TextRegisterSlot();
    PropSetContext(PropContextCreate(PROP_FLAG_INTERACTIVE));
    TextSetFileLoader([](u32) {}, TEXT_STRINGS_PER_FILE);
    // No string files: the texts stay waiting for theirs.
    static FakeFileLayer files;
    // The file layer is static because its address is handed over and must remain valid after this
    // function returns.
    FileSetLayer(&files);
    static const std::u16string none = u"/no-such-strings-file";
    std::vector<const char16_t*> names(40, none.c_str());
    TextSetLanguageFiles(0, u32(names.size()), names.data());
    TextSetLanguage(0);
    static const InvSlotOps slot = SlotOps();
    static const InvBagOps bag = BagOps();
    InvSlotInstall(&slot);
    InvBagInstall(&bag);
    InvWindowInstall(&kWindow);
    InvEquipmentInstall(&kPane);
    GmAgentDollInstall(&kDoll);
    GmItemArtInstall(&kArt);
    FrScreenSetSize(1280, 1024);
    const char16_t* faces[] = {u"Body"};
    const FrFontRange ranges[] = {{0, 0xFFFF}};
    FrFontRegister(0, 0, 0, 0, 10, 10, 1, faces, ranges);
    // The root record comes first, and the host that carries the tested frames is then created
    // beneath it.
    FrFrameRecordCreate(nullptr, 0, 0, Host, 0, nullptr);
    g_host = FrFrameCreate(0, FR_STYLE_FILL_PARENT, 1, Host, 0, nullptr);
    FrFrameSetRect(g_host, {0, 0}, {1280, 1024});
    // Teardown order matters: the root goes first, then the handles whose release was deferred,
    // and the message system last, since destroying frames still sends messages.
    std::atexit([] {
        if (FrFrameRecord* root = FrRootRecordOrNull())
            FrFrameRecordDestroy(root);
        FrHandleReleaseDeferred();
        FrMsgShutdown();
    });
}

// Gives 0 to 13: 0 for no item, 1 to 12 for the table, and 13 for an id the client does not know.
u32 AnyItem(FuzzReader& r) { return r.Byte() % (kItems + 2); }

void RandomItem(FuzzReader& r, Item* it) {
    it->held = r.Byte() % 6 != 0;
    // Type 3 is favoured because it marks a bag; with an even spread over 45 types the bag paths
    // would seldom be reached.
    it->type = r.Byte() % 3 == 0 ? 3 : r.Byte() % 45;
    it->flags = r.Word();
    it->quantity = r.Byte();
    // Half the items read 16, not in use; the others take 0 to 16, which covers every bag index as
    // well.
    it->inUse = r.Byte() % 2 ? 16 : r.Byte() % 17;
    it->classValue = r.Byte() % 3 ? 0 : r.Byte() % 4;
    it->equipSlot = r.Byte() % 10;
    it->kit = r.Byte() % 9;
}

// The size runs from 0 to 45 places, about two in three of them empty. Nothing stops an id from
// appearing twice, or the bag's own item from being unknown or not of the bag type.
void RandomBag(FuzzReader& r, u32 bag) {
    g_bags[bag].assign(r.Byte() % (kMaxPlaces + 1), 0);
    for (u32& id : g_bags[bag])
        id = r.Byte() % 3 ? 0 : AnyItem(r);
    g_bagIds[bag] = r.Byte() % 4 ? AnyItem(r) : 0;
}

// Changes the world without telling any frame. Since it is also one of the steps, a later
// broadcast or layout pass may find answers that differ from those a frame saw before.
void RandomState(FuzzReader& r) {
    for (auto& inventory : g_equipped)
        for (u32& item : inventory)
            item = r.Byte() % 3 ? 0 : AnyItem(r);
    g_usable = r.Half();
    g_guild = r.Byte() % 24;
    g_flags = r.Word();
    g_type = r.Byte() % 4;
    // The second value contains the first one's bit, as 0x40040000 is 0x40000000 | 0x40000, so the
    // extra bit is tried only together with the lower one.
    g_map = r.Byte() & 1 ? 0x40000u : r.Byte() & 1 ? 0x40040000u : 0u;
    g_gold = r.Byte() & 1 ? r.Word() : 0;
    g_hasCape = r.Byte() & 1;
    for (u32& w : g_cape)
        w = r.Word();
}

// Gives 0 to 9, so 0 and 9 fall outside the agents 1 to 8.
u32 AnyAgent(FuzzReader& r) { return r.Byte() % 10; }

// A drop of a random kind on a frame: the query, then the drop when taken.
void Drop(FuzzReader& r, FrHandle target) {
    // The target may be a child that was not found, or a frame closed by an earlier step.
    if (!target || !FrFrameIsValid(target))
        return;
    u32 item = AnyItem(r);
    i32 answer = 0;
    FrDragMsg d{};
    d.parameter = 1 + r.Byte() % 15;
    const u32 page[2] = {item, r.Byte()};
    // Kind 1 carries a pair, item and page; the other kinds carry a single id. Giving kind 1 just
    // the id would make its reader run past the end of the variable.
    d.payload = d.parameter == 1 ? static_cast<const void*>(page) : &item;
    d.result = reinterpret_cast<intptr_t>(&answer);
    d.modifiers = r.Byte();
    FrMsgSendTop(FrHandleToRecord(target), FR_MSG_DROP_PROGRESS, FrParam(&d), 0);
    // A quarter of the refused drops are delivered anyway, to reach the drop code without an
    // accepted query. Validity is tested again because the query itself can close the frame.
    if ((answer || r.Byte() % 4 == 0) && FrFrameIsValid(target))
        FrMsgSendTop(FrHandleToRecord(target), FR_MSG_DROP, FrParam(&d), 0);
}

}  // namespace

// Setup makes at least 12 * 8 + 16 * 2 + 36 = 164 reads before the remaining state, so a short
// seed would be used up before the first step.
extern "C" void TlFuzzSeeds(std::vector<std::string>* seeds) {
    seeds->push_back(std::string(300, '\x01'));
    seeds->push_back(std::string(400, '\x05'));
    std::string s(250, '\x02');
    for (u32 op = 0; op < 20; ++op)
        s += std::string(1, char(op)) + "\x05\x02\x06\x00\x04\x09\x31\x05\x07\x01";
    seeds->push_back(s);
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    static bool started = false;
    if (!started) {
        Start();
        started = true;
    }
    FuzzReader r{data, size};
    // Starts at 1 so that entry 0 keeps its zeros.
    for (u32 i = 1; i <= kItems; ++i)
        RandomItem(r, &g_items[i]);
    for (u32 b = 0; b < kBagSlots; ++b)
        RandomBag(r, b);
    RandomState(r);
    // The state above must be complete by now, because the frames may query it while they are
    // being created.
    const FrHandle pane = FrFrameCreate(g_host, 0, 2, InvEquipmentProc, 0, nullptr);
    const FrHandle doll = FrFrameCreate(g_host, GM_AGENT_DOLL_BACKDROP | GM_AGENT_DOLL_NAME_TIP |
                                                    GM_AGENT_DOLL_BACKGROUND, 3, GmAgentDollProc, 0, nullptr);
    FrHandle aux = FrFrameCreate(g_host, 0, 4, InvAuxProc, 0, nullptr);
    const FrHandle all = FrFrameCreate(g_host, 0, 5, InvAggregateProc, 0, nullptr);
    const FrHandle frames[4] = {pane, doll, aux, all};
    float y = 20;
    // A frame may already have closed itself during creation. Four in a column start at 20, 270,
    // 520 and 770, and the last ends at 1010, inside the 1024 screen.
    for (FrHandle f : frames)
        if (FrFrameIsValid(f)) {
            FrFrameSetRect(f, {100, y}, {220, 240});
            y += 250;
        }
    // The cap bounds the time a long input can take.
    for (u32 steps = 0; r.More() && steps < 300; ++steps) {
        // The words follow the layout of the item broadcasts: inventory, item, bag, place. Places
        // run to 47, so 45 to 47 lie beyond even the largest bag.
        u32 words[4] = {r.Byte() % 5, AnyItem(r), r.Byte() % 12, r.Byte() % (kMaxPlaces + 3)};
        if (r.Byte() & 1)
            words[0] = AnyAgent(r);
        // One step in ten carries no record, so handlers must test the payload before reading it.
        const FrParam payload = r.Byte() % 10 ? FrParam(words) : 0;
        switch (r.Byte() % 20) {
        case 0: {
            static const u32 kDollEvents[] = {0x10000007, 0x1000003E, 0x1000006B, 0x100000C8,
                                              0x100000C9, 0x100000DD, 0x100000EC, 0x100000EF};
            FrMsgBroadcast(kDollEvents[r.Byte() % 8], payload, 0);
            break;
        }
        case 1: {
            static const u32 kPaneEvents[] = {0x100000C8, 0x100000C9, 0x100000D4, 0x10000103, 0x100000EC, 0x100000EF};
            FrMsgBroadcast(kPaneEvents[r.Byte() % 6], payload, 0);
            break;
        }
        // Passes a real variable rather than the random payload, because the pane writes its
        // answer through this pointer.
        case 2: {
            // The bags' question always comes with its answer word.
            u32 who = 0;
            FrMsgBroadcast(INV_EQUIP_EVENT_WHO, FrParam(&who), 0);
            break;
        }
        case 3:
            // Changes the array after payload was taken; that still works because payload is the
            // array's address. Half the time the bag named is the auxiliary window's own.
            words[2] = r.Byte() & 1 ? INV_AUX_BAG : r.Byte() % 16;
            FrMsgBroadcast(INV_AUX_EVENT_REMOVED, payload, 0);
            break;
        case 4: {
            const u32 id = 0x100000E0 + r.Byte() % 6;
            // The bag that changes need not be the one the broadcast names, so a frame can be told
            // of a change that did not happen, or miss one that did.
            if (r.Byte() & 1)
                RandomBag(r, r.Byte() % kBagSlots);
            FrMsgBroadcast(id, payload, 0);
            break;
        }
        case 5:
            if (FrFrameIsValid(pane))
                FrFrameSend(pane, INV_EQUIP_MSG_AGENT, AnyAgent(r), 0);
            break;
        case 6:
            if (FrFrameIsValid(doll))
                FrFrameSend(doll, GM_AGENT_DOLL_MSG_AGENT, AnyAgent(r), 0);
            break;
        case 7:
            if (FrFrameIsValid(doll)) {
                const u32 id = GM_AGENT_DOLL_MSG_BACKDROP + r.Byte() % 6;
                const u32 record[7] = {r.Word(), r.Byte() & 1, r.Byte() % 16, r.Word(), r.Word(), r.Word(), r.Word()};
                const bool null = (id == GM_AGENT_DOLL_MSG_CAPE || id == GM_AGENT_DOLL_MSG_VIEW) && r.Byte() % 3 == 0;
                // Two of the six messages take a record and the others a plain word. A random word
                // sent as a record would be followed as an address, so those two get only a valid
                // record or null.
                const bool pointer = id == GM_AGENT_DOLL_MSG_CAPE || id == GM_AGENT_DOLL_MSG_VIEW;
                FrFrameSend(doll, id, pointer ? (null ? 0 : FrParam(record)) : FrParam(record[0]), r.Byte() & 1);
            }
            break;
        case 8:
            if (FrFrameIsValid(doll))
                FrFrameSend(doll, GM_AGENT_DOLL_MSG_FOCUS, r.Byte() % 16, r.Byte() & 1);
            break;
        case 9:
            Drop(r, doll);
            break;
        case 10:
            if (FrFrameIsValid(pane))
                Drop(r, FrFrameGetChild(pane, INV_EQUIP_PLACE_FIRST + r.Byte() % INV_EQUIP_PLACES));
            break;
        case 11:
            if (FrFrameIsValid(pane))
                if (const FrHandle place = FrFrameGetChild(pane, INV_EQUIP_PLACE_FIRST + r.Byte() % INV_EQUIP_PLACES))
                    FrFrameNotifyParent(place, INV_SLOT_CLASS_DROP, AnyItem(r), 0);
            break;
        case 12:
            RandomState(r);
            break;
        case 13:
            RandomItem(r, &g_items[1 + r.Byte() % kItems]);
            break;
        case 14:
            // The auxiliary window closes itself on some broadcasts, so it is made again here;
            // without this, one early removal would leave it out of the rest of the run.
            if (!FrFrameIsValid(aux))
                aux = FrFrameCreate(g_host, 0, 4, InvAuxProc, 0, nullptr);
            if (FrFrameIsValid(aux))
                FrFrameNotifyParent(FrFrameGetChild(aux, INV_AUX_ACCEPT_ALL), 6, 0, 0);
            break;
        case 15:
            if (FrFrameIsValid(all))
                if (const FrHandle bag = FrFrameGetChild(all, r.Byte() % 5))
                    FrFrameNotifyParent(bag, INV_BAG_RESIZED, 0, 0);
            break;
        case 16:
            if (FrGetDragSource())
                FrCancelDrag();
            break;
        // Three of the twenty step values land here. Layout and content are thus brought up to
        // date only now and then, and several changes can pile up in between.
        default:
            FrRectRelayoutPass();
            FrContentTick(0);
            break;
        }
    }
    // The frame system outlives this input, so a drag left running would carry over into the next
    // one.
    if (FrGetDragSource())
        FrCancelDrag();
    // Lists the handles afresh because aux may have been replaced since the frames array was
    // filled.
    for (FrHandle f : {pane, doll, aux, all})
        if (FrFrameIsValid(f))
            FrFrameDestroy(f);
    // One more pass with the frames gone, so that content work still waiting meets their absence
    // within this input.
    FrContentTick(0);
    return 0;
}

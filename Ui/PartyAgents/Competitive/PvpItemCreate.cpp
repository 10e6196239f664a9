// The PvP item window: the window with its roster, page control, Create
// and equip toggle; the pages; their item and upgrade lists; the entries.
#include "Ui/PartyAgents/Competitive/PvpItemCreate.h"

#include <algorithm>
#include <cstring>
#include <iterator>

#include "Base/os/File.h"
#include "Base/rtl/Assert.h"
#include "Base/rtl/Array.h"
#include "Base/rtl/Log.h"
#include "Client/Account/AcctCli.h"
#include "Client/Char/ChCliAttrib.h"
#include "Client/Char/ChCliHero.h"
#include "Client/Char/ChCliPlayer.h"
#include "Client/Char/ChCliQuery.h"
#include "Client/Item/ItCliApi.h"
#include "Client/Item/ItCliItem.h"
#include "Engine/Controls/CtlBtn.h"
#include "Engine/Controls/CtlFrameList.h"
#include "Engine/Controls/CtlPage.h"
#include "Engine/Controls/CtlShared.h"
#include "Engine/Controls/CtlText.h"
#include "Engine/Controls/CtlView.h"
#include "Engine/Controls/DlgMsg.h"
#include "Engine/Frame/FrMargins.h"
#include "Engine/Frame/FrMouse.h"
#include "Engine/Frame/FrText.h"
#include "Ui/Controls/UiCtlArt.h"
#include "Ui/Controls/UiCtlBtn.h"
#include "Ui/Controls/UiCtlDlg.h"
#include "Ui/Controls/UiCtlInstance.h"
#include "Ui/Controls/UiCtlPage.h"
#include "Ui/Controls/UiCtlPanel.h"
#include "Ui/Controls/UiCtlText.h"
#include "Ui/Pregame/UiApi.h"
#include "Ui/SkillsItems/Items/GmCtlColorPick.h"
#include "Ui/SkillsItems/Items/GmCtlItemImage.h"
#include "Ui/SkillsItems/Items/GmItemHelpers.h"

// Named: the unity build joins these helpers with the tournament window's.
namespace pvpitem {

// Ten-bit code that PvpItemRequirement looks for in bits 20 to 29 of a modifier word.
constexpr u32 kRequirementCode = 0x279;
constexpr u32 kAllMouse = FR_MOUSE_LEFT | FR_MOUSE_MIDDLE | FR_MOUSE_RIGHT;
constexpr u32 kScrollTimer = 0;
// Private message between the comparators and the entries: lparam points to an EntryInfo that the
// entry fills before the send returns.
constexpr u32 kEntryQuery = 0x7FFFF020;
constexpr u32 kHeaderFont = 8;
// Raised on every entry attach of either kind and not lowered again here, so it counts rows ever
// made, not rows alive.
u32 g_entriesMade = 0;

// ---------------------------------------------------------------- neighbours

const PvpNeighbours kDefaults = {
    ChCliGetControlledPlayerFlag11,
    [] { return u32(ChCliGetPlayerAgentId()); },
    [](u32 agent) { return agent ? GmGetAgentItemRecord(agent) : 0u; },
    [](u32 inventory) { ItCliRequestEquipDescription(inventory); },
    ItCliHasEquipDescription,
    [](u32 inventory, PvpTemplate* out) {
        // Zeroed, and the output is reset before the fetch, so a failed fetch leaves the caller an
        // empty template instead of stale data.
        u8 bytes[sizeof(PvpTemplate)] = {};
        *out = PvpTemplate{};
        if (ItCliGetEquipDescription(inventory, bytes))
            std::memcpy(out, bytes, sizeof *out);
    },
    [](u32 inventory, u32 slot) {
        u32 active = 0;  // the item client always writes it
        return ItCliGetEquippedItem(inventory, slot, &active);
    },
    // The PvP and kept bits live in the item data's flags.
    [](u32 item) { return ItCliItemExists(item) ? ItCliGetItem(item)->itemFlags : 0u; },
    [](u32 item) {
        // A missing item yields 0xFFFFFFFF, the same value InitialPage passes on when nothing is
        // equipped.
        const ItCliItemData* d = ItCliItemExists(item) ? ItCliGetItem(item) : nullptr;
        return d ? u32(d->itemType) : 0xFFFFFFFFu;
    },
    ItCliGetItemTypeSlot,
    [](u32 inventory, u32 item, u32 count, const u32* upgrades, u32 colour, u32 slot, u32 equip) {
        ItCliCreatePvpItem(inventory, item, count, upgrades, colour, slot, equip);
    },
    AcctCliUpgradesCommitted,
    [](u32 upgrade) {
        // Stays null if no set is handed out, and then every upgrade reads as locked. With a set
        // of 2 words, indices 0 to 63 are tested and 64 is already out of range.
        const BitArray* bits = nullptr;
        AcctCliGetUpgradeSet(&bits);
        // An index beyond the array counts as locked.
        return bits && upgrade < bits->WordCount() * 32 && bits->Test(upgrade) ? 1u : 0u;
    },
    [](u32 agent) { return ChCliGetPrimaryProfession(agent); },
    [](u32 agent) {
        // Two lookups in a row: the agent must be a hero, and that hero must have data. If either
        // fails the result is 0xFFFFFFFF, which ProfessionOf turns into PVP_NO_PROFESSION.
        const HeroAgent* h = HeroFindAgent(agent);
        const HeroData* d = h ? ChCliFindHeroData(h->hero) : nullptr;
        return d ? d->primary : 0xFFFFFFFFu;
    },
    [](u32 agent, u32 attribute) {
        // An attribute without an entry counts as level 0, so an item that needs any level above 0
        // is unmet.
        const ChCliAttribEntry* e = ChCliGetAttribute(agent, attribute);
        return e ? e->value : 0u;
    },
    ConstItemPvpGet,
    ConstItemPvpUpgradeGet,
    [](u32 index, const TextWord** name, const TextWord** description) {
        ItCliComposePvpItemName(index, 0, name, description);
    },
    [](u32 index, const TextWord** name, const TextWord** description) {
        AcctCliDescribeUnlock(index, 0, name, description);
    },
    [](u32 item, const TextWord** name, const TextWord** description) {
        ItCliComposeItemName(item, 256, 0, 0, name, description);
    },
    nullptr,
    [](u32 file) { UiPlaySound(UiArtFile(file).text, 0); },
    nullptr,
    GmCtlColorPickProc,
    GmCtlItemImageProc,
};
// The table every call out of this window goes through. Only the pointer is held, so a table given
// to PvpSetNeighbours must outlive its use. The members upgradeSlotText, rosterProc and
// itemImageProc are tested for null before use; the others are called or passed on without a test.
const PvpNeighbours* g_n = &kDefaults;

// Gives 0 for a missing, invalid or closing child, so callers need a single test. The handle can
// still go stale after the next send, which is why the code looks children up again instead of
// storing them.
FrHandle Child(FrHandle frame, u32 id) {
    const FrHandle c = frame ? FrFrameGetChild(frame, id) : 0;
    return c && FrFrameIsValid(c) && !FrFrameIsClosing(c) ? c : 0;
}

bool Shown(FrHandle frame, u32 id) {
    const FrHandle c = Child(frame, id);
    return c && FrFrameIsShown(c);
}

// Does nothing when the child is missing, so it can be called before the child exists.
void Show(FrHandle frame, u32 id, bool shown) {
    if (const FrHandle c = Child(frame, id))
        FrFrameShow(c, shown ? 1 : 0);
}

// A rectangle without width leaves the frame where it was; PvpLayoutPage leaves the rectangles of
// unused parts at zero. The rectangle is copied because MarginsPlace takes it by non-const
// pointer.
void PlaceIn(FrHandle frame, const FrRect& rect) {
    if (!frame || rect.right <= rect.left)
        return;
    FrRect r = rect;
    MarginsPlace(frame, 0x60, &r, nullptr);
}

// Agent 0 is not the player's own, even while ownAgent itself still returns 0.
bool IsOwn(u32 agent) {
    return agent && agent == PvpN().ownAgent();
}

// The player's own agent and heroes have different sources; every agent that is not the player's
// own is looked up as a hero. Callers must handle PVP_NO_PROFESSION: the pages then leave their
// lists and picker as they are.
u32 ProfessionOf(u32 agent) {
    if (!agent)
        return PVP_NO_PROFESSION;
    if (IsOwn(agent))
        return PvpProfession(PvpN().ownProfession(agent));
    // A hero's profession is the server's word: above 10 it is none.
    const u32 hero = PvpN().heroProfession(agent);
    return hero == 0xFFFFFFFFu ? PVP_NO_PROFESSION : PvpProfession(hero);
}

// Has the signature PvpTemplateFind takes as a callback. An index past the table, or one without a
// record, gives 0xFFFFFFFF.
u32 PvpItemType(u32 index) {
    const ConstItemPvpRecord* r = index < PVP_ITEM_ROWS ? PvpN().item(index) : nullptr;
    return r ? r->itemType : 0xFFFFFFFFu;
}

// ---------------------------------------------------------------- entries

struct EntryInfo {
    // The flags unmet and unlocked hold 0 or 1. The sortKey is the upgrade's unlockId, and 0 for
    // item rows and for row 0.
    u32 id, unmet, unlocked, sortKey;
};

// The result starts zeroed, so a dead entry reads as id 0, met and locked.
EntryInfo InfoOf(FrHandle entry) {
    EntryInfo info{};
    if (entry && FrFrameIsValid(entry))
        FrFrameSend(entry, kEntryQuery, 0, FrParam(&info));
    return info;
}

// Returns 1 when a ranks behind b, otherwise 0. Row 0 ranks first, then items whose requirement is
// met, then the unmet ones, each group by rising id. For example, met item 5 ranks ahead of unmet
// item 3.
u32 CompareItems(FrHandle a, FrHandle b) {
    const EntryInfo x = InfoOf(a), y = InfoOf(b);
    if ((x.id == 0) != (y.id == 0))
        return x.id == 0 ? 0 : 1;
    if (x.unmet != y.unmet)
        return x.unmet ? 1 : 0;
    return x.id > y.id ? 1 : 0;
}

// Unlocked upgrades rank ahead of locked ones, and within each group the smaller unlockId comes
// first. Row 0 counts as unlocked with key 0, so no other row ranks ahead of it although Rebuild
// adds it last.
u32 CompareUpgrades(FrHandle a, FrHandle b) {
    const EntryInfo x = InfoOf(a), y = InfoOf(b);
    if (x.unlocked != y.unlocked)
        return x.unlocked ? 0 : 1;
    return x.sortKey > y.sortKey ? 1 : 0;
}

// One row of a list: icon, name line and detail line. Kind settles at compile time whether m_id
// indexes the item or the upgrade table. Id 0 is special: in an item list it stands for the item
// now in the slot, in an upgrade list for no upgrade. The row does not select itself; it reports
// clicks and finished texts to the list, which sends back highlight and refresh messages.
template <u32 Kind>
class Entry : public UiCtlBase {
public:
    void OnAttach(FrParam wparam) override {
        // The attach wparam points to a parameter that is itself the pointer to PvpEntryParams.
        // The values are copied here because List::Add keeps them only on its stack.
        const auto* p = reinterpret_cast<const PvpEntryParams*>(wparam ? *reinterpret_cast<const FrParam*>(wparam) : 0);
        ASSERT_MSG(p, "PvP list entry without parameter");
        // Kept in a local for the validity tests below: the frame may be gone after any call that
        // creates or changes a child, and then no member may be touched.
        const FrHandle frame = Frame();
        ++g_entriesMade;
        m_agent = p->agent;
        m_id = p->id;
        m_slot = p->slot;
        // Non-zero only on row 0 of an item list. OnGone relies on this: on all other rows it
        // stays 0 and no removal event matches.
        m_slotItem = m_kind == PVP_LIST_ITEMS && m_id == 0 ? p->slotItem : 0;
        FrFrameCreate(frame, 0x8300, PVP_ENTRY_NAME, UiCtlTextProc, 0, nullptr);
        if (!FrFrameIsValid(frame))
            return;
        FrFrameCreate(frame, 0x10300, PVP_ENTRY_TEXT, UiCtlTextProc, 0, nullptr);
        if (!FrFrameIsValid(frame))
            return;
        GmCtlItemImageParams icon{Style(), 0, m_id, m_kind == PVP_LIST_ITEMS ? u32(GM_ITEM_KIND_PVP)
                                                                               : u32(GM_ITEM_KIND_UPGRADE)};
        // Row 0 shows the real inventory item, or an empty picture when the slot is bare, instead
        // of a table item.
        if (m_kind == PVP_LIST_ITEMS && m_id == 0) {
            icon.kind = m_slotItem ? GM_ITEM_KIND_INVENTORY : GM_ITEM_KIND_NONE;
            icon.item = m_slotItem;
        }
        if (const FrMsgProc proc = PvpN().itemImageProc) {
            const FrHandle i = FrFrameCreate(frame, 0, PVP_ENTRY_ICON, proc, FrParam(&icon), nullptr);
            if (!FrFrameIsValid(frame))
                return;
            if (i && FrFrameIsValid(i))
                FrFrameSetMouseMask(i, 0, kAllMouse);
        }
        // Must come before Look, which picks the detail line's colour from m_unmet.
        m_unmet = Unmet();
        Look();
        if (!FrFrameIsValid(frame))
            return;
        FrFrameSubscribe(frame, PVP_EVENT_UNLOCKED);
        // Only item lists have a row 0 that follows the equipped item, so upgrade rows need the
        // unlock event alone.
        if (m_kind == PVP_LIST_ITEMS)
            for (u32 e : {u32(PVP_EVENT_EQUIPPED), u32(PVP_EVENT_REMOVED), u32(PVP_EVENT_UNEQUIPPED)})
                FrFrameSubscribe(frame, e);
    }

    void OnPaintRequest(FrParam wparam) override {
        const auto* p = reinterpret_cast<const FrPaintRecord*>(wparam);
        if (p && (p->dirty & 1))
            UiArtDrawHighlight(Frame(), p->client, 0, m_highlighted ? 1 : 0, FrFrameIsHovered(Frame()) ? 1 : 0,
                               nullptr);
    }

    // Only button 0 counts. The row reports its id and leaves the highlight to List::Select, which
    // may settle on another row.
    void OnMouseDown(FrParam wparam) override {
        const auto* m = reinterpret_cast<const FrMouseMsg*>(wparam);
        if (!m || m->button != 0)
            return;
        PvpN().playSound(PVP_CLICK_SOUND);
        FrFrameNotifyParent(Frame(), m->doubleClick ? PVP_ENTRY_NOTE_ACTIVATE : PVP_ENTRY_NOTE_CLICK, m_id, 0);
    }

    void OnHover(FrParam) override { FrFrameInvalidateContent(Frame()); }

    void OnResized(FrParam wparam) override {
        const auto* s = reinterpret_cast<const FrSizeRecord*>(wparam);
        FrRect r{0, 0, s->clientWidth, s->clientHeight};
        Lay(&r, nullptr);
    }

    // Runs Lay in measuring mode on the offered space and accepts the offered width. The height is
    // at least the icon plus half a text line: with a font height of 16 that is 64 + 8 = 72 for an
    // item row and 32 + 8 = 40 for an upgrade row, more if the texts need it.
    void OnMeasure(FrParam wparam) override {
        const auto* m = reinterpret_cast<const FrMeasureRecord*>(wparam);
        if (!m || !m->wanted)
            return;
        FrRect r{0, 0, m->offeredWidth, m->offeredHeight};
        FrSize size{};
        Lay(&r, &size);
        *m->wanted = FrSize{m->offeredWidth, std::max(size.height, IconSize().height + FrFrameGetFontHeight(Frame()) / 2)};
    }

    // Receives the texts requested by SetLine. Tag 1 is the name line and tag 2 the detail line; a
    // null text is shown as an empty line but still counts as decoded.
    void OnTextReady(FrParam wparam) override {
        const auto* t = reinterpret_cast<const FrTextReady*>(wparam);
        if (!t || (t->tag != 1 && t->tag != 2))
            return;
        if (const FrHandle c = Child(Frame(), t->tag == 1 ? PVP_ENTRY_NAME : PVP_ENTRY_TEXT)) {
            CtlTextSetPlainText(c, t->text ? t->text : u"");
            if (!FrFrameIsValid(Frame()))
                return;
        }
        Decoded(t->tag);
    }

    // Sets one bit per finished line: tag 1 gives 2, tag 2 gives 4, and both together give 6. The
    // parent hears once, on the step to 6. The bits are never cleared, so later calls of Look that
    // request the texts again do not report a second time and the list's count stays right.
    void Decoded(u32 tag) {
        const u32 before = m_decoded;
        m_decoded |= 1u << tag;
        if (m_decoded == 6 && before != 6)
            FrFrameNotifyParent(Frame(), PVP_ENTRY_NOTE_TEXTS, m_id, 0);
    }

    u32 OnId(FrParam wparam) {
        if (auto* out = reinterpret_cast<u32*>(wparam))
            *out = m_id;
        return 0;
    }

    // A locked upgrade ignores the message whether it turns the highlight on or off.
    u32 OnHighlight(FrParam wparam) {
        if (m_kind == PVP_LIST_UPGRADES && !Unlocked())
            return 0;
        m_highlighted = wparam != 0;
        FrFrameInvalidateContent(Frame());
        return 0;
    }

    u32 OnRefresh(FrParam) {
        Refresh();
        return 0;
    }

    // The lparam must point to an EntryInfo. Unlocked is asked afresh on each query, so a sort
    // sees the current state even if this row has not yet handled the unlock event.
    u32 OnInfo(FrParam lparam) {
        auto* out = reinterpret_cast<EntryInfo*>(lparam);
        const ConstItemPvpUpgradeRecord* u =
            m_kind == PVP_LIST_UPGRADES && m_id && m_id < PVP_UPGRADE_ROWS ? PvpN().upgrade(m_id) : nullptr;
        *out = EntryInfo{m_id, m_unmet ? 1u : 0u, Unlocked() ? 1u : 0u, u ? u->unlockId : 0};
        return 1;
    }

    // Look shows the row again with new colours and texts; Refresh then gives the icon its new
    // style.
    void OnUnlocked(FrParam) {
        Look();
        if (FrFrameIsValid(Frame()))
            Refresh();
    }

    // The event carries the inventory in word 0, the item in word 1 and the slot in word 2. Only
    // row 0 follows it, and only for its own agent's inventory and slot.
    void OnEquipped(FrParam wparam) {
        const auto* w = reinterpret_cast<const u32*>(wparam);
        if (!w || m_kind != PVP_LIST_ITEMS || m_id != 0)
            return;
        if (w[0] != PvpN().inventoryOf(m_agent) || w[2] != m_slot)
            return;
        m_slotItem = w[1];
        SetIcon(m_slotItem);
        if (!FrFrameIsValid(Frame()))
            return;
        Look();
        if (FrFrameIsValid(Frame()))
            Refresh();
    }

    // Serves both removal and unequipping; word 1 is the item that went. Events about items other
    // than the one shown are ignored.
    void OnGone(FrParam wparam) {
        const auto* w = reinterpret_cast<const u32*>(wparam);
        if (w && m_kind == PVP_LIST_ITEMS && m_slotItem && w[1] == m_slotItem) {
            m_slotItem = 0;
            SetIcon(0);
        }
    }

    static constexpr UiCtlMsgEntry<Entry> kMessages[] = {
        UiCtlAnswer(PVP_ENTRY_MSG_ID, &Entry::OnId),
        UiCtlAnswer(PVP_ENTRY_MSG_HIGHLIGHT, &Entry::OnHighlight),
        UiCtlAnswer(PVP_ENTRY_MSG_REFRESH, &Entry::OnRefresh),
        UiCtlAnswer(kEntryQuery, &Entry::OnInfo, UI_CTL_LPARAM),
        UiCtlObserve(PVP_EVENT_UNLOCKED, &Entry::OnUnlocked),
        UiCtlObserve(PVP_EVENT_EQUIPPED, &Entry::OnEquipped),
        UiCtlObserve(PVP_EVENT_REMOVED, &Entry::OnGone),
        UiCtlObserve(PVP_EVENT_UNEQUIPPED, &Entry::OnGone),
    };

private:
    // Row 0 has nothing to unlock, so it passes without asking.
    bool Unlocked() const { return m_id == 0 || PvpN().unlocked(m_id); }

    // Bit 0x200 is added for locked upgrades only. The icon gets this style at creation and again
    // from Refresh after an unlock.
    u32 Style() const {
        return m_kind == PVP_LIST_UPGRADES && !Unlocked() ? 0x202u : 2u;
    }

    FrSize IconSize() const { return m_kind == PVP_LIST_ITEMS ? FrSize{52, 64} : FrSize{26, 32}; }

    // True when the agent's attribute level is below what the item asks: level 8 against a
    // requirement of 9 is unmet, 9 against 9 is met. Row 0, upgrades and items without a
    // requirement are never unmet.
    bool Unmet() {
        if (m_kind != PVP_LIST_ITEMS || m_id == 0 || m_id >= PVP_ITEM_ROWS)
            return false;
        const ConstItemPvpRecord* r = PvpN().item(m_id);
        u32 attribute = 0, level = 0;
        if (!r || !PvpItemRequirement(*r, &attribute, &level))
            return false;
        u32 agent = m_agent;
        // The list writes its filter's agent through this pointer while the notification runs.
        // Without an answer, the agent given at attach is used.
        FrFrameNotifyParent(Frame(), PVP_ENTRY_NOTE_AGENT, FrParam(&agent), 0);
        return PvpN().attributeLevel(agent, attribute) < level;
    }

    void SetIcon(u32 item) {
        if (const FrHandle icon = Child(Frame(), PVP_ENTRY_ICON)) {
            const GmCtlItemImageItem set{0, item, item ? u32(GM_ITEM_KIND_INVENTORY) : u32(GM_ITEM_KIND_NONE)};
            FrFrameSend(icon, GM_ITEM_IMAGE_MSG_SET_ITEM, FrParam(&set), 0);
        }
    }

    // Sets visibility, colours and both texts from the current state. A locked upgrade hides its
    // whole row, and because List::Enabled tests visibility, that also bars it from being
    // selected. It requests the texts anew, so callers should use it only when something changed.
    void Look() {
        const FrHandle frame = Frame();
        u32 nameColour = PVP_COLOUR_NAME, textColour = PVP_COLOUR_TEXT;
        if (m_kind == PVP_LIST_UPGRADES) {
            const bool unlocked = Unlocked();
            FrFrameShow(frame, unlocked ? 1 : 0);
            if (!unlocked) {
                nameColour = PVP_COLOUR_LOCKED_NAME;
                textColour = PVP_COLOUR_LOCKED_TEXT;
            }
        } else if (m_unmet) {
            textColour = PVP_COLOUR_UNMET;
        }
        const TextWord *name = nullptr, *text = nullptr;
        // Table rows take their texts by id. Row 0 of an item list takes them from the equipped
        // item if there is one. What remains shows the "none" text with an empty detail line.
        if (m_id > 0) {
            if (m_kind == PVP_LIST_ITEMS && m_id < PVP_ITEM_ROWS)
                PvpN().itemTexts(m_id, &name, &text);
            else if (m_kind == PVP_LIST_UPGRADES && m_id < PVP_UPGRADE_ROWS)
                PvpN().upgradeTexts(m_id, &name, &text);
        } else if (m_kind == PVP_LIST_ITEMS && m_slotItem) {
            PvpN().slotItemTexts(m_slotItem, &name, &text);
        } else {
            name = TextEncodeId(PVP_TEXT_NONE);
        }
        SetLine(PVP_ENTRY_NAME, name, nameColour, 1);
        if (FrFrameIsValid(frame))
            SetLine(PVP_ENTRY_TEXT, text, textColour, 2);
    }

    // The text may be null. An empty line must be counted at once, because no text message would
    // follow for it and the list would wait for this row forever. All other texts come back
    // through OnTextReady with the same tag.
    void SetLine(u32 id, const TextWord* text, u32 colour, u32 tag) {
        const FrHandle c = Child(Frame(), id);
        if (!c)
            return;
        FrFrameSend(c, CTL_TEXT_MSG_SET_COLOUR, FrParam(&colour), 0);
        if (!FrFrameIsValid(c))
            return;
        // The line's decoding reports with its tag; an empty line counts now.
        // A composed detail may be an empty text, which has nothing to decode.
        if (text && TextCodedLen(text) && TextIsValidCoded(text)) {
            FrFrameRequestText(Frame(), text, tag);
        } else {
            CtlTextSetPlainText(c, u"");
            if (FrFrameIsValid(Frame()))
                Decoded(tag);
        }
    }

    // Updates the icon's style, and for items checks the requirement again. Look runs only when
    // the result flipped, which spares decoding the texts of every row on each attribute change.
    void Refresh() {
        const FrHandle frame = Frame();
        if (const FrHandle icon = Child(frame, PVP_ENTRY_ICON)) {
            FrFrameSend(icon, GM_ITEM_IMAGE_MSG_STYLE, Style(), 0);
            if (FrFrameIsValid(icon))
                FrFrameInvalidateContent(icon);
        }
        if (!FrFrameIsValid(frame) || m_kind == PVP_LIST_UPGRADES)
            return;
        const bool unmet = Unmet();
        if (unmet != m_unmet) {
            m_unmet = unmet;
            Look();
        }
    }

    // One routine for two jobs: with size null it places the children, otherwise it only measures
    // them and adds up the size. Sharing the steps keeps the measured height in line with the real
    // layout, so a new child belongs here and not in OnResized or OnMeasure alone.
    void Lay(FrRect* r, FrSize* size) {
        const FrHandle frame = Frame();
        const float line = FrFrameGetFontHeight(frame);
        const float m = line / 2;
        const auto inset = [&](u32 sides, float amount) {
            if (size)
                MarginsInsetRectSum(sides, r, amount, size);
            else
                MarginsInsetRect(sides, r, amount);
        };
        const auto place = [&](FrHandle c, u32 flags, MarginsSizeSpec* spec) {
            if (!c)
                return;
            if (size)
                MarginsMeasure(c, flags, r, size, spec);
            else
                MarginsPlace(c, flags, r, spec);
        };
        inset(MARGINS_TOP | MARGINS_BOTTOM, line / 4);
        const FrSize icon = IconSize();
        // The icon keeps a fixed size whatever space is offered; the texts share the rest.
        MarginsSizeSpec spec{MARGINS_WIDTH_FIXED | MARGINS_HEIGHT_FIXED, icon.width, icon.height, 0, 0, 0, 0};
        place(Child(frame, PVP_ENTRY_ICON), 0x94, &spec);
        inset(MARGINS_LEFT, m);
        place(Child(frame, PVP_ENTRY_NAME), 0x114, nullptr);
        if (Shown(frame, PVP_ENTRY_TEXT))
            place(Child(frame, PVP_ENTRY_TEXT), 0x114, nullptr);
    }

    static constexpr u32 m_kind = Kind;
    u32 m_agent = 0, m_id = 0xFFFFFFFF, m_slot = PVP_NO_SLOT, m_slotItem = 0;
    // Bits 1 and 2, one for each finished text line; see Decoded.
    u32 m_decoded = 0;
    bool m_highlighted = false, m_unmet = false;
};

using ItemEntry = Entry<PVP_LIST_ITEMS>;
using UpgradeEntry = Entry<PVP_LIST_UPGRADES>;

// ---------------------------------------------------------------- lists

class List : public UiCtlBase {
public:
    // Builds the header and a scrolling view around an entry list. No entries are made here: the
    // list stays empty until the page sends its first filter.
    void OnAttach(FrParam wparam) override {
        const auto* p = reinterpret_cast<const PvpListParams*>(wparam ? *reinterpret_cast<const FrParam*>(wparam) : 0);
        ASSERT_MSG(p, "PvP list without parameter");
        const FrHandle frame = Frame();
        m_agent = p->agent;
        m_mask = p->mask;
        m_kind = p->kind;
        const FrHandle header = FrFrameCreate(frame, 0x100, PVP_LIST_HEADER, UiCtlTextProc, 0, nullptr);
        if (!FrFrameIsValid(frame))
            return;
        if (header && FrFrameIsValid(header))
            FrFrameSetFont(header, kHeaderFont);
        // The entry list is created by the view as its content, so it is reached through
        // CtlViewGetContent and not as a direct child.
        const CtlViewContent content{0, CtlFrameListProc, 0};
        const FrHandle view = FrFrameCreate(frame, 0x8000, PVP_LIST_VIEW, UiCtlViewProc, FrParam(&content), nullptr);
        if (!FrFrameIsValid(frame))
            return;
        if (const FrHandle list = view && FrFrameIsValid(view) ? CtlViewGetContent(view) : 0)
            CtlFrameListSetComparator(list, m_kind == PVP_LIST_ITEMS ? CompareItems : CompareUpgrades);
        if (!FrFrameIsValid(frame))
            return;
        FrFrameSubscribe(frame, PVP_EVENT_ATTRIBUTE);
        FrFrameSubscribe(frame, PVP_EVENT_UNLOCKED);
        if (m_kind == PVP_LIST_ITEMS)
            for (u32 e : {u32(PVP_EVENT_EQUIPPED), u32(PVP_EVENT_REMOVED), u32(PVP_EVENT_UNEQUIPPED)})
                FrFrameSubscribe(frame, e);
    }

    // Notes from the entries do not arrive directly. The view passes them on with code
    // CTL_FRAMELIST_ITEM_NOTE, and the first value points to a CtlFrameListNote holding the
    // entry's own code and values.
    void OnChildNotify(FrParam wparam) override {
        const auto* n = reinterpret_cast<const FrNotifyRecord*>(wparam);
        if (n->senderId != PVP_LIST_VIEW || n->code != CTL_FRAMELIST_ITEM_NOTE)
            return;
        const auto* note = reinterpret_cast<const CtlFrameListNote*>(n->first);
        if (!note)
            return;
        switch (note->code) {
        case PVP_ENTRY_NOTE_CLICK:
        case PVP_ENTRY_NOTE_ACTIVATE: Select(u32(note->first), true); break;
        case PVP_ENTRY_NOTE_TEXTS:
            // Rows may report while Rebuild is still adding others. They are counted then too, but
            // nothing scrolls until Done has set the number to wait for.
            ++m_reported;
            ScrollWhenReady();
            break;
        case PVP_ENTRY_NOTE_AGENT:
            // Answers Entry::Unmet: the first value is a pointer to the caller's agent,
            // overwritten in place.
            if (auto* out = reinterpret_cast<u32*>(note->first))
                *out = m_filter.agent;
            break;
        default: break;
        }
    }

    void OnResized(FrParam wparam) override {
        const auto* s = reinterpret_cast<const FrSizeRecord*>(wparam);
        const FrHandle frame = Frame();
        FrRect r{0, 0, s->clientWidth, s->clientHeight};
        if (Shown(frame, PVP_LIST_HEADER))
            MarginsPlace(Child(frame, PVP_LIST_HEADER), 0x130, &r, nullptr);
        MarginsInsetRect(MARGINS_TOP, &r, FrFrameGetFontHeight(frame));
        if (const FrHandle view = Child(frame, PVP_LIST_VIEW))
            MarginsPlace(view, 0x60, &r, nullptr);
    }

    // Works as a one-shot timer: it is stopped first, then the selected entry is scrolled into
    // view. Positions count upwards from the bottom, so the distance from the top is the parent's
    // height minus the entry's position and height. With a parent of 500, a position of 380 and a
    // height of 40 the view scrolls to 80.
    void OnTimer(FrParam wparam) override {
        const auto* t = reinterpret_cast<const FrTimerMessage*>(wparam);
        if (!t || t->id != kScrollTimer)
            return;
        FrFrameKillTimer(Frame(), kScrollTimer);
        const FrHandle list = Entries();
        const FrHandle view = Child(Frame(), PVP_LIST_VIEW);
        if (m_selected < 0 || !list || !view)
            return;
        const FrHandle entry = CtlFrameListGetItem(list, u32(m_selected));
        if (!entry)
            return;
        FrPoint pos{};
        FrSize size{}, parent{};
        FrFrameGetGeometry(entry, &pos, &size, &parent, nullptr);
        CtlViewSetScrollY(view, i32(std::max(0.0f, parent.height - pos.y - size.height)));
    }

    u32 OnGet(FrParam wparam) {
        if (auto* out = reinterpret_cast<i32*>(wparam))
            *out = m_selected;
        return 0;
    }

    // Hidden rows count as well. Since Rebuild adds row 0 to an upgrade list only when some
    // upgrade fits, a 0 here means that none does.
    u32 OnHas(FrParam wparam) {
        if (auto* out = reinterpret_cast<u32*>(wparam)) {
            const FrHandle list = Entries();
            *out = list && !CtlFrameListIsEmpty(list) ? 1 : 0;
        }
        return 0;
    }

    // Selects without telling the parent, unless the wanted row cannot be used and another takes
    // its place; see Select.
    u32 OnSelect(FrParam wparam) {
        Select(u32(wparam), false);
        return 0;
    }

    // An unchanged filter returns early, so the rows, the selection and the scroll position
    // survive. Item lists leave the item type out of the comparison because they do not filter by
    // it.
    u32 OnFilter(FrParam wparam) {
        const auto* f = reinterpret_cast<const PvpFilter*>(wparam);
        if (!f)
            return 0;
        ASSERT_MSG(f->slot <= 8 && f->profession <= 10, "PvP list filter out of range");
        if (f->agent == m_filter.agent && f->slot == m_filter.slot && f->profession == m_filter.profession &&
            (m_kind == PVP_LIST_ITEMS || f->itemType == m_filter.itemType) && f->page == m_filter.page)
            return 0;
        m_filter = *f;
        Rebuild();
        return 0;
    }

    u32 OnRefreshAll(FrParam) {
        Each([](FrHandle e) { FrFrameSend(e, PVP_ENTRY_MSG_REFRESH, 0, 0); });
        return 0;
    }

    // The refresh has to come before the sort, because CompareItems reads the unmet state that
    // each entry stores.
    void OnAttribute(FrParam) {
        if (m_kind != PVP_LIST_ITEMS)
            return;
        OnRefreshAll(0);
        if (const FrHandle list = Entries())
            CtlFrameListSort(list);
    }

    // Needs no refresh first: entries ask for their unlock state at the moment the comparator
    // queries them.
    void OnUnlocked(FrParam) {
        if (const FrHandle list = Entries())
            CtlFrameListSort(list);
    }

    void OnEquipment(FrParam) {
        if (m_kind == PVP_LIST_ITEMS)
            CurrentItemState();
    }

    static constexpr UiCtlMsgEntry<List> kMessages[] = {
        UiCtlAnswer(PVP_LIST_MSG_GET, &List::OnGet),
        UiCtlAnswer(PVP_LIST_MSG_HAS, &List::OnHas),
        UiCtlAnswer(PVP_LIST_MSG_SELECT, &List::OnSelect),
        UiCtlAnswer(PVP_LIST_MSG_FILTER, &List::OnFilter),
        UiCtlAnswer(PVP_LIST_MSG_REFRESH, &List::OnRefreshAll),
        UiCtlObserve(PVP_EVENT_ATTRIBUTE, &List::OnAttribute),
        UiCtlObserve(PVP_EVENT_UNLOCKED, &List::OnUnlocked),
        UiCtlObserve(PVP_EVENT_EQUIPPED, &List::OnEquipment),
        UiCtlObserve(PVP_EVENT_REMOVED, &List::OnEquipment),
        UiCtlObserve(PVP_EVENT_UNEQUIPPED, &List::OnEquipment),
    };

private:
    FrHandle Entries() const {
        const FrHandle view = Child(Frame(), PVP_LIST_VIEW);
        return view ? CtlViewGetContent(view) : 0;
    }

    // Steps by id: the next row is asked for after fn has run, and only if the list survived the
    // call. Clearing item beforehand ends the loop when there is no further row.
    template <class Fn>
    void Each(Fn fn) {
        const FrHandle list = Entries();
        if (!list)
            return;
        FrHandle item = 0;
        u32 id = 0;
        CtlFrameListGetRelative(list, CTL_FRAMELIST_FIRST, 0, &item, &id);
        while (item && FrFrameIsValid(list)) {
            fn(item);
            const u32 at = id;
            item = 0;
            if (FrFrameIsValid(list))
                CtlFrameListGetRelative(list, CTL_FRAMELIST_AFTER, at, &item, &id);
        }
    }

    // Visibility doubles as the enabled state. Look hides locked upgrades, and CurrentItemState
    // hides a row 0 that cannot be used.
    bool Enabled(FrHandle entry) const { return entry && FrFrameIsValid(entry) && FrFrameIsShown(entry); }

    // Moves the highlight and the selection to id. Selecting the current row again does nothing
    // and notifies nobody. If the wanted row is missing or hidden, the first visible row in list
    // order is taken; with no visible row the selection becomes PVP_NONE_SELECTED. Either way the
    // parent is then told, even when the caller asked for silence, because the result differs from
    // the request.
    void Select(u32 id, bool notify) {
        const FrHandle frame = Frame();
        const FrHandle list = Entries();
        if (m_selected >= 0 && u32(m_selected) == id)
            return;
        if (list && m_selected >= 0)
            if (const FrHandle old = CtlFrameListGetItem(list, u32(m_selected)))
                FrFrameSend(old, PVP_ENTRY_MSG_HIGHLIGHT, 0, 0);
        if (!FrFrameIsValid(frame))
            return;
        const FrHandle entry = list ? CtlFrameListGetItem(list, id) : 0;
        i32 chosen = PVP_NONE_SELECTED;
        if (Enabled(entry)) {
            chosen = i32(id);
        } else {
            // The first enabled entry stands in, and the parent always hears.
            notify = true;
            Each([&](FrHandle e) {
                if (chosen < 0 && Enabled(e))
                    chosen = i32(InfoOf(e).id);
            });
        }
        if (chosen >= 0)
            if (const FrHandle e = CtlFrameListGetItem(list, u32(chosen)))
                FrFrameSend(e, PVP_ENTRY_MSG_HIGHLIGHT, 1, 0);
        if (!FrFrameIsValid(frame))
            return;
        // Stored before the notification, since the page and the window read the selection back
        // through PVP_LIST_MSG_GET while handling it.
        m_selected = chosen;
        if (notify)
            FrFrameNotifyParent(frame, PVP_LIST_NOTE_SELECTED, FrParam(chosen), 0);
    }

    void Header() {
        const FrHandle header = Child(Frame(), PVP_LIST_HEADER);
        if (!header)
            return;
        if (m_kind == PVP_LIST_ITEMS) {
            CtlTextSetText(header, TextEncodeId(PVP_TEXT_ITEMS));
            return;
        }
        // Without the upgradeSlotText function, or without a name for this type and mask, the
        // header is hidden instead of showing an incomplete title.
        const TextId slot =
            PvpN().upgradeSlotText ? PvpN().upgradeSlotText(m_filter.itemType, m_mask) : TextId(PVP_NO_SLOT_TEXT);
        if (slot == PVP_NO_SLOT_TEXT) {
            FrFrameShow(header, 0);
            return;
        }
        FrFrameShow(header, 1);
        CtlTextSetText(header, TextEncodeIdArgs(PVP_TEXT_UPGRADES, {TextArgCoded(10, TextEncodeId(slot))}));
    }

    // The parameters live on this stack frame only, so the entry must copy what it needs while it
    // attaches, as Entry::OnAttach does.
    void Add(FrHandle list, u32 id, u32 slotItem) {
        const PvpEntryParams params{m_filter.agent, id, slotItem, m_filter.slot};
        const CtlFrameListItem item{0, id, m_kind == PVP_LIST_ITEMS ? PvpItemEntryProc : PvpUpgradeEntryProc,
                                    FrParam(&params)};
        CtlFrameListAddItem(list, &item);
    }

    // Refills the list for m_filter: clear it, reset the counters, add the rows, then let Done
    // arrange the scrolling. It leaves nothing selected; choosing a row is left to the page, which
    // sends a select message afterwards.
    void Rebuild() {
        const FrHandle frame = Frame();
        Header();
        FrHandle list = Entries();
        if (!list || !FrFrameIsValid(frame))
            return;
        FrFrameSend(list, CTL_FRAMELIST_MSG_CLEAR, 0, 0);
        m_selected = PVP_NONE_SELECTED;
        // Reset before any row is added, because a row whose texts are at hand reports from within
        // Add. A timer left over from the previous filling is stopped as well.
        m_waiting = m_reported = 0;
        FrFrameKillTimer(frame, kScrollTimer);
        if (!FrFrameIsValid(frame) || !(list = Entries()))
            return;
        const bool armour = m_filter.page >= PVP_FIRST_ARMOUR_PAGE && m_filter.page < PVP_PAGES;
        u32 added = 0;
        if (m_kind == PVP_LIST_ITEMS) {
            const u32 inventory = PvpN().inventoryOf(m_filter.agent);
            // Row 0 is added even when the slot is empty; CurrentItemState then decides whether it
            // is shown.
            Add(list, 0, inventory ? PvpN().equipped(inventory, m_filter.slot) : 0);
            ++added;
            CurrentItemState();
            if (!FrFrameIsValid(frame) || !(list = Entries()))
                return;
            // On an armour page of any agent but the player's own, row 0 is the only choice and
            // the table is not listed.
            if (armour && !IsOwn(m_filter.agent)) {
                Done(added);
                return;
            }
            for (u32 i = 1; i < PVP_ITEM_ROWS && FrFrameIsValid(list); ++i) {
                const ConstItemPvpRecord* r = PvpN().item(i);
                if (r && (r->flags & m_mask) && PvpListsItem(*r, m_filter, PvpN().typeSlot)) {
                    Add(list, i, 0);
                    ++added;
                }
            }
        } else {
            for (u32 i = 1; i < PVP_UPGRADE_ROWS && FrFrameIsValid(list); ++i) {
                const ConstItemPvpUpgradeRecord* r = PvpN().upgrade(i);
                if (r && PvpListsUpgrade(*r, m_mask, m_filter)) {
                    Add(list, i, 0);
                    ++added;
                }
            }
            // Row 0 joins only if at least one upgrade fits. An empty list stays truly empty,
            // which is how the page learns to hide it.
            if (added && FrFrameIsValid(list)) {
                Add(list, 0, 0);
                ++added;
            }
        }
        Done(added);
    }

    // Sets the number of rows to wait for only once all are added. With 12 rows of which 5 have
    // already reported, scrolling waits for the other 7; if all 12 have, the timer starts right
    // here.
    void Done(u32 added) {
        // Entries whose texts were at hand have reported already.
        m_waiting = added;
        ScrollWhenReady();
        FrFrameQueueLayout(Frame());
    }

    // Does nothing while m_waiting is 0, that is, during filling and after it has fired. Clearing
    // m_waiting limits it to one timer per filling.
    void ScrollWhenReady() {
        if (!m_waiting || m_reported < m_waiting)
            return;
        m_waiting = 0;
        FrFrameKillTimer(Frame(), kScrollTimer);
        FrFrameSetTimer(Frame(), kScrollTimer, PVP_SCROLL_DELAY);
    }

    // Shows or hides row 0 after a rebuild and after each equipment event. The row can be used if
    // the equipped item carries both the PvP and the kept flag, or on an armour page of another
    // agent with any item in the slot. An empty slot always hides it.
    void CurrentItemState() {
        if (m_filter.slot == PVP_NO_SLOT)
            return;
        const FrHandle list = Entries();
        const FrHandle none = list ? CtlFrameListGetItem(list, 0) : 0;
        if (!none)
            return;
        const u32 inventory = PvpN().inventoryOf(m_filter.agent);
        const u32 item = inventory ? PvpN().equipped(inventory, m_filter.slot) : 0;
        const bool armour = m_filter.page >= PVP_FIRST_ARMOUR_PAGE && m_filter.page < PVP_PAGES;
        const u32 flags = item ? PvpN().itemFlags(item) : 0;
        const bool enabled =
            item && (((flags & PVP_FLAG_PVP) && (flags & PVP_FLAG_KEPT)) || (!IsOwn(m_filter.agent) && armour));
        FrFrameShow(none, enabled ? 1 : 0);
        if (!FrFrameIsValid(Frame()))
            return;
        if (!enabled && m_selected == 0) {
            // Must be cleared first: Select returns early when the wanted row is already the
            // selected one. Row 0 is hidden by now, so Select moves on to the first visible row
            // and tells the page.
            m_selected = PVP_NONE_SELECTED;
            Select(0, true);
        }
    }

    u32 m_agent = 0, m_mask = 0, m_kind = PVP_LIST_ITEMS;
    // Starts without page, profession or slot, so the first real filter differs from it and fills
    // the list.
    PvpFilter m_filter{0, PVP_NO_PAGE, PVP_ANY_TYPE, PVP_NO_PROFESSION, PVP_NO_SLOT};
    i32 m_selected = PVP_NONE_SELECTED;
    // Rows whose texts are awaited, and rows that have reported since the last clearing.
    u32 m_waiting = 0, m_reported = 0;
};

// ---------------------------------------------------------------- pages

struct ListRow {
    // The word says where Page::OnSelection stores the list's choice: 0 is the item, 1 to 3 are
    // upgrade[0] to upgrade[2].
    u32 child, mask, kind, word;
};
// The order matters: FillUpgrades skips index 0 as the item list and runs over 1 to 3. The mask is
// compared with the flags of the table records.
constexpr ListRow kLists[4] = {
    {PVP_PAGE_ITEMS, PVP_MASK_ITEMS, PVP_LIST_ITEMS, 0},
    {PVP_PAGE_UPGRADE_1, PVP_MASK_UPGRADE_1, PVP_LIST_UPGRADES, 1},
    {PVP_PAGE_UPGRADE_2, PVP_MASK_UPGRADE_2, PVP_LIST_UPGRADES, 2},
    {PVP_PAGE_UPGRADE_3, PVP_MASK_UPGRADE_3, PVP_LIST_UPGRADES, 3},
};
constexpr u32 kSwatchValues[8] = {9, 2, 3, 4, 5, 6, 7, 8};

// One tab: an item list, three upgrade lists and a colour picker. A rebuild fills the item list
// and preselects from the agent's template; after that, choosing an item refills the upgrade lists
// for its type. Each change goes up to the window, which reads the combined choice back with
// PVP_PAGE_MSG_SELECTION.
class Page : public UiCtlBase {
public:
    void OnAttach(FrParam wparam) override {
        const auto* p = reinterpret_cast<const PvpPageParams*>(wparam ? *reinterpret_cast<const FrParam*>(wparam) : 0);
        ASSERT_MSG(p && p->page < PVP_PAGES, "PvP page without a page");
        m_page = p->page;
        m_agent = p->agent;
        const FrHandle frame = Frame();
        const FrHandle header = FrFrameCreate(frame, 0x100, PVP_PAGE_HEADER, UiCtlTextProc,
                                              FrParam(TextEncodeId(PvpPageTabText(m_page))), nullptr);
        if (!FrFrameIsValid(frame))
            return;
        if (header && FrFrameIsValid(header))
            FrFrameSetFont(header, kHeaderFont);
        for (const ListRow& row : kLists) {
            const PvpListParams params{m_agent, row.mask, row.kind};
            FrFrameCreate(frame, 0, row.child, PvpItemListProc, FrParam(&params), nullptr);
            if (!FrFrameIsValid(frame))
                return;
        }
        const GmColorPickParams pick{kSwatchValues, 0, 1, 8, 1, 0};
        FrFrameCreate(frame, 0, PVP_PAGE_PICKER, PvpN().colourPickProc, FrParam(&pick), nullptr);
        if (FrFrameIsValid(frame))
            SetAgent(m_agent);
    }

    // An item choice refills the upgrade lists before the change is reported, so the window reads
    // upgrades that belong to the new item. A picked swatch is reported by itself first, for the
    // window to copy to the other pages, and then as a change.
    void OnChildNotify(FrParam wparam) override {
        const auto* n = reinterpret_cast<const FrNotifyRecord*>(wparam);
        const FrHandle frame = Frame();
        if (n->senderId == PVP_PAGE_PICKER && n->code == GM_COLOR_PICK_NOTE_PICKED) {
            FrFrameNotifyParent(frame, PVP_PAGE_NOTE_SWATCH, n->first, 0);
            if (FrFrameIsValid(frame))
                FrFrameNotifyParent(frame, PVP_PAGE_NOTE_CHANGED, 0, 0);
        } else if (n->senderId == PVP_PAGE_ITEMS && n->code == PVP_LIST_NOTE_SELECTED) {
            ItemChosen(u32(n->first));
            if (FrFrameIsValid(frame))
                FrFrameNotifyParent(frame, PVP_PAGE_NOTE_CHANGED, 0, 0);
        } else if (n->code == PVP_LIST_NOTE_SELECTED &&
                   (n->senderId == PVP_PAGE_UPGRADE_1 || n->senderId == PVP_PAGE_UPGRADE_2 ||
                    n->senderId == PVP_PAGE_UPGRADE_3)) {
            FrFrameNotifyParent(frame, PVP_PAGE_NOTE_CHANGED, 0, 0);
        }
    }

    // Takes the visible parts as input, so whoever shows or hides a list or the picker must queue
    // a layout afterwards, as SetAgent and FillUpgrades do.
    void OnResized(FrParam wparam) override {
        const auto* s = reinterpret_cast<const FrSizeRecord*>(wparam);
        const FrHandle frame = Frame();
        const float m = FrFrameGetFontHeight(frame) / 2;
        const bool lists[3] = {Shown(frame, PVP_PAGE_UPGRADE_1), Shown(frame, PVP_PAGE_UPGRADE_2),
                               Shown(frame, PVP_PAGE_UPGRADE_3)};
        const bool picker = Shown(frame, PVP_PAGE_PICKER);
        float headerHeight = 0;
        if (const FrHandle h = Child(frame, PVP_PAGE_HEADER)) {
            FrSize size{};
            FrFrameMeasure(&size, h, {s->clientWidth, s->clientHeight});
            headerHeight = size.height;
        }
        const PvpPageLayout l = PvpLayoutPage(s->clientWidth, s->clientHeight, m, headerHeight, picker, 0, lists);
        PlaceIn(Child(frame, PVP_PAGE_HEADER), l.header);
        PlaceIn(Child(frame, PVP_PAGE_ITEMS), l.items);
        const u32 ids[3] = {PVP_PAGE_UPGRADE_1, PVP_PAGE_UPGRADE_2, PVP_PAGE_UPGRADE_3};
        for (u32 i = 0; i < 3; ++i)
            if (lists[i])
                PlaceIn(Child(frame, ids[i]), l.upgrade[i]);
        if (picker)
            PlaceIn(Child(frame, PVP_PAGE_PICKER), l.picker);
    }

    u32 OnRebuild(FrParam) {
        Rebuild();
        return 0;
    }

    // Row 0 and no selection both come out as 0, so the window sees only real table ids. A hidden
    // upgrade list is skipped and leaves its slot at 0, and a hidden picker leaves colour 0, so a
    // choice no longer visible does not slip into the created item.
    u32 OnSelection(FrParam wparam) {
        auto* s = reinterpret_cast<PvpSelection*>(wparam);
        if (!s)
            return 0;
        *s = PvpSelection{};
        const FrHandle frame = Frame();
        for (const ListRow& row : kLists) {
            const FrHandle list = Child(frame, row.child);
            if (!list || (row.word && !FrFrameIsShown(list)))
                continue;
            i32 id = PVP_NONE_SELECTED;
            FrFrameSend(list, PVP_LIST_MSG_GET, FrParam(&id), 0);
            const u32 value = id > 0 ? u32(id) : 0;
            if (row.word == 0)
                s->item = value;
            else
                s->upgrade[row.word - 1] = value;
        }
        if (const FrHandle picker = Child(frame, PVP_PAGE_PICKER); picker && FrFrameIsShown(picker)) {
            i32 swatch = -1;
            FrFrameSend(picker, GM_COLOR_PICK_MSG_GET, FrParam(&swatch), 0);
            s->colour = swatch >= 0 ? PvpSwatchColour(u32(swatch)) : 0;
        }
        return 0;
    }

    u32 OnAgent(FrParam wparam) {
        SetAgent(u32(wparam));
        return 0;
    }

    // Passes the colour on as a click in this page's picker. Window::ColourToAll ignores swatch
    // notes from pages that are not current.
    u32 OnSwatch(FrParam wparam) {
        if (const FrHandle picker = Child(Frame(), PVP_PAGE_PICKER))
            FrFrameSend(picker, GM_COLOR_PICK_MSG_CLICK, wparam, 0);
        return 0;
    }

    static constexpr UiCtlMsgEntry<Page> kMessages[] = {
        UiCtlAnswer(PVP_PAGE_MSG_REBUILD, &Page::OnRebuild),
        UiCtlAnswer(PVP_PAGE_MSG_SELECTION, &Page::OnSelection),
        UiCtlAnswer(PVP_PAGE_MSG_AGENT, &Page::OnAgent),
        UiCtlAnswer(PVP_PAGE_MSG_SWATCH, &Page::OnSwatch),
    };

private:
    // Only stores the agent and sets the picker; the lists keep their rows until the next rebuild.
    // The picker is hidden on armour pages of agents other than the player's own, and on page 3
    // for professions 6 and 9.
    void SetAgent(u32 agent) {
        m_agent = agent;
        const u32 profession = ProfessionOf(agent);
        if (profession == PVP_NO_PROFESSION)
            return;
        const bool armour = m_page >= PVP_FIRST_ARMOUR_PAGE;
        const bool off = (!IsOwn(agent) && armour) || (m_page == 3 && (profession == 6 || profession == 9));
        Show(Frame(), PVP_PAGE_PICKER, !off);
        FrFrameQueueLayout(Frame());
    }

    PvpFilter FilterFor(u32 itemType, u32 slot) const {
        return PvpFilter{m_agent, m_page, itemType, ProfessionOf(m_agent), slot};
    }

    // The order matters. The item list is filtered first, then the template fills and preselects
    // the upgrades, and the item is selected last. That selection is silent if the row can be
    // used, so the template's upgrades stay. If another row has to stand in, the list notifies and
    // ItemChosen refills the upgrades for that item.
    void Rebuild() {
        const FrHandle frame = Frame();
        const u32 profession = ProfessionOf(m_agent);
        if (profession == PVP_NO_PROFESSION)
            return;
        const u32 slot = PvpPageSlot(m_page);
        const PvpFilter items{m_agent, m_page, PVP_ANY_TYPE, profession, slot};
        if (const FrHandle list = Child(frame, PVP_PAGE_ITEMS))
            FrFrameSend(list, PVP_LIST_MSG_FILTER, FrParam(&items), 0);
        if (!FrFrameIsValid(frame))
            return;
        const u32 inventory = PvpN().inventoryOf(m_agent);
        PvpTemplate t{};
        if (inventory)
            PvpN().getTemplate(inventory, &t);
        const PvpTemplateEntry* e = PvpTemplateFind(t, m_page, PvpItemType);
        if (e)
            Preselect(*e);
        if (!FrFrameIsValid(frame))
            return;
        const u32 equipped = inventory ? PvpN().equipped(inventory, slot) : 0;
        const u32 flags = equipped ? PvpN().itemFlags(equipped) : 0;
        const bool keep = (flags & PVP_FLAG_PVP) && (flags & PVP_FLAG_KEPT);
        // Row 0, the equipped item, is chosen when the template has nothing for this page or when
        // the equipped item is flagged both PvP and kept. Otherwise it is the template's item.
        const u32 chosen = !e || keep ? 0 : e->item;
        if (const FrHandle list = Child(frame, PVP_PAGE_ITEMS))
            FrFrameSend(list, PVP_LIST_MSG_SELECT, chosen, 0);
    }

    // A template entry without an item still has a slot, whose default type then decides which
    // upgrades fit. Slot and count are clamped to 8 and 3, the limits of the list filter and of
    // the three upgrade lists.
    void Preselect(const PvpTemplateEntry& e) {
        const u32 type = e.item ? PvpItemType(e.item) : PvpSlotDefaultType(e.slot);
        const u32 slot = std::min<u32>(e.slot, 8);
        const u32 count = std::min<u32>(e.upgradeCount, 3);
        FillUpgrades(FilterFor(type, slot), e.upgrades, count);
    }

    // Row 0 leaves the upgrade lists as they are. So does no selection: a negative value cast to
    // u32 lies far beyond the table.
    void ItemChosen(u32 item) {
        if (item == 0 || item >= PVP_ITEM_ROWS)
            return;
        const u32 type = PvpItemType(item);
        const u32 slot = std::min<u32>(PvpN().typeSlot(type), 8);
        FillUpgrades(FilterFor(type, slot), nullptr, 0);
    }

    // Filters the three upgrade lists for one item type and gives each a selection. The wanted
    // array may be null only when count is 0, as ItemChosen passes it.
    void FillUpgrades(const PvpFilter& f, const u32* wanted, u32 count) {
        const FrHandle frame = Frame();
        if (f.profession > 10)
            return;
        for (u32 k = 1; k < 4; ++k) {
            const FrHandle list = Child(frame, kLists[k].child);
            ASSERT_MSG(list, "PvP page without its upgrade list");
            if (!list)
                return;
            FrFrameShow(list, 1);
            FrFrameSend(list, PVP_LIST_MSG_FILTER, FrParam(&f), 0);
            if (!FrFrameIsValid(frame))
                return;
            bool chosen = false;
            // Each list takes the first wanted upgrade whose flags match its mask; the order of
            // the template's upgrades therefore need not follow the order of the lists. Zeros and
            // ids past the table are skipped.
            for (u32 i = 0; i < count && !chosen; ++i) {
                const ConstItemPvpUpgradeRecord* r =
                    wanted[i] && wanted[i] < PVP_UPGRADE_ROWS ? PvpN().upgrade(wanted[i]) : nullptr;
                if (r && (r->flags & kLists[k].mask)) {
                    FrFrameSend(list, PVP_LIST_MSG_SELECT, wanted[i], 0);
                    chosen = true;
                }
            }
            i32 selected = PVP_NONE_SELECTED;
            if (FrFrameIsValid(list))
                FrFrameSend(list, PVP_LIST_MSG_GET, FrParam(&selected), 0);
            // Falls back to row 0 only if nothing is selected. When the filter did not change, the
            // list kept its earlier selection, and that choice stands.
            if (!chosen && selected < 0 && FrFrameIsValid(list))
                FrFrameSend(list, PVP_LIST_MSG_SELECT, 0, 0);
            u32 has = 0;
            if (FrFrameIsValid(list))
                FrFrameSend(list, PVP_LIST_MSG_HAS, FrParam(&has), 0);
            // Shown at the start of the pass and hidden again here if nothing fits, so a list
            // hidden for one item returns for the next.
            if (!has && FrFrameIsValid(list))
                FrFrameShow(list, 0);
            if (!FrFrameIsValid(frame))
                return;
        }
        FrFrameQueueLayout(frame);
    }

    u32 m_page = 0, m_agent = 0;
};

// ---------------------------------------------------------------- window

class Window : public UiCtlBase {
public:
    // Builds the window in stages and stops early for a character that is not a PvP one, leaving
    // it empty. The template is requested at once but used only when PVP_EVENT_TEMPLATE arrives.
    // Create stays hidden until both the unlocks and the template are there.
    void OnAttach(FrParam) override {
        const FrHandle frame = Frame();
        if (!PvpN().pvpCharacter())
            return;
        if (const FrMsgProc roster = PvpN().rosterProc) {
            const FrHandle r = FrFrameCreate(frame, 0x300, PVP_ROSTER, roster, 0, nullptr);
            if (!FrFrameIsValid(frame))
                return;
            if (r && FrFrameIsValid(r))
                FrFrameSetLayer(r, 1);
        }
        const u32 agent = Agent();
        if (const u32 inventory = PvpN().inventoryOf(agent))
            PvpN().requestTemplate(inventory);
        const FrHandle pages = FrFrameCreate(frame, 0x100, PVP_PAGES_CHILD, UiCtlPageProc, 0, nullptr);
        if (!FrFrameIsValid(frame))
            return;
        for (u32 i = 0; i < PVP_PAGES && pages && FrFrameIsValid(pages); ++i) {
            const PvpPageParams params{agent, i};
            const CtlPageRecord page{TextEncodeId(PvpPageTabText(i)), 0, i32(i), PvpItemCreatePageProc,
                                     FrParam(&params)};
            CtlPageAddPage(pages, &page);
        }
        if (!FrFrameIsValid(frame))
            return;
        FrFrameCreate(frame, 0x8100, PVP_CREATE, UiCtlBtnProc, FrParam(TextEncodeId(PVP_TEXT_CREATE)), nullptr);
        if (!FrFrameIsValid(frame))
            return;
        Show(frame, PVP_CREATE, false);
        const FrHandle toggle =
            FrFrameCreate(frame, 0x2100, PVP_TOGGLE, UiCtlBtnProc, FrParam(TextEncodeId(PVP_TEXT_TOGGLE)), nullptr);
        if (!FrFrameIsValid(frame))
            return;
        // Starts checked, so a created item is equipped unless the user turns this off.
        if (toggle && FrFrameIsValid(toggle))
            FrFrameSend(toggle, CTL_BTN_MSG_SET_CHECKED, 1, 0);
        Show(frame, PVP_TOGGLE, IsOwn(agent));
        FrFrameCreate(frame, 0x100, PVP_TOGGLE_TEXT, UiCtlTextProc, FrParam(TextEncodeId(PVP_TEXT_TOGGLE_OFF)), nullptr);
        if (!FrFrameIsValid(frame))
            return;
        Show(frame, PVP_TOGGLE_TEXT, false);
        // Subscribed before asking whether the unlocks are loaded. If they already are, Ready runs
        // directly, since no event may follow.
        FrFrameSubscribe(frame, PVP_EVENT_UNLOCKS);
        FrFrameSubscribe(frame, PVP_EVENT_TEMPLATE);
        if (PvpN().unlocksLoaded())
            Ready(0);
        if (FrFrameIsValid(frame))
            InitialPage();
    }

    // Gathers all input: the roster changes the agent, the pages report changes and colours, and
    // the two question boxes lead back into the flow. The kept box only restores the Create
    // button, while the replace box repeats Create with the confirmation set.
    void OnChildNotify(FrParam wparam) override {
        const auto* n = reinterpret_cast<const FrNotifyRecord*>(wparam);
        const FrHandle frame = Frame();
        switch (n->senderId) {
        case PVP_ROSTER:
            if (n->code == 6)
                AgentChanged(u32(n->first));
            break;
        case PVP_CREATE:
            if (n->code == CTL_BTN_CLICKED)
                Create(false);
            break;
        case PVP_TOGGLE:
            if (n->code == CTL_BTN_CLICKED)
                CreateVisibility();
            break;
        case PVP_PAGES_CHILD:
            if (n->code == CTL_PAGE_SELECTED) {
                ToggleState();
                if (FrFrameIsValid(frame))
                    CreateVisibility();
            } else if (n->code == CTL_PAGE_NOTICE) {
                const auto* notice = reinterpret_cast<const CtlPageNotice*>(n->first);
                if (!notice)
                    break;
                if (notice->code == PVP_PAGE_NOTE_SWATCH) {
                    ColourToAll(notice->page, u32(notice->first));
                } else if (notice->code == PVP_PAGE_NOTE_CHANGED) {
                    ToggleState();
                    if (FrFrameIsValid(frame))
                        CreateVisibility();
                }
            }
            break;
        case PVP_BOX_KEPT:
            if (n->code == 10)
                CreateVisibility();
            break;
        case PVP_BOX_REPLACE:
            if (n->code == 11)
                Create(true);
            break;
        default: break;
        }
    }

    // Cuts the space down from the outside in: roster first, then a margin, the Create row at the
    // bottom, and the pages take what is left.
    void OnResized(FrParam wparam) override {
        const auto* s = reinterpret_cast<const FrSizeRecord*>(wparam);
        const FrHandle frame = Frame();
        const float m = FrFrameGetFontHeight(frame) / 2;
        FrRect r{0, 0, s->clientWidth, s->clientHeight};
        if (const FrHandle roster = Child(frame, PVP_ROSTER))
            MarginsPlace(roster, 0x114, &r, nullptr);
        MarginsInsetRect(MARGINS_TOP, &r, m);
        // A copy for the toggle or its text, so that placing it does not take room from the pages.
        FrRect low = r;
        MarginsInsetRect(MARGINS_LEFT | MARGINS_BOTTOM, &low, m);
        const u32 toggle = Shown(frame, PVP_TOGGLE) ? PVP_TOGGLE : PVP_TOGGLE_TEXT;
        if (const FrHandle t = Child(frame, toggle)) {
            FrRect spare = low;
            MarginsPlace(t, 0x05, &spare, nullptr);
        }
        if (Shown(frame, PVP_CREATE)) {
            MarginsSizeSpec spec{MARGINS_WIDTH_MIN, 120, 0, 0, 0, 0, 0};
            MarginsPlace(Child(frame, PVP_CREATE), 0x109, &r, &spec);
        } else if (const FrHandle create = Child(frame, PVP_CREATE)) {
            // Hidden, it still keeps its row for the toggle beside it.
            FrSize size{};
            FrFrameMeasure(&size, create, {r.right - r.left, r.top - r.bottom});
            MarginsInsetRect(MARGINS_BOTTOM, &r, size.height);
        }
        if (const FrHandle pages = Child(frame, PVP_PAGES_CHILD))
            MarginsPlace(pages, 0x60, &r, nullptr);
    }

    // Ignored until the unlocks are ready; Ready then does the rebuild itself. The two events can
    // therefore come in either order.
    void OnTemplate(FrParam) {
        if (!m_ready)
            return;
        AllPages(PVP_PAGE_MSG_REBUILD, 0);
        if (!FrFrameIsValid(Frame()))
            return;
        Show(Frame(), PVP_CREATE, true);
        ToggleState();
    }

    void OnReady(FrParam) { Ready(0); }

    static constexpr UiCtlMsgEntry<Window> kMessages[] = {
        UiCtlObserve(PVP_EVENT_TEMPLATE, &Window::OnTemplate),
        UiCtlObserve(PVP_EVENT_UNLOCKS, &Window::OnReady),
    };

private:
    // Asks the roster for its agent and falls back to the player's own when there is no roster or
    // it answers 0.
    u32 Agent() const {
        u32 agent = 0;
        if (const FrHandle roster = Child(Frame(), PVP_ROSTER))
            FrFrameSend(roster, 64, FrParam(&agent), 0);
        return agent ? agent : PvpN().ownAgent();
    }

    FrHandle Pages() const { return Child(Frame(), PVP_PAGES_CHILD); }

    i32 CurrentPage() const {
        i32 page = -1;
        if (const FrHandle pages = Pages())
            FrFrameSend(pages, CTL_PAGE_MSG_GET_SELECTED, 0, FrParam(&page));
        return page;
    }

    FrHandle PageFrame(u32 page) const {
        FrHandle out = 0;
        if (const FrHandle pages = Pages())
            FrFrameSend(pages, CTL_PAGE_MSG_GET_PAGE, page, FrParam(&out));
        return out && FrFrameIsValid(out) ? out : 0;
    }

    void AllPages(u32 msg, FrParam wparam) {
        const FrHandle frame = Frame();
        for (u32 i = 0; i < PVP_PAGES && FrFrameIsValid(frame); ++i)
            if (const FrHandle p = PageFrame(i))
                FrFrameSend(p, msg, wparam, 0);
    }

    PvpSelection Selection() const {
        PvpSelection s{};
        const i32 page = CurrentPage();
        if (page >= 0)
            if (const FrHandle p = PageFrame(u32(page)))
                FrFrameSend(p, PVP_PAGE_MSG_SELECTION, FrParam(&s), 0);
        return s;
    }

    // The flag is set before the template is checked. If the template is still missing, OnTemplate
    // finds the flag set later and finishes the work.
    void Ready(u32) {
        m_ready = true;
        const u32 inventory = PvpN().inventoryOf(Agent());
        if (!inventory || !PvpN().hasTemplate(inventory))
            return;
        AllPages(PVP_PAGE_MSG_REBUILD, 0);
        if (FrFrameIsValid(Frame()))
            Show(Frame(), PVP_CREATE, true);
    }

    // Opens the page that suits the equipped item: slot 0 is looked at first, slot 1 only if that
    // is empty. With neither, PvpInitialPage gets 0xFFFFFFFF.
    void InitialPage() {
        const u32 inventory = PvpN().inventoryOf(Agent());
        u32 item = inventory ? PvpN().equipped(inventory, 0) : 0;
        if (!item && inventory)
            item = PvpN().equipped(inventory, 1);
        const u32 page = PvpInitialPage(item ? PvpN().itemType(item) : 0xFFFFFFFFu);
        if (const FrHandle pages = Pages())
            FrFrameSend(pages, CTL_PAGE_MSG_SELECT, page, 0);
    }

    // The pages learn the new agent at once, but their lists are rebuilt only when the requested
    // template arrives through OnTemplate.
    void AgentChanged(u32 agent) {
        const FrHandle frame = Frame();
        if (const u32 inventory = PvpN().inventoryOf(agent))
            PvpN().requestTemplate(inventory);
        AllPages(PVP_PAGE_MSG_AGENT, agent);
        if (!FrFrameIsValid(frame))
            return;
        Show(frame, PVP_TOGGLE, IsOwn(agent));
        ToggleState();
        if (FrFrameIsValid(frame))
            InitialPage();
        if (FrFrameIsValid(frame))
            CreateVisibility();
    }

    // Shows either the toggle or the text in its place. The toggle needs the player's own agent
    // and a real item; row 0 reads as item 0 and brings up the text.
    void ToggleState() {
        const FrHandle frame = Frame();
        const bool enabled = IsOwn(Agent()) && Selection().item != 0;
        Show(frame, PVP_TOGGLE, enabled);
        Show(frame, PVP_TOGGLE_TEXT, !enabled);
        FrFrameQueueLayout(frame);
    }

    void CreateVisibility() {
        const u32 inventory = PvpN().inventoryOf(Agent());
        Show(Frame(), PVP_CREATE, m_ready && inventory && PvpN().hasTemplate(inventory));
        FrFrameQueueLayout(Frame());
    }

    // Only a note from the current page is spread. The clicks sent to the other pickers thus
    // cannot start a round of their own.
    void ColourToAll(i32 from, u32 swatch) {
        if (from != CurrentPage())
            return;
        for (u32 i = 0; i < PVP_PAGES && FrFrameIsValid(Frame()); ++i)
            if (i32(i) != from)
                if (const FrHandle p = PageFrame(i))
                    FrFrameSend(p, PVP_PAGE_MSG_SWATCH, swatch, 0);
    }

    // Replaces an open box of the same id, so each question exists at most once. The buttons are
    // given as pairs of a label message and a text id.
    void Ask(u32 child, u32 style, u32 text, std::initializer_list<std::pair<u32, u32>> buttons) {
        const FrHandle frame = Frame();
        if (const FrHandle old = Child(frame, child))
            FrFrameDestroy(old);
        const FrHandle box = FrFrameCreate(frame, style, child, UiDlgMsgProc, FrParam(TextEncodeId(text)), nullptr);
        if (!box || !FrFrameIsValid(box))
            return;
        FrFramePushProc(box, UiCtlDlgProc, 0);
        for (const auto& [msg, label] : buttons)
            if (FrFrameIsValid(box))
                FrFrameSend(box, msg, FrParam(TextEncodeId(label)), 0);
    }

    // Reads the current choice, lets PvpCreateDecide judge it, and then asks a question or sends
    // the request. Without a current page or an inventory it does nothing. The replace question
    // ends this call, and its confirmation comes back with confirmed set and reads everything
    // anew.
    void Create(bool confirmed) {
        const FrHandle frame = Frame();
        const i32 page = CurrentPage();
        const u32 agent = Agent();
        const u32 inventory = PvpN().inventoryOf(agent);
        if (page < 0 || !inventory)
            return;
        const PvpSelection s = Selection();
        const FrHandle toggle = Child(frame, PVP_TOGGLE);
        // A missing or hidden toggle counts as equipping; only a visible, unchecked one turns it
        // off. The equipped item is looked up only when the new one would take its slot.
        const bool equips = !toggle || !FrFrameIsShown(toggle) || CtlBtnIsChecked(toggle);
        const u32 slot = PvpPageSlot(u32(page));
        const u32 equipped = equips && slot != PVP_NO_SLOT ? PvpN().equipped(inventory, slot) : 0;
        const PvpCreateRequest r =
            PvpCreateDecide(s, u32(page), equips, confirmed, equipped ? PvpN().itemFlags(equipped) : 0);
        if (r.action == PVP_CREATE_ASK_REPLACE) {
            // For the two questions the action value is also the id of the text that the box
            // shows.
            Ask(PVP_BOX_REPLACE, 0x95030, r.action, {{DLG_MSG_MSG_LABEL_6, PVP_TEXT_YES}, {DLG_MSG_MSG_LABEL_4, PVP_TEXT_NO}});
            return;
        }
        if (r.action == PVP_CREATE_ASK_KEPT) {
            Ask(PVP_BOX_KEPT, 0xA2030, r.action, {{DLG_MSG_MSG_LABEL_5, PVP_TEXT_OK}});
            return;
        }
        PvpN().create(inventory, s.item, r.count, r.upgrades, s.colour, r.slot, r.equip);
        // Hidden right after the request so that a second click cannot repeat it. It returns with
        // the next template event or with a change of page, selection or agent.
        if (FrFrameIsValid(frame))
            Show(frame, PVP_CREATE, false);
    }

    // Set once the unlocks are loaded and never reset.
    bool m_ready = false;
};

}  // namespace pvpitem

// ---------------------------------------------------------------- rules

bool PvpItemRequirement(const ConstItemPvpRecord& r, u32* attribute, u32* level) {
    *attribute = *level = 0;
    // The words run up to CONST_PVP_MODS_END, and a null list has no requirement. The first word
    // with the code decides: 0x27901509 has code 0x279 in bits 20 to 29, attribute 0x15 = 21 in
    // bits 8 to 17 and level 9 in the low byte. If none matches, both outputs stay 0.
    for (const u32* m = r.modifiers; m && *m != CONST_PVP_MODS_END; ++m) {
        if ((*m >> 20 & 0x3FF) == pvpitem::kRequirementCode) {
            *attribute = *m >> 8 & 0x3FF;
            *level = *m & 0xFF;
            return true;
        }
    }
    return false;
}

// An upgrade is listed if it has a file, shares a flag with the list's mask, has the lowest bit of
// its value clear, suits the profession or has none, and fits the item type. Unlocking plays no
// part here; locked upgrades get a row that is hidden.
bool PvpListsUpgrade(const ConstItemPvpUpgradeRecord& r, u32 mask, const PvpFilter& f) {
    return r.fileId && (r.flags & mask) && !(r.value & 1) &&
           (r.profession == PVP_NO_PROFESSION || r.profession == f.profession) && PvpUpgradeFits(r.itemType, f.itemType);
}

// The slot is compared through the callback, so the rule does not depend on the item client. The
// caller checks the list's mask separately.
bool PvpListsItem(const ConstItemPvpRecord& r, const PvpFilter& f, u32 (*typeSlot)(u32)) {
    return r.fileId && (r.profession == PVP_NO_PROFESSION || r.profession == f.profession) &&
           typeSlot(r.itemType) == f.slot && PvpPageListsType(f.page, r.itemType);
}

// Pure arithmetic with the origin at the bottom left and y upwards. Parts that are not wanted keep
// a zero rectangle, which PlaceIn skips.
PvpPageLayout PvpLayoutPage(float width, float height, float m, float headerHeight, bool picker, float,
                            const bool lists[3]) {
    PvpPageLayout l{};
    l.header = FrRect{0, height - headerHeight, width, height};
    const float top = std::max(0.0f, height - 2 * m);
    const float W = width, H = top;
    // Half of the width and height, less a margin, and never negative. For 400 by 300 with m = 8:
    // H = 300 - 16 = 284, hw = 200 - 8 = 192 and hh = 142 - 8 = 134. The picker then gets a tenth
    // of hh, 13.4.
    const float hw = std::max(W / 2 - m, 0.0f), hh = std::max(H / 2 - m, 0.0f);
    const bool all = lists[0] && lists[1] && lists[2];
    const float ph = picker ? 0.1f * hh : 0;
    if (picker)
        l.picker = FrRect{0, 0, hw, ph};
    if (all || picker) {
        // With the picker but not all three lists, the items take everything above it: 284 - 13.4
        // - 8 = 262.6 in the example. With all three lists they are limited to the upper half, as
        // the third list needs the lower left.
        const float h = picker && !all ? std::max(H - ph - m, 0.0f) : hh;
        l.items = FrRect{0, H - h, hw, H};
    } else {
        l.items = FrRect{0, 0, hw, H};
    }
    const u32 count = u32(lists[0]) + u32(lists[1]) + u32(lists[2]);
    u32 n = 0;
    for (u32 i = 0; i < 3; ++i) {
        if (!lists[i])
            continue;
        // Places go by the count of visible lists, not by index: if list 0 is hidden, list 1 takes
        // the upper right. A single list fills the whole right column, a second takes the lower
        // right, and a third goes below the items, above the picker if there is one.
        if (n == 0)
            l.upgrade[i] = count == 1 ? FrRect{W - hw, 0, W, H} : FrRect{W - hw, H - hh, W, H};
        else if (n == 1)
            l.upgrade[i] = FrRect{W - hw, 0, W, hh};
        else
            l.upgrade[i] = picker ? FrRect{0, ph + m, hw, std::max(hh, ph + m)} : FrRect{0, 0, hw, hh};
        ++n;
    }
    return l;
}

const PvpNeighbours* PvpDefaultNeighbours() {
    return &pvpitem::kDefaults;
}

// Passing null restores the defaults, so PvpN always has a table to return.
void PvpSetNeighbours(const PvpNeighbours* n) {
    pvpitem::g_n = n ? n : &pvpitem::kDefaults;
}

const PvpNeighbours& PvpN() {
    return *pvpitem::g_n;
}

u32 PvpEntriesMade() {
    return pvpitem::g_entriesMade;
}

// ---------------------------------------------------------------- procedures

u32 PvpItemCreateProc(const FrMessage* msg, FrParam wparam, FrParam lparam) {
    return UiCtlInstanceProc<pvpitem::Window>(msg, wparam, lparam);
}

u32 PvpItemCreatePageProc(const FrMessage* msg, FrParam wparam, FrParam lparam) {
    return UiCtlInstanceProc<pvpitem::Page>(msg, wparam, lparam);
}

u32 PvpItemListProc(const FrMessage* msg, FrParam wparam, FrParam lparam) {
    // Answered here and not passed on, so that the list gets the inset panel as its base class.
    // All other messages go to the List instance.
    if (msg->id == FR_MSG_CLASS_QUERY) {
        reinterpret_cast<FrClassQuery*>(wparam)->base = UiCtlInsetPanelProc;
        return 0;
    }
    return UiCtlInstanceProc<pvpitem::List>(msg, wparam, lparam);
}

u32 PvpItemEntryProc(const FrMessage* msg, FrParam wparam, FrParam lparam) {
    return UiCtlInstanceProc<pvpitem::ItemEntry>(msg, wparam, lparam);
}

u32 PvpUpgradeEntryProc(const FrMessage* msg, FrParam wparam, FrParam lparam) {
    return UiCtlInstanceProc<pvpitem::UpgradeEntry>(msg, wparam, lparam);
}

/*
 * Builds the ground the item window tests share: registered agent and item slots, the strings, an
 * inventory and a parent frame for the windows. Tests change the money through m_inv, either
 * silently with Money or with the matching event through SayGold and SayStorage. Settle then lets
 * pending strings arrive and paints, after which the readers such as Shown, TextOf and RectOf
 * report what a frame displays.
 */
#pragma once
// The item windows' test fixture: the control kit on the recording back
// end, an item client context with a current inventory whose money the
// tests set and broadcast, and the item windows' strings as a language row
// of their own (items_strings.tsv).
#include <gtest/gtest.h>

#include <string>

#include "Base/os/File.h"
#include "Base/rtl/Prop.h"
#include "Client/CliModule.h"
#include "Client/Item/ItCliContext.h"
#include "Client/Item/ItCliInv.h"
#include "Client/Item/ItCliMsg.h"
#include "Engine/Agent/AgWorld.h"
#include "Engine/Controls/CtlText.h"
#include "Ui/SkillsItems/Items/GmGold.h"
#include "tests/Ui/Controls/UiSkinKit.h"
#include "tests/Ui/SkillsItems/Items/ItemsStrings.h"

namespace itemskit {

using namespace uitest;

constexpr u32 kInventory = 7;

class ItemsTest : public CtlTest {
protected:
    static constexpr u32 kRow = 2;
    void SetUp() override {
        // Both slots are registered ahead of the base SetUp so that they are known while it runs;
        // the inventory can be created only after that.
        AgWorldRegisterSlot();
        ItCliRegisterSlot();
        CtlTest::SetUp();
        RegisterItemsStrings(m_archive, kRow);
        m_inv = ItCliInventoryCreate(kInventory, 0);
        m_parent = Parent();
    }
    void TearDown() override {
        CtlTest::TearDown();
        // Registering null functions undoes SetUp's registrations, so a later test in the same
        // process does not inherit them. It comes after the base TearDown, which still runs with
        // them in place.
        for (u32 slot : {AG_PROP_SLOT, u32(CLI_SLOT_ITEM)}) {
            PropRegisterCreate(slot, nullptr);
            PropRegisterDestroy(slot, nullptr);
        }
    }

    // Changes the amounts without telling anyone, so it suits money set before a window opens.
    void Money(u32 carried, u32 stored) {
        m_inv->gold = carried;
        m_inv->storageGold = stored;
    }
    void SayGold(u32 carried) {
        // The inventory is changed before the broadcast, so a listener finds the same amount there
        // as in the payload.
        m_inv->gold = carried;
        const u32 payload[2] = {kInventory, carried};
        FrMsgBroadcast(ITCLI_EVENT_GOLD, FrParam(payload), 0);
    }
    void SayStorage(u32 stored) {
        m_inv->storageGold = stored;
        const u32 payload[2] = {kInventory, stored};
        FrMsgBroadcast(ITCLI_EVENT_STORAGE_GOLD, FrParam(payload), 0);
    }
    void Settle() {
        m_layer.ready = true;
        // Ends as soon as no text is pending; the 200 rounds only keep a text that never arrives
        // from hanging the test.
        for (int i = 0; i < 200 && FrTextPendingCount(); ++i) {
            TextCacheUpdate(32);
            FrContentTick(0);
        }
        m_layer.ready = false;
        Paint();
    }

    FrHandle Display(u32 style, FrRect r = {100, 100, 400, 132}) {
        const FrHandle d = Control(m_parent, GmGoldProc, style, 0, "gold", r);
        Settle();
        return d;
    }
    static bool Visible(FrHandle f) { return f && FrFrameIsShown(f) && FrFrameIsEnabled(f); }
    static std::string TextOf(FrHandle f) {
        TArray<char16_t> t;
        CtlTextGetDisplayText(f, &t);
        std::string out;
        for (u32 i = 0; i < t.Count() && t[i]; ++i)
            out += char(t[i]);
        return out;
    }
    // The shown parts in row order: numbers, "(P)" and "(G)" for the coins.
    std::string Shown(FrHandle d) {
        // Hidden or disabled parts are left out and the rest joined by spaces: a platinum text 2
        // and a gold text 30, with both coins visible, give "2 (P) 30 (G)".
        Settle();
        std::string out;
        const struct {
            u32 id;
            const char* coin;
        } row[] = {{GM_GOLD_TEXT_PLATINUM, nullptr}, {GM_GOLD_COIN_PLATINUM, "(P)"}, {GM_GOLD_TEXT_GOLD, nullptr},
                   {GM_GOLD_COIN_GOLD, "(G)"},       {GM_GOLD_TEXT_LABEL, nullptr}};
        for (const auto& p : row) {
            const FrHandle f = FrFrameGetChild(d, p.id);
            if (!Visible(f))
                continue;
            out += out.empty() ? "" : " ";
            out += p.coin ? p.coin : TextOf(f);
        }
        return out;
    }
    static u32 Colour(FrHandle d, u32 id) {
        u32 c = 0;
        FrFrameSend(FrFrameGetChild(d, id), CTL_TEXT_MSG_GET_COLOUR, 0, FrParam(&c));
        return c;
    }
    static FrRect RectOf(FrHandle f) {
        FrPoint pos{};
        FrSize size{}, parent{};
        u32 flags = 0;
        FrFrameGetGeometry(f, &pos, &size, &parent, &flags);
        // The rectangle runs from the frame's position to position plus size; the parent size and
        // flags are fetched only because the call takes them.
        return {pos.x, pos.y, pos.x + size.width, pos.y + size.height};
    }

    ItCliInventory* m_inv = nullptr;
    FrHandle m_parent = 0;
};

}  // namespace itemskit

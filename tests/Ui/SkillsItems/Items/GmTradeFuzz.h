#pragma once
// What the trade fuzz targets share: the frame system on the recording back
// end without string files, an item context with a carried bag of items
// (some named, some stacks, some with the item data flags the windows look
// at), and a parent frame for the windows.
#include <cstdint>
#include <cstdlib>
#include <string>
#include <vector>

#include "Base/rtl/Prop.h"
#include "Client/Item/ItCliContext.h"
#include "Client/Item/ItCliInv.h"
#include "Client/Item/ItCliItem.h"
#include "Client/Item/ItCliMsg.h"
#include "Engine/Agent/AgWorld.h"
#include "Engine/Frame/FrMouse.h"
#include "Engine/Frame/FrRecord.h"
#include "Engine/Frame/FrSystem.h"
#include "Engine/Frame/FrText.h"
#include "Text/TextCache.h"
#include "Text/TextCoded.h"
#include "Ui/Pregame/UiControlServices.h"
#include "Ui/SkillsItems/Items/GmItemArt.h"
#include "tests/Base/os/FileFake.h"
#include "tests/Engine/Frame/FrGrRecorder.h"
#include "tests/FuzzReader.h"

namespace tradefuzz {

constexpr u32 kInventory = 7, kFirstItem = 10, kItems = 12;
inline FrHandle g_parent = 0;
inline ItCliInventory* g_inv = nullptr;
inline ItemClient::CBag* g_bag = nullptr;

inline u32 PlainParent(const FrMessage* m, FrParam w, FrParam l) {
    if (m->id == FR_MSG_ATTACH || m->id == FR_MSG_DETACH)
        return 0;
    return FrFrameDefProc(m, w, l);
}

inline void Start() {
    frtest::InstallRecorder();
    AgWorldRegisterSlot();
    ItCliRegisterSlot();
    TextRegisterSlot();
    PropSetContext(PropContextCreate(PROP_FLAG_INTERACTIVE));
    TextSetFileLoader([](u32) {}, TEXT_STRINGS_PER_FILE);
    static FakeFileLayer files;
    FileSetLayer(&files);
    static const std::u16string none = u"/no-such-strings-file";
    std::vector<const char16_t*> names(100, none.c_str());
    TextSetLanguageFiles(0, u32(names.size()), names.data());
    TextSetLanguage(0);
    // Item pictures as the program looks them up: a lost item draws the
    // substitute.
    UiInstallControlServices();
    // The item client's reads, with plain pictures on the recording device.
    static GmItemArtOps art = [] {
        GmItemArtOps a = GmItemArtDefaults();
        a.iconPicture = [](u32, u32, u32) { return FrGr().buildColorTexture(0xFF808080, 0); };
        return a;
    }();
    GmItemArtInstall(&art);
    g_inv = ItCliInventoryCreate(kInventory, 0);
    g_bag = ItCliBagCreate();
    ItCliBagInit(g_bag, ITCLI_BAG_CARRIED, 0, 100, 20, nullptr);
    ItCliInvAttachBag(g_inv, g_bag);
    FrScreenSetSize(1280, 1024);
    const char16_t* faces[] = {u"Body"};
    const FrFontRange ranges[] = {{0, 0xFFFF}};
    FrFontRegister(0, 0, 0, 0, 10, 10, 1, faces, ranges);
    FrFrameRecordCreate(nullptr, 0, 0, PlainParent, 0, nullptr);
    g_parent = FrFrameCreate(0, FR_STYLE_FILL_PARENT, 1, PlainParent, 0, nullptr);
    FrFrameSetRect(g_parent, {0, 0}, {1280, 1024});
    std::atexit([] {
        if (FrFrameRecord* root = FrRootRecordOrNull())
            FrFrameRecordDestroy(root);
        FrHandleReleaseDeferred();
        FrMsgShutdown();
    });
}

// The items as the input says: each present or not, named or not, in the
// bag or not, with a quantity and item data flags.
inline void Items(FuzzReader& r) {
    for (u32 i = 0; i < kItems; ++i) {
        const u32 id = kFirstItem + i, how = r.Byte();
        if (ItemClient::CItem* it = ItCliItemFind(id)) {
            if (it->holdingBag)
                ItCliInvRemoveItem(g_inv, it, it->holdingBag, it->slot);
            ItCliItemDestroy(id);
        }
        if (how % 5 == 0)
            continue;
        const u32 flags[] = {0, 0x100, 0x40000000, 0x80000};
        const ItCliBaseData base{id, 0, how & 0x40 ? 16u : 0u, 0, 0, 0, 0, flags[(how >> 2) % 4], 0};
        u32 existed = 0;
        ItCliItemSetBase(&base, &existed);
        if (how & 0x10) {
            const TextWord* name = TextEncodeId(900 + i);
            const std::vector<TextWord> words(name, name + TextCodedLen(name) + 1);
            ItCliItemSetNameData(id, 0, r.Byte(), words.data(), 0, nullptr);
            if (how & 0x80)
                ItCliItemSetCustomText(id, u"for you");
        }
        if (how & 0x20)
            ItCliInvPutItem(g_inv, ItCliItemGet(id), g_bag, i);
    }
}

inline u32 AnyItem(FuzzReader& r) {
    const u32 b = r.Byte();
    return b < 200 ? kFirstItem + b % (kItems + 2) : r.Word();
}

}  // namespace tradefuzz

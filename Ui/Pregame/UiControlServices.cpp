/*
 * Builds the table of calls the common widgets use: it starts from the defaults, swaps in this
 * interface's own entries and installs the result, then gives the URL control its opener.
 */
#include "Ui/Pregame/UiControlServices.h"

#include "Base/rtl/Log.h"
#include "Client/Item/ItCliApi.h"
#include "Client/Item/ItCliContext.h"
#include "Client/Item/ItCliItem.h"
#include "Engine/Model/CpsTex.h"
#include "Ui/Controls/UiCtlWidget.h"
#include "Ui/Controls/UiServices.h"
#include "Ui/Pregame/UiApi.h"

namespace {

// Item ids reach the icons from servers: one the client lost draws the
// substitute picture instead of ending the program.
void ItemIconRecord(u32 item, UiItemIconRecord* out) {
    *out = UiItemIconRecord{};
    // The item is looked up only when an item context exists; otherwise the record stays zeroed,
    // as for an unknown id.
    const ItemClient::CItem* it = ItCliGetContext() ? ItCliItemFind(item) : nullptr;
    if (!it) {
        LogPrintfA(2, "item icon: item %u is not known", item);
        return;
    }
    out->file = it->data.modelFileId;
    out->flags = it->data.itemFlags;
    out->dye[0] = ItCliGetItemColour(item);
    out->dye[1] = ItCliGetItemColourByte(item);
}

}  // namespace

void UiInstallControlServices() {
    // Entries not replaced below keep their default calls.
    UiServices s = *UiDefaultServices();
    s.openUrlString = UiOpenUrlText;
    s.urlIsWiki = UiUrlIsWiki;
    s.skillIconFileId = UiSkillIconFileId;
    s.itemGet = ItemIconRecord;
    s.loadUiTexture = LoadUiTexture;
    UiSetServices(&s);
    UiCtlUrlSetOpener(UiOpenUrl);
}

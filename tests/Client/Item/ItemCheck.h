#pragma once
// What must hold of an item context between messages; the first breach as
// text, empty when there is none.
#include <set>
#include <string>

#include "Client/Item/ItCliContext.h"

namespace itemtest {

inline std::string Breach(const ItCliContext* c) {
    const auto at = [](u32 id, const char* what) { return "item " + std::to_string(id) + ": " + what; };
    std::set<u32> assigned;
    for (u32 id = 0; id < c->items.Count(); ++id) {
        const ItemClient::CItem* item = c->items.Ptr()[id];
        if (!item)
            continue;
        if (item->itemId != id)
            return at(id, "stored under another id");
        if (id >= ITCLI_ITEM_ID_LIMIT)
            return at(id, "beyond the limit");
        if (item->data.modelFileId == 0 || (item->data.modelFileId & 0x80000000u))
            return at(id, "model file id");
        if (item->flags & ~(ITCLI_ASSIGNED | ITCLI_NAMED | ITCLI_HELD))
            return at(id, "flags");
        if ((item->flags & ITCLI_NAMED) != 0 != (item->data.nameData != nullptr))
            return at(id, "name data and its flag disagree");
        if (item->data.nameData && !TextIsValidCoded(item->data.nameData))
            return at(id, "name data is no coded string");
        if ((item->flags & ITCLI_NAMED) && (!item->data.nameForm1 || !item->data.nameForm2))
            return at(id, "names not composed");
        if (item->modifierCount) {
            if (!item->modifiers || item->modifierCount > ITCLI_MOD_MAX + 1 ||
                item->modifiers[item->modifierCount - 1] != ITCLI_MOD_END)
                return at(id, "modifier words");
        } else if (item->modifiers) {
            return at(id, "modifiers without count");
        }
        if (item->flags & ITCLI_ASSIGNED)
            assigned.insert(id);
    }
    std::set<u32> timed;
    for (const ItCliItemTimer* t : c->timers) {
        if (t->context != c || !timed.insert(t->itemId).second)
            return at(t->itemId, "timer");
        if (!t->IsQueued())
            return at(t->itemId, "timer not queued");
    }
    if (timed != assigned)
        return "timers and assigned items disagree";
    std::set<u32> files;
    for (const ItemClient::CFileTable::FileDef* d : c->files.files)
        if (!files.insert(d->fileId).second)
            return "file " + std::to_string(d->fileId) + " entered twice";
    if (c->files.callbackInstalled && !c->files.noticesOn)
        return "completion callback without notices";
    if (c->texts.Count() > ITCLI_TEXT_ROW_LIMIT)
        return "text rows beyond the limit";
    return {};
}

}  // namespace itemtest

#pragma once
// The item client's per-thread state, in context slot 16.
#include "Base/rtl/Array.h"
#include "Base/rtl/Hash.h"
#include "Client/Item/ItCliAssign.h"
#include "Client/Item/ItCliFileTable.h"
#include "Client/Item/ItCliItem.h"
#include "Text/ItemName.h"

struct ItCliTextCell {
    char16_t* strings[ITCLI_TEXT_STRINGS] = {};  // owned
};

struct ItCliContext {
    ItCliContext();
    ~ItCliContext();
    ItCliContext(const ItCliContext&) = delete;
    ItCliContext& operator=(const ItCliContext&) = delete;
    static void* operator new(size_t size);
    static void operator delete(void* p);

    THash<ItCliItemTimer> timers;  // by item id
    // The bag table joins here with the inventories.
    TArray<TArray<ItCliTextCell>> texts;  // rows of cells
    ItemClient::CFileTable files;
    TArray<ItemClient::CItem*> items;  // by item id
    TNodePool itemPool;
    // The inventory set and the market lists join here.
    ItemNameComposer composer;
    TArray<TextWord> composed[3];  // the composer's forms 1 to 3
};

// The calling thread's context; null on a thread without one.
ItCliContext* ItCliGetContext();

void* ItCliContextCreate();
void ItCliContextDestroy(void* context);
// Slot 16's functions, for every context made afterwards.
void ItCliRegisterSlot();
// Empties the module: every item and the file table.
void ItCliReset();

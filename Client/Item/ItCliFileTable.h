#pragma once
// The item file table: archive files the items' models need, requested from
// the file servers once each, and, while file notices are on, a game event
// 0x10000104 per waiting item when the downloads complete.
#include "Base/rtl/Array.h"
#include "Base/rtl/Hash.h"
#include "Base/rtl/List.h"

namespace ItemClient {

class CFileTable {
public:
    struct FileDef {
        u32 fileId;
        HashNode node;
        u32 delivered;
    };

    CFileTable();
    ~CFileTable();
    CFileTable(const CFileTable&) = delete;
    CFileTable& operator=(const CFileTable&) = delete;

    THash<FileDef> files;
    TNodePool pool;
    TArray<u32> compositeFiles;  // scratch
    TArray<u32> waiting;         // item ids
    u32 callbackInstalled = 0;
    u32 noticesOn = 0;
};

}  // namespace ItemClient

// Download flags of the two kinds of request.
constexpr u32 ITCLI_FILES_ITEM = 20;
constexpr u32 ITCLI_FILES_COMPOSITE = 16;

void ItCliFileTableRegister(u32 itemId, u32 count, const u32* fileIds);
void ItCliFileTableRequestComposite(u32 composite);
void ItCliFileTableClear(ItemClient::CFileTable* table);
void ItCliEnableFileNotices();
// The completion callback the table installs.
void ItCliFileTableOnDone();

#pragma once
// Conversion of the two coded chunks, shared by the parts of the bloat.
#include "Base/rtl/Array.h"
#include "Base/rtl/Types.h"

// The merge of other skeletons: the file being bloated and how to open parts.
struct ModelBloatMergeContext {
    const char16_t* name;  // the file being bloated (pseudo name or path)
    TArray<char16_t> mergedNames;  // 4008: zero-terminated names appended
    u32 mergedCount = 0;
};

// 3000 -> 4000; *wordA = header word 36 (0 when absent). False when the
// chunk failed.
bool ModelBloatGeometry(const u8* data, u32 size, TArray<u8>* out, u32* wordA);

// 3001 -> 4001 with the merge over `mergeList` (chunk 3005, may be null);
// *wordB = header word 28, `bounds` the bound records for 4007.
bool ModelBloatAnimation(const u8* data, u32 size, const u8* mergeList, u32 mergeSize,
                         ModelBloatMergeContext* merge, TArray<u8>* out, u32* wordB,
                         TArray<u8>* bounds);

#pragma once
// The text system's per-thread state, in slot 6 of the thread's context.
#include "Base/os/File.h"
#include "Base/rtl/Array.h"
#include "Base/rtl/Hash.h"
#include "Base/rtl/List.h"
#include "Text/TextCache.h"
#include "Text/TextCoded.h"
#include "Text/TextFixup.h"

constexpr u32 PROP_SLOT_TEXT = 6;
constexpr u32 TEXT_BUFFER_CHUNK = 128;
constexpr u32 TEXT_FREE_BUFFERS_KEPT = 16;

// Records come from the project allocator, so its test hooks see them.
struct TextBuffer {
    TArray<TextWord> words;
    ListLink link;
    static void* operator new(size_t size) { return MEMALLOC(u32(size), 0); }
    static void operator delete(void* p) { MemFree(p); }
};

struct TextFileBlock {
    u32 loadRequested = 0;
    u32 waitedMs = 0;
    const char16_t* name = nullptr;
    HFile file = nullptr;
    u32 row = 0;
    TextId first = 0;
    TextId end = 0;
    ListLink pendingLink;
    static void* operator new(size_t size) { return MEMALLOC(u32(size), 0); }
    static void operator delete(void* p) { MemFree(p); }
};

struct TextCacheString {
    TextId id = 0;
    u32 row = 0;
    TArray<TextDecodeRequest*> waiting;
    u8* record = nullptr;
    u32 lastUse = 0;
    u32 delivering = 0;  // waiting requests are being called; not evictable
    HashNode node;
    ListLink useLink;
    ListLink readyLink;
    static void* operator new(size_t size) { return MEMALLOC(u32(size), 0); }
    static void operator delete(void* p) { MemFree(p); }
};

struct TextCache {
    TextFileLoader loader = nullptr;
    u32 perFile = 0;
    TList<TextCacheString> ready;
    THash<TextCacheString> table;
    TList<TextCacheString> useOrder;
    TArray<TextFileBlock*> blocks[TEXT_LANGUAGE_ROWS];
    bool rowSet[TEXT_LANGUAGE_ROWS] = {};
    TList<TextFileBlock> pending;
    u32 clock = 0;
    TextStringReadyFn deliver = nullptr;
};

struct TextFixupToken;
struct TextDecodeRequest;

// One segment of a coded string being substituted, and its arguments.
struct TextSegInfo {
    u32 begin, end;  // words, the separator included; end: the word after it
    TextId id;
    u64 key;
    i32 parent;
    u32 hasChild;  // number of segments directly inside its nested arguments
    u32 replaced;
    u32 replacedChildren;
};
struct TextArgInfo {
    i32 owner;
    u32 code;
    u32 begin, end;  // literal characters or nested content, without the 1
    u64 value;
};

struct TextDecodeState {
    TList<TextDecodeRequest> free;
    TList<TextDecodeRequest> active;
    THash<TextDecodeRequest> table;
    TArray<u32> ids;
    TArray<u8> raw;
    TArray<char16_t> tmpl;
    TArray<char16_t> fixupIn;
    TArray<TextSegInfo> segs;
    TArray<TextArgInfo> args;
    TArray<i32> open, sep, nest;
};

struct TextContext {
    u32 handedOutCount = 0;
    TList<TextBuffer> handedOut;
    u32 freeCount = 0;
    TList<TextBuffer> free;
    // The parse in progress, for the diagnostic dump.
    struct {
        const TextWord* start = nullptr;
        const TextWord* end = nullptr;
        bool substituting = false;
        TextId substId = 0;
        const char16_t* substTemplate = nullptr;
        u32 substLen = 0;
    } parse;
    TextCache cache;
    TextDecodeState decode;
    TArray<TextFixupToken> fixupTokens;
    u32 playerGender = 0;
    u32 language = 0;
    u32 encryptedCount = 0;
    const u32* encryptedBits = nullptr;

    static void* operator new(size_t size) { return MEMALLOC(u32(size), 0); }
    static void operator delete(void* p) { MemFree(p); }
};

// The calling thread's context; fatal when the thread has none.
TextContext* TextGetContext();
TextBuffer* TextBufferTake(TextContext* ctx);
void TextCacheInit(TextCache* cache);
void TextCacheDestroy(TextCache* cache);
void TextDecodeInit(TextContext* ctx);
void TextDecodeDestroy(TextContext* ctx);

#pragma once
// The text system's per-thread state, in slot 6 of the thread's context.
#include "Base/rtl/Array.h"
#include "Base/rtl/List.h"
#include "Text/TextCoded.h"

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

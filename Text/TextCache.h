#pragma once
// The string cache: language string files of the asset archive, loaded as
// decodes need their strings and freed a minute after their last use.
#include "Base/rtl/Types.h"
#include "Text/TextCoded.h"

constexpr u32 TEXT_LANGUAGE_ROWS = 18;  // rows 0..17
constexpr u32 TEXT_FILES_PER_ROW = 99;
constexpr u32 TEXT_STRINGS_PER_FILE = 1024;
constexpr u32 TEXT_CACHE_IDLE_MS = 60000;
constexpr u32 TEXT_CACHE_EVICT_MAX = 128;
constexpr u32 TEXT_RECORD_HEADER = 6;

// A string record: size (header included), base, width, reserved, payload.
#pragma pack(push, 1)
struct TextRecordHeader {
    u16 size;
    u16 base;
    u8 width;
    u8 reserved;
};
#pragma pack(pop)
static_assert(sizeof(TextRecordHeader) == TEXT_RECORD_HEADER);

struct TextDecodeRequest;
// Takes an archive file id and has it fetched.
using TextFileLoader = void (*)(u32 fileId);
// Receives each ready string once per time the request waited on it.
using TextStringReadyFn = void (*)(TextDecodeRequest* request, TextId id, const u8* record);

void TextSetFileLoader(TextFileLoader loader, u32 stringsPerFile);
void TextSetLanguageFiles(u32 row, u32 count, const char16_t* const* names);
void TextCacheRequest(u32 row, TextId id, TextDecodeRequest* request);
void TextCacheUpdate(u32 elapsedMs);
// Where ready strings go; the decoder installs itself. Tests record.
void TextCacheSetReadyHandler(TextStringReadyFn ready);

// Registers the loader and the files of every language row, in the order
// the files are wanted.
void TextLanguageSetup(TextFileLoader loader);

// For tests and diagnostics.
u32 TextCacheStringCount();
bool TextCacheHasRecord(u32 row, TextId id);
u32 TextCacheRowFileCount(u32 row);

// The generated language file table and enciphered-id bits.
constexpr u32 CONST_TEXT_ENCRYPTED_COUNT = 100267;
const char16_t* const* ConstTextFiles(u32 row, u32* count);
const u32* ConstTextEncryptedBits();

#pragma once
// Decoding coded strings to display text, asynchronously: the strings a
// coded string names are loaded in the current language, substituted
// (nested ones first) and fixed up; then the callback gets the text.
#include "Text/TextCache.h"
#include "Text/TextCoded.h"

// `text` is valid during the call only.
using TextDecodeFn = void (*)(void* data, const char16_t* text);

// May call back before it returns, when every string is cached.
TextDecodeRequest* TextDecodeAsync(const TextWord* coded, TextDecodeFn callback, void* data);
// Requests started with this pair never call back.
void TextDecodeCancel(TextDecodeFn callback, void* data);
// The string cache hands each ready string over here.
void TextDecodeStringReady(TextDecodeRequest* request, TextId id, const u8* record);

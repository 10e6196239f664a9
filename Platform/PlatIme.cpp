/*
 * Answers input-method queries from one of two sources, chosen by whether s_script is set at the
 * time of the call. With a script, queries read its fields and commands add lines to its told log.
 * Without one, composition calls go to the display functions declared in PlatInput.h, the layout
 * comes from the locale, and services the display lacks get a fixed answer. Composition and
 * candidate bytes go through CopyOut, so a caller can ask for the size first and fetch the data
 * second.
 */
#include "Platform/PlatIme.h"

#include <cstdlib>
#include <cstring>

#include "Platform/PlatInput.h"
#include "Platform/PlatWindowInternal.h"

namespace {

// Read through directly, without a copy: a script must stay alive while installed, and a change to
// its fields shows in the next answer.
PlatImeScript* s_script = nullptr;

// A null buffer or zero size asks for the full length; otherwise the result is the number of bytes
// copied. With 10 bytes of data and a size of 6 it returns 6, so a cut shows only against the
// length asked for earlier. No terminator is added.
int32_t CopyOut(const void* data, uint32_t bytes, void* buffer, uint32_t size) {
    if (!buffer || size == 0)
        return int32_t(bytes);
    const uint32_t n = bytes < size ? bytes : size;
    // An empty container may give a null data pointer, which memcpy must not receive even for zero
    // bytes.
    if (n)
        std::memcpy(buffer, data, n);
    return int32_t(n);
}

// Uses s_script unchecked, so callers test it first.
void Tell(const std::string& what) {
    s_script->told.push_back(what);
}

// The display has no keyboard layouts: the locale's language stands in,
// with the layout ids of the usual input method of each.
uint32_t LayoutOfLocale() {
    const char* names[] = {"LC_ALL", "LC_CTYPE", "LANG"};
    const char* lang = nullptr;
    for (const char* n : names) {
        lang = std::getenv(n);
        // An empty variable counts as unset and the next one is tried. If LANG is empty too, no
        // prefix below matches and the default layout results.
        if (lang && *lang)
            break;
    }
    if (!lang)
        return 0x04090409;
    const std::string l(lang);
    // rfind from position 0 can match only at the start, so this is a prefix test: "ko_KR.UTF-8"
    // passes.
    if (l.rfind("ko", 0) == 0)
        return 0xE0010412;
    if (l.rfind("ja", 0) == 0)
        return 0xE0010411;
    if (l.rfind("zh_TW", 0) == 0 || l.rfind("zh_HK", 0) == 0)
        return 0xE0080404;
    if (l.rfind("zh_CN", 0) == 0 || l.rfind("zh_SG", 0) == 0)
        return 0xE0010804;
    // Also reached by a bare "zh", since Chinese is told apart by region only.
    return 0x04090409;
}

}  // namespace

void PlatImeUseScript(PlatImeScript* script) {
    s_script = script;
}

PlatImeScript* PlatImeCurrentScript() {
    return s_script;
}

std::vector<uint8_t> PlatImeCandidateBlock(const std::vector<std::u16string>& items,
                                           uint32_t selection, uint32_t pageStart,
                                           uint32_t pageSize) {
    const uint32_t count = uint32_t(items.size());
    // Header, then one offset per item, then the strings with terminators. For "a" and "bc" that
    // is 24 + 8 + 4 + 6 = 42 bytes.
    uint32_t size = 24 + 4 * count;
    for (const auto& s : items)
        size += uint32_t(s.size() + 1) * 2;
    std::vector<uint8_t> out(size);
    const uint32_t head[6] = {size, 1, count, selection, pageStart, pageSize};
    std::memcpy(out.data(), head, sizeof head);
    uint32_t at = 24 + 4 * count;
    for (uint32_t i = 0; i < count; ++i) {
        // Offsets count from the start of the block: 32 and 36 for "a" and "bc".
        std::memcpy(out.data() + 24 + 4 * i, &at, 4);
        std::memcpy(out.data() + at, items[i].c_str(), (items[i].size() + 1) * 2);
        at += uint32_t(items[i].size() + 1) * 2;
    }
    return out;
}

uintptr_t PlatImeContextOpen(PlatWnd /*wnd*/) {
    if (s_script)
        return s_script->contextFails ? 0 : 1;
    return 1;
}

void PlatImeContextClose(PlatWnd /*wnd*/, uintptr_t /*context*/) {}

void PlatImeAssociate(PlatWnd wnd, bool own) {
    // A script only records the change; the display's composition state is left alone.
    if (s_script) {
        s_script->associated = own;
        Tell(own ? "associate own" : "associate none");
        return;
    }
    // Typed characters keep coming without the input method: only an open
    // composition goes.
    if (own)
        PlatImeSetOpen(true);
    PlatImeTakeCompositions(wnd, own);
}

int32_t PlatImeGetComposition(uintptr_t /*context*/, uint32_t what, void* buffer, uint32_t size) {
    if (!s_script) {
        // The cursor is the return value itself, so buffer and size play no part.
        if (what == PLAT_IME_CURSORPOS)
            return int32_t(PlatImeCursor());
        std::u16string s;
        if (what == PLAT_IME_COMPSTR)
            s = PlatImeComposition();
        else if (what == PLAT_IME_RESULTSTR)
            s = PlatImeResult();
        else
            return 0;
        // Lengths are in bytes, two per UTF-16 unit: three units give 6. Attributes and clauses
        // have already returned 0 above, whereas a script answers them and gives -1 for an unknown
        // query.
        return CopyOut(s.data(), uint32_t(s.size() * 2), buffer, size);
    }
    switch (what) {
    case PLAT_IME_COMPSTR:
        return CopyOut(s_script->composition.data(), uint32_t(s_script->composition.size() * 2),
                       buffer, size);
    case PLAT_IME_RESULTSTR:
        return CopyOut(s_script->result.data(), uint32_t(s_script->result.size() * 2), buffer, size);
    case PLAT_IME_CURSORPOS: return int32_t(s_script->cursor);
    case PLAT_IME_COMPATTR:
        return CopyOut(s_script->attributes.data(), uint32_t(s_script->attributes.size()), buffer, size);
    case PLAT_IME_COMPCLAUSE:
        return CopyOut(s_script->clauses.data(), uint32_t(s_script->clauses.size()), buffer, size);
    default: return -1;
    }
}

uint32_t PlatImeGetCandidateList(uintptr_t /*context*/, uint32_t /*index*/, void* buffer,
                                 uint32_t size) {
    if (!s_script)
        return 0;  // the display keeps its candidates to itself
    return uint32_t(CopyOut(s_script->candidates.data(), uint32_t(s_script->candidates.size()),
                            buffer, size));
}

bool PlatImeGetOpenStatus(uintptr_t /*context*/) {
    return s_script ? s_script->open : PlatImeIsOpen();
}

bool PlatImeGetConversionStatus(uintptr_t /*context*/, uint32_t* conversion, uint32_t* sentence) {
    *conversion = s_script ? s_script->conversion : PLAT_IME_CMODE_NATIVE;
    *sentence = 0;
    // Succeeds in both modes and writes both outputs unchecked, so neither pointer may be null.
    return true;
}

bool PlatImeNotify(uintptr_t /*context*/, uint32_t action, uint32_t index, uint32_t value) {
    if (s_script) {
        Tell("notify " + std::to_string(action) + " " + std::to_string(index) + " " +
             std::to_string(value));
        return true;
    }
    PlatWnd wnd = PlatFocusedWindow();
    if (action == PLAT_IME_NI_COMPOSITIONSTR && index == PLAT_IME_CPS_COMPLETE)
        PlatImeComplete(wnd);
    else if (action == PLAT_IME_NI_COMPOSITIONSTR && index == PLAT_IME_CPS_CANCEL)
        PlatImeCancel(wnd);
    // Other actions, such as selecting a candidate, are accepted here without any effect.
    return true;
}

uint32_t PlatImeKeyboardLayout() {
    return s_script ? s_script->layout : LayoutOfLocale();
}

std::string PlatImeFileName(uint32_t /*layout*/) {
    return s_script ? s_script->fileName : std::string();
}

uint32_t PlatImeFileVersion(const std::string& file, uint32_t* version) {
    *version = 0;
    // The file must match the script's own non-empty name and a version must be set; otherwise
    // *version stays 0.
    if (!s_script || file.empty() || file != s_script->fileName || !s_script->fileVersion)
        return 0;
    *version = s_script->fileVersion;
    return s_script->versionBlockSize;
}

bool PlatImeHasReadingFunction(uint32_t /*layout*/) {
    return s_script && s_script->hasReadingFunction;
}

uint32_t PlatImeGetReading(uintptr_t /*context*/, char16_t* buffer, uint32_t capacity,
                           uint32_t* cursor, bool* vertical) {
    // On this return cursor and vertical are not written, so callers must not read them unless
    // they set them beforehand.
    if (!s_script || !s_script->hasReadingFunction)
        return 0;
    *cursor = s_script->readingCursor;
    *vertical = s_script->readingVertical;
    const uint32_t n = uint32_t(s_script->reading.size());
    if (buffer)
        std::memcpy(buffer, s_script->reading.data(), (n < capacity ? n : capacity) * 2);
    // Unlike CopyOut, this is the full count even when the copy was cut: 5 units with a capacity
    // of 3 copies 3 and returns 5.
    return n;
}

void PlatImeShowReadingWindow(uintptr_t /*context*/, bool show) {
    if (s_script)
        Tell(show ? "reading window shown" : "reading window hidden");
}

uint32_t PlatImeVirtualKey(PlatWnd /*wnd*/) {
    return s_script ? s_script->virtualKey : 0;
}

uint32_t PlatImeHideToolbar() {
    if (s_script)
        Tell("toolbar hidden");
    // A fixed state for the caller to hand back to PlatImeRestoreToolbar, which only logs it.
    return 1;
}

void PlatImeRestoreToolbar(uint32_t state) {
    if (s_script)
        Tell("toolbar restored " + std::to_string(state));
}

void PlatImeSetCandidateBox(PlatWnd wnd, int32_t left, int32_t top, int32_t right, int32_t bottom) {
    if (s_script) {
        Tell("box " + std::to_string(left) + " " + std::to_string(top) + " " +
             std::to_string(right) + " " + std::to_string(bottom));
        return;
    }
    PlatImeSetCandidateRect(wnd, PlatRect{left, top, right, bottom});
}

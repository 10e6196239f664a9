/*
 * Keeps one UTF-16 string for the process behind a mutex; setting null stores empty text, and
 * getting returns a copy made under the lock.
 */
#include "Platform/PlatClipboard.h"

#include <mutex>

namespace {
std::mutex s_lock;
std::u16string* s_text = nullptr;  // never freed: read during late shutdown too
}  // namespace

bool PlatClipboardSetText(const char16_t* text) {
    std::lock_guard<std::mutex> guard(s_lock);
    if (!s_text)
        s_text = new std::u16string;
    *s_text = text ? text : u"";
    return true;
}

std::u16string PlatClipboardGetText() {
    std::lock_guard<std::mutex> guard(s_lock);
    return s_text ? *s_text : std::u16string();
}

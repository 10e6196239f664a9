/*
 * Masks chat text in two passes: the compiled filter at the given level, then a word list read
 * from a file on first use. s_words holds the words back to back, and a non-zero count is the sign
 * that loading was tried.
 */
#include "Client/Chat/CtFilter.h"

#include "Base/os/File.h"
#include "Base/rtl/Array.h"
#include "Base/rtl/Assert.h"
#include "Base/rtl/Log.h"
#include "Base/rtl/Profile.h"
#include "Base/rtl/Str.h"
#include "Net/Login/Gc.h"
#include "Text/TextChatFilter.h"

namespace {

// Empty: not loaded yet.
TArray<char16_t> s_words;

void Append(const char16_t* word) {
    for (const char16_t* p = word; *p; ++p)
        s_words.Push(*p);
    s_words.Push(0);
}

void Load() {
    s_words.SetChunk(128);
    char16_t name[FILE_NAME_CHARS];
    FileIdToName(CT_FILTER_MOTD_FILE, name);
    HFile file = FileOpen(name, FILE_READ, nullptr);
    u32 size = 0;
    const char16_t* text = file ? FileLockText(file, &size) : nullptr;
    HProfile profile = ProfileCreate();
    if (!text) {
        LogPrintfA(1, "Failed to load message of the day file.");
    } else {
        ProfileParse(profile, text, size / u32(sizeof(char16_t)));
        FileUnlock(file, text);
        HProfKeyEnum keys = ProfileEnumKeys(profile, u"ChatFilter");
        // An empty key would end the list early; it masks nothing anyway.
        while (const char16_t* key = ProfileKeyEnumNext(keys))
            if (*key)
                Append(key);
        ProfileClose(keys);
    }
    ProfileClose(profile);
    HandleCloseSafe(file);
    // Pushed even when the file could not be read: the count becomes 1, so later calls do not try
    // again until CtFilterUnload.
    s_words.Push(0);
}

}  // namespace

void CtFilterText(char16_t* text, u32 level) {
    ASSERT(text);
    if (level == 0)
        return;
    // While the state is not 0, loading is left to a later call and only the compiled filter runs.
    if (!s_words.Count() && GcGetMotdState() == 0)
        Load();
    ConstFilterChatApply(text, level);
    if (!s_words.Count())
        return;
    // The words ab and cd are stored as a b 0 c d 0 0: steps of 3 lead from 0 to 3 to 6, the empty
    // word that ends the loop.
    for (const char16_t* word = s_words.Ptr(); *word; word += StrLenW(word) + 1) {
        char16_t* at = const_cast<char16_t*>(StrFindIW(text, word));
        if (!at)
            continue;
        for (u32 i = 0, n = StrLenW(word); i < n; ++i)
            at[i] = u'-';
    }
}

bool CtFilterIsLoaded() {
    return s_words.Count() != 0;
}

const char16_t* CtFilterWords() {
    return s_words.Count() ? s_words.Ptr() : u"";
}

void CtFilterUnload() {
    s_words.Free();
}

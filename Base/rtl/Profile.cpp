/*
 * Holds settings as sections of keys, each key with an indexed list of text values, and reads and
 * writes them as INI-like text. ProfileAddFile only decodes and queues a file; the queue is parsed
 * when Get or the section enumerator next needs the data. Parse stores through Set, so later text
 * replaces earlier values slot by slot. Getters share RawValue, and ProfileWriteText quotes values
 * so that Parse can read them back. Enumerators hold a reference to the profile they walk.
 */
#include "Base/rtl/Profile.h"

#include <cstddef>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "Base/rtl/Hash.h"
#include "Base/rtl/Log.h"
#include "Base/rtl/Str.h"
#include "Base/rtl/TextDecode.h"
#include "Platform/PlatPatch.h"

namespace {

constexpr char16_t BOM = 0xFEFF;

// Owns its name and value strings. An entry in values is null when a higher index was set before
// it.
struct ProfKey {
    char16_t* name = nullptr;
    TArray<char16_t*> values;
    HashNode node;
};

struct ProfSection {
    char16_t* name = nullptr;
    THash<ProfKey> keys{u32(offsetof(ProfKey, node)), 8};
    HashNode node;
};

// Records come from MemAlloc with the constructor run by hand, so they must go through
// DeleteRecord and not through delete.
template <class T>
T* NewRecord() {
    return new (MEMALLOC(sizeof(T), 0)) T;
}

template <class T>
void DeleteRecord(T* r) {
    r->~T();
    MemFree(r);
}

// Hash and comparison must agree on which names are equal, so insertions have to use StrHashIW as
// well or the record would not be found again.
template <class T>
T* FindNamed(const THash<T>& hash, const char16_t* name) {
    return hash.Find(StrHashIW(name), [name](const T* e) { return StrCmpIW(e->name, name) == 0; });
}

class ProfileObject : public RefObject {
public:
    THash<ProfSection> sections{u32(offsetof(ProfSection, node)), 8};
    std::vector<std::u16string> pending;  // texts added but not yet parsed

    ~ProfileObject() override {
        while (ProfSection* s = sections.Head()) {
            while (ProfKey* k = s->keys.Head()) {
                // The hash links live inside the record, so it is unlinked before its memory goes.
                // The values may hold nulls, which MemFree accepts.
                s->keys.Remove(k);
                for (char16_t* v : k->values)
                    MemFree(v);
                MemFree(k->name);
                DeleteRecord(k);
            }
            sections.Remove(s);
            MemFree(s->name);
            DeleteRecord(s);
        }
    }

    // Returns null for a missing section unless create is set. The spelling used at creation is
    // the one kept and later written out.
    ProfSection* Section(const char16_t* name, bool create) {
        ProfSection* s = FindNamed(sections, name);
        if (!s && create) {
            s = NewRecord<ProfSection>();
            s->name = StrDupW(name);
            sections.Add(s, StrHashIW(name));
        }
        return s;
    }

    ProfKey* Key(const char16_t* section, const char16_t* name, bool create) {
        ProfSection* s = Section(section, create);
        if (!s)
            return nullptr;
        ProfKey* k = FindNamed(s->keys, name);
        if (!k && create) {
            k = NewRecord<ProfKey>();
            k->name = StrDupW(name);
            s->keys.Add(k, StrHashIW(name));
        }
        return k;
    }

    void Set(const char16_t* section, const char16_t* key, const char16_t* value, u32 index) {
        ProfKey* k = Key(section, key, true);
        // Fills the gap up to index with nulls: setting index 2 on a new key leaves null, null,
        // value. Replacing a value frees the old string, so pointers handed out earlier for that
        // slot end here.
        while (k->values.Count() <= index)
            k->values.Push(nullptr);
        MemFree(k->values[index]);
        k->values[index] = StrDupW(value);
    }

    void Parse(const char16_t* text, size_t length);

    void LoadPending() {
        // Parsing cannot add files, but take the list first all the same.
        std::vector<std::u16string> texts;
        // The swap empties the queue, so each text is parsed once, in the order added.
        texts.swap(pending);
        for (const std::u16string& t : texts)
            Parse(t.data(), t.size());
    }
};

// One class serves both kinds of enumeration. started with a null current means the end was
// reached. The section pointer lasts as long as the reference to the profile, because sections are
// freed only in the profile's destructor.
class ProfEnum : public RefObject {
public:
    ProfileObject* profile;
    ProfSection* section = nullptr;  // for key enumerations; null when missing
    bool keys;
    bool started = false;
    void* current = nullptr;

    ProfEnum(ProfileObject* p, bool overKeys) : profile(p), keys(overKeys) { p->AddRef(); }
    ~ProfEnum() override { profile->Release(); }
};

// The usual way from a handle to its data: it parses queued files first, so callers see their
// contents. ProfileAddFile looks the handle up itself to avoid that parse.
ProfileObject* Get(HProfile h) {
    ASSERT(h && StrCmpA(h->typeName, "HProfile") == 0);
    auto* p = static_cast<ProfileObject*>(HandleLookup(h, 0));
    p->LoadPending();
    return p;
}

// Both enumerations store the same class, so the type name is what tells a section handle from a
// key handle.
ProfEnum* GetEnum(HandleRecord* h, const char* type) {
    ASSERT(h && StrCmpA(h->typeName, type) == 0);
    return static_cast<ProfEnum*>(HandleLookup(h, 0));
}

bool IsBlank(char16_t c) {
    return c == u' ' || c == u'\t' || c == u'\r' || c == u'\n';
}

bool IsLineEnd(char16_t c) {
    return c == u'\r' || c == u'\n';
}

// A character-by-character state machine that needs a byte-order mark in front; without it nothing
// is stored. For a = 1, "x, y" ; note it stores 1 at index 0 and x, y at index 1, and skips the
// note.
void ProfileObject::Parse(const char16_t* s, size_t n) {
    if (n == 0 || s[0] != BOM) {
        LogPrintfW(2, u"Profile: Invalid unicode file");
        return;
    }
    enum { LINE, COMMENT, SECTION, KEY, VALUES } state = LINE;
    std::u16string section, name, key, value;
    size_t keep = 0;  // value length without trailing blanks (quoted ones stay)
    bool quoted = false;
    u32 index = 0;
    char16_t prev = BOM;
    // Cuts the value back to keep, which drops unquoted trailing blanks, then moves on to the next
    // index.
    auto store = [&] {
        value.resize(keep);
        Set(section.c_str(), key.c_str(), value.c_str(), index++);
        value.clear();
        keep = 0;
    };
    for (size_t i = 1; i < n; prev = s[i], ++i) {
        char16_t c = s[i];
        // A semicolon opens a comment only at the start of the text or after a blank, so a;b stays
        // one value.
        bool commentStart = c == u';' && (IsBlank(prev) || prev == BOM);
        switch (state) {
        case LINE:
            if (commentStart) {
                state = COMMENT;
            } else if (c == u'[') {
                name.clear();
                state = SECTION;
            } else if (!IsBlank(c)) {
                key.assign(1, c);
                state = KEY;
            }
            break;
        case COMMENT:
            if (IsLineEnd(c))
                state = LINE;
            break;
        case SECTION:
            if (c == u']' || IsLineEnd(c)) {
                // The section is created even if no key follows, so it can be enumerated and
                // saved. A line end closes a header that has no bracket.
                Section(name.c_str(), true);
                section = name;
                state = LINE;
            } else {
                name += c;
            }
            break;
        case KEY:
            if (commentStart) {
                state = COMMENT;
            } else if (IsLineEnd(c)) {
                // A line without an equals sign leaves nothing behind, since a key is created only
                // when a value is stored.
                state = LINE;
            } else if (c == u'=') {
                while (!key.empty() && IsBlank(key.back()))
                    key.pop_back();
                // Each key line counts from 0 again, so repeating a key overwrites its first
                // values; values beyond the new list stay.
                index = 0;
                value.clear();
                keep = 0;
                quoted = false;
                state = VALUES;
            } else {
                key += c;
            }
            break;
        case VALUES:
            if (c == u'"') {
                quoted = !quoted;
            } else if (quoted) {
                // Inside quotes commas, semicolons and line feeds are ordinary text, and only
                // carriage returns are dropped. Moving keep along protects trailing blanks here.
                if (c != u'\r') {
                    value += c;
                    keep = value.size();
                }
            } else if (c == u',') {
                // A comma stores even an empty value, so a=,2 puts 2 at index 1. The end of a line
                // stores only a non-empty one, so a=1, yields a single value.
                store();
            } else if (IsLineEnd(c) || commentStart) {
                if (!value.empty())
                    store();
                state = commentStart ? COMMENT : LINE;
            } else if (IsBlank(c)) {
                // Leading blanks are skipped. Later ones are added without moving keep, so they
                // survive only if more text follows.
                if (!value.empty())
                    value += c;
            } else {
                value += c;
                keep = value.size();
            }
            break;
        }
    }
    // The last line may have no line end, so its value is stored here.
    if (state == VALUES && !value.empty())
        store();
}

// A value that would not read back as it stands is written in quotes. A
// double quote cannot be stored at all (it only toggles quoting), so it is
// left out rather than left to swallow the lines after it.
void AppendValue(TArray<char16_t>* out, const char16_t* v) {
    // A gap writes nothing between its commas, which keeps the values after it at their index.
    if (!v)
        return;
    u32 n = StrLenW(v);
    bool quote = n > 0 && (IsBlank(v[0]) || IsBlank(v[n - 1]));
    // A leading semicolon needs no quotes: it will follow an equals sign or a comma, which is not
    // a blank, and so cannot open a comment.
    for (u32 i = 0; i < n && !quote; ++i)
        quote = v[i] == u',' || v[i] == u'"' || IsLineEnd(v[i]) || (v[i] == u';' && i > 0 && IsBlank(v[i - 1]));
    if (quote)
        out->Push(u'"');
    for (u32 i = 0; i < n; ++i) {
        if (v[i] != u'"')
            out->Push(v[i]);
    }
    if (quote)
        out->Push(u'"');
}

void AppendText(TArray<char16_t>* out, const char16_t* s) {
    for (; *s; ++s)
        out->Push(*s);
}

std::string PathToUtf8(const char16_t* path) {
    std::string s(StrUtf8MaxBytes(path), '\0');
    s.resize(StrWideToUtf8(s.data(), path, u32(s.size())));
    return s;
}

// Text with a byte-order mark from the bytes of a file: UTF-16 in either
// byte order, UTF-8, or 8-bit text (Latin-1 when it is not UTF-8).
std::u16string DecodeText(const std::string& bytes) {
    auto b = [&](size_t i) { return u8(bytes[i]); };
    // The mark is put in front whatever the encoding, because Parse refuses text without it. An
    // empty file thus becomes a lone mark and parses to nothing, without a warning.
    std::u16string out(1, BOM);
    size_t n = bytes.size();
    if (n >= 2 && ((b(0) == 0xFF && b(1) == 0xFE) || (b(0) == 0xFE && b(1) == 0xFF))) {
        bool swapped = b(0) == 0xFE;
        // Bytes FE FF 00 41 are swapped and give 0x0041, the letter A. An odd byte at the end is
        // ignored.
        for (size_t i = 2; i + 1 < n; i += 2)
            out += char16_t(swapped ? (b(i) << 8 | b(i + 1)) : (b(i + 1) << 8 | b(i)));
        return out;
    }
    size_t skip = (n >= 3 && b(0) == 0xEF && b(1) == 0xBB && b(2) == 0xBF) ? 3 : 0;
    return out + TextBytesToWide(bytes.data() + skip, n - skip);
}

const char16_t* RawValue(ProfileObject* p, const char16_t* section, const char16_t* key, u32 index) {
    ASSERT(section && key);
    ProfKey* k = p->Key(section, key, false);
    if (!k || index >= k->values.Count())
        return nullptr;
    const char16_t* v = k->values[index];
    // An empty value counts as missing, so getters return their default for it as they do for a
    // gap.
    return v && v[0] ? v : nullptr;
}

bool OnlyBlanksLeft(const char16_t* s) {
    for (; *s; ++s) {
        if (!(*s == u' ' || (*s >= u'\t' && *s <= u'\r')))
            return false;
    }
    return true;
}

// The converter reports through end where it stopped. No progress means no number: warning and
// default. A stop after 12 in 12abc still returns 12, with a milder warning. A missing value
// returns the default without logging.
template <class T, class Convert>
T GetNumber(HProfile profile, const char16_t* section, const char16_t* key, T def, u32 index, const char16_t* kind,
            Convert convert) {
    ProfileObject* p = Get(profile);
    const char16_t* v = RawValue(p, section, key, index);
    if (!v)
        return def;
    const char16_t* end = v;
    T value = convert(v, &end);
    if (end == v) {
        LogPrintfW(2, u"The profile string [%s]:%s:'%s' is not a valid %s.", section, key, v, kind);
        return def;
    }
    if (!OnlyBlanksLeft(end))
        LogPrintfW(1, u"The profile string [%s]:%s:'%s' contains trailing non-whitespace characters.", section, key, v);
    return value;
}

}  // namespace

HProfile ProfileCreate() {
    return HandleCreate(new ProfileObject, "HProfile", 0, nullptr, nullptr);
}

void ProfileClose(HandleRecord* handle) {
    HandleClose(handle);
}

// Returns 0 only when the file cannot be read. Bad content goes unnoticed here, as parsing waits
// for the first access.
int ProfileAddFile(HProfile profile, const char16_t* path) {
    ASSERT(path);
    ASSERT(profile && StrCmpA(profile->typeName, "HProfile") == 0);
    auto* p = static_cast<ProfileObject*>(HandleLookup(profile, 0));
    // Read without stream exceptions: a folder or an unreadable file is just no file.
    std::vector<uint8_t> raw;
    if (PlatFileReadWhole(PathToUtf8(path).c_str(), &raw) != 0)
        return 0;
    p->pending.push_back(DecodeText(std::string(raw.begin(), raw.end())));
    return 1;
}

int ProfileSave(HProfile profile, const char16_t* path) {
    ASSERT(path);
    TArray<char16_t> text;
    // The text is complete before the file is opened, because opening truncates it.
    ProfileWriteText(profile, &text);
    std::ofstream out(PathToUtf8(path), std::ios::binary | std::ios::trunc);
    if (!out)
        return 0;
    std::string bytes;
    bytes.reserve(text.Count() * 2);
    for (char16_t c : text) {
        // Low byte first, so the mark is written as FF FE, the order DecodeText reads unswapped.
        bytes += char(c & 0xFF);
        bytes += char(c >> 8);
    }
    out.write(bytes.data(), std::streamsize(bytes.size()));
    // Closing flushes the buffer, so the result must be tested after it to catch a failed last
    // write.
    out.close();
    return out.good() ? 1 : 0;
}

void ProfileParse(HProfile profile, const char16_t* text, u32 length) {
    ASSERT(text || length == 0);
    // Get parses queued files first, so this text overrides them.
    Get(profile)->Parse(text, length);
}

// Appends to out without clearing it, so the mark comes first only if out was empty. Comments from
// parsed files are not kept and do not reappear.
void ProfileWriteText(HProfile profile, TArray<char16_t>* out) {
    ProfileObject* p = Get(profile);
    out->Reserve(65536);
    out->Push(BOM);
    for (ProfSection* s : p->sections) {
        out->Push(u'[');
        AppendText(out, s->name);
        AppendText(out, u"]\r\n");
        for (ProfKey* k : s->keys) {
            AppendText(out, k->name);
            out->Push(u'=');
            for (u32 i = 0; i < k->values.Count(); ++i) {
                if (i)
                    out->Push(u',');
                AppendValue(out, k->values[i]);
            }
            AppendText(out, u"\r\n");
        }
        AppendText(out, u"\r\n");
    }
}

void ProfileSetString(HProfile profile, const char16_t* section, const char16_t* key, const char16_t* value, u32 index) {
    ASSERT(section && key && value);
    Get(profile)->Set(section, key, value, index);
}

void ProfileSetUInt(HProfile profile, const char16_t* section, const char16_t* key, u32 value, u32 index) {
    // The largest value, 4294967295, has ten digits and fits with its terminator.
    char16_t text[16];
    StrPrintfW(text, 16, u"%u", value);
    ProfileSetString(profile, section, key, text, index);
}

// The text belongs to the profile and lasts until that value is replaced or the profile is
// destroyed; def is returned as passed.
const char16_t* ProfileGetString(HProfile profile, const char16_t* section, const char16_t* key, const char16_t* def,
                                 u32 index) {
    const char16_t* v = RawValue(Get(profile), section, key, index);
    return v ? v : def;
}

i32 ProfileGetInt(HProfile profile, const char16_t* section, const char16_t* key, i32 def, u32 index) {
    return GetNumber<i32>(profile, section, key, def, index, u"integer",
                          [](const char16_t* s, const char16_t** end) { return StrToIntAutoW(s, end); });
}

u32 ProfileGetUInt(HProfile profile, const char16_t* section, const char16_t* key, u32 def, u32 index) {
    return GetNumber<u32>(profile, section, key, def, index, u"unsigned integer",
                          [](const char16_t* s, const char16_t** end) { return StrToIntW(s, end, 0); });
}

float ProfileGetFloat(HProfile profile, const char16_t* section, const char16_t* key, float def, u32 index) {
    return GetNumber<float>(profile, section, key, def, index, u"float",
                            [](const char16_t* s, const char16_t** end) { return float(StrToFloatW(s, end)); });
}

HProfSectionEnum ProfileEnumSections(HProfile profile) {
    return HandleCreate(new ProfEnum(Get(profile), false), "HProfSectionEnum", 0, nullptr, nullptr);
}

// Gives null at the end and from then on, even if sections are added afterwards.
const char16_t* ProfileSectionEnumNext(HProfSectionEnum e) {
    ProfEnum* en = GetEnum(e, "HProfSectionEnum");
    if (en->started && !en->current)
        return nullptr;
    // Files may have been added since the last call; their new sections can still turn up in this
    // walk.
    en->profile->LoadPending();
    auto* next = en->started ? en->profile->sections.Next(static_cast<ProfSection*>(en->current))
                             : en->profile->sections.Head();
    en->started = true;
    en->current = next;
    return next ? next->name : nullptr;
}

HProfKeyEnum ProfileEnumKeys(HProfile profile, const char16_t* section) {
    ASSERT(section);
    ProfileObject* p = Get(profile);
    auto* en = new ProfEnum(p, true);
    // A missing section is not an error: the enumeration simply ends at its first call, and stays
    // empty even if the section is created later.
    en->section = p->Section(section, false);
    return HandleCreate(en, "HProfKeyEnum", 0, nullptr, nullptr);
}

// Unlike the section walk, this does not parse files queued since the enumeration began; their
// keys appear once another call has loaded them.
const char16_t* ProfileKeyEnumNext(HProfKeyEnum e) {
    ProfEnum* en = GetEnum(e, "HProfKeyEnum");
    if (!en->section || (en->started && !en->current))
        return nullptr;
    auto* next = en->started ? en->section->keys.Next(static_cast<ProfKey*>(en->current)) : en->section->keys.Head();
    en->started = true;
    en->current = next;
    return next ? next->name : nullptr;
}

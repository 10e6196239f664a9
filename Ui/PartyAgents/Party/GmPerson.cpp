/*
 * Keeps a list of persons, each found by its kind and a key compared without regard to case, with
 * two texts and a countdown. GmPersonCreate must come first; apart from GmPersonExists, the other
 * calls assert that the list is there. Setting either text makes a missing entry, GmPersonTick
 * runs the time down, and GmPersonDestroy empties the list before freeing it.
 */
#include "Ui/PartyAgents/Party/GmPerson.h"

#include <cstddef>

#include "Base/rtl/Array.h"
#include "Base/rtl/Assert.h"
#include "Base/rtl/List.h"
#include "Base/rtl/Str.h"

namespace {

constexpr u32 kNameChunk = 128;

struct Person {
    ListLink link;
    u32 kind;
    float remaining;
    TArray<char16_t> key, friendName, guildName;  // each terminated
};

TList<Person>* s_list = nullptr;

TList<Person>& List() {
    ASSERT_MSG(s_list, "GmPerson: no person list");
    return *s_list;
}

void Store(TArray<char16_t>& to, const char16_t* text) {
    ASSERT_MSG(text, "GmPerson: null name");
    // The count includes the terminator: a three-letter name stores 4 characters.
    const u32 n = StrLenW(text) + 1;
    to.SetChunk(kNameChunk);
    to.SetCount(n);
    for (u32 i = 0; i < n; ++i)
        to[i] = text[i];
}

Person* Find(u32 kind, const char16_t* key) {
    ASSERT_MSG(key, "GmPerson: null name");
    for (Person* p : List())
        if (p->kind == kind && StrCmpIW(p->key.Ptr(), key) == 0)
            return p;
    return nullptr;
}

Person* FindOrMake(u32 kind, const char16_t* key) {
    TList<Person>& list = List();
    if (Person* p = Find(kind, key))
        return p;
    ASSERT_MSG(kind <= 1, "GmPerson: kind");
    auto* p = new Person{};
    p->kind = kind;
    // Set only when the entry is made; a later text for the same person does not extend the time.
    p->remaining = GM_PERSON_SECONDS;
    Store(p->key, key);
    // Both texts start as terminated empty strings, so a view can be read even if only one was
    // ever set.
    Store(p->friendName, u"");
    Store(p->guildName, u"");
    list.InsertTail(p);
    return p;
}

void Drop(Person* p) {
    List().Unlink(p);
    delete p;
}

}  // namespace

void GmPersonCreate() {
    ASSERT_MSG(!s_list, "GmPerson: a second person list");
    s_list = new TList<Person>;
    // The list links through a member of Person, so it needs the offset before the first insert.
    s_list->SetLinkOffset(i32(offsetof(Person, link)));
}

bool GmPersonExists() {
    return s_list != nullptr;
}

void GmPersonSetFirstText(u32 kind, const char16_t* friendName, const char16_t* key) {
    ASSERT_MSG(friendName, "GmPerson: null name");
    Store(FindOrMake(kind, key)->friendName, friendName);
}

void GmPersonSetSecondText(u32 kind, const char16_t* guildName, const char16_t* key) {
    ASSERT_MSG(guildName, "GmPerson: null name");
    Store(FindOrMake(kind, key)->guildName, guildName);
}

void GmPersonTick(float seconds) {
    for (Person* p : List()) {
        p->remaining -= seconds;
        // Not above 0, or not a number after a broken clock: gone.
        if (!(p->remaining > 0.0f))
            Drop(p);
    }
}

void GmPersonReset() {
    while (Person* p = List().Head())
        Drop(p);
}

void GmPersonDestroy() {
    GmPersonReset();
    delete s_list;
    s_list = nullptr;
}

// The view borrows the entry's own text, so its pointers must not be kept after the entry is
// dropped or its text is set again.
bool GmPersonFind(u32 kind, const char16_t* key, GmPersonView* out) {
    const Person* p = Find(kind, key);
    if (!p)
        return false;
    *out = GmPersonView{p->remaining, p->key.Ptr(), p->friendName.Ptr(), p->guildName.Ptr()};
    return true;
}

u32 GmPersonCount() {
    u32 n = 0;
    for (Person* p : List()) {
        (void)p;
        ++n;
    }
    return n;
}

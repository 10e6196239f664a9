/*
 * Fills a table of neighbour functions with lambdas that answer from a test's own data and write
 * down each request as a short string. The lambdas reach that data through one static pointer, so
 * one Fake can be in use at a time. A test sets the data fields, calls the chat code, then reads
 * and empties the lists with Take. Coded texts are compared in the printable form that Words
 * gives, and completion lists are brought to the same form. NameEvents works separately, catching
 * list broadcasts with a subscribed frame.
 */
#pragma once
// Shared by the chat-client tests: stand-ins for the chat client's
// neighbours that record what it asks for (chat lines, sounds, logins,
// handler registrations, decodes), a scripted clock, and names for the
// completion list. Installed on construction, the defaults restored and the
// chat state stopped at the end.
#include <cstring>
#include <string>
#include <vector>

#include "App/Evt.h"
#include "Base/os/File.h"
#include "Base/os/OsPath.h"
#include "Base/rtl/Str.h"
#include "Base/rtl/Time.h"
#include "Client/ChatApi/CtApi.h"
#include "Client/Chat/FriendTable.h"
#include "Client/Guild/GuCli.h"
#include "Client/Party/PyCli.h"
#include "Engine/Frame/FrRecord.h"
#include "Net/Login/Gc.h"
#include "tests/Client/Chat/ChatTestKit.h"

namespace cttest {

using chattest::Lines;
using chattest::Words;

inline std::string Utf8(const std::u16string& s) {
    return OsWideToUtf8(s.c_str());
}

// The stand-in decoder: the segments of a coded string as "<words>", and
// text id 2 as a line feed.
inline std::u16string FakeDecode(const TextWord* coded) {
    // Cuts the string at each separator word and compares every segment with text id 2, without
    // its closing 0. The segments A, 2, 2, B thus give "<A>", two line feeds and "<B>".
    const TextWord* feed = TextEncodeId(2);
    const std::vector<TextWord> lineEnd(feed, feed + TextCodedLen(feed));
    std::u16string out;
    std::vector<TextWord> segment;
    auto flush = [&] {
        if (segment == lineEnd) {
            out += u'\n';
        } else {
            std::vector<TextWord> z(segment);
            // Words needs a terminated string, and the segment was collected without a 0.
            z.push_back(0);
            const std::string w = "<" + Words(z.data()) + ">";
            out += std::u16string(w.begin(), w.end());
        }
        segment.clear();
    };
    for (const TextWord* w = coded; *w; ++w) {
        if (*w == TEXT_WORD_SEPARATOR)
            flush();
        else
            segment.push_back(*w);
    }
    // No separator follows the last segment, so it is written here; an empty input still gives one
    // pair of brackets.
    flush();
    return out;
}

struct Fake {
    // The table holds plain function pointers, so its lambdas cannot capture and find their object
    // here.
    static inline Fake* s_on;

    Lines posts;     // "chat CH <words>"
    Lines sounds;    // "NAME flags"
    Lines logins;    // "login NEWAUTH"
    Lines handlers;  // "+post", "-post"
    std::vector<std::u16string> decoded;
    // When true, decode calls back before it returns. When false, the request is copied to
    // pendingDecodes and no callback is made.
    bool decodeNow = true;
    std::vector<std::vector<TextWord>> pendingDecodes;

    std::u16string own;
    bool haveOwn = false;
    u32 ownPlayer = 1;
    std::vector<PyCliPlayerEntry> party;
    std::vector<std::pair<u32, std::u16string>> playerNames;
    std::vector<GuCliMember> guild;
    bool observing = false;
    u32 newauth = 0;
    std::vector<GcNotice> records;
    std::u16string documents;
    u32 flags[16] = {};
    // The clock in milliseconds; it moves only when a test changes it.
    u32 now = 1000000;

    CtNeighbours n{};

    Fake() {
        s_on = this;
        // Starting from the defaults keeps the real function for every entry not replaced below.
        n = *CtDefaultNeighbours();
        // Null means that there is no name yet, which is different from an empty one.
        n.ownName = []() -> const char16_t* { return s_on->haveOwn ? s_on->own.c_str() : nullptr; };
        n.ownPlayer = []() { return s_on->ownPlayer; };
        n.partyPlayerCount = []() { return u32(s_on->party.size()); };
        n.partyPlayer = [](u32 i) -> const PyCliPlayerEntry* {
            return i < s_on->party.size() ? &s_on->party[i] : nullptr;
        };
        n.playerName = [](u32 player) -> const char16_t* {
            for (const auto& [p, name] : s_on->playerNames)
                if (p == player)
                    return name.c_str();
            return nullptr;
        };
        // Encodes with text id 8 and slot 7, the same form that Names builds, so the two compare
        // equal.
        n.playerCodedName = [](u32 player) -> const TextWord* {
            for (const auto& [p, name] : s_on->playerNames)
                if (p == player)
                    return TextEncodeIdArgs(8, {TextArgStr(7, name.c_str())});
            return nullptr;
        };
        // The position is the caller's cursor: it moves past the member returned and stays where
        // it is at the end.
        n.nextGuildMember = [](u32* position) -> const GuCliMember* {
            return *position < s_on->guild.size() ? &s_on->guild[(*position)++] : nullptr;
        };
        n.isObserving = []() -> u32 { return s_on->observing; };
        // The file name is turned back into its number, so a test can compare it with a constant
        // such as CT_WHISPER_SOUND_FILE.
        n.playSound = [](const char16_t* name, u32 flags) {
            s_on->sounds.push_back(std::to_string(FileNameToId(name)) + " " + std::to_string(flags));
        };
        n.requestLogin = [](u32 newauth) { s_on->logins.push_back("login " + std::to_string(newauth)); };
        n.newauth = []() { return s_on->newauth; };
        n.findStoredRecord = [](const u8 key[16], GcNotice* out) -> u32 {
            for (const GcNotice& r : s_on->records)
                if (std::memcmp(r.id, key, 16) == 0) {
                    *out = r;
                    return 1;
                }
            return 0;
        };
        n.documentsFolder = [](char16_t* out, u32 size) { StrCopyW(out, s_on->documents.c_str(), size); };
        n.decode = [](const TextWord* coded, TextDecodeFn callback, void* data) {
            if (!s_on->decodeNow) {
                // Copies the words with their closing 0, as the caller's buffer need not outlive
                // the call.
                s_on->pendingDecodes.emplace_back(coded, coded + TextCodedLen(coded) + 1);
                return;
            }
            const std::u16string text = FakeDecode(coded);
            s_on->decoded.push_back(text);
            callback(data, text.c_str());
        };
        n.postText = [](u32 channel, const TextWord* coded) {
            s_on->posts.push_back("chat " + std::to_string(channel) + " " + Words(coded));
        };
        n.flag = [](u32 index) -> u32 { return index < 16 ? s_on->flags[index] : 0; };
        n.registerPost = [](EvtHandler h, i32 priority) {
            // Gives "+log", "+edit" or "+?" by handler; a priority other than 0 is added, so 5
            // gives "+log 5".
            s_on->handlers.push_back(h == CtChatLogOnPost ? "+log" : h == CtChatEditOnPost ? "+edit" : "+?");
            if (priority)
                s_on->handlers.back() += " " + std::to_string(priority);
        };
        n.unregisterPost = [](EvtHandler h) {
            s_on->handlers.push_back(h == CtChatLogOnPost ? "-log" : h == CtChatEditOnPost ? "-edit" : "-?");
        };
        CtSetNeighbours(&n);
        TimeSetSources([]() { return s_on->now; }, nullptr);
    }
    ~Fake() {
        CtChatEditDisableNames();
        CtChatStop();
        CtSetNeighbours(nullptr);
        TimeSetSources(nullptr, nullptr);
        s_on = nullptr;
    }
    // Adding a member can move the vector, so pointers that nextGuildMember returned earlier must
    // not be used afterwards.
    void Member(const std::u16string& name, const std::u16string& second, u32 online) {
        GuCliMember m{};
        StrCopyW(m.name, name.c_str(), GUCLI_NAME_CHARS);
        StrCopyW(m.secondName, second.c_str(), GUCLI_NAME_CHARS);
        m.valueX = online;
        guild.push_back(m);
    }
    // Swaps the list with an empty one, so the next check sees only what was recorded after this
    // call.
    template <class T>
    static Lines Take(T& v) {
        T out;
        out.swap(v);
        return out;
    }
};

// The completion list as the words of its entries, and one entry as the
// list holds a name.
inline Lines NameList(const TArray<TextWord>& words) {
    Lines out;
    // The entries lie one after another, each closed by a 0. Entries of 3 and 5 words start at 0
    // and 4, and the count is 10.
    for (u32 at = 0; at < words.Count();) {
        const TextWord* coded = words.Ptr() + at;
        out.push_back(Words(coded));
        at += TextCodedLen(coded) + 1;
    }
    return out;
}
inline Lines Names(std::initializer_list<const char16_t*> names) {
    Lines out;
    for (const char16_t* name : names)
        out.push_back(Words(TextEncodeIdArgs(8, {TextArgStr(7, name)})));
    return out;
}

// Records the completion-list broadcasts.
struct NameEvents {
    static inline std::vector<Lines>* s_seen;
    std::vector<Lines> seen;
    static u32 Proc(const FrMessage* m, FrParam w, FrParam l) {
        // The null check lets messages that arrive during teardown pass to the default procedure.
        if (s_seen && m->id == CT_EVENT_NAMES) {
            // What receivers copy is what was sent.
            TArray<TextWord> copy;
            CtChatEditCopyNames(&copy);
            const Lines sent = NameList(*reinterpret_cast<const TArray<TextWord>*>(w));
            // A mismatch is stored as an entry of its own, so it shows up in the test's comparison
            // of the lists.
            s_seen->push_back(NameList(copy) == sent ? sent : Lines{"copy differs"});
            return 0;
        }
        return FrFrameDefProc(m, w, l);
    }
    NameEvents() {
        s_seen = &seen;
        FrFrameRecordCreate(nullptr, 0, 0, Proc, 0, nullptr);
        FrFrameSubscribe(FrFrameCreate(0, 0, 1, Proc, 0, nullptr), CT_EVENT_NAMES);
    }
    ~NameEvents() {
        // Cleared before the frames are destroyed, so that Proc no longer writes to the vector.
        s_seen = nullptr;
        if (FrFrameRecord* r = FrRootRecordOrNull())
            FrFrameRecordDestroy(r);
        FrHandleReleaseDeferred();
        FrMsgShutdown();
        FrFormShutdown();
    }
    size_t Count() const { return seen.size(); }
};

}  // namespace cttest

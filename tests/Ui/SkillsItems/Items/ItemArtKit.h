/*
 * Answers the questions of the item art code from one shared fake instead of the real client,
 * tables and archive. ItemArtTest clears the fake and installs FakeArtOps for each test; the test
 * then fills in items, agents and files, and the installed functions look them up as windows ask.
 * What was asked is left in calls and pictures for the test to check. LineText reads back the text
 * a markup line ends up showing.
 */
#pragma once
// The item tooltips' and icons' fixture: the item windows' kit with the
// item client, tables, agent view and archive answered by a fake that holds
// a few items and records what the composer was asked.
#include <map>
#include <set>
#include <string>
#include <vector>

#include "Engine/Controls/CtlTextMl.h"
#include "Ui/SkillsItems/Items/GmItemArt.h"
#include "tests/Ui/SkillsItems/Items/ItemsKit.h"

namespace itemskit {

// Tests fill this by position, so a change in the field order changes the meaning of their
// initialisers.
struct FakeItem {
    u32 quantity;
    u32 inventory;  // 0: none holds it
    u32 file;
    u32 flags;
    TextId name;
    bool described;
};

struct ArtFake {
    std::map<u32, FakeItem> items;
    std::map<u32, u32> agents;  // inventory -> agent
    std::set<u32> characters;
    std::set<u32> held;  // files the archive holds
    std::map<u32, u32> tableFiles;  // competitive item -> file
    struct Call {
        u32 item, quantity, owner;
    };
    // One entry for each text asked for, in order. The two lookups by index store the index in
    // item, with quantity and owner 0.
    std::vector<Call> calls;
    u32 pictures = 0;
};

inline ArtFake& Fake() {
    static ArtFake f;
    return f;
}

// An unknown id fails the test but still returns a zeroed item, so the caller can run on and the
// failure names the id.
inline const FakeItem& FakeItemOf(u32 item) {
    const auto it = Fake().items.find(item);
    if (it == Fake().items.end()) {
        ADD_FAILURE() << "no item " << item;
        static const FakeItem none{};
        return none;
    }
    return it->second;
}

inline const GmItemArtOps& FakeArtOps() {
    // The functions are matched to the fields of GmItemArtOps by position alone, so they must stay
    // in its order.
    static const GmItemArtOps ops = {
        [](u32 item, u32, u32 quantity, u32 owner, const TextWord** title, const TextWord** description) {
            // Recorded before the lookup, so a request for an unknown item is in the list too.
            Fake().calls.push_back({item, quantity, owner});
            const FakeItem& f = FakeItemOf(item);
            *title = TextEncodeId(f.name);
            *description = f.described ? TextEncodeId(900) : nullptr;
        },
        [](u32 index, u32, const TextWord** title, const TextWord** description) {
            Fake().calls.push_back({index, 0, 0});
            *title = TextEncodeId(900);
            *description = nullptr;
        },
        [](u32 index, u32, const TextWord** title, const TextWord** description) {
            Fake().calls.push_back({index, 0, 0});
            *title = TextEncodeId(901);
            *description = nullptr;
        },
        [](u32 item, u32) { return TextEncodeId(FakeItemOf(item).name); },
        [](u32 item) { return FakeItemOf(item).quantity; },
        [](u32 item) { return FakeItemOf(item).inventory; },
        [](u32 inventory) -> u32 {
            const auto it = Fake().agents.find(inventory);
            return it == Fake().agents.end() ? 0 : it->second;
        },
        [](u32 agent) -> u32 { return Fake().characters.count(agent) ? 1 : 0; },
        [](u32 agent) { return agent + 22; },
        [](u32 k, TextId* name, u32* flags) {
            *name = 901;
            *flags = k & 1;
        },
        [](u32, u32, u32) {
            ++Fake().pictures;
            return FrGr().buildColorTexture(0xFF336699, 0);
        },
        [](u32 kind, u32 id, u32* file, u32* flags) {
            *file = *flags = 0;
            // Kind 0 looks among the items and other kinds in tableFiles. An id missing from
            // tableFiles is no failure: file and flags stay 0.
            if (kind == 0) {
                *file = FakeItemOf(id).file;
                *flags = FakeItemOf(id).flags;
            } else if (const auto it = Fake().tableFiles.find(id); it != Fake().tableFiles.end()) {
                *file = it->second;
            }
        },
        [](u32 file) { return file + 1000; },
        [](u32 file) -> u32 { return Fake().held.count(file) ? 1 : 0; },
    };
    return ops;
}

class ItemArtTest : public ItemsTest {
protected:
    void SetUp() override {
        ItemsTest::SetUp();
        // The fake is static and outlives a test, so the last test's items and counts are cleared
        // here.
        Fake() = ArtFake{};
        GmItemArtInstall(&FakeArtOps());
    }
    void TearDown() override {
        // Frames go first, while the fake still answers; the table is taken out last.
        FrFrameDestroy(m_parent);
        ItemsTest::TearDown();
        GmItemArtInstall(nullptr);
    }
    // What a markup line shows once its strings are in.
    std::string LineText(FrHandle line) {
        m_layer.ready = true;
        // A fixed number of rounds, because markup text decodes on its own and the pending count
        // that ends Settle's loop early does not tell when it is done.
        for (int i = 0; i < 50; ++i) {
            TextCacheUpdate(32);
            FrContentTick(0);
        }
        m_layer.ready = false;
        Settle();
        TArray<char16_t> t;
        // One zero character makes the buffer an empty string, should the line give no answer.
        t.SetCount(1);
        t[0] = 0;
        FrFrameSend(line, CTLTEXTML_MSG_GET_DISPLAY, 0, FrParam(&t));
        std::string out;
        for (u32 i = 0; i < t.Count() && t[i]; ++i)
            out += char(t[i]);
        return out;
    }
};

}  // namespace itemskit

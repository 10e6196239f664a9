/*
 * Feeds the guide from one global record, hw, that tests change directly. SetUp starts the frame
 * system, puts the built string files into the fake archive, resets hw and installs the readers
 * before the guide's context is created. Groups then pull quests, maps, guilds and skills through
 * those readers, while notifications that reach the parent are logged in notes. TearDown removes
 * the frames first, then the context, then the readers.
 */
#pragma once
// The help guide's fixture: the control kit's frame system with the guide's
// texts in language 0 (ids up to the professions' names) and scripted
// client readers.
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "Base/os/OsUrl.h"
#include "Ui/Game/GmHelpGuide.h"
#include "tests/Engine/Controls/CtlTestKit.h"

namespace gmhelptest {

using namespace ctltest;

// The defaults describe a client with no player, no map and empty lists. Quests and names are
// served in the order they stand here, so a test can show that the guide does the sorting.
struct HelpWorld {
    std::vector<std::pair<u32, std::vector<TextWord>>> quests;  // id, coded label
    u32 namedIds = 0;
    u32 map = 0, instanceType = 0;
    std::vector<std::u16string> guilds, invites;
    u32 player = 0, primary = 0, secondary = 0;
    u32 bar[8] = {};
};
inline HelpWorld hw;

// Cursor readers move on by one per value and leave the cursor alone at the end. Pointers they
// return lead into hw, so hw must not change while the guide still uses them.
inline const GmHelpGuideNeighbours* HelpScripted() {
    static const GmHelpGuideNeighbours n = {
        [](u32* cursor) { return *cursor < hw.quests.size() ? hw.quests[(*cursor)++].first : 0xFFFFFFFFu; },
        [](u32 quest) -> const char16_t* {
            for (const auto& q : hw.quests)
                if (q.first == quest)
                    return reinterpret_cast<const char16_t*>(q.second.data());
            return nullptr;
        },
        [](u32* cursor) { return *cursor < hw.namedIds ? (*cursor)++ : 0xFFFFFFFFu; },
        [] { return hw.map; },
        [] { return hw.instanceType; },
        [](u32* cursor) -> const char16_t* {
            return *cursor < hw.guilds.size() ? hw.guilds[(*cursor)++].c_str() : nullptr;
        },
        [](u32* cursor) -> const char16_t* {
            return *cursor < hw.invites.size() ? hw.invites[(*cursor)++].c_str() : nullptr;
        },
        [] { return hw.player; },
        [](u32) { return hw.primary; },
        [](u32) { return hw.secondary; },
        [](u32, u32 slot) { return slot < 8 ? hw.bar[slot] : 0u; },
    };
    return &n;
}

class HelpTest : public CtlTest {
protected:
    static constexpr u32 kFiles = 80;
    static constexpr u32 kFirstFile = 0x4D000;

    void SetUp() override {
        StartFramesAndText();
        const char16_t* names[kFiles];
        for (u32 file = 0; file < kFiles; ++file) {
            std::string path = TL_TEST_BUILD_DIR;
            path += "/tests/Ui/Game/help_strings/0/";
            path += std::to_string(file);
            path += ".bin";
            std::ifstream in(path, std::ios::binary);
            // A file that was not built just leaves its stream out. Its name is still entered
            // below, so file n stays at position n of the language table.
            if (in.good())
                FakeFileLayer::Archive(FileGetVolume(m_archive))->streams[{kFirstFile + file, 0}] =
                    std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
            FileIdToName(kFirstFile + file, m_helpFiles[file]);
            names[file] = m_helpFiles[file];
        }
        TextSetLanguageFiles(0, kFiles, names);
        TextSetLanguage(0);
        // Returning no value lets the message go on to its usual handling, so logging does not
        // alter what the parent does. Codes below the class range are not logged.
        OnMessage(0, [this](const FrMessage* m, FrParam w, FrParam) -> std::optional<u32> {
            if (m->id == FR_MSG_CHILD_NOTIFY) {
                auto* n = reinterpret_cast<const FrNotifyRecord*>(w);
                if (n->code >= FR_NOTIFY_CLASS_FIRST)
                    notes.push_back(Name(n->sender) + std::to_string(n->code) + "=" + std::to_string(n->first));
            }
            return std::nullopt;
        });
        OsUrlSetLanguage(0);  // the links' addresses
        hw = HelpWorld{};
        GmHelpGuideSetNeighbours(HelpScripted());
        GmHelpGuideContextCreate();
        parent = Parent();
    }
    void TearDown() override {
        // Frames go while the context and readers they use still exist.
        FrFrameDestroy(parent);
        FrContentTick(0);
        GmHelpGuideContextDestroy();
        GmHelpGuideSetNeighbours(nullptr);
        CtlTest::TearDown();
    }
    // The result owns its words, including the closing zero that TextCodedLen leaves out, so it
    // does not depend on the encoder's buffer.
    static std::vector<TextWord> Lit(const std::u16string& s) {
        const TextWord* t = TextEncodeIdArgs(20, {TextArgStr(7, s.c_str())});
        std::vector<TextWord> v(t, t + TextCodedLen(t));
        v.push_back(0);
        return v;
    }

    FrHandle parent = 0;

private:
    // Members, because the language table is given pointers to these names.
    char16_t m_helpFiles[kFiles][FILE_NAME_CHARS];
};

}  // namespace gmhelptest

#pragma once
// The HUD notices' fixture: the control kit's frame system with the notices'
// texts in language 0 (text 20 wraps a literal), scripted neighbours that
// record sounds and chat lines, and the items added to real frame queues.
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "tests/Ui/MapGuildPanels/WorldMap/GmMapWindowKit.h"
#include "Base/os/OsUrl.h"
#include "Base/rtl/Handle.h"
#include "Engine/Frame/FrGraphics.h"
#include "Text/TextCoded.h"
#include "Ui/Controls/UiCtlMissionImage.h"
#include "Ui/Controls/UiFrameQueue.h"
#include "Ui/Game/GmHud.h"
#include "tests/Engine/Controls/CtlTestKit.h"
#include "tests/Ui/SkillsItems/Skills/SkIconKit.h"

namespace gmhudtest {

using namespace ctltest;

constexpr TextId kLiteral = 20;
constexpr u32 kStringFiles = 59;
constexpr u32 kFirstFile = 0x4B000;

using Words = std::vector<TextWord>;

inline Words Copy(const TextWord* coded) {
    Words w(coded, coded + TextCodedLen(coded));
    w.push_back(0);
    return w;
}
// A literal text as coded words, terminator included.
inline Words Lit(const std::u16string& s) {
    return Copy(TextEncodeIdArgs(kLiteral, {TextArgStr(7, s.c_str())}));
}

struct Fakes {
    std::vector<std::pair<Words, u32>> stored;  // the character client's lines
    std::vector<u32> sounds;
    u32 slots[8] = {};
    std::vector<u32> goodImages;
    std::vector<u32> images;  // asked
    std::vector<std::pair<u32, Words>> chat;
};
inline Fakes g;

inline HGrMaterial FakeMaterial(u32 fileId) {
    g.images.push_back(fileId);
    for (u32 ok : g.goodImages)
        if (ok == fileId)
            return FrGr().buildColorMaterial(0xFF00FF00u, 0);
    return nullptr;
}

inline const GmHudNeighbours* Scripted() {
    static GmHudNeighbours n;
    n = *GmHudDefaultNeighbours();
    n.nextBlurbLine = [](u32* cursor, const char16_t** text, u32* flags) -> u32 {
        if (*cursor >= g.stored.size())
            return 0;
        const auto& e = g.stored[(*cursor)++];
        *text = reinterpret_cast<const char16_t*>(e.first.data());
        *flags = e.second;
        return 1;
    };
    n.playUiSound = [](u32 file) { g.sounds.push_back(file); };
    n.skillbarSkill = [](u32 slot) { return slot < 8 ? g.slots[slot] : 0u; };
    n.imageMaterial = FakeMaterial;
    n.itemMaterial = FakeMaterial;
    n.postChat = [](u32 channel, const TextWord* coded) { g.chat.emplace_back(channel, Copy(coded)); };
    n.skillTypeText = [](u32) { return TextEncodeIdArgs(kLiteral, {TextArgStr(7, u"Type")}); };
    return &n;
}

class HudTest : public CtlTest {
protected:
    // The map window the view opens reads a scripted map.
    gmmapwindowkit::MapWindowScope mapWindow;

    // The control kit's set-up with the notices' strings in place of its
    // labels: a language row is registered once.
    void SetUp() override {
        StartFramesAndText();
        const char16_t* names[kStringFiles];
        for (u32 file = 0; file < kStringFiles; ++file) {
            // Appended in steps: one long expression draws a false bounds warning at -O2.
            std::string path = TL_TEST_BUILD_DIR;
            path += "/tests/Ui/Game/hud_strings/0/";
            path += std::to_string(file);
            path += ".bin";
            std::ifstream in(path, std::ios::binary);
            if (in.good())
                FakeFileLayer::Archive(FileGetVolume(m_archive))->streams[{kFirstFile + file, 0}] =
                    std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
            FileIdToName(kFirstFile + file, m_files[file]);
            names[file] = m_files[file];
        }
        TextSetLanguageFiles(0, kStringFiles, names);
        TextSetLanguage(0);
        OnMessage(0, [this](const FrMessage* m, FrParam w, FrParam) -> std::optional<u32> {
            if (m->id != FR_MSG_CHILD_NOTIFY)
                return std::nullopt;
            auto* n = reinterpret_cast<const FrNotifyRecord*>(w);
            if (n->code < FR_NOTIFY_CLASS_FIRST)
                return std::nullopt;
            notes.push_back(Name(n->sender) + std::to_string(n->code));
            if (onNotify)
                onNotify(n);
            return std::nullopt;
        });
        g = Fakes{};
        GmHudSetNeighbours(Scripted());
        skkit::Install();  // the hint's and the unlock notice's skill icons
        OsUrlSetLanguage(0);  // the help links, set whatever ran before
        UiMissionImageSetRequester([](u32, const u32*, u32) {});
        UiFrameQueueSetSequence(0);
        parent = Parent();
    }
    void TearDown() override {
        FrFrameDestroy(parent);
        FrContentTick(0);
        GmHudSetNeighbours(nullptr);
        UiMissionImageSetRequester(nullptr);
        CtlTest::TearDown();
        skkit::Remove();
    }

public:
    FrHandle Queue(u32 priority = 0) {
        return FrFrameCreate(parent, 0, 0, UiFrameQueueProc, priority, nullptr);
    }
    FrHandle Add(FrHandle queue, FrMsgProc proc, FrParam param, u32 id = 0) {
        const UiPlacementChild c{0, id, proc, param};
        return FrFrameSend(queue, UI_QUEUE_MSG_ADD, FrParam(&c), 0);
    }
    // A parent that answers the items' question with `answer` and logs
    // their other notifications.
    FrHandle FakeQueue(u32* answer) {
        onNotify = [answer](const FrNotifyRecord* n) {
            if (n->code == UI_QUEUE_IS_ACTIVE && n->first)
                *reinterpret_cast<u32*>(n->first) = *answer;
        };
        return Parent(parent);
    }
    static void Tick(float seconds) {
        FrTimerTickAll(seconds);
        FrContentTick(seconds);
    }

    FrHandle parent = 0;

private:
    char16_t m_files[kStringFiles][FILE_NAME_CHARS];
};

}  // namespace gmhudtest

#pragma once
// Fixture of the control tests: the frame test kit's root, the recording
// graphics back end, a font of ten units a character and ten a line, label
// strings in languages 0 and 1, scripted mouse and keys, and the log of
// the notifications that reach parent frames of class A.
#include <fstream>
#include <iterator>
#include <map>
#include <set>
#include <string>
#include <vector>

#include "Base/rtl/Prop.h"
#include "Base/rtl/Rand.h"
#include "Engine/Frame/FrKey.h"
#include "Engine/Frame/FrMouse.h"
#include "Engine/Frame/FrText.h"
#include "Text/TextCache.h"
#include "Text/TextDecode.h"
#include "tests/Base/os/FileFake.h"
#include "tests/Engine/Frame/FrGrRecorder.h"
#include "tests/Engine/Frame/FrTestKit.h"

namespace ctltest {

using namespace frtest;
using Log = std::vector<std::string>;

// Text ids of the listing: "_Save"/"_Keep", "ab"/"cd", "apple"/"pear tree".
constexpr TextId kSave = 10, kAb = 11, kApple = 12;
constexpr u32 kFiles[2] = {0x48000, 0x48001};  // file 0 of rows 0 and 1

constexpr u32 kKeyEnter = 20, kKeySpace = 21, kKeyTab = 22;
constexpr u32 kModAlt = 1, kModCtrl = 2, kModShift = 4;

inline void NoLoader(u32) {}

// Holds string files back until the test lets them through.
class GatedLayer : public FakeFileLayer {
public:
    bool ready = false;
    bool StreamIsReady(FileArchiveVolume*, u32, u32) override { return ready; }
};

inline std::string Narrow(const char16_t* s) {
    std::string out;
    for (; s && *s; ++s)
        out += char(*s);
    return out;
}

// The frame system with a font of ten units a character and ten a line, an
// archive on the gated file layer and the text slot in an interactive
// context; for fixtures that bring their own strings.
class TextFrameTest : public FrameTest {
protected:
    void StartFramesAndText() {
        InstallRecorder();
        FrameTest::SetUp();
        K().logging = false;
        FrScreenSetSize(1600, 1200);  // one unit per pixel
        FrRectRelayoutPass();
        const char16_t* faces[] = {u"Body"};
        const FrFontRange ranges[] = {{0, 0xFFFF}};
        FrFontRegister(0, 0, 0, 0, 10, 10, 1, faces, ranges);

        FileSetLayer(&m_layer);
        m_archive = ArchiveOpen(u"/data/archive.dat", FILE_READ | FILE_WRITE, nullptr, nullptr);
        ArchiveSetDefault(m_archive);
        TextRegisterSlot();
        RandRegisterSlot();  // animated controls start on a random frame
        m_ctx = PropContextCreate(PROP_FLAG_INTERACTIVE);
        PropSetContext(m_ctx);
        TextSetFileLoader(NoLoader, TEXT_STRINGS_PER_FILE);
    }
    void StopFramesAndText() {
        FrameTest::TearDown();
        EXPECT_EQ(FrTextPendingCount(), 0u);
        FrContentTick(0);
        FrFontShutdown();
        FrTextStyleShutdown();
        FrModelFlushCache();
        EXPECT_EQ(RecLiveObjects(), 0);
        RemoveRecorder();
        PropSetContext(nullptr);
        PropContextDestroy(m_ctx);
        HandleCloseSafe(m_archive);
        FileSetLayer(nullptr);
    }
    // Strings still waiting for their file arrive; files not asked for yet
    // stay held back.
    void DeliverWithin(int rounds) {
        m_layer.ready = true;
        for (int i = 0; i < rounds && FrTextPendingCount(); ++i)
            TextCacheUpdate(32);
        m_layer.ready = false;
    }
    // A coded string decoded at once, its strings let through.
    std::u16string DecodeNow(const TextWord* coded) {
        struct Box {
            std::u16string text;
            bool done = false;
        } box;
        TextDecodeAsync(
            coded,
            [](void* data, const char16_t* text) {
                auto* b = static_cast<Box*>(data);
                b->text = text;
                b->done = true;
            },
            &box);
        m_layer.ready = true;
        for (int i = 0; i < 200 && !box.done; ++i)
            TextCacheUpdate(32);
        m_layer.ready = false;
        EXPECT_TRUE(box.done);
        return box.text;
    }

    GatedLayer m_layer;
    HArchive m_archive = nullptr;
    PropContext* m_ctx = nullptr;
};

class CtlTest : public TextFrameTest {
protected:
    void SetUp() override {
        StartFramesAndText();
        for (u32 row = 0; row < 2; ++row) {
            std::ifstream in(std::string(TL_TEST_BUILD_DIR) + "/tests/Engine/Controls/strings/" +
                                 std::to_string(row) + "/0.bin",
                             std::ios::binary);
            EXPECT_TRUE(in.good());
            FakeFileLayer::Archive(FileGetVolume(m_archive))->streams[{kFiles[row], 0}] =
                std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
            FileIdToName(kFiles[row], m_names[row]);
            const char16_t* names[1] = {m_names[row]};
            TextSetLanguageFiles(row, 1, names);
        }
        TextSetLanguage(0);

        OnMessage(0, [this](const FrMessage* m, FrParam w, FrParam) -> std::optional<u32> {
            if (m->id != FR_MSG_CHILD_NOTIFY)
                return std::nullopt;
            auto* n = reinterpret_cast<const FrNotifyRecord*>(w);
            if (n->code < FR_NOTIFY_CLASS_FIRST)
                return std::nullopt;
            std::string s = Name(n->sender) + std::to_string(n->code);
            if (n->first)
                s += "=" + std::to_string(n->first);
            notes.push_back(s);
            if (onNotify)
                onNotify(n);
            return std::nullopt;
        });
    }
    void TearDown() override {
        // A key left down stays held in the process and would swallow the
        // next test's press of it.
        onNotify = nullptr;
        while (!m_keys.empty())
            KeyUp(*m_keys.begin());
        StopFramesAndText();
    }

public:
    // A frame of class A that logs its children's notifications.
    FrHandle Parent(FrHandle parent = 0, u32 style = 0) {
        FrHandle p = Make(parent, 0, 0, style);
        FrFrameSetRect(p, {0, 0}, {1600, 1200});
        return p;
    }
    FrHandle Control(FrHandle parent, FrMsgProc proc, u32 style, FrParam param,
                     const std::string& name, FrRect r = {0, 0, 0, 0}) {
        FrHandle f = FrFrameCreate(parent, style, 0, proc, param, nullptr);
        names[f] = name;
        if (r.right > r.left)
            FrFrameSetRect(f, {r.left, r.bottom}, {r.right - r.left, r.top - r.bottom});
        return f;
    }
    std::string Name(FrHandle f) { return names.count(f) ? names[f] : "?"; }

    void Deliver() { DeliverWithin(20); }
    void Language(u32 language, u32 flags = 0) {
        TextSetLanguage(language);
        FrSetLanguage(language, flags);
        Deliver();
    }
    // Layout, then the repaint of every dirty frame.
    void Paint() {
        FrRectRelayoutPass();
        FrContentTick(0);
    }

    static FrMouseEvent Ev(u32 button, float x, float y, u32 held) {
        return FrMouseEvent{button, 0, x / 1600.0f, y / 1200.0f, held, 0};
    }
    void Move(float x, float y, u32 held = 0) {
        FrRectRelayoutPass();
        FrMouseEvent e = Ev(5, x, y, held);
        FrOnMouseMove(&e);
    }
    void Down(u32 button, float x, float y) {
        FrRectRelayoutPass();
        m_held |= 1u << button;
        FrMouseEvent e = Ev(button, x, y, m_held);
        FrOnMouseDown(&e);
    }
    void Up(u32 button, float x, float y) {
        m_held &= ~(1u << button);
        FrMouseEvent e = Ev(button, x, y, m_held);
        FrOnMouseUp(&e);
    }
    void Click(float x, float y) {
        Down(0, x, y);
        Up(0, x, y);
    }
    void KeyDown(u32 key, u32 mods = 0) {
        m_keys.insert(key);
        FrKeyEvent e{key, 0, mods};
        FrOnKeyDown(&e);
    }
    void KeyUp(u32 key, u32 mods = 0) {
        m_keys.erase(key);
        FrKeyEvent e{key, 0, mods};
        FrOnKeyUp(&e);
    }
    void Key(u32 key, u32 mods = 0) {
        KeyDown(key, mods);
        KeyUp(key, mods);
    }
    Log TakeNotes() {
        Log out;
        out.swap(notes);
        return out;
    }
    // The models of one content layer of a frame.
    static std::vector<RecModel*> Models(FrHandle f, u32 layer) {
        std::vector<RecModel*> out;
        FrFrameRecord* rec = FrHandleToRecord(f);
        if (layer < rec->content.layers.Count())
            for (HGrModel m : rec->content.layers[layer])
                out.push_back(ModelOf(m));
        return out;
    }
    static std::vector<std::string> Rows(FrHandle f, u32 layer) {
        std::vector<std::string> out;
        FrFrameRecord* rec = FrHandleToRecord(f);
        if (layer < rec->content.layers.Count())
            for (HGrModel m : rec->content.layers[layer])
                out.push_back(RowOf(m));
        return out;
    }
    // "text#AARRGGBB" of each text model in layer 6.
    static std::vector<std::string> Texts(FrHandle f) {
        std::vector<std::string> out;
        for (RecModel* m : Models(f, 6)) {
            char colour[16];
            snprintf(colour, sizeof colour, "#%08X", m->textColour);
            std::string t;
            for (char16_t c : m->text)
                t += char(c);
            out.push_back(t + colour);
        }
        return out;
    }

    Log notes;
    std::function<void(const FrNotifyRecord*)> onNotify;
    std::map<FrHandle, std::string> names;

private:
    char16_t m_names[2][FILE_NAME_CHARS];
    u32 m_held = 0;
    std::set<u32> m_keys;
};

}  // namespace ctltest

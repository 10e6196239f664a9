// Coded strings decoded for frames: message 48 with the text, replaced
// requests, and requests of destroyed frames.
#include <algorithm>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "Base/rtl/Prop.h"
#include "Engine/Frame/FrText.h"
#include "Text/TextCache.h"
#include "Text/TextDecode.h"
#include "tests/Base/os/FileFake.h"
#include "tests/Engine/Frame/FrTestKit.h"

// Named after the file, so that its helpers may share a build unit with others.
namespace frtextrequesttest {

using namespace frtest;

namespace {

constexpr u32 kFile = 0x48000;  // row 0 of the decode strings

// Holds string files back until the test lets them through.
class GatedLayer : public FakeFileLayer {
public:
    // While this stays false, no string file is reported ready, so requests pile up as pending and
    // a test can count, replace or drop them before any text arrives.
    bool ready = false;
    bool StreamIsReady(FileArchiveVolume*, u32, u32) override { return ready; }
};

// The loader has nothing to fetch: SetUp has already planted the string file as a stream of the
// fake archive.
void NoLoader(u32) {}

struct Answer {
    FrHandle frame;
    u32 tag;
    std::string text;
};

class FrTextRequestTest : public FrameTest {
protected:
    // Order matters. The gated layer must be in place before ArchiveOpen so that the archive
    // belongs to it, and the stream is planted before the language is chosen, so that the first
    // lookup finds the file.
    void SetUp() override {
        FrameTest::SetUp();
        FileSetLayer(&m_layer);
        m_archive = ArchiveOpen(u"/data/archive.dat", FILE_READ | FILE_WRITE, nullptr, nullptr);
        ArchiveSetDefault(m_archive);
        std::ifstream in(std::string(TL_TEST_BUILD_DIR) + "/tests/Text/strings/decode/0/0.bin",
                         std::ios::binary);
        FakeFileLayer::Archive(FileGetVolume(m_archive))->streams[{kFile, 0}] =
            std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
        TextRegisterSlot();
        m_ctx = PropContextCreate(PROP_FLAG_INTERACTIVE);
        PropSetContext(m_ctx);
        TextSetFileLoader(NoLoader, TEXT_STRINGS_PER_FILE);
        FileIdToName(kFile, m_name);
        const char16_t* names[1] = {m_name};
        TextSetLanguageFiles(0, 1, names);
        TextSetLanguage(0);
        OnMessage(0, [this](const FrMessage* m, FrParam w, FrParam) -> std::optional<u32> {
            if (m->id == FR_MSG_TEXT_READY) {
                auto* r = reinterpret_cast<const FrTextReady*>(w);
                std::string s;
                // Narrowing each unit to char is enough here because the expected strings are
                // plain ASCII. The handler returns nullopt for every message, so it only observes.
                for (const char16_t* c = r->text; *c; ++c)
                    s += char(*c);
                answers.push_back(Answer{m->frame, r->tag, s});
            }
            return std::nullopt;
        });
    }
    // The base teardown comes first. After it no request may be left pending, and only then do the
    // property context, the archive and the layer go away beneath the text code.
    void TearDown() override {
        FrameTest::TearDown();
        EXPECT_EQ(FrTextPendingCount(), 0u);
        PropSetContext(nullptr);
        PropContextDestroy(m_ctx);
        HandleCloseSafe(m_archive);
        FileSetLayer(nullptr);
    }
    // Opens the gate and pumps the cache a fixed number of rounds, so a request that is never
    // answered shows up as a missing answer instead of a hang.
    void Deliver() {
        m_layer.ready = true;
        for (int i = 0; i < 20; ++i)
            TextCacheUpdate(32);
    }
    GatedLayer m_layer;
    HArchive m_archive = nullptr;
    PropContext* m_ctx = nullptr;
    char16_t m_name[FILE_NAME_CHARS];
    std::vector<Answer> answers;
};

TEST_F(FrTextRequestTest, TheSecondRequestOfATagReplacesTheFirst) {
    FrHandle a = Make(0, 0), b = Make(0, 0);
    FrFrameRequestText(a, TextEncodeId(17), 5);  // "apple"
    FrFrameRequestText(a, TextEncodeId(18), 5);  // "pear"
    FrFrameRequestText(a, TextEncodeId(17), 6);
    FrFrameRequestText(b, TextEncodeId(17), 5);
    // Four requests leave three pending: a request is keyed by frame and tag together, so "pear"
    // takes the place of "apple" under (a, 5), while (a, 6) and (b, 5) stand apart.
    EXPECT_EQ(FrTextPendingCount(), 3u);
    EXPECT_TRUE(answers.empty());
    Deliver();
    ASSERT_EQ(answers.size(), 3u);
    std::vector<std::string> got;
    for (const Answer& r : answers)
        got.push_back(std::to_string(r.frame == a ? 1 : 2) + ":" + std::to_string(r.tag) + ":" +
                      r.text);
    // Sorted because the order of delivery is not part of what is checked.
    std::sort(got.begin(), got.end());
    EXPECT_EQ(got, (std::vector<std::string>{"1:5:pear", "1:6:apple", "2:5:apple"}));
    EXPECT_EQ(FrTextPendingCount(), 0u);

    // Once the strings are cached the answer comes before the call returns.
    answers.clear();
    FrFrameRequestText(b, TextEncodeId(18), 7);
    ASSERT_EQ(answers.size(), 1u);
    EXPECT_EQ(answers[0].text, "pear");
}

TEST_F(FrTextRequestTest, ADestroyedFrameNeverGetsItsText) {
    FrHandle a = Make(0, 0), b = Make(a, 0);
    FrHandle c = Make(0, 0);
    FrFrameRequestText(b, TextEncodeId(17), 1);
    FrFrameRequestText(b, TextEncodeId(18), 2);
    FrFrameRequestText(c, TextEncodeId(18), 1);
    FrFrameDestroy(a);  // and its child b
    // Destroying a takes its child b along and with it both of b's requests, so 3 - 2 = 1 remains.
    // Tag 1 of c survives although b used the same tag.
    EXPECT_EQ(FrTextPendingCount(), 1u);
    Deliver();
    ASSERT_EQ(answers.size(), 1u);
    EXPECT_EQ(answers[0].frame, c);
}

TEST_F(FrTextRequestTest, ANullCodedStringIsFatal) {
    FrHandle a = Make(0, 0);
    EXPECT_FR_FATAL(FrFrameRequestText(a, nullptr, 1), "FrText");
}

}  // namespace

}  // namespace frtextrequesttest

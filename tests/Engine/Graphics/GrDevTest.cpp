/*
 * Drives the device layer against a recording back end. Device calls queue commands, a flush,
 * validate or present sends them, and the recorder keeps opcode, buffer, flush number and words
 * for the checks. Its script sets what the back end answers, so refusals, write-backs and captured
 * pixels can be staged. Order matters throughout: changed settings wait in a mask until the back
 * end accepts them, a clear opens a frame that present closes, and several calls are fatal while a
 * frame is open.
 */
#include <cmath>

#include "Base/rtl/Mem.h"
#include "Base/rtl/Time.h"
#include "Engine/Graphics/GrPerf.h"
#include "tests/Engine/Graphics/GrTestUtil.h"

namespace {

// The dx9 fields script back end 3 and the dx8 fields back end 2; expected is the number the
// choice must return.
struct ChoiceCase {
    u32 dx9Answer, dx9Flags, dx8Answer, dx8Flags, expected;
};

TEST_F(GrTest, BackendChoiceFollowsTheAdapterAnswers) {
    // Among these rows, 3 is chosen just where its answer is 0, bit 0x100000 is set and bit 0x8000
    // is clear. The second row has both bits, 0x108000, and falls back to 2.
    const ChoiceCase cases[] = {
        {0, 0x100000, 0, 0, 3},        // shaders, usable
        {0, 0x108000, 0, 0, 2},        // unusable adapter
        {0, 0x000000, 0, 0, 2},        // no shaders
        {5, 0x100000, 0, 0, 2},        // no back end
        {0, 0x8000, 0, 0x8000, 2},     // neither qualifies: 2 anyway
        {4, 0, 5, 0, 2},
    };
    for (const ChoiceCase& c : cases) {
        // The choice is remembered, so without this reset the later rows would get the first row's
        // answer. The recorder is installed again after it and before the script is filled in.
        GrDeviceTestReset();
        GrRec().Install();
        auto& s = GrRec().script;
        s.answer[3][GR_DDI_ADAPTER_INFO] = c.dx9Answer;
        s.adapterFlags[3] = c.dx9Flags;
        s.answer[2][GR_DDI_ADAPTER_INFO] = c.dx8Answer;
        s.adapterFlags[2] = c.dx8Flags;
        EXPECT_EQ(GrDeviceChooseBackend(), c.expected);
        // Remembered: no second question.
        u32 calls = GrRec().calls;
        EXPECT_EQ(GrDeviceChooseBackend(), c.expected);
        EXPECT_EQ(GrRec().calls, calls);
        // Choosing must not create a device: the log holds nothing but adapter questions, asked
        // under device number 0.
        for (const auto& e : GrRec().log) {
            EXPECT_EQ(e.device, 0u);
            EXPECT_EQ(e.opcode, GR_DDI_ADAPTER_INFO);
        }
    }
}

TEST_F(GrTest, MissingBackEndsGiveNoDevice) {
    GrDdiSetBackend(2, nullptr);
    GrDdiSetBackend(3, nullptr);
    // The choice still answers 2 with nothing behind it, so the missing back end first shows at
    // creation, which returns null.
    EXPECT_EQ(GrDeviceChooseBackend(), 2u);
    EXPECT_EQ(GrDeviceCreate(0, 0, nullptr), nullptr);
    EXPECT_EQ(GrDeviceLiveCount(), 0u);
    EXPECT_FALSE(GrDeviceExists());
}

// The live count and the default index of -1 show that a device refused by its back end does not
// stay registered.
TEST_F(GrTest, RefusedCreationDestroysTheDevice) {
    GrRec().script.answer[3][GR_DDI_CREATE_DEVICE] = GR_DDI_NO_DEVICE;
    EXPECT_EQ(GrDeviceCreate(3, 0, nullptr), nullptr);
    EXPECT_EQ(GrDeviceLiveCount(), 0u);
    EXPECT_EQ(GrDeviceGetDefaultIndex(), -1);
}

TEST_F(GrTest, DefaultDeviceAndSourceCopy) {
    HGrDevice a = Create();
    EXPECT_EQ(GrDeviceGetBackend(a), 3u);
    auto create = GrRec().Opcode(GR_DDI_CREATE_DEVICE);
    ASSERT_EQ(create.size(), 1u);
    EXPECT_EQ(create[0].buffer, 2u);
    // Bank, width and title are set before the second device is made, because creation copies them
    // from the source device at that moment.
    GrDeviceSelectBank(a, 1);
    GrDeviceSetSetting(a, 0, GR_SET_WIDTH, 640);
    GrDeviceSetTitle(a, u"Zoë");
    HGrDevice b = Create(a);
    EXPECT_EQ(GrDeviceGetDefaultIndex(), i32(Index(a)));
    EXPECT_EQ(GrDeviceGetBank(b), 1u);
    EXPECT_EQ(GrDeviceGetBankSetting(b, 0, GR_SET_WIDTH), 640u);
    auto title = GrRec().Callback<GrCbGetTitle>(Index(b), GR_CB_GET_TITLE);
    // The title goes in as UTF-16 and the callback hands it out as UTF-8, where the last letter
    // becomes the two bytes C3 AB.
    EXPECT_STREQ(title(Index(b)), "Zo\xc3\xab");
    GrDeviceSetDefault(b);
    EXPECT_EQ(GrDeviceGetDefaultIndex(), i32(Index(b)));
    // Closing the default device does not promote the other one: no default exists afterwards
    // although one device is still live. The handle is the last in the fixture's list and is taken
    // out because it is already closed.
    HandleClose(b);
    m_handles.pop_back();
    EXPECT_FALSE(GrDeviceExists());
    EXPECT_EQ(GrDeviceLiveCount(), 1u);
    // The destroyed device said goodbye last.
    EXPECT_EQ(GrRec().log.back().opcode, GR_DDI_DESTROY_DEVICE);
}

TEST_F(GrTest, EnumQueriesGoStraightToTheEntry) {
    auto& s = GrRec().script;
    s.adapterName = u"Adapter";
    s.adapterFlags[2] = 0x42;
    s.adapterWord2 = 7;
    s.mode[0] = 800, s.mode[1] = 600, s.mode[2] = 32, s.mode[3] = 60;
    char16_t name[4];
    u32 flags = 1, word = 1;
    // The room of 4 characters includes the terminator, so three letters of the name survive.
    EXPECT_EQ(GrDeviceEnumAdapter(2, 0, 4, name, &flags, &word), 1u);
    EXPECT_EQ(std::u16string(name), u"Ada");
    EXPECT_EQ(flags, 0x42u);
    EXPECT_EQ(word, 7u);
    u32 w, h, bpp, hz;
    EXPECT_EQ(GrDeviceEnumMode(2, 0, 3, &w, &h, &bpp, &hz), 1u);
    // One sum checks four outputs: 800 * 10000 + 600 + 32 + 60 = 8000692.
    EXPECT_EQ(w * 10000 + h + bpp + hz, 8000000u + 600 + 32 + 60);
    s.answer[2][GR_DDI_DISPLAY_MODE] = GR_DDI_NO_DEVICE;
    EXPECT_EQ(GrDeviceEnumMode(2, 0, 99, &w, &h, &bpp, &hz), 0u);
    // A refused query must zero its outputs; otherwise the 800 by 600 mode from the call above
    // would still be in them.
    EXPECT_EQ(w + h + bpp + hz, 0u);
    s.answer[2][GR_DDI_ADAPTER_INFO] = GR_DDI_NO_DEVICE;
    EXPECT_EQ(GrDeviceEnumAdapter(2, 5, 4, name, &flags, &word), 0u);
    EXPECT_EQ(name[0] + flags + word, 0u);
    // Buffers 0 to 2 are the command queues; 3 marks a call made directly on the back end's entry,
    // without queueing.
    for (const auto& e : GrRec().log)
        EXPECT_EQ(e.buffer, 3u);
}

// Expected changed bit of each setting; 16 and up have none.
const u32 kBits[24] = {0x1,    0x4,    0x8,     0x10,  0x20, 0x100, 0x400, 0x400,
                       0x800,  0x1000, 0x2000,  0x2000, 0x4000, 0x8000, 0x20000, 0x800,
                       0, 0, 0, 0, 0, 0, 0, 0};

TEST_F(GrTest, SettingChangesMarkTheActiveBankOnly) {
    HGrDevice d = Create();
    GrDeviceSelectBank(d, 2);
    for (u32 bank = 0; bank < 3; ++bank) {
        for (u32 k = 0; k < 24; ++k) {
            // Setting 21 is fatal to set from here, as the Misuse test shows, and 22 is left out
            // along with it.
            if (k == 21 || k == 22)
                continue;
            // Empties the mask before the next change. The first pass sends the full mask left by
            // choosing the bank, and later passes send what the previous setting marked.
            ASSERT_EQ(GrDeviceValidate(d), 1u);
            ASSERT_EQ(GrDeviceGetChangedMask(d), 0u);
            GrRec().Clear();
            GrDeviceSetSetting(d, bank, k, 100 + k);
            // With bank 2 active, setting 9 there must mark 0x1000 and cause one apply record. The
            // same setting in bank 0 or 1 is stored but marks and sends nothing.
            u32 expected = bank == 2 ? kBits[k] : 0;
            EXPECT_EQ(GrDeviceGetChangedMask(d), expected) << "bank " << bank << " k " << k;
            EXPECT_EQ(GrDeviceValidate(d), 1u);
            auto sent = GrRec().Opcode(GR_DDI_APPLY_SETTINGS);
            EXPECT_EQ(sent.size(), expected ? 1u : 0u);
            if (!sent.empty()) {
                EXPECT_EQ(sent[0].words[0], expected);
            }
            EXPECT_EQ(GrDeviceGetBankSetting(d, bank, k), 100 + k);
        }
    }
    // Switching banks sends everything; re-selecting the same bank sends nothing.
    GrRec().Clear();
    GrDeviceSelectBank(d, 1);
    GrDeviceSelectBank(d, 1);
    EXPECT_EQ(GrDeviceValidate(d), 1u);
    auto sent = GrRec().Opcode(GR_DDI_APPLY_SETTINGS);
    ASSERT_EQ(sent.size(), 1u);
    EXPECT_EQ(sent[0].words[0], 0xFFFFFFFFu);
}

TEST_F(GrTest, BackEndWriteBacksDoNotResend) {
    HGrDevice d = Create();
    GrDeviceSelectBank(d, 2);
    u32 dev = Index(d);
    GrDeviceSetSetting(d, 2, GR_SET_HEIGHT, 480);
    // The back end stores these two values while it handles the apply, which the first getter
    // below triggers.
    GrRec().script.writeBack = {{GR_SET_WIDTH, 1024}, {GR_SET_PCI_VENDOR, 0x10DE}};
    GrRec().Clear();
    EXPECT_EQ(GrDeviceGetSetting(d, GR_SET_WIDTH), 1024u);
    // While applying, the back end finds the quality from creation and the height set above. Width
    // and vendor are absent because they arrive as write-backs.
    EXPECT_EQ(GrRec().script.read, (std::map<u32, u32>{{GR_SET_SHADER_QUALITY, 3},
                                                       {GR_SET_HEIGHT, 480}}));
    EXPECT_EQ(GrDeviceGetSetting(d, GR_SET_PCI_VENDOR), 0x10DEu);
    // Two getters ran but one apply was sent. Had the write-backs marked their settings, the
    // second getter would have sent another.
    EXPECT_EQ(GrRec().Opcode(GR_DDI_APPLY_SETTINGS).size(), 1u);
    EXPECT_EQ(GrDeviceGetChangedMask(d), 0u);
    // The other callbacks read what the engine holds.
    u32 value = 0, bank = 9;
    // The return value tells whether the setting holds anything: 9 answers 1 and yields 3, while 1
    // was never set and answers 0. The device getter below turns that unset case into the value 0.
    EXPECT_EQ(GrRec().Callback<GrCbGetSetting>(dev, GR_CB_GET_SETTING)(dev, 9, &value), 1u);
    EXPECT_EQ(value, 3u);
    EXPECT_EQ(GrRec().Callback<GrCbGetSetting>(dev, GR_CB_GET_SETTING)(dev, 1, &value), 0u);
    EXPECT_EQ(GrRec().Callback<GrCbGetBank>(dev, GR_CB_GET_BANK)(dev, &bank), 1u);
    EXPECT_EQ(bank, 2u);
    EXPECT_EQ(GrRec().Callback<GrCbGetBackendWord>(dev, GR_CB_GET_BACKEND_WORD)(dev), 0u);
    EXPECT_STREQ(GrRec().Callback<GrCbGetTitle>(dev, GR_CB_GET_TITLE)(dev), "Untitled");
    EXPECT_EQ(GrDeviceGetSetting(d, 1), 0u);
    EXPECT_EQ(GrDeviceGetSetting(d, 9), 3u);
    // Marked write-backs and bank switches do mark.
    GrRec().Callback<GrCbSetSetting>(dev, GR_CB_SET_SETTING)(dev, 2, 15, 1, 1);
    // Setting 15 has bit 0x800 in kBits, and bank 2 is the active one, so the marked write shows
    // in the mask.
    EXPECT_EQ(GrDeviceGetChangedMask(d), 0x800u);
    // The last argument decides the marking: with 0 the switch to bank 0 leaves the mask at 0x800,
    // with 1 the switch to bank 2 sets all bits.
    GrRec().Callback<GrCbSelectBank>(dev, GR_CB_SELECT_BANK)(dev, 0, 0);
    EXPECT_EQ(GrDeviceGetChangedMask(d), 0x800u);
    GrRec().Callback<GrCbSelectBank>(dev, GR_CB_SELECT_BANK)(dev, 2, 1);
    EXPECT_EQ(GrDeviceGetChangedMask(d), 0xFFFFFFFFu);
}

TEST_F(GrTest, FreshDeviceReadsTheCreationSettings) {
    // No bank chosen yet: the getter answers what every bank holds.
    HGrDevice d = Create();
    // Banks run from 0 to 2, so 3 means that none is active.
    ASSERT_EQ(GrDeviceGetBank(d), 3u);
    EXPECT_EQ(GrDeviceGetSetting(d, GR_SET_SHADER_QUALITY), 3u);
    EXPECT_EQ(GrDeviceGetSetting(d, 1), 0u);
    EXPECT_EQ(GrDeviceGetSetting(d, GR_SET_WIDTH), 0u);
    EXPECT_EQ(GrDeviceGetBankSetting(d, 0, GR_SET_SHADER_QUALITY), 3u);
    GrDeviceSelectBank(d, 0);
    GrDeviceSetSetting(d, 0, GR_SET_SHADER_QUALITY, 1);
    EXPECT_EQ(GrDeviceGetSetting(d, GR_SET_SHADER_QUALITY), 1u);
}

TEST_F(GrTest, GettersApplyPendingChangesOnlyOutsideAFrame) {
    HGrDevice d = Create();
    GrDeviceSelectBank(d, 2);
    GrDeviceClear(d, 2, nullptr);  // opens the frame and the scene
    GrDeviceSetSetting(d, 2, GR_SET_GAMMA, 5);
    // Applying settings inside a frame is fatal, so the getter must answer from the stored value
    // there. An unchanged call count proves that it did not reach the back end.
    u32 calls = GrRec().calls;
    EXPECT_EQ(GrDeviceGetSetting(d, GR_SET_GAMMA), 5u);
    EXPECT_EQ(GrRec().calls, calls);
    GrDevicePresent(d);
    GrRec().Clear();
    // With the frame closed, even a getter that asks for something else sends the waiting change,
    // here the gamma bit 0x20.
    EXPECT_EQ(GrDeviceGetBank(d), 2u);
    auto sent = GrRec().Opcode(GR_DDI_APPLY_SETTINGS);
    ASSERT_EQ(sent.size(), 1u);
    EXPECT_EQ(sent[0].words[0], 0x20u);
}

TEST_F(GrTest, RefusedSettingsStayPending) {
    HGrDevice d = Create();
    // Choosing a bank sets the whole mask. The refused apply must leave it set, or the retry after
    // the script is cleared would have nothing to send and the settings would be lost.
    GrDeviceSelectBank(d, 0);
    GrRec().script.answer[3][GR_DDI_APPLY_SETTINGS] = GR_DDI_DEVICE_LOST;
    EXPECT_EQ(GrDeviceValidate(d), 0u);
    EXPECT_EQ(GrDeviceGetChangedMask(d), 0xFFFFFFFFu);
    GrRec().script.answer[3].clear();
    EXPECT_EQ(GrDeviceValidate(d), 1u);
    EXPECT_EQ(GrDeviceGetChangedMask(d), 0u);
}

TEST_F(GrTest, RecordsFromCallbacksFollowTheBufferRule) {
    HGrDevice d = Create();
    u32 dev = Index(d);
    // Sends what creation left behind, so that the flush below really finds empty queues.
    EXPECT_EQ(GrDeviceValidate(d), 1u);
    GrRec().Clear();
    u32 calls = GrRec().calls;
    EXPECT_EQ(GrDeviceFlush(d), 1u);  // nothing queued: no call
    EXPECT_EQ(GrRec().calls, calls);

    // Each record of opcode 14 (an otherwise unused marker here) queues one
    // record for buffer 2 while it is being sent.
    GrRec().script.onRecord = [](u32 device, u32 op, const u8* rec) {
        // Without this test the queued copies would queue further copies when they are sent
        // themselves.
        if (op != GR_DDI_PERF_HUD)
            return;
        auto* cmd = static_cast<GrDdiCmdWord*>(GrDeviceAllocCommand(device, 2, 12));
        cmd->h.opcode = GR_DDI_COPY_TO_TEXTURE;
        cmd->value = reinterpret_cast<const GrDdiCmdWord*>(rec)->value;
    };
    // Markers 0 and 1 go out before buffer 2, so their copies still join buffer 2 of the same
    // flush. Marker 2 sits in buffer 2 itself, which is already being sent, so its copy waits in
    // buffer 0 for the next flush.
    for (u32 b = 0; b < 3; ++b) {
        auto* cmd = static_cast<GrDdiCmdWord*>(GrDeviceAllocCommand(dev, b, 12));
        cmd->h.opcode = GR_DDI_PERF_HUD;
        cmd->value = b;
    }
    EXPECT_EQ(GrDeviceFlush(d), 1u);
    u32 first = GrDeviceDebugFlushCount(dev);
    auto copies = GrRec().Opcode(GR_DDI_COPY_TO_TEXTURE);
    ASSERT_EQ(copies.size(), 2u);
    EXPECT_EQ(copies[0].words[0], 0u);
    EXPECT_EQ(copies[0].buffer, 2u);
    EXPECT_EQ(copies[0].flush, first);
    EXPECT_EQ(copies[1].words[0], 1u);
    EXPECT_EQ(copies[1].flush, first);
    GrRec().Clear();
    EXPECT_EQ(GrDeviceFlush(d), 1u);
    copies = GrRec().Opcode(GR_DDI_COPY_TO_TEXTURE);
    ASSERT_EQ(copies.size(), 1u);
    EXPECT_EQ(copies[0].words[0], 2u);
    EXPECT_EQ(copies[0].buffer, 0u);
    EXPECT_EQ(copies[0].flush, first + 1);
}

// A result of 1 does not prove that every buffer was accepted: a refusal in buffer 0 is hidden
// when buffer 2 succeeds after it. In the second round the refused buffer 1 comes last, and the
// flush answers 0.
TEST_F(GrTest, FlushAnswersForTheLastBufferSent) {
    HGrDevice d = Create();
    u32 dev = Index(d);
    GrDeviceValidate(d);
    GrRec().script.answer[3][GR_DDI_RELEASE_ID] = GR_DDI_DEVICE_LOST;
    // Fills in the opcode and leaves the payload unset, which is enough here because the checks
    // look at the result of the flush alone.
    auto queue = [&](u32 buffer, u32 op) {
        static_cast<GrDdiHeader*>(GrDeviceAllocCommand(dev, buffer, 16))->opcode = op;
    };
    queue(0, GR_DDI_RELEASE_ID);
    queue(2, GR_DDI_RENDER_TARGET);
    EXPECT_EQ(GrDeviceFlush(d), 1u);  // buffer 0 refused, buffer 2 accepted
    queue(0, GR_DDI_RENDER_TARGET);
    queue(1, GR_DDI_RELEASE_ID);
    EXPECT_EQ(GrDeviceFlush(d), 0u);
}

TEST_F(GrTest, FogStackPopResendsTheEarlierValues) {
    HGrDevice d = Create();
    u32 red = 0xFFFF0000, blue = 0xFF0000FF;
    GrDeviceSetFog(d, &red, 10, 20);
    GrDeviceSetHaze(d, 30, 40);
    // One push saves fog and haze together, and one pop restores both.
    GrDevicePushFog(d);
    GrDeviceSetFog(d, &blue, 1, 2);
    GrDeviceSetHaze(d, 3, 4);
    // Sends the blue fog and the second haze before the record is emptied, so what is found later
    // comes from the pop.
    GrDeviceFlush(d);
    GrRec().Clear();
    GrDevicePopFog(d);
    GrDeviceFlush(d);
    auto fog = GrRec().Opcode(GR_DDI_FOG);
    auto haze = GrRec().Opcode(GR_DDI_HAZE);
    ASSERT_EQ(fog.size(), 1u);
    ASSERT_EQ(haze.size(), 1u);
    float f[4];
    // A fog record starts with its colour, so its two distances begin at word 1; a haze record has
    // them from word 0. Copying the bytes turns the recorded words back into floats.
    std::memcpy(f, fog[0].words.data() + 1, 8);
    std::memcpy(f + 2, haze[0].words.data(), 8);
    EXPECT_EQ(fog[0].words[0], red);
    EXPECT_EQ(fog[0].words[3], 0u);  // no frame open: applied later
    EXPECT_EQ(f[0], 10.0f);
    EXPECT_EQ(f[1], 20.0f);
    EXPECT_EQ(f[2], 30.0f);
    EXPECT_EQ(f[3], 40.0f);
    EXPECT_TRUE(GrDeviceGetChangedMask(d) & GR_CHANGED_FOG);
    // One push allows one pop; a second finds the stack empty and is fatal.
    EXPECT_DEATH(GrDevicePopFog(d), "");
}

TEST_F(GrTest, ViewportLimits) {
    HGrDevice d = Create();
    // Values lie between 0 and 1, the first no greater than the third and the second no greater
    // than the fourth. Equal pairs pass, so a viewport of no size is accepted.
    const float ok[][4] = {{0, 0, 1, 1}, {0.5f, 0.5f, 0.5f, 0.5f}, {0, 0.25f, 1.0f, 0.75f}};
    for (const auto& r : ok)
        GrDeviceSetViewport(d, r);
    EXPECT_EQ(GrDeviceGetChangedMask(d) & GR_CHANGED_VIEWPORT, GR_CHANGED_VIEWPORT);
    // The first four rows step outside 0 to 1 by 0.01 on one side each; the last two put a start
    // beyond its end, 0.6 against 0.5.
    const float bad[][4] = {{0, 0, 1.01f, 1}, {-0.01f, 0, 1, 1}, {0, 0, 1, 1.01f},
                            {0, -0.01f, 1, 1}, {0.6f, 0, 0.5f, 1}, {0, 0.6f, 1, 0.5f}};
    for (const auto& r : bad)
        EXPECT_DEATH(GrDeviceSetViewport(d, r), "");
}

TEST_F(GrTest, RenderTargetSceneRule) {
    HGrDevice d = Create();
    // A last argument of 1 sets the target without opening a scene, while 0 opens one and is fatal
    // if a scene is already open.
    GrDeviceSetRenderTarget(d, nullptr, 1);
    EXPECT_FALSE(GrDeviceIsSceneOpen(d));
    auto* tex = new GrTestTexture;
    HandleRecord* th = GrTestTextureHandle(tex);
    GrDeviceSetRenderTarget(d, th, 0);
    EXPECT_TRUE(GrDeviceIsSceneOpen(d));
    // EXPECT_DEATH runs its statement in a child process, so these two refused calls leave no
    // commands here and the record below holds two.
    EXPECT_DEATH(GrDeviceSetRenderTarget(d, th, 0), "");
    EXPECT_DEATH(GrDeviceSetRenderTarget(d, nullptr, 0), "");
    GrDeviceFlush(d);
    auto rt = GrRec().Opcode(GR_DDI_RENDER_TARGET);
    ASSERT_EQ(rt.size(), 2u);
    EXPECT_EQ(rt[0].words[0], GR_ID_NONE);
    EXPECT_EQ(rt[1].words[0], tex->IdNumber());
    GrDevicePresent(d);
    GrDeviceSetRenderTarget(d, nullptr, 1);  // drops the device's reference
    EXPECT_EQ(tex->RefCount(), 1u);
    HandleClose(th);
}

TEST_F(GrTest, CursorHoldsAFinishedTexture) {
    // Static so that the hook, a lambda that captures nothing, can reach it; it is set to null
    // separately because a static is initialised just once.
    static GrIdObject* finished;
    finished = nullptr;
    GrDeviceGetHooks()->textureFinish = [](GrIdObject* t) { finished = t; };
    HGrDevice d = Create();
    auto* tex = new GrTestTexture;
    HandleRecord* th = GrTestTextureHandle(tex);
    const i32 hot[2] = {3, -4};
    GrDeviceSetCursor(d, th, hot);
    EXPECT_EQ(finished, tex);
    // One reference is the test's and one the device's. Taking the cursor away must drop the
    // device's, or the texture would outlive its handle.
    EXPECT_EQ(tex->RefCount(), 2u);
    GrDeviceSetCursor(d, nullptr, hot);
    EXPECT_EQ(tex->RefCount(), 1u);
    GrDeviceFlush(d);
    auto cursors = GrRec().Opcode(GR_DDI_CURSOR);
    ASSERT_EQ(cursors.size(), 2u);
    // The hot spot travels as unsigned words, so -4 is sent as 0xFFFFFFFC.
    EXPECT_EQ(cursors[0].words, (std::vector<u32>{tex->IdNumber(), 3, u32(-4)}));
    EXPECT_EQ(cursors[1].words[0], GR_ID_NONE);
    // Opens a frame, during which setting a cursor is fatal.
    GrDeviceClear(d, 1, nullptr);
    EXPECT_DEATH(GrDeviceSetCursor(d, th, hot), "");
    HandleClose(th);
}

TEST_F(GrTest, CaptureClearsExactlyTheDestination) {
    HGrDevice d = Create();
    GrDeviceClear(d, 1, nullptr);
    // The image takes 5 * 3 * 3 = 45 bytes. The 16 bytes after it keep 0xAA and would show a write
    // past the end.
    std::vector<u8> dst(5 * 3 * 3 + 16, 0xAA);
    ImgSize size{5, 3};
    EXPECT_EQ(GrDeviceCapture(d, IMG_FMT_RGB888, &size, dst.data()), 1u);
    EXPECT_FALSE(GrDeviceIsSceneOpen(d));
    for (size_t i = 0; i < dst.size(); ++i)
        EXPECT_EQ(dst[i], i < 45 ? 0 : 0xAA) << i;
    // With pixels: converted into the smaller of the two sizes.
    const u32 src[4] = {0xFF112233, 0xFF445566, 0xFF778899, 0xFFAABBCC};
    auto& s = GrRec().script;
    s.pixels = src;
    s.pixelFormat = IMG_FMT_ARGB8888;
    s.pixelSize = {2, 2};
    s.pixelPitch = 8;
    std::fill(dst.begin(), dst.end(), 0xAA);
    // Rows of the destination stay 15 bytes apart although the source is 2 by 2, so the second row
    // starts at byte 15. Pixel 0xFF112233 is stored blue first, as 33 22 11, and byte 6, the third
    // pixel of the first row, is left alone.
    EXPECT_EQ(GrDeviceCapture(d, IMG_FMT_RGB888, &size, dst.data()), 1u);
    const u8 row0[] = {0x33, 0x22, 0x11, 0x66, 0x55, 0x44};
    const u8 row1[] = {0x99, 0x88, 0x77, 0xCC, 0xBB, 0xAA};
    EXPECT_EQ(std::memcmp(dst.data(), row0, 6), 0);
    EXPECT_EQ(std::memcmp(dst.data() + 15, row1, 6), 0);
    EXPECT_EQ(dst[6], 0xAA);
    EXPECT_DEATH(GrDeviceCapture(d, IMG_FMT_DXT1, &size, dst.data()), "");
}

u64 g_now;
// A clock that moves when the test moves it, which makes the frame times exact.
u64 Now() {
    return g_now;
}

TEST_F(GrTest, FrameTimeSmoother) {
    TimeSetSources(nullptr, &Now);
    g_now = 5000000;  // 0.5 s after the device's zero
    HGrDevice d = Create();
    const u64 steps[] = {200000, 160000, 300000, 3000000, 170000};  // 100-ns ticks
    for (u64 s : steps) {
        // Each present measures the time since the one before, so a step shows up in the following
        // sample. The last step is added after the final present and is never measured.
        GrDevicePresent(d);
        g_now += s;
    }
    TimeSetSources(nullptr, nullptr);
    std::vector<std::pair<float, float>> posted;
    for (const auto& sample : GrRec().samples) {
        ASSERT_EQ(sample.size(), 3u);
        float v[2];
        std::memcpy(v, sample.data() + 1, 8);
        posted.emplace_back(v[0], v[1]);
    }
    // The same arithmetic, written out.
    float average = 0.03f, carry = 0;
    u64 previous = 0, now = 5000000;
    ASSERT_EQ(posted.size(), 5u);
    for (u32 i = 0; i < 5; ++i) {
        float ms = float(now - previous) * 0.0001f;
        float s = ms * 0.001f, out;
        // The first frame lasts 0.5 s, so it is passed on whole. The second lasts 0.02 s: the
        // average becomes 0.03 - 0.01 * 0.125 = 0.02875, which is posted, and the carry of
        // -0.00875 keeps the difference from the real time for later frames.
        if (s < 0.25f) {
            average = average + (s - average) * 0.125f;
            out = carry * 0.125f + average;
            carry = carry + s - out;
        } else {
            out = carry + s;
            carry = 0;
        }
        // Compared bit for bit, so reordering the float operations above could break the match.
        EXPECT_EQ(posted[i].first, ms) << i;
        EXPECT_EQ(posted[i].second, out * 1000.0f) << i;
        previous = now;
        now += steps[i];
    }
    EXPECT_FLOAT_EQ(posted[4].first, 300.0f);  // the long frame in full
}

std::vector<int> g_order;

TEST_F(GrTest, EndOfFrameHousekeepingOrder) {
    auto* h = GrDeviceGetHooks();
    g_order.clear();
    h->modelReleaseFrame = [](u32) { g_order.push_back(0); };
    h->lightSlotClear = [](u32) { g_order.push_back(1); };
    h->fontFrameCheck = [] { g_order.push_back(2); };
    h->lightFrameCount = [] { g_order.push_back(3); };
    h->textureBudgetReset = [] { g_order.push_back(5); };
    h->materialLoadPending = [] { g_order.push_back(6); };
    h->textureEndFrame = [] { g_order.push_back(7); };
    h->cubeFilePass = [] { g_order.push_back(8); };
    h->fontColorCacheAge = [] { g_order.push_back(9); };
    h->fontColorCacheFree = [] { g_order.push_back(10); };
    h->transReset = [] { g_order.push_back(11); };
    HGrDevice d = Create();
    GrRec().Clear();
    u32 frames = GrPerfGetCounter(GR_PERF_FRAMES, GR_PERF_TOTAL);
    // Replaces the hook that pushed 5 with one that records the total frame count. Seeing frames +
    // 1 in its place proves that the tick came first.
    h->textureBudgetReset = [] {
        g_order.push_back(int(GrPerfGetCounter(GR_PERF_FRAMES, GR_PERF_TOTAL)));
    };
    GrDevicePresent(d);
    // The frame tick runs between the light count and the budget reset.
    EXPECT_EQ(g_order, (std::vector<int>{0, 1, 2, 3, int(frames + 1), 6, 7, 8, 9}));
    auto log = GrRec().log;
    ASSERT_GE(log.size(), 2u);
    EXPECT_EQ(log.back().opcode, GR_DDI_PRESENT);
    EXPECT_FALSE(GrDeviceIsFrameOpen(d));
    g_order.clear();
    HandleClose(d);
    m_handles.clear();
    // Closing releases models and checks fonts again, then runs the two hooks that a present never
    // called, 11 before 10.
    EXPECT_EQ(g_order, (std::vector<int>{0, 2, 11, 10}));
}

TEST_F(GrTest, ResetsAreCountedAndReported) {
    HGrDevice d = Create();
    u32 dev = Index(d);
    GrDeviceReset(d);
    EXPECT_EQ(GrRec().log.back().opcode, GR_DDI_RESET);
    EXPECT_EQ(GrRec().log.back().buffer, 3u);
    GrRec().Callback<GrCbReportReset>(dev, GR_CB_REPORT_RESET)(dev);
    // A reset made through the device and one reported by the back end go into the same count.
    EXPECT_EQ(GrDeviceGetResetCount(d), 2u);
    GrRec().Clear();
    GrDevicePresent(d);
    GrDevicePresent(d);
    auto presents = GrRec().Opcode(GR_DDI_PRESENT);
    ASSERT_EQ(presents.size(), 2u);
    // The first word of a present says whether a reset happened since the last one. Two resets
    // still give 1, and the next present is back to 0.
    EXPECT_EQ(presents[0].words[0], 1u);
    EXPECT_EQ(presents[1].words[0], 0u);
}

TEST_F(GrTest, CommandPayloads) {
    HGrDevice d = Create();
    GrDeviceValidate(d);
    GrRec().script.window = 0x1234;
    EXPECT_EQ(GrDeviceGetWindow(d), 0x1234u);
    EXPECT_EQ(GrDeviceImeCommand(d, 3, 4, 5), 1u);
    GrDeviceSetFlags(d, 0x181000);
    GrDeviceSetClipPlanes(d, 0, nullptr);
    const float planes[8] = {1, 2, 3, 4, 5, 6, 7, 8};
    GrDeviceSetClipPlanes(d, 2, planes);
    u32 c = 0xFF00FF00;
    GrDeviceClear(d, 7, &c);
    GrDevicePresent(d);
    auto ime = GrRec().Opcode(GR_DDI_IME);
    ASSERT_EQ(ime.size(), 1u);
    EXPECT_EQ(ime[0].words, (std::vector<u32>{3, 4, 5}));
    EXPECT_EQ(GrRec().Opcode(GR_DDI_SET_FLAGS)[0].words[0], 0x181000u);
    auto clips = GrRec().Opcode(GR_DDI_CLIP_PLANES);
    ASSERT_EQ(clips.size(), 2u);
    EXPECT_EQ(clips[0].words, (std::vector<u32>{0, 0}));
    // Two leading words come before four floats per plane, so two planes make 10 words and none
    // leaves just the two.
    EXPECT_EQ(clips[1].words.size(), 2u + 8u);
    EXPECT_EQ(GrRec().Opcode(GR_DDI_CLEAR)[0].words, (std::vector<u32>{7, 0xFF00FF00}));
    // The constants the back end reads.
    const float v[4] = {1, 2, 3, 4};
    GrDeviceSetShaderConst(d, 3, v);
    u32 n = 0;
    const float* table = nullptr;
    u32 dev = Index(d);
    GrRec().Callback<GrCbGetShaderConsts>(dev, GR_CB_GET_SHADER_CONSTS)(dev, &n, &table);
    // Setting constant 3 makes the table 4 entries long, with the unset entries before it at zero.
    // Its four floats begin at 3 * 4 = 12, so 1 + 4 gives 5.
    ASSERT_EQ(n, 4u);
    EXPECT_EQ(table[0] + table[11], 0.0f);
    EXPECT_EQ(table[12] + table[15], 5.0f);
}

TEST_F(GrTest, LayerStatisticsCoverEveryLayer) {
    HGrDevice d = Create();
    float* stats = GrDeviceLayerStats(Index(d));
    // The mask folds 40 layers into 32 slots: layers 32 to 39 land on 0 to 7, so slot 0 reaches 2
    // and slot 31 stays at 1.
    for (u32 layer = 0; layer < 40; ++layer)
        stats[layer & 31] += 1;
    EXPECT_EQ(stats[31], 1.0f);
    EXPECT_EQ(stats[0], 2.0f);
}

u32 g_ms;
u32 Ms() {
    return g_ms;
}

TEST_F(GrTest, SteadyFrameAllocatesNothing) {
    TimeSetSources(&Ms, nullptr);
    GrPerfTestReset();  // the history starts on this clock
    HGrDevice d = Create();
    u32 c = 0;
    auto frame = [&] {
        // Validate has to come before the clear, because the clear opens a frame and validating
        // inside one is fatal.
        GrDeviceValidate(d);
        GrDeviceClear(d, 3, &c);
        GrDevicePresent(d);
        g_ms += 20;
    };
    // 60 frames of 20 ms cover 1200 ms, so the history is full and the buffers have had time to
    // reach their lasting size.
    for (int i = 0; i < 60; ++i)  // more than the one-second history
        frame();
    GrRec().Clear();
    // Makes room before the count is taken, so that growth of the recorder's own log cannot be
    // mistaken for an allocation by the frame.
    GrRec().log.reserve(64);
    u64 before = MemTestRequestCount();
    for (int i = 0; i < 10; ++i)
        frame();
    EXPECT_EQ(MemTestRequestCount(), before);
    TimeSetSources(nullptr, nullptr);
}

TEST_F(GrTest, Misuse) {
    HGrDevice d = Create();
    // Banks and buffers run from 0 to 2 and settings from 0 to 23; the values tried here are the
    // first ones past those ends, apart from setting 21, which is in range but refused.
    EXPECT_DEATH(GrDeviceSetSetting(d, 3, 0, 1), "");
    EXPECT_DEATH(GrDeviceSetSetting(d, 0, 24, 1), "");
    EXPECT_DEATH(GrDeviceSetSetting(d, 0, 21, 1), "");
    EXPECT_DEATH(GrDeviceSelectBank(d, 3), "");
    EXPECT_DEATH(GrDeviceAllocCommand(Index(d) + 1, 0, 8), "");
    EXPECT_DEATH(GrDeviceAllocCommand(Index(d), 3, 8), "");
    u32 dev = Index(d);
    auto get = GrRec().Callback<GrCbGetSetting>(dev, GR_CB_GET_SETTING);
    u32 v;
    EXPECT_DEATH(get(dev, 0, &v), "");  // no active bank yet
    // Slot 37 serves nothing until the texture module starts.
    EXPECT_DEATH(GrDdiCallback<void (*)()>(GrDdiGetCallbacks(), 37)(), "not built");
    // Opens a frame, in which validating and asking for the window are both fatal.
    GrDeviceClear(d, 1, nullptr);
    EXPECT_DEATH(GrDeviceValidate(d), "");
    EXPECT_DEATH(GrDeviceGetWindow(d), "");
    // Gives a texture object and type name the key grdv; a flush through such a handle must die
    // instead of treating the texture as a device.
    HandleRecord* wrong = HandleCreate(new GrTestTexture, "HGrTexture", HandleKey("grdv"),
                                       nullptr, nullptr);
    EXPECT_DEATH(GrDeviceFlush(wrong), "");
    HandleClose(wrong);
}

// A null handle means the default device, and this test creates none.
TEST_F(GrTest, NoDefaultDeviceIsFatal) {
    EXPECT_DEATH(GrDeviceFlush(nullptr), "");
}

}  // namespace

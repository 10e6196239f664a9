/*
 * Starts the graphics, text and frame layers for each card test and takes them down again, with a
 * few entries of the operation tables swapped for recording ones. The text and render replacements
 * log their arguments and then call the real operations, so tests get both a record and live
 * models. The hooks are plain functions without state of their own, which is why the log and both
 * tables sit at file scope. The parent frame's procedure writes child notifications into the same
 * log, and SetUp must have run before a test touches it.
 */
#include "tests/Ui/Pregame/UiCardKit.h"

#include <algorithm>
#include <iterator>
#include <string>
#include <vector>

#include "Base/os/File.h"
#include "Engine/Frame/FrGraphics.h"
#include "Engine/Frame/FrText.h"
#include "Engine/Graphics/FntConv.h"
#include "Engine/Graphics/GrModelQueue.h"
#include "Engine/Graphics/GrTrans.h"
#include "Engine/Graphics/GrView.h"
#include "Text/TextCache.h"
#include "Text/TextCoded.h"
#include "Ui/Controls/UiCtlArt.h"
#include "Ui/Pregame/UiApi.h"
#include "Ui/Pregame/UiCardSelect.h"
#include "Ui/Pregame/UiFrameGraphics.h"

namespace cardtest {
namespace {

// Created in SetUp and deleted at the end of TearDown; null outside that span.
Log* g_log = nullptr;
FrGraphicsOps g_graphics;
UiNeighbours g_neighbours;

// The name is ignored: whatever art is asked for becomes a 4 by 4 opaque white texture, so no art
// files are needed.
HGrTexture BlankArt(const char16_t*, u32) {
    u32 pixels[16];
    std::fill(std::begin(pixels), std::end(pixels), 0xFFFFFFFFu);
    return FrGr().textureCreate(FR_GR_FORMAT_ARGB8888, 4, 4, 1, 0, pixels);
}

HGrModel TextModel(HGrFont font, const char16_t* text, u32 count, float lineHeight, const FrPoint* position,
                   const FrRect* rect, u32 colour, u32 flags) {
    L().textColours.push_back(colour);
    return UiFrameGraphicsOps()->fontBuildModel(font, text, count, lineHeight, position, rect, colour, flags);
}

// The handles are copied because the caller's array need not outlive the call. The log takes no
// reference, so the entries are good for comparing, not for keeping models alive.
void Render(HGrDevice device, u32 count, const HGrModel* models, u32 flags) {
    L().drawn.emplace_back(models, models + count);
    UiFrameGraphicsOps()->deviceRenderModels(device, count, models, flags);
}

// A name that matches no known sound is still logged, as id 0.
void PlaySound(const char16_t* name, u32) {
    L().sounds.push_back(SoundFileId(name));
}

}  // namespace

UiNeighbours& Neighbours() {
    return g_neighbours;
}

// Dereferences without a check, so it may be called only while a test is set up.
Log& L() {
    return *g_log;
}

// Works backwards: builds the file name of each known id and compares the characters, not the
// pointers.
u32 SoundFileId(const char16_t* name) {
    for (u32 id : {175324u, 175326u, 175328u, 175330u}) {
        const UiArtName n = UiArtFile(id);
        if (std::u16string(n.text) == std::u16string(name))
            return id;
    }
    return 0;
}

u32 ParentProc(const FrMessage* msg, FrParam wparam, FrParam lparam) {
    if (msg->id == FR_MSG_ATTACH || msg->id == FR_MSG_DETACH)
        return 0;
    if (msg->id == FR_MSG_CHILD_NOTIFY && g_log) {
        const auto* n = reinterpret_cast<const FrNotifyRecord*>(wparam);
        // Lower codes are swallowed: they are answered with 0, but leave no entry in the log.
        if (n->code >= 6) {
            Note note{n->senderId, n->code, n->first, 0, 0, FrFrameIsShown(n->sender)};
            // The card control's records; the play-type dialog's values.
            if (n->first && n->code == UI_CARD_NOTE_HIGHLIGHT && FrFrameGetId(n->sender) == 2 &&
                FrFrameHasProc(n->sender, UiCardSelectProc)) {
                // Only the card control puts a pointer to this record in first; other senders may
                // use the same code with a plain value. The sender's procedure is therefore
                // checked before the cast, and the fields are copied while the message is being
                // handled.
                const auto* h = reinterpret_cast<const UiCardHighlightNote*>(n->first);
                note.a = h->highlighted;
                note.b = h->index;
            } else if (n->first && n->code == UI_CARD_NOTE_SELECT && FrFrameHasProc(n->sender, UiCardSelectProc)) {
                const auto* s = reinterpret_cast<const UiCardSelectNote*>(n->first);
                note.a = s->activation;
                note.b = s->index;
            }
            g_log->notes.push_back(note);
        }
        return 0;
    }
    return FrFrameDefProc(msg, wparam, lparam);
}

void CardKit::SetUp() {
    GrTest::SetUp();
    delete g_log;
    g_log = new Log;
    TextRegisterSlot();
    m_context = PropContextCreate(PROP_FLAG_INTERACTIVE);
    PropSetContext(m_context);
    GrModelQueueStartup();  // a flushed picture lets its models go
    device = Create();
    UiFrameGraphicsInstall(device);
    // Taken after the install, so the copy holds the working operations. The hooks call
    // UiFrameGraphicsOps() and not this copy, which keeps them from calling themselves.
    g_graphics = *UiFrameGraphicsOps();
    g_graphics.textureOpenFile = BlankArt;
    g_graphics.fontBuildModel = TextModel;
    g_graphics.deviceRenderModels = Render;
    FrGraphicsInstall(&g_graphics);
    FrScreenSetSize(1280, 1024);
    FntConvRegisterAll();
    FrFontRegister(0, 0, 0, 0, 10, 10, 0, nullptr, nullptr);  // the built-in font
    FrFrameRecord* top = FrFrameRecordCreate(nullptr, 0, 0, nullptr, 0, nullptr);
    FrFrameChangeState(top, FR_STATE_CREATED, 0, 0);
    // Texts are asked for and never arrive: the string files are absent.
    m_files = FileGetLayer();
    FileSetLayer(&m_noFiles);
    // The loader does nothing, so a test that needs a text has to send the ready message itself.
    TextSetFileLoader([](u32) {}, TEXT_STRINGS_PER_FILE);
    // Static because names holds pointers into these strings; the vector of pointers goes when
    // SetUp returns, the strings stay.
    static const std::vector<std::u16string> files(100, u"no-such-strings-file");
    std::vector<const char16_t*> names;
    for (const std::u16string& f : files)
        names.push_back(f.c_str());
    TextSetLanguageFiles(0, u32(names.size()), names.data());
    // Copied afresh for each test, so changes made through Neighbours() do not reach the next one.
    g_neighbours = *UiDefaultNeighbours();
    g_neighbours.sndPlay = PlaySound;
    UiSetNeighbours(&g_neighbours);
}

void CardKit::TearDown() {
    GrDeviceFlushScene(device);  // what was drawn leaves the queue before its models go
    // The top frame from SetUp is still there even when a test destroyed its own parent frame.
    if (FrFrameRecord* top = FrRootRecordOrNull())
        FrFrameRecordDestroy(top);
    FrHandleReleaseDeferred();
    FrMsgShutdown();
    FrFormShutdown();
    FrContentTick(0);
    FrModelFlushCache();
    UiSetNeighbours(nullptr);
    GrTransTestReset();  // the picks' and draws' views go with the stacks
    GrTransShutdownViews();
    UiFrameGraphicsInstall(nullptr);
    GrTest::TearDown();
    // The context stops being current before it is destroyed.
    PropSetContext(nullptr);
    PropContextDestroy(m_context);
    // Deleted after the frames and graphics are down, since the recording hooks write through L()
    // and need a live log.
    delete g_log;
    g_log = nullptr;
    FrFontShutdown();  // the captions' fonts; later tests register their own
    FrTextStyleShutdown();
    FileSetLayer(m_files);
}

FrHandle CardKit::Parent(float width, float height) {
    const FrHandle parent = FrFrameCreate(0, 0, 1, ParentProc, 0, nullptr);
    FrFrameSetRect(parent, FrPoint{0, 0}, FrSize{width, height});
    return parent;
}

void CardKit::Layout() {
    FrRectRelayoutPass();
}

}  // namespace cardtest

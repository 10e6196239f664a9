/*
 * Runs four pages of character creation, each a control instance behind its own frame procedure,
 * sharing the creation context passed as the creation parameter. The three card pages fill a card
 * selector child, turn its selection notes into context changes, and redraw when subscribed events
 * come back. The sex page can also render two dressed character models into textures that serve as
 * its cards; those targets are module state, rebuilt after a device reset. The name page passes
 * the validity of the entered text to the context. Sounds, render targets and scene flushes go
 * through a replaceable table of calls.
 */
#include "Ui/Pregame/UiCrPages.h"

#include <cmath>

#include "Base/rtl/Assert.h"
#include "Base/rtl/Log.h"
#include "Base/rtl/Rand.h"
#include "Base/rtl/Str.h"
#include "Engine/Frame/FrGraphics.h"
#include "Engine/Frame/FrKey.h"
#include "Engine/Frame/FrMargins.h"
#include "Engine/Frame/FrText.h"
#include "Engine/Graphics/GrBuild.h"
#include "Engine/Graphics/GrDev.h"
#include "Engine/Graphics/GrTex.h"
#include "Engine/Graphics/GrTrans.h"
#include "Engine/Model/MdlUpdate.h"
#include "Text/TextCoded.h"
#include "Ui/Controls/UiCtlArt.h"
#include "Ui/Controls/UiCtlInstance.h"
#include "Ui/Controls/UiCtlText.h"
#include "Ui/Controls/UiCtlTip.h"
#include "Ui/Controls/UiNameCreator.h"
#include "Ui/Pregame/UiApi.h"
#include "Ui/Pregame/UiArt.h"
#include "Ui/Pregame/UiCardSelect.h"
#include "Ui/Pregame/UiCharCreate.h"
#include "Ui/Pregame/UiChModel.h"

namespace {

// Rows stand in card order, and the chapter number is the row index plus one: card 0 is chapter 1.
// Reordering the rows would change which chapter a card sets.
constexpr CrChapterRow kChapters[CR_CHAPTER_CARDS] = {{164429, 41845}, {164431, 41846}, {205456, 41847}};
// Indexed by profession number minus one. The columns are art, card label, description and name,
// in the order of CrProfessionRow.
constexpr CrProfessionRow kProfessions[10] = {
    {164455, 2059, 425, 2041},     {164451, 2060, 428, 2042},     {164447, 2061, 429, 2043},
    {164449, 2062, 430, 2044},     {164445, 2063, 431, 2045},     {164443, 2064, 432, 2046},
    {164441, 2065, 426, 2047},     {164453, 2066, 427, 2048},     {205464, 31556, 31546, 31548},
    {205462, 34524, 31547, 31549},
};
constexpr CrSexRow kSexes[2] = {{164467, 421}, {164465, 420}};
// Right and bottom texture coordinates of a profession card, 230/256 and 449/512, so the rest of
// the art stays outside the card. Chapter and static sex cards use 1, 1 instead.
constexpr float kProfessionUv[2] = {0.8984375f, 0.876953125f};
constexpr u32 kCardStyle = 0x80, kCrCardFont = 9;
constexpr u32 kNestedText = 10;
constexpr u32 kPgLabelColour = 0xFFFFEAB8;
// The angle is in radians and spans the width of the view; CrSexCameraFor derives the height from
// the proportions of the target.
constexpr float kSexFieldOfView = 0.31260699f, kSexDepth = 1000;
constexpr float kSexEye[3] = {0, 67.06707f, 1.401402f};
constexpr float kSexTarget[3] = {0, 0, 0.700701f};

// The pointer is kept and the table is not copied, so a replacement must outlive its use here.
const UiCrPagesOps* s_pageOps = nullptr;
// Resolved at each call, so a new table takes effect at the next use. Code that holds the returned
// reference stays with the old table until it returns.
const UiCrPagesOps& PageOps() {
    return s_pageOps ? *s_pageOps : *UiCrPagesDefaultOps();
}

// At attach, wparam points to the creation parameter and is not the parameter itself, hence the
// extra read. A null pointer gives 0, which the context assertion in the pages' OnAttach then
// catches.
FrParam PageParam(FrParam wparam) {
    const auto* param = reinterpret_cast<const FrParam*>(wparam);
    return param ? *param : 0;
}

// Wraps an art file in a one-texture material that the caller has to close. The result is null
// when the texture does not open.
HGrMaterial ArtMaterial(u32 fileId) {
    const FrGraphicsOps& gr = FrGr();
    HGrTexture texture = gr.textureOpenFile(UiArtFile(fileId).text, 0x40);
    if (!texture)
        return nullptr;
    const u32 op = 0, stage = 384;
    HGrMaterial material = gr.materialCreate(1, &texture, &op, &stage, nullptr, nullptr, 256, 0);
    // The local texture handle is given up whether or not the material was made, so the material
    // is the one handle left to the caller.
    HandleClose(texture);
    return material;
}

// The selector takes its own reference to the art.
void CrAddCard(FrHandle cards, HGrMaterial material, float u, float v) {
    // The record lives on this stack frame and is valid during the send alone. Its last four
    // floats are the texture rectangle, starting at 0, 0.
    const UiCardAddRecord add{1, material, {0, 0, u, v}};
    FrFrameSend(cards, UI_CARD_ADD, reinterpret_cast<FrParam>(&add), 0);
}

// A card is added even when its art fails to open and the material is null. That keeps later cards
// at their expected indexes, on which captions and selection depend.
void CrAddArtCard(FrHandle cards, u32 art, float u, float v) {
    HGrMaterial material = ArtMaterial(art);
    CrAddCard(cards, material, u, v);
    HandleCloseSafe(material);
}

// The index is the card's position in the order of adding, so a caption has to follow its own
// card.
void Caption(FrHandle cards, u32 index, u32 text) {
    const UiCardCaptionRecord caption{index, 0, 0, TextEncodeId(text)};
    FrFrameSend(cards, UI_CARD_CAPTION, reinterpret_cast<FrParam>(&caption), 0);
}

// Replaces the page's selector with an empty one under the same child id. The old one goes first,
// as a lookup by that id must find the new selector. Returns 0 when the page is gone or creation
// fails, and callers then add no cards.
FrHandle MakeCards(FrHandle page, const UiCardSelectParams& params) {
    if (const FrHandle old = FrFrameGetChild(page, CR_PAGE_CHILD_CARDS))
        FrFrameDestroy(old);
    // Destroying the old selector can run handlers, so the page is checked again before it gets a
    // new child.
    if (!FrFrameIsValid(page))
        return 0;
    const FrHandle cards = FrFrameCreate(page, kCardStyle, CR_PAGE_CHILD_CARDS, UiCardSelectProc,
                                         reinterpret_cast<FrParam>(&params), nullptr);
    if (cards)
        FrFrameSetFont(cards, kCrCardFont);
    return cards;
}

// The selector's selection: {confirm flag, index}, or null for another note
// (notes of deeper frames pass by too).
const UiCardSelectNote* Selection(FrHandle page, FrParam wparam) {
    // The sender is compared with the selector that holds the child id now, so a note from one
    // already replaced is dropped as well.
    const auto* n = reinterpret_cast<const FrNotifyRecord*>(wparam);
    if (!n || n->sender != FrFrameGetChild(page, CR_PAGE_CHILD_CARDS) || n->code != UI_CARD_NOTE_SELECT || !n->first)
        return nullptr;
    return reinterpret_cast<const UiCardSelectNote*>(n->first);
}

// ---------------------------------------------------------------- chapter

class CrChapterPage : public UiCtlBase {
public:
    // The context must be stored before Build, which writes the chapter into it. The subscription
    // comes last and is skipped if the page did not survive building.
    void OnAttach(FrParam wparam) override {
        m_context = reinterpret_cast<CCrContext*>(PageParam(wparam));
        ASSERT_MSG(m_context, "creation context");
        Build();
        if (FrFrameIsValid(Frame()))
            FrFrameSubscribe(Frame(), kChaptersChanged);
    }
    void OnChildNotify(FrParam wparam) override {
        const UiCardSelectNote* note = Selection(Frame(), wparam);
        if (!note)
            return;
        ASSERT_MSG(i32(note->index) >= 0 && note->index < CR_CHAPTER_CARDS, "chapter card");
        // Copied before the context changes, so nothing that call sets off can alter the flag
        // tested afterwards.
        const u32 confirm = note->activation;
        // Cards count from 0 and chapters from 1: card 2 sets chapter 3.
        CrContextSetChapter(m_context, note->index + 1);
        if (confirm)
            FrFrameNotifyParent(Frame(), 6, 0, 0);
    }
    // A rebuild does not keep the player's pick, because Build selects the last chapter again.
    void OnRebuild(FrParam) { Build(); }

    static constexpr u32 kChaptersChanged = 0x10000006;
    static constexpr UiCtlMsgEntry<CrChapterPage> kMessages[] = {
        UiCtlObserve(kChaptersChanged, &CrChapterPage::OnRebuild),
    };

private:
    // Adds the chapter cards in table order, then preselects the last one: index 2, chapter 3.
    void Build() {
        static const UiCardSelectParams kParams{0.5f, 0.5f, 0, 0.5f, 1.0f, 5};
        const FrHandle cards = MakeCards(Frame(), kParams);
        if (!cards)
            return;
        for (u32 i = 0; i < CR_CHAPTER_CARDS; ++i) {
            CrAddArtCard(cards, kChapters[i].art, 1, 1);
            Caption(cards, i, kChapters[i].name);
        }
        FrFrameSend(cards, UI_CARD_SELECT, CR_CHAPTER_CARDS - 1, 0);
        // Written directly, so the context agrees with the preselected card without depending on a
        // selection note from the selector.
        CrContextSetChapter(m_context, CR_CHAPTER_CARDS);
    }

    CCrContext* m_context = nullptr;
};

// ---------------------------------------------------------------- profession

class CrProfessionPage : public UiCtlBase {
public:
    // The text children come first because Texts and Language look them up by id. Events are
    // subscribed after the first build, so the subscriptions cannot bring a rebuild into the
    // middle of it.
    void OnAttach(FrParam wparam) override {
        m_context = reinterpret_cast<CCrContext*>(PageParam(wparam));
        ASSERT_MSG(m_context, "creation context");
        const FrHandle f = Frame();
        if (const FrHandle d = FrFrameCreate(f, 0x9100, CR_PROFESSION_CHILD_DESCRIPTION, UiCtlTextProc, 0, nullptr))
            FrFramePushProc(d, UiCtlTipProc, 0);
        if (const FrHandle n = FrFrameCreate(f, 0x9000, CR_PROFESSION_CHILD_NAME, UiCtlTextProc, 0, nullptr)) {
            FrFrameSetFont(n, 8);
            FrFramePushProc(n, UiCtlTipProc, 0);
        }
        if (!FrFrameIsValid(f))
            return;
        BuildCards();
        Texts();
        Language(TextGetLanguage());
        for (u32 id : {u32(CR_EVENT_SEX), u32(CR_EVENT_CHAPTER), u32(CR_EVENT_PROFESSION), u32(FR_MSG_LANGUAGE)})
            FrFrameSubscribe(f, id);
    }
    void OnLanguageChanged(FrParam wparam) override { Language(u32(wparam)); }
    // Offers the description half the client width, then centres what it measured, 68 down from
    // the top. With a client width of 800 it is offered 400; if it takes 360, its left edge lands
    // at (800 - 360) / 2 = 220.
    void OnResized(FrParam wparam) override {
        const auto* r = reinterpret_cast<const FrSizeRecord*>(wparam);
        const FrHandle d = FrFrameGetChild(Frame(), CR_PROFESSION_CHILD_DESCRIPTION);
        if (!r || !d)
            return;
        FrSize size{};
        FrFrameMeasure(&size, d, FrSize{r->clientWidth / 2, r->clientHeight});
        FrFrameSetRect(d, FrPoint{(r->clientWidth - size.width) / 2, 68}, size);
    }
    // A card index is not a profession number, since disallowed professions get no card; m_list
    // translates. If profession 3 is the first one skipped, card 2 stands for m_list[2] = 4.
    void OnChildNotify(FrParam wparam) override {
        const UiCardSelectNote* note = Selection(Frame(), wparam);
        if (!note)
            return;
        ASSERT_MSG(note->index < m_count, "profession card beyond the list");
        // Read before the request, because a profession or chapter event may rebuild the cards and
        // destroy the selector that sent this note.
        const u32 confirm = note->activation;
        CrContextRequestProfession(m_context, m_list[note->index]);
        if (confirm)
            FrFrameNotifyParent(Frame(), 6, 0, 0);
    }
    void OnSex(FrParam) {
        BuildCards();
        Texts();
    }
    // The chapter decides which professions are allowed, so the cards are rebuilt. The texts
    // depend on the current profession, whose own event refreshes them.
    void OnChapter(FrParam) { BuildCards(); }
    void OnProfession(FrParam) { Texts(); }

    static constexpr UiCtlMsgEntry<CrProfessionPage> kMessages[] = {
        UiCtlObserve(CR_EVENT_SEX, &CrProfessionPage::OnSex),
        UiCtlObserve(CR_EVENT_CHAPTER, &CrProfessionPage::OnChapter),
        UiCtlObserve(CR_EVENT_PROFESSION, &CrProfessionPage::OnProfession),
    };

private:
    // Fills the selector and m_list together, so entry n of the list is the profession behind card
    // n. Both start empty on each call, and the count stays 0 if no selector could be made.
    void BuildCards() {
        const UiCardSelectParams params{0.33296213f, 1.3f, 0, 0.988989f, 1.0f,
                                        CrContextGetChapter(m_context) == 1 ? 8u : 10u};
        m_count = 0;
        const FrHandle cards = MakeCards(Frame(), params);
        if (!cards)
            return;
        for (u32 p = 1; p <= 10; ++p) {
            if (!CrContextProfessionAllowed(m_context, p))
                continue;
            // The card's index is taken before the count grows, so the caption reaches the card
            // just added. Ten professions at most pass this loop, which is the capacity of m_list.
            const u32 index = m_count;
            m_list[m_count++] = p;
            CrAddArtCard(cards, kProfessions[p - 1].art, kProfessionUv[0], kProfessionUv[1]);
            Caption(cards, index, kProfessions[p - 1].label);
        }
        // Profession 1 belongs to every chapter: its card is the first.
        FrFrameSend(cards, UI_CARD_SELECT, 0, 0);
    }

    // Shows the name and description of the context's current profession. A number outside 1 to 10
    // leaves the old texts standing. The description gets the encoded name as a nested argument,
    // so its wording can mention the profession.
    void Texts() {
        const u32 p = CrContextGetProfession(m_context);
        if (p < 1 || p > 10)
            return;
        const CrProfessionRow& row = kProfessions[p - 1];
        const FrHandle f = Frame();
        if (const FrHandle n = FrFrameGetChild(f, CR_PROFESSION_CHILD_NAME))
            FrFrameSend(n, 70, reinterpret_cast<FrParam>(TextEncodeId(row.name)), 0);
        if (const FrHandle d = FrFrameGetChild(f, CR_PROFESSION_CHILD_DESCRIPTION))
            FrFrameSend(d, 70,
                        reinterpret_cast<FrParam>(
                            TextEncodeIdArgs(row.description, {TextArgCoded(kNestedText, TextEncodeId(row.name))})),
                        0);
    }

    // Hides or shows the separate name label; its text is still kept up to date by Texts while
    // hidden.
    void Language(u32 language) {
        if (const FrHandle n = FrFrameGetChild(Frame(), CR_PROFESSION_CHILD_NAME))
            FrFrameShow(n, CrProfessionNameShown(language));
    }

    CCrContext* m_context = nullptr;
    u32 m_list[10] = {};
    u32 m_count = 0;
};

// ---------------------------------------------------------------- sex

// Both render targets belong to the module: one sex page exists at a time.
struct SexTargets {
    // The materials are built on the textures of the same index, and index is the sex. resetCount
    // holds the device's reset count from when the pair was made; a different count later means
    // both must be made again.
    HGrTexture textures[2] = {};
    HGrMaterial materials[2] = {};
    u32 resetCount = 0;
};
SexTargets s_sexTargets;

// Closes materials before the textures they use and then clears the record, so a second call finds
// null handles and does nothing.
void ReleaseSexTargets() {
    for (u32 i = 0; i < 2; ++i) {
        HandleCloseSafe(s_sexTargets.materials[i]);
        HandleCloseSafe(s_sexTargets.textures[i]);
    }
    s_sexTargets = SexTargets{};
}

// Makes both targets or neither. Each texture is bound and the scene flushed as a trial, because a
// texture can be created and still fail as a target. Releasing first lets OnUpdate call this again
// after a device reset.
bool CreateSexTargets() {
    const UiCrPagesOps& o = PageOps();
    ReleaseSexTargets();
    bool ok = true;
    for (u32 i = 0; ok && i < 2; ++i) {
        s_sexTargets.textures[i] = o.targetCreate(CR_SEX_TARGET_WIDTH, CR_SEX_TARGET_HEIGHT);
        ok = s_sexTargets.textures[i] != nullptr;
        if (ok) {
            o.setTarget(s_sexTargets.textures[i]);
            ok = o.flushScene() != 0;
        }
    }
    // Goes back to the back buffer on success and failure alike, before the failure path closes a
    // texture that may still be bound.
    o.setTarget(nullptr);
    if (!ok) {
        ReleaseSexTargets();
        return false;
    }
    for (u32 i = 0; i < 2; ++i) {
        const u32 op = 0, stage = 384;
        s_sexTargets.materials[i] =
            FrGr().materialCreate(1, &s_sexTargets.textures[i], &op, &stage, nullptr, nullptr, 384, 0);
        ASSERT_MSG(s_sexTargets.materials[i], "render target material");
    }
    ASSERT_MSG(o.flushScene(), "device validation");
    // Recorded last, once both materials exist, as the count that OnUpdate compares with.
    s_sexTargets.resetCount = o.resetCount();
    return true;
}

// Builds the art as a quad from -1 to 1 that covers the whole target. The caller owns the model;
// null means that the art or the quad could not be made.
HGrModel UnitQuad(u32 art) {
    HGrMaterial m = ArtMaterial(art);
    if (!m)
        return nullptr;
    const float rect[4] = {-1, -1, 1, 1};
    HGrModel quad = GrBuildQuadModel(rect, 1, 0, m);
    HandleCloseSafe(m);
    if (!quad)
        return nullptr;
    // It fills the target on a view of its own.
    const FrGraphicsOps& gr = FrGr();
    // The quad gets its view once, here, under an orthographic projection, so Render can draw it
    // beside the character without placing it again. Projection and camera are restored
    // afterwards, while the world matrix is left at identity.
    gr.transPush(GR_TRANS_PROJECTION);
    gr.transPush(GR_TRANS_CAMERA);
    gr.transIdentity(GR_TRANS_WORLD);
    gr.modelSetTransform(quad, 0);
    const FrRect unit{-1, -1, 1, 1};
    gr.transIdentity(GR_TRANS_PROJECTION);
    gr.transOrtho(GR_TRANS_PROJECTION, &unit, 1);
    gr.transIdentity(GR_TRANS_CAMERA);
    gr.modelsSetView(1, &quad);
    gr.transPop(GR_TRANS_CAMERA, 1);
    gr.transPop(GR_TRANS_PROJECTION, 1);
    return quad;
}

// Works in two modes. With render targets, the cards show live models drawn on each update;
// without them, the same cards show static art and OnUpdate returns at once.
class CrSexPage : public UiCtlBase {
public:
    void OnAttach(FrParam wparam) override {
        m_context = reinterpret_cast<CCrContext*>(PageParam(wparam));
        ASSERT_MSG(m_context, "creation context");
        const FrHandle f = Frame();
        if (PageOps().deviceSetting(18) & CR_SEX_RENDER_BIT)
            m_rendered = CreateSexTargets();
        // Quads and models are made in both modes, and either may be null. UpdateModels and Render
        // therefore test them before use.
        for (u32 i = 0; i < 2; ++i) {
            m_cards[i] = UnitQuad(kSexes[i].art);
            m_models[i] = UiChModelCreate();
        }
        static const UiCardSelectParams kParams{0.4f, 0.8f, -0.2f, 0, 1.0f, 4};
        const FrHandle cards = MakeCards(f, kParams);
        if (!cards)
            return;
        for (u32 i = 0; i < 2; ++i) {
            if (m_rendered) {
                // This material belongs to s_sexTargets and must not be closed here, unlike the
                // art card's, which CrAddArtCard opens and closes itself.
                CrAddCard(cards, s_sexTargets.materials[i], 1, 1);
            } else {
                CrAddArtCard(cards, kSexes[i].art, 1, 1);
            }
            Caption(cards, i, kSexes[i].label);
        }
        FrFrameSend(cards, UI_CARD_SELECT, CrContextGetSex(m_context), 0);
        // Dresses the models before the update event is subscribed, so the first rendered frame
        // already has them prepared.
        UpdateModels();
        for (u32 id : {u32(FR_MSG_UPDATE), u32(CR_EVENT_PROFESSION), u32(CR_EVENT_SEX)})
            FrFrameSubscribe(f, id);
    }

    void OnDetach() override {
        // When m_rendered is false there is nothing to release: either no targets were made or a
        // failed CreateSexTargets already cleaned up.
        if (m_rendered)
            ReleaseSexTargets();
        for (u32 i = 0; i < 2; ++i) {
            HandleCloseSafe(m_cards[i]);
            if (m_models[i])
                UiChModelRelease(m_models[i]);
            m_cards[i] = nullptr;
            m_models[i] = nullptr;
        }
        // The list is emptied without closing its handles, because the quads in it were just
        // closed through m_cards.
        m_list.Truncate(0);
    }

    void OnChildNotify(FrParam wparam) override {
        const UiCardSelectNote* note = Selection(Frame(), wparam);
        if (!note || note->index > 1)
            return;
        const u32 confirm = note->activation;
        CrContextSetSex(m_context, note->index);
        if (confirm)
            FrFrameNotifyParent(Frame(), 6, 0, 0);
    }

    // Redraws both cards while the page is visible. If the device was reset since the targets were
    // made, say the count went from 3 to 4, they are rebuilt first and the cards get the new
    // materials. When that fails, the page stays on static art until it is created again.
    void OnUpdate(FrParam wparam) override {
        if (!m_rendered || !FrFrameIsShownInTree(Frame()))
            return;
        const float seconds = wparam ? *reinterpret_cast<const float*>(wparam) : 0.0f;
        const UiCrPagesOps& o = PageOps();
        if (o.resetCount() != s_sexTargets.resetCount) {
            m_rendered = CreateSexTargets();
            // Without targets the cards go back to the static art.
            if (const FrHandle cards = FrFrameGetChild(Frame(), CR_PAGE_CHILD_CARDS))
                for (u32 i = 0; i < 2; ++i) {
                    // Art is opened in the fallback case alone and is owned here; a target's
                    // material is borrowed. Keeping art null otherwise makes the close below
                    // harmless for the borrowed one.
                    HGrMaterial art = m_rendered ? nullptr : ArtMaterial(kSexes[i].art);
                    const UiCardMaterialRecord r{i, m_rendered ? s_sexTargets.materials[i] : art};
                    // If the fallback art does not open either, the card keeps the material it
                    // had.
                    if (r.material)
                        FrFrameSend(cards, UI_CARD_MATERIAL, reinterpret_cast<FrParam>(&r), 0);
                    HandleCloseSafe(art);
                }
            if (!m_rendered)
                return;
        }
        for (u32 i = 0; i < 2; ++i)
            Render(i, seconds);
    }

    void OnChanged(FrParam) { UpdateModels(); }

    static constexpr UiCtlMsgEntry<CrSexPage> kMessages[] = {
        UiCtlObserve(CR_EVENT_SEX, &CrSexPage::OnChanged),
        UiCtlObserve(CR_EVENT_PROFESSION, &CrSexPage::OnChanged),
    };

private:
    // Gives both models the looks for the current choices, whichever sex is selected, so the two
    // cards stay comparable. It runs at attach and again on sex and profession events.
    void UpdateModels() {
        const u32 chapter = CrContextGetChapter(m_context);
        // In the second mode the campaign comes from the chapter index plus one, so index 1 gives
        // 2; otherwise it is the chapter itself. A result of 0 becomes 1, so dressing has a
        // campaign even before a chapter is set.
        u32 campaign = CrContextIsSecondMode(m_context) ? CrContextGetChapterIndex(m_context) + 1 : chapter;
        if (campaign == 0)
            campaign = 1;
        const UiChDye dye{{CrContextGetSlotColour(m_context, 0), 0, 0, 0}};
        for (u32 i = 0; i < 2; ++i) {
            if (!m_models[i])
                continue;
            UiChModelSetAppearance(m_models[i], CrContextGetAppearanceOf(m_context, i));
            // Without composite data (logged by the model) there is nothing to dress.
            if (m_models[i]->composite)
                UiChModelDressDefault(m_models[i], campaign, &dye);
        }
        if (const FrHandle cards = FrFrameGetChild(Frame(), CR_PAGE_CHILD_CARDS))
            for (u32 i = 0; i < 2; ++i)
                FrFrameSend(cards, UI_CARD_ENABLE, i, 0);
    }

    // Draws one sex's model over its art quad's target. The camera is placed at the head, the
    // model updated and given its view under that camera, then the matrices are restored and the
    // list is drawn into the texture. The head point is read before the update, so it comes from
    // the pose the previous update left.
    void Render(u32 sex, float seconds) {
        const UiCrPagesOps& o = PageOps();
        const FrGraphicsOps& gr = FrGr();
        CUiChModel* model = m_models[sex];
        TArray<float> points, directions;
        if (model)
            UiChModelGetAttachPoints(model, CR_SEX_HEAD_KEY, &points, &directions);
        float head[3] = {0, 0, 0};
        if (points.Count() >= 3)
            for (u32 k = 0; k < 3; ++k)
                head[k] = points[k];
        // A head exactly at the origin counts as no head, which is also the value kept when the
        // model is missing or reports fewer than three floats.
        const bool hasHead = head[0] != 0 || head[1] != 0 || head[2] != 0;
        const CrSexCamera cam = CrSexCameraFor(head);
        for (u32 stack : {GR_TRANS_PROJECTION, GR_TRANS_CAMERA, GR_TRANS_WORLD})
            gr.transPush(stack);
        gr.transIdentity(GR_TRANS_CAMERA);
        const float up[3] = {0, 0, -1};
        gr.transLookAt(GR_TRANS_CAMERA, cam.eye, cam.target, up);
        const float frustum[4] = {-cam.halfWidth, -cam.halfHeight, cam.halfWidth, cam.halfHeight};
        GrTransIdentity(GR_TRANS_PROJECTION);
        GrTransFrustum(GR_TRANS_PROJECTION, frustum, kSexDepth);
        float dir[3] = {cam.target[0] - cam.eye[0], cam.target[1] - cam.eye[1], cam.target[2] - cam.eye[2]};
        // Cannot be zero: eye and target differ by a fixed offset of about 67.07 units whatever
        // the head, so the division is sound.
        const float length = std::sqrt(dir[0] * dir[0] + dir[1] * dir[1] + dir[2] * dir[2]);
        for (float& d : dir)
            d /= length;
        // Announced before the model update below, so the update works with this card's view and
        // not the one left by another scene.
        o.viewChanged(cam.eye, dir);
        gr.transIdentity(GR_TRANS_WORLD);
        m_list.Truncate(0);
        if (model)
            UiChModelUpdate(model, seconds, &m_list);
        // The model was still updated, so its time moves on, but without a head point it has no
        // camera placement and is left out of this frame.
        if (!hasHead)
            m_list.Truncate(0);
        // Applies the character's view before the quad joins the list, as the quad must keep the
        // full-target view from UnitQuad.
        if (m_list.Count())
            gr.modelsSetView(m_list.Count(), m_list.Ptr());
        if (m_cards[sex])
            m_list.Push(m_cards[sex]);
        for (u32 stack : {GR_TRANS_PROJECTION, GR_TRANS_CAMERA, GR_TRANS_WORLD})
            gr.transPop(stack, 1);
        // Finishes what was queued for the previous target before switching; otherwise that
        // drawing could end up in this texture.
        o.flushScene();
        o.setTarget(s_sexTargets.textures[sex]);
        gr.deviceClear(nullptr, 2, 0);
        if (m_list.Count())
            gr.deviceRenderModels(nullptr, m_list.Count(), m_list.Ptr(), 0);
        // Unbinds the texture before it is shown on a card, then flushes, so the next card or the
        // interface starts from the back buffer.
        o.setTarget(nullptr);
        o.flushScene();
    }

    CCrContext* m_context = nullptr;
    CUiChModel* m_models[2] = {};
    HGrModel m_cards[2] = {};
    TArray<HGrModel> m_list;
    bool m_rendered = false;
};

// ---------------------------------------------------------------- name

class CrNamePage : public UiCtlBase {
public:
    void OnAttach(FrParam wparam) override {
        m_context = reinterpret_cast<CCrContext*>(PageParam(wparam));
        ASSERT_MSG(m_context, "creation context");
        const FrHandle f = Frame();
        FrFramePushProc(f, UiArtPanelProc, 0);
        if (const FrHandle label = FrFrameCreate(f, 0x300, CR_NAME_CHILD_LABEL, UiCtlTextProc,
                                                 reinterpret_cast<FrParam>(TextEncodeId(CR_NAME_LABEL_TEXT)), nullptr)) {
            FrFrameSetFont(label, 7);
            const u32 colour = kPgLabelColour;
            FrFrameSend(label, 68, reinterpret_cast<FrParam>(&colour), 0);
        }
        const FrHandle entry =
            FrFrameCreate(f, 0x300, CR_NAME_CHILD_ENTRY, UiNameCreatorProc, UI_NAME_CHARACTER, nullptr);
        if (entry && FrFrameIsValid(entry))
            FrFrameSetFocus(entry);
        // Set after the entry exists, so change notes sent while it is being built neither play
        // the sound nor touch the context.
        m_built = 1;
    }
    void OnChildNotify(FrParam wparam) override {
        const auto* n = reinterpret_cast<const FrNotifyRecord*>(wparam);
        // The entry's own building is no edit of the player's.
        if (!m_built || !n || n->sender != FrFrameGetChild(Frame(), CR_NAME_CHILD_ENTRY) || n->code != UI_NAME_CHANGED)
            return;
        // The edit box also reports focus changes: only a new text sounds.
        char16_t text[CR_NAME_CHARS] = {};
        FrFrameSend(n->sender, UI_NAME_MSG_GET_TEXT, CR_NAME_CHARS, reinterpret_cast<FrParam>(text));
        // Forces an end to the text, so the compare and copy below stay inside the buffer whatever
        // the entry wrote.
        text[CR_NAME_CHARS - 1] = 0;
        if (StrCmpW(text, m_text) != 0) {
            StrCopyW(m_text, text, CR_NAME_CHARS);
            PageOps().playSound(CR_NAME_SOUND);
        }
        // Starts at 0, so an entry that gives no answer counts as invalid. Validity is passed on
        // even when the text is unchanged, since it is asked anew on each change note.
        u32 valid = 0;
        FrFrameSend(n->sender, UI_NAME_MSG_IS_VALID, 0, reinterpret_cast<FrParam>(&valid));
        CrContextSetNameValid(m_context, valid);
    }
    // Stacks label and entry with a gap of 4. A label of 120 x 14 and an entry of 200 x 24 ask for
    // 200 x 42. A missing child counts as 0 x 0, but the gap remains.
    void OnMeasure(FrParam wparam) override {
        const auto* m = reinterpret_cast<const FrMeasureRecord*>(wparam);
        if (!m || !m->wanted)
            return;
        FrSize label{}, entry{};
        const FrSize offered{m->offeredWidth, m->offeredHeight};
        if (const FrHandle l = FrFrameGetChild(Frame(), CR_NAME_CHILD_LABEL))
            FrFrameMeasure(&label, l, offered);
        if (const FrHandle e = FrFrameGetChild(Frame(), CR_NAME_CHILD_ENTRY))
            FrFrameMeasure(&entry, e, offered);
        *m->wanted = FrSize{label.width > entry.width ? label.width : entry.width, label.height + 4 + entry.height};
    }
    // One rectangle runs through the steps in order: label, gap, entry. The gap of 4 must match
    // the one in OnMeasure, or the page is measured for a different layout.
    void OnResized(FrParam wparam) override {
        const auto* r = reinterpret_cast<const FrSizeRecord*>(wparam);
        if (!r)
            return;
        FrRect rect = r->frame;
        if (const FrHandle l = FrFrameGetChild(Frame(), CR_NAME_CHILD_LABEL))
            MarginsPlace(l, 0x114, &rect, nullptr);
        MarginsInsetRect(MARGINS_TOP, &rect, 4);
        if (const FrHandle e = FrFrameGetChild(Frame(), CR_NAME_CHILD_ENTRY))
            MarginsPlace(e, 0x130, &rect, nullptr);
    }
    u32 OnGetName(FrParam wparam, FrParam lparam) {
        auto* out = reinterpret_cast<char16_t*>(lparam);
        if (!out || !wparam)
            return 1;
        // Emptied first, so the caller reads an empty name if the entry is missing. The return
        // value is 1 either way and does not tell the cases apart.
        out[0] = 0;
        if (const FrHandle e = FrFrameGetChild(Frame(), CR_NAME_CHILD_ENTRY))
            FrFrameSend(e, UI_NAME_MSG_GET_TEXT, wparam, lparam);
        return 1;
    }

private:
    CCrContext* m_context = nullptr;
    u32 m_built = 0;
    char16_t m_text[CR_NAME_CHARS] = {};
};

// Initialised by position, so the entries must keep the field order of UiCrPagesOps.
const UiCrPagesOps s_pageDefaults = {
    [](u32 fileId) { UiPlaySound(UiArtFile(fileId).text, 0); },
    [](u32 k) { return FrGr().deviceGetSetting(nullptr, k); },
    [] { return GrDeviceGetResetCount(FrGr().deviceDefault()); },
    [](u32 w, u32 h) { return GrTextureCreateTarget(ImgSize{w, h}, 0); },
    [](HGrTexture texture) { GrDeviceSetRenderTarget(FrGr().deviceDefault(), texture, 1); },
    [] { return GrDeviceFlushScene(FrGr().deviceDefault()); },
    ModelViewChanged,
    RandU32,
};

}  // namespace

const UiCrPagesOps& UiCrPagesOpsInUse() {
    return PageOps();
}

const UiCrPagesOps* UiCrPagesDefaultOps() {
    return &s_pageDefaults;
}

void UiCrPagesSetOps(const UiCrPagesOps* ops) {
    s_pageOps = ops;
}

const CrChapterRow& CrChapterInfo(u32 chapter) {
    ASSERT(chapter >= 1 && chapter <= CR_CHAPTER_CARDS);
    return kChapters[chapter - 1];
}

const CrProfessionRow& CrProfessionInfo(u32 profession) {
    ASSERT(profession >= 1 && profession <= 10);
    return kProfessions[profession - 1];
}

// Languages 1, 6, 7 and 8 show the label; other values, unknown ones included, hide it.
u32 CrProfessionNameShown(u32 language) {
    return language == 1 || language == 6 || language == 7 || language == 8 ? 1 : 0;
}

const CrSexRow& CrSexInfo(u32 sex) {
    ASSERT(sex <= 1);
    return kSexes[sex];
}

// Eye and target are fixed offsets from the head, so the framing is the same for models of
// different height. A head at (0, 0, 70) gives an eye at about (0, 67.067, 71.401) and a target at
// about (0, 0, 70.701).
CrSexCamera CrSexCameraFor(const float head[3]) {
    CrSexCamera c{};
    for (u32 k = 0; k < 3; ++k) {
        c.eye[k] = head[k] + kSexEye[k];
        c.target[k] = head[k] + kSexTarget[k];
    }
    // Half the angle gives half the width at the frustum's depth: tan(0.1563) x 1000 is about
    // 157.6. The 256 x 512 target doubles that to about 315.2 for the half-height, so the picture
    // is not stretched.
    c.halfWidth = std::tan(kSexFieldOfView / 2) * kSexDepth;
    c.halfHeight = c.halfWidth * float(CR_SEX_TARGET_HEIGHT) / float(CR_SEX_TARGET_WIDTH);
    return c;
}

u32 CrChapterProc(const FrMessage* msg, FrParam wparam, FrParam lparam) {
    return UiCtlInstanceProc<CrChapterPage>(msg, wparam, lparam);
}

u32 CrProfessionProc(const FrMessage* msg, FrParam wparam, FrParam lparam) {
    return UiCtlInstanceProc<CrProfessionPage>(msg, wparam, lparam);
}

u32 CrSexProc(const FrMessage* msg, FrParam wparam, FrParam lparam) {
    return UiCtlInstanceProc<CrSexPage>(msg, wparam, lparam);
}

u32 CrNameProc(const FrMessage* msg, FrParam wparam, FrParam lparam) {
    // Answered ahead of the common dispatch because it reads the instance directly. Without an
    // instance the message goes on to the common procedure instead of reaching a null page.
    if (msg->id == CR_NAME_GET && msg->instance && *msg->instance)
        return UiCtlInstanceGet<CrNamePage>(msg)->OnGetName(wparam, lparam);
    return UiCtlInstanceProc<CrNamePage>(msg, wparam, lparam);
}

// Floating numbers and texts.
#include "Ui/Game/AtNumber.h"

#include <cstddef>

#include "Base/os/File.h"
#include "Base/rtl/Assert.h"
#include "Base/rtl/Log.h"
#include "Base/rtl/Mem.h"
#include "Engine/AgentView/AvAgent.h"
#include "Engine/Controls/CtlText.h"
#include "Engine/Frame/FrText.h"
#include "Text/ConstTables.h"
#include "Ui/Controls/UiIcon.h"

// The game view hands the agent view's record on as it is.
static_assert(sizeof(AtNumberRecord) <= sizeof(AvOverheadNumber));
// The number procedure reads its creation parameter as an AtNumberRecord although the agent view
// filled an AvOverheadNumber, so fields with different names must sit at equal offsets. Moving one
// on either side stops the build here instead of showing a wrong value.
static_assert(offsetof(AtNumberRecord, label) == offsetof(AvOverheadNumber, name));
static_assert(offsetof(AtNumberRecord, labelFont) == offsetof(AvOverheadNumber, kind));
static_assert(offsetof(AtNumberRecord, skill) == offsetof(AvOverheadNumber, skill2));
static_assert(offsetof(AtNumberRecord, iconMode) == offsetof(AvOverheadNumber, mode));
static_assert(offsetof(AtNumberRecord, source) == offsetof(AvOverheadNumber, b));
static_assert(offsetof(AtNumberRecord, value) == offsetof(AvOverheadNumber, a));

namespace {

constexpr u32 kTextureFlags = 32;
constexpr u32 kStageOp = 7;
constexpr u32 kStageFlags = 18;
constexpr u32 kMaterialFlags = 992;
constexpr u32 kBlend = 11;
constexpr u32 kVertexFormat = 0x101;
constexpr u32 kDigitGeometryFlags = 3;
// The advance is half a quad's width, so neighbouring quads overlap by 16 units. The digits still
// stay apart because their art fills only the middle half of a cell.
constexpr float kGlyph = 32, kAdvance = 16, kHeight = 52;
constexpr u32 kTextLayoutFlags = 1;
constexpr u32 kTextModels = 64;

// Shared by all number floats. The materials and the icon list are owned here, null until
// AtNumberInitialize and again after AtNumberShutdown; the glyph table holds plain numbers and
// outlives both calls.
struct DigitState {
    AtGlyphCell glyphs[AT_NUMBER_GLYPH_COUNT] = {};
    bool glyphsReady = false;
    HGrMaterial materials[AT_DIGITS_COUNT] = {};
    HFrameImageList skillIcons = nullptr;
};

DigitState& D() {
    static DigitState d;
    return d;
}

// Cells run left to right, four to a row, each a quarter of the sheet wide and high. Glyph 10, the
// minus, is in column 2 of row 2, so its rectangle starts at u 0.5, v 0.5.
void FillGlyphs() {
    DigitState& d = D();
    if (d.glyphsReady)
        return;
    for (u32 j = 0; j < AT_NUMBER_GLYPH_COUNT; ++j) {
        const float u0 = float(j % 4) * 0.25f, v0 = float(j / 4) * 0.25f;
        d.glyphs[j] = {u0, v0, u0 + 0.25f, v0 + 0.25f};
    }
    d.glyphsReady = true;
}

// AtNumberInitialize and IconPart both close their texture handle right after this call, so the
// material has to keep its own hold on the texture.
HGrMaterial DigitMaterial(HGrTexture texture) {
    return FrGr().materialCreate(1, &texture, &kStageOp, &kStageFlags, nullptr, nullptr, kMaterialFlags, kBlend);
}

// One quad: {left, 0}, {right, 0}, {left, 32}, {right, 32} with the cell's
// rectangle, v growing downward on the sheet.
void Quad(float* v, float left, const AtGlyphCell& c) {
    const float right = left + kGlyph;
    const float q[4][5] = {{left, 0, 0, c.u0, c.v1},
                           {right, 0, 0, c.u1, c.v1},
                           {left, kGlyph, 0, c.u0, c.v0},
                           {right, kGlyph, 0, c.u1, c.v0}};
    for (u32 i = 0; i < 4; ++i)
        for (u32 k = 0; k < 5; ++k)
            v[i * 5 + k] = q[i][k];
}

// Two triangles of the same winding share the edge between the second and third vertex. Quad 1
// starts at vertex 4 and gives 4, 5, 6 and 6, 5, 7.
void QuadIndices(u16* idx, u32 k) {
    const u16 b = u16(4 * k);
    const u16 q[6] = {b, u16(b + 1), u16(b + 2), u16(b + 2), u16(b + 1), u16(b + 3)};
    for (u32 i = 0; i < 6; ++i)
        idx[i] = q[i];
}

// Liveness is tested first, so allegiance is asked only of a live agent; a source that is not live
// counts as not friendly.
bool SourceFriendly(AgentId source) {
    const AtAgentOps& a = AtAgents();
    return a.isLive(source) && a.allegiance(source) != AT_HOSTILE_ALLEGIANCE;
}

// The skill's icon after the digits: a second geometry set over the cell.
bool IconPart(AtModelNumber* item, float x0, HGrGeoset* geoset, HGrMaterial* material) {
    // A false result leaves the number without its icon. A geometry set or material made before
    // the failure stays in the caller's slots, and AtNumberBuildModel closes it from there.
    DigitState& d = D();
    if (!d.skillIcons) {
        LogPrintfA(2, "AtModelNumber: no skill icon list: skill %u shown without its icon", item->skill);
        return false;
    }
    // The frame overlays every skill cell takes; nothing else loads them yet.
    if (!UiIconOverlays())
        UiIconOverlaysLoad();
    // Stored in the item at once, so the destructor gives the cell back to the list even when a
    // later step here fails.
    item->cell = i32(FrImageListAllocIndex(d.skillIcons));
    UiIconSetSkillCell(d.skillIcons, u32(item->cell), item->skill, 0);
    FrSize uvSize{};
    FrPoint uvOrigin{};
    const HGrTexture texture = FrImageListGetImageRect(d.skillIcons, u32(item->cell), &uvSize, &uvOrigin);
    if (!texture)
        return false;
    *material = DigitMaterial(texture);
    HandleClose(texture);
    const AtGlyphCell c{uvOrigin.x, uvOrigin.y, uvOrigin.x + uvSize.width, uvOrigin.y + uvSize.height};
    // These arrays are on the stack, so the geometry set is created with flags 0, not with the
    // flags that hand the digit buffers over.
    float v[4 * 5];
    // The width does not include the icon yet at this point. With three glyphs x0 is -24 and the
    // width 48, so the icon spans 34 to 66, ten units past the last advance.
    Quad(v, x0 + item->width + 10.0f, c);
    u16 idx[6];
    QuadIndices(idx, 0);
    *geoset = FrGr().geosetCreate(4, kVertexFormat, v, 6, idx, 0);
    return *material && *geoset;
}

// Decoded text: the models of its layout, the first kept.
void BuildTextModel(AtModelText* item, const char16_t* text, u32 n) {
    FrSize size{};
    // The measuring box allows 32 units per character on one line, so five characters get 160 by
    // 32. The layout below then uses exactly the measured size.
    const FrRect measure{0, 0, kGlyph * float(n), kGlyph};
    FrFrameMeasureText(&size, item->frame, text, n, &measure, kTextLayoutFlags, -1, 0, nullptr);
    item->width = size.width;
    item->height = size.height;
    item->modelCentre = item->frameCentre = size.width * 0.5f;
    TArray<HGrModel> models;
    const FrRect box{0, 0, size.width, size.height};
    FrFrameLayoutText(item->frame, text, n, &box, kTextLayoutFlags, -1, kTextModels, item->textColour, nullptr,
                      &models);
    // The item takes over the first model, and the others are closed so that their handles do not
    // leak. With no models at all item->model stays null, which Decoded reports as failure.
    for (u32 i = 0; i < models.Count(); ++i) {
        if (i == 0)
            item->model = models[0];
        else
            HandleClose(models[i]);
    }
}

}  // namespace

const AtGlyphCell& AtNumberGlyph(u32 glyph) {
    // The table is filled on demand after this check, so a lookup works even before
    // AtNumberInitialize.
    ASSERT_MSG(glyph < AT_NUMBER_GLYPH_COUNT, "no such digit glyph");
    FillGlyphs();
    return D().glyphs[glyph];
}

// The sign goes first and the digits are filled in from the right: -347 gives four glyphs, minus,
// 3, 4, 7. Zero is handled apart because it carries no sign.
u32 AtNumberGlyphSequence(i32 value, u32 out[AT_NUMBER_MAX_GLYPHS]) {
    if (value == 0) {
        out[0] = 0;
        return 1;
    }
    // In 64 bits: the lowest value has no positive counterpart in 32.
    const u64 magnitude = value < 0 ? u64(-i64(value)) : u64(value);
    // The count includes the sign and stops at 6, the size of out. A larger magnitude loses its
    // leading digits: 123456 becomes plus, 2, 3, 4, 5, 6.
    const u32 n = magnitude < 10 ? 2 : magnitude < 100 ? 3 : magnitude < 1000 ? 4 : magnitude < 10000 ? 5 : 6;
    out[0] = value < 0 ? AT_NUMBER_MINUS : AT_NUMBER_PLUS;
    u64 rest = magnitude;
    for (u32 k = n; k-- > 1;) {
        out[k] = u32(rest % 10);
        rest /= 10;
    }
    return n;
}

// The colour kind outranks the value, and the value outranks the source. The source therefore
// matters only for kind 0 with a value of 0 or below.
AtDigitMaterial AtNumberMaterialOf(u32 colourKind, i32 value, bool sourceLive, u32 sourceAllegiance) {
    if (colourKind == 2)
        return AT_DIGITS_KIND2;
    if (colourKind != 0)
        return AT_DIGITS_KIND1;
    if (value > 0)
        return AT_DIGITS_POSITIVE;
    return sourceLive && sourceAllegiance != AT_HOSTILE_ALLEGIANCE ? AT_DIGITS_FRIENDLY : AT_DIGITS_HOSTILE;
}

// May be called again: it makes only what is still null. A sheet that fails to open leaves its
// slot null, and AtNumberBuildModel then shows no number for that material.
void AtNumberInitialize() {
    DigitState& d = D();
    FillGlyphs();
    const FrGraphicsOps& gr = FrGr();
    for (u32 i = 0; i < AT_DIGITS_COUNT; ++i) {
        if (d.materials[i])
            continue;
        char16_t name[FILE_NAME_CHARS];
        FileIdToName(AT_DIGIT_FILES[i], name);
        if (const HGrTexture texture = gr.textureOpenFile(name, kTextureFlags)) {
            d.materials[i] = DigitMaterial(texture);
            HandleClose(texture);
        }
        if (!d.materials[i])
            LogPrintfA(2, "AtNumber: digit sheet %u cannot be opened", AT_DIGIT_FILES[i]);
    }
    if (!d.skillIcons)
        d.skillIcons = UiIconCreateImageList(1, 1);
}

// The handles are set to null as well as closed, so that a later AtNumberInitialize makes them
// anew and an item destroyed after this point skips returning its icon cell.
void AtNumberShutdown() {
    DigitState& d = D();
    for (HGrMaterial& m : d.materials) {
        HandleCloseSafe(m);
        m = nullptr;
    }
    HandleCloseSafe(d.skillIcons);
    d.skillIcons = nullptr;
}

// The handle stays owned by the shared state, so callers must not close it. It is null before
// AtNumberInitialize or when the sheet could not be opened.
HGrMaterial AtNumberMaterial(AtDigitMaterial which) {
    ASSERT(which < AT_DIGITS_COUNT);
    return D().materials[which];
}

HFrameImageList AtNumberSkillIcons() {
    return D().skillIcons;
}

// Init must have filled the value, colour kind, source, skill and icon mode first. On failure
// item->model stays null, which is how Init learns that there is nothing to show.
void AtNumberBuildModel(AtModelNumber* item) {
    u32 glyphs[AT_NUMBER_MAX_GLYPHS];
    const i32 value = item->kindB;
    const u32 n = AtNumberGlyphSequence(value, glyphs);
    item->width = kAdvance * float(n);
    item->height = kHeight;
    // Half the total advance to the left of the origin. Three glyphs start at -24, -8 and 8.
    const float x0 = -8.0f * float(n);
    // Handed over to the geometry set (flags 3), which frees them.
    auto* v = static_cast<float*>(MEMALLOC(n * 4 * 5 * sizeof(float), 0));
    auto* idx = static_cast<u16*>(MEMALLOC(n * 6 * sizeof(u16), 0));
    for (u32 k = 0; k < n; ++k) {
        Quad(v + k * 20, x0 + kAdvance * float(k), AtNumberGlyph(glyphs[k]));
        QuadIndices(idx + k * 6, k);
    }
    const FrGraphicsOps& gr = FrGr();
    const AtAgentOps& a = AtAgents();
    // Allegiance is asked only of a live source. The 0 passed otherwise has no effect, because
    // AtNumberMaterialOf tests liveness before it looks at the allegiance.
    const bool live = a.isLive(item->source) != 0;
    const AtDigitMaterial which =
        AtNumberMaterialOf(u32(item->kindA), value, live, live ? a.allegiance(item->source) : 0u);
    HGrGeoset geosets[2] = {nullptr, nullptr};
    HGrMaterial materials[2] = {AtNumberMaterial(which), nullptr};
    // No geometry set has taken the two buffers yet, so this exit has to free them itself.
    if (!materials[0]) {
        LogPrintfA(2, "AtModelNumber: no digit sheet %u: the number is not shown", AT_DIGIT_FILES[which]);
        MemFree(v);
        MemFree(idx);
        return;
    }
    geosets[0] = gr.geosetCreate(4 * n, kVertexFormat, v, 6 * n, idx, kDigitGeometryFlags);
    u32 parts = 1;
    if (item->skill && item->iconMode == AT_NUMBER_ICON_AFTER) {
        if (IconPart(item, x0, &geosets[1], &materials[1]))
            parts = 2;
        // Added even when the icon could not be made, so the item's width depends on the record
        // alone and not on whether the icon loaded.
        item->width += float(AT_NUMBER_ICON_WIDTH);
    }
    // Kept apart from width, which a wider label may enlarge; AtNumberPlaceLabel starts from this
    // value each time it runs.
    item->digitsWidth = item->width;
    // The glyphs' art fills the middle half of their 32-unit cells: their ink
    // (and the icon's) is centred over the middle of the item's own width.
    const float inkLeft = x0 + kAdvance * 0.5f;
    // Three glyphs without an icon have ink from -16 to 32, centre 8. With the icon the width is
    // 90, the ink ends at 66, the icon's right edge, and the centre is 25.
    const float inkRight = parts == 2 ? x0 + item->width : x0 + kAdvance * float(n) + kAdvance * 0.5f;
    item->modelCentre = (inkLeft + inkRight) * 0.5f;
    item->frameCentre = item->width * 0.5f;
    if (geosets[0])
        item->model = gr.modelCreate(parts, geosets, materials);
    for (HGrGeoset g : geosets)
        HandleCloseSafe(g);
    // Only the icon's material belongs to this item. The digit material in slot 0 is shared by the
    // other numbers and must stay open.
    HandleCloseSafe(materials[1]);
}

// Runs once from Init and again whenever the label reports new text. It can be repeated because it
// computes from digitsWidth and the fixed digit height, not from its own earlier results.
void AtNumberPlaceLabel(AtModelNumber* item) {
    const FrHandle label = FrFrameGetChild(item->frame, AT_NUMBER_LABEL_CHILD);
    if (!label)
        return;
    FrSize size{};
    FrFrameMeasure(&size, label, FrSize{0, 0});
    // The offset goes negative for a label wider than the digits: 48 units of digits under a
    // 100-unit label give x -26, and the item becomes 100 wide.
    FrFrameSetRect(label, FrPoint{(item->digitsWidth - size.width) * 0.5f, -20.0f}, size);
    item->width = size.width > item->digitsWidth ? size.width : item->digitsWidth;
    item->height = kHeight + size.height;
}

AtModelNumber::AtModelNumber(FrHandle f) : AtModelFloat(f) {}

// The list is already null if AtNumberShutdown ran first; the cell went with it and there is
// nothing to return.
AtModelNumber::~AtModelNumber() {
    if (cell >= 0 && D().skillIcons)
        FrImageListFreeIndex(D().skillIcons, u32(cell));
}

// The fields are filled before the model is built from them, and the label comes after the model
// because placing it needs digitsWidth.
void AtModelNumber::Init(const AtNumberRecord* r) {
    offset.y = -20.0f;
    agent = r->agent;
    skill = r->skill;
    iconMode = r->iconMode;
    kindA = i32(r->colourKind);
    source = r->source;
    kindB = r->value;
    time = 0;
    kind = r->value > 0 ? 0u : 1u;
    // The skill comes from a server message: one beyond the table has
    // neither icon nor name.
    if (skill >= CONST_SKILL_COUNT) {
        LogPrintfA(2, "AtModelNumber: no skill %u: the number is shown without icon or label", skill);
        skill = 0;
    }
    AtNumberBuildModel(this);
    const TextWord* labelText = r->label;
    if (skill && iconMode == AT_NUMBER_LABEL_UNDER && !TextIsValidCoded(labelText)) {
        LogPrintfA(2, "AtModelNumber: skill %u without a valid name: no label", skill);
        labelText = nullptr;
    }
    if (labelText && skill && iconMode == AT_NUMBER_LABEL_UNDER) {
        u32 labelColour = SourceFriendly(source) ? AT_NUMBER_LABEL_FRIENDLY : AT_NUMBER_LABEL_HOSTILE;
        const FrHandle label = FrFrameCreate(frame, AT_NUMBER_LABEL_STYLE, AT_NUMBER_LABEL_CHILD, CtlTextProc,
                                             reinterpret_cast<FrParam>(labelText), nullptr);
        if (FrFrameIsValid(label)) {
            FrFrameSend(label, CTL_TEXT_MSG_SET_COLOUR, reinterpret_cast<FrParam>(&labelColour), 0);
            FrFrameSend(label, CTL_TEXT_MSG_SET_FLAGS, 16, 0);
            FrFrameSetFont(label, r->labelFont);
            AtNumberPlaceLabel(this);
        }
    }
    // Without a model both the item and its frame are hidden, but the frame is not destroyed here.
    if (model) {
        AtModelFloatStart(this);
    } else {
        AtBaseHide(this);
        FrFrameShow(frame, 0);
    }
}

AtModelText::AtModelText(FrHandle f) : AtModelFloat(f) {
    chars.SetChunk(128);
}

AtModelText::~AtModelText() = default;

// No model is made here. The item stays hidden while its text is requested, and Decoded builds the
// model and starts the float once the text arrives.
void AtModelText::Init(const AtTextRecord* r) {
    agent = r->agent;
    textColour = r->colour;
    font = r->font;
    FrFrameSetFont(frame, font);
    time = 0;
    kind = 2;
    source = r->source;
    chars.SetCount(0);
    decodedStart = -1;
    AtBaseHide(this);
    // Nothing to decode: hidden until the game view removes it.
    if (!TextIsValidCoded(r->text)) {
        chars.Push(0);
        LogPrintfA(2, "AtModelText: a text float without a valid text over agent %u", agent);
        return;
    }
    // The coded text is copied, and the request below is made on the copy, so nothing needs the
    // record after Init.
    const u32 n = TextCodedLen(r->text);
    for (u32 i = 0; i < n; ++i)
        chars.Push(char16_t(r->text[i]));
    chars.Push(0);
    FrFrameRequestText(frame, reinterpret_cast<const TextWord*>(chars.Ptr()), 0);
}

// A float that already has its model reports success and ignores the new text, so a repeated
// delivery changes nothing.
bool AtModelText::Decoded(const char16_t* text) {
    if (model || !text)
        return model != nullptr;
    // Whatever followed the coded text is cut off, and the decoded text goes after its terminator.
    // Four coded words keep five entries, so decodedStart is 5.
    const u32 coded = TextCodedLen(reinterpret_cast<const TextWord*>(chars.Ptr()));
    chars.SetCount(coded + 1);
    decodedStart = i32(coded + 1);
    u32 n = 0;
    for (; text[n]; ++n)
        chars.Push(text[n]);
    chars.Push(0);
    // The pointer is taken only after the last Push, since growing the array may move its storage;
    // that is also why decodedStart is an index.
    BuildTextModel(this, chars.Ptr() + decodedStart, n);
    if (!model)
        return false;
    AtModelFloatStart(this);
    return true;
}

u32 AtModelNumberProc(const FrMessage* msg, FrParam w, FrParam l) {
    if (msg->id == FR_MSG_CHILD_NOTIFY) {
        // A label decoded after set-up is measured and centred again.
        const auto* n = reinterpret_cast<const FrNotifyRecord*>(w);
        if (auto* item = static_cast<AtModelNumber*>(AtItemOf(msg));
            item && n->senderId == AT_NUMBER_LABEL_CHILD && n->code == CTL_TEXT_DISPLAYED)
            AtNumberPlaceLabel(item);
        return AtModelFloatDefProc(msg, w, l);
    }
    if (msg->id == FR_MSG_ATTACH) {
        // The message parameter points at the creation parameter, which is itself the record's
        // address, hence the two steps.
        const auto* r = reinterpret_cast<const AtNumberRecord*>(*reinterpret_cast<const FrParam*>(w));
        ASSERT_MSG(r != nullptr, "number float without a record");
        auto* item = new AtModelNumber(msg->frame);
        *msg->instance = item;
        // The instance is stored before Init runs, because Init creates the label and sends to it,
        // and a notification arriving meanwhile needs an item to find.
        item->Init(r);
        return 1;
    }
    return AtModelFloatDefProc(msg, w, l);
}

u32 AtModelTextProc(const FrMessage* msg, FrParam w, FrParam l) {
    switch (msg->id) {
    case FR_MSG_ATTACH: {
        const auto* r = reinterpret_cast<const AtTextRecord*>(*reinterpret_cast<const FrParam*>(w));
        ASSERT_MSG(r != nullptr, "text float without a record");
        auto* item = new AtModelText(msg->frame);
        *msg->instance = item;
        item->Init(r);
        return 1;
    }
    case FR_MSG_TEXT_READY: {
        auto* item = static_cast<AtModelText*>(AtItemOf(msg));
        const auto* ready = reinterpret_cast<const FrTextReady*>(w);
        // Nothing to show: the float goes at once rather than wait hidden.
        if (item && ready && !item->Decoded(ready->text))
            FrFrameDestroy(msg->frame);
        return 0;
    }
    default:
        return AtModelFloatDefProc(msg, w, l);
    }
}

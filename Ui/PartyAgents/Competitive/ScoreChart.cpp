// The score chart window and its history control.
#include "Ui/PartyAgents/Competitive/ScoreChart.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <vector>

#include "Base/os/File.h"
#include "Base/rtl/Assert.h"
#include "Base/rtl/Handle.h"
#include "Base/rtl/Hash.h"
#include "Base/rtl/HashBytes.h"
#include "Client/Char/ChCliContext.h"
#include "Client/Char/ChCliQuery.h"
#include "Client/Mission/MsCli.h"
#include "Engine/Controls/CtlDropList.h"
#include "Engine/Controls/CtlScroll.h"
#include "Engine/Frame/FrGraphics.h"
#include "Engine/Frame/FrMouse.h"
#include "Engine/Graphics/GrTrans.h"
#include "Text/ConstItem.h"
#include "Ui/Controls/UiCtlList.h"
#include "Ui/PartyAgents/Competitive/ScoreBand.h"

namespace {

// ---------------------------------------------------------------- neighbours

const ScoreNeighbours kDefaults = {
    [](u32* cursor) -> u32 { return ChCliGetContext() ? ChCliScoreNextTeam(cursor) : 0u; },
    [](u32 team, u32 column, TArray<u32>* out) {
        if (ChCliGetContext())
            ChCliScoreGetColumn(team, column, out);
    },
    [](u32 box) -> u32 { return MsCliGetContext() ? MsCliGetScoreTime(box) : 0u; },
    ScorePulseStandInProc,
};
// Shared by all score windows and swapped by ScoreSetNeighbours. It cannot become null, as a null
// argument there selects the defaults.
const ScoreNeighbours* s_n = &kDefaults;

// Looked up again at each call, so a swap reaches windows that are already open at their next
// read.
const ScoreNeighbours& N() {
    return *s_n;
}

// Written when the drop list reports a choice. ChartCreate reads it for both the list's selection
// and the history's creation parameter, so a new window starts with the two in agreement.
u32 s_column = 2;

// Follows on from 64 to 66 in the header; a new class message of the history must not reuse 67.
constexpr u32 SCORE_HISTORY_MSG_STATE = 67;  // wparam: History** (the state query)

// ---------------------------------------------------------------- graphics

constexpr u32 kFormat = 0x101;
constexpr u32 kBackground = 0xC0000000;
constexpr u32 kGridDash = 0xFF808080;
constexpr u32 kLabelColour = 0xFFFFEAB8;
constexpr u32 kLabelFontFile = 111770;
constexpr u32 kLineAlpha = 192;
constexpr u32 kOp = 7, kStage = 0x61A, kDashStage = 0x40061A, kFlags = 992;
// The sort values rise in the order in which Draw lists the background, the grid and the lines.
constexpr u32 kSortBackground = 4, kSortGrid = 5, kSortLine = 6;
constexpr u32 kLineLayer = 6;
// On the time axis 32 units stand for 30 seconds and one sample takes 2 units. The label step, the
// tick tile and GridBase all rely on the same 32, so they have to change together.
constexpr float kLabelSpacing = 32.0f;
constexpr float kLabelSize = 7.0f;
// Two triangles that share the edge between corners 1 and 2, in the corner order QuadInto writes.
constexpr u16 kQuad[6] = {0, 1, 2, 2, 1, 3};

// Wraps one texture in a material. The pixels must hold width * height values. The local texture
// handle is closed once the material call returns, so the caller has only the material to close; a
// null result is left for Model to deal with.
HGrMaterial Material(u32 width, u32 height, const std::vector<u32>& pixels, u32 stage, u32 sort) {
    const FrGraphicsOps& gr = FrGr();
    HGrTexture t = gr.textureCreate(FR_GR_FORMAT_ARGB8888, width, height, 1, 0, pixels.data());
    if (!t)
        return nullptr;
    HGrMaterial m = gr.materialCreate(1, &t, &kOp, &stage, nullptr, nullptr, kFlags, sort);
    HandleClose(t);
    return m;
}

HGrMaterial Solid(u32 argb, u32 sort) {
    return Material(4, 4, std::vector<u32>(16, argb), kStage, sort);
}

// Quad vertices {x, y, 0, u, v} with u and v from the texture's repeat.
void QuadInto(std::vector<float>& v, std::vector<u16>& idx, float x0, float y0, float x1, float y1, float u1,
              float v1) {
    // Taken before the corners are appended, so several quads can share one buffer: with one quad
    // present, base is 20 / 5 = 4 and the new indexes are 4, 5, 6, 6, 5, 7.
    const u16 base = u16(v.size() / 5);
    // The upper edge comes first with v = 0, so the first texture row lies at the top of the quad.
    // A u1 or v1 above 1 repeats the tile that many times.
    const float q[20] = {x0, y1, 0, 0, 0, x1, y1, 0, u1, 0, x0, y0, 0, 0, v1, x1, y0, 0, u1, v1};
    v.insert(v.end(), q, q + 20);
    for (u16 i : kQuad)
        idx.push_back(u16(base + i));
}

HGrGeoset Geoset(const std::vector<float>& v, const std::vector<u16>& idx) {
    return FrGr().geosetCreate(u32(v.size() / 5), kFormat, v.data(), u32(idx.size()), idx.data(), 0);
}

// Takes over the geosets and materials: they are closed whether or not the model is made, and the
// caller must not use them afterwards. One null part makes the whole result null, so a model never
// lacks a part.
HGrModel Model(u32 parts, HGrGeoset* geosets, HGrMaterial* materials) {
    HGrModel m = nullptr;
    bool all = true;
    for (u32 i = 0; i < parts; ++i)
        all = all && geosets[i] && materials[i];
    if (all)
        m = FrGr().modelCreate(parts, geosets, materials);
    for (u32 i = 0; i < parts; ++i) {
        HandleCloseSafe(geosets[i]);
        HandleCloseSafe(materials[i]);
    }
    return m;
}

// Places a model by setting up the world transform, handing it to the model and popping it again,
// which leaves the caller's transform stack as it was. A null model is allowed, so callers need
// not check their builds.
void Translate(HGrModel model, float x) {
    if (!model)
        return;
    const FrGraphicsOps& gr = FrGr();
    gr.transPush(GR_TRANS_WORLD);
    gr.transIdentity(GR_TRANS_WORLD);
    const float at[3] = {x, 0, 0};
    gr.transTranslate(GR_TRANS_WORLD, at);
    gr.modelSetTransform(model, 0);
    gr.transPop(GR_TRANS_WORLD, 1);
}

// ---------------------------------------------------------------- history

struct Label {
    // The link the hash table uses, found through the offset given to the labels member.
    HashNode node;
    u32 seconds;
    // Null when there was no font or the text could not be built; the entry is kept all the same,
    // so the build is not tried again.
    HGrModel model;
};

// One team's line. The struct holds bare handles and copies of it share them, so only the element
// in History::teams may be passed to FreeLine.
struct Team {
    // The team's index in the score store, not its position in the vector; the visibility message
    // goes by position.
    u32 index;
    u8 visible;
    HGrDynaset geometry;
    HGrModel model;
    // Vertices of the last build; below 4 there is no strip and Draw leaves the line out.
    u32 vertices;
};

// State of one history control, owned by its frame's instance slot from attach to detach.
// Everything is placed in chart coordinates, with x growing along time, and scrolling moves the
// view over it.
struct History {
    FrHandle frame = 0;
    // Create builds with this size; the first resize message with another size replaces it.
    float width = 512, height = 256;
    // A set linesDirty puts the line rebuild off to the next update message, so several changes in
    // between cost one rebuild. A set rangePending makes the first resize report the range even if
    // the size did not change.
    bool linesDirty = true, rangePending = true;
    u32 column = 2;
    // Left edge of the view in chart units, kept even by SetOffset so that it falls on a sample.
    u32 offset = 0;
    std::vector<Team> teams;
    HGrModel background = nullptr, grid = nullptr;
    HGrFont font = nullptr;
    THash<Label> labels{u32(offsetof(Label, node)), 8};
    std::vector<HGrModel> view;  // labels of the current view, not owned
    // Shared by the column reads. The neighbour appends, so each user empties it first.
    TArray<u32> scratch;
    std::vector<float> vertices;
    std::vector<u16> indices;
    u32 cachedLabels = 0;
    u32 lineBuilds = 0;
};

// Rounds down to a whole 32-unit tile: an offset of 100 gives 96.
u32 GridBase(u32 offset) {
    return offset - offset % 32;
}

void BuildBackground(History* h) {
    HandleCloseSafe(h->background);
    std::vector<float> v;
    std::vector<u16> idx;
    QuadInto(v, idx, 0, 0, h->width, h->height, 1, 1);
    HGrGeoset g = Geoset(v, idx);
    HGrMaterial m = Solid(kBackground, kSortBackground);
    h->background = Model(1, &g, &m);
}

void BuildGrid(History* h) {
    HandleCloseSafe(h->grid);
    // One tile wider than the view, because the grid starts up to 31 units left of it. At offset
    // 100 and width 512 the view ends at 612 and the grid covers 96 to 640.
    const float span = h->width + 32;
    // Dashes: an 8 x 4 tile, left half grey, right half clear.
    std::vector<u32> dash(8 * 4, 0);
    for (u32 y = 0; y < 4; ++y)
        for (u32 x = 0; x < 4; ++x)
            dash[y * 8 + x] = kGridDash;
    // Baseline and ticks: a 32 x 8 tile, white first pixel in rows 0-6 and an
    // all-white row 4.
    std::vector<u32> tick(32 * 8, 0);
    for (u32 y = 0; y < 7; ++y)
        tick[y * 32] = 0xFFFFFFFF;
    for (u32 x = 0; x < 32; ++x)
        tick[4 * 32 + x] = 0xFFFFFFFF;
    std::vector<float> dv, tv;
    std::vector<u16> di, ti;
    for (u32 k = 1; k <= 3; ++k) {
        // Lines at one, two and three quarters of the height above the axis strip, each one unit
        // thick.
        const float y = SCORE_AXIS_HEIGHT + (h->height - SCORE_AXIS_HEIGHT) * float(k) / 4.0f;
        QuadInto(dv, di, 0, y - 0.5f, span, y + 0.5f, span / 8.0f, 1);
    }
    // The quad is 8 units high, like the tile, so each texture row covers one unit: row 4, the
    // baseline, lies between y 10 and 11. One repeat per 32 units puts a tick at each label
    // position.
    QuadInto(tv, ti, 0, 7, span, 15, span / 32.0f, 1);
    HGrGeoset g[2] = {Geoset(dv, di), Geoset(tv, ti)};
    HGrMaterial m[2] = {Material(8, 4, dash, kDashStage, kSortGrid), Material(32, 8, tick, kStage, kSortGrid)};
    h->grid = Model(2, g, m);
}

// The background follows the offset exactly and so fills the view. The grid moves in whole tiles
// only, so its ticks and dashes stay fixed to the time axis and seem to scroll with the lines. It
// must run again after either model is rebuilt.
void PlaceStatic(History* h) {
    Translate(h->background, float(h->offset));
    Translate(h->grid, float(GridBase(h->offset)));
}

// Builds a label once per seconds value and then serves it from the cache. That works because its
// text and place depend on the seconds alone, not on the offset or the column.
HGrModel LabelModel(History* h, u32 seconds) {
    Label* found = h->labels.Find(HashDword(seconds), [seconds](const Label* l) { return l->seconds == seconds; });
    if (found)
        return found->model;
    char16_t text[16];
    ScoreLabelText(seconds, text);
    u32 count = 0;
    while (text[count])
        ++count;
    // 90 seconds lie at 90 / 30 * 32 = 96. The product is taken in 64 bits, as the largest seconds
    // values would overflow 32.
    const float x = float(u64(seconds) / 30 * 32);
    const FrPoint at{x, 0};
    const FrRect clip{x, 0, x + kLabelSize * float(count), kLabelSize};
    auto* l = new Label{};
    l->seconds = seconds;
    l->model = h->font ? FrGr().fontBuildModel(h->font, text, count, kLabelSize, &at, &clip, kLabelColour, 0) : nullptr;
    // The x position is already part of the text through the point above, so the model itself is
    // not moved.
    Translate(l->model, 0);
    h->labels.Add(l, HashDword(seconds));
    ++h->cachedLabels;
    return l->model;
}

// Lists the labels for the current offset and width, so it has to run after either changes. At
// offset 100 and width 512 it goes from x 96 to 608, which is 17 labels from 90 to 570 seconds.
void BuildLabels(History* h) {
    h->view.clear();
    const u64 base = GridBase(h->offset);
    // The width is held at 0 or more before it is converted, as a negative float has no valid
    // unsigned value.
    const u64 end = base + u64(std::max(0.0f, std::floor(h->width))) + 32;
    for (u64 x = base; x < end; x += u64(kLabelSpacing)) {
        const u64 seconds = x / 32 * 30;
        // Label times are 32-bit; stopping here keeps a far offset from wrapping round to small
        // times.
        if (seconds > 0xFFFFFFFFull)
            break;
        if (HGrModel m = LabelModel(h, u32(seconds)))
            h->view.push_back(m);
    }
}

// The count goes to 0 with the handles, so Draw skips the team until BuildLine has made it a new
// line.
void FreeLine(Team& t) {
    HandleCloseSafe(t.model);
    HandleCloseSafe(t.geometry);
    t.vertices = 0;
}

// Makes the team's model on the first call and afterwards only refills its vertices and indexes.
// If the model cannot be made the team stays without a line, and the next rebuild tries again.
void BuildLine(History* h, Team& t) {
    const FrGraphicsOps& gr = FrGr();
    if (!t.model) {
        const u32 c = ConstTeamColor(t.index ? t.index : 7);  // 0 is not a colour: the grey team's
        HGrMaterial m = Solid((c & 0x00FFFFFF) | (kLineAlpha << 24), kSortLine);
        t.geometry = m ? gr.dynasetCreate(kFormat) : nullptr;
        // The geometry handle is kept beside the model because later rebuilds lock and refill it;
        // the material is not needed again and is closed below on success and failure alike.
        if (t.geometry)
            t.model = gr.modelCreate(1, &t.geometry, &m);
        HandleCloseSafe(m);
        if (!t.model) {
            FreeLine(t);
            return;
        }
        gr.modelSetLayer(t.model, kLineLayer);
        Translate(t.model, 0);  // the samples are placed in chart coordinates
    }
    h->scratch.Truncate(0);
    N().getColumn(t.index, h->column, &h->scratch);
    const u32 n = h->scratch.Count();
    // Half the offset is the first sample in view, at 2 units a sample. The budget sizes the
    // buffer before ScoreBandBuild writes into it, so the two functions have to agree on the
    // largest vertex count.
    const u32 budget = ScoreBandBudget(h->width, n, h->offset / 2);
    h->vertices.resize(size_t(budget) * SCORE_VERTEX_FLOATS);
    const u32 count = budget >= 4 ? ScoreBandBuild(h->scratch.Ptr(), n, h->offset, h->width, h->height,
                                                   h->vertices.data())
                                  : 0;
    t.vertices = count;
    if (count < 4) {
        // Drops the triangles of the previous build, which would otherwise stay in the geometry
        // when a column has too little to show.
        gr.dynasetSetIndices(t.geometry, 0, nullptr);
        return;
    }
    if (void* out = gr.dynasetLockVertices(t.geometry, count)) {
        // The bounds start from the first vertex, which exists because count is at least 4 here,
        // and not from 0, which would stretch the box to the chart's origin.
        float low[3] = {h->vertices[0], h->vertices[1], 0}, high[3] = {low[0], low[1], 0};
        for (u32 i = 0; i < count; ++i) {
            const float* p = &h->vertices[size_t(i) * SCORE_VERTEX_FLOATS];
            low[0] = std::min(low[0], p[0]);
            low[1] = std::min(low[1], p[1]);
            high[0] = std::max(high[0], p[0]);
            high[1] = std::max(high[1], p[1]);
        }
        std::copy(h->vertices.begin(), h->vertices.begin() + size_t(count) * SCORE_VERTEX_FLOATS,
                  static_cast<float*>(out));
        gr.dynasetUnlockVertices(t.geometry, low, high);
    }
    // The strip as triangles: (i, i + 1, i + 2).
    h->indices.clear();
    // Four vertices give (0, 1, 2) and (1, 2, 3). The test adds to i instead of subtracting from
    // count, so an unsigned count cannot wrap.
    for (u32 i = 0; i + 2 < count; ++i) {
        h->indices.push_back(u16(i));
        h->indices.push_back(u16(i + 1));
        h->indices.push_back(u16(i + 2));
    }
    gr.dynasetSetIndices(t.geometry, u32(h->indices.size()), h->indices.data());
}

// Hidden teams are built too, so showing one again needs no rebuild. The counter goes up once per
// pass, not per team.
void BuildLines(History* h) {
    for (Team& t : h->teams)
        BuildLine(h, t);
    ++h->lineBuilds;
    h->linesDirty = false;
}

// Starts over: the old lines are freed and each team comes back visible, whatever visibility
// messages had set. The new entries have no geometry, so callers follow it with BuildLines.
void ReadTeams(History* h) {
    for (Team& t : h->teams)
        FreeLine(t);
    h->teams.clear();
    u32 cursor = 0;
    // The store's cursor moves on every call; a store that never ends is cut
    // at the team colours' count many times over.
    for (u32 guard = 0; guard < 256; ++guard) {
        const u32 team = N().nextTeam(&cursor);
        if (!team)
            break;
        h->teams.push_back(Team{team, 1, nullptr, nullptr, 0});
    }
}

// Tells the parent the offset at which the newest sample reaches the right edge. With 400 samples
// and width 512 that is 800 - 512 = 288; with 200 samples it is below 0 and becomes 0. The cap
// leaves 64 free because ChartRange adds up to 64, and the result must still fit a signed 32-bit
// offset.
void ReportRange(History* h, u32 samples) {
    h->linesDirty = true;
    const i64 r = std::max<i64>(0, 2 * i64(samples) - i64(std::max(0.0f, std::floor(h->width))));
    FrFrameNotifyParent(h->frame, SCORE_RANGE_NOTIFY, FrParam(std::min<i64>(r, 0x7FFFFFFF - 64)), 0);
}

// Rounds down to an even offset, 101 to 100. Labels and grid move at once while the lines wait for
// the next update. Resized calls it with the offset unchanged to place the models it has just
// rebuilt.
void SetOffset(History* h, u32 offset) {
    h->linesDirty = true;
    h->offset = offset - offset % 2;
    BuildLabels(h);
    PlaceStatic(h);
}

void Draw(History* h) {
    const FrGraphicsOps& gr = FrGr();
    std::vector<HGrModel> list;
    if (h->background)
        list.push_back(h->background);
    if (h->grid)
        list.push_back(h->grid);
    list.insert(list.end(), h->view.begin(), h->view.end());
    for (const Team& t : h->teams)
        if (t.visible && t.model && t.vertices >= 4)
            list.push_back(t.model);
    if (list.empty())
        return;
    gr.transPush(GR_TRANS_PROJECTION);
    gr.transPush(GR_TRANS_CAMERA);
    gr.transIdentity(GR_TRANS_CAMERA);
    gr.transIdentity(GR_TRANS_PROJECTION);
    // The window on the chart: offset 100 and width 512 show x from 100 to 612.
    const FrRect ortho{float(h->offset), 0, float(h->offset) + h->width, h->height};
    gr.transOrtho(GR_TRANS_PROJECTION, &ortho, 1);
    // Has to come before the pops, while the camera and projection set up above are still on the
    // stacks.
    gr.modelsSetView(u32(list.size()), list.data());
    gr.transPop(GR_TRANS_CAMERA, 1);
    gr.transPop(GR_TRANS_PROJECTION, 1);
    gr.deviceRenderModels(nullptr, u32(list.size()), list.data(), 0);
}

// The order matters: without the font the first labels would be cached as null, and BuildLines
// needs the teams. The event subscriptions come last, when the state is complete.
void Create(History* h, u32 column) {
    h->column = column;
    const FrGraphicsOps& gr = FrGr();
    const FrGrMetrics metrics{kLabelSize, kLabelSize};
    h->font = gr.fontCreate(0, &metrics);
    if (h->font) {
        char16_t name[FILE_NAME_CHARS];
        FileIdToName(kLabelFontFile, name);
        gr.fontAddFace(h->font, 40, 62, name);
    }
    BuildBackground(h);
    BuildGrid(h);
    BuildLabels(h);
    ReadTeams(h);
    BuildLines(h);
    for (u32 e : {u32(FR_MSG_UPDATE), 0x10000157u, 0x10000158u})
        FrFrameSubscribe(h->frame, e);
}

void Destroy(History* h) {
    for (Team& t : h->teams)
        FreeLine(t);
    // A label is unlinked before it is deleted, as the table's link lies inside it. The view only
    // borrows these models, so nothing may be drawn after this.
    while (Label* l = h->labels.Head()) {
        h->labels.Remove(l);
        HandleCloseSafe(l->model);
        delete l;
    }
    HandleCloseSafe(h->background);
    HandleCloseSafe(h->grid);
    HandleCloseSafe(h->font);
    delete h;
}

// The size is part of the background and grid geometry, so both are rebuilt before SetOffset
// places them and lists the labels for the new width.
void Resized(History* h, const FrSizeRecord* r) {
    if (r->clientWidth != h->width || r->clientHeight != h->height) {
        h->width = r->clientWidth;
        h->height = r->clientHeight;
        BuildGrid(h);
        BuildBackground(h);
        SetOffset(h, h->offset);
    }
    if (!h->rangePending)
        return;
    h->rangePending = false;
    h->scratch.Truncate(0);
    // The first team's sample count stands for the length of the whole history; without teams the
    // count is 0 and so is the range.
    if (!h->teams.empty())
        N().getColumn(h->teams[0].index, h->column, &h->scratch);
    ReportRange(h, h->scratch.Count());
}

History* Of(const FrMessage* msg) {
    return msg->instance ? static_cast<History*>(*msg->instance) : nullptr;
}

// ---------------------------------------------------------------- chart window

constexpr u32 kColumnItems[3][2] = {{2, 53736}, {0, 53227}, {1, 53228}};
// In chart units: a line step is 30 seconds and a page step two minutes.
constexpr i32 kLineStep = 32, kPageStep = 128;

i32 ScrollPos(FrHandle bar) {
    i32 pos = 0;
    FrFrameSend(bar, CTL_SCROLL_MSG_GET_POS, FrParam(&pos), 0);
    return pos;
}

// Positions are passed in 64 bits, so adding or taking off a step cannot overflow before the
// clamp.
void SetScroll(FrHandle bar, i64 pos) {
    FrFrameSend(bar, CTL_SCROLL_MSG_SET_POS, FrParam(i32(std::clamp<i64>(pos, 0, 0x7FFFFFFF))), 0);
}

void SendOffset(FrHandle history, i64 pos) {
    if (history)
        FrFrameSend(history, SCORE_HISTORY_MSG_OFFSET, FrParam(u32(std::max<i64>(pos, 0))), 0);
}

// The frame is checked again after each child is made, and the rest is skipped if it has gone. The
// form is applied last, once all three children have been created.
void ChartCreate(FrHandle frame) {
    const FrHandle list = FrFrameCreate(frame, 0, SCORE_CHART_DROPLIST, UiCtlDropListProc, 0, u"ScoreDroplist");
    if (!FrFrameIsValid(frame))
        return;
    if (FrFrameIsValid(list)) {
        i32 chosen = 0;
        for (u32 i = 0; i < 3; ++i) {
            CtlDropListAddItem(list, TextEncodeId(kColumnItems[i][1]), kColumnItems[i][0]);
            if (kColumnItems[i][0] == s_column)
                chosen = i32(i);
        }
        FrFrameSend(list, CTL_DROP_MSG_SELECT, FrParam(chosen), 0);
    }
    FrFrameCreate(frame, 0, SCORE_CHART_HISTORY, ScoreHistoryProc, FrParam(s_column), u"History");
    if (!FrFrameIsValid(frame))
        return;
    const FrHandle bar = FrFrameCreate(frame, CTL_SCROLL_HORIZONTAL, SCORE_CHART_SCROLLBAR, UiCtlScrollProc, 0,
                                       u"Scrollbar");
    if (!FrFrameIsValid(frame))
        return;
    if (FrFrameIsValid(bar)) {
        // An empty range holds until the history reports its own through ChartRange.
        const CtlScrollRange none{0, 0};
        FrFrameSend(bar, CTL_SCROLL_MSG_SET_RANGE, FrParam(&none), 0);
        FrFrameSend(bar, CTL_SCROLL_MSG_SET_POS, 0, 0);
    }
    FrFrameApplyForm(frame, u"ScoreChart");
}

// Sets the bar's range to r plus a margin of 32 and keeps a view at the newest end following; a
// user who has scrolled back is left in place. On the first report the old range and position are
// 0, which counts as newest, so any r above 0 moves the view.
void ChartRange(FrHandle frame, FrHandle bar, FrParam r) {
    const i64 end = i64(r) + 32;
    CtlScrollRange range{};
    CtlScrollGetRange(bar, &range);
    if (end == range.max)
        return;
    const i64 pos = ScrollPos(bar);
    // Judged against the old maximum, so it must be worked out before the wider range is set.
    const bool atNewest = pos >= i64(range.max) - 32;
    const CtlScrollRange wider{0, i32(std::min<i64>(end, 0x7FFFFFFF))};
    FrFrameSend(bar, CTL_SCROLL_MSG_SET_RANGE, FrParam(&wider), 0);
    // The jump goes 64 past r, which leaves empty room on the right for the line to grow into, so
    // not every new sample moves the view.
    if (atNewest && end > pos + 32) {
        SetScroll(bar, i64(r) + 64);
        SendOffset(FrFrameGetChild(frame, SCORE_CHART_HISTORY), i64(r) + 64);
    }
}

void ChartNotify(FrHandle frame, const FrNotifyRecord* n) {
    const FrHandle history = FrFrameGetChild(frame, SCORE_CHART_HISTORY);
    switch (n->senderId) {
    case SCORE_CHART_DROPLIST: {
        if (n->code != 6)
            return;
        // The notification carries the list position; the column is the item data stored with it.
        const u32 column = CtlDropListGetItemData(n->sender, i32(n->first));
        ASSERT_MSG(column < SCORE_COLUMNS, "ScoreChart: column");
        s_column = column;
        if (history)
            FrFrameSend(history, SCORE_HISTORY_MSG_COLUMN, FrParam(column), 0);
        return;
    }
    case SCORE_CHART_SCROLLBAR: {
        const i64 pos = ScrollPos(n->sender);
        switch (n->code) {
        case CTL_SCROLL_LINE_FORWARD: SetScroll(n->sender, pos + kLineStep); break;
        case CTL_SCROLL_LINE_BACK: SetScroll(n->sender, pos - kLineStep); break;
        case CTL_SCROLL_PAGE_FORWARD: SetScroll(n->sender, pos + kPageStep); break;
        case CTL_SCROLL_PAGE_BACK: SetScroll(n->sender, pos - kPageStep); break;
        case CTL_SCROLL_GOTO: SetScroll(n->sender, i64(i32(n->first))); break;
        default: break;
        }
        // The position is read back from the bar instead of reusing the computed one, so the
        // history follows what the bar really holds.
        SendOffset(history, ScrollPos(n->sender));
        return;
    }
    case SCORE_CHART_HISTORY:
        // The range notification has the same value, 6, as the drop list code tested above; only
        // the sender id tells them apart. A report that arrives before the bar exists is ignored.
        if (n->code == SCORE_RANGE_NOTIFY)
            if (const FrHandle bar = FrFrameGetChild(frame, SCORE_CHART_SCROLLBAR))
                ChartRange(frame, bar, n->first);
        return;
    default:
        return;
    }
}

}  // namespace

const ScoreNeighbours* ScoreDefaultNeighbours() {
    return &kDefaults;
}

// Keeps the pointer, not a copy, so the table must outlive its use here.
void ScoreSetNeighbours(const ScoreNeighbours* n) {
    s_n = n ? n : &kDefaults;
}

const ScoreNeighbours& ScoreNeighboursInUse() {
    return *s_n;
}

u32 ScorePulseStandInProc(const FrMessage* msg, FrParam wparam, FrParam lparam) {
    switch (msg->id) {
    case FR_MSG_ATTACH:
        FrFrameSetMouseMask(msg->frame, 0, ~0u);
        FrFrameSetTimer(msg->frame, 0, 1.0f);
        return 0;
    case FR_MSG_TIMER:
        FrFrameDestroy(msg->frame);
        return 0;
    default:
        return FrFrameDefProc(msg, wparam, lparam);
    }
}

u32 ScoreChartColumn() {
    return s_column;
}

// Affects charts created later; an open one keeps its column.
void ScoreChartResetColumn() {
    s_column = 2;
}

// 90 gives 01:30 and 3600 gives 1:00:00. The largest value, 1193046:28:15, has 13 characters and
// fits both buffers.
void ScoreLabelText(u32 seconds, char16_t out[16]) {
    const u32 h = seconds / 3600, m = seconds / 60 % 60, s = seconds % 60;
    char buf[16];
    if (seconds < 3600)
        std::snprintf(buf, sizeof buf, "%02u:%02u", m, s);
    else
        std::snprintf(buf, sizeof buf, "%u:%02u:%02u", h, m, s);
    u32 i = 0;
    for (; buf[i] && i < 15; ++i)
        out[i] = char16_t(buf[i]);
    out[i] = 0;
}

bool ScoreHistoryGetState(FrHandle history, ScoreHistoryState* out) {
    // The class is checked first because message 67 could mean something else to another frame
    // procedure.
    if (!FrFrameIsValid(history) || !FrFrameHasProc(history, ScoreHistoryProc))
        return false;
    History* h = nullptr;
    FrFrameSend(history, SCORE_HISTORY_MSG_STATE, FrParam(&h), 0);
    if (!h)
        return false;
    *out = ScoreHistoryState{};
    out->width = h->width;
    out->height = h->height;
    out->column = h->column;
    out->offset = h->offset;
    out->teamCount = u32(h->teams.size());
    out->linesDirty = h->linesDirty ? 1 : 0;
    out->labelCount = u32(h->view.size());
    out->cachedLabels = h->cachedLabels;
    for (u32 i = 0; i < 8 && i < h->teams.size(); ++i)
        out->lineVertices[i] = h->teams[i].vertices;
    out->lineBuilds = h->lineBuilds;
    return true;
}

// Class query, attach and detach are handled first because they must work without a History. The
// other messages go to the default procedure when the instance slot is empty, before attach or
// after detach.
u32 ScoreHistoryProc(const FrMessage* msg, FrParam wparam, FrParam lparam) {
    switch (msg->id) {
    case FR_MSG_CLASS_QUERY:
        *reinterpret_cast<FrClassQuery*>(wparam)->style |= 0x40;
        return FrFrameDefProc(msg, wparam, lparam);
    case FR_MSG_ATTACH: {
        auto* h = new History;
        h->frame = msg->frame;
        *msg->instance = h;
        // The parameter arrives behind a pointer; a missing or out-of-range column becomes 2.
        const u32 column = wparam ? u32(*reinterpret_cast<const FrParam*>(wparam)) : 2;  // the creation parameter
        Create(h, column < SCORE_COLUMNS ? column : 2);
        return 0;
    }
    case FR_MSG_DETACH:
        if (History* h = Of(msg)) {
            Destroy(h);
            *msg->instance = nullptr;
        }
        return 0;
    default:
        break;
    }
    History* h = Of(msg);
    if (!h)
        return FrFrameDefProc(msg, wparam, lparam);
    switch (msg->id) {
    case SCORE_HISTORY_MSG_STATE:
        *reinterpret_cast<History**>(wparam) = h;
        return 0;
    case FR_MSG_CUSTOM_DRAW:
        Draw(h);
        return 0;
    case FR_MSG_RESIZED:
        if (wparam)
            Resized(h, reinterpret_cast<const FrSizeRecord*>(wparam));
        return 0;
    case FR_MSG_UPDATE:
        if (h->linesDirty)
            BuildLines(h);
        return FrFrameDefProc(msg, wparam, lparam);
    case SCORE_HISTORY_MSG_VISIBLE: {
        // The first value is a position in the team list, so it is only valid until the teams are
        // read again.
        const auto* v = reinterpret_cast<const u32*>(wparam);
        ASSERT_MSG(v && v[0] < h->teams.size(), "ScoreHistory: team position");
        h->teams[v[0]].visible = v[1] ? 1 : 0;
        return 0;
    }
    case SCORE_HISTORY_MSG_COLUMN:
        ASSERT_MSG(u32(wparam) < SCORE_COLUMNS, "ScoreHistory: column");
        h->column = u32(wparam);
        h->linesDirty = true;
        BuildLabels(h);
        return 0;
    case SCORE_HISTORY_MSG_OFFSET:
        ASSERT_MSG(i32(wparam) >= 0, "ScoreHistory: negative offset");
        SetOffset(h, u32(wparam));
        return 0;
    case 0x10000157u:
        ReadTeams(h);
        BuildLines(h);
        return 0;
    case 0x10000158u:
        // The event points to the new sample count; a null pointer counts as no samples.
        ReportRange(h, wparam ? *reinterpret_cast<const u32*>(wparam) : 0);
        return 0;
    default:
        return FrFrameDefProc(msg, wparam, lparam);
    }
}

u32 ScoreChartProc(const FrMessage* msg, FrParam wparam, FrParam lparam) {
    switch (msg->id) {
    case FR_MSG_ATTACH:
        ChartCreate(msg->frame);
        return 0;
    case FR_MSG_CHILD_NOTIFY:
        if (wparam)
            ChartNotify(msg->frame, reinterpret_cast<const FrNotifyRecord*>(wparam));
        return FrFrameDefProc(msg, wparam, lparam);
    // Passed on unchanged, so senders need to know only the chart window and not its child.
    case SCORE_HISTORY_MSG_VISIBLE:
        if (const FrHandle history = FrFrameGetChild(msg->frame, SCORE_CHART_HISTORY))
            return FrFrameSend(history, SCORE_HISTORY_MSG_VISIBLE, wparam, lparam);
        return 0;
    default:
        return FrFrameDefProc(msg, wparam, lparam);
    }
}

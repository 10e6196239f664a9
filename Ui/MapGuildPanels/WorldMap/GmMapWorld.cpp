// The world map's procedure: attach, the zoom states, dragging, the tag set,
// the player arrow, the inset map and travel.
#include "Ui/MapGuildPanels/WorldMap/GmMapWorld.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <vector>

#include "App/PrApi.h"
#include "Base/os/File.h"
#include "Base/rtl/Assert.h"
#include "Base/rtl/Handle.h"
#include "Base/rtl/Log.h"
#include "Client/Char/ChCliPlayer.h"
#include "Client/Char/ChCliRequest.h"
#include "Client/Guild/GuCli.h"
#include "Client/Mission/MsCli.h"
#include "Engine/Controls/CtlImg.h"
#include "Engine/Controls/CtlText.h"
#include "Engine/Frame/FrKey.h"
#include "Engine/Frame/FrMouse.h"
#include "Engine/Frame/FrRecord.h"
#include "Engine/Frame/FrSystem.h"
#include "Engine/Frame/FrText.h"
#include "Engine/Map/MapObject.h"
#include "Text/TextCoded.h"
#include "Ui/Controls/UiCtlBtn.h"
#include "Ui/Controls/UiCtlTip.h"
#include "Ui/Game/GmCam.h"
#include "Ui/MapGuildPanels/WorldMap/GmMapCtlLocationTag.h"
#include "Ui/MapGuildPanels/WorldMap/GmMapHelpers.h"
#include "Ui/MapGuildPanels/WorldMap/GmMapInfo.h"
#include "Ui/MapGuildPanels/WorldMap/GmMapWindow.h"
#include "Ui/Pregame/UiApi.h"
#include "Ui/Pregame/UiGame.h"

namespace {

// Runs the world map frame as a small state machine: overview, zooming in, zoomed in, dragging and
// zooming out. GmMapWorldProc creates a CMapWorld on attach, keeps it as the frame's instance and
// hands messages to the helpers; mouse input and a timer change the state, and Tick advances the
// camera and the zoom. The drawing view and the child frames hold positions derived from the
// camera, so a camera change must be followed by FeedView and by placing the children again. Game
// data comes through two replaceable reader tables, and the player's last position outlives the
// object.
constexpr u32 kTitleObserving = 689, kTitleMap = 688, kTitleSeparator = 2, kTitleHint = 698;
constexpr u32 kCloseText = 40, kLeaveText = 512, kInsetText = 699;
constexpr u32 kArrowFile = 23867;
constexpr u32 kCursorOverview = 52793, kCursorClose = 52795, kCursorGrab = 89821;
// A world longer than this on either side counts as large. Only large worlds open in the overview
// or zoom out to it.
constexpr float kLargeWorld = 2048.0f;
constexpr float kButtonMinWidth = 120.0f;
constexpr float kBeside = 28.0f;
// A tag's child id is its map id plus GM_WORLD_TAG_FIRST, so this is the id for the last map of
// the table.
constexpr u32 kTagLast = GM_WORLD_TAG_FIRST + GM_MAP_NONE - 1;  // 884
constexpr u32 kSubscriptions[] = {FR_MSG_TICK,
                                  GM_WORLD_EVENT_EXPLORED,
                                  GM_WORLD_EVENT_GUILD_A,
                                  GM_WORLD_EVENT_GUILD_B,
                                  GM_WORLD_EVENT_GUILD_C,
                                  GM_WORLD_EVENT_REGIONS,
                                  GM_WORLD_EVENT_QUEST_A,
                                  GM_WORLD_EVENT_QUEST_CLEAR,
                                  GM_WORLD_EVENT_QUEST_B,
                                  GM_WORLD_EVENT_QUEST_C,
                                  GM_WORLD_EVENT_QUEST_GONE};

void DefaultAgentView(float out[3]) {
    const Vec3 d = GmCamGetViewDirection();
    out[0] = d.x;
    out[1] = d.y;
    out[2] = d.z;
}

u32 DefaultActiveQuest(u32* quest, ChCliMarkerPos* marker, u32* map) {
    // Without a client context the outputs stay untouched, so callers preset the map to
    // GM_MAP_NONE.
    return ChCliGetContext() ? ChCliGetActiveQuest(quest, marker, map) : 0u;
}

// Filled by position: the entries must keep the order of the members of GmMapWorldReaders.
const GmMapWorldReaders kDefaults = {
    [] { return MsCliGetContext() ? MsCliGetFlag3() : 0u; },
    [] { return ChCliGetContext() ? u32(ChCliGetPlayerAgentId()) : 0u; },
    DefaultActiveQuest,
    [] { return ChCliGetContext() ? ChCliGetControlledPlayerFlag11() : 0u; },
    [] { return GuCliGetContext() && GuCliGetOwnGuildIndex() ? GuCliGetOwnGuildId() : nullptr; },
    [] {
        const u32 map = GuCliGetContext() ? GuCliGetGuildHallMap() : GM_MAP_NONE;
        // Folds every id beyond the table into GM_MAP_NONE, which matches no listed map when
        // UpdateTags compares the hall.
        return map < GM_MAP_NONE ? map : GM_MAP_NONE;
    },
    PrGetFlag,
    [](u32 index, u32 value) { PrSetFlag(index, value); },
    UiGetDistrictChoice,
    [](float x, float y) {
        AgentPos at{};
        at.x = x;
        at.y = y;
        ChCliRequest76(at);
    },
    DefaultAgentView,
    [](u32 world, u32* count) -> const u32* {
        *count = 0;
        return world <= 5 ? ConstWorldMapList(world, count) : nullptr;
    },
    GmMapTagProc,
    GmMapInfoProc,
    GmMapWindowProc,
};
const GmMapWorldReaders* s_readers = &kDefaults;

const GmMapWorldReaders& R() { return *s_readers; }
const GmMapWindowReaders& W() { return GmMapWindowReadersInUse(); }

// PlayerPosition says "unknown" with (0, 0), so a coordinate at zero counts as no position.
// Not-a-number fails the comparisons too.
bool Usable(GmMapVec p) { return std::fabs(p.x) >= 0.0001f && std::fabs(p.y) >= 0.0001f; }
// Missing points are marked with infinity (GM_MAP_UNSET); this is the test for them.
bool IsSet(GmMapVec p) { return std::isfinite(p.x) && std::isfinite(p.y); }
bool Proper(const GmMapRectI& r) { return r.x0 < r.x1 && r.y0 < r.y1; }
bool AllZero(const GmMapRectI& r) { return !r.x0 && !r.y0 && !r.x1 && !r.y1; }

GmMapRectU CurU(const CMapWorld* w) {
    return {u32(w->cur.x0), u32(w->cur.y0), u32(w->cur.x1), u32(w->cur.y1)};
}

const ConstMissionRecord* Record(u32 map) { return map < GM_MAP_NONE ? W().mapRecord(map) : nullptr; }

// Game units of the current map to world-map pixels, through `cur`.
GmMapVec GameToWorld(const CMapWorld* w, float gx, float gy) {
    MapRect b{};
    W().mapBounds(&b);
    // With b.x0 at -960 and cur.x0 at 300, game x 0 gives 310. Game y grows upward and map y
    // downward, so b.y1 lands on cur.y0.
    return {(gx - b.x0) / GM_MAP_WORLD_PER_PIXEL + float(w->cur.x0), (b.y1 - gy) / GM_MAP_WORLD_PER_PIXEL + float(w->cur.y0)};
}

GmMapVec WorldToGame(const CMapWorld* w, GmMapVec p) {
    MapRect b{};
    W().mapBounds(&b);
    return {(p.x - float(w->cur.x0)) * GM_MAP_WORLD_PER_PIXEL + b.x0, b.y1 - (p.y - float(w->cur.y0)) * GM_MAP_WORLD_PER_PIXEL};
}

// Places a child; a rectangle worked out from table data that is not a
// number or has no size is left out.
void PlaceChild(FrHandle f, float x, float y, float width, float height) {
    if (std::isfinite(x) && std::isfinite(y) && std::isfinite(width) && std::isfinite(height) && width >= 0 &&
        height >= 0)
        FrFrameSetRect(f, {x, y}, {width, height});
}

// A point that is not a number would leave the camera nothing to show.
void SetTarget(CMapWorld* w, GmMapVec p, bool immediate) {
    if (IsSet(p))
        GmMapCameraSetTarget(&w->camera, p, immediate);
}

// Conversions need a laid-out frame and a visible rectangle with area (a
// world far from the origin can leave none at float precision): else no point.
bool CanConvert(CMapWorld* w) {
    if (!(w->frameSize.x > 0 && w->frameSize.y > 0))
        return false;
    const GmMapRectF& v = GmMapCameraGetVisible(&w->camera);
    return v.x0 < v.x1 && v.y0 < v.y1;
}
GmMapVec ToFrame(CMapWorld* w, GmMapVec p) {
    // An unset result may be passed on through arithmetic: PlaceChild drops any rectangle that is
    // not finite.
    return CanConvert(w) ? GmMapCameraWorldToFrame(&w->camera, p, w->frameSize) : GmMapVec{GM_MAP_UNSET, GM_MAP_UNSET};
}
GmMapVec ToWorld(CMapWorld* w, GmMapVec p) {
    return CanConvert(w) ? GmMapCameraFrameToWorld(&w->camera, p, w->frameSize) : GmMapVec{GM_MAP_UNSET, GM_MAP_UNSET};
}

// Mouse positions arrive in -1..1 over the frame.
bool MouseUsable(const FrMouseMsg* m) { return std::isfinite(m->x) && std::isfinite(m->y); }

GmMapVec MousePixels(const CMapWorld* w, const FrMouseMsg* m) {
    // In an 800 wide frame, -1 gives 0, 0 gives 400 and 1 gives 800.
    return {(m->x + 1.0f) / 2.0f * w->frameSize.x, (m->y + 1.0f) / 2.0f * w->frameSize.y};
}

void SetCursor(CMapWorld* w, u32 file, i32 hot) {
    char16_t name[FILE_NAME_CHARS];
    FileIdToName(file, name);
    FrFrameSetCursorImage(w->frame, name, hot, hot);
    w->cursor = file;
}

GmMapVec TagPoint(u32 map) {
    const ConstMissionRecord* r = Record(map);
    if (!r)
        return {GM_MAP_UNSET, GM_MAP_UNSET};
    const GmMapPointI t = GmMapRecTagPos(*r);
    if (t.x || t.y)
        return {float(t.x), float(t.y)};
    const GmMapRectI c = GmMapLocationGetRect(map);
    // A map with neither a tag position nor a rectangle ends up at (0, 0), which IsSet accepts but
    // Usable rejects.
    return {(float(c.x0) + float(c.x1)) / 2.0f, (float(c.y0) + float(c.y1)) / 2.0f};
}

// ---------------------------------------------------------------- view

void FeedView(CMapWorld* w) {
    if (!w->viewReady)
        return;
    // The view holds its own copy of the visible rectangle and scale, so it shows the old place
    // until this runs after a camera change.
    const GmMapRectF& v = GmMapCameraGetVisible(&w->camera);
    GmMapViewSetViewRect(&w->view, v.x0, v.y0, v.x1, v.y1);
    GmMapViewSetVisibleRect(&w->view, v.x0, v.y0, v.x1, v.y1);
    GmMapViewSetScale(&w->view, GmMapCameraGetScale(&w->camera));
}

// Kept outside CMapWorld so that a map opened while the agent is not live can still centre on the
// last place. GmMapWorldForgetPosition resets it to "unknown".
GmMapVec s_lastPosition = {0, 0};

GmMapVec PlayerPosition(const CMapWorld* w) {
    GmMapVec& s_last = s_lastPosition;
    if (W().observing())
        return {0, 0};
    // With the inset in use the current map lies outside the world's rectangle, so its tag stands
    // for the player.
    if (w->inset)
        return TagPoint(w->map);
    const u32 agent = R().ownAgent();
    if (agent && W().agentLive(agent)) {
        float p[3] = {};
        W().agentPosition(agent, p);
        const GmMapVec at = GameToWorld(w, p[0], p[1]);
        if (IsSet(at))
            s_last = at;
    }
    return s_last;
}

// ---------------------------------------------------------------- tags

u32 TagStyle(const CMapWorld* w) { return GmMapWorldTagStyle(w->state, w->phase); }
bool TagsShown(const CMapWorld* w) { return w->state == GM_WORLD_ZOOMED_IN || w->state == GM_WORLD_OVERVIEW; }

template <typename F>
void ForEachTag(CMapWorld* w, F f) {
    // Iterates over a copy, so a callback may lead to changes in w->tags without upsetting the
    // loop. Each frame is looked up afresh, and tags already gone are skipped.
    const std::vector<u32> maps = w->tags;
    for (u32 map : maps)
        if (const FrHandle tag = FrFrameGetChild(w->frame, map + GM_WORLD_TAG_FIRST))
            f(tag, map);
}

void PlaceTag(CMapWorld* w, FrHandle tag, u32 map) {
    const GmMapVec p = TagPoint(map);
    if (!IsSet(p))
        return;
    const GmMapVec f = ToFrame(w, p);
    // The tag is centred on its point, so its size has to be measured before it can be placed.
    FrSize size{};
    FrFrameMeasure(&size, tag, {w->frameSize.x, w->frameSize.y});
    PlaceChild(tag, f.x - size.width / 2.0f, f.y - size.height / 2.0f, size.width, size.height);
}

void PlaceTags(CMapWorld* w) {
    ForEachTag(w, [w](FrHandle tag, u32 map) { PlaceTag(w, tag, map); });
}

// The tags take the current style and are shown only zoomed in or in the overview.
void RestyleTags(CMapWorld* w) {
    const u32 style = TagStyle(w), shown = TagsShown(w) ? 1u : 0u;
    ForEachTag(w, [style, shown](FrHandle tag, u32) {
        FrFrameSend(tag, GM_WORLD_TAG_MSG_STYLE, style, 0);
        FrFrameEnable(tag, shown);
    });
}

void FadeTags(CMapWorld* w, float from, float to, float seconds) {
    ForEachTag(w, [from, to, seconds](FrHandle tag, u32) { FrFrameFade(tag, 0, from, to, seconds); });
}

void UpdateTags(CMapWorld* w, bool visibleOnly) {
    // Works out which maps should have a tag, then compares that with the tags in place to create
    // or destroy the difference. Before the first layout nothing can be placed, so the tags are
    // left alone.
    if (w->world > GM_MAP_WORLD_MAX || !(w->frameSize.x > 0 && w->frameSize.y > 0))
        return;
    const GmMapRectF& v = GmMapCameraGetVisible(&w->camera);
    const float s = GmMapCameraGetScale(&w->camera);
    // Widens the visible rectangle so that a tag exists before its point reaches the edge: at
    // scale 2 by 400 pixels sideways and 200 up and down.
    const GmMapRectF c{v.x0 - 200.0f * s, v.y0 - 100.0f * s, v.x1 + 200.0f * s, v.y1 + 100.0f * s};
    TArray<u32> ports;
    GmMapPortListBuild(w->world, &ports);
    // In world 3, without player flag 11 and without ports, only maps of type 4 may keep a tag.
    const bool restricted = w->world == 3 && !R().playerFlag11() && !ports.Count();
    const u32 hall = R().ownHallMap();
    u32 count = 0;
    const u32* list = R().mapList(w->world, &count);
    std::vector<bool> wanted(GM_MAP_NONE, false);
    for (u32 i = 0; list && i < count; ++i) {
        const u32 map = list[i];
        const ConstMissionRecord* r = Record(map);
        if (!r)
            continue;
        const GmMapPointI t = GmMapRecTagPos(*r);
        // Neither a tag point nor a rectangle: there is no place to put a tag.
        if (!t.x && !t.y && AllZero(GmMapRecRectA(*r)) && AllZero(GmMapRecRectB(*r)))
            continue;
        const u32 type = GmMapRecType(*r);
        // Port maps need a non-empty port list, and type 4 maps pass only when they are the own
        // hall. The map must also have an icon or a label to show.
        bool want = (!(GmMapRecFlags(*r) & GM_MAP_FLAG_PORT) || ports.Count()) && (!restricted || type == 4) &&
                    (type != 4 || map == hall) && (GmMapLocationGetFlags(map) & (GM_MAP_LOC_ICON | GM_MAP_LOC_LABEL));
        if (want && visibleOnly) {
            const GmMapVec p = TagPoint(map);
            want = c.x0 <= p.x && p.x < c.x1 && c.y0 <= p.y && p.y < c.y1;
        }
        // The index is in range because Record returned nothing for ids beyond the table.
        wanted[map] = want;
    }
    std::vector<u32> had;
    // Empties w->tags; the loop below refills it in ascending map order with the tags that exist.
    had.swap(w->tags);
    std::vector<bool> has(GM_MAP_NONE, false);
    for (u32 map : had)
        has[map] = true;
    for (u32 map = 0; map < GM_MAP_NONE; ++map) {
        if (!wanted[map] && !has[map])
            continue;
        const FrHandle tag = FrFrameGetChild(w->frame, map + GM_WORLD_TAG_FIRST);
        if (wanted[map] && tag)
            w->tags.push_back(map);
        if (wanted[map] && !tag) {
            const FrHandle made = FrFrameCreate(w->frame, 256, map + GM_WORLD_TAG_FIRST, R().tagProc, map, nullptr);
            // A tag that could not be made is not listed, so the next update tries it again.
            if (!made || !FrFrameIsValid(made))
                continue;
            w->tags.push_back(map);
            FrFrameSetLayer(made, 0);
            FrFrameSend(made, GM_WORLD_TAG_MSG_STYLE, TagStyle(w), 0);
            FrFrameEnable(made, TagsShown(w) ? 1 : 0);
            // Only new tags are placed here. Those already present keep their old position until
            // PlaceTags runs.
            PlaceTag(w, made, map);
        } else if (!wanted[map] && tag) {
            FrFrameDestroy(tag);
        }
    }
}

// ---------------------------------------------------------------- arrow and inset

void PlaceArrow(CMapWorld* w) {
    const GmMapVec p = PlayerPosition(w);
    // The view learns the position even when the arrow frame cannot be placed below.
    if (w->viewReady)
        GmMapViewSetPlayer(&w->view, p);
    const FrHandle arrow = FrFrameGetChild(w->frame, GM_WORLD_ARROW);
    // No position known yet: the arrow stays where it was rather than at the world's corner.
    if (!arrow || !Proper(w->cur) || !Usable(p) || !(w->frameSize.x > 0 && w->frameSize.y > 0))
        return;
    const GmMapVec f = ToFrame(w, p);
    if (!IsSet(f))
        return;
    // The arrow is 32 by 32, so 16 to each side centres it on the point.
    PlaceChild(arrow, f.x - 16.0f, f.y - 16.0f, 32.0f, 32.0f);
    float d[3] = {};
    R().viewDirection(d);
    // Looking straight down leaves no heading: the last one stays.
    const float n = d[0] * d[0] + d[1] * d[1];
    // Only the horizontal part counts: (3, 4, z) has n = 25 and gives the heading (0.6, 0.8). The
    // finite test keeps a bad vector from replacing the last heading.
    if (n > 0.0f && std::isfinite(n)) {
        const float r = std::sqrt(n);
        w->direction = {d[0] / r, d[1] / r};
    }
    float rows[2][4];
    GmMapWorldArrowTransform(w->direction.x, w->direction.y, rows);
    CtlImgTransform t{};
    t.stage = 0;
    for (u32 i = 0; i < 4; ++i) {
        t.rows[0][i] = rows[0][i];
        t.rows[1][i] = rows[1][i];
    }
    t.rows[2][2] = 1.0f;
    const CtlImgTransforms all{1, &t};
    FrFrameSend(arrow, CTL_IMG_MSG_SET_TRANSFORMS, FrParam(&all), 0);
}

GmMapRectF InsetRect(CMapWorld* w) {
    MapRect b{};
    W().mapBounds(&b);
    // The inset has the current map's own size in map pixels: 9600 game units make 100 pixels.
    const GmMapVec size{(b.x1 - b.x0) / GM_MAP_WORLD_PER_PIXEL, (b.y1 - b.y0) / GM_MAP_WORLD_PER_PIXEL};
    const GmMapRectI& world = w->camera.bounds;
    return GmMapWorldInsetRect(TagPoint(w->map), size, world);
}

void PlaceInset(CMapWorld* w) {
    const FrHandle inset = FrFrameGetChild(w->frame, GM_WORLD_INSET);
    if (!inset || !(w->frameSize.x > 0 && w->frameSize.y > 0))
        return;
    const GmMapRectF r = InsetRect(w);
    const GmMapVec a = ToFrame(w, {r.x0, r.y0}), b = ToFrame(w, {r.x1, r.y1});
    // World y runs down, frame y up: the world's y1 is the frame's bottom.
    PlaceChild(inset, std::min(a.x, b.x), std::min(a.y, b.y), std::fabs(b.x - a.x), std::fabs(b.y - a.y));
    const GmMapVec tag = ToFrame(w, TagPoint(w->map));
    // The array lives only for this call, so the inset has to copy the two numbers while it
    // handles the message.
    const float anchor[2] = {tag.x, tag.y};
    FrFrameSend(inset, GM_MAP_WINDOW_MSG_ANCHOR, FrParam(anchor), 0);
    FrContentInvalidate(inset, 0, 0xFFFFFFFFu);
}

void OpenInset(CMapWorld* w) {
    if (FrFrameGetChild(w->frame, GM_WORLD_INSET))
        return;
    // The arrow is hidden while the inset is open and comes back when it closes.
    if (const FrHandle arrow = FrFrameGetChild(w->frame, GM_WORLD_ARROW))
        FrFrameShow(arrow, 0);
    const FrHandle inset = FrFrameCreate(w->frame, 1792, GM_WORLD_INSET, R().insetProc, 0, nullptr);
    if (inset && FrFrameIsValid(inset)) {
        FrFrameSetLayer(inset, 1);
        PlaceInset(w);
    }
    // Attach reads this preference and opens the inset again the next time.
    R().setPrefFlag(GM_WORLD_PREF_INSET, 1);
    const GmMapRectF r = InsetRect(w);
    const GmMapVec centre{(r.x0 + r.x1) / 2.0f, (r.y0 + r.y1) / 2.0f};
    const GmMapRectF& v = GmMapCameraGetVisible(&w->camera);
    // The camera glides to the inset only when the inset's centre is out of view; otherwise it
    // stays where the user left it.
    if (!(v.x0 <= centre.x && centre.x < v.x1 && v.y0 <= centre.y && centre.y < v.y1))
        SetTarget(w, centre, false);
}

void CloseInset(CMapWorld* w) {
    if (const FrHandle inset = FrFrameGetChild(w->frame, GM_WORLD_INSET))
        FrFrameDestroy(inset);
    // Same rule as in Attach: a current map without area gets no arrow.
    if (const FrHandle arrow = FrFrameGetChild(w->frame, GM_WORLD_ARROW))
        FrFrameShow(arrow, Proper(w->cur) ? 1 : 0);
    R().setPrefFlag(GM_WORLD_PREF_INSET, 0);
}

void ToggleInset(CMapWorld* w) {
    if (FrFrameGetChild(w->frame, GM_WORLD_INSET))
        CloseInset(w);
    else
        OpenInset(w);
}

void ShowChild(CMapWorld* w, u32 id, u32 show) {
    if (const FrHandle c = FrFrameGetChild(w->frame, id))
        FrFrameShow(c, show);
}

// ---------------------------------------------------------------- zoom

void ZoomApply(CMapWorld* w, float zoom) {
    // Must come first, since the placements below convert through the camera at its new zoom.
    GmMapCameraSetZoom(&w->camera, zoom);
    if (w->viewReady)
        GmMapViewSetDetail(&w->view, std::clamp(zoom, 0.0f, 1.0f));
    PlaceTags(w);
    PlaceArrow(w);
    PlaceInset(w);
    FeedView(w);
}

void FadeArrow(CMapWorld* w, float from, float to, float seconds) {
    if (const FrHandle arrow = FrFrameGetChild(w->frame, GM_WORLD_ARROW))
        FrFrameFade(arrow, 0, from, to, seconds);
}

void ZoomInStart(CMapWorld* w, GmMapVec framePoint) {
    w->state = GM_WORLD_ZOOMING_IN;
    w->progress = 0;
    // The phase counts down from 2 while zooming in. At 2 the tags keep their overview style as
    // they fade out.
    w->phase = 2;
    RestyleTags(w);
    // The clicked point is converted while the camera still has the overview's zoom; after a zoom
    // change the same frame point would mean another place.
    SetTarget(w, ToWorld(w, framePoint), true);
    // The view is given what the camera shows at the end.
    const float zoom = w->camera.zoom;
    GmMapCameraSetZoom(&w->camera, 1.0f);
    FeedView(w);
    // Puts the camera back so that ZoomInStep can animate it from where it was.
    GmMapCameraSetZoom(&w->camera, zoom);
    FadeTags(w, 1, 0, 0.16f);
}

void ZoomInStep(CMapWorld* w, float dt) {
    // The whole zoom takes 0.4 s. The 0.4 mark comes after 0.16 s, when the fade-out ends, and 0.8
    // after 0.32 s, which leaves 0.08 s for the fade-in.
    w->progress += 2.5f * dt;
    if (w->progress >= 0.4f && w->phase == 2) {
        w->phase = 1;
        RestyleTags(w);
    }
    // A separate test rather than an else, so that one long tick passes both marks: dt 0.5 takes
    // the phase from 2 to 0 at once.
    if (w->progress >= 0.8f && w->phase == 1) {
        FadeTags(w, 0, 1, 0.08f);
        FadeArrow(w, 0, 1, 0.08f);
        w->phase = 0;
    }
    float zoom;
    if (w->progress >= 1.0f) {
        // The state has to change before the tag calls below, because style and visibility are
        // derived from it.
        w->state = GM_WORLD_ZOOMED_IN;
        ShowChild(w, GM_WORLD_INSET, 1);
        ShowChild(w, GM_WORLD_INSET_BUTTON, 1);
        UpdateTags(w, true);
        RestyleTags(w);
        SetCursor(w, kCursorClose, 11);
        // Progress may overshoot 1, so the end value is set exactly instead of being computed.
        zoom = 1;
    } else {
        zoom = GmMapWorldSmoothstep(w->progress);
    }
    ZoomApply(w, zoom);
}

void ZoomOutStart(CMapWorld* w) {
    w->state = GM_WORLD_ZOOMING_OUT;
    ShowChild(w, GM_WORLD_INSET, 0);
    ShowChild(w, GM_WORLD_INSET_BUTTON, 0);
    w->progress = 0;
    w->phase = 0;
    // Tags outside the current view are made now, so they are there when the tags fade back in for
    // the overview.
    UpdateTags(w, false);
    RestyleTags(w);
    FadeTags(w, 1, 0, 0.08f);
    FadeArrow(w, 1, 0, 0.08f);
    if (const FrHandle pane = FrFrameGetChild(w->frame, GM_WORLD_PANE)) {
        FrFrameFade(pane, 0, 1, 0, 0.08f);
        // The pane is only faded, not destroyed, so it is disabled to keep it from taking input
        // while invisible.
        FrFrameEnable(pane, 0);
    }
}

void ZoomOutStep(CMapWorld* w, float dt) {
    // Again 0.4 s in all, with the phase counting up. The tags fade out in 0.08 s, up to mark 0.2,
    // and fade in over the last 0.16 s from mark 0.6.
    w->progress += 2.5f * dt;
    // The tag style follows the phase (see GmMapWorldTagStyle).
    if (w->progress >= 0.2f && w->phase == 0) {
        w->phase = 1;
        RestyleTags(w);
    }
    if (w->progress >= 0.6f && w->phase == 1) {
        FadeTags(w, 0, 1, 0.16f);
        w->phase = 2;
        RestyleTags(w);
    }
    float zoom;
    if (w->progress >= 1.0f) {
        w->state = GM_WORLD_OVERVIEW;
        RestyleTags(w);
        SetCursor(w, kCursorOverview, 11);
        zoom = 0;
    } else {
        // Runs the same curve backwards: at progress 0.25 the zoom is still about 0.84.
        zoom = GmMapWorldSmoothstep(1.0f - w->progress);
    }
    ZoomApply(w, zoom);
}

// ---------------------------------------------------------------- mouse

void StartDrag(CMapWorld* w) {
    // The pane is placed once, beside its tag, and would not follow the map as it moves.
    if (const FrHandle pane = FrFrameGetChild(w->frame, GM_WORLD_PANE))
        FrFrameDestroy(pane);
    w->state = GM_WORLD_DRAGGING;
    RestyleTags(w);
    SetCursor(w, kCursorGrab, 6);
}

void MouseDown(CMapWorld* w, const FrMouseMsg* m) {
    const GmMapVec p = MousePixels(w, m);
    if (w->state == GM_WORLD_ZOOMED_IN) {
        if (m->button == 0 && w->large) {
            // A left press in a large world zooms out when timer 1 fires after 0.2 s, unless the
            // pointer moves far enough first to turn the press into a drag.
            FrFrameSetTimer(w->frame, 1, 0.2f);
            w->pressPos = p;
        } else if (m->button == 2) {
            // Button 2 has no click action here, so it drags at once without the timer or a
            // distance.
            StartDrag(w);
        }
    } else if (w->state == GM_WORLD_OVERVIEW && m->button == 0) {
        ZoomInStart(w, p);
    }
}

void MouseMove(CMapWorld* w, const FrMouseMsg* m) {
    const GmMapVec p = MousePixels(w, m);
    // Attach leaves lastMouse unset. The first move fills it in, so no distance is measured from
    // infinity.
    if (!IsSet(w->lastMouse))
        w->lastMouse = w->pressPos = p;
    if (w->state == GM_WORLD_ZOOMED_IN && (m->held & 1)) {
        const float dx = p.x - w->pressPos.x, dy = p.y - w->pressPos.y;
        // Compares squares: the threshold is 3 pixels. A move of (2, 2) gives 8 and is still a
        // click; (3, 0) gives 9 and starts the drag.
        if (dx * dx + dy * dy >= 9.0f) {
            // Without this the pending zoom-out could fire once the drag is over.
            FrFrameKillTimer(w->frame, 1);
            StartDrag(w);
        }
    }
    if (w->state == GM_WORLD_DRAGGING) {
        // Both points go through the same camera, so their difference is the distance moved on the
        // map. The centre moves the opposite way: from 100 to 110 under the pointer takes it from
        // 500 to 490, and the grabbed spot stays under the pointer.
        const GmMapVec a = ToWorld(w, w->lastMouse), b = ToWorld(w, p);
        const GmMapVec c = w->camera.centre;
        // Immediate, because easing would let the map lag behind the pointer. If a conversion
        // failed the result is not finite and SetTarget ignores it.
        SetTarget(w, {c.x - (b.x - a.x), c.y - (b.y - a.y)}, true);
        FeedView(w);
        UpdateTags(w, true);
        PlaceTags(w);
    }
    w->lastMouse = p;
}

void MouseUp(CMapWorld* w, const FrMouseMsg* m) {
    // The drag goes on until neither the left button (bit 1) nor button 2 (bit 4) is held.
    if (w->state != GM_WORLD_DRAGGING || (m->held & 1) || (m->held & 4))
        return;
    w->state = GM_WORLD_ZOOMED_IN;
    RestyleTags(w);
    // A click does not zoom out in a small world, so the cursor for it is removed instead of being
    // restored.
    if (w->large)
        SetCursor(w, kCursorClose, 11);
    else {
        FrFrameClearCursor(w->frame);
        w->cursor = 0;
    }
}

// ---------------------------------------------------------------- travel

void Travel(CMapWorld* w, u32 map, i32 region, u32 language, u32 district) {
    const ConstMissionRecord* r = Record(map);
    if (!r)
        return;
    if (GmMapRecFlags(*r) & GM_MAP_FLAG_ALIAS) {
        // One alias step is followed. The port and type tests below then look at the target's
        // record, not the alias's.
        map = GmMapRecAliasMap(*r);
        r = Record(map);
        // An alias without a target goes nowhere.
        if (!r) {
            LogPrintfA(2, "GmMapWorld: alias map without a target");
            return;
        }
    }
    if (GmMapRecFlags(*r) & GM_MAP_FLAG_PORT)
        return;
    if (GmMapRecType(*r) == 4) {
        const u8* id = R().ownGuildId();
        // Without a guild there is no hall to go to.
        if (!id)
            return;
        u8 key[16];
        // A type 4 map is reached by the own guild's 16-byte id rather than by map number; region,
        // language and district play no part.
        std::memcpy(key, id, sizeof key);
        FrMsgBroadcast(UI_MSG_TRAVEL_KEY, FrParam(key), 0);
    } else {
        // The order of these four words is what the message carries: map, region, language,
        // district.
        const u32 request[4] = {map, u32(region), language, district};
        FrMsgBroadcast(UI_MSG_TRAVEL_MAP, FrParam(request), 0);
    }
    if (FrFrameIsValid(w->frame))
        FrFrameSetTimer(w->frame, 0, 0.5f);
}

// The tag writes its map to the out pointer.
u32 TagMap(FrHandle tag) {
    // Preset, so a tag that does not answer counts as having no map.
    u32 map = GM_MAP_NONE;
    FrFrameSend(tag, GM_WORLD_TAG_MSG_MAP, 0, FrParam(&map));
    return map;
}

void TagClick(CMapWorld* w, FrHandle tag) {
    const u32 map = TagMap(tag);
    // The range test must come first, so that the flags are not looked up for an id beyond the
    // table.
    if (map >= GM_MAP_NONE || !(GmMapLocationGetFlags(map) & GM_MAP_LOC_TRAVEL))
        return;
    // At most one pane is open; a click on another tag replaces it.
    if (const FrHandle pane = FrFrameGetChild(w->frame, GM_WORLD_PANE))
        FrFrameDestroy(pane);
    const GmMapVec t = ToFrame(w, TagPoint(map));
    const GmWorldPaneParam param{map, t.x, t.y};
    const FrHandle pane = FrFrameCreate(w->frame, 0, GM_WORLD_PANE, R().paneProc, FrParam(&param), nullptr);
    if (!pane || !FrFrameIsValid(pane))
        return;
    FrFrameSetLayer(pane, 3);
    FrSize size{};
    FrFrameMeasure(&size, pane, {w->frameSize.x, w->frameSize.y});
    // The pane opens toward the middle of the frame. In an 800 wide frame a tag at 100 puts it at
    // 128; a tag at 700 puts a 200 wide pane at 472.
    const float x = t.x < w->frameSize.x / 2.0f ? t.x + kBeside : t.x - kBeside - size.width;
    const float y = t.y < w->frameSize.y / 2.0f ? t.y + kBeside : t.y - kBeside - size.height;
    PlaceChild(pane, x, y, size.width, size.height);
}

void TagDoubleClick(CMapWorld* w, FrHandle tag) {
    const u32 map = TagMap(tag);
    if (map >= GM_MAP_NONE || !(GmMapLocationGetFlags(map) & GM_MAP_LOC_TRAVEL))
        return;
    i32 region = 0;
    u32 language = 0;
    // Travels without showing the pane, using the default region and language for the map and
    // district 0.
    R().defaultDistrict(map, &region, &language);
    Travel(w, map, region, language, 0);
}

void ChildNotify(CMapWorld* w, const FrNotifyRecord* n) {
    const FrHandle frame = w->frame;
    switch (n->senderId) {
        case GM_WORLD_CLOSE:
            // The map does not close itself; it passes the notification on and leaves the decision
            // to its parent.
            if (n->code == 6)
                FrFrameNotifyParent(frame, 6, 0, 0);
            return;
        case GM_WORLD_LEAVE_HALL:
            if (n->code == 6)
                FrMsgBroadcast(UI_MSG_TRAVEL_DEFAULT, 0, 0);
            return;
        case GM_WORLD_INSET_BUTTON:
            if (n->code == 6)
                ToggleInset(w);
            return;
        case GM_WORLD_CHOICE:
            if (n->code == 11) {
                u32 c[4] = {GM_MAP_NONE, 0, 0, 0};
                FrFrameSend(n->sender, GM_WORLD_CHOICE_MSG_ASK, FrParam(c), 0);
                // A control offering no map asks for nothing.
                if (c[0] < GM_MAP_NONE)
                    Travel(w, c[0], i32(c[1]), c[2], c[3]);
            }
            return;
        case GM_WORLD_PANE:
            if (n->code == 6) {
                // The pane's answer is ordered language, district, map, region, unlike the choice
                // control's above. The map is preset to none, so an unanswered request makes
                // Travel return.
                u32 c[4] = {0, 0, GM_MAP_NONE, 0};
                FrFrameSend(n->sender, GM_WORLD_PANE_MSG_CHOICE, FrParam(c), 0);
                Travel(w, c[2], i32(c[3]), c[0], c[1]);
                if (FrFrameIsValid(frame))
                    if (const FrHandle pane = FrFrameGetChild(frame, GM_WORLD_PANE))
                        FrFrameDestroy(pane);
            }
            return;
        case GM_WORLD_INSET:
            // The inset frame itself is not destroyed here; only the arrow and the saved
            // preference are brought into line.
            if (n->code == 1) {
                if (const FrHandle arrow = FrFrameGetChild(frame, GM_WORLD_ARROW))
                    FrFrameShow(arrow, 1);
                R().setPrefFlag(GM_WORLD_PREF_INSET, 0);
            }
            return;
        default:
            break;
    }
    // The fixed children were handled by the switch, so this range holds only the tags. Code 6 is
    // their click and 7 their double click.
    if (n->senderId >= GM_WORLD_TAG_FIRST && n->senderId <= kTagLast) {
        if (n->code == 6)
            TagClick(w, n->sender);
        else if (n->code == 7)
            TagDoubleClick(w, n->sender);
    }
}

// ---------------------------------------------------------------- quest

void SetQuestMarker(CMapWorld* w, u32 quest, GmMapVec marker, u32 map) {
    if (!w->viewReady)
        return;
    const bool set = IsSet(marker);
    // A target on this map is the marker itself, with no first point. For another map the marker
    // becomes the first point, on the current map, and the other map's position the second.
    if (map == GM_MAP_NONE || map == w->map) {
        const GmMapVec p = set ? GameToWorld(w, marker.x, marker.y) : GmMapVec{GM_MAP_UNSET, GM_MAP_UNSET};
        GmMapViewSetQuest(&w->view, i32(quest), {GM_MAP_UNSET, GM_MAP_UNSET}, p);
    } else {
        const GmMapVec first = set ? GameToWorld(w, marker.x, marker.y) : GmMapVec{GM_MAP_UNSET, GM_MAP_UNSET};
        GmMapViewSetQuest(&w->view, i32(quest), first, GmMapGetMapPoint(CurU(w), map));
    }
    UpdateTags(w, false);
}

void QuestEvent(CMapWorld* w, u32 id, const u32* e) {
    if (!e)
        return;
    if (id == GM_WORLD_EVENT_QUEST_CLEAR) {
        if (w->viewReady)
            GmMapViewClearQuest(&w->view);
        return;
    }
    if (id == GM_WORLD_EVENT_QUEST_GONE) {
        // Another quest's end must not remove the marker being shown.
        if (w->viewReady && w->view.quest == i32(e[0]))
            GmMapViewClearQuest(&w->view);
        return;
    }
    u32 active = 0;
    ChCliMarkerPos marker{};
    u32 map = GM_MAP_NONE;
    // With an active quest, events for other quests are ignored; without one the event is accepted
    // as it is.
    if (R().activeQuest(&active, &marker, &map) && active != e[0])
        return;
    float x, y;
    // The event is an array of 32-bit words: quest in 0, x and y as float bits in 1 and 2, map in
    // 5. Copying the bytes reads the floats without converting the integers.
    std::memcpy(&x, &e[1], 4);
    std::memcpy(&y, &e[2], 4);
    SetQuestMarker(w, e[0], {x, y}, e[5]);
}

// ---------------------------------------------------------------- layout

void Layout(CMapWorld* w) {
    const float W = w->frameSize.x, H = w->frameSize.y;
    float right = W - 4.0f, buttonsHeight = 0;
    // The buttons are packed from the right along the top. In an 800 wide frame, two that measure
    // under 120 wide start at 676 and 556; a missing one leaves no gap.
    for (u32 id : {GM_WORLD_CLOSE, GM_WORLD_LEAVE_HALL}) {
        const FrHandle b = FrFrameGetChild(w->frame, id);
        if (!b)
            continue;
        FrSize s{};
        FrFrameMeasure(&s, b, {std::max(0.0f, right), H});
        const float width = std::max(kButtonMinWidth, s.width);
        right -= width;
        PlaceChild(b, right, H - s.height, width, s.height);
        buttonsHeight = std::max(buttonsHeight, s.height);
    }
    if (const FrHandle t = FrFrameGetChild(w->frame, GM_WORLD_TITLE)) {
        FrSize s{};
        FrFrameMeasure(&s, t, {W, H});
        const float x = (W - s.width) / 2.0f;
        // Frame y grows upward, so H minus the height is the top edge. A centred title that would
        // run into the buttons moves below them.
        const float y = x + s.width > right ? H - buttonsHeight - s.height : H - s.height;
        PlaceChild(t, x, y, s.width, s.height);
    }
    if (const FrHandle b = FrFrameGetChild(w->frame, GM_WORLD_INSET_BUTTON)) {
        FrSize s{};
        FrFrameMeasure(&s, b, {W, H});
        const float width = std::max(kButtonMinWidth, s.width);
        PlaceChild(b, 4.0f, H - 4.0f - s.height, width, s.height);
    }
}

void Resized(CMapWorld* w, const FrSizeRecord* r) {
    // An empty size is ignored, so the last usable layout stays in force.
    if (!(r->clientWidth > 0 && r->clientHeight > 0))
        return;
    // Size and viewport come first because the conversions behind the calls below depend on both.
    w->frameSize = {r->clientWidth, r->clientHeight};
    GmMapCameraSetViewport(&w->camera, w->frameSize);
    FeedView(w);
    UpdateTags(w, w->state <= GM_WORLD_ZOOMED_IN);
    PlaceTags(w);
    PlaceArrow(w);
    PlaceInset(w);
    Layout(w);
}

// ---------------------------------------------------------------- attach

HGrMaterial ArrowMaterial() {
    char16_t name[FILE_NAME_CHARS];
    FileIdToName(kArrowFile, name);
    const FrGraphicsOps& gr = FrGr();
    HGrTexture texture = gr.textureOpenFile(name, 16);
    if (!texture)
        return nullptr;
    const u32 op = 7, stage = 2450;
    HGrMaterial m = gr.materialCreate(1, &texture, &op, &stage, nullptr, nullptr, 0x3E0, 0);
    // The texture handle is released here whether or not the material could be made.
    HandleClose(texture);
    return m;
}

void Attach(CMapWorld* w) {
    FrFrameSetUiLayer(w->frame, 0);
    // Button 2 drags too.
    FrFrameSetMouseMask(w->frame, FR_MOUSE_RIGHT, 0);
    const ConstWorldRecord* world = w->world <= GM_MAP_WORLD_MAX ? W().worldRecord(w->world) : nullptr;
    static const ConstWorldRecord kNoWorld = {0, 1, 1, 1, 1, 512, 1, 1, 0, 0, 512, 512};
    if (world && !Proper(GmMapWorldRect(*world)))
        world = nullptr;  // a world without area has nothing to show
    // Without a usable world the camera still gets a record to work with, while viewReady stays 0
    // below and nothing is drawn.
    GmMapCameraInit(&w->camera, world ? *world : kNoWorld);
    const GmMapRectI wr = w->camera.bounds;

    const TextWord* title = nullptr;
    const bool observing = W().observing() != 0;
    // Observing counts as having no current map, which also leaves `cur` empty and hides the
    // arrow.
    w->map = observing ? GM_MAP_NONE : W().mapId();
    const ConstMissionRecord* cur = Record(w->map);
    u32 viewFlag = 0;
    if (!cur) {
        w->map = GM_MAP_NONE;
        w->cur = {};
        title = TextEncodeId(kTitleObserving);
    } else {
        w->cur = GmMapLocationGetRect(w->map);
        const GmMapPointI t = GmMapRecTagPos(*cur);
        w->hasTagPos = (t.x || t.y) ? 1 : 0;
        // A map without a rectangle shrinks to its tag point. It can still be converted through,
        // but Proper rejects it, so no arrow is shown.
        if (AllZero(w->cur))
            w->cur = {t.x, t.y, t.x, t.y};
        viewFlag = W().instanceType() != 0 && !(GmMapRecFlags(*cur) & 0x40000) ? 1 : 0;
        title = TextEncodeIdArgs(kTitleMap, {TextArgCoded(10, TextEncodeId(cur->name))});
        // The current map starts below the world's lower edge, for example y0 5000 in a world
        // ending at 4096, so it can be shown only in the inset.
        if (u32(GmMapLocationGetRect(w->map).y0) > u32(wr.y1))
            w->inset = 1;
    }
    // The sides are subtracted as floats, so extreme table values cannot overflow an integer.
    w->large = (float(wr.x1) - float(wr.x0) > kLargeWorld || float(wr.y1) - float(wr.y0) > kLargeWorld) ? 1 : 0;

    // Needs `cur`, `map` and `inset`, so it has to follow the block above.
    const GmMapVec p = PlayerPosition(w);
    if (w->large && !Usable(p)) {
        w->state = GM_WORLD_OVERVIEW;
        GmMapCameraSetZoom(&w->camera, 0);
        SetCursor(w, kCursorOverview, 11);
    } else {
        w->state = GM_WORLD_ZOOMED_IN;
        GmMapCameraSetZoom(&w->camera, 1);
        // This branch also takes small worlds without a known position; they start at the world's
        // middle.
        const GmMapVec centre = Usable(p) ? p : GmMapVec{(float(wr.x0) + float(wr.x1)) / 2.0f, (float(wr.y0) + float(wr.y1)) / 2.0f};
        SetTarget(w, centre, true);
        if (w->large)
            SetCursor(w, kCursorClose, 11);
    }

    w->viewReady = world && GmMapViewInit(&w->view, w->world, 1) ? 1 : 0;
    if (w->viewReady) {
        const GmMapRectU c = CurU(w);
        GmMapViewSetRegion(&w->view, c.x0, c.y0, c.x1, c.y1);
        GmMapViewSetTrail(&w->view, viewFlag != 0);
        GmMapViewSetDetail(&w->view, w->camera.zoom);
        u32 quest = 0, map = GM_MAP_NONE;
        ChCliMarkerPos marker{};
        // Only after viewReady is set and the region given: SetQuestMarker does nothing on a view
        // that is not ready.
        if (R().activeQuest(&quest, &marker, &map))
            SetQuestMarker(w, quest, {marker.x, marker.y}, map);
    }

    HGrMaterial material = ArrowMaterial();
    const CtlImgRecord image{material, {1, 1}, {0, 0}, {32, 32}};
    const FrHandle arrow = FrFrameCreate(w->frame, 0, GM_WORLD_ARROW, CtlImgProc, FrParam(&image), nullptr);
    // The material is null when the arrow's texture did not open, hence the variant of the close
    // call.
    HandleCloseSafe(material);
    if (arrow && FrFrameIsValid(arrow)) {
        FrFrameSetLayer(arrow, 1);
        FrFrameShow(arrow, Proper(w->cur) ? 1 : 0);
    }
    PlaceArrow(w);

    const FrHandle text = FrFrameCreate(w->frame, 0x1100, GM_WORLD_TITLE, CtlTextProc, 0, nullptr);
    if (text && FrFrameIsValid(text)) {
        FrFramePushProc(text, UiCtlTipProc, 0);
        FrFrameSetFont(text, 8);
        FrFrameSetLayer(text, 2);
        CtlTextSetText(text, TextAppendId(TextAppendId(title, kTitleSeparator), kTitleHint));
    }
    if (const FrHandle b = FrFrameCreate(w->frame, 0x8900, GM_WORLD_CLOSE, UiCtlBtnProc,
                                         FrParam(TextEncodeId(kCloseText)), nullptr))
        FrFrameSetLayer(b, 2);
    if (cur && GmMapRecType(*cur) == 4)
        if (const FrHandle b = FrFrameCreate(w->frame, 0x8100, GM_WORLD_LEAVE_HALL, UiCtlBtnProc,
                                             FrParam(TextEncodeId(kLeaveText)), nullptr))
            FrFrameSetLayer(b, 2);
    if (R().missionFlag3())
        FrFrameAddHotkey(w->frame, GM_WORLD_KEY_POINT, 0x29);
    for (u32 id : kSubscriptions)
        FrFrameSubscribe(w->frame, id);
    // The switch for the inset needs a tag position as well, since the inset is placed beside the
    // tag.
    if (w->inset && w->hasTagPos) {
        FrFrameAddHotkey(w->frame, GM_WORLD_KEY_INSET, 4);
        if (const FrHandle b = FrFrameCreate(w->frame, 0x8100, GM_WORLD_INSET_BUTTON, UiCtlBtnProc,
                                             FrParam(TextEncodeId(kInsetText)), nullptr))
            FrFrameSetLayer(b, 2);
        if (R().prefFlag(GM_WORLD_PREF_INSET))
            OpenInset(w);
    }
}

void Tick(CMapWorld* w, float dt) {
    // A negative or non-finite step counts as no time passing, so it cannot spoil the zoom
    // progress or the animations.
    if (!(dt >= 0.0f && std::isfinite(dt)))
        dt = 0.0f;
    if (!GmMapCameraStep(&w->camera, dt)) {
        FeedView(w);
        UpdateTags(w, true);
        PlaceTags(w);
    }
    if (w->state == GM_WORLD_ZOOMED_IN) {
        // The player may move at any time, so the arrow is placed on each tick here; during a zoom
        // ZoomApply does it.
        PlaceArrow(w);
        PlaceInset(w);
    } else if (w->state == GM_WORLD_ZOOMING_IN) {
        ZoomInStep(w, dt);
    } else if (w->state == GM_WORLD_ZOOMING_OUT) {
        ZoomOutStep(w, dt);
    }
    if (w->viewReady) {
        GmMapViewStep(&w->view, dt);
        // The view is drawn by this frame's own code, so it is told the frame's alpha to fade
        // along with it.
        GmMapViewSetAlpha(&w->view, std::clamp(FrFrameGetAlpha(w->frame), 0.0f, 1.0f));
    }
}

void Key(CMapWorld* w, const FrKeyEvent* e) {
    // Both modifier bits of the mask 6 must be set, not just one.
    if (e->key == GM_WORLD_KEY_POINT && (e->modifiers & 6) == 6) {
        if (!R().missionFlag3() || W().observing() || !IsSet(w->lastMouse) || !(w->frameSize.x > 0))
            return;
        // From the last pointer position in frame pixels to world-map pixels, then to game units.
        // A failed conversion is not finite and sends no request.
        const GmMapVec g = WorldToGame(w, ToWorld(w, w->lastMouse));
        if (IsSet(g))
            R().requestPointMove(g.x, g.y);
    } else if (e->key == GM_WORLD_KEY_INSET && w->state == GM_WORLD_ZOOMED_IN && w->inset && w->hasTagPos) {
        ToggleInset(w);
    }
}

void Event(CMapWorld* w, u32 id, FrParam wparam) {
    switch (id) {
        case GM_WORLD_EVENT_EXPLORED:
            // Tiles and fog within 5000 game units of the player.
            if (w->viewReady) {
                const GmMapVec p = PlayerPosition(w);
                // About 52 map pixels.
                constexpr float kReach = 5000.0f / GM_MAP_WORLD_PER_PIXEL;
                if (IsSet(p))
                    GmMapViewRefreshExplored(&w->view, p.x - kReach, p.y - kReach, p.x + kReach, p.y + kReach);
            }
            return;
        case GM_WORLD_EVENT_GUILD_A:
        case GM_WORLD_EVENT_GUILD_B:
        case GM_WORLD_EVENT_GUILD_C:
            // The own hall may have changed, and with it which type 4 map has a tag.
            UpdateTags(w, false);
            return;
        case GM_WORLD_EVENT_REGIONS:
            if (w->viewReady && GmMapViewHooksInUse()->frontierBuild)
                GmMapViewHooksInUse()->frontierBuild(&w->view);
            return;
        default:
            QuestEvent(w, id, reinterpret_cast<const u32*>(wparam));
            return;
    }
}

CMapWorld* Obj(const FrMessage* msg) { return static_cast<CMapWorld*>(*msg->instance); }

}  // namespace

const GmMapWorldReaders* GmMapWorldDefaultReaders() { return &kDefaults; }
void GmMapWorldSetReaders(const GmMapWorldReaders* readers) { s_readers = readers ? readers : &kDefaults; }
const GmMapWorldReaders* GmMapWorldReadersInUse() { return s_readers; }
void GmMapWorldForgetPosition() { s_lastPosition = {0, 0}; }

void GmMapWorldArrowTransform(float dx, float dy, float rows[2][4]) {
    // Turns the image about its middle: (0.5, 0.5) maps to itself for any heading. Heading (0, 1)
    // gives the identity; heading (1, 0) gives u' = v and v' = 1 - u. The direction must have
    // length 1, or the image is scaled as well.
    rows[0][0] = dy;
    rows[0][1] = dx;
    rows[0][2] = 0;
    rows[0][3] = (1.0f - dy - dx) / 2.0f;
    rows[1][0] = -dx;
    rows[1][1] = dy;
    rows[1][2] = 0;
    rows[1][3] = (1.0f - dy + dx) / 2.0f;
}

GmMapRectF GmMapWorldInsetRect(GmMapVec p, GmMapVec size, const GmMapRectI& world) {
    const float halfW = float(i64(world.x1) - world.x0) / 2.0f, halfH = float(i64(world.y1) - world.y0) / 2.0f;
    GmMapRectF r;
    // The inset goes on the side of the tag with more room. In a world from 0 to 4000 with a 100
    // wide inset, a tag at 1000 gives 1028 to 1128 and one at 3000 gives 2872 to 2972.
    if (p.x < halfW) {
        r.x0 = p.x + kBeside;
        r.x1 = r.x0 + size.x;
    } else {
        r.x1 = p.x - kBeside;
        r.x0 = r.x1 - size.x;
    }
    if (p.y < halfH) {
        r.y0 = p.y + kBeside;
        r.y1 = r.y0 + size.y;
    } else {
        r.y1 = p.y - kBeside;
        r.y0 = r.y1 - size.y;
    }
    return r;
}

// Style 1 belongs to the overview. During a zoom the phase decides, so the change falls at the
// point where the tags have faded out and is not seen.
u32 GmMapWorldTagStyle(u32 state, u32 phase) {
    if (state == GM_WORLD_OVERVIEW)
        return 1;
    if (state == GM_WORLD_ZOOMING_IN && phase == 2)
        return 1;
    if (state == GM_WORLD_ZOOMING_OUT && (phase == 1 || phase == 2))
        return 1;
    return 0;
}

// Rises from 0 to 1 and is flat at both ends, so the zoom starts and stops gently: 0.25 gives
// about 0.16 and 0.5 gives 0.5.
float GmMapWorldSmoothstep(float u) { return 3.0f * u * u - 2.0f * u * u * u; }

CMapWorld* GmMapWorldGet(FrHandle frame) {
    if (!frame || !FrFrameIsValid(frame))
        return nullptr;
    FrFrameRecord* rec = FrHandleToRecord(frame);
    // A frame can carry several procedures, so the instance is taken from the chain entry that
    // belongs to this one.
    for (u32 i = 0; i < rec->chain.entries.Count(); ++i)
        if (rec->chain.entries[i].proc == GmMapWorldProc)
            return static_cast<CMapWorld*>(rec->chain.entries[i].instance);
    return nullptr;
}

u32 GmMapWorldProc(const FrMessage* msg, FrParam wparam, FrParam lparam) {
    switch (msg->id) {
        case FR_MSG_CLASS_QUERY:
            *reinterpret_cast<FrClassQuery*>(wparam)->style |= FR_STYLE_CUSTOM_DRAW;
            return 0;
        case FR_MSG_CLASS_REGISTER:
        case FR_MSG_CLASS_UNREGISTER:
            return 0;
        case FR_MSG_ATTACH: {
            ASSERT_MSG(!*msg->instance, "GmMapWorld: attached twice");
            auto* w = new CMapWorld();
            w->frame = msg->frame;
            // The creation parameter comes through a pointer to its word.
            w->world = wparam ? u32(*reinterpret_cast<const FrParam*>(wparam)) : GM_MAP_WORLD_MAX + 1;
            w->state = GM_WORLD_CONSTRUCTED;
            w->progress = 1;
            w->phase = 3;
            // Unset until the first move, which MouseMove and Key both test for.
            w->lastMouse = {GM_MAP_UNSET, GM_MAP_UNSET};
            // This heading leaves the arrow image unturned until a real direction is known.
            w->direction = {0, 1};
            *msg->instance = w;
            // The instance is already stored, so messages that arrive while the children are being
            // made find the object.
            Attach(w);
            return 0;
        }
        case FR_MSG_DETACH:
            // The instance is cleared before the object goes, so a message that arrives during the
            // teardown falls through to the default procedure.
            if (CMapWorld* w = Obj(msg)) {
                *msg->instance = nullptr;
                if (w->viewReady)
                    GmMapViewDestroy(&w->view);
                delete w;
            }
            return 0;
        default:
            break;
    }
    CMapWorld* w = Obj(msg);
    // Before attach and after detach there is no object, and the handlers below all need one.
    if (!w)
        return FrFrameDefProc(msg, wparam, lparam);
    switch (msg->id) {
        case GM_WORLD_MSG_SHOWN:
            return 0;
        case FR_MSG_MOUSE_DOWN:
            if (wparam && MouseUsable(reinterpret_cast<const FrMouseMsg*>(wparam)))
                MouseDown(w, reinterpret_cast<const FrMouseMsg*>(wparam));
            return 0;
        case FR_MSG_MOUSE_MOVE:
            if (wparam && MouseUsable(reinterpret_cast<const FrMouseMsg*>(wparam)))
                MouseMove(w, reinterpret_cast<const FrMouseMsg*>(wparam));
            return 0;
        case FR_MSG_MOUSE_UP:
            if (wparam && MouseUsable(reinterpret_cast<const FrMouseMsg*>(wparam)))
                MouseUp(w, reinterpret_cast<const FrMouseMsg*>(wparam));
            return 0;
        case FR_MSG_CHILD_NOTIFY:
            if (wparam)
                ChildNotify(w, reinterpret_cast<const FrNotifyRecord*>(wparam));
            return 0;
        case FR_MSG_TIMER:
            if (!wparam)
                return 0;
            // Timer 0, set by Travel, sends message 64 to the close button. Timer 1 is the delayed
            // zoom-out; the state is tested again because it may have changed since the press.
            if (reinterpret_cast<const FrTimerMessage*>(wparam)->id == 0) {
                if (const FrHandle close = FrFrameGetChild(w->frame, GM_WORLD_CLOSE))
                    FrFrameSend(close, 64, 0, 0);
            } else if (reinterpret_cast<const FrTimerMessage*>(wparam)->id == 1 && w->state == GM_WORLD_ZOOMED_IN &&
                       w->large) {
                ZoomOutStart(w);
            }
            return 0;
        case FR_MSG_KEY_DOWN:
            if (wparam)
                Key(w, reinterpret_cast<const FrKeyEvent*>(wparam));
            return 0;
        case FR_MSG_TICK:
            Tick(w, wparam ? reinterpret_cast<const FrTickRecord*>(wparam)->step : 0.0f);
            return 0;
        case FR_MSG_RESIZED:
            if (wparam)
                Resized(w, reinterpret_cast<const FrSizeRecord*>(wparam));
            // Unlike most cases this one goes on to the default procedure after the map's own
            // layout.
            break;
        case FR_MSG_CUSTOM_DRAW:
            if (w->viewReady) {
                GmMapViewDraw(&w->view);
                GmMapViewDrawOverlay(&w->view);
            }
            return 0;
        default:
            // Ids from here up are treated as events and end in Event, where those without a case
            // of their own are read as quest events.
            if (msg->id >= 0x10000000u) {
                Event(w, msg->id, wparam);
                return 0;
            }
            break;
    }
    return FrFrameDefProc(msg, wparam, lparam);
}

// ---------------------------------------------------------------- the plain tag

u32 GmMapWorldTagStandInProc(const FrMessage* msg, FrParam wparam, FrParam lparam) {
    // A plain tag of fixed size that keeps its map and style and reports clicks, enough to serve
    // the messages the map sends to its tags.
    struct Tag {
        u32 map, style;
    };
    switch (msg->id) {
        case FR_MSG_ATTACH:
            *msg->instance = new Tag{wparam ? u32(*reinterpret_cast<const FrParam*>(wparam)) : GM_MAP_NONE, 0};
            FrFrameSetMouseMask(msg->frame, FR_MOUSE_LEFT, 0);
            return 0;
        case FR_MSG_DETACH:
            delete static_cast<Tag*>(*msg->instance);
            *msg->instance = nullptr;
            return 0;
        case FR_MSG_MEASURE:
            if (wparam)
                *reinterpret_cast<const FrMeasureRecord*>(wparam)->wanted = {24, 24};
            return 0;
        case FR_MSG_MOUSE_DOWN:
            // The same codes that ChildNotify expects from a tag: 6 for a click, 7 for a double
            // click.
            if (const auto* m = reinterpret_cast<const FrMouseMsg*>(wparam); m && m->button == 0)
                FrFrameNotifyParent(msg->frame, m->doubleClick ? 7 : 6, 0, 0);
            return 0;
        case GM_WORLD_TAG_MSG_MAP: {
            const u32 map = *msg->instance ? static_cast<Tag*>(*msg->instance)->map : GM_MAP_NONE;
            // The map is both written through the pointer and returned; TagMap uses the pointer.
            if (lparam)
                *reinterpret_cast<u32*>(lparam) = map;
            return map;
        }
        case GM_WORLD_TAG_MSG_STYLE:
            if (*msg->instance)
                static_cast<Tag*>(*msg->instance)->style = u32(wparam);
            return 0;
        // The message after the style setter reads the stored style back.
        case GM_WORLD_TAG_MSG_STYLE + 1:
            return *msg->instance ? static_cast<Tag*>(*msg->instance)->style : 0;
        default:
            break;
    }
    return FrFrameDefProc(msg, wparam, lparam);
}

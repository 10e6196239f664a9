/*
 * Runs the compass frame: it turns frame messages, key presses, mouse input and game events into
 * calls on a set of drawing layers, and tracks which flag is being placed. CompassFrameProc keeps
 * one Compass object in the frame's instance slot from attach to detach and passes each message to
 * a small handler. The layers are made by the first paint, so handlers test for them before use.
 * Every update picks the point to centre on and the view heading, then hands both to the layers.
 * Game state is read and flag commands are sent mostly through a replaceable table of functions,
 * reached with N().
 */
#include "Ui/Game/Compass/CompassFrame.h"

#include <cmath>
#include <cstring>
#include <limits>
#include <memory>

#include "Base/os/File.h"
#include "Base/rtl/Assert.h"
#include "Base/rtl/Handle.h"
#include "Base/rtl/Time.h"
#include "Client/Char/ChCliPlayer.h"
#include "Client/Char/ChCliQuery.h"
#include "Client/Char/ChCliRequest.h"
#include "Client/Char/CharSend.h"
#include "Client/Mission/MsCli.h"
#include "Client/Party/PyCli.h"
#include "Engine/AgentView/AvApi.h"
#include "Engine/Agent/AgApi.h"
#include "Engine/AgentView/AvManager.h"
#include "Engine/AgentView/AvPresent.h"
#include "Engine/AgentView/AvSelect.h"
#include "Engine/Frame/FrGraphics.h"
#include "Engine/Frame/FrMouse.h"
#include "Engine/Graphics/GrTrans.h"
#include "Engine/Map/MapQuery.h"
#include "Sound/SndMain.h"
#include "Ui/Controls/UiTip.h"
#include "Ui/Game/Compass/CompassLayers.h"
#include "Ui/Game/Compass/CompassModel.h"
#include "Ui/Game/GmCam.h"
#include "Ui/Pregame/UiApi.h"

namespace {

// Marks a coordinate as absent, both in mouse messages and in flag positions.
constexpr float kInf = std::numeric_limits<float>::infinity();
constexpr u32 kTimer = 0;
// A key press waits this long before it takes effect, which leaves room for a second press of the
// same key to mean something else.
constexpr float kKeyDelay = 0.2f;
// Indexed by flag mode 0 to 3; DragFeedback falls back to entry 0 for other modes.
constexpr u32 kCursorFile[4] = {265536, 265538, 265540, 265542};
constexpr u32 kCursorRefused = 89820;

enum : u32 {
    kEventExplored = 0x1000008D,
    kEventMarker = 0x1000008E,
    kEventRemoteDrawing = 0x1000009B,
    kEventRemotePing = 0x1000009C,
    kEventHeroFlag = 0x1000009D,
    kEventPartyFlag = 0x1000009E,
    kEventPartyChange = 0x10000112,
    kEventQuestFirst = 0x10000147,
    kEventQuestLast = 0x1000014D,
};
// Event sorts these codes. One without a case there, such as 0x10000118, merely invalidates the
// content, so a new code that needs more must get a case as well as an entry here.
constexpr u32 kSubscriptions[] = {
    FR_MSG_UPDATE, 0x1000009B, 0x1000009C, 0x10000112, 0x10000118, 0x10000119, 0x1000011B, 0x1000011C,
    0x1000011F,    0x1000008D, 0x1000008E, 0x1000009D, 0x1000009E, 0x10000147, 0x10000149, 0x1000014A,
    0x1000014B,    0x1000014C, 0x1000014D,
};

// ---------------------------------------------------------------- neighbours

bool PartyConditionReal() {
    const u32 own = PyCliGetOwnPartyId();
    // All three must hold: the state bit, an own party and a nonzero party value.
    return (PyCliGetStateFlags() & 0x80) && own && PyCliGetPartyValue(0) != 0;
}

// Flags go to the server only on maps of instance type 1.
void SendPartyFlagReal(const AgentPos* at) {
    if (MsCliGetInstanceType() == 1)
        CharSendHeroFlagAll(at);
}
void SendHeroFlagReal(u32 agent, const AgentPos* at) {
    if (MsCliGetInstanceType() == 1)
        CharSendHeroFlag(agent, at);
}

// Casts a ray through a screen point: the point is unprojected twice, the first result is the
// origin and the second gives the direction, which is scaled to unit length before the map is
// asked for a hit.
bool GroundUnderReal(float x, float y, float out[3], u32* plane) {
    float a[3], b[3];
    GrTransUnproject(false, x, y, a);
    GrTransUnproject(true, x, y, b);
    float d[3] = {b[0] - a[0], b[1] - a[1], b[2] - a[2]};
    const float n = std::sqrt(d[0] * d[0] + d[1] * d[1] + d[2] * d[2]);
    // The negated test also rejects NaN, which n <= 0 would let through.
    if (!(n > 0))
        return false;
    for (float& c : d)
        c /= n;
    return MapRayHit(a, d, out, plane);
}

void UiSoundReal(u32 file) {
    char16_t name[FILE_NAME_CHARS];
    FileIdToName(file, name);
    UiPlaySound(name, 0);
}

HandleRecord* PlaySoundReal(u32 file) {
    char16_t name[FILE_NAME_CHARS];
    FileIdToName(file, name);
    return SndPlay(name, 0);
}

// Filled by position, so the entries must stay in the order of the fields of CompassNeighbours.
// The lambdas adapt functions whose parameters or results differ from what the table expects.
const CompassNeighbours s_defaults = {
    AvGetFocusAgent,
    AvAgentIsLive,
    AvGetAgentPosition,
    AvGetFocusMarker,
    ChCliGetMarker,
    MsCliIsObserving,
    MsCliGetInstanceType,
    [] { return GmCamGetLookVector(false); },
    ChCliHeroAgentNext,
    ChCliGetReportedPosition,
    PartyConditionReal,
    SendPartyFlagReal,
    SendHeroFlagReal,
    [] { return (PyCliGetStateFlags() & 0x80) != 0; },
    ChCliGetAgentName,
    TimeGetMs,
    [](u32 drawing, u32 count, const ChCliPoint* cells) { ChCliRequest47(drawing, count, cells); },
    [](u32 slot, const AgentPos& at) { AvPlaceFlag(slot, at); },
    AvRemoveFlag,
    GroundUnderReal,
    UiSoundReal,
    PlaySoundReal,
    [](u32 mask, std::vector<AgentId>* out) {
        TArray<AgentId> agents;
        AvListViews(mask, &agents);
        out->assign(agents.Ptr(), agents.Ptr() + agents.Count());
    },
    AgentGetPosition2d,
    [](AgentId agent) { return AvGetCharNameColor(agent, 0); },
    AvGetTarget,
    [](u32* quest, ChCliMarkerPos* marker) {
        u32 map = 0;
        return ChCliGetActiveQuest(quest, marker, &map);
    },
};
// Never null: CompassSetNeighbours replaces null with the defaults, so N() can dereference it
// without a test.
const CompassNeighbours* s_n = &s_defaults;

const CompassNeighbours& N() {
    return *s_n;
}

// Counts from 1 by walking the list from the start: Hero(2) calls heroNext twice and returns the
// second result. A list that ends early gives null, and so does n = 0, because the loop does not
// run.
const HeroAgent* Hero(u32 n) {
    u32 cursor = 0;
    const HeroAgent* h = nullptr;
    for (u32 i = 0; i < n; ++i)
        if (!(h = N().heroNext(&cursor)))
            return nullptr;
    return h;
}

// A position counts as unset when both coordinates are infinite; one finite coordinate is enough
// to make it set.
bool Set(float x, float y) {
    return x != kInf || y != kInf;
}

// ---------------------------------------------------------------- the object

struct Compass {
    // Loads just the image lists. The layers need the disc rectangle, which is known only once a
    // paint brings the frame's size.
    explicit Compass(FrHandle f) : frame(f) {
        char16_t name[FILE_NAME_CHARS];
        FileIdToName(COMPASS_BUTTON_IMAGES, name);
        buttonImages = FrImageListCreateFromFile(2, 7, 18, 64, 64, 256, 512, name, 27);
        FileIdToName(COMPASS_PIN_IMAGES, name);
        pinImages = FrImageListCreateFromFile(17, 7, 18, 32, 32, 128, 64, name, 8);
    }
    ~Compass() {
        // The layers go before the image lists because the buttons and the canvas were given those
        // handles. Members are destroyed only after this body has run, so without the explicit
        // resets the lists would be closed first.
        buttons.reset();
        canvas.reset();
        rose.reset();
        map.reset();
        markers.reset();
        quest.reset();
        HandleCloseSafe(buttonImages);
        HandleCloseSafe(pinImages);
    }

    // The flag being placed: 0 for the party, 1 to 3 for a hero, COMPASS_MODE_NONE for no
    // placement. ButtonUp also stores COMPASS_NO_BUTTON here, so the code relies on both constants
    // being equal.
    u32 mode = COMPASS_MODE_NONE;
    CompassVec frameSize{0, 0};
    CompassVec heading{1, 0};
    // Asks the next Update to begin the drag; handlers set this rather than starting it
    // themselves.
    bool dragPending = false;
    // The key press waiting for its timer, or COMPASS_MODE_NONE when there is none.
    u32 pendingMode = COMPASS_MODE_NONE;
    FrHandle frame;
    // The marker last handled by MarkerTip, 0 for none, so that the tip is rebuilt only when the
    // marker changes.
    u32 hoveredMarker = 0;
    float smoothing = 0.5f;
    CompassSpring centre{{0, 0}, {0, 0}};  // the shown centre and its velocity
    // Keeps its last value when there is neither a live agent nor a marker to follow, so the view
    // stays where it was.
    CompassVec target{0, 0};
    // Unlike the other layers, the buttons may stay null after a paint, because they are made only
    // when ButtonsWanted says so.
    std::unique_ptr<CompassButtons> buttons;
    std::unique_ptr<CompassCanvas> canvas;
    std::unique_ptr<CompassModel> rose;
    std::unique_ptr<CompassLayer> map;
    std::unique_ptr<CompassMarkers> markers;
    std::unique_ptr<CompassQuestTarget> quest;
    HFrameImageList buttonImages = nullptr;
    HFrameImageList pinImages = nullptr;
    CompassRect disc{0, 0, 0, 0};
};

// Null before attach and after detach; the frame procedure then passes the message on to the
// default one.
Compass* Obj(const FrMessage* msg) {
    return static_cast<Compass*>(*msg->instance);
}

void SetMode(Compass* c, u32 mode, bool redraw = true) {
    c->mode = mode;
    if (redraw)
        FrFrameInvalidateContent(c->frame);
}

void EndDrag(Compass* c) {
    // Drags begun by other frames are left alone.
    if (FrGetDragSource() == c->frame)
        FrCancelDrag();
}

// ---------------------------------------------------------------- drawing and update

void Update(Compass* c, float dt) {
    if (c->dragPending) {
        FrFrameBeginDrag(c->frame, 0, 1, COMPASS_DRAG_KIND, nullptr, 0);
        FrFrameInvalidateContent(c->frame);
    }
    c->dragPending = false;
    // Nothing has been painted yet. DrawContent makes the map, rose, markers, quest and canvas
    // layers in one go before it calls Update, so this one test stands for all five.
    if (!c->map)
        return;
    // A live focus agent wins, and the focus marker is asked for only without one.
    const AgentId agent = N().focusAgent();
    ChCliMarkerInfo marker{};
    if (agent && N().agentLive(agent)) {
        float p[3];
        N().agentPosition(agent, p);
        c->target = {p[0], p[1]};
    } else if (const u32 m = N().focusMarker(); m && N().marker(m, &marker)) {
        c->target = {marker.position.x, marker.position.y};
    }
    // The centre glides toward the target only while observing; otherwise it jumps there at once.
    if (N().observing())
        CompassSpringStep(&c->centre, c->target, c->smoothing, dt);
    else
        c->centre.value = c->target;
    const Vec3 look = N().look();
    CompassHeadingFromLook(look.x, look.y, &c->heading);
    // The layers get the shown centre, not the target, so that they all stay aligned while it
    // glides.
    const CompassVec centre = c->centre.value;
    c->canvas->Update(centre, c->heading, dt);
    c->rose->Update(c->heading);
    c->map->Update(centre, c->heading, dt);
    c->quest->Update(centre, c->heading, dt);
    c->markers->Update(centre, c->heading, dt);
}

// Instance type 0 has no buttons. Elsewhere a single hero is enough, and the party condition is
// checked only when there is none.
bool ButtonsWanted() {
    if (N().instanceType() == 0)
        return false;
    u32 cursor = 0;
    return N().heroNext(&cursor) != nullptr || N().partyCondition();
}

void DrawContent(Compass* c, const FrPaintRecord* p) {
    c->frameSize = {p->width, p->height};
    c->disc = CompassDiscRect(p->width, p->height);
    const float s = CompassDiscSize(c->disc);
    const CompassLayerFactories& f = CompassLayersInUse();
    // Buttons once made are kept until the object is destroyed; later paints only resize them.
    // They take a square from the frame's origin rather than the disc's rectangle.
    if (ButtonsWanted()) {
        if (c->buttons)
            c->buttons->SetRect({0, 0, s, s});
        else
            c->buttons.reset(f.buttons(c->frame, s, c->buttonImages));
    }
    // Creates a layer on the first paint and afterwards only moves it, so what the layer holds
    // survives a resize.
    auto place = [&](auto& layer, auto make) {
        if (layer)
            layer->SetRect(c->disc);
        else
            layer.reset(make());
    };
    place(c->markers, [&] { return f.markers(c->disc); });
    place(c->rose, [&] { return new CompassModel(c->disc); });
    place(c->map, [&] { return f.map(c->disc); });
    place(c->quest, [&] { return f.quest(c->frame, c->disc); });
    place(c->canvas, [&] { return f.canvas(c->frame, c->disc, c->pinImages); });
    if (c->buttons)
        c->buttons->Paint(c->frame, p->dirty);
    c->markers->Paint(c->frame, p->dirty);
    c->canvas->Paint(c->frame, p->dirty);
    c->rose->Paint(c->frame, p->dirty);
    c->map->Paint(c->frame, p->dirty);
    c->quest->Paint(c->frame, p->dirty);
    // Gives layers made just now their centre and heading without letting any time pass.
    Update(c, 0);
}

// ---------------------------------------------------------------- flag mode

void KeyCommand(Compass* c, u32 k) {
    // Values below COMPASS_MODE_NONE choose a flag, and COMPASS_MODE_NONE itself cancels the
    // placement. Keys do nothing until the buttons exist, since they decide which flags are
    // available.
    if (!c->buttons || k > COMPASS_MODE_NONE)
        return;
    if (k == COMPASS_MODE_NONE) {
        FrFrameKillTimer(c->frame, kTimer);
        if (c->mode == COMPASS_MODE_NONE)
            return;
        SetMode(c, COMPASS_MODE_NONE);
        EndDrag(c);
        c->pendingMode = COMPASS_MODE_NONE;
        return;
    }
    if (!c->buttons->Available(k))
        return;
    FrFrameKillTimer(c->frame, kTimer);
    // With nothing pending, pressing 2 stores 2 and starts the timer; if it runs out, Timer enters
    // mode 2. Pressing 2 again before that skips this branch and goes on to clear flag 2. Pressing
    // 3 instead replaces the pending 2 and restarts the delay.
    if (k != c->pendingMode) {
        FrFrameSetTimer(c->frame, kTimer, kKeyDelay);
        c->pendingMode = k;
        return;
    }
    // A second press within the delay clears a set flag.
    c->pendingMode = COMPASS_MODE_NONE;
    // A double press on a flag that is not set changes neither the flag nor the current mode.
    if (!CompassFlagIsSet(k))
        return;
    if (c->canvas)
        c->canvas->ClearFlag(k);
    SetMode(c, COMPASS_MODE_NONE);
    EndDrag(c);
}

void Timer(Compass* c) {
    // The key acts as a switch: in mode 2, a pending 2 leaves the mode, while a pending 3 changes
    // to mode 3.
    if (c->mode == c->pendingMode) {
        SetMode(c, COMPASS_MODE_NONE);
        EndDrag(c);
    } else {
        // Changing from one flag to another keeps the drag already under way, so a new one is
        // requested only when no mode was active.
        if (c->mode == COMPASS_MODE_NONE)
            c->dragPending = true;
        SetMode(c, c->pendingMode);
    }
    // Cleared last, because the branches above still read it.
    c->pendingMode = COMPASS_MODE_NONE;
}

// ---------------------------------------------------------------- flag drag

void ClearTip(Compass* c) {
    // Forgetting the marker lets its tip open again when the pointer returns to it.
    c->hoveredMarker = 0;
    if (c->markers)
        c->markers->SetHighlighted(0);
    FrFrameClearTip(c->frame);
}

void MarkerTip(Compass* c, FrPoint p) {
    if (!c->markers)
        return;
    const u32 m = c->markers->Nearest(p);
    if (m == c->hoveredMarker)
        return;
    // Stored before the label is checked, so a marker without a label is not looked up again on
    // every move.
    c->hoveredMarker = m;
    if (m == 0) {
        FrFrameClearTip(c->frame);
        return;
    }
    ChCliMarkerInfo info{};
    if (!N().marker(m, &info) || !info.label || !info.label[0])
        return;
    u32 length = 0;
    while (info.label[length])
        ++length;
    // The size is in bytes and includes the terminator: a label of 5 characters gives 12.
    FrFrameSetTip(c->frame, 0, UiTipProc, info.label, (length + 1) * sizeof(char16_t));
    // The tip opens from the marker toward the screen's middle, judged by
    // the frame's centre.
    FrPoint centre;
    FrFramePointToFrame(&centre, c->frame, {c->frameSize.x / 2, c->frameSize.y / 2}, 0);
    FrSize screen{0, 0};
    FrFrameGetGeometry(0, nullptr, &screen, nullptr, nullptr);
    // On a 1920 x 1080 screen with the frame's centre at (1700, 200), left is false and low is
    // true, so the offset is (-12, +12) and the placement flags are 4 | 1 = 5.
    const bool left = centre.x < screen.width / 2, low = centre.y <= screen.height / 2;
    const FrPoint drawn = c->markers->DrawnAt(m);
    const FrPoint at{drawn.x + (left ? 12.0f : -12.0f), drawn.y + (low ? 12.0f : -12.0f)};
    FrFrameSetTipPlacement(c->frame, 3, (left ? 2u : 4u) | (low ? 1u : 8u), at);
}

void Drop(Compass* c, const FrDragMsg* d) {
    if (!c->buttons)
        return;  // only a flag mode drags, and it needs the buttons
    const FrPoint q{d->x, d->y};
    bool clearHovered = false, unavailable = false;
    const u32 button = c->buttons->At(q, &clearHovered, &unavailable);
    // Dropping on an unavailable button gives up the placement without touching a flag.
    if (unavailable) {
        SetMode(c, COMPASS_MODE_NONE);
        return;
    }
    // A modifier turns the drop into a clear. Away from the buttons this passes COMPASS_NO_BUTTON,
    // the same argument COMPASS_MSG_CLEAR_ALL uses.
    if (d->modifiers) {
        c->canvas->ClearFlag(button);
    } else if (clearHovered) {
        c->canvas->ClearFlag(COMPASS_NO_BUTTON);
    } else if (button == COMPASS_NO_BUTTON) {
        ChCliMarkerInfo info{};
        const u32 m = c->markers->Nearest(q);
        // A drop near a marker sends the marker's own position and plane, so the flag lands
        // exactly on it; only a drop with no marker nearby uses the pointer's place.
        if (m && c->mode != COMPASS_MODE_NONE) {
            if (N().marker(m, &info))
                CompassSendFlag(c->mode, info.position.x, info.position.y, info.position.plane);
        } else if (!m) {
            c->canvas->PlaceAt(c->mode, q);
        }
    } else if (button != c->mode) {
        // Dropping on another button moves on to that flag with a fresh drag, and must return
        // before the reset below. Dropping on the current mode's own button falls through to it
        // and so cancels.
        c->dragPending = true;
        SetMode(c, button);
        return;
    }
    SetMode(c, COMPASS_MODE_NONE);
}

void DragFeedback(Compass* c, const FrDragMsg* d) {
    char16_t name[FILE_NAME_CHARS];
    FileIdToName(c->mode >= 1 && c->mode <= 3 ? kCursorFile[c->mode] : kCursorFile[0], name);
    FrFrameSetCursorImage(c->frame, name, 0, 0);
    // A zero result means the spot refuses the drop, so the refused cursor is set after the flag's
    // image.
    if (d->result == 0) {
        FileIdToName(kCursorRefused, name);
        FrFrameSetCursorByName(c->frame, name);
    }
}

void DragEnded(Compass* c, const FrDragMsg* d) {
    if (d->parameter != COMPASS_DRAG_KIND)
        return;
    FrFrameClearCursor(c->frame);
    ClearTip(c);
    // Only a refused drop ends the mode here. After an accepted one the mode must stay as the drop
    // handler left it, since Drop may just have switched to another flag.
    if (d->result == 0)
        SetMode(c, COMPASS_MODE_NONE);
}

// ---------------------------------------------------------------- mouse

bool HasPosition(const FrMouseMsg* m) {
    // Unlike Set, this needs both coordinates to be present.
    return m && m->x != kInf && m->y != kInf;
}

void ButtonUp(Compass* c, FrPoint p) {
    // A click overrides a key press still waiting for its timer.
    c->pendingMode = COMPASS_MODE_NONE;
    FrFrameKillTimer(c->frame, kTimer);
    if (c->buttons) {
        bool clearHovered = false, unavailable = false;
        u32 b = c->buttons->At(p, &clearHovered, &unavailable);
        if (unavailable) {
            b = COMPASS_NO_BUTTON;
        } else if (clearHovered) {
            c->canvas->ClearFlag(COMPASS_NO_BUTTON);
            b = COMPASS_NO_BUTTON;
        } else if (b == COMPASS_NO_BUTTON) {
            // A release away from the buttons ends the placement: the drag is cancelled and the
            // mode below becomes none.
            EndDrag(c);
        } else if (c->mode == COMPASS_MODE_NONE) {
            // With a mode already active its drag is reused, and only the mode changes.
            c->dragPending = true;
        }
        SetMode(c, b);
    }
    // Passed on even when the release is over a button, so that the canvas learns that a press it
    // received has ended.
    if (c->canvas)
        c->canvas->Release(p);
}

u32 HitTest(Compass* c, const FrHitRecord* h) {
    const FrPoint p{h->x, h->y};
    // Buttons and markers are tested before the disc, so they take the mouse even where they lie
    // outside it.
    if (c->buttons && c->buttons->Owns(p))
        return 1;
    if (c->markers && c->markers->Nearest(p))
        return 1;
    return CompassInsideDisc(c->disc, p.x, p.y) ? 1 : 0;
}

void FlagEvent(Compass* c, u32 slot, const CompassFlagRecord& at) {
    // Also drops flags of agents that are not among the first three heroes, for which
    // CompassHeroSlot returns COMPASS_MODE_NONE.
    if (slot >= COMPASS_NO_BUTTON || !c->canvas)
        return;
    c->canvas->FlagChanged(slot, at, c->markers && c->markers->Near(at.x, at.y));
}

void Event(Compass* c, u32 code, FrParam wparam) {
    switch (code) {
    case kEventExplored:
    case kEventMarker:
        if (c->markers)
            c->markers->Event(code, wparam);
        return;
    case kEventRemoteDrawing:
    case kEventRemotePing:
    case kEventPartyChange:
        if (c->canvas)
            c->canvas->Event(code, wparam);
        return;
    case kEventHeroFlag:
        // The payload is the agent id followed by the four words of the flag record, hence the
        // copy from w + 1. A party flag below has no leading id and is read directly.
        if (const auto* w = reinterpret_cast<const u32*>(wparam)) {
            CompassFlagRecord at;
            static_assert(sizeof at == 4 * sizeof(u32));
            std::memcpy(&at, w + 1, sizeof at);
            FlagEvent(c, CompassHeroSlot(w[0]), at);
        }
        return;
    case kEventPartyFlag:
        if (wparam)
            FlagEvent(c, 0, *reinterpret_cast<const CompassFlagRecord*>(wparam));
        return;
    default:
        if (code >= kEventQuestFirst && code <= kEventQuestLast) {
            if (c->quest)
                c->quest->Event(code, wparam);
            return;
        }
        FrFrameInvalidateContent(c->frame);  // party membership: the buttons redraw
        return;
    }
}

}  // namespace

const CompassNeighbours* CompassDefaultNeighbours() {
    return &s_defaults;
}

// The pointer is kept, not copied, so the table must outlive its use. Null restores the defaults.
void CompassSetNeighbours(const CompassNeighbours* n) {
    s_n = n ? n : &s_defaults;
}

const CompassNeighbours* CompassNeighboursInUse() {
    return s_n;
}

// Returns 0 both for a number outside 1 to 3 and for a hero who is not there.
u32 CompassHeroAgentId(u32 n) {
    if (n < 1 || n > 3)
        return 0;
    const HeroAgent* h = Hero(n);
    return h ? h->agent : 0;
}

// Agent 0 stands for the party flag, slot 0. With heroes 41 and 57, agent 57 gives 2; agent 99
// finds no third hero, leaves the loop and gives COMPASS_MODE_NONE.
u32 CompassHeroSlot(u32 agent) {
    if (agent == 0)
        return 0;
    for (u32 n = 1; n <= 3; ++n) {
        const HeroAgent* h = Hero(n);
        if (!h)
            break;
        if (h->agent == agent)
            return n;
    }
    return COMPASS_MODE_NONE;
}

void CompassSendFlag(u32 mode, float x, float y, u32 plane) {
    AgentPos at{x, y, plane, nullptr};
    if (mode == 0)
        N().sendPartyFlag(&at);
    else if (mode <= 3)
        N().sendHeroFlag(CompassHeroAgentId(mode), &at);
}

bool CompassFlagIsSet(u32 slot) {
    if (slot == 0) {
        // Starting from infinity makes the flag read as unset if the query leaves the record
        // untouched.
        ChCliMarkerPos p{kInf, kInf, 0, 0};
        N().partyFlag(&p);
        return Set(p.x, p.y);
    }
    if (slot > 3)
        return false;
    const HeroAgent* h = Hero(slot);
    return h && Set(h->commandPoint.x, h->commandPoint.y);
}

u32 CompassFrameProc(const FrMessage* msg, FrParam wparam, FrParam lparam) {
    const FrHandle frame = msg->frame;
    // These messages are handled before the object is fetched, because it may not exist yet or is
    // about to go.
    switch (msg->id) {
    case FR_MSG_CLASS_QUERY:
    case FR_MSG_CLASS_REGISTER:
    case FR_MSG_CLASS_UNREGISTER:
        return 0;
    case FR_MSG_ATTACH:
        ASSERT_MSG(!*msg->instance, "compass: attached twice");
        *msg->instance = new Compass(frame);
        // Subscribed after the instance is stored, so that an event finds its object.
        for (u32 code : kSubscriptions)
            FrFrameSubscribe(frame, code);
        FrFrameSetMouseMask(frame, FR_MOUSE_DROP, 0);
        return 0;
    case FR_MSG_DETACH: {
        // The slot is emptied before the delete, so a message raised during destruction finds no
        // object and goes to the default procedure.
        auto* c = Obj(msg);
        *msg->instance = nullptr;
        delete c;
        return 0;
    }
    default:
        break;
    }
    Compass* c = Obj(msg);
    if (!c)
        return FrFrameDefProc(msg, wparam, lparam);
    switch (msg->id) {
    case FR_MSG_PAINT_REQUEST:
        DrawContent(c, reinterpret_cast<const FrPaintRecord*>(wparam));
        return 0;
    case FR_MSG_HIT_TEST_CLIENT:
        if (const auto* h = reinterpret_cast<const FrHitRecord*>(wparam); h && h->result)
            *h->result = HitTest(c, h);
        return 0;
    case FR_MSG_MOUSE_DOWN: {
        const auto* m = reinterpret_cast<const FrMouseMsg*>(wparam);
        // A press on a button is kept from the canvas, so it does not start a drawing there; the
        // button acts on release, in ButtonUp.
        if (HasPosition(m) && m->button == 0 && !(c->buttons && c->buttons->Owns({m->x, m->y})) && c->canvas)
            c->canvas->Press({m->x, m->y});
        return 0;
    }
    case FR_MSG_HOVER:
        // A zero wparam means the pointer has left, so the buttons drop their hover state.
        if (!wparam && c->buttons)
            c->buttons->Forget();
        return 0;
    case FR_MSG_DRAG_END:
        DragEnded(c, reinterpret_cast<const FrDragMsg*>(wparam));
        return 0;
    case FR_MSG_DRAG_PROGRESS:
        DragFeedback(c, reinterpret_cast<const FrDragMsg*>(wparam));
        return 0;
    case FR_MSG_DROP:
        Drop(c, reinterpret_cast<const FrDragMsg*>(wparam));
        return 0;
    case FR_MSG_DRAG_OVER:
        if (!wparam)
            ClearTip(c);
        return 0;
    case FR_MSG_DROP_PROGRESS: {
        const auto* d = reinterpret_cast<const FrDragMsg*>(wparam);
        // Here result holds the address of the answer, and writing 1 accepts the drop; DragEnded
        // and DragFeedback compare the same field with 0 instead.
        if (d->parameter == COMPASS_DRAG_KIND && d->result)
            *reinterpret_cast<i32*>(d->result) = 1;
        if (c->buttons)
            c->buttons->Hover({d->x, d->y});
        MarkerTip(c, {d->x, d->y});
        return 0;
    }
    case FR_MSG_MOUSE_MOVE: {
        const auto* m = reinterpret_cast<const FrMouseMsg*>(wparam);
        if (!HasPosition(m))
            return 0;
        if (c->buttons)
            c->buttons->Hover({m->x, m->y});
        if (c->canvas)
            c->canvas->Move({m->x, m->y});
        return 0;
    }
    case FR_MSG_MOUSE_UP: {
        const auto* m = reinterpret_cast<const FrMouseMsg*>(wparam);
        if (HasPosition(m))
            ButtonUp(c, {m->x, m->y});
        return 0;
    }
    case FR_MSG_MEASURE: {
        const auto* r = reinterpret_cast<const FrMeasureRecord*>(wparam);
        const CompassVec m = CompassMeasure(r->offeredWidth, r->offeredHeight);
        *r->wanted = {m.x, m.y};
        return 0;
    }
    case FR_MSG_TIMER:
        if (const auto* t = reinterpret_cast<const FrTimerMessage*>(wparam); t && t->id == kTimer)
            Timer(c);
        return 0;
    case FR_MSG_UPDATE:
        Update(c, wparam ? *reinterpret_cast<const float*>(wparam) : 0);
        return 0;
    // A flag dropped on the 3D world rather than on the compass. The sender learns through lparam
    // whether it was used: 1 if a mode was active and the flag was handed to the canvas, otherwise
    // 0.
    case COMPASS_MSG_WORLD_DROP: {
        u32 placed = 0;
        if (c->mode != COMPASS_MODE_NONE && wparam && c->canvas) {
            c->canvas->PlaceOnGround(c->mode, *reinterpret_cast<const FrDragMsg*>(wparam));
            SetMode(c, COMPASS_MODE_NONE, false);
            placed = 1;
        }
        if (lparam)
            *reinterpret_cast<u32*>(lparam) = placed;
        return 0;
    }
    case COMPASS_MSG_WORLD_POINT:
        // Takes a ready world position as two floats, so no ground search is needed; the plane is
        // sent as 0.
        if (c->mode != COMPASS_MODE_NONE && wparam && c->canvas) {
            const auto* p = reinterpret_cast<const float*>(wparam);
            c->canvas->SendAt(c->mode, p[0], p[1], 0);
            SetMode(c, COMPASS_MODE_NONE, false);
        }
        return 0;
    case COMPASS_MSG_PLACING:
        if (lparam)
            *reinterpret_cast<u32*>(lparam) = c->mode != COMPASS_MODE_NONE ? 1 : 0;
        return 0;
    case COMPASS_MSG_PATH:
        if (c->canvas && lparam)
            c->canvas->PathLine(u32(wparam), reinterpret_cast<const float*>(lparam));
        return 0;
    case COMPASS_MSG_KEY:
        KeyCommand(c, u32(wparam));
        return 0;
    case COMPASS_MSG_CLEAR_ALL:
        if (c->canvas)
            c->canvas->ClearFlag(COMPASS_NO_BUTTON);
        SetMode(c, COMPASS_MODE_NONE);
        EndDrag(c);
        return 0;
    case COMPASS_MSG_MODE:
        if (lparam)
            *reinterpret_cast<u32*>(lparam) = c->mode;
        return 0;
    case COMPASS_MSG_FLAG_SET:
        if (lparam)
            *reinterpret_cast<u32*>(lparam) = CompassFlagIsSet(u32(wparam)) ? 1 : 0;
        return 0;
    default:
        // Every remaining id from here up is treated as a game event and never reaches the default
        // procedure, so a new message in that range needs its own case above.
        if (msg->id >= 0x10000000u) {
            Event(c, msg->id, wparam);
            return 0;
        }
        break;
    }
    return FrFrameDefProc(msg, wparam, lparam);
}

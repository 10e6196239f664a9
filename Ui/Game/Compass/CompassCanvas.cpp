/*
 * Keeps and draws what moves on the compass disc: freehand lines, pings and flag pins. Press, Move
 * and Release turn the pointer's path into a local drawing and, in parallel, into a buffer of grid
 * cells that Flush sends; Event feeds other players' points and pings into the same lists. Update
 * stores the centre and heading first, then ages and places everything with them, and rebuilds the
 * line mesh through CompassAppendStrip and CompassBuildLines. Paint only hands finished models to
 * the frame, so adding or removing a ping or pin must invalidate the content.
 */
#include "Ui/Game/Compass/CompassCanvas.h"

#include <cmath>
#include <cstring>
#include <deque>
#include <limits>
#include <memory>

#include "Base/rtl/Handle.h"
#include "Base/rtl/Log.h"
#include "Client/Char/ChCliQuest.h"
#include "Ui/Game/Compass/CompassFrame.h"
#include "Ui/Game/Compass/CompassGfx.h"

namespace {

// An infinite coordinate stands for "no flag here", both in what is read at construction and in
// what ClearFlag sends.
constexpr float kInf = std::numeric_limits<float>::infinity();
constexpr float kCell = 96;
// In disc units, where the rectangle's edge is 0.5 from its middle. Lines and ping icons are held
// inside this radius, pins inside COMPASS_RADIUS.
constexpr float kLineRadius = 0.375f;
// Offset to each side of the centre line, so a line is 3.84 wide in all.
constexpr float kLineWidth = 1.92f;
constexpr u32 kSampleMs = 25;
constexpr u32 kSendMs = 250;
constexpr u32 kOwnColour = 0xFFFFFFFFu;
constexpr u32 kPingColour = 0xFFFF0000u;
constexpr u32 kPathColour = 0xFFFFFF20u;
// Serves as both owner and id of the path line. Being non-zero as an owner, it keeps the line's id
// out of the local id pool.
constexpr u32 kPathId = 0xFFFFFFFFu;
constexpr u32 kLineFormat = 265;  // {x, y, z, colour, u, v}
constexpr u32 kEventPartyChange = 0x10000112;

const CompassNeighbours& N() {
    return *CompassNeighboursInUse();
}

using Point = CompassDrawPoint;

// Owner 0 is the local player; other owners come from events or are kPathId. Owner and id together
// identify a drawing.
struct Drawing {
    u32 owner, id, colour;
    std::vector<Point> points;
};

// Copied freely by the vector and therefore without a destructor: icon, ring and sound are raw and
// must go through ClosePing exactly once before the entry is erased.
struct Ping {
    float age;
    u32 agent;
    u32 colour;
    CompassSprite* icon;
    HGrModel ring;
    float x, y;
    HandleRecord* sound;
    u32 kind;
    CompassVec iconAt;
};

struct Pin {
    std::unique_ptr<CompassSprite> sprite;
    float x = 0, y = 0;
};

// Rounds to the nearest cell, so 1000 becomes cell 10 and reads back as 960. NaN gives 0, and
// infinities end at the 16-bit limits.
i32 ToCell(float world) {
    const float c = std::nearbyint(world / kCell);
    // Cells travel as 16-bit halves; no value overflows the cast.
    if (c != c)
        return 0;
    return c > 32767 ? 32767 : c < -32768 ? -32768 : i32(c);
}

u32 WithAlpha(u32 colour, u32 alpha) {
    return (colour & 0x00FFFFFFu) | (alpha << 24);
}

void SetColour(HGrModel model, u32 argb) {
    if (!model)
        return;
    // The model takes its colour as bytes in the order blue, green, red, alpha.
    const u8 bgra[4] = {u8(argb), u8(argb >> 8), u8(argb >> 16), u8(argb >> 24)};
    FrGr().modelSetColor(model, bgra);
}

// Clamped to `radius` around the rectangle's middle, by disc units.
CompassVec Clamp(CompassVec p, float w, float h, float radius) {
    // With a 200 x 200 rectangle and radius 0.375, the point (200, 100) has a = 0.5, is scaled by
    // 0.75 and lands at (175, 100). The direction from the middle is kept.
    float a = p.x / w - 0.5f, b = p.y / h - 0.5f;
    const float r2 = a * a + b * b;
    if (!(r2 > radius * radius))
        return p;
    const float k = radius / std::sqrt(r2);
    a *= k;
    b *= k;
    return {(a + 0.5f) * w, (b + 0.5f) * h};
}

class Canvas final : public CompassCanvas {
public:
    Canvas(FrHandle frame, const CompassRect& disc, HFrameImageList pins)
        : m_frame(frame), m_pins(pins ? HandleDup(pins) : nullptr) {
        // Filled as 7 down to 0 and taken from the front, so the first drawing gets id 7.
        for (u32 id = 8; id-- > 0;)
            m_free.push_back(id);
        const FrGraphicsOps& gr = FrGr();
        m_lines = gr.dynasetCreate(kLineFormat);
        if (HGrMaterial material = CompassMaterial(COMPASS_LINE_ART, 16, 4, 482, 4)) {
            if (m_lines)
                m_lineModel = gr.modelCreate(1, &m_lines, &material);
            HandleClose(material);
        }
        if (m_lineModel)
            gr.modelSetLayer(m_lineModel, 6);
        SetRect(disc);
        // Starting from the present time keeps the first Update from seeing the whole clock value
        // as elapsed time.
        m_lastUpdate = N().nowMs();
        // Flags set before the compass was made: pins, no sound, no 3D flag.
        ChCliMarkerPos party{kInf, kInf, 0, 0};
        N().partyFlag(&party);
        if (party.x != kInf || party.y != kInf)
            MakePin(0, false, party.x, party.y);
        // The cursor carries over between calls, so slot n is the n-th hero; the first missing
        // hero ends the walk.
        u32 cursor = 0;
        for (u32 slot = 1; slot <= 3; ++slot) {
            const HeroAgent* h = N().heroNext(&cursor);
            if (!h)
                break;
            if (h->commandPoint.x != kInf || h->commandPoint.y != kInf)
                MakePin(slot, false, h->commandPoint.x, h->commandPoint.y);
        }
    }

    ~Canvas() override {
        for (Ping& p : m_pings)
            ClosePing(p);
        HandleCloseSafe(m_lineModel);
        HandleCloseSafe(m_lines);
        HandleCloseSafe(m_pins);
    }

    // A ring has the disc's size built into its geometry, so live pings need new ones. Pins, icons
    // and lines need nothing here because Update places them afresh.
    void SetRect(const CompassRect& d) override {
        m_disc = d;
        m_w = d.x1 - d.x0;
        m_h = d.y1 - d.y0;
        m_size = std::fmin(m_w, m_h);
        for (Ping& p : m_pings) {
            HandleCloseSafe(p.ring);
            p.ring = MakeRing();
        }
    }

    void Paint(FrHandle frame, u32 dirty) override {
        if (m_lineModel && (dirty & (1u << 4)))
            FrFrameAddModels(frame, 1, &m_lineModel, 4);
        if (!(dirty & (1u << 8)))
            return;
        // Pings go in before pins. Both are left out if their image or material could not provide
        // a model.
        for (Ping& p : m_pings) {
            if (p.ring)
                FrFrameAddModels(frame, 1, &p.ring, 8);
            if (HGrModel icon = p.icon ? p.icon->Model() : nullptr)
                FrFrameAddModels(frame, 1, &icon, 8);
        }
        for (Pin& p : m_pin)
            if (HGrModel pin = p.sprite ? p.sprite->Model() : nullptr)
                FrFrameAddModels(frame, 1, &pin, 8);
    }

    void Update(CompassVec centre, CompassVec heading, float) override {
        m_centre = centre;
        m_heading = heading;
        const u32 now = N().nowMs();
        // Unsigned subtraction stays correct when the millisecond clock wraps.
        const u32 elapsed = now - m_lastUpdate;
        const float dt = float(elapsed) * 0.001f;
        UpdatePings(dt);
        UpdatePins();
        if (elapsed < m_countdown) {
            m_countdown -= elapsed;
        } else {
            // What the countdown overran is taken off the next period.
            m_countdown = kSendMs - m_countdown;
            Flush();
        }
        m_lastUpdate = now;
        UpdateDrawings(now, dt);
    }

    // COMPASS_NO_BUTTON clears all four slots. Slots without a flag are skipped, so no needless
    // message goes out. The infinite position with plane 0 is the same form FlagChanged takes as a
    // removal.
    void ClearFlag(u32 slot) override {
        for (u32 s = 0; s < 4; ++s)
            if ((slot == COMPASS_NO_BUTTON || s == slot) && CompassFlagIsSet(s))
                Send(s, kInf, kInf, 0);
    }

    // Sends nothing when the drop point does not meet the ground. Unlike PlaceAt, it knows the
    // plane that was hit.
    void PlaceOnGround(u32 mode, const FrDragMsg& drop) override {
        float hit[3];
        u32 plane = 0;
        if (N().groundUnder(drop.x, drop.y, hit, &plane))
            Send(mode, hit[0], hit[1], plane);
    }

    void PlaceAt(u32 mode, FrPoint p) override {
        if (mode >= COMPASS_NO_BUTTON || !CompassInsideDisc(m_disc, p.x, p.y))
            return;
        const CompassVec w = ToWorld(p);
        Send(mode, w.x, w.y, 0);
    }

    void SendAt(u32 mode, float x, float y, u32 plane) override { Send(mode, x, y, plane); }

    // Flush labels the whole buffer with m_current, so taking a new id while points are waiting
    // would send them as part of the wrong drawing.
    void Press(FrPoint p) override {
        if (!m_buffer.empty())
            return;  // the last drawing still has points to send
        m_current = TakeId();
        const CompassVec w = ToWorld(p);
        Drawing d{0, m_current, kOwnColour, {}};
        // The first point is the start; the second is the live end that Move and Release
        // overwrite. Nothing is buffered yet, so a plain click ends up sending one point.
        d.points.push_back({0, 0, w.x, w.y});
        d.points.push_back({0, 0, w.x, w.y});
        m_drawings.push_back(std::move(d));
        m_lastSample = N().nowMs();
        m_active = true;
    }

    void Move(FrPoint p) override {
        if (!m_active)
            return;
        // The drawing can be gone although the button is still down: once all its points pass five
        // seconds, UpdateDrawings erases it. If it is found it has at least one point, so back()
        // is valid.
        Drawing* d = Find(0, m_current);
        if (!d)
            return;
        const CompassVec w = ToWorld(p);
        const u32 now = N().nowMs();
        // Past the sampling interval a point is added and buffered; before that the live end just
        // follows the pointer, which also resets its age. The start point is buffered with the
        // first sample, so the receiver gets the line from its beginning.
        if (now - m_lastSample > kSampleMs) {
            m_lastSample = now;
            if (m_buffer.empty() && d->points.size() == 2)
                Buffer(d->points[0].x, d->points[0].y);
            d->points.push_back({0, 0, w.x, w.y});
            Buffer(w.x, w.y);
        } else {
            d->points.back() = {0, 0, w.x, w.y};
        }
    }

    void Release(FrPoint p) override {
        if (!m_active)
            return;
        m_active = false;
        Drawing* d = Find(0, m_current);
        if (!d)
            return;
        const CompassVec w = ToWorld(p);
        d->points.back() = {0, 0, w.x, w.y};
        Buffer(w.x, w.y);
        // One buffered point and no sampled movement means a click. It becomes a local ping
        // instead of a line, while the point stays buffered for Flush; Remote likewise turns a
        // lone point of an unknown drawing into a ping.
        if (d->points.size() <= 2 && m_buffer.size() == 1) {
            AddPing(0, kPingColour, w.x, w.y);
            Delete(0, m_current);
        }
    }

    void FlagChanged(u32 slot, const CompassFlagRecord& at, bool onMarker) override {
        if (slot > 3)
            return;
        Pin& pin = m_pin[slot];
        // A flag counts as removed only if both coordinates are infinite and the plane is 0. An
        // existing pin is moved, not remade, so `onMarker` matters only when the pin is created.
        if (at.x != kInf || at.y != kInf || at.plane != 0) {
            if (!pin.sprite)
                MakePin(slot, onMarker, at.x, at.y);
            pin.x = at.x;
            pin.y = at.y;
            N().uiSound(COMPASS_FLAG_SOUND);
            N().placeFlag(slot, AgentPos{at.x, at.y, at.plane, nullptr});
        } else {
            N().removeFlag(slot);
            pin.sprite.reset();
        }
        FrFrameInvalidateContent(m_frame);
    }

    // Replaces the previous path line instead of adding to it. `points` holds x, y pairs in world
    // units. With a count of 0 the empty drawing is dropped by the next UpdateDrawings.
    void PathLine(u32 count, const float* points) override {
        Delete(kPathId, kPathId);
        Drawing d{kPathId, kPathId, kPathColour, {}};
        const u32 now = N().nowMs();
        for (u32 i = 0; i < count; ++i)
            d.points.push_back({now, 0, points[2 * i], points[2 * i + 1]});
        m_drawings.push_back(std::move(d));
    }

    void Event(u32 code, FrParam payload) override {
        if (!payload)
            return;
        // The code decides how the payload is read, so a new case must match its sender's layout.
        // Cell numbers are signed and scaled by kCell to world units.
        switch (code) {
        case QUEST_EVENT_POINTS:
            Remote(*reinterpret_cast<const QuestPointsEvent*>(payload));
            return;
        case QUEST_EVENT_POINT: {
            const auto* w = reinterpret_cast<const u32*>(payload);
            AddPing(0, w[2], kCell * float(i32(w[0])), kCell * float(i32(w[1])));
            return;
        }
        case kEventPartyChange:
            // The position given here is a placeholder: UpdatePings replaces it with the agent's
            // position before the ping is placed.
            if (const u32 agent = reinterpret_cast<const u32*>(payload)[1])
                AddPing(agent, kPingColour, 0, 0);
            return;
        default:
            return;
        }
    }

    CompassCanvasView Inspect() const {
        CompassCanvasView v{};
        for (const Drawing& d : m_drawings)
            v.drawings.push_back({d.owner, d.id, d.colour, u32(d.points.size())});
        for (const Ping& p : m_pings) {
            v.pingAgents.push_back(p.agent);
            v.pingPositions.push_back({p.x, p.y});
            v.pingIcons.push_back(p.iconAt);
        }
        for (u32 s = 0; s < 4; ++s) {
            v.pins[s] = m_pin[s].sprite != nullptr;
            v.pinAt[s] = m_pinAt[s];
        }
        v.buffered = u32(m_buffer.size());
        v.lineVertices = m_lineVertices;
        v.lineIndices = m_lineIndices;
        return v;
    }

private:
    // ---------------------------------------------------------- ids and wire

    u32 TakeId() {
        if (m_free.empty())
            return m_counter++;
        const u32 id = m_free.front();
        m_free.pop_front();
        return id;
    }

    void Buffer(float x, float y) {
        m_buffer.push_back({ToCell(x), ToCell(y)});
        // A full batch goes at once: message 47 carries at most 16 points.
        if (m_buffer.size() >= COMPASS_MAX_BATCH)
            Flush();
    }

    void Flush() {
        if (m_buffer.empty())
            return;
        N().sendPoints(m_current, u32(m_buffer.size()), m_buffer.data());
        m_buffer.clear();
    }

    static void Send(u32 mode, float x, float y, u32 plane) { CompassSendFlag(mode, x, y, plane); }

    // A frame point as a world point around the live focus agent.
    CompassVec ToWorld(FrPoint p) const {
        CompassVec centre{0, 0}, heading{1, 0};
        const AgentId agent = N().focusAgent();
        if (agent && N().agentLive(agent)) {
            float at[3];
            N().agentPosition(agent, at);
            centre = {at[0], at[1]};
            const Vec3 look = N().look();
            const float n = std::sqrt(look.x * look.x + look.y * look.y);
            if (n > 0)
                heading = {look.x / n, look.y / n};
        }
        const float a = (p.y - m_disc.y0) / m_h - 0.5f, b = p.x / m_w - 0.5f;
        return CompassDiscToWorld(centre, heading, {b, a});
    }

    // ---------------------------------------------------------- drawings

    Drawing* Find(u32 owner, u32 id) {
        for (Drawing& d : m_drawings)
            if (d.owner == owner && d.id == id)
                return &d;
        return nullptr;
    }

    void Delete(u32 owner, u32 id) {
        for (size_t i = 0; i < m_drawings.size(); ++i)
            if (m_drawings[i].owner == owner && m_drawings[i].id == id) {
                // Only local ids come from the pool; returning a remote one would hand out a
                // number that was never taken.
                if (owner == 0)
                    m_free.push_back(id);
                m_drawings.erase(m_drawings.begin() + std::ptrdiff_t(i));
                return;
            }
    }

    // A single point starts a ping if the drawing is unknown but extends the line if it is known.
    void Remote(const QuestPointsEvent& e) {
        u32 count = e.count;
        if (count > COMPASS_MAX_BATCH) {
            // The server's count would read past its 16 points.
            LogPrintfA(1, "Compass: a drawing of %u points, 16 taken", count);
            count = COMPASS_MAX_BATCH;
        }
        if (!e.points || count == 0)
            return;
        Drawing* d = Find(e.a, e.b);
        if (!d && count == 1) {
            AddPing(0, kPingColour, kCell * float(e.points[0].x), kCell * float(e.points[0].y));
            return;
        }
        if (!d) {
            m_drawings.push_back({e.a, e.b, kOwnColour, {}});
            d = &m_drawings.back();
        }
        // Due times are spaced 25 ms apart, the same step as the sender's sampling, so a batch of
        // 16 unrolls over 400 ms instead of appearing at once.
        const u32 now = N().nowMs();
        for (u32 k = 1; k <= count; ++k)
            d->points.push_back({now + 25 * k, 0, kCell * float(e.points[k - 1].x), kCell * float(e.points[k - 1].y)});
    }

    CompassVec ToRect(float x, float y) const {
        const CompassVec uv = CompassWorldToDisc(m_centre, m_heading, {x, y});
        return {m_w * (uv.x + 0.5f), m_h * (uv.y + 0.5f)};
    }

    void UpdateDrawings(u32 now, float dt) {
        CompassStrips strips;
        for (size_t i = 0; i < m_drawings.size();) {
            Drawing& d = m_drawings[i];
            // The index advances only when nothing is erased, since the next point moves into the
            // freed place. At the age limit of five seconds the fade in CompassAppendStrip has
            // reached zero, so points vanish without a jump.
            for (size_t k = 0; k < d.points.size();) {
                d.points[k].age += dt;
                if (d.points[k].age > 5)
                    d.points.erase(d.points.begin() + std::ptrdiff_t(k));
                else
                    ++k;
            }
            if (d.points.empty()) {
                if (d.owner == 0)
                    m_free.push_back(d.id);
                m_drawings.erase(m_drawings.begin() + std::ptrdiff_t(i));
                continue;
            }
            CompassAppendStrip(&strips, d.owner, d.colour, d.points, now, m_centre, m_heading, m_w, m_h);
            ++i;
        }
        std::vector<CompassLineVertex> vertices;
        std::vector<u16> indices;
        CompassBuildLines(strips, m_w, m_h, &vertices, &indices);
        // Counts are stored before the check on the dynaset, so Inspect reports the mesh even when
        // there is nothing to draw it with.
        m_lineVertices = u32(vertices.size());
        m_lineIndices = u32(indices.size());
        if (!m_lines)
            return;
        const FrGraphicsOps& gr = FrGr();
        // Lines are drawn in the frame's own units: the disc starts at y0.
        for (CompassLineVertex& x : vertices)
            x.y += m_disc.y0;
        // This also runs with an empty mesh, so that lines which have aged out do not stay on
        // screen.
        void* v = gr.dynasetLockVertices(m_lines, u32(vertices.size()));
        if (v && !vertices.empty())
            std::memcpy(v, vertices.data(), vertices.size() * sizeof(CompassLineVertex));
        const float none[3] = {0, 0, 0}, all[3] = {256, 256, 256};
        gr.dynasetUnlockVertices(m_lines, none, vertices.empty() ? none : all);
        if (gr.dynasetSetIndices)
            gr.dynasetSetIndices(m_lines, u32(indices.size()), indices.data());
    }

    // ---------------------------------------------------------- pings

    HGrModel MakeRing() const {
        HGrMaterial material = CompassMaterial(COMPASS_PING_RING_ART, 32, 4, 2458, 0);
        HGrModel ring = CompassDiscModel(m_w / 2, m_disc.y0 + m_h / 2, COMPASS_RADIUS * m_size, 16, material);
        HandleCloseSafe(material);
        return ring;
    }

    // At the limit the new ping is dropped and the running ones stay. The sound handle is kept in
    // the ping, and a disabled frame adds the ping silently.
    void AddPing(u32 agent, u32 colour, float x, float y) {
        if (m_pings.size() >= COMPASS_MAX_PINGS)
            return;
        Ping p{};
        p.agent = agent;
        p.colour = colour;
        p.x = x;
        p.y = y;
        p.kind = agent ? 1 : 0;
        HGrMaterial material = CompassMaterial(COMPASS_PING_ART, 32, 4, 410, 0);
        p.icon = new CompassSprite(material, {0, 0, 1, 1});
        HandleCloseSafe(material);
        p.ring = MakeRing();
        p.sound = FrFrameIsEnabledInWindow(m_frame) ? N().playSound(COMPASS_PING_SOUND) : nullptr;
        m_pings.push_back(p);
        FrFrameInvalidateContent(m_frame);
    }

    static void ClosePing(Ping& p) {
        delete p.icon;
        HandleCloseSafe(p.ring);
        HandleCloseSafe(p.sound);
    }

    // A ping lasts three seconds, or until the agent it follows is no longer live. Agent pings
    // take their position anew on each call, and the texture factor of 2 makes their ring half as
    // wide.
    void UpdatePings(float dt) {
        bool removed = false;
        for (size_t i = 0; i < m_pings.size();) {
            Ping& p = m_pings[i];
            p.age += dt;
            if (p.age > 3 || (p.agent && !N().agentLive(p.agent))) {
                ClosePing(p);
                m_pings.erase(m_pings.begin() + std::ptrdiff_t(i));
                removed = true;
                continue;
            }
            float f = 1;
            if (p.agent) {
                float at[3];
                N().agentPosition(p.agent, at);
                p.x = at[0];
                p.y = at[1];
                f = 2;
            }
            // e runs from 0 to 1 within each second, so the ring pulse restarts three times. At
            // age 0.5 with full alpha, 255 * (1 - 0.25) gives an alpha of 191.
            const float e = p.age - std::floor(p.age);
            const u32 a = p.colour >> 24;
            const u32 fading = u32(std::floor(float(a) * (1 - e * e)));
            SetColour(p.ring, WithAlpha(p.colour, fading));
            // Pulses after the first grow to only 0.4 of its size. The lower bound keeps k finite
            // at the start of a pulse, where e is 0.
            float l = p.age > 1 ? e * 0.4f : e;
            l = l < 0.001f ? 0.001f : l;
            const float dx = p.x - m_centre.x, dy = p.y - m_centre.y;
            const float ou = (dy * m_heading.x - dx * m_heading.y) / COMPASS_RANGE;
            const float ov = (dx * m_heading.x + dy * m_heading.y) / COMPASS_RANGE;
            const float k = f / l;
            // The ring's geometry stays put; the texture is scaled by k and shifted so that its
            // middle falls on the ping. A larger k means a smaller ring: at age 0.5 k is 2, at age
            // 1.5 it is 5.
            CompassRoseRows rows{{{k, 0, 0, 0.5f + k * (0.5f * ou - 0.5f)},
                                  {0, k, 0, 0.5f + k * (0.5f * ov - 0.5f)},
                                  {0, 0, 1, 0}}};
            CompassSetTextureRows(p.ring, 0, rows);
            p.iconAt = Clamp(ToRect(p.x, p.y), m_w, m_h, kLineRadius);
            p.icon->Place(p.iconAt.x, p.iconAt.y + m_disc.y0, 19.2f);
            // The icon keeps its full colour for two seconds and then fades out together with the
            // last ring pulse.
            SetColour(p.icon->Model(), p.age > 2 ? WithAlpha(p.colour, fading) : p.colour);
            ++i;
        }
        if (removed)
            FrFrameInvalidateContent(m_frame);
    }

    // ---------------------------------------------------------- pins

    void MakePin(u32 slot, bool onMarker, float x, float y) {
        Pin& pin = m_pin[slot];
        pin.x = x;
        pin.y = y;
        if (!m_pins)
            return;
        FrSize uvSize{0, 0};
        FrPoint uvOrigin{0, 0};
        HGrMaterial material = FrImageListGetImage(m_pins, slot + (onMarker ? 4 : 0), &uvSize, &uvOrigin);
        if (!material)
            return;
        pin.sprite = std::make_unique<CompassSprite>(
            material, CompassRect{uvOrigin.x, uvOrigin.y, uvOrigin.x + uvSize.width, uvOrigin.y + uvSize.height});
        HandleClose(material);
    }

    void UpdatePins() {
        for (u32 s = 0; s < 4; ++s) {
            Pin& pin = m_pin[s];
            if (!pin.sprite)
                continue;
            // A flag out of range stays visible at the rim, in its true direction.
            m_pinAt[s] = Clamp(ToRect(pin.x, pin.y), m_w, m_h, COMPASS_RADIUS);
            pin.sprite->Place(m_pinAt[s].x, m_pinAt[s].y + m_disc.y0, m_size / 8);
        }
    }

    FrHandle m_frame;
    HFrameImageList m_pins;
    CompassRect m_disc{0, 0, 0, 0};
    float m_w = 0, m_h = 0, m_size = 0;
    CompassVec m_centre{0, 0}, m_heading{1, 0};
    Pin m_pin[4];
    CompassVec m_pinAt[4] = {};
    HGrDynaset m_lines = nullptr;
    HGrModel m_lineModel = nullptr;
    u32 m_lineVertices = 0, m_lineIndices = 0;
    // Ids free for local drawings, reused oldest first.
    std::deque<u32> m_free;
    u32 m_counter = 8;
    u32 m_current = 0;
    bool m_active = false;
    u32 m_lastSample = 0;
    // Cells of drawing m_current not yet sent; Press is refused until it is empty.
    std::vector<ChCliPoint> m_buffer;
    std::vector<Drawing> m_drawings;
    std::vector<Ping> m_pings;
    u32 m_countdown = kSendMs;
    u32 m_lastUpdate = 0;
};

// The fallback covers zero-length tangents, which occur where neighbouring points coincide, as
// they do right after Press.
CompassVec Unit(CompassVec v, CompassVec fallback) {
    const float n = std::sqrt(v.x * v.x + v.y * v.y);
    return n > 0 ? CompassVec{v.x / n, v.y / n} : fallback;
}

}  // namespace

CompassCanvas* CompassCanvasCreate(FrHandle frame, const CompassRect& disc, HFrameImageList pins) {
    return new Canvas(frame, disc, pins);
}

void CompassAppendStrip(CompassStrips* s, u32 owner, u32 colour, const std::vector<CompassDrawPoint>& points,
                        u32 now, CompassVec centre, CompassVec heading, float w, float h) {
    // A single point has no line to draw. Skipping it here also means each strip that reaches
    // CompassBuildLines has two points or more.
    if (points.size() < 2)
        return;
    for (const CompassDrawPoint& p : points) {
        const CompassVec uv = CompassWorldToDisc(centre, heading, {p.x, p.y});
        s->points.push_back(Clamp({w * (uv.x + 0.5f), h * (uv.y + 0.5f)}, w, h, kLineRadius));
        // Remote points fade in as they come due, then out with their age.
        const float alpha = i32(now - p.appear) < 0 && owner != 0 ? 1 - float(p.appear - now) * 0.04f
                                                                  : 1 - (0.2f * p.age) * (0.2f * p.age);
        s->alphas.push_back(alpha < 0 ? 0 : alpha);
    }
    s->colours.push_back(colour);
    s->counts.push_back(u32(points.size()));
}

// The cast is unchecked, so the canvas must come from CompassCanvasCreate.
CompassCanvasView CompassCanvasInspect(CompassCanvas* canvas) {
    return static_cast<Canvas*>(canvas)->Inspect();
}

void CompassBuildLines(const CompassStrips& s, float w, float h, std::vector<CompassLineVertex>* vertices,
                       std::vector<u16>* indices) {
    vertices->clear();
    indices->clear();
    const CompassVec mid{w / 2, h / 2};
    const float reach = kLineRadius * w;
    size_t first = 0;
    for (size_t strip = 0; strip < s.counts.size(); ++strip) {
        const u32 n = s.counts[strip];
        const CompassVec* p = &s.points[first];
        const float* alpha = &s.alphas[first];
        // Advanced before the size check, so that a skipped strip does not shift the points of the
        // strips after it.
        first += n;
        // Indices are 16 bits: strips past that many vertices wait until
        // older points have aged out.
        if (vertices->size() + 8 * size_t(n) - 6 > 65536)
            continue;
        bool havePrevious = false;
        CompassVec previous{1, 0};
        // One pair of vertices across the line at q with tangent t.
        auto pair = [&](CompassVec q, CompassVec t, float v, u32 colour) {
            t = Unit(t, previous);
            // A tangent that turns back on the previous one would swap the two sides and twist the
            // ribbon, so it is flipped.
            if (havePrevious && t.x * previous.x + t.y * previous.y < 0)
                t = {-t.x, -t.y};
            previous = t;
            const CompassVec d{-t.y * kLineWidth, t.x * kLineWidth};
            const u32 b = u32(vertices->size());
            vertices->push_back({q.x - d.x, q.y - d.y, 0, colour, 0, v});
            vertices->push_back({q.x + d.x, q.y + d.y, 0, colour, 0.5f, v});
            // The first pair of a strip adds no triangles, which keeps separate strips from being
            // joined.
            if (havePrevious)
                indices->insert(indices->end(), {u16(b - 2), u16(b), u16(b - 1), u16(b - 1), u16(b), u16(b + 1)});
            havePrevious = true;
        };
        for (u32 i = 0; i < n; ++i) {
            // Catmull-Rom segment from P1 to P2, with end points repeated where a neighbour is
            // lacking. The curve passes through its control points: for two points at 0 and 10 on
            // one axis, a1 = 5, a2 = 15 and a3 = -10, so t = 0.5 gives 5.
            const CompassVec P0 = p[i == 0 ? 0 : i - 1], P1 = p[i];
            const CompassVec P2 = i + 1 < n ? p[i + 1] : P1;
            const CompassVec P3 = i + 2 < n ? p[i + 2] : P2;
            const CompassVec a1{0.5f * (P2.x - P0.x), 0.5f * (P2.y - P0.y)};
            const CompassVec a2{P0.x + 2 * P2.x - 2.5f * P1.x - 0.5f * P3.x, P0.y + 2 * P2.y - 2.5f * P1.y - 0.5f * P3.y};
            const CompassVec a3{0.5f * (-P0.x + 3 * P1.x - 3 * P2.x + P3.x), 0.5f * (-P0.y + 3 * P1.y - 3 * P2.y + P3.y)};
            // The texture's first and last quarters are spent on the line's two ends; everything
            // between stays at 0.25.
            const float v = i == 0 ? 0 : i + 1 == n ? 0.5f : 0.25f;
            const float a = std::floor(alpha[i] * 255);
            const u32 colour = WithAlpha(s.colours[strip], u32(a < 0 ? 0 : a > 255 ? 255 : a));
            pair(P1, a1, v, colour);
            if (i + 1 == n)
                continue;
            for (const float t : {0.25f, 0.5f, 0.75f}) {
                CompassVec q{P1.x + a1.x * t + a2.x * t * t + a3.x * t * t * t,
                             P1.y + a1.y * t + a2.y * t * t + a3.y * t * t * t};
                // Control points were clamped already, but the curve between them can swing
                // outside, so the added points are pulled back to the circle as well.
                const float dx = q.x - mid.x, dy = q.y - mid.y, r = std::sqrt(dx * dx + dy * dy);
                if (r > reach)
                    q = {mid.x + dx * reach / r, mid.y + dy * reach / r};
                pair(q, {a1.x + 2 * a2.x * t + 3 * a3.x * t * t, a1.y + 2 * a2.y * t + 3 * a3.y * t * t}, 0.25f,
                     colour);
            }
        }
    }
}

// The map window's observer layer: every agent as a dot of its name colour,
// a ring round the focused one, selection by a click on a dot.
#include <algorithm>
#include <cmath>
#include <cstring>
#include <limits>

#include "Base/os/File.h"
#include "Base/rtl/Handle.h"
#include "Engine/Graphics/GrTrans.h"
#include "Ui/Game/GmApi.h"
#include "Ui/MapGuildPanels/WorldMap/GmMapLayers.h"

// Rebuilds the whole set of agent dots at each Update, going through this table of list masks and
// drawing flags in order. Flag 1 halves the dot's colour and flag 2 takes the right half of the
// dot texture. Update fills agents and points in step, so one index means one agent in both, and
// Pick searches those same lists. A click broadcasts the selection and sets taken, so that the
// next focus event leaves the camera where it is; without a click, a focus event centres the
// camera on the follow point.
const GmMapObserverClass GM_MAP_OBSERVER_CLASSES[7] = {
    {0xFC0008, 1}, {0x140900, 1}, {0x40001, 1}, {0x1F8D0, 2}, {0x1F808, 0}, {0x5F900, 0}, {0x801, 0},
};

namespace {

constexpr u32 kDotFile = 50465;
constexpr u32 kRingFile = 50466;
// Serves both as the drawn half side and as the pick reach, each divided by the zoom.
constexpr float kDotHalf = 7.0f;
// This is 31/64, so a dot's texture rectangle ends just short of the middle.
constexpr float kDotBottom = 0.484375f;
// Four vertices a dot and 16-bit indices: a larger crowd is not drawn whole.
constexpr size_t kDotLimit = 65536 / 4;
// The order is x, y, z, colour bits, u, v.
constexpr u32 kFloatsPerVertex = 6;

float Bits(u32 v) {
    float f;
    std::memcpy(&f, &v, sizeof f);
    return f;
}

void SetRingColour(HGrModel ring, u32 argb) {
    if (!ring)
        return;
    // The colour is split lowest byte first: 0xFFFFFF00 becomes 00 FF FF FF, an opaque yellow. A
    // colour of 0 has no alpha, which is how Update hides the ring.
    const u8 bgra[4] = {u8(argb), u8(argb >> 8), u8(argb >> 16), u8(argb >> 24)};
    FrGr().modelSetColor(ring, bgra);
}

void SetRingPlace(HGrModel ring, GmMapVec p, float scale, float u0) {
    if (!ring)
        return;
    const FrGraphicsOps& gr = FrGr();
    gr.transPush(GR_TRANS_WORLD);
    gr.transIdentity(GR_TRANS_WORLD);
    const float at[3] = {p.x, p.y, 0};
    gr.transTranslate(GR_TRANS_WORLD, at);
    const float size[3] = {scale, scale, scale}, none[3] = {0, 0, 0};
    gr.transScaleOffset(GR_TRANS_WORLD, size, none);
    gr.modelSetTransform(ring, 0);
    gr.transPop(GR_TRANS_WORLD, 1);
    gr.transPush(GR_TRANS_TEXTURE);
    gr.transIdentity(GR_TRANS_TEXTURE);
    // Halves the texture coordinates and shifts u, so the ring shows the left part of its picture
    // for u0 = 0 and the right part for 0.5.
    const float half[3] = {0.5f, 0.5f, 1}, shift[3] = {u0, 0, 0};
    gr.transScaleOffset(GR_TRANS_TEXTURE, half, shift);
    gr.modelSetTextureTransform(ring, 0);
    gr.transPop(GR_TRANS_TEXTURE, 1);
}

}  // namespace

CMapLayerObserver::CMapLayerObserver(CMapWindow* window) : m_window(window) {
    const FrGraphicsOps& gr = FrGr();
    char16_t name[FILE_NAME_CHARS];
    FileIdToName(kDotFile, name);
    if (HGrTexture texture = gr.textureOpenFile(name, 32)) {
        u32 op = 7, stage = 482;
        HGrMaterial material = gr.materialCreate(1, &texture, &op, &stage, nullptr, nullptr, 992, 10);
        HandleClose(texture);
        // The layer keeps this handle beside the model made from it, because Update writes new
        // vertices through it.
        dots = material ? gr.dynasetCreate(0x109) : nullptr;
        if (dots)
            dotModel = gr.modelCreate(1, &dots, &material);
        HandleCloseSafe(material);
        if (dotModel)
            gr.modelSetLayer(dotModel, 6);
        GmMapLayerSetIdentity(dotModel);
    }
    FileIdToName(kRingFile, name);
    ring = GmBuildIconQuad(name);
    SetRingPlace(ring, {0, 0}, kDotHalf, 0);
    SetRingColour(ring, 0);
}

CMapLayerObserver::~CMapLayerObserver() {
    HandleCloseSafe(dotModel);
    HandleCloseSafe(dots);
    HandleCloseSafe(ring);
}

void CMapLayerObserver::Update(float) {
    const GmMapLayerReaders& r = *GmMapLayerReadersInUse();
    CMapWindowCamera* cam = m_window->camera;
    focus = GmMapWindowReadersInUse().focusAgent();
    // The ring is hidden first and gets its colour back only if the focused agent turns up in the
    // lists below.
    SetRingColour(ring, 0);
    agents.clear();
    points.clear();
    std::vector<u32> classes;
    std::vector<AgentId> found;
    for (u32 c = 0; c < 7; ++c) {
        found.clear();
        r.listAgents(GM_MAP_OBSERVER_CLASSES[c].mask, &found);
        for (AgentId a : found) {
            // The break leaves just this class, but the count stays at the limit, so each later
            // class stops at its first agent.
            if (agents.size() >= kDotLimit)
                break;
            float at[2] = {};
            r.agentPosition(a, at);
            const GmMapVec p = GmMapWorldToPixel(cam->region, {at[0], at[1]});
            agents.push_back(a);
            points.push_back({p.x, -p.y});
            classes.push_back(GM_MAP_OBSERVER_CLASSES[c].flags);
        }
    }
    const float s = kDotHalf / cam->GetZoom();
    vertices.assign(agents.size() * 4 * kFloatsPerVertex, 0.0f);
    std::vector<u16> indices;
    indices.reserve(agents.size() * 6);
    // The bounds start inside out, so the first finite point sets both ends. If none comes, low
    // stays above high, which is tested before the upload.
    float low[3] = {std::numeric_limits<float>::max(), std::numeric_limits<float>::max(), 0};
    float high[3] = {std::numeric_limits<float>::lowest(), std::numeric_limits<float>::lowest(), 0};
    for (size_t i = 0; i < agents.size(); ++i) {
        const GmMapVec p = points[i];
        const u32 flags = classes[i];
        u32 colour = r.nameColour(agents[i]);
        // Halves the three colour channels at once and keeps alpha. The mask removes the bit each
        // channel shifts into its neighbour: 0xFF80FF40 becomes 0xFF407F20.
        if (flags & 1)
            colour = (colour & 0xFF000000u) | ((colour >> 1) & 0x007F7F7Fu);
        const float u0 = (flags & 2) ? 0.5f : 0.0f;
        const float quad[4][4] = {{p.x - s, p.y + s, u0, 0},
                                  {p.x + s, p.y + s, u0 + 0.5f, 0},
                                  {p.x - s, p.y - s, u0, kDotBottom},
                                  {p.x + s, p.y - s, u0 + 0.5f, kDotBottom}};
        for (u32 k = 0; k < 4; ++k) {
            float* v = &vertices[(i * 4 + k) * kFloatsPerVertex];
            v[0] = quad[k][0];
            v[1] = quad[k][1];
            v[2] = 0;
            v[3] = Bits(colour);
            v[4] = quad[k][2];
            v[5] = quad[k][3];
        }
        // Positions from the agents are not always numbers: bounds skip them.
        if (std::isfinite(p.x) && std::isfinite(p.y)) {
            low[0] = std::min(low[0], p.x - s);
            low[1] = std::min(low[1], p.y - s);
            high[0] = std::max(high[0], p.x + s);
            high[1] = std::max(high[1], p.y + s);
        }
        // With at most 16384 dots the last base is 65532 and the last index 65535, which just fits
        // 16 bits.
        const u16 b = u16(i * 4);
        for (u16 k : {0, 1, 2, 2, 1, 3})
            indices.push_back(u16(b + k));
        if (agents[i] == focus) {
            // The ring's scale is three times the dot's half side, and it uses the same texture
            // half as the dot.
            SetRingPlace(ring, p, 3 * s, u0);
            SetRingColour(ring, 0xFFFFFF00u);
        }
    }
    // Tested after the loop, so picking and the ring work even without a dot buffer.
    if (!dots)
        return;
    const FrGraphicsOps& gr = FrGr();
    if (!agents.empty()) {
        if (low[0] > high[0])
            low[0] = low[1] = high[0] = high[1] = 0;
        if (void* out = gr.dynasetLockVertices(dots, u32(agents.size() * 4))) {
            std::copy(vertices.begin(), vertices.end(), static_cast<float*>(out));
            gr.dynasetUnlockVertices(dots, low, high);
        }
    }
    // Set even for an empty list: a count of 0 removes the dots of the previous Update.
    gr.dynasetSetIndices(dots, u32(indices.size()), indices.data());
}

AgentId CMapLayerObserver::Pick(float u, float v) const {
    GmMapLayerPick pick(m_window->camera, u, v, kDotHalf);
    // The lists date from the last Update, so an agent may have gone since; the live test is made
    // only for a dot that would win.
    for (size_t i = 0; i < agents.size(); ++i)
        if (pick.Nearer(points[i]) && GmMapWindowReadersInUse().agentLive(agents[i]))
            pick.Take(points[i], agents[i]);
    return pick.found;
}

u32 CMapLayerObserver::OnMouseDown(const FrMouseMsg* msg) {
    const AgentId agent = Pick(msg->x, msg->y);
    if (!agent)
        return 0;
    // Set before the broadcast, so that a focus event raised during it already finds the flag.
    taken = 1;
    // A double click sends 3, a single one 6. The array lives on the stack, so receivers may use
    // the pointer only during the broadcast.
    const u32 data[2] = {(msg->doubleClick & 1) ? 3u : 6u, agent};
    FrMsgBroadcast(GM_MAP_EVENT_SELECT, FrParam(data), 0);
    return 1;
}

void CMapLayerObserver::OnHover(const FrMouseMsg* msg) {
    const AgentId agent = Pick(msg->x, msg->y);
    if (agent == hovered)
        return;
    GmMapLayerHoverTip(m_window, msg, agent, agent ? GmMapLayerReadersInUse()->agentName(agent) : nullptr, &hovered);
}

void CMapLayerObserver::OnEvent(u32 id, FrParam) {
    if (id != GM_MAP_EVENT_FOCUS)
        return;
    if (!taken)
        m_window->camera->SetCentre(GmMapGetFollowPoint(m_window->camera), false);
    else
        taken = 0;
}

void CMapLayerObserver::Draw() {
    HGrModel models[2];
    u32 count = 0;
    if (dotModel)
        models[count++] = dotModel;
    if (ring)
        models[count++] = ring;
    if (!count)
        return;
    GmMapLayerApplyView(m_window->camera, count, models);
    FrGr().deviceRenderModels(nullptr, count, models, 0);
}

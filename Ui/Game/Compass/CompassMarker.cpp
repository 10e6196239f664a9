/*
 * Keeps a table of map markers indexed by marker number, gives each shown marker a cell in a
 * shared page texture for its icon, and draws the icons as quads turned with the compass heading.
 * Construction settles the explored-grid rectangle, then adds the markers already known; events
 * add or refresh later ones. Visibility is decided at those moments, not on each update. Update
 * rebuilds the quads from current positions and stores their centres, Paint only hands the page
 * models to the frame, and Nearest searches the stored centres, so it answers for the last Update.
 */
#include "Ui/Game/Compass/CompassMarker.h"

#include <algorithm>
#include <bit>
#include <cmath>
#include <cstring>
#include <limits>

#include "Base/os/File.h"
#include "Base/rtl/Handle.h"
#include "Client/Char/ChCliContext.h"
#include "Client/Char/ChCliProgress.h"
#include "Client/Mission/MsCli.h"
#include "Text/ConstTables.h"
#include "Ui/MapGuildPanels/WorldMap/GmMapWindow.h"
#include "Ui/Game/Compass/CompassFrame.h"
#include "Ui/Game/Compass/CompassMap.h"

namespace {

constexpr float kInf = std::numeric_limits<float>::infinity();
constexpr float kCell = 96;
constexpr u32 kPageSide = 128, kIconSide = 32;
constexpr u32 kPageFormat = 265;
constexpr u32 kIconFlags = 112;

const CompassMarkerSources s_defaults = {
    [](u32* cursor, ChCliMarkerInfo* out) -> u32 { return ChCliGetContext() ? ChCliNextMarker(cursor, out) : 0; },
    [](u32* width, u32* height) {
        *width = *height = 0;
        // Without a character context the size stays 0 x 0, and Visible then skips its exploration
        // test.
        if (ChCliGetContext())
            ChCliGetExploredSize(width, height);
    },
    [](u32* words) -> const u32* {
        *words = 0;
        if (!ChCliGetContext())
            return nullptr;
        const TArray<u32>& bits = ChCliGetExploredBits();
        *words = bits.Count();
        return bits.Ptr();
    },
    [] { return MsCliGetContext() && GmMapWindowIsRevealed(); },
    ConstTeamColorAdjust,
};
const CompassMarkerSources* s_sources = &s_defaults;

const CompassMarkerSources& S() {
    return *s_sources;
}

// Whole cells of a span, kept in range for a damaged map.
i64 Cells(float span) {
    const float c = std::floor(span / kCell);
    // The cap comes before the cast because converting a float too large for i64 is undefined. A
    // span of 200 gives 2 cells; a negative or not-a-number span fails the test and gives 0.
    return c > 0 ? i64(std::fmin(c, 1e12f)) : 0;
}

// Fills out with the marker's current state, so callers may read it only after a true result.
// Number 0 marks an unused table entry and is turned down without a lookup.
bool Present(u32 number, ChCliMarkerInfo* out) {
    return number && CompassNeighboursInUse()->marker(number, out) != 0;
}

struct Entry {
    u32 number = 0;
    bool visible = false;
    // Counts across all pages: slot / 16 is the page, slot % 16 the cell. Once given, it stays
    // with the marker for the layer's lifetime.
    i32 slot = -1;
    // Infinite until the first draw, so an undrawn marker never comes within the pick limit in
    // Nearest.
    float drawnX = kInf, drawnY = kInf;
};

// Holds plain handles and has no destructor, so copies share them; the destructor of Markers
// closes them once.
struct Page {
    std::vector<CompassLineVertex> vertices;
    HGrTexture texture = nullptr;
    HGrDynaset geometry = nullptr;
    HGrModel model = nullptr;
};

class Markers final : public CompassMarkers {
public:
    explicit Markers(const CompassRect& disc) : m_disc(disc) {
        // The map's bounds and record as the map image reads them.
        const CompassMapSources& map = *CompassMapSourcesInUse();
        map.bounds(m_bounds);
        // The rectangle must be ready before the marker loop below, since Add calls Visible, which
        // reads m_bounds and m_grid. A revealed map counts its cells from 0, 0; without a record
        // all four values stay 0.
        if (S().revealed()) {
            m_grid[2] = Cells(m_bounds[2] - m_bounds[0]);
            m_grid[3] = Cells(m_bounds[3] - m_bounds[1]);
        } else if (const ConstMissionRecord* r = map.record(map.mapId())) {
            // {x0, y0, x1, y1}
            const u32* area = map.instanceType() == 0 ? r->area : r->area2;
            std::copy(area, area + 4, m_grid);
        }
        u32 cursor = 0;
        ChCliMarkerInfo info{};
        while (S().next(&cursor, &info))
            Add(info);
    }
    ~Markers() override {
        for (Page& p : m_pages) {
            HandleCloseSafe(p.model);
            HandleCloseSafe(p.geometry);
            HandleCloseSafe(p.texture);
        }
    }

    void SetRect(const CompassRect& d) override { m_disc = d; }

    void Paint(FrHandle frame, u32 dirty) override {
        if (!(dirty & (1u << 9)))
            return;
        for (Page& p : m_pages)
            if (p.model)
                FrFrameAddModels(frame, 1, &p.model, 9);
    }

    void Update(CompassVec c, CompassVec h, float) override {
        // A quad's side is an eighth of the disc's smaller side: 256 gives half = 16 and a 32 x 32
        // quad, one unit per icon texel.
        const float size = std::fmin(m_disc.x1 - m_disc.x0, m_disc.y1 - m_disc.y0), half = size / 16;
        ChCliMarkerInfo info{};
        for (Entry& e : m_entries) {
            // The slot test matters because an event can turn an entry visible that was given no
            // icon cell when it was added.
            if (!e.number || !e.visible || !Present(e.number, &info) || e.slot < 0)
                continue;
            float dx = (info.position.x - c.x) * COMPASS_K, dy = (info.position.y - c.y) * COMPASS_K;
            const float len = std::sqrt(dx * dx + dy * dy);
            // Only dx and dy are pulled back to the edge. len keeps the true distance, which the
            // alpha choice below needs to tell edge markers apart.
            if (len > COMPASS_RADIUS) {
                dx = dx * COMPASS_RADIUS / len;
                dy = dy * COMPASS_RADIUS / len;
            }
            // 158 holds for the middle ring. Towards the centre alpha fades to 0 (len 0.05 gives
            // 77), and beyond 0.328125 it climbs from 158. The highlight is tested first so it
            // wins at any distance, and the edge test comes before the outer ramp, which would
            // otherwise catch edge markers too.
            u32 alpha = 158;
            if (e.number == m_highlighted)
                alpha = 255;
            else if (len > COMPASS_RADIUS)
                alpha = 191;
            else if (len > 0.328125f)
                alpha = u32(std::floor((len - 0.328125f) * 424.31992f + 158.1f));
            else if (len < 0.1015625f)
                alpha = u32(std::floor(len * 1556.677f));
            // Turns the offset so that the heading points along positive v: h = (0, 1) leaves it
            // unchanged, and a marker straight ahead gets u = 0.
            const float u = dx * h.y - dy * h.x, v = dx * h.x + dy * h.y;
            e.drawnX = (u + 0.5f) * size;
            e.drawnY = m_disc.y0 + (v + 0.5f) * size;
            // Slot 21 is cell 5 of page 1: column 1, row 1, so u and v both run from 0.25 to 0.5.
            // Paint must place the icon by the same arithmetic.
            const u32 cell = u32(e.slot) % COMPASS_MARKER_CELLS;
            const float u0 = float(cell % 4 * kIconSide) / kPageSide, v0 = float(cell / 4 * kIconSide) / kPageSide;
            const float u1 = u0 + float(kIconSide) / kPageSide, v1 = v0 + float(kIconSide) / kPageSide;
            const u32 colour = alpha << 24 | 0xFFFFFFu;
            const float x = e.drawnX, y = e.drawnY;
            std::vector<CompassLineVertex>& q = m_pages[u32(e.slot) / COMPASS_MARKER_CELLS].vertices;
            q.push_back({x - half, y + half, 0, colour, u0, v0});
            q.push_back({x + half, y + half, 0, colour, u1, v0});
            q.push_back({x - half, y - half, 0, colour, u0, v1});
            q.push_back({x + half, y - half, 0, colour, u1, v1});
        }
        const FrGraphicsOps& gr = FrGr();
        m_last.clear();
        for (Page& p : m_pages) {
            // Copied for Inspect, because the working vertices are cleared at the end of this
            // pass.
            m_last.push_back(p.vertices);
            // 16384 quads use 65536 vertices, the most that u16 indices can address.
            const u32 quads = u32(std::min<size_t>(p.vertices.size() / 4, 16384));
            if (p.geometry) {
                void* out = gr.dynasetLockVertices(p.geometry, quads * 4);
                if (out && quads)
                    std::memcpy(out, p.vertices.data(), quads * 4 * sizeof(CompassLineVertex));
                const float low[3] = {0, 0, 0}, high[3] = {256, 256, 256};
                gr.dynasetUnlockVertices(p.geometry, low, high);
                std::vector<u16> indices;
                for (u32 i = 0; i < quads; ++i) {
                    // Two triangles share the edge between the second and third corner: quad 1
                    // gives 4, 5, 6 and 6, 5, 7.
                    const u16 m = u16(4 * i);
                    indices.insert(indices.end(), {m, u16(m + 1), u16(m + 2), u16(m + 2), u16(m + 1), u16(m + 3)});
                }
                // Also called with a count of 0, so a page whose markers are all hidden does not
                // keep its old index list.
                if (gr.dynasetSetIndices)
                    gr.dynasetSetIndices(p.geometry, u32(indices.size()), indices.data());
            }
            p.vertices.clear();
        }
    }

    u32 Nearest(FrPoint p) override {
        const float h = m_disc.y1 - m_disc.y0;
        float best = COMPASS_MARKER_PICK;
        u32 found = 0;
        ChCliMarkerInfo info{};
        for (const Entry& e : m_entries) {
            if (!e.number || !e.visible || !Present(e.number, &info))
                continue;
            const float dx = p.x - e.drawnX, dy = p.y - e.drawnY;
            // Squared distance relative to the disc's height. The limit is 3/64 squared, so a disc
            // 256 high has a reach of 12 units. The strict comparison keeps the lowest number
            // among equals.
            const float d = (dx * dx + dy * dy) / (h * h);
            if (d < best) {
                best = d;
                found = e.number;
            }
        }
        // Finding nothing clears the highlight as well; the next Update draws the new choice at
        // full alpha.
        m_highlighted = found;
        return found;
    }

    void SetHighlighted(u32 marker) override { m_highlighted = marker; }

    FrPoint DrawnAt(u32 marker) override {
        if (marker < m_entries.size() && m_entries[marker].number)
            return {m_entries[marker].drawnX, m_entries[marker].drawnY};
        return {kInf, kInf};
    }

    bool Near(float x, float y) override { return NearWorld(x, y) != 0; }

    u32 NearWorld(float x, float y) {
        float best = COMPASS_MARKER_PICK;
        u32 found = 0;
        ChCliMarkerInfo info{};
        for (const Entry& e : m_entries) {
            if (!e.number || !e.visible || !Present(e.number, &info))
                continue;
            const float dx = (x - info.position.x) * COMPASS_K, dy = (y - info.position.y) * COMPASS_K;
            const float d = dx * dx + dy * dy;
            // Unlike Nearest, a tie goes to the higher marker number, and a distance exactly at
            // the limit still counts.
            if (d <= best) {
                best = d;
                found = e.number;
            }
        }
        return found;
    }

    void Event(u32 code, FrParam payload) override {
        ChCliMarkerInfo info{};
        if (code == 0x1000008E) {
            // The payload is a marker number. A marker already in the table goes through Add
            // again, which keeps its slot and repaints its icon.
            if (Present(u32(payload), &info))
                Add(info);
        } else if (code == 0x1000008D) {
            // Tests every known marker again but loads no icons; Add has already painted those
            // that were merely unexplored.
            for (Entry& e : m_entries)
                if (e.number && Present(e.number, &info))
                    e.visible = Visible(info);
        }
    }

    CompassMarkerView Inspect() const {
        CompassMarkerView v{};
        for (const Entry& e : m_entries)
            v.entries.push_back({e.number, e.visible, e.slot, e.drawnX, e.drawnY});
        v.pages = m_last;
        for (const Page& p : m_pages)
            v.textures.push_back(p.texture);
        std::memcpy(v.grid, m_grid, sizeof v.grid);
        v.highlighted = m_highlighted;
        return v;
    }

private:
    bool Visible(const ChCliMarkerInfo& m) const {
        const u32 flags = m.value1;
        // Flag 2 is required. Flag 1, a revealed map or an explored grid of width 0 then shows the
        // marker without looking at the bits.
        if (!(flags & 2))
            return false;
        u32 width = 0, height = 0;
        S().exploredSize(&width, &height);
        if ((flags & 1) || S().revealed() || width == 0)
            return true;
        double col = double(m_grid[0]), row = double(m_grid[1]);
        // With an empty rectangle, such as when the map has no record, the position is ignored and
        // the rectangle's own corner is tested.
        if (m_grid[0] < m_grid[2] && m_grid[1] < m_grid[3]) {
            col = double((m.position.x - m_bounds[0]) / kCell) + double(m_grid[0]);
            // Rows count down from the top bound y1, while columns count up from x0.
            row = double((m_bounds[3] - m.position.y) / kCell) + double(m_grid[1]);
        }
        const double c = std::floor(col / 32), r = std::floor(row / 32);
        // Also a position that is not a number lies outside the grid.
        if (!(c >= 0 && c < width && r >= 0 && r < std::fmax(height, 1u)))
            return false;
        // One bit covers 32 x 32 cells. With width 10, column 70 and row 40 give c = 2, r = 1 and
        // bit 12 of word 0. The word count is checked separately because it comes from another
        // call than the size.
        const u64 bit = u64(width) * u64(r) + u64(c);
        u32 words = 0;
        const u32* bits = S().exploredBits(&words);
        return bits && bit / 32 < words && ((bits[bit / 32] >> (bit % 32)) & 1u);
    }

    void Add(const ChCliMarkerInfo& m) {
        if (!m.number)
            return;
        if (m.number >= m_entries.size())
            m_entries.resize(size_t(m.number) + 1);
        // Taken only after the resize, which may move the entries.
        Entry& e = m_entries[m.number];
        if (!e.number)
            e = Entry{m.number};
        e.visible = Visible(m);
        // A marker with flag 2 gets its slot and icon even while unexplored, so that showing it
        // later only means setting visible.
        if (!e.visible && !(m.value1 & 2))
            return;
        if (e.slot < 0) {
            e.slot = i32(m_slots++);
            // Slots are handed out in order, so slot 16 is the first to need a second page.
            while (m_pages.size() <= u32(e.slot) / COMPASS_MARKER_CELLS)
                m_pages.push_back(NewPage());
        }
        Paint(m, u32(e.slot));
    }

    static Page NewPage() {
        const FrGraphicsOps& gr = FrGr();
        Page p;
        p.texture = gr.textureCreateEmpty(FR_GR_FORMAT_ARGB8888, kPageSide, kPageSide, 0, kIconFlags);
        p.geometry = gr.dynasetCreate(kPageFormat);
        // If either creation failed the page still joins the list, keeping slot numbers aligned
        // with pages; it has no model, so the frame gets nothing for it.
        if (p.texture && p.geometry) {
            u32 op = 7, stage = 482;
            HGrMaterial material = gr.materialCreate(1, &p.texture, &op, &stage, nullptr, nullptr, 992, 11);
            if (material)
                p.model = gr.modelCreate(1, &p.geometry, &material);
            HandleCloseSafe(material);
            if (p.model)
                gr.modelSetLayer(p.model, 6);
        }
        return p;
    }

    void Paint(const ChCliMarkerInfo& m, u32 slot) {
        Page& page = m_pages[slot / COMPASS_MARKER_CELLS];
        if (!page.texture)
            return;
        // The icon id is the server's: one no archive file can have leaves the cell empty.
        if (!m.value2 || m.value2 > FILE_MAX_ID)
            return;
        const FrGraphicsOps& gr = FrGr();
        char16_t name[FILE_NAME_CHARS];
        FileIdToName(m.value2, name);
        HGrTexture icon = gr.textureOpenFile(name, kIconFlags);
        if (!icon)
            return;
        if (m.kind && gr.textureAddLevel) {
            // The adjustment goes onto the icon before it is copied, so it affects this one cell
            // and not the page. Kind 0 keeps the icon's own colours, and kinds above 7 use entry
            // 7.
            ColorAdjust c = COLOR_ADJUST_NEUTRAL;
            S().teamAdjust(m.kind > 7 ? 7 : m.kind, &c);
            // Brightness is passed as the raw bits of the float, since the parameter is an
            // integer.
            gr.textureAddLevel(icon, std::bit_cast<u32>(c.brightness), c.contrast, c.hue, c.saturation, c.lightness);
        }
        const u32 cell = slot % COMPASS_MARKER_CELLS;
        const FrGrPoint at{i32(cell % 4 * kIconSide), i32(cell / 4 * kIconSide)};
        gr.textureBlt(page.texture, &at, icon, 0);
        HandleClose(icon);
    }

    CompassRect m_disc;
    float m_bounds[4] = {0, 0, 0, 0};
    i64 m_grid[4] = {0, 0, 0, 0};
    std::vector<Entry> m_entries;
    std::vector<Page> m_pages;
    std::vector<std::vector<CompassLineVertex>> m_last;
    u32 m_slots = 0;
    u32 m_highlighted = 0;
};

}  // namespace

const CompassMarkerSources* CompassMarkerDefaultSources() {
    return &s_defaults;
}

// The pointer is kept, not the contents, so the table must outlive its use. The constructor
// already reads from it, so set it before creating a layer.
void CompassMarkerSetSources(const CompassMarkerSources* s) {
    s_sources = s ? s : &s_defaults;
}

// The caller owns the returned layer.
CompassMarkers* CompassMarkerCreate(const CompassRect& disc) {
    return new Markers(disc);
}

u32 CompassMarkerNearWorld(CompassMarkers* layer, float x, float y) {
    // The cast is unchecked: the layer must come from CompassMarkerCreate.
    return static_cast<Markers*>(layer)->NearWorld(x, y);
}

CompassMarkerView CompassMarkerInspect(CompassMarkers* layer) {
    return static_cast<Markers*>(layer)->Inspect();
}

// The world map's information pane: its controller, the port list, the
// description of the holding alliance and the wedge to its tag.
#include "Ui/MapGuildPanels/WorldMap/GmMapInfo.h"

#include <algorithm>
#include <cmath>
#include <iterator>
#include <utility>

#include "Base/rtl/Array.h"
#include "Base/rtl/Assert.h"
#include "Base/rtl/Handle.h"
#include "Base/rtl/Log.h"
#include "Engine/Controls/CtlFrameList.h"
#include "Engine/Controls/CtlShared.h"
#include "Engine/Controls/CtlText.h"
#include "Engine/Controls/CtlTextMl.h"
#include "Engine/Controls/CtlTextSelectable.h"
#include "Engine/Controls/CtlView.h"
#include "Engine/Frame/FrMouse.h"
#include "Engine/Frame/FrRecord.h"
#include "Engine/Frame/FrText.h"
#include "Text/TextCoded.h"
#include "Ui/Controls/UiCtlArt.h"
#include "Ui/Controls/UiCtlBtn.h"
#include "Ui/Controls/UiCtlDistrict.h"
#include "Ui/Controls/UiCtlDlg.h"
#include "Ui/Controls/UiCtlInstance.h"
#include "Ui/Controls/UiCtlMissionImage.h"
#include "Ui/Controls/UiCtlPage.h"
#include "Ui/Controls/UiCtlSmall.h"
#include "Ui/Controls/UiCtlText.h"
#include "Ui/Controls/UiTabard.h"
#include "Ui/MapGuildPanels/WorldMap/GmMapHelpers.h"
#include "Ui/MapGuildPanels/WorldMap/GmMapWindow.h"
#include "Ui/MapGuildPanels/WorldMap/GmMapWorld.h"

namespace {

constexpr u32 kPaneStyle = 0x28;
constexpr u32 kCancelStyle = 0x88800, kTravelStyle = 0x89000, kDistrictStyle = 1024;
constexpr u32 kGapStyle = 0x1000, kViewStyle = 0x8000, kListStyle = 0x6000, kItemStyle = 0x1000;
constexpr u32 kImageStyle = 1024, kPortsTitleStyle = 0x20000, kTitleStyle = 0x29000;
constexpr u32 kTitleFont = 8;
constexpr TextId kCancelText = 24, kTravelText = 687, kPortsText = 697;
constexpr TextId kHeldBy = 692, kHeldByNobody = 693, kFactionLine = 694, kGuildName = 510;
constexpr TextId kLineBreak = 2, kParagraph = 7, kOtherFaction = 3;
constexpr TextId kFactionNames[2] = {27709, 27710};
constexpr u32 kHallType = 4;
constexpr u32 kTabardBorderFile = 175175;
constexpr u32 kInitialLanguage = 18, kInitialRegion = 7;
constexpr i32 kInitialDistrict = -1;

const GmMapInfoReaders kDefaults = {
    [](u32 map) -> const GuCliListEntry* { return GuCliGetContext() ? GuCliFindGuildListEntry(map) : nullptr; },
};
const GmMapInfoReaders* s_readers = &kDefaults;

// Ids from GM_MAP_NONE up give null instead of reaching the table, so callers must test the result
// before use.
const ConstMissionRecord* Record(u32 map) {
    return map < GM_MAP_NONE ? GmMapWindowReadersInUse().mapRecord(map) : nullptr;
}

bool IsPortMap(const ConstMissionRecord& r) { return GmMapRecFlags(r) & GM_MAP_FLAG_PORT; }
bool IsHall(const ConstMissionRecord& r) { return GmMapRecType(r) == kHallType; }

// The bound keeps a faction number from the guild entry inside the two-name table; 2 and above
// take the fallback text.
TextId FactionName(u32 faction) { return faction < 2 ? kFactionNames[faction] : kOtherFaction; }

// The pane's controller. Its members hold the travel choice, and the child controls are a view of
// it: SetMap replaces the map with its default district and calls Refresh, which pushes the result
// into the children. The district chooser writes language, region and district back, and the
// parent collects them all through OnChoice. m_noPorts marks a port pane with no destination; it
// disables travel and blanks the map in the answer.
class MapInfo : public UiCtlBase {
public:
    void OnAttach(FrParam wparam) override {
        // The creation parameter arrives one step removed: wparam points at a word, and that word
        // holds the address of the GmWorldPaneParam.
        const FrParam word = wparam ? *reinterpret_cast<const FrParam*>(wparam) : 0;
        // The world map always passes its record: a missing one is its own fault.
        ASSERT_MSG(word, "GmMapInfo: no creation record");
        const auto* p = reinterpret_cast<const GmWorldPaneParam*>(word);
        const FrHandle frame = Frame();
        const ConstMissionRecord* rec = Record(p->map);
        const bool port = rec && IsPortMap(*rec), hall = rec && IsHall(*rec);
        ASSERT_MSG(!(port && hall), "GmMapInfo: a guild hall cannot be a port map");

        if (const FrHandle border = FrFrameCreate(frame, 0, GM_INFO_BORDER, FrFrameDefProc, 0, u"BorderThumb")) {
            FrFramePushProc(border, UiCtlBackgroundProc, UI_BACK_OVERLAY);
            FrFrameSetLayer(border, 2);
        }
        FrFrameCreate(frame, kCancelStyle, GM_INFO_CANCEL, UiCtlBtnProc, FrParam(TextEncodeId(kCancelText)), u"BtnCancel");
        FrFrameCreate(frame, kTravelStyle, GM_INFO_TRAVEL, UiCtlBtnProc, FrParam(TextEncodeId(kTravelText)), u"BtnTravel");
        // A guild hall pane has no chooser. Refresh looks each child up and skips those it does
        // not find, so the set of children may differ by kind of map.
        if (!hall)
            FrFrameCreate(frame, kDistrictStyle, GM_INFO_DISTRICT, UiCtlDistrictProc, 0, u"District");
        if (port) {
            FrFrameCreate(frame, kGapStyle, GM_INFO_GAP, UiCtlDividerProc, 0, u"GapPorts");
            // The view builds its own content, here a selectable list. PortList later fetches that
            // inner list through the view, because items are added to the list and not to the
            // view.
            const CtlViewContent content{kListStyle, CtlFrameListSelectProc, 0};
            if (const FrHandle view =
                    FrFrameCreate(frame, kViewStyle, GM_INFO_PORTS, UiCtlViewProc, FrParam(&content), u"ListPorts"))
                FrFramePushProc(view, UiCtlBackgroundProc, 0);
        }
        if (const FrHandle image = FrFrameCreate(frame, kImageStyle, GM_INFO_IMAGE, UiCtlMissionImageProc,
                                                 UI_MISSION_IMAGE_NONE, u"ImgThumb"))
            FrFrameSetLayer(image, 0);
        if (const FrHandle tabard = FrFrameCreate(frame, 0, GM_INFO_TABARD, GmMapInfoTabardProc, 0, u"TabardAlliance")) {
            FrFrameSetProcFlags(tabard, GmMapInfoTabardProc, 1, 0);
            FrFrameSetLayer(tabard, 1);
        }
        const CtlViewContent text{0, CtlTextMlProc, 0};
        FrFrameCreate(frame, kViewStyle, GM_INFO_DESC, UiCtlViewProc, FrParam(&text), u"TxtDesc");
        if (port)
            if (const FrHandle t = FrFrameCreate(frame, kPortsTitleStyle, GM_INFO_PORTS_TITLE, CtlTextProc,
                                                 FrParam(TextEncodeId(kPortsText)), u"TxtPorts"))
                FrFrameSetFont(t, kTitleFont);
        if (const FrHandle t = FrFrameCreate(frame, kTitleStyle, GM_INFO_TITLE, CtlTextProc, 0, u"TxtTitle"))
            FrFrameSetFont(t, kTitleFont);
        // Creating children runs other procs, so the frame is tested again before it is used
        // further; the same test follows the later groups of calls.
        if (!FrFrameIsValid(frame))
            return;

        u32 shown = p->map;
        if (port && rec) {
            const FrHandle list = PortList();
            TArray<u32> ports;
            GmMapPortListBuild(GmMapRecWorld(*rec), &ports);
            for (u32 i = 0; i < ports.Count() && list; ++i) {
                const ConstMissionRecord* other = Record(ports[i]);
                // Ports in the pane's own world are left out, since the list offers journeys to
                // other worlds. A port list of three maps with one in this world therefore yields
                // two items.
                if (!other || GmMapRecWorld(*other) == GmMapRecWorld(*rec) || !FrFrameIsValid(list))
                    continue;
                const CtlFrameListItem item{kItemStyle, ports[i], CtlTextSelectableProc,
                                            FrParam(TextEncodeId(other->name))};
                CtlFrameListAddItem(list, &item);
            }
            u32 selected = 0;
            // The ports follow the player's unlocked maps, which the server may
            // change after the tag was shown: with none to offer, the pane
            // shows the port itself and cannot travel.
            if (list && FrFrameIsValid(list) && CtlFrameListGetSelection(list, &selected) && selected < GM_MAP_NONE) {
                shown = selected;
            } else {
                LOG_SRC(1, "GmMapInfo: port map %u offers no port of another world", p->map);
                m_noPorts = true;
            }
        }
        if (!FrFrameIsValid(frame))
            return;
        FrFrameApplyForm(frame, hall ? u"GmMapInfo-GuildHall" : port ? u"GmMapInfo-UsingPortList" : u"GmMapInfo");
        // The anchor stays in the parent's coordinates; painting converts it. m_noPorts has to be
        // settled before SetMap, because the Refresh inside it decides from that flag whether the
        // travel button is enabled.
        m_anchor = {p->x, p->y};
        SetMap(shown);
        if (!FrFrameIsValid(frame))
            return;
        // From here on a change of regions reaches OnHoldersChanged, which refreshes the children
        // without touching the chosen map or district.
        FrFrameSubscribe(frame, GM_WORLD_EVENT_REGIONS);
    }

    void OnChildNotify(FrParam wparam) override {
        const auto* n = reinterpret_cast<const FrNotifyRecord*>(wparam);
        const FrHandle frame = Frame();
        switch (n->senderId) {
            case GM_INFO_CANCEL:
                // Destroying the frame ends this pane, so nothing after it may use the members.
                if (n->code == 6)
                    FrFrameDestroy(frame);
                break;
            case GM_INFO_TRAVEL:
                // The flag is tested here as well as on the button, so a notification from the
                // button cannot start a journey without a destination. The note carries no data:
                // the parent asks for the choice separately.
                if (n->code == 6 && !m_noPorts)
                    FrFrameNotifyParent(frame, GM_INFO_TRAVEL_NOTE, 0, 0);
                break;
            case GM_INFO_DISTRICT:
                if (n->code == 6 && n->first) {
                    const auto* d = reinterpret_cast<const DistrictLocation*>(n->first);
                    // The values are stored without a Refresh, so the chooser is not sent back the
                    // location it has just reported.
                    m_region = u32(d->region);
                    m_language = u32(d->language);
                    m_district = d->district;
                }
                break;
            case GM_INFO_PORTS:
                if (n->code == CTL_FRAMELIST_SELECTED && u32(n->first) < GM_MAP_NONE) {
                    // Cleared before SetMap so that its Refresh enables the travel button again.
                    // SetMap also drops any district picked for the previous port in favour of the
                    // new map's defaults.
                    m_noPorts = false;
                    SetMap(u32(n->first));
                } else if (n->code == CTL_FRAMELIST_ITEM_NOTE && n->first) {
                    const auto* note = reinterpret_cast<const CtlFrameListNote*>(n->first);
                    const auto* mouse = reinterpret_cast<const FrMouseMsg*>(note->first);
                    // A double click on a port acts like the travel button. It does not set the
                    // map itself: the journey goes to the port stored by the last selection
                    // notice.
                    if (note->code == CTL_TEXTSEL_ACTIVATED && mouse && mouse->doubleClick && !m_noPorts)
                        FrFrameNotifyParent(frame, GM_INFO_TRAVEL_NOTE, 0, 0);
                }
                break;
            default:
                break;
        }
    }

    void OnPaintRequest(FrParam wparam) override {
        const auto* p = reinterpret_cast<const FrPaintRecord*>(wparam);
        if (!p || !(p->dirty & 1))
            return;
        const FrHandle frame = Frame();
        FrPoint a{};
        // Converted at each paint from the parent's space into the pane's, so the stored anchor
        // need not be updated when the pane's place in its parent changes.
        FrFramePointToFrame(&a, FrFrameGetParent(frame), m_anchor, frame);
        // From the pane's client area to its frame, where content is drawn.
        a.x += p->client.left;
        a.y += p->client.bottom;
        // FrRect runs left, bottom, right, top. A frame of {0, 0, 200, 300} gives {5, 4, 196,
        // 303}: three sides move inward and the top moves outward.
        const FrRect r{p->frame.left + 5, p->frame.bottom + 4, p->frame.right - 4, p->frame.top + 3};
        FrPoint v[4];
        u16 indices[6];
        const u32 count = GmMapInfoWedge(a, r, v, indices);
        if (!count)
            return;
        // Four vertices are handed over even when the wedge is a single triangle; GmMapInfoWedge
        // fills the fourth with a copy of the third, so none is left unset.
        const float vertices[4][5] = {{v[0].x, v[0].y, 0, 0, 0},
                                      {v[1].x, v[1].y, 0, 0, 0},
                                      {v[2].x, v[2].y, 0, 0, 0},
                                      {v[3].x, v[3].y, 0, 0, 0}};
        const FrGraphicsOps& gr = FrGr();
        HGrMaterial material = gr.buildColorMaterial(GM_INFO_WEDGE_COLOUR, 0);
        HGrGeoset g = gr.geosetCreate(4, 0x101, &vertices[0][0], count, indices, 0);
        // Needs both parts. If either failed there is no model and no wedge, while the closes
        // below still release whichever part was made.
        HGrModel m = g && material ? gr.modelCreate(1, &g, &material) : nullptr;
        if (m) {
            gr.modelSetLayer(m, FR_MODEL_LAYER);
            FrFrameAddModels(frame, 1, &m, GM_INFO_WEDGE_LAYER);
            HandleClose(m);
        }
        if (g)
            HandleClose(g);
        if (material)
            HandleClose(material);
    }

    // Fills the caller's four words in the order language, district, map, region; the buffer must
    // have room for them. The signed district travels as its bit pattern, so -1 arrives as
    // 0xFFFFFFFF.
    u32 OnChoice(FrParam out) {
        ASSERT_MSG(out, "GmMapInfo: the travel choice needs somewhere to go");
        auto* words = reinterpret_cast<u32*>(out);
        words[0] = m_language;
        words[1] = u32(m_district);
        // With no port to offer, m_map still names the port on show, so the parent is given
        // GM_MAP_NONE instead of a journey to the place the player is looking at.
        words[2] = m_noPorts ? GM_MAP_NONE : m_map;
        words[3] = m_region;
        return 0;
    }
    void OnHoldersChanged(FrParam) { Refresh(); }

    static constexpr UiCtlMsgEntry<MapInfo> kMessages[] = {
        UiCtlAnswer(GM_INFO_MSG_CHOICE, &MapInfo::OnChoice),
        UiCtlObserve(GM_WORLD_EVENT_REGIONS, &MapInfo::OnHoldersChanged),
    };

    // Reports m_map as stored, so for a pane without ports it names the map shown, unlike the
    // answer of OnChoice.
    GmMapInfoState State() const {
        return {m_language, m_district, m_map, m_region, m_anchor.x, m_anchor.y};
    }

private:
    // Gives 0 when the pane has no port view, as for a map that is not a port, or when the view
    // has no content.
    FrHandle PortList() const {
        const FrHandle view = FrFrameGetChild(Frame(), GM_INFO_PORTS);
        return view ? CtlViewGetContent(view) : 0;
    }

    void SetMap(u32 map) {
        // Zeros stand in when the map is GM_MAP_NONE and the reader is not asked. They also
        // replace the initial language, region and district, which last only until the first
        // SetMap.
        i32 region = 0;
        u32 language = 0;
        if (map < GM_MAP_NONE)
            GmMapWorldReadersInUse()->defaultDistrict(map, &region, &language);
        m_map = map;
        m_region = u32(region);
        m_language = language;
        m_district = 0;
        Refresh();
    }

    // Brings the children in line with the members and can be run again at any time after they are
    // created. It changes no member, and with no valid map it leaves the children as they are.
    void Refresh() {
        const FrHandle frame = Frame();
        const ConstMissionRecord* rec = Record(m_map);
        if (!rec)
            return;
        // The guild list is searched only for a map whose record names a holder; for other maps
        // the null pointer also turns the tabard off below.
        const GuCliListEntry* holder = GmMapRecHolder(*rec) ? s_readers->holder(m_map) : nullptr;
        if (const FrHandle chooser = FrFrameGetChild(frame, GM_INFO_DISTRICT)) {
            // The chooser is given the alias target, while the picture, title and description
            // below keep to m_map, the map that was chosen.
            u32 target = m_map;
            if (GmMapRecFlags(*rec) & GM_MAP_FLAG_ALIAS) {
                target = GmMapRecAliasMap(*rec);
                // Table data: an alias without a target leaves the chooser as it is.
                if (target >= GM_MAP_NONE) {
                    LOG_SRC(1, "GmMapInfo: alias map %u has no target", m_map);
                    target = GM_MAP_NONE;
                }
            }
            // Sends the stored region, language and district along with the map, so a refresh
            // caused by a change of holders keeps the player's pick.
            if (target < GM_MAP_NONE) {
                const DistrictLocation at{i32(target), i32(m_region), i32(m_language), m_district};
                FrFrameSend(chooser, DISTRICT_MSG_SET_LOCATION, 0, FrParam(&at));
            }
        }
        if (!FrFrameIsValid(frame))
            return;
        if (const FrHandle image = FrFrameGetChild(frame, GM_INFO_IMAGE))
            FrFrameSend(image, UI_MISSION_IMAGE_MSG_SET, m_map, 0);
        if (const FrHandle title = FrFrameGetChild(frame, GM_INFO_TITLE))
            CtlTextSetText(title, TextEncodeId(rec->name));
        const TextWord* desc = GmMapInfoDescription(m_map, holder);
        if (const FrHandle view = FrFrameGetChild(frame, GM_INFO_DESC))
            if (const FrHandle text = CtlViewGetContent(view))
                FrFrameSend(text, CTLTEXTML_MSG_SET_TEXT, FrParam(desc), 0);
        if (!FrFrameIsValid(frame))
            return;
        if (const FrHandle tabard = FrFrameGetChild(frame, GM_INFO_TABARD)) {
            if (holder) {
                FrFrameEnable(tabard, 1);
                const UiTabardRecord emblem{0, holder->cape};
                FrFrameSend(tabard, UI_TABARD_MSG_SET, FrParam(&emblem), 0);
            } else {
                // Without a holder the tabard is disabled and sent no emblem; the next holder's
                // cape is set after it is enabled again.
                FrFrameEnable(tabard, 0);
            }
        }
        if (const FrHandle travel = FrFrameGetChild(frame, GM_INFO_TRAVEL))
            FrFrameEnable(travel, m_noPorts ? 0 : 1);
    }

    u32 m_language = kInitialLanguage;
    i32 m_district = kInitialDistrict;
    u32 m_map = GM_MAP_NONE;
    u32 m_region = kInitialRegion;
    FrPoint m_anchor{};
    bool m_noPorts = false;
};

}  // namespace

const GmMapInfoReaders* GmMapInfoDefaultReaders() { return &kDefaults; }
void GmMapInfoSetReaders(const GmMapInfoReaders* readers) { s_readers = readers ? readers : &kDefaults; }
const GmMapInfoReaders* GmMapInfoReadersInUse() { return s_readers; }

// Answers the class messages itself: the query names the dialog proc as base and adds the pane's
// style bits to those already set. Other messages go to the MapInfo instance through its message
// table.
u32 GmMapInfoProc(const FrMessage* msg, FrParam wparam, FrParam lparam) {
    if (msg->id == FR_MSG_CLASS_QUERY) {
        auto* q = reinterpret_cast<FrClassQuery*>(wparam);
        q->base = UiCtlDlgProc;
        *q->style |= kPaneStyle;
        return 0;
    }
    if (msg->id == FR_MSG_CLASS_REGISTER || msg->id == FR_MSG_CLASS_UNREGISTER)
        return 0;
    return UiCtlInstanceProc<MapInfo>(msg, wparam, lparam);
}

// Walks the frame's proc chain for the entry that belongs to GmMapInfoProc and has an instance. On
// false, out is left unwritten, so the caller must test the result.
bool GmMapInfoGetState(FrHandle pane, GmMapInfoState* out) {
    if (!pane || !FrFrameIsValid(pane))
        return false;
    FrFrameRecord* rec = FrHandleToRecord(pane);
    for (u32 i = 0; i < rec->chain.entries.Count(); ++i) {
        const FrProcEntry& e = rec->chain.entries[i];
        if (e.proc == GmMapInfoProc && e.instance) {
            *out = static_cast<const MapInfo*>(static_cast<UiCtlBase*>(e.instance))->State();
            return true;
        }
    }
    return false;
}

// Returns null for an id without a record. The record decides whether a holder is mentioned at
// all: if it names none, the holder argument is ignored and the map's own text comes back alone.
const TextWord* GmMapInfoDescription(u32 map, const GuCliListEntry* holder) {
    const ConstMissionRecord* rec = Record(map);
    if (!rec)
        return nullptr;
    const TextWord* desc = TextEncodeId(rec->description);
    if (!GmMapRecHolder(*rec))
        return desc;
    const TextWord* head;
    if (holder) {
        // The entry's fields are fixed arrays: a full one has no terminator.
        char16_t guild[GUCLI_GUILD_NAME_CHARS + 1] = {}, tag[GUCLI_TAG_CHARS + 1] = {};
        std::copy(std::begin(holder->name), std::end(holder->name), guild);
        std::copy(std::begin(holder->tag), std::end(holder->tag), tag);
        // The guild's name and tag are coded into one string first, which then becomes a single
        // argument of the held-by line.
        const TextWord* name =
            TextEncodeIdArgs(kGuildName, {TextArgStr(TEXT_ARG_STR_FIRST, guild), TextArgStr(TEXT_ARG_STR_FIRST + 1, tag)});
        head = TextEncodeIdArgs(kHeldBy, {TextArgCoded(TEXT_ARG_CODED_FIRST, name)});
        head = TextAppendId(head, kLineBreak);
        head = TextAppendIdArgs(head, kFactionLine,
                                {TextArgCoded(TEXT_ARG_CODED_FIRST, TextEncodeId(FactionName(holder->kind))),
                                 TextArgNum(TEXT_ARG_NUM_FIRST, holder->valueB)});
    } else {
        head = TextEncodeId(kHeldByNobody);
    }
    // The holder's lines come first, then a paragraph break, then the map's text.
    return TextConcat(TextAppendId(head, kParagraph), desc);
}

// Adds a border and margins to the tabard control named as its base. Painting draws the border and
// then passes the message on, so the base still gets it; the margins are answered here and go no
// further.
u32 GmMapInfoTabardProc(const FrMessage* msg, FrParam wparam, FrParam lparam) {
    switch (msg->id) {
        case FR_MSG_CLASS_QUERY:
            reinterpret_cast<FrClassQuery*>(wparam)->base = UiTabardProc;
            return 0;
        case FR_MSG_CLASS_REGISTER:
        case FR_MSG_CLASS_UNREGISTER:
            return 0;
        case FR_MSG_PAINT_REQUEST:
            if (const auto* p = reinterpret_cast<const FrPaintRecord*>(wparam); p && (p->dirty & 1) && (msg->flags & 1))
                FrFrameAddNineGridThirds(msg->frame, p->frame, UiArtFile(kTabardBorderFile).text, 32, 32, 7, 0, 0,
                                         nullptr);
            break;
        case FR_MSG_MARGINS:
            *reinterpret_cast<FrRect*>(lparam) = FrRect{8, 8, 8, 5};
            return 0;
        default:
            break;
    }
    return CtlPassOn(msg, wparam, lparam);
}

namespace {

// The interface draws one winding only: every triangle turns clockwise.
void Clockwise(const FrPoint v[4], u16 t[3]) {
    const FrPoint a = v[t[0]], b = v[t[1]], c = v[t[2]];
    if ((b.x - a.x) * (c.y - a.y) - (b.y - a.y) * (c.x - a.x) > 0)
        std::swap(t[1], t[2]);
}

}  // namespace

// Chooses the shape by where the anchor lies. Beyond a corner it takes two triangles, beyond one
// edge a single triangle on that edge. The comparisons are strict, so an anchor exactly on the
// border counts as inside unless it is outside along the other axis.
u32 GmMapInfoWedge(FrPoint a, const FrRect& r, FrPoint v[4], u16 indices[6]) {
    const bool left = a.x < r.left, right = a.x > r.right;
    const bool below = a.y < r.bottom, above = a.y > r.top;
    const bool side = left || right, level = below || above;
    // Each value is meaningful only if the anchor is outside along its axis: sx for side, sy for
    // level. The branches below use them accordingly.
    const float sx = left ? r.left : r.right, sy = below ? r.bottom : r.top;
    v[0] = a;
    if (side && level) {
        // Two triangles sharing the nearest corner.
        v[1] = {sx, sy};
        v[2] = {sx, below ? r.top : r.bottom};
        v[3] = {left ? r.right : r.left, sy};
        const u16 both[6] = {0, 1, 2, 0, 1, 3};
        for (u32 i = 0; i < 6; ++i)
            indices[i] = both[i];
        Clockwise(v, indices);
        Clockwise(v, indices + 3);
        return 6;
    }
    if (side) {
        v[1] = {sx, r.bottom};
        v[2] = {sx, r.top};
    } else if (level) {
        v[1] = {r.left, sy};
        v[2] = {r.right, sy};
    } else {
        return 0;  // the anchor lies inside: nothing to join
    }
    // Repeats a vertex no index refers to, so that callers may pass on the whole array of four.
    v[3] = v[2];
    indices[0] = 0, indices[1] = 1, indices[2] = 2;
    Clockwise(v, indices);
    return 3;
}

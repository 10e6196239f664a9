// Travel requests, entering the world, the character summary of a map
// left, loading a map and the download stage.
#include <cmath>
#include <cstring>

#include "App/AppOptions.h"
#include "Base/rtl/Assert.h"
#include "Engine/Frame/FrGraphics.h"
#include "Text/CharData.h"
#include "Text/TextLang.h"
#include "Ui/Pregame/UiApi.h"
#include "Ui/Pregame/UiGameIntern.h"

namespace {

enum : u32 {
    kMapTypeNoDistricts = 0,
    kMapTypeGuildHall = 4,
    kMapTypeHidden = 21,
    kLastMap = 876,
    kGuildKeyStatus = 40,
    kMaxProfession = 10,
    kAppearanceProfessionField = 3,
    kSummaryValue = 2,
};

// The starting point of every request. Map 0 is a real destination, so an unset map has to be
// marked with UI_MAP_NONE rather than left at zero; language and region have marks of their own
// for the same reason.
UiTravelRequest Base() {
    UiTravelRequest r{};
    r.language = -1;
    r.map = UI_MAP_NONE;
    r.region = UI_REGION_NONE;
    r.kind = UI_TRAVEL_NONE;
    return r;
}

bool Competitive(u32 map) {
    // The same three types are tested again in UiGameSendCharacterSummary, where they mean that
    // the map is not recorded with districts. A type added here should be considered there as
    // well.
    const u32 type = UiGameN().mapType(map);
    return type == 2 || type == 14 || type == 18;
}

}  // namespace

UiTravelRequest UiTravelNone() {
    return Base();
}

UiTravelRequest UiTravelToMap(u32 map) {
    UiTravelRequest r = Base();
    r.map = map;
    r.kind = UI_TRAVEL_MAP;
    return r;
}

UiTravelRequest UiTravelToDistrict(u32 map, u32 district, i32 language, i32 region) {
    // The kind stays UI_TRAVEL_MAP, so a district request follows the same route as a plain map
    // request and differs only in the fields passed on.
    UiTravelRequest r = UiTravelToMap(map);
    r.district = district;
    r.language = language;
    r.region = region;
    return r;
}

UiTravelRequest UiTravelByKey(const u32 key[4]) {
    UiTravelRequest r = Base();
    std::memcpy(r.key, key, sizeof r.key);
    r.kind = UI_TRAVEL_KEY;
    return r;
}

UiTravelRequest UiTravelDefault() {
    UiTravelRequest r = Base();
    r.kind = UI_TRAVEL_DEFAULT;
    return r;
}

// Carries out a request by one of two routes. Without a usable mission connection it shows the
// waiting child and opens a connection to the destination; otherwise it asks the existing
// connection to travel. Only the second route uses fromGame.
void UiGameTravel(const UiTravelRequest* request, u32 fromGame) {
    ASSERT(request);
    const UiGameNeighbours& n = UiGameN();
    UiGameState& s = UiGameS();
    if (UiGameChild(UI_GAME_PREGAME))
        FrModelFlushCache();
    s.last = *request;
    // Worked from a local copy, so that calls below which change s.last or the caller's record
    // cannot alter the request halfway through.
    const UiTravelRequest r = *request;
    // Observing, or bit 0 of the mission state, calls for a new connection even when one is
    // already there.
    if (!n.missionConnected() || n.missionObserving() || (n.missionState() & 1)) {
        UiGameMakeChild(UI_GAME_TRAVEL_WAIT, 0, 0);
        UiGameHide356();
        switch (r.kind) {
        case UI_TRAVEL_KEY:
            n.missionConnectByKey(2, &r);
            break;
        case UI_TRAVEL_MAP:
            n.missionConnectToMap(Competitive(r.map) ? 1 : 0, r.map, r.region, r.district, r.language);
            break;
        case UI_TRAVEL_DEFAULT:
            // The default destination is expressed through fixed arguments; the request's own map,
            // region and language are not read.
            n.missionConnectToMap(1, 0, UI_REGION_NONE, 0, -1);
            break;
        default:
            break;
        }
        return;
    }
    switch (r.kind) {
    case UI_TRAVEL_KEY:
        n.travelByKey(r.key, fromGame);
        break;
    case UI_TRAVEL_MAP:
        n.travelToMap(r.map, r.region, r.district, r.language, fromGame);
        break;
    case UI_TRAVEL_DEFAULT:
        n.travelDefault(fromGame);
        break;
    default:
        break;
    }
}

// Picks the first destination after login. A map given by the caller comes first, then the
// record's key, then map 0 if the reset option is set or the stored summary cannot be parsed, then
// the summary's key and last its map.
void UiGameEnterWorld(u32 map, const UiEnterRecord* record) {
    ASSERT(record);
    const UiGameNeighbours& n = UiGameN();
    const u32 payload[2] = {1, 0};
    n.broadcast(UI_MSG_FRIEND_STATE, reinterpret_cast<FrParam>(payload), 0);
    // Status 4 is not carried over into the new session but sent as 1; other values go out as they
    // are.
    n.friendStatus(record->status == 4 ? 1 : record->status);
    u32 summaryMap = UI_MAP_NONE;
    u32 summaryKey[4] = {};
    const u32 parsed =
        n.parseSummary(record->name, record->appearance, record->appearanceSize, &summaryMap, summaryKey);
    UiTravelRequest request = UiTravelToMap(map);
    // True as soon as one of the four words is nonzero; an all-zero key means that there is none.
    const bool keyed = record->key[0] | record->key[1] | record->key[2] | record->key[3];
    if (map == UI_MAP_NONE) {
        if (keyed) {
            request = UiTravelByKey(record->key);
        } else if (n.option(PARAM_RESETMAP)) {
            request = UiTravelToMap(0);
        } else if (!parsed) {
            request = UiTravelToMap(0);
        } else if (summaryKey[0] | summaryKey[1] | summaryKey[2] | summaryKey[3]) {
            request = UiTravelByKey(summaryKey);
        } else {
            i32 region = 0;
            u32 language = 0;
            UiGetDistrictChoice(summaryMap, &region, &language);
            // The stored region and language are used only if that region is in the home region's
            // group. Otherwise the request names the map alone and leaves the district open.
            if (DistrictRegionsShareGroup(n.homeRegion(), region))
                request = UiTravelToDistrict(summaryMap, 0, i32(language), region);
            else
                request = UiTravelToMap(summaryMap);
        }
    }
    // The range is tested first, so the type is looked up only for maps up to 876. Map 877, or one
    // of the hidden type, is replaced by map 0. Requests by key are not checked here.
    if (request.kind == UI_TRAVEL_MAP && (request.map > kLastMap || n.mapType(request.map) == kMapTypeHidden))
        request = UiTravelToMap(0);
    UiGameTravel(&request, 0);
}

UiChSummary* UiGameSummary() {
    // Initialised once, on the first call, and kept for the rest of the process, so the pointer
    // stays the same across resets.
    static UiChSummary* summary = [] {
        static UiChSummary kept;
        UiChSummaryInit(&kept);
        return &kept;
    }();
    return summary;
}

void UiGameSummaryReset() {
    UiChSummary* summary = UiGameSummary();
    summary->items = TArray<UiChSummaryItem>{};
    UiChSummaryInit(summary);
}

// Builds the summary of the character and sends it to the login server. With UI_MAP_NONE the map
// and its value are taken from the mission, replacing third; with an explicit map, third is used
// as passed, districts stay on and the key stays zero.
void UiGameSendCharacterSummary(u32 map, u32 value, u32 third) {
    const UiGameNeighbours& n = UiGameN();
    (void)value;
    UiSummaryEquipment equipment{};
    if (!n.equipment(&equipment))
        return;
    // The professions come from the server (the primary also inside the
    // appearance word, four bits wide): a summary with one out of range is
    // not sent, so the login server keeps the last good one.
    const u32 primary = equipment.profession[0], secondary = equipment.profession[1];
    const u32 appearancePrimary = CharDataUnpack(kAppearanceProfessionField, equipment.values[0]);
    if (primary > kMaxProfession || secondary > kMaxProfession || appearancePrimary > kMaxProfession) {
        UiGameLog(2, "Character summary profession invalid: %u/%u (appearance %u), summary not sent", primary,
                  secondary, appearancePrimary);
        return;
    }
    u32 districts = 1;
    u32 key[4] = {};
    if (map == UI_MAP_NONE) {
        map = n.missionMap();
        if (map == UI_MAP_NONE)
            return;
        third = n.missionMapValue();
        const u32 type = n.mapType(map);
        if (type == kMapTypeNoDistricts || type == 2 || type == 14 || type == 18)
            districts = 0;
        UiGuildStatus guild{};
        // The key is filled only in a guild hall whose guild status has reached 40. Elsewhere it
        // stays zero, which UiGameEnterWorld reads as no key.
        if (type == kMapTypeGuildHall && n.guildStatus(&guild) && guild.status >= kGuildKeyStatus)
            std::memcpy(key, guild.key, sizeof key);
    }
    // An item the composite layer does not know came from the server: it is
    // left out of the summary, which holds five at most.
    const u32 count = equipment.itemCount < UI_SUMMARY_ITEMS ? equipment.itemCount : UI_SUMMARY_ITEMS;
    u32 items[UI_CH_SUMMARY_MAX_ITEMS], dyes[UI_CH_SUMMARY_MAX_ITEMS], flags[UI_CH_SUMMARY_MAX_ITEMS];
    u32 kept = 0;
    // Accepted items are packed together: if the second of three is unknown, the first and third
    // land in slots 0 and 1. The three arrays share one index, so they must be filled together.
    for (u32 i = 0; i < count; ++i) {
        if (!n.itemKnown(equipment.items[i])) {
            UiGameLog(2, "Character summary item invalid: %u left out", equipment.items[i]);
            continue;
        }
        if (kept == UI_CH_SUMMARY_MAX_ITEMS)
            break;
        items[kept] = equipment.items[i];
        dyes[kept] = equipment.dyes[i];
        // The entry's byte is the dye byte the pre-game scene dresses the
        // model with: all of it, not its low bit.
        flags[kept] = equipment.itemFlags[i] & 0xFF;
        ++kept;
    }
    // Without districts the map is not worth coming back to: the summary
    // keeps the position it had.
    UiChSummaryLive live{};
    live.typeFlag = n.playerFlag() ? 1 : 0;
    live.positionFlag = districts;
    live.mapId = map;
    live.mapWord = third;
    std::memcpy(live.key, key, sizeof key);
    live.appearance = equipment.values[0];
    live.campaign = equipment.values[1] & 15;
    live.itemCount = kept;
    // The record only points to the local arrays, so they have to live until UiChSummaryUpdate has
    // returned.
    live.itemIds = items;
    live.dyes = dyes;
    live.itemFlags = flags;
    live.secondary = secondary;
    // Only the low five bits are kept: 20 stays 20, and 31 is the largest value that fits.
    live.level = equipment.level & 31;
    live.itemFlag = equipment.values[2] & 1;
    UiChSummary* summary = UiGameSummary();
    // The live values are merged into the kept summary, and the whole of that is encoded, so
    // fields the update leaves alone are sent again with their earlier values.
    UiChSummaryUpdate(summary, &live);
    TArray<u8> bytes;
    UiChSummaryEncode(summary, &bytes);
    char16_t character[20] = {};
    n.missionGetCharacterName(character);
    // Guarantees a terminator, which limits the name to 19 characters.
    character[19] = 0;
    n.sendSummary(character, bytes.Ptr(), bytes.Count());
}

void UiGameLeaveMap() {
    const UiGameNeighbours& n = UiGameN();
    // During character creation the question is not even asked. Otherwise a nonzero answer to the
    // query holds the summary back.
    if (!(UiGameS().flags & UI_GAME_CREATING) && !UiGameAsk(UI_MSG_MAP_END_QUERY))
        UiGameSendCharacterSummary(UI_MAP_NONE, kSummaryValue, 0);
    n.compositeRelease();
    // The summary above still reads the mission's map and the equipment, so it comes before the
    // unloading. The agent view is stopped before the map under it goes.
    if (n.mapLoaded()) {
        n.agentViewStop();
        n.mapUnload();
    }
    n.graphicsFlush();
}

void UiGameLoadMap(const UiMapLoad* load) {
    const UiGameNeighbours& n = UiGameN();
    UiGameState& s = UiGameS();
    if (!load || !load->fileName) {
        UiGameLog(2, "Map load without its file");
        return;
    }
    // Loading does the flush and the mode change itself, so a step still waiting for its tick is
    // cancelled first; it would otherwise run during or after the load.
    n.unsubscribe(s.frame, FR_MSG_TICK);
    n.downloadFlush();
    s.stage = 4;
    n.downloadMode(UI_DOWNLOAD_MODE_MAP);
    n.musicFade(500);
    const u32 loaded = n.mapLoad(load->fileName);
    if (load->block)
        load->block->result = loaded;
    if (!loaded)
        return;
    s.mapFlags = load->value;
    n.mapSetId(load->mapId);
    n.music(load->mapId, load->instanceType ? 0 : 1);
    float bounds[4] = {};
    // The agent world needs the new map's bounds before its view starts.
    n.mapBounds(bounds);
    n.agentWorldBounds(bounds);
    n.agentViewStart();
    // The altitude is the terrain's; the view looks along the facing with
    // -1 on the up axis.
    const float start[3] = {load->x, load->y, 0.0f};
    // At a facing of 0 this gives (1, 0, -1), which looks 45 degrees downward. The vector is not
    // of unit length.
    const float direction[3] = {std::cos(load->facing), std::sin(load->facing), -1.0f};
    n.placeCamera(start, direction);
    n.present();
}

// Only records the stage and restarts the count; the download mode changes later, in
// UiGameDownloadStep. Setting a stage again before that starts the wait over.
void UiGameSetDownloadStage(u32 stage) {
    UiGameState& s = UiGameS();
    s.stage = stage;
    s.ticks = 0;
    UiGameN().subscribe(s.frame, FR_MSG_TICK);
}

u32 UiGameGetDownloadStage() {
    return UiGameS().stage;
}

void UiGameDownloadStep() {
    const UiGameNeighbours& n = UiGameN();
    UiGameState& s = UiGameS();
    // The first call after a stage is set only counts to 1 and returns; the second does the work.
    if (++s.ticks < 2)
        return;
    n.downloadFlush();
    ASSERT_MSG(s.stage <= 4, "download stage");
    // Stages 1 and 2 take the front mode and 4 the map mode, which leaves the plain mode for 0 and
    // 3.
    n.downloadMode(s.stage == 1 || s.stage == 2 ? UI_DOWNLOAD_MODE_FRONT
                   : s.stage == 4             ? UI_DOWNLOAD_MODE_MAP
                                              : UI_DOWNLOAD_MODE_PLAIN);
    if (s.stage == 1)
        n.downloadDropBackground();
    // Ends the ticks, so the work is done once for each stage set.
    n.unsubscribe(s.frame, FR_MSG_TICK);
}

// The agent view as the program runs it: started with a map and stopped at
// its leave, stepped each frame while it runs, reading the agent world, the
// map, the model system and the mission and character clients; and the one
// adapter that turns the character client's view calls into its operations.
#include <cstring>
#include <vector>

#include "Base/rtl/Log.h"
#include "Client/Char/ChCliAgentEvent.h"
#include "Client/Char/ChCliContext.h"
#include "Client/Char/ChCliHeld.h"
#include "Client/Char/ChCliPlayer.h"
#include "Client/Char/ChCliQuery.h"
#include "Client/Char/ChCliQuest.h"
#include "Client/Char/ChCliSeam.h"
#include "Client/Cinematic/CiCli.h"
#include "Client/Cinematic/CiScript.h"
#include "Client/Gadget/GdCli.h"
#include "Client/Guild/GuCli.h"
#include "Client/Item/ItCliApi.h"
#include "Client/Item/ItCliContext.h"
#include "Client/Item/ItCliItem.h"
#include "Client/Item/ItCliView.h"
#include "Client/Mission/MsCli.h"
#include "Client/Party/PyCli.h"
#include "Engine/Agent/AgApi.h"
#include "Engine/Agent/AgTrack.h"
#include "Engine/Agent/AgWorld.h"
#include "Engine/AgentView/AvApi.h"
#include "Engine/AgentView/AvChar.h"
#include "Engine/AgentView/AvCharAnim.h"
#include "Engine/AgentView/AvCharModel.h"
#include "Engine/AgentView/AvGadget.h"
#include "Engine/AgentView/AvManager.h"
#include "Engine/AgentView/AvMannequin.h"
#include "Engine/AgentView/AvPresent.h"
#include "Engine/AgentView/AvSelect.h"
#include "Engine/AgentView/AvShadow.h"
#include "Engine/Graphics/GrModel.h"
#include "Engine/Map/Env.h"
#include "Engine/Map/Map.h"
#include "Engine/Map/MapCompOps.h"
#include "Engine/Map/MapData.h"
#include "Engine/Map/MapObject.h"
#include "Engine/Map/MapOverlay.h"
#include "Engine/Map/MapQuery.h"
#include "Engine/Model/CpsBase.h"
#include "Engine/Model/CpsData.h"
#include "Engine/Model/CpsApi.h"
#include "Engine/Model/MdlApi.h"
#include "Engine/Model/MdlQuery.h"
#include "Engine/Model/MdlSeq.h"
#include "Engine/Model/MdlTex.h"
#include "Program/ClientProgram.h"
#include "Text/ConstItem.h"

namespace {

bool s_live = false;
u32 s_session = 0;  // which run of the agent view a hold belongs to
TArray<HandleRecord*> s_drawn;  // the models of the last render, referenced

void DropDrawn() {
    for (HandleRecord* m : s_drawn)
        HandleCloseSafe(m);
    s_drawn.SetCount(0);
}

bool Agents() {
    return AgWorldGet() != nullptr;
}

// Views ask about agents the world may have dropped since: no position.
bool Displayed(AgentId agent) {
    return Agents() && AgentIsActive(agent);
}

AvWorldOps WorldTable() {
    AvWorldOps w = AvWorld();
    w.queryAltitude = [](const AvGroundPos* at, float radius, float* altitude, float normal[3]) -> u32 {
        return MapGetCurrent() && MapQueryAltitude(*at, altitude, radius, normal) ? 1u : 0u;
    };
    w.altitudeAt = [](const AvGroundPos* at, float radius) {
        return MapGetCurrent() ? MapAltitudeAt(*at, radius) : 0.0f;
    };
    // Projectiles fly over the terrain's displayed ground line.
    w.sampleLineProfile = [](const float start[3], const float end[3], TArray<AvPoint3>* out) -> u32 {
        if (!MapGetCurrent())
            return 0;
        TArray<Vec3> line;
        MapTerrainProfile(start, end, &line);
        for (u32 i = 0; i < line.Count(); ++i)
            out->Push(AvPoint3{line[i].x, line[i].y, line[i].z});
        return line.Count() ? 1u : 0u;
    };
    w.waterLevel = [] { return MapGetCurrent() ? MapGetWaterLevel() : 0.0f; };
    w.groundType = [](const AvGroundPos* at) { return MapGetCurrent() ? MapSurfaceType(*at) : 4u; };
    w.agentGetPosition = [](AgentId agent, AgentPos* out) {
        *out = Displayed(agent) ? AgentGetPosition(agent) : AgentPosNone();
    };
    w.agentGetDirection = [](AgentId agent, float out[2]) {
        if (Displayed(agent)) {
            AgentGetDirection(agent, out);
            return;
        }
        out[0] = 1.0f;
        out[1] = 0.0f;
    };
    w.agentGetVelocity = [](AgentId agent, float out[2]) {
        if (Displayed(agent)) {
            AgentGetVelocity(agent, out);
            return;
        }
        out[0] = out[1] = 0.0f;
    };
    w.overlaySetPosition = [](HandleRecord* overlay, const AgentPos* position, const float direction[2]) {
        MapOverlaySetPosition(overlay, *position, direction);
    };
    w.missionInstanceType = [] { return MsCliGetContext() ? MsCliGetInstanceType() : 0u; };
    w.missionMapId = [] { return MsCliGetContext() ? MsCliGetMapId() : 0u; };
    return w;
}

AvSceneOps SceneTable() {
    AvSceneOps s = AvScene();
    // The view may start before the map is there (or without one).
    s.mapGetBounds = [](float rect[4]) -> u32 {
        MapRect r{};
        if (MapGetCurrent())
            MapGetBounds(&r);
        rect[0] = r.x0;
        rect[1] = r.y0;
        rect[2] = r.x1;
        rect[3] = r.y1;
        return r.x1 > r.x0 && r.y1 > r.y0 ? 1u : 0u;
    };
    // A pick reaches no further than the ground it looks at.
    s.mapIntersectRay = [](const float origin[3], const float direction[3], float* distance) {
        MapObject* map = MapGetCurrent();
        const MapTerrainOps* terrain = map && map->terrain ? MapDataGetComponentOps()->terrain : nullptr;
        if (terrain && terrain->intersectRay)
            terrain->intersectRay(map->terrain, origin, direction, distance);
    };
    // The view's rings are overlays of the current map: the stage operations
    // are the layers' flags, a stage setting is one {layer, parameter, value}.
    s.overlayCreateRound = [](u32 stages, HandleRecord* const* textures, float halfSize,
                              const u32* operations) -> HandleRecord* {
        if (!MapGetCurrent() || !stages)
            return nullptr;
        return MapOverlayCreateCircle(halfSize, stages, textures, operations);
    };
    s.overlaySetStage = [](HandleRecord* overlay, u32, const float values[3]) {
        const MapOverlayParam p = {u32(values[0]), u32(values[1]), values[2]};
        MapOverlaySetLayerParams(overlay, 1, &p);
    };
    s.overlaySetColor = [](HandleRecord* overlay, u32 colour) {
        MapOverlaySetColour(overlay, {u8(colour >> 16), u8(colour >> 8), u8(colour), u8(colour >> 24)});
    };
    s.modelAddEffect = ModelAddEffect;
    s.modelRemoveEffect = ModelRemoveEffect;
    s.agentIsActive = [](AgentId agent) -> u32 { return Displayed(agent) ? 1u : 0u; };
    // The view's time is the displayed agent set's.
    s.advanceTime = [](u32 ms) {
        if (Agents())
            AgWorldStepDisplay(ms);
    };
    s.compositeProcessPending = CompositeUpdateAll;
    s.isObserving = [] { return MsCliGetContext() ? MsCliIsObserving() : 0u; };
    s.playerNumber = [] { return MsCliGetContext() ? MsCliGetPlayerNumber() : 0u; };
    return s;
}

AvCharClientOps CharClientTable() {
    AvCharClientOps c = AvCharClient();
    // A view only exists for a character agent, whose allegiance is 1..6;
    // an agent the client has lost meanwhile reads as the own side's.
    c.allegiance = [](AgentId agent) -> u32 {
        const u32 a = ChCliGetContext() ? ChCliComputeAllegiance(agent) : 0u;
        return a ? a : 1u;
    };
    c.playerAgent = [](u32 player) -> AgentId {
        const ChCliContext* cc = ChCliGetContext();
        return cc && player < cc->players.Count() ? cc->players[player].agent : 0;
    };
    c.getMarker = [](u32 index, AvMarker* out) -> u32 {
        *out = {};
        ChCliMarkerInfo m;
        if (!ChCliGetContext() || !ChCliGetMarker(index, &m))
            return 0;
        *out = {m.number, m.position.x, m.position.y, m.position.plane, m.kind};
        return 1;
    };
    c.recordFlags = [](AgentId agent) -> u32 {
        const ChCliCharRecord* r = ChCliGetContext() ? ChCliGetAgentCharRecord(agent) : nullptr;
        return r ? r->flags : 0u;
    };
    c.heldItem = [](AgentId agent, u32 hand) -> u32 {
        return ChCliGetContext() && hand < 9 ? ChCliGetAgentHeldItem(agent, hand) : 0u;
    };
    return c;
}

// The mission's team of a key: one answer for the gadget client and the view.
u32 MissionTeam(u32 key, u32* colour, const u32** emblem) {
    if (!MsCliGetContext() || MsCliGetInstanceType() != 1)
        return 0;
    const u32 team = MsCliFindTeam(key, 0);
    if (!team)
        return 0;
    *colour = MsCliGetTeamValue(team);
    *emblem = MsCliGetTeamGuildEmblem(team);
    return 1;
}

bool ItemHeld(u32 item) {
    return ItCliGetContext() && ItCliItemExists(item);
}

AvClientOps ClientTable() {
    AvClientOps c = AvClient();
    c.itemExists = [](u32 item) -> u32 { return ItemHeld(item) ? 1u : 0u; };
    c.itemRecord = [](u32 item, AvItemRecord* out) -> u32 {
        if (!ItemHeld(item))
            return 0;
        const ItCliItemData* d = ItCliGetItem(item);
        *out = {d->modelFileId, d->itemFlags, d->itemType};
        return 1;
    };
    c.agentKind = [](AgentId agent) -> u32 {
        u32 kind = 0;
        void* object = nullptr;
        return Agents() && AgentGetKindAndObject(agent, &kind, &object) ? kind : 0u;
    };
    // The gadget client's definition is the view's gadget kind: word0 the
    // model file, its flags, word2 the scale in percent.
    c.gadgetKind = [](u32 kind, AvGadgetKind* out) -> u32 {
        *out = {};
        if (kind >= GdCliDefinitionCount())
            return 0;
        const GdCliDefinition* d = GdCliGetDefinition(kind);
        *out = {d->word0, d->flags, d->word2 & 0xFFu};
        return 1;
    };
    c.gadgetName = [](AgentId agent) -> const TextWord* {
        return reinterpret_cast<const TextWord*>(GdCliGetName(agent));
    };
    // The composer needs the item's name data: an item the server has not
    // named yet has no label.
    c.itemName = [](u32 item, u32 flags) -> const TextWord* {
        const ItemClient::CItem* it = ItCliGetContext() ? ItCliItemFind(item) : nullptr;
        return it && (it->flags & ITCLI_NAMED) ? ItCliGetItemName(item, flags, 0) : nullptr;
    };
    // The label's second line: the item's name with all its parts.
    c.itemText = [](u32 item) -> const TextWord* {
        const ItemClient::CItem* it = ItCliGetContext() ? ItCliItemFind(item) : nullptr;
        return it && (it->flags & ITCLI_NAMED) ? ItCliGetItemDetailName(item, 0xFF, 0) : nullptr;
    };
    c.itemColour = [](u32 item, ColorAdjust* out) -> u32 {
        if (!ItemHeld(item))
            return 0;
        const ItCliItemData* d = ItCliGetItem(item);
        if (ConstItemColorIsDefault(d->baseWord, d->itemFlags))
            return 0;
        ConstItemColorGet(d->baseWord, d->itemFlags, d->typeByte2, out);
        return 1;
    };
    c.charName = [](AgentId agent) -> const TextWord* {
        return ChCliGetContext() ? ChCliGetAgentName(agent) : nullptr;
    };
    c.team = [](u32 key, AvTeam* out) -> u32 {
        u32 colour = 0;
        const u32* emblem = nullptr;
        if (!MissionTeam(key, &colour, &emblem))
            return 0;
        *out = {colour, emblem};
        return 1;
    };
    return c;
}

// The item client's ground items; the value and notice words wait for the
// item view's labels.
ItCliViewOps ItemViewTable() {
    ItCliViewOps v = *ItCliGetViewOps();
    v.createItemView = [](AgentId agent, u32 item) {
        if (ClientAgentViewLive())
            AvCreateItemView(agent, item);
    };
    v.removeItemView = [](AgentId agent) {
        if (ClientAgentViewLive())
            AvRemoveItemView(agent);
    };
    v.refreshItemView = [](AgentId agent) {
        if (ClientAgentViewLive())
            AvItemRebuild(agent);
    };
    return v;
}

// The character client's calls reach the view only while it runs; before
// the map and after its leave there is nothing to show.
void CreateView(AgentId agent, u32 character, u32 player) {
    if (s_live)
        AvCreateCharView(agent, character, player);
}

// The observer focus message names any agent the server likes; an agent
// without a view cannot be the selection.
void SelectAgent(AgentId agent) {
    if (!s_live)
        return;
    if (agent && !AvGetView(agent)) {
        LogPrintfA(2, "Agent view: selection of agent %u without a view refused", agent);
        return;
    }
    AvSelectAgent(agent);
}

// The ally rule's answers: the own party (party 0) by player, henchman and
// hero, and the character client's per-agent list; the records by id.
AvCharOps CharTable() {
    AvCharOps c = AvCharOpsGet();
    c.partyHasPlayer = [](u32 player) -> u32 {
        return PyCliGetContext() && PyCliFindPartyPlayer(0, player) ? 1u : 0u;
    };
    c.partyHasHenchman = [](AgentId agent) -> u32 {
        return PyCliGetContext() && PyCliFindHenchman(0, agent) ? 1u : 0u;
    };
    c.partyHasHero = [](AgentId agent) -> u32 {
        return PyCliGetContext() && PyCliFindHeroOwner(0, agent) ? 1u : 0u;
    };
    c.hasAgentRecord = [](AgentId agent) -> u32 {
        const ChCliContext* cc = ChCliGetContext();
        if (!cc)
            return 0;
        for (const ChCliKeyValue& e : cc->keyValues)
            if (e.key == agent)
                return 1;
        return 0;
    };
    c.characterRecord = [](u32 character, AvCharRecordInfo* out) -> u32 {
        *out = {};
        const ChCliCharRecord* r = ChCliGetContext() ? ChCliGetCharacterRecord(character) : nullptr;
        if (!r)
            return 0;
        // Data entry 6 of the appearance word picks the body variant.
        *out = {r->flags, r->level, r->primary, ChCliCharDataLookupB(6, r->appearance)};
        return 1;
    };
    return c;
}

// Guild tags, alliances and capes from the guild client; the team count
// from the mission.
AvPresentOps PresentTable() {
    AvPresentOps p = AvPresentOpsGet();
    p.guildTag = [](u32 guild) -> const char16_t* { return GuCliGetContext() ? GuCliGetGuildTag(guild) : nullptr; };
    p.ownGuild = [] { return GuCliGetContext() ? GuCliGetOwnGuildIndex() : 0u; };
    p.guildAllied = [](u32 guild) { return GuCliGetContext() ? GuCliIsGuildAllied(guild) : 0u; };
    p.allianceKind = [](u32 guild) { return GuCliGetContext() ? GuCliGetAllianceKind(guild) : 0u; };
    p.guildCape = [](u32 guild) -> const u32* { return GuCliGetContext() ? GuCliGetGuildCape(guild) : nullptr; };
    p.teamCount = [] { return MsCliGetContext() ? MsCliGetTeamCount() : 0u; };
    // A player's cape is its composite's emblem; a view without its own
    // composite leaves the default one (the selection's) alone.
    p.clearCape = [](AvCharView* v) {
        if (v->m_look && v->m_look->composite)
            CompositeRemoveEmblem(v->m_look->composite);
    };
    p.setCape = [](AvCharView* v, const u32* cape, u32 team) {
        if (v->m_look && v->m_look->composite)
            CompositeSetEmblem(v->m_look->composite, cape, team);
    };
    p.setTeam = [](AvCharView* v, u32 team) {
        if (v->m_look && v->m_look->composite)
            CompositeSetTeamEmblem(v->m_look->composite, team);
    };
    return p;
}

// A mannequin is a player composite in mode 2 at full detail with its
// items on; the files they need are asked for by the view.
AvMannequinOps MannequinTable() {
    AvMannequinOps m = AvMannequinOpsGet();
    m.compose = [](u32 appearance, const float position[3], const AvMannequinItems& items, HModel* model,
                   TArray<u32>* files) -> HandleRecord* {
        HandleRecord* c = CompositeCreatePlayer(2, 0, appearance, position, model, nullptr);
        if (!c)
            return nullptr;
        for (u32 i = 0; i < items.count; ++i)
            CompositeSetItem(c, items.items[i], items.dyes ? items.dyes[i] : 0, items.flags ? items.flags[i] : 0);
        CompositeAddToManifest(items.count, items.items, files);
        return c;
    };
    return m;
}

// Shadows take the sun and the light of the map's environment blend, the
// model's file scale, and the drawn parts' extent from the graphics library.
AvShadowOps ShadowTable() {
    AvShadowOps o = AvShadowOpsGet();
    o.sunElevation = [] {
        if (!MapGetCurrent())
            return 1.0471976f;
        EnvLightState l{};
        MapEnvGetLightState(0, &l);
        return l.sunElevation;
    };
    o.lighting = [](AvShadowLighting* out) {
        *out = {};
        if (!MapGetCurrent())
            return;
        EnvLightState l{};
        MapEnvGetLightState(0, &l);
        for (u32 k = 0; k < 3; ++k) {
            out->colour[k] = l.light.ambientColor[k];
            out->light[k] = l.light.sunColor[k];
        }
        out->ambient = l.light.ambientIntensity;
        out->intensity = l.light.sunIntensity;
    };
    o.modelScale = [](HModel m) {
        const float s = m ? ModelGetFileScale(m) : 0.0f;
        return s > 0 ? s : 1.0f;
    };
    o.extentAround = [](const TArray<HGrModel>& parts, float x, float y, float* reach, float* top) {
        std::vector<GrModel*> objects;
        for (u32 i = 0; i < parts.Count(); ++i)
            if (GrModel* m = parts[i] ? GrModelFromHandle(parts[i]) : nullptr)
                objects.push_back(m);
        if (objects.empty())
            return;
        const float centre[2] = {x, y};
        float radius = 0, z[2] = {0, 0};
        GrBoundModelsCylinder(u32(objects.size()), objects.data(), centre, &radius, z);
        *reach = radius;
        *top = z[0];
    };
    return o;
}

// A mouth overlay blends as loud as the voice it follows.
AvCharAnimOps AnimTable() {
    AvCharAnimOps a = AvCharAnimOpsGet();
    a.overlaySetWeight = ModelSetLayerWeight;
    return a;
}

}  // namespace

void ClientAgentViewCharOps(ChCliSeamOps* ops) {
    ops->createNpcCharView = [](AgentId agent, u32 character) { CreateView(agent, character, 0); };
    ops->createPlayerCharView = CreateView;
    ops->destroyCharView = [](AgentId agent) {
        if (s_live)
            AvRemoveCharView(agent);
    };
    ops->resetCharData = [](AgentId agent) {
        if (s_live)
            AvResetCharData(agent);
    };
    ops->setCharAllegiance = [](AgentId agent, u32 allegiance) {
        if (s_live)
            AvCharSetAllegiance(agent, allegiance);
    };
    ops->setCharProfessions = [](AgentId agent, u32 primary, u32 secondary) {
        if (s_live)
            AvCharSetProfessions(agent, primary, secondary);
    };
    ops->setFocusAgent = [](AgentId agent) {
        if (s_live)
            AvSetFocusAgent(agent);
    };
    ops->setFocusMarker = [](u32 marker) {
        if (s_live)
            AvSetFocusMarker(marker);
    };
    ops->selectedAgent = [] { return s_live ? AvGetSelectedAgent() : AgentId(0); };
    ops->selectAgent = SelectAgent;
    // Held items reach the view as queued equips; an emptied slot is an
    // equip of nothing. Costume effects are the view's auras.
    ops->charSetHeldItem = [](AgentId agent, u32 slot, u32 item) {
        if (s_live)
            AvCharQueueEquip(agent, slot, item);
    };
    ops->charClearHeldItem = [](AgentId agent, u32 slot) {
        if (s_live)
            AvCharQueueEquip(agent, slot, 0);
    };
    ops->charSetEffect = [](AgentId agent, u32 effect, u32 add) {
        if (s_live)
            AvCharQueueAura(agent, effect, add ? 1u : 0u);
    };
    // The override comes from a server message: an agent without a view
    // has nothing to rebuild.
    ops->setCharCharacterId = [](AgentId agent, u32 character) {
        if (AvCharView* v = s_live ? static_cast<AvCharView*>(AvGetCharView(agent)) : nullptr)
            Transform(v, character);
    };
    ops->clearCharCharacterId = [](AgentId agent) {
        AvCharView* v = s_live ? static_cast<AvCharView*>(AvGetCharView(agent)) : nullptr;
        if (v && v->m_look && v->m_look->transform)
            EndTransform(v);
    };
}

void ClientAgentViewEventOps(ChCliViewOps* ops) {
    // Kinds 16, 17, 18 are a hit, a critical hit (flag 1) and flag 2 (no
    // change of the bar); the pending value is the skill that dealt it. Only
    // a character view takes them.
    ops->event16 = [](AgentId agent, AgentId other, float value, u32 pending, u32 which) {
        if (s_live && agent && AvGetCharView(agent))
            AvCharQueueHit(agent, other, value, pending, which);
    };
}

void ClientAgentViewGadgetOps(GdCliNeighbours* n) {
    n->findTeam = MissionTeam;
    // A server may create a gadget under the id whose view is an item's
    // (held or on the ground): the view stays and the gadget has none.
    n->viewCreate = [](u32 agent, u32 definition) {
        if (!s_live)
            return;
        if (AvGetView(agent)) {
            LogPrintfA(2, "Agent view: gadget %u under an agent that has a view refused", agent);
            return;
        }
        AvCreateGadgetView(agent, definition);
    };
    n->viewRemove = [](u32 agent) {
        if (s_live && AvGetGadgetView(agent))
            AvRemoveGadgetView(agent);
    };
    n->viewLaunch = [](u32 agent) {
        if (s_live)
            AvGadgetLaunch(agent);
    };
    n->viewStateOn = [](u32 agent, u32 state) {
        if (s_live)
            AvGadgetOpen(agent, state);
    };
    n->viewStateOff = [](u32 agent, u32 state) {
        if (s_live)
            AvGadgetClose(agent, state);
    };
    n->viewSetValue = [](u32 agent, u32 value) {
        if (s_live)
            AvGadgetSetTeamColor(agent, value);
    };
    // The view's team check is the mission's, as the gadget client's.
    n->viewSetTeam = [](u32 agent, u32 teamKey) {
        u32 colour = 0;
        const u32* emblem = nullptr;
        if (!s_live)
            return;
        if (!MissionTeam(teamKey, &colour, &emblem)) {
            LogPrintfA(2, "Agent view: gadget %u of team %u, which the mission does not hold", agent, teamKey);
            return;
        }
        AvGadgetSetTeam(agent, teamKey);
    };
    n->viewSetFlag = [](u32 agent, u32 flag) {
        if (s_live)
            AvGadgetSetInteractive(agent, flag);
    };
}

void ClientAgentViewCinematicOps(CiCliNeighbours* client, CiScriptNeighbours* script) {
    client->viewCinematicBegin = [] {
        if (s_live)
            AvCinematicBegin();
    };
    client->viewCinematicEnd = [] {
        if (s_live)
            AvCinematicEnd();
    };
    // A script names agents by the server's tokens: one without a view is
    // not live, stands at the origin and has no height.
    script->agentIsLive = [](u32 agent) { return s_live && AvAgentIsLive(agent); };
    script->agentPosition = [](u32 agent, float out[3]) {
        if (s_live && AvGetView(agent)) {
            AvGetAgentPosition(agent, out);
            return;
        }
        out[0] = out[1] = out[2] = 0.0f;
    };
    script->agentHeight = [](u32 agent) { return s_live && AvGetView(agent) ? AvGetAgentHeight(agent) : 0.0f; };
    script->charFadeOpacity = [](u32 agent, float opacity, u32 ms) {
        if (s_live)
            AvCharFadeTo(agent, opacity, ms);
    };
}

void ClientAgentViewRefreshAlly(u32 agent) {
    if (s_live)
        AvCharUpdateAlly(agent);
}

void ClientAgentViewRefreshAllies() {
    if (s_live)
        AvCharUpdateAllAllies();
}

// The characters' looks: player and monster composites, their items and
// models from the model library; appearance words from the character
// client's records. Equipment and item modifiers stay the defaults until
// the character and item clients answer them by agent.
AvCharModelOps CharModelTable() {
    AvCharModelOps n = AvCharModelOpsGet();
    n.createPlayer = [](u32 mode, u32 detail, u32 appearance, const float* position, HModel* model,
                        float* scale) -> HandleRecord* {
        return CompositeCreatePlayer(mode, detail, appearance, position, model, scale);
    };
    // A character no record names makes none: the view keeps its look
    // (the composites would stand a placeholder in).
    n.createMonster = [](AgentId agent, u32 character, const float* position, HModel* model,
                         float* scale) -> HandleRecord* {
        if (!ChCliGetContext() || !ChCliGetCharacterRecord(character)) {
            *model = nullptr;
            *scale = 1.0f;
            return nullptr;
        }
        return CompositeCreateMonster(agent, character, position, model, scale);
    };
    n.setItem = CompositeSetItem;
    n.setSlot = [](HandleRecord* c, u32 slot, u32 item) {
        if (slot <= 8)
            CompositeSetSlotItem(c, slot, item, 0);
    };
    n.slotItem = [](HandleRecord* c, u32 slot) { return slot <= 8 ? CompositeGetSlotItem(c, slot) : 0u; };
    n.slotFlags = [](HandleRecord* c, u32 slot) { return slot <= 8 ? CompositeGetSlotClassFlags(c, slot) : 0u; };
    n.setDefault = CompositeSetDefault;
    n.compositeModel = CompositeGetModel;
    n.hasGeometry = ModelHasGeometry;
    n.fileScale = [](HModel m) {
        const float s = ModelGetFileScale(m);
        return s > 0 ? s : 1.0f;
    };
    n.modelFlags = ModelGetHeaderFlags;
    n.playRange = [](HModel m, u32 index, float end, float fadeIn, float fadeOutAt, float weight) {
        // The library's timed play wants both fades inside the duration and
        // a weight in (0, 1].
        // a weight in (0, 1]; the fades are kept clear of the tick rounding.
        const float fadeOut = fadeOutAt < end ? end - fadeOutAt : 0.0f;
        if (!(end > 0) || !(fadeIn >= 0) || fadeIn + fadeOut > 0.99f * end || !(weight > 0))
            return;
        TArray<u32> keys;
        ModelGetSequenceKeys(m, &keys);
        if (index < keys.Count())
            ModelPlaySequenceTimed(m, index, 0.0f, end, fadeIn, fadeOut, weight > 1 ? 1.0f : weight);
    };
    n.recordAppearance = [](u32 character) -> u32 {
        const ChCliCharRecord* r = ChCliGetContext() ? ChCliGetCharacterRecord(character) : nullptr;
        return r ? r->appearance : 0u;
    };
    return n;
}

void ClientPlugAgentView() {
    static const AvCharModelOps looks = CharModelTable();
    AvCharModelInstall(&looks);
    static const AvClientOps client = ClientTable();
    static const ItCliViewOps items = ItemViewTable();
    AvClientInstall(&client);
    ItCliSetViewOps(&items);
    static const AvWorldOps world = WorldTable();
    static const AvSceneOps scene = SceneTable();
    static const AvCharClientOps chars = CharClientTable();
    AvWorldInstall(&world);
    AvSceneInstall(&scene);
    AvCharClientInstall(&chars);
    static const AvCharOps charAnswers = CharTable();
    AvCharOpsInstall(&charAnswers);
    static const AvPresentOps present = PresentTable();
    AvPresentInstall(&present);
    static const AvMannequinOps mannequins = MannequinTable();
    AvMannequinInstall(&mannequins);
    static const AvShadowOps shadows = ShadowTable();
    AvShadowInstall(&shadows);
    static const AvCharAnimOps animation = AnimTable();
    AvCharAnimInstall(&animation);
}

void ClientAgentViewStart() {
    if (s_live)
        return;
    AvInitialize();
    s_live = true;
    // A hold of an earlier run is not this run's to give back.
    if (++s_session == 0)
        s_session = 1;
}

u32 ClientAgentViewHold() {
    if (!s_live)
        return 0;
    AvSuspendInterface();
    return s_session;
}

void ClientAgentViewRelease(u32 hold) {
    if (hold && s_live && hold == s_session)
        AvResumeInterface();
}

void ClientAgentViewStop() {
    if (!s_live)
        return;
    s_live = false;
    DropDrawn();
    s_drawn.Free();
    AvShutdown();
}

u32 ClientAgentViewLive() {
    return s_live ? 1u : 0u;
}

void ClientAgentViewRender(TArray<HandleRecord*>* list, float seconds) {
    // The view hands out references; the last frame's are drawn by now.
    DropDrawn();
    if (!s_live)
        return;
    u32 first = 0, count = 0;
    AvRender(&s_drawn, &first, seconds, &count);
    for (HandleRecord* m : s_drawn)
        list->Push(m);
}

void ClientAgentViewStep(u32 elapsedMs) {
    if (s_live && elapsedMs)
        AvFrame(float(elapsedMs) / 1000.0f);
}

#pragma once
// The program as linked: start-up's module table with the modules that
// exist plugged in, the network settings, the login reporter and the
// interface.
#include <string>

#include "App/ClientStart.h"
#include "Base/rtl/Array.h"
#include "Base/rtl/Handle.h"

struct ChCliSeamOps;
struct ChCliViewOps;
struct GdCliNeighbours;
struct CiCliNeighbours;
struct CiScriptNeighbours;

// The defaults of ClientDefaultModules with the login layer and the
// login reporter in place.
const ClientModules* ClientProgramModules();

// Installs the engine modules into the seams of the archive, map and model
// code and sets the table's model entries; part of ClientProgramModules.
void ClientPlugEngine(ClientModules* modules);

// File of the data folder that holds the network settings (INI form, section
// "Login"): KeyExchange, the key-exchange record in hexadecimal, byte by
// byte; CredentialKey, the credential modulus as a hexadecimal number, most
// significant digit first; PortalDigest, the SHA-256 of the portal login
// library that may be loaded; [Store] PhoneHost, the phone payment provider's
// host name. None of them has a built-in value.
constexpr const char16_t* CLIENT_NET_SETTINGS = u"Network.ini";

// Where that file is: the data folder must be chosen.
std::u16string ClientNetSettingsPath();
// The client modules' messages on the game channel, in the program's order
// (part of the login layer's start).
void ClientRegisterGameMessages();

// Applies the settings of the file. A missing file or key leaves the setting
// unset; a value that is malformed is refused with the reason in *error
// (the others still apply). True when nothing was refused.
bool ClientLoadNetSettings(const char16_t* path, std::string* error);

// Before the interface starts: checks that a login can be made and reports
// the outcome of every login the login screen makes on the terminal. 1 when
// the start options make the screen log in at once.
u32 ClientAccountRun(LogQueueReader** logQueue, const ClientStartParams* params);

// The start table's interface entries: the login reporter, then the
// interface with its game window; the run goes on until the window closes.
u32 ClientInterfaceRun(LogQueueReader** logQueue, const ClientStartParams* params);
void ClientInterfaceRootCreate();
void ClientInterfaceShutdown();

// The screens' neighbour tables (game screen, root, state, loading screen,
// login frame) with the client modules in place; part of the interface's
// start.
void ClientPlugScreens();
// The graphics options page's services.
void ClientPlugGraphicsOptions();
// Logs "<seam> not connected" at level 2 the first time a seam is called
// that waits for a subsystem not built yet, with "(waits for <what>)" when
// that is given.
void ClientNotConnected(const char* seam, const char* waitsFor = nullptr);
// The game server the mission client connects to or is connected to,
// "a.b.c.d:port"; 0 without one.
u32 ClientGameServerAddress(char16_t* out, u32 capacity);

// The agent view: its tables read the agent world, the map and the clients
// (part of ClientProgramModules); it runs from a map's start to its leave
// (both calls idempotent) and steps with the frame while it runs.
void ClientPlugAgentView();
void ClientAgentViewStart();
void ClientAgentViewStop();
u32 ClientAgentViewLive();
// Holds the views still and unselectable (nesting), 0 when no agent view
// runs; the release gives back only a hold of the running agent view.
u32 ClientAgentViewHold();
void ClientAgentViewRelease(u32 hold);
void ClientAgentViewStep(u32 elapsedMs);
// The visible agents' models appended to `list` for the draw (their
// composites finish combining first); nothing while no agent view runs.
void ClientAgentViewRender(TArray<HandleRecord*>* list, float seconds);
// The character client's view calls mapped onto the agent view's operations.
void ClientAgentViewCharOps(ChCliSeamOps* ops);
// The character client's agent-event calls on the view that the view
// answers so far: the hits (float kinds 16-18).
void ClientAgentViewEventOps(ChCliViewOps* ops);
// The gadget client's view calls and team answer, the view's own.
void ClientAgentViewGadgetOps(GdCliNeighbours* n);
// The party client's ally refreshes of one or every character view.
void ClientAgentViewRefreshAlly(u32 agent);
void ClientAgentViewRefreshAllies();
// The cinematic client's and script's calls on the view and its agents.
void ClientAgentViewCinematicOps(CiCliNeighbours* client, CiScriptNeighbours* script);

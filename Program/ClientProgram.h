#pragma once
// The program as linked: start-up's module table with the modules that
// exist plugged in, the network settings, the account stand-in that logs a
// test account in, and the interface.
#include <string>

#include "App/ClientStart.h"

// The defaults of ClientDefaultModules with the login layer and the
// account stand-in in place.
const ClientModules* ClientProgramModules();

// Installs the engine modules into the seams of the archive, map and model
// code and sets the table's model entries; part of ClientProgramModules.
void ClientPlugEngine(ClientModules* modules);

// File of the data folder that holds the network settings (INI form, section
// "Login"): KeyExchange, the key-exchange record in hexadecimal, byte by
// byte; CredentialKey, the credential modulus as a hexadecimal number, most
// significant digit first; PortalDigest, the SHA-256 of the portal login
// library that may be loaded. None of them has a built-in value.
constexpr const char16_t* CLIENT_NET_SETTINGS = u"Network.ini";

// Where that file is: the data folder must be chosen.
std::u16string ClientNetSettingsPath();

// Applies the settings of the file. A missing file or key leaves the setting
// unset; a value that is malformed is refused with the reason in *error
// (the others still apply). True when nothing was refused.
bool ClientLoadNetSettings(const char16_t* path, std::string* error);

// The login screen's place while there is none: with an account (options,
// or typed on the terminal) it starts the login and reports the outcome
// when it comes; without one it says so. 1 when a login was started.
u32 ClientAccountRun(LogQueueReader** logQueue, const ClientStartParams* params);

// The start table's interface entries: the account stand-in, then the
// interface with its game window; the run goes on until the window closes.
u32 ClientInterfaceRun(LogQueueReader** logQueue, const ClientStartParams* params);
void ClientInterfaceRootCreate();
void ClientInterfaceShutdown();

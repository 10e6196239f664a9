#pragma once
// The program as linked: start-up's module table with the modules that
// exist plugged in, the network settings, and the stand-in for the game
// interface that logs a test account in.
#include <string>

#include "App/ClientStart.h"

// The defaults of ClientDefaultModules with the login layer and the
// account stand-in in place.
const ClientModules* ClientProgramModules();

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

// The game interface's place at start-up while there is none: with an
// account (options, or typed on the terminal) it logs in, reports the
// outcome and ends the run; without one it ends the run at once.
u32 ClientAccountRun(LogQueueReader** logQueue, const ClientStartParams* params);

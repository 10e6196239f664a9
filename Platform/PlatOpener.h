#pragma once
// Handing a document or web address to the desktop's opener.
#include <string>
#include <vector>

// The desktop's opener program ("xdg-open").
const char* PlatOpenerProgram();
// Starts argv[0] (searched in PATH) with the given arguments, no shell in
// between, detached: the caller neither waits for nor reaps it. False when
// it could not be started.
bool PlatLaunchDetached(const std::vector<std::string>& argv);

#pragma once
// Where the running program lives.
#include <string>

// Full path of the process's own executable (UTF-8); empty when unknown.
std::string PlatGetExePath();

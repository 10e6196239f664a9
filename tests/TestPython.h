#pragma once
// The interpreter the tests start their peers and oracles with: the
// system's, which has every module they use, started directly. A version
// manager's shim found first in PATH cost seconds a start on a loaded machine.
#include <filesystem>
#include <string>

inline const std::string& TestPython() {
    static const std::string path = std::filesystem::exists("/usr/bin/python3") ? "/usr/bin/python3" : "python3";
    return path;
}

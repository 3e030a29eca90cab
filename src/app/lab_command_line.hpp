#pragma once
// The command line of varn-lab, read before Qt starts so that --help and
// --version work without a display.

#include <optional>
#include <string>
#include <vector>

namespace varn {

struct LabOptions {
    std::optional<std::string> scenePath;  // FILE: the scene to open instead of the Demo scene
};

struct LabCommandLine {
    enum class Status { Run, Help, Version, Error };
    Status status = Status::Run;
    LabOptions options;
    std::string error;  // one line, without the program name
};

// `args` without the program name. Qt's own options (-platform xcb, -style=fusion,
// ...) are let through for QApplication to take.
LabCommandLine parseLabCommandLine(const std::vector<std::string>& args);

const char* labUsageText();

}  // namespace varn

/*
 * Sorts the arguments in one left-to-right pass into the program's own options, at most one scene
 * file, and options meant for Qt. The first help, version or error ends the pass, so whatever
 * follows goes unchecked. Qt's options are only recognised and stepped over, not stored, because
 * QApplication is given argv itself.
 */
#include "app/lab_command_line.hpp"

#include <algorithm>
#include <array>
#include <string_view>

#include "app/quoted.hpp"

namespace varn {

namespace {

const char* const kUsage =
    "usage: varn-lab [OPTION]... [FILE]\n"
    "\n"
    "Opens the VARN Acoustic Lab window: draw walls, place sound sources and a\n"
    "listener, and see and hear the wave spread. FILE is a scene file to open\n"
    "in place of the Demo scene.\n"
    "\n"
    "Options:\n"
    "  -h, --help     show this text\n"
    "  --version      show the version\n"
    "\n"
    "Qt's own options, such as -platform NAME or -style NAME, are passed on to Qt.\n"
    "Sound goes to ALSA's default device; without one the window shows\n"
    "\"Initializing audio...\" and tries again every second. varn-headless runs a\n"
    "scene without a window.\n"
    "\n"
    "Exit codes: 0 closed, 1 no window could be opened, 2 bad arguments,\n"
    "4 standard output could not be written.\n";

// The options QGuiApplication and QApplication take out of the command line,
// the first group with a value in the next argument (or after "=").
constexpr std::array<std::string_view, 12> kQtValued{
    "-platform", "-platformpluginpath", "-platformtheme", "-plugin", "-qwindowgeometry",
    "-qwindowicon", "-qwindowtitle", "-session", "-display", "-geometry", "-style", "-stylesheet"};
// These take no value; a name moved to the list above would swallow the argument after it.
constexpr std::array<std::string_view, 5> kQtSwitches{"-reverse", "-widgetcount", "-nograb",
                                                      "-dograb", "-sync"};

template <std::size_t N>
bool among(const std::array<std::string_view, N>& names, std::string_view name) {
    return std::find(names.begin(), names.end(), name) != names.end();
}

// Qt reads "--style" as "-style".
std::string qtName(const std::string& arg) { return arg.rfind("--", 0) == 0 ? arg.substr(1) : arg; }

}  // namespace

LabCommandLine parseLabCommandLine(const std::vector<std::string>& args) {
    LabCommandLine result;
    // The copy returned keeps a scene path taken before the error, so status has to be looked at
    // first.
    const auto fail = [&](const std::string& message) {
        result.status = LabCommandLine::Status::Error;
        result.error = message;
        return result;
    };
    bool optionsEnded = false;
    for (std::size_t i = 0; i < args.size(); ++i) {
        const std::string& arg = args[i];
        // A lone "-" counts as a file name, and after "--" so does a name such as "-a.varn.json".
        const bool option = !optionsEnded && arg.size() > 1 && arg[0] == '-';
        if (!option) {
            if (result.options.scenePath)
                return fail("unexpected argument " + quoted(arg) + "; one FILE at most, see --help");
            // Start-up treats an empty path as no file and would quietly show the Demo.
            if (arg.empty()) return fail("\"\": allowed: a file name");
            result.options.scenePath = arg;
            continue;
        }
        if (arg == "--") {
            optionsEnded = true;
        } else if (arg == "-h" || arg == "--help") {
            result.status = LabCommandLine::Status::Help;
            return result;
        } else if (arg == "--version") {
            result.status = LabCommandLine::Status::Version;
            return result;
        } else if (const std::string name = qtName(arg.substr(0, arg.find('='))); among(kQtValued, name)) {
            // "-style=fusion" carries its value, so i stays put. "-style fusion" moves i onto
            // "fusion", which the loop then skips instead of taking it as FILE; even "-style
            // --help" loses its second word this way.
            if (arg.find('=') == std::string::npos && ++i >= args.size())
                return fail(arg + ": missing value");
        } else if (!among(kQtSwitches, qtName(arg))) {
            // Switches are compared whole, so "-sync=1" is refused here.
            return fail("unknown option " + quoted(arg) + "; see --help for the allowed options");
        }
    }
    return result;
}

const char* labUsageText() { return kUsage; }

}  // namespace varn

// pelta-host: loads camera plugin libraries the way the engine does and runs them offline on
// real buffers.
#include <cstdio>
#include <exception>
#include <string>

#include <CLI/CLI.hpp>

#include "DemoCommand.h"
#include "HostError.h"
#include "InfoCommand.h"
#include "Progress.h"
#include "RunCommand.h"

// Parses the command line into one of three subcommands (info, run or demo) and returns that
// command's result as the exit code. The option variables are bound to the parser by reference, so
// they hold the user's values only after CLI11_PARSE, which itself returns from main on a bad
// command line or on --help. Progress lines are switched before a command starts, and a standard
// exception that leaves a command ends as one line on stderr and exit code 2.
int main(int argc, char** argv) {
    CLI::App app{"pelta-host: runs camera plugin libraries offline, as the engine drives them"};
    app.require_subcommand(1);
    app.fallthrough();  // "pelta-host demo -q" as well as "pelta-host -q demo"
    bool quiet = false;
    app.add_flag("-q,--quiet", quiet, "no progress lines");

    std::string library;
    CLI::App* info = app.add_subcommand("info", "load a plugin library and print its provider's name, type, version");
    info->add_option("LIBRARY", library, "plugin name (found beside pelta-host) or path of a .so")->required();

    std::string capture;
    std::string runOut;
    CLI::App* run = app.add_subcommand("run", "replay the request described by a capture file");
    run->add_option("CAPTURE", capture, "capture file (JSON)")->required();
    run->add_option("--out", runOut, "result folder (default ./pelta-out/<capture name>)");

    std::string demoOut = "pelta-out/demo";
    CLI::App* demo = app.add_subcommand("demo", "run every plugin on built-in sample captures");
    // capture_default_str copies the variable's present value into the help text, so demoOut needs
    // its default before this call.
    demo->add_option("--out", demoOut, "result folder")->capture_default_str();

    CLI11_PARSE(app, argc, argv);
    pelta::host::setProgressEnabled(!quiet);
    try {
        if (info->parsed()) return pelta::host::infoCommand(library);
        if (run->parsed()) return pelta::host::runCommand(capture, runOut);
        if (demo->parsed()) return pelta::host::demoCommand(pelta::host::demoList(), demoOut);
    } catch (const pelta::host::HostError& e) {
        std::fprintf(stderr, "pelta-host: %s\n", e.what());
        return 2;
    } catch (const std::exception& e) {
        std::fprintf(stderr, "pelta-host: %s\n", e.what());
        return 2;
    }
    return 1;
}

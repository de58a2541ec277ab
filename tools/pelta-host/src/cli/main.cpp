// pelta-host: loads camera plugin libraries the way the engine does and runs them offline on
// real buffers.
#include <algorithm>
#include <cctype>
#include <cmath>
#include <cstdlib>
#include <cstdio>
#include <exception>
#include <filesystem>
#include <map>
#include <string>
#include <utility>
#include <vector>

#include <CLI/CLI.hpp>

#include "android_testing.h"
#include "cli/RunCommand.h"
#include "common/HostError.h"
#include "common/Interrupt.h"
#include "common/NearestName.h"
#include "common/Progress.h"
#include "common/RegularFile.h"
#include "demo/DemoCommand.h"
#include "discovery/DiscoveryCommands.h"
#include "discovery/InfoCommand.h"
#include "discovery/PluginCatalog.h"
#include "dumps/ImportDumpsCli.h"
#include "import/ImportCli.h"
#include "merge/MergeCommand.h"
#include "previews/PreviewSize.h"
#include "run/BatchRun.h"
#include "run/ChildRun.h"
#include "run/LargePages.h"
#include "report/ReportCommand.h"
#include "resultpreviews/PreviewsCommand.h"
#include "run/PluginLibrary.h"
#include "soak/SoakCommand.h"
#include "soak/SoakPlugin.h"
#include "ultrahdr/UltraHdrCommand.h"
#include "ultrahdr/UltraHdrResult.h"

namespace {

// Printed below the --help text through app.footer. The exit codes it lists are the ones returned
// by main and by the commands main calls, so a change to either belongs here too.
constexpr const char* kEnvironmentHelp = R"(Environment:
  PELTA_LOG=stderr        echo the plugins' Android log to standard error as it is written
  PELTA_LOG_LEVEL=N       lowest Android priority the plugins log at (default 3, debug: all four
                          levels; 4 drops debug lines, 7 silences the Android log)
  PELTA_LOG_GROUP=MASK    bit mask of the log groups let through (default 0xFFFFFFFF; 1 PERF,
                          2 PLUGIN, 64 FATAL, others VUA)
  PELTA_DEBUG_MASK=MASK   non-zero: plugin lines also go to the host log (default 1)
  PELTA_PROPERTIES=FILE   key=value lines loaded into the property store first
  PELTA_DUMP_ROOT=DIR     where plugins' dumps go (default: <result folder>/dumps); below it no
                          symbolic link is followed, and result.json lists only this run's dumps
Exit codes: 0 done, 1 a check failed (soak, ultrahdr without a gain map, tags matching nothing),
2 bad command line or input, 3 the plugin threw, 4 the plugin crashed (its process died),
130/143 stopped by SIGINT/SIGTERM (what the command had written is removed).
--out replaces only a folder pelta-host wrote (it holds a .pelta-host marker of that kind), never
the current folder or one holding an input of the command.
A mistyped command, capture field or tag name is named with the nearest known one; a property
that no plugin reads is set but warned about on standard error.)";

// The properties file is read by the plugins' property lookups, which say nothing about a file
// they cannot read or a key nobody asks for: pelta-host says it, as for a capture's properties.
// A file that is there but not a regular one of bounded size (a FIFO, /dev/zero) is refused
// before anything reads it: reading could block or not end, and the plugins' lookups ignore it.
void warnAboutPropertiesFile() {
    // An empty path means that no properties file is named, and there is nothing to check.
    const std::string file = pelta::android::propertiesFilePath();
    if (file.empty()) return;
    const char* path = file.c_str();
    std::string problem;
    pelta::host::FileProblem kind = pelta::host::FileProblem::None;
    // Only the kind of problem matters here; the content that was read is dropped. A file that is
    // not regular or is too large ends the command through HostError, while any other problem is
    // left for readPropertiesFile below to report as a warning.
    pelta::host::readRegularFile(path, {pelta::android::kMaxPropertiesFileBytes, {}, false}, problem, &kind);
    if (kind == pelta::host::FileProblem::NotRegular || kind == pelta::host::FileProblem::Size)
        throw pelta::host::HostError(std::string("PELTA_PROPERTIES ") + path, "",
                                     problem + "; it must name a regular file of key=value lines of at most " +
                                         std::to_string(pelta::android::kMaxPropertiesFileBytes) + " bytes");
    // The map leaves one value per key, so a key that the file repeats is warned about once.
    std::map<std::string, std::string> values;
    std::string error;
    if (!pelta::android::readPropertiesFile(path, values, &error)) {
        // Only a warning: the command goes on without the file's properties.
        std::fprintf(stderr, "pelta-host: warning: PELTA_PROPERTIES: %s; none of its properties is set\n",
                     error.c_str());
        return;
    }
    const std::vector<std::pair<std::string, std::string>> properties(values.begin(), values.end());
    for (const std::string& warning : pelta::host::unreadPropertyWarnings(properties))
        std::fprintf(stderr, "pelta-host: warning: PELTA_PROPERTIES %s: %s\n", path, warning.c_str());
}

// "gainmap" for "com.korvan.plugin.gainmap", as soak and import name the plugins.
std::string libraryForShortName(const std::string& name) {
    // A name that is no short name is returned unchanged, so full plugin names and paths of a .so
    // pass through to the caller.
    for (const pelta::host::SoakPlugin& plugin : pelta::host::soakPlugins())
        if (plugin.name == name) return plugin.library;
    return name;
}

// One line for a command-line mistake, with the nearest command when a command was mistyped.
std::string commandLineMistake(const CLI::App& app, int argc, char** argv, const CLI::ParseError& e) {
    // The filter accepts every subcommand, so this collects the names of all that are declared,
    // whether given on the command line or not.
    std::vector<std::string> commands;
    for (const CLI::App* sub : app.get_subcommands([](const CLI::App*) { return true; }))
        commands.push_back(sub->get_name());
    bool commandGiven = false;
    // This list is not limited to the commands that were given either, so it is parsed() that
    // decides.
    for (const CLI::App* sub : app.get_subcommands({})) commandGiven |= sub->parsed();
    // Without a command, the first word that is not an option is taken for a mistyped one: in
    // "pelta-host -q rnu a.json" the -q is skipped and "rnu" is compared with the known names.
    // Once a command was recognised, the mistake lies in its arguments and the parser's own
    // message says more.
    if (!commandGiven) {
        for (int i = 1; i < argc; ++i) {
            const std::string word = argv[i];
            if (word.empty() || word[0] == '-') continue;
            std::string known;
            for (const std::string& c : commands) known += (known.empty() ? "" : ", ") + c;
            return "unknown command \"" + word + "\"" + pelta::host::didYouMean(word, commands) + "; commands: " + known;
        }
    }
    return std::string(e.what()) + " (pelta-host --help lists the commands and options)";
}

}  // namespace

// Declares every command together with the variables it fills, parses the command line once, then
// runs the one command that was given. The parser keeps references to these local variables and
// writes to them during app.parse, so they have to live in this scope and hold their defaults
// before it. Commands report failure by return value or by exception; the handlers at the end turn
// exceptions into exit codes.
int main(int argc, char** argv) {
    pelta::host::preferLargePages(argv);
    CLI::App app{"pelta-host: runs camera plugin libraries offline, as the engine drives them"};
    // Exactly one command per call, which is why the chain of parsed() tests below can return at
    // the first match.
    app.require_subcommand(1);
    app.fallthrough();  // "pelta-host demo -q" as well as "pelta-host -q demo"
    bool quiet = false;
    app.add_flag("-q,--quiet", quiet, "no progress lines");

    // Holds what the user typed; a short name is translated only when the command is run.
    std::string library;
    CLI::App* info = app.add_subcommand("info", "load a plugin library and print its provider's name, type, version");
    info->add_option("LIBRARY", library, "plugin name (found beside pelta-host), short name (idle, gainmap, deflicker, "
                                       "rawhdr-anchor) or path of a .so")->required();
    int infoTimeout = pelta::host::kDefaultLoadTimeoutSeconds;
    info->add_option("--timeout", infoTimeout, "seconds the library may take to load before it is stopped")
        ->capture_default_str()->check(CLI::Range(1, 3600));

    std::vector<std::string> captures;
    std::string runOut;
    // Most options of `run` are written straight into this object. A single plain capture does not
    // use it: that goes to runCommand, which takes only the path, the folder and the JPEG quality.
    pelta::host::BatchOptions batch;
    CLI::App* run = app.add_subcommand("run", "replay the requests described by capture files");
    run->add_option("CAPTURE", captures,
                    "capture file (JSON), or a folder searched for capture.json files; several may be given")
        ->required();
    run->add_option("--out", runOut,
                    "result folder (default ./pelta-out/<capture name>); for several captures the folder the "
                    "results go below, one folder per capture (default ./pelta-out/<the folders given, joined by +>)");
    run->add_option("--jobs", batch.jobs, "captures run side by side, each in a process of its own")
        ->capture_default_str()->check(CLI::Range(1, 256));
    run->add_option("--compare", batch.goldenDir,
                    "folder of earlier results (as --out wrote them) to compare every buffer, tag, status and node "
                    "result with; a buffer beyond the tolerance gets a heat map <stem>_diff.png of where it differs");
    // Checked as text: a negative number would otherwise wrap around to a huge unsigned tolerance
    // that lets every difference pass.
    CLI::Option* tolerance = run->add_option("--tolerance", batch.tolerance,
                    "largest sample difference --compare lets pass, in each buffer's own units: 8-bit codes "
                    "(Y8, YUV420, NV21), 10-bit codes (P010), RAW16 codes, bytes (BLOB); tags, status and node "
                    "results must not change")
        ->capture_default_str()
        ->check(CLI::Validator(
            [](std::string& text) {
                // An empty string tells the parser that the value is fine, any other string is the
                // error text. Nineteen digits are at most 9999999999999999999, which is below
                // 2^64, so no accepted text can overflow a 64-bit unsigned number.
                return !text.empty() && text.size() <= 19 && text.find_first_not_of("0123456789") == std::string::npos
                           ? std::string()
                           : "\"" + text + "\" is not a whole number of 0 or more";
            },
            "NONNEGATIVE"));
    // Checked as text too: "nan" or "inf" would let everything pass, or nothing.
    run->add_option_function<double>(
           "--tolerance-psnr", [&batch](const double& db) { batch.tolerancePsnr = db; },
           "instead of --tolerance: a buffer --compare lets pass has a PSNR of at least DB (peak 255 for 8-bit "
           "formats, 1023 for P010, the golden frame's bit depth for RAW16; BLOBs must be identical)")
        ->type_name("DB")
        ->excludes(tolerance)
        ->check(CLI::Validator(
            [](std::string& text) {
                // The first character must be a digit or a point, which refuses "-1", "+1" and a
                // leading space. The character set keeps out "nan", "inf" and hexadecimal such as
                // "0x10".
                const bool plain = !text.empty() && text.size() <= 32 &&
                                   text.find_first_not_of("0123456789.eE+-") == std::string::npos &&
                                   (std::isdigit(static_cast<unsigned char>(text[0])) || text[0] == '.');
                char* end = nullptr;
                const double value = plain ? std::strtod(text.c_str(), &end) : -1;
                // The end pointer must have reached the end of the text, so "1e" and "1.2.3" are
                // refused although strtod reads a number from their start. "1e999" is read
                // completely but overflows to infinity, which isfinite catches.
                return plain && end == text.c_str() + text.size() && std::isfinite(value) && value >= 0
                           ? std::string()
                           : "\"" + text + "\" is not a finite number of 0 or more (decibels)";
            },
            ""));
    run->add_flag("--allow-library-paths", batch.allowLibraryPaths,
                  "in a corpus run (several captures or a folder), also run captures whose library is a path "
                  "outside pelta-host's folder (a capture's library is code that runs: only allow captures you trust)");
    run->add_option_function<std::string>(
           "--shard", [&batch](const std::string& text) {
               // Dereferenced without a test because the check below has already accepted the same
               // text: the parser runs an option's checks before its callback.
               const auto shard = pelta::host::parseShard(text);
               batch.shardIndex = shard->first;
               batch.shardCount = shard->second;
           },
           "run only the K-th of N slices of the captures found (those at positions K, K+N, K+2N, ...); "
           "`pelta-host merge` joins the N shard folders into what one run writes")
        ->type_name("K/N")
        ->check(CLI::Validator(
            [](std::string& text) {
                // Uses the same parseShard as the callback, so the two cannot disagree about what
                // a valid K/N is.
                return pelta::host::parseShard(text) ? std::string()
                                                     : "\"" + text + "\" is not K/N with 1 <= K <= N <= " +
                                                           std::to_string(pelta::host::kMaxShards);
            },
            ""));
    run->add_flag("--resume", batch.resume,
                  "keep the result of every capture whose result folder in --out is complete and was made from "
                  "the same capture, buffer files and plugin library (their content hash in summary.json); run the rest");
    // The check lets only "all" and "changed" through, so a comparison that fails means "all".
    run->add_option_function<std::string>(
           "--keep", [&batch](const std::string& what) { batch.keepChangedOnly = what == "changed"; },
           "with --compare: `changed` keeps only the buffers whose picture differs from the golden one (result.json "
           "names the golden file of each buffer not kept); `all` (the default) keeps every buffer")
        ->type_name("all|changed")
        ->check(CLI::IsMember({"all", "changed"}));
    // One variable for `run`, `demo` and `ultrahdr`. As only one command is parsed, their options
    // cannot overwrite each other, and the default stays when none is given.
    int jpegQuality = pelta::host::uhdr::kDefaultJpegQuality;
    const std::string qualityHelp = "JPEG quality (1-100) of both images of ultrahdr.jpg, written for a gain-map "
                                    "result with an SDR input";
    run->add_option("--jpeg-quality", jpegQuality, qualityHelp)->capture_default_str()->check(CLI::Range(1, 100));

    // Shared in the same way by `run`, `demo` and `previews`; it is handed on once, after parsing.
    bool fullPreviews = false;
    const std::string fullPreviewsHelp = "PNG previews at full size (default: area-averaged to at most 2 megapixels)";
    run->add_flag("--full-previews", fullPreviews, fullPreviewsHelp);
    bool noPreviews = false;
    const std::string noPreviewsHelp = "write no preview PNG (`pelta-host previews DIR` or `report` makes them later)";
    // The excluded option is looked up by its name at this point, so --full-previews must have
    // been added to the command before this line.
    run->add_flag("--no-previews", noPreviews, noPreviewsHelp)->excludes("--full-previews");

    // These two take the app before it parses and must outlive the parsing, because the dispatch
    // below asks them whether they were named and then runs them.
    pelta::host::import::ImportCli importCli(app);
    pelta::host::dumps::ImportDumpsCli importDumpsCli(app);

    std::string demoOut = "pelta-out/demo";
    CLI::App* demo = app.add_subcommand("demo", "run every plugin on built-in sample captures");
    demo->add_option("--out", demoOut, "result folder")->capture_default_str();
    demo->add_option("--jpeg-quality", jpegQuality, qualityHelp)->capture_default_str()->check(CLI::Range(1, 100));
    demo->add_flag("--full-previews", fullPreviews, fullPreviewsHelp);
    // Taken from the plugin catalog, so `demo --plugin` accepts exactly the names that the catalog
    // lookup further down can find.
    std::vector<std::string> shortNames;
    for (const pelta::host::PluginReads& plugin : pelta::host::pluginCatalog()) shortNames.push_back(plugin.shortName);
    std::string demoPlugin;
    demo->add_option("--plugin", demoPlugin, "only this plugin's samples")->check(CLI::IsMember(shortNames));

    std::string resultDir;
    std::string ultraHdrOut;
    CLI::App* ultraHdr = app.add_subcommand("ultrahdr", "assemble the Ultra HDR JPEG of a finished gain-map result "
                                                        "folder again");
    ultraHdr->add_option("RESULT_DIR", resultDir, "result folder of a gain-map run (holds result.json)")->required();
    ultraHdr->add_option("--out", ultraHdrOut, "file to write (default RESULT_DIR/ultrahdr.jpg)");
    ultraHdr->add_option("--jpeg-quality", jpegQuality, "JPEG quality (1-100) of both images")
        ->capture_default_str()->check(CLI::Range(1, 100));

    pelta::host::SoakOptions soakOptions;
    // Kept as text while parsing and turned into an InjectedLeak value just before the soak
    // starts. The option's empty group keeps it out of the help.
    std::string leak = "none";
    CLI::App* soak = app.add_subcommand("soak", "many requests per plugin in one process; checks that heap, "
                                                "file descriptors and threads come back");
    soak->add_option("--requests", soakOptions.requests, "measured requests per plugin")->capture_default_str()
        ->check(CLI::Range(1, 100000000));
    soak->add_option("--warmup", soakOptions.warmup, "warm-up requests per plugin (default: a tenth of --requests, "
                                                     "at least 12)")->check(CLI::Range(0, 100000000));
    soak->add_option("--plugin", soakOptions.plugin, "only this plugin: idle, gainmap, deflicker, rawhdr-anchor");
    soak->add_option("--seed", soakOptions.seed, "seed of the request generator")->capture_default_str();
    soak->add_option("--max-object-requests", soakOptions.maxObjectRequests,
                     "most requests one long-lived plugin object gets")->capture_default_str()
        ->check(CLI::Range(1, 100000));
    // For the tests of the check itself: leaks one thing on purpose during the measured phase.
    soak->add_option("--leak-for-test", leak)->check(CLI::IsMember({"none", "heap", "fd", "thread"}))->group("");

    std::string pluginDir;
    CLI::App* plugins = app.add_subcommand("plugins", "list the plugin libraries beside pelta-host: provider name, "
                                                      "type, version, the properties and tags each reads");
    plugins->add_option("--dir", pluginDir, "look in this folder instead of pelta-host's own");
    // Separate from infoTimeout although the default is the same: each command shows and fills its
    // own variable.
    int loadTimeout = pelta::host::kDefaultLoadTimeoutSeconds;
    plugins->add_option("--timeout", loadTimeout, "seconds a library may take to load before it is stopped and "
                                                  "listed as an error")
        ->capture_default_str()->check(CLI::Range(1, 3600));

    std::string tagFilter;
    CLI::App* tags = app.add_subcommand("tags", "list every tag a capture can name: name, id, type, the plugins "
                                                "that read and write it");
    tags->add_option("FILTER", tagFilter, "only tags whose name, id or plugin contains this text (case ignored)");

    std::string reportDir;
    CLI::App* report = app.add_subcommand("report", "write DIR/report.html: one self-contained page of a result "
                                                    "folder or a corpus or demo folder, from its summary.json");
    report->add_option("DIR", reportDir, "folder holding summary.json (a result folder, or run's or demo's --out)")
        ->required();

    std::string previewsDir;
    CLI::App* previews = app.add_subcommand("previews", "write the previews a run with previews writes, for the result "
                                                      "folders of DIR that lack them (run --no-previews): only "
                                                      "missing ones, never over a file that is there");
    previews->add_option("DIR", previewsDir, "a result folder, or a corpus or demo folder (run's or demo's --out)")
        ->required();
    previews->add_flag("--full-previews", fullPreviews, fullPreviewsHelp);

    pelta::host::MergeOptions mergeOptions;
    CLI::App* merge = app.add_subcommand("merge", "join the N folders of `run --shard K/N` into the folder one run of "
                                                  "the whole corpus writes (its summary.json, table and exit code)");
    merge->add_option("SHARD_DIR", mergeOptions.shardDirs, "every shard's --out folder, each shard once, in any order")
        ->required();
    merge->add_option("--out", mergeOptions.outDir, "the merged folder (result folders hard-linked, else copied)")
        ->required();
    merge->add_flag("--report", mergeOptions.report,
                    "also write report.html (written anyway when a shard folder holds one)");

    // Added to the app itself and not to a command, so it belongs to the help of pelta-host as a
    // whole.
    app.footer(kEnvironmentHelp);

    try {
        app.parse(argc, argv);
    } catch (const CLI::ParseError& e) {
        // The parser reports --help as an exception too, with the exit code for success; app.exit
        // then prints the help text and gives the code to return.
        if (e.get_exit_code() == static_cast<int>(CLI::ExitCodes::Success)) return app.exit(e);  // --help
        std::fprintf(stderr, "pelta-host: %s\n", commandLineMistake(app, argc, argv, e).c_str());
        // The parser has exit codes of its own; they are replaced by the single code 2 that the
        // help text promises for a bad command line.
        return 2;
    }
    // These settings are made before any command starts. A command that does not have the preview
    // flags leaves both at false, which means previews are written, at reduced size.
    pelta::host::setProgressEnabled(!quiet);
    pelta::host::setFullSizePreviews(fullPreviews);
    pelta::host::setPreviewsWritten(!noPreviews);
    // Soak gets the user's choice separately because the general progress lines are switched off
    // before it runs, whether -q was given or not.
    soakOptions.showProgress = !quiet;
    try {
        // Done before these commands begin, so a properties file that is refused ends the call
        // before they have written anything.
        if (run->parsed() || demo->parsed() || importCli.parsed() || importDumpsCli.parsed()) warnAboutPropertiesFile();
        // The short name is translated here; `info` itself is given a full plugin name or a path.
        if (info->parsed()) return pelta::host::infoCommand(libraryForShortName(library), infoTimeout);
        if (plugins->parsed())
            return pelta::host::pluginsCommand(pluginDir.empty() ? pelta::host::hostBinaryDir() : pluginDir,
                                               loadTimeout);
        if (tags->parsed()) return pelta::host::tagsCommand(tagFilter);
        if (run->parsed()) {
            // With the error code, a path that does not exist is simply no folder. It then counts
            // as a single capture, and reading it is what reports the problem.
            std::error_code ec;
            // Only one capture file with none of the corpus options takes the short way. A folder
            // goes to the batch run even if it holds one capture, and so does "a.json --jobs 2". A
            // shardCount of 0 stands for "no --shard given", since a valid N is at least 1.
            const bool single = captures.size() == 1 && !std::filesystem::is_directory(captures[0], ec) &&
                                batch.goldenDir.empty() && batch.jobs == 1 && batch.shardCount == 0 && !batch.resume;
            if (single) {
                // Ctrl-C or a kill stops the plugin's process and removes the half-written folder.
                pelta::host::installInterruptHandlers();
                return pelta::host::runCommand(captures[0], runOut, jpegQuality);
            }
            // The default folder depends on the shard as well as on the captures, as both the
            // index and the count are passed along.
            batch.outDir = runOut.empty()
                               ? pelta::host::defaultCorpusOut(captures, batch.shardIndex, batch.shardCount)
                               : runOut;
            // The quality has a variable of its own because other commands share it, so it is
            // copied into the batch options only here.
            batch.jpegQuality = jpegQuality;
            // Ctrl-C or a kill stops the workers; finished captures stay, half-written ones go.
            pelta::host::installInterruptHandlers();
            return pelta::host::batchRunCommand(captures, batch);
        }
        // Installed before run() so that an interrupt during the import is already handled.
        if (importCli.parsed() || importDumpsCli.parsed()) pelta::host::installInterruptHandlers();
        if (importCli.parsed()) return importCli.run();
        if (importDumpsCli.parsed()) return importDumpsCli.run();
        if (demo->parsed()) {
            std::vector<pelta::host::Demo> demos = pelta::host::demoList();
            if (!demoPlugin.empty()) {
                // The lookup finds an entry here, because the option accepted only short names
                // taken from the same catalog. Samples are matched by library, since a demo names
                // its library and not the short name.
                const std::string library = pelta::host::findPluginReads(demoPlugin)->library;
                demos.erase(std::remove_if(demos.begin(), demos.end(),
                                           [&](const pelta::host::Demo& d) { return d.library != library; }),
                            demos.end());
            }
            return pelta::host::demoCommand(demos, demoOut, jpegQuality);
        }
        // An empty ultraHdrOut is passed on as it is and stands for the default file in the result
        // folder.
        if (ultraHdr->parsed()) return pelta::host::ultraHdrCommand(resultDir, ultraHdrOut, jpegQuality);
        // Ctrl-C or a kill lets the previews being written finish: none is left half-written.
        if (report->parsed() || previews->parsed()) pelta::host::installInterruptHandlers();
        if (report->parsed()) return pelta::host::report::reportCommand(reportDir);
        if (previews->parsed()) return pelta::host::previewsCommand(previewsDir);
        if (merge->parsed()) {
            // A cluster cancels a job with SIGTERM: the half-made merged folder goes.
            pelta::host::installInterruptHandlers();
            return pelta::host::mergeCommand(mergeOptions);
        }
        if (soak->parsed()) {
            // The option's check allows four words, so the last branch is reached for "none" only,
            // which is also the default.
            soakOptions.leak = leak == "heap"     ? pelta::host::InjectedLeak::Heap
                               : leak == "fd"     ? pelta::host::InjectedLeak::Fd
                               : leak == "thread" ? pelta::host::InjectedLeak::Thread
                                                  : pelta::host::InjectedLeak::None;
            pelta::host::restartWithExactHeapCounting(argv);
            // Overrides what was set after parsing; soakOptions.showProgress still carries the
            // user's choice.
            pelta::host::setProgressEnabled(false);  // one line per plugin is enough
            return pelta::host::soakCommand(pelta::host::soakPlugins(), soakOptions);
        }
    } catch (const pelta::host::PluginCrash& e) {
        // The plugin's process died; pelta-host reports it and what the plugin said last.
        std::fprintf(stderr, "pelta-host: %s\n", e.what());
        // The log lines come from the exception itself, so they can be shown although the process
        // that wrote them has ended. An empty log gets its own line, so that silence is not
        // mistaken for lost output.
        if (e.lastLog().empty()) std::fprintf(stderr, "  (the plugin logged nothing)\n");
        else std::fprintf(stderr, "  the plugin's last log lines:\n");
        for (const std::string& line : e.lastLog()) std::fprintf(stderr, "  %s\n", line.c_str());
        return 4;
    } catch (const pelta::host::Interrupted& e) {
        std::fprintf(stderr, "pelta-host: %s\n", e.what());
        // The code comes from the exception because it depends on the signal: 130 for SIGINT, 143
        // for SIGTERM.
        return e.exitCode();
    } catch (const pelta::host::HostError& e) {
        std::fprintf(stderr, "pelta-host: %s\n", e.what());
        // Bad input and a bad command line share this code. The message already names the file and
        // the field where there is one.
        return 2;
    } catch (const std::exception& e) {
        // Takes in whatever else derives from std::exception, such as a file system error or a
        // failed allocation. It has to stay behind the more specific handlers, as the first one
        // that matches is used.
        std::fprintf(stderr, "pelta-host: %s\n", e.what());
        return 2;
    }
    // Reached only when no branch above matched; a command line without a command has already been
    // turned away by require_subcommand.
    return 1;
}

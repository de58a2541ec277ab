// `pelta-host report` as a user runs it: the page of the demo's output opened in a real headless
// browser (every picture loads, nothing fails, nothing comes from elsewhere) and its charts held
// against summary.json and result.json; hostile summary files shown as text or refused.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <map>
#include <set>
#include <sstream>
#include <string>
#include <utility>
#include <vector>

#include <sys/stat.h>

#include <nlohmann/json.hpp>

#include "host_fixtures.h"
#include "host_process.h"

namespace pelta::test {
namespace {

// Drives the host program through its command line in temporary folders and judges it by exit
// code, error text, the files it leaves and the page it writes. A page is checked in two steps:
// first as text, then, where chromium is installed, by opening a copy with an added script that
// dumps the loaded pictures and chart attributes as JSON. The check helpers take that JSON and
// compare it number by number with the report's input files. The tests of real output share one
// demo run, and each puts its further runs in subfolders of its own beside it. The tests of
// hand-written input build a small folder and expect either escaped text or a refusal with exit
// code 2.
constexpr const char* kChromium = "/usr/bin/chromium";

// Put at the start of <head> of a copy of the page (the page itself has no script): records every
// script error and every resource that fails to load, and once the page has loaded writes what
// the browser made of it into the DOM for --dump-dom: each <img> and whether it decoded, and the
// data attributes of every chart and of each bar or line in it.
constexpr const char* kVerdictScript = R"(<script>
(function () {
  var problems = [];
  window.addEventListener('error', function (e) {
    var t = e.target;
    if (t && t !== window && t.getAttribute)
      problems.push('failed to load: ' + (t.getAttribute('src') || t.getAttribute('href') || t.tagName));
    else
      problems.push('script error: ' + e.message);
  }, true);
  window.addEventListener('unhandledrejection', function (e) { problems.push('rejection: ' + e.reason); });
  window.addEventListener('load', function () {
    var images = [];
    for (var i = 0; i < document.images.length; i++) {
      var img = document.images[i], section = img.closest('section');
      images.push({src: img.getAttribute('src'), loaded: img.complete && img.naturalWidth > 0,
                   capture: section ? section.dataset.capture : null});
    }
    var charts = [];
    document.querySelectorAll('svg[data-chart]').forEach(function (svg) {
      var section = svg.closest('section');
      var chart = {capture: section ? section.dataset.capture : null, attrs: Object.assign({}, svg.dataset), marks: []};
      svg.querySelectorAll('[data-value], [data-values]').forEach(function (el) {
        var m = Object.assign({}, el.dataset);
        m.tag = el.tagName.toLowerCase();
        if (!m.series && el.parentNode.dataset) m.series = el.parentNode.dataset.series;
        if (m.tag === 'rect') m.height = el.getAttribute('height');
        if (m.tag === 'polyline') m.points = el.getAttribute('points');
        var title = el.querySelector('title');
        m.title = title ? title.textContent : null;
        chart.marks.push(m);
      });
      charts.push(chart);
    });
    var out = document.createElement('pre');
    out.id = 'pelta-verdict';
    out.textContent = JSON.stringify({problems: problems, images: images, charts: charts});
    document.body.appendChild(out);
  });
})();
</script>
)";

// An empty `failure` means that `verdict` was read and parsed, so callers test `failure` before
// they touch `verdict`. Console lines are collected before the verdict is looked for, so they are
// filled in even when the verdict turns out to be absent, but not when the page had no <head> and
// the browser was not started.
struct BrowserVerdict {
    json verdict;             // what the script above wrote
    std::string consoleLines; // console messages chromium logged (CSP violations among them)
    std::string failure;      // why there is no verdict
};

// Undoes the escaping chromium applies when it prints the DOM, so that the JSON in the <pre> can
// be parsed. It goes through the text once and does not look again at what it has written:
// "&amp;lt;" gives "&" for the first five characters, then copies "lt;", which leaves "&lt;" as
// the page's text had it.
std::string unescapeText(const std::string& text) {
    std::string out;
    for (size_t i = 0; i < text.size(); ++i) {
        if (text[i] != '&') {
            out += text[i];
            continue;
        }
        // A non-breaking space comes back as a plain space, so the two can no longer be told apart
        // in the verdict.
        static const std::pair<const char*, char> kEntities[] = {{"&amp;", '&'}, {"&lt;", '<'}, {"&gt;", '>'},
                                                                 {"&quot;", '"'}, {"&nbsp;", ' '}};
        bool known = false;
        for (const auto& [entity, c] : kEntities) {
            if (text.compare(i, std::strlen(entity), entity) == 0) {
                out += c;
                // Stops on the entity's last character, because the loop's own increment steps
                // past it. For "&lt;" at index 10, i becomes 13 and the next round reads index 14.
                i += std::strlen(entity) - 1;
                known = true;
                break;
            }
        }
        // An ampersand that starts none of the listed entities is kept as it is, and the
        // characters after it are copied by the following rounds.
        if (!known) out += '&';
    }
    return out;
}

// Opens a copy of `page` (in its own folder, so relative pictures resolve the same) in headless
// chromium and reads back the verdict.
BrowserVerdict openInBrowser(const std::string& page, const TempDir& scratch) {
    BrowserVerdict result;
    std::string html = readFile(page);
    const size_t head = html.find("<head>");
    if (head == std::string::npos) {
        result.failure = "no <head> in the page";
        return result;
    }
    // 6 is the length of "<head>". The script has to come before everything else in the head: its
    // error listener must be registered before the parser reaches the first picture, or an early
    // failure would go unrecorded. It listens in the capture phase because load errors of
    // resources do not bubble up to the window.
    html.insert(head + 6, kVerdictScript);
    // The copy must lie beside the page, since the page's "./" links resolve against the folder of
    // the document that is opened. The original page is left as the report wrote it.
    const std::string copy = (fs::path(page).parent_path() / "report-verdict-copy.html").string();
    writeFile(copy, html);
    // `timeout` ends a browser that hangs, which then shows as a non-zero exit code. The profile
    // goes into the scratch folder, so no settings of the user take part and nothing is added to
    // the report's folder. Logging to stderr is what makes console messages available to the
    // filter below, while --dump-dom puts the final DOM on stdout.
    const HostRun run = runProgram({"/usr/bin/timeout", "60", kChromium, "--headless", "--no-sandbox", "--disable-gpu",
                                    "--no-first-run", "--user-data-dir=" + (scratch / "chromium-profile"),
                                    "--virtual-time-budget=5000", "--enable-logging=stderr", "--v=0", "--dump-dom",
                                    "file://" + copy},
                                   scratch.path());
    // Done before the result is examined, so that the early return for a missing verdict does not
    // leave the copy in the report's folder.
    fs::remove(copy);
    std::istringstream err(run.err);
    for (std::string line; std::getline(err, line);)
        if (line.find(":CONSOLE") != std::string::npos) result.consoleLines += line + "\n";
    // Must match the element the script creates, attribute for attribute. The script's own source
    // is in the dump too, but it sets the id in a separate statement, so this search does not stop
    // at it.
    const std::string open = "<pre id=\"pelta-verdict\">";
    const size_t start = run.out.find(open);
    // If the opening tag is missing, `end` becomes npos as well, so the one test of `end` below
    // covers both cases. The first "</pre>" after the start is the right one because a "<" inside
    // the JSON is printed as "&lt;".
    const size_t end = start == std::string::npos ? start : run.out.find("</pre>", start);
    if (run.exitCode != 0 || end == std::string::npos) {
        // Both streams are cut, as a dumped page with its charts would bury the message. The start
        // of each is kept.
        result.failure = "chromium exit " + std::to_string(run.exitCode) + ", no verdict in its DOM:\n" +
                         run.out.substr(0, 2000) + "\n" + run.err.substr(0, 4000);
        return result;
    }
    result.verdict = json::parse(unescapeText(run.out.substr(start + open.size(), end - start - open.size())));
    return result;
}

// Splits at runs of whitespace, so leading, trailing and repeated blanks yield no empty words, and
// an empty text yields an empty list.
std::vector<std::string> words(const std::string& text) {
    std::istringstream in(text);
    std::vector<std::string> out;
    for (std::string w; in >> w;) out.push_back(w);
    return out;
}

// The chart's text for a figure must read back to exactly the file's number (null for null).
void expectSameNumbers(const std::string& tokens, const json& values, const std::string& what) {
    // The length is asserted first because the loop indexes both lists by the same i. An ASSERT
    // here leaves this helper alone: the test is marked as failed, but its caller carries on with
    // the next statement.
    const std::vector<std::string> got = words(tokens);
    ASSERT_EQ(got.size(), values.size()) << what << ": " << tokens;
    for (size_t i = 0; i < values.size(); ++i) {
        if (values[i].is_null()) {
            EXPECT_EQ(got[i], "null") << what << "[" << i << "]";
        } else {
            // Compares doubles for equality, with no tolerance, so the page has to print enough
            // digits to get the same double back. A value of 0.1 + 0.2 printed as "0.3" would fail
            // here, while "0.30000000000000004" passes.
            EXPECT_EQ(std::strtod(got[i].c_str(), nullptr), values[i].get<double>()) << what << "[" << i << "]: " << got[i];
        }
    }
}

// Gives a pointer into `verdict`, valid as long as that object lives unchanged, or null if there
// is no such chart, which callers assert before use. A chart outside a section has a null capture,
// and so it matches no name.
const json* findChart(const json& verdict, const std::string& chart, const std::string& capture) {
    for (const json& c : verdict["charts"])
        if (c["attrs"].value("chart", "") == chart && c["capture"] == capture) return &c;
    return nullptr;
}

// The bars of `series` in a bar chart, by their category (frame or bin).
std::map<size_t, const json*> bars(const json& chart, const std::string& series, const char* key = "frame") {
    // The values point into `chart`, which must outlive the map. An empty `series` accepts the
    // rectangles of every series, as the histogram needs, and `key` names the data attribute that
    // holds the category. That attribute must be present and start with a number. Two bars with
    // the same category share one entry, and the later one stays.
    std::map<size_t, const json*> out;
    for (const json& m : chart["marks"])
        if (m["tag"] == "rect" && (series.empty() || m.value("series", "") == series))
            out[std::stoul(m[key].get<std::string>())] = &m;
    return out;
}

// Each drawn bar is as tall as its value on one scale for the chart: height / |value| is the
// same for every bar (the tallest bar sets it, so that rounding to 0.01 stays within 0.01).
void expectHeightsProportional(const std::vector<std::pair<double, double>>& valueAndHeight, const std::string& what) {
    // Finds the scale from the bar with the largest magnitude. With values 4 and -1 drawn 80 and
    // 20 high, the scale is 80 / 4 = 20, and the bar for -1 is expected to be 1 * 20 = 20 high.
    // The sign does not matter for the height.
    double scale = 0, largest = 0;
    for (const auto& [value, height] : valueAndHeight)
        if (std::fabs(value) > largest) {
            largest = std::fabs(value);
            scale = height / largest;
        }
    // Also fails for an empty list and for values that are all zero, because the scale then stays
    // 0. A series passed in here therefore needs at least one non-zero value with a visible bar.
    ASSERT_GT(scale, 0) << what << ": no bar with a height";
    for (const auto& [value, height] : valueAndHeight)
        EXPECT_NEAR(height, std::fabs(value) * scale, 0.011) << what << ": value " << value;
}

// Checks a series twice: the list of values on its <g> group, then the single bars, each by its
// value, its title and its height. The second part is needed because a correct list says nothing
// about what was drawn.
void checkBarSeries(const json& chart, const std::string& series, const json& values, const std::string& what) {
    const json* group = nullptr;
    for (const json& m : chart["marks"])
        if (m["tag"] == "g" && m.value("series", "") == series) group = &m;
    // Asserted because `group` is dereferenced next. The group appears among the marks because the
    // script collects elements with a data-values attribute as well as the bars with data-value.
    ASSERT_NE(group, nullptr) << what << ": no series " << series;
    expectSameNumbers((*group)["values"], values, what + " " + series);
    const std::map<size_t, const json*> drawn = bars(chart, series);
    std::vector<std::pair<double, double>> heights;
    for (size_t i = 0; i < values.size(); ++i) {
        // Null and zero are told apart: a frame whose value is null must have no bar, while a
        // frame with value 0 must still have one, even if its height is 0. Null frames are also
        // left out of the height check.
        if (values[i].is_null()) {
            EXPECT_EQ(drawn.count(i), 0u) << what << " " << series << ": a bar for a frame without a value";
            continue;
        }
        ASSERT_EQ(drawn.count(i), 1u) << what << " " << series << ": no bar for frame " << i;
        const json& bar = *drawn.at(i);
        EXPECT_EQ(std::strtod(bar["value"].get<std::string>().c_str(), nullptr), values[i].get<double>());
        EXPECT_NE(bar["title"].get<std::string>().find("frame " + std::to_string(i)), std::string::npos) << bar["title"];
        // The height is the attribute chromium reports for the rectangle, kept as text by the
        // script and turned into a number here.
        heights.emplace_back(values[i].get<double>(), std::stod(bar["height"].get<std::string>()));
    }
    expectHeightsProportional(heights, what + " " + series);
}

// Every y coordinate of every line is one linear function of its value: the frames share one
// scale (rounding of the coordinates to 0.01 allowed).
void checkSharedYScale(const std::vector<std::pair<double, double>>& valueAndY, const std::string& what) {
    // Takes the points with the smallest and the largest value as the ends of the line that the
    // others must lie on. The list must not be empty, since both iterators are dereferenced at
    // once. The two values must also differ, or the slope would divide by zero.
    auto low = std::min_element(valueAndY.begin(), valueAndY.end());
    auto high = std::max_element(valueAndY.begin(), valueAndY.end());
    ASSERT_LT(low->first, high->first) << what << ": the profiles are flat";
    // With value 10 at y 90 and value 20 at y 40 the slope is (40 - 90) / (20 - 10) = -5, so value
    // 12 is expected at 90 + 2 * -5 = 80. The slope is negative for a chart that is the right way
    // up, because y grows downwards in SVG.
    const double slope = (high->second - low->second) / (high->first - low->first);
    EXPECT_LT(slope, 0) << what << ": larger means should be drawn higher";
    for (const auto& [value, y] : valueAndY)
        ASSERT_NEAR(y, low->second + (value - low->first) * slope, 0.011) << what << ": value " << value;
}

void checkRowProfiles(const json& chart, const json& profiles, const std::string& what) {
    // Data attributes arrive as strings, so the numbers are compared as text. The browser turns
    // data-bin-rows into the key binRows.
    EXPECT_EQ(chart["attrs"]["frames"], std::to_string(profiles["before"].size())) << what;
    EXPECT_EQ(chart["attrs"]["binRows"], profiles["bin_rows"].dump()) << what;
    // Filled from both sides before it is checked. Checking "before" and "after" separately would
    // let each have a scale of its own, and the two pictures could then not be compared by eye.
    std::vector<std::pair<double, double>> valueAndY;
    for (const char* side : {"before", "after"}) {
        const json& frames = profiles[side];
        std::map<size_t, const json*> lines;
        for (const json& m : chart["marks"])
            if (m["tag"] == "polyline" && m["series"] == side) lines[std::stoul(m["frame"].get<std::string>())] = &m;
        // Together with the lookup of each index below, this shows that the lines are numbered
        // from 0 to the last frame with no gap and no extra number.
        ASSERT_EQ(lines.size(), frames.size()) << what << " " << side << ": one line per frame of result.json";
        for (size_t f = 0; f < frames.size(); ++f) {
            ASSERT_EQ(lines.count(f), 1u) << what << " " << side << " frame " << f;
            const json& line = *lines.at(f);
            expectSameNumbers(line["values"], frames[f], what + " " + side + " frame " + std::to_string(f));
            // Holds the numbers without the nulls, because a missing value has a "null" token in
            // the line's values but no point in its drawing. A frame of [0.5, null, 0.7] has three
            // tokens and two points.
            std::vector<double> values;
            for (const json& v : frames[f])
                if (v.is_number()) values.push_back(v.get<double>());
            const std::vector<std::string> points = words(line["points"]);
            ASSERT_EQ(points.size(), values.size()) << what << " " << side << " frame " << f;
            // A point is written "x,y", and the part after the comma is taken: "12.5,40.25" gives
            // 40.25. The order of points must follow the order of the remaining values for the
            // pairs to be right.
            for (size_t i = 0; i < points.size(); ++i)
                valueAndY.emplace_back(values[i], std::stod(points[i].substr(points[i].find(',') + 1)));
        }
    }
    checkSharedYScale(valueAndY, what);
}

// Every file the page links to, from its src and href attributes.
std::vector<std::string> linkedNames(const std::string& html) {
    // The blank at the start of each search text keeps attributes such as data-src from matching.
    // The names come back as the HTML spells them, still percent-encoded, with the src values
    // ahead of the href values.
    std::vector<std::string> names;
    for (const char* attribute : {" src=\"", " href=\""}) {
        for (size_t at = html.find(attribute); at != std::string::npos; at = html.find(attribute, at + 1)) {
            const size_t start = at + std::strlen(attribute);
            names.push_back(html.substr(start, html.find('"', start) - start));
        }
    }
    return names;
}

// Gives relative paths, with a slash after directories, so that two listings can be compared as
// sets. Names are compared this way, not contents. The iterator does not descend into symbolic
// links: a linked directory is listed with its slash, but what it holds is not.
std::set<std::string> filesBelow(const std::string& dir) {
    std::set<std::string> files;
    for (const auto& entry : fs::recursive_directory_iterator(dir))
        files.insert(entry.path().lexically_relative(dir).string() + (entry.is_directory() ? "/" : ""));
    return files;
}

bool chromiumInstalled() { return fs::exists(kChromium); }

// The demo runs once: it is the slowest step here.
class ReportOfDemo : public ::testing::Test {
protected:
    // Does not check the exit code. Each test of the suite asserts it first, so that a failed demo
    // is reported with its error output instead of as missing files later on.
    static void SetUpTestSuite() {
        sDir = new TempDir;
        sDemo = new HostRun(runHost({"-q", "demo", "--out", *sDir / "demo"}, sDir->path()));
    }
    static void TearDownTestSuite() {
        delete sDemo;
        delete sDir;
    }
    // Shared by the tests of the suite, which therefore use different subfolder names: demo,
    // golden, fresh, kept and everything.
    static TempDir* sDir;
    static HostRun* sDemo;
};
TempDir* ReportOfDemo::sDir = nullptr;
HostRun* ReportOfDemo::sDemo = nullptr;

TEST_F(ReportOfDemo, PageLoadsInABrowserAndItsChartsCarryTheSummarysFigures) {
    ASSERT_EQ(sDemo->exitCode, 0) << sDemo->err;
    const std::string demo = *sDir / "demo";
    const std::set<std::string> before = filesBelow(demo);
    const HostRun report = runHost({"report", demo}, sDir->path());
    ASSERT_EQ(report.exitCode, 0) << report.err;
    const std::string page = demo + "/report.html";
    // The page is the only file the report writes: previews are linked, not made again.
    std::set<std::string> after = filesBelow(demo);
    // An erase count of 1 shows that the page was written. With it taken out, the listing must
    // equal the one made before the report ran.
    EXPECT_EQ(after.erase("report.html"), 1u);
    EXPECT_EQ(after, before);

    const std::string html = readFile(page);
    // "//" also catches addresses without a scheme, which a browser would complete with the page's
    // own. The ban covers the whole text, namespace declarations included, which SVG inside HTML
    // does not need.
    for (const char* external : {"http:", "https:", "//"})
        EXPECT_EQ(html.find(external), std::string::npos) << "the page names \"" << external << "\"";
    EXPECT_EQ(html.find("<script"), std::string::npos) << "the page needs no script";
    EXPECT_EQ(html.find("<link"), std::string::npos) << "no style sheet from elsewhere";
    // A link either jumps to a capture on the page or names an existing regular file below the
    // folder. The name is decoded before the lookup because the page holds it in URL form, while
    // the disk holds the plain name.
    for (const std::string& url : linkedNames(html)) {
        if (url.rfind("#capture-", 0) == 0) continue;
        ASSERT_EQ(url.rfind("./", 0), 0u) << url;
        EXPECT_TRUE(fs::is_regular_file(demo + "/" + percentDecoded(url.substr(2)))) << url;
    }

    const json summary = json::parse(readFile(demo + "/summary.json"));
    // Placed after the checks that need no browser, so these still run on a machine without
    // chromium.
    if (!chromiumInstalled())
        GTEST_SKIP() << kChromium << " is not installed (Debian's chromium package; scripts/setup.sh installs it "
                     << "natively, it is not there for this stage): the page was checked as text only";
    const BrowserVerdict browser = openInBrowser(page, *sDir);
    ASSERT_TRUE(browser.failure.empty()) << browser.failure;
    const json& verdict = browser.verdict;
    EXPECT_EQ(browser.consoleLines, "") << "the browser logged messages for the page";
    EXPECT_EQ(verdict["problems"], json::array()) << verdict["problems"].dump(1);

    // Counted in the original HTML and compared with the browser's own list, so a picture lost in
    // parsing is noticed. The count must not be zero, or the loop over the pictures would pass
    // without having checked one.
    size_t imgTags = 0;
    for (size_t at = html.find("<img "); at != std::string::npos; at = html.find("<img ", at + 1)) ++imgTags;
    ASSERT_GT(imgTags, 0u);
    EXPECT_EQ(verdict["images"].size(), imgTags);
    for (const json& image : verdict["images"]) EXPECT_TRUE(image["loaded"].get<bool>()) << image["src"];

    // Collects the kinds that were met, because the checks below sit in branches. The comparison
    // with the full set after the loop fails if the demo stops producing a kind and its branch is
    // silently skipped.
    std::set<std::string> kinds;
    for (const json& capture : summary["captures"]) {
        const std::string name = capture["name"];
        const std::string kind = capture["kind"];
        const json& decision = capture["decision"];
        kinds.insert(kind);
        SCOPED_TRACE(name);
        if (kind == "deflicker") {
            const json* banding = findChart(verdict, "banding", name);
            ASSERT_NE(banding, nullptr);
            checkBarSeries(*banding, "before", decision["banding_before"], "banding");
            checkBarSeries(*banding, "after", decision["banding_after"], "banding");
            // The row profiles are in the capture's result.json, unlike the banding figures, which
            // are taken from summary.json.
            const json result = json::parse(readFile(demo + "/" + capture["folder"].get<std::string>() + "/result.json"));
            const json* profiles = findChart(verdict, "row-profiles", name);
            ASSERT_NE(profiles, nullptr);
            // Keeps a capture without frames from passing as a chart with nothing to compare.
            ASSERT_FALSE(result["analysis"]["row_profiles"]["before"].empty());
            checkRowProfiles(*profiles, result["analysis"]["row_profiles"], "row profiles");
            size_t beforePictures = 0;
            for (const json& image : verdict["images"])
                beforePictures += image["capture"] == name && image["src"].get<std::string>().find("_before.png") != std::string::npos;
            // Counts the entries that are exactly true, so a null entry does not ask for a
            // picture.
            size_t changed = 0;
            for (const json& c : decision["changed"]) changed += c == true;
            EXPECT_EQ(beforePictures, changed) << "a before picture beside each frame the plugin changed";
        }
        if (kind == "rawhdr-anchor") {
            const json* scores = findChart(verdict, "anchor-scores", name);
            ASSERT_NE(scores, nullptr);
            checkBarSeries(*scores, "score", decision["scores"], "scores");
            ASSERT_TRUE(decision["anchor"].is_number_integer());
            EXPECT_EQ((*scores)["attrs"]["marked"], decision["anchor"].dump());
            // Both the chart's marked attribute and the highlighted bar must point to the anchor.
            // The count of 1 rules out a chart with no highlighted bar as well as one with
            // several.
            size_t chosen = 0;
            for (const auto& [frame, bar] : bars(*scores, "score"))
                if (bar->value("chosen", "") == "true") {
                    ++chosen;
                    EXPECT_EQ(frame, decision["anchor"].get<size_t>());
                }
            EXPECT_EQ(chosen, 1u);
            // A lower bound, so the capture may show further pictures beside those of the scored
            // frames.
            size_t thumbnails = 0;
            for (const json& image : verdict["images"]) thumbnails += image["capture"] == name;
            EXPECT_GE(thumbnails, decision["scores"].size()) << "a thumbnail per frame";
        }
        if (kind == "gainmap") {
            const json& histogram = decision["boost_histogram"];
            ASSERT_TRUE(histogram.is_object());
            const json* chart = findChart(verdict, "boost-histogram", name);
            ASSERT_NE(chart, nullptr);
            ASSERT_EQ(histogram["counts"].size(), 32u);
            expectSameNumbers((*chart)["attrs"]["counts"], histogram["counts"], "counts");
            expectSameNumbers((*chart)["attrs"]["edges"], histogram["log2_edges"], "edges");
            // The empty series name takes every rectangle of the chart, since the histogram is
            // looked up by bin and not by frame.
            const std::map<size_t, const json*> bins = bars(*chart, "", "bin");
            ASSERT_EQ(bins.size(), 32u);
            std::vector<std::pair<double, double>> heights;
            for (size_t i = 0; i < 32; ++i) {
                EXPECT_EQ(std::strtod((*bins.at(i))["value"].get<std::string>().c_str(), nullptr),
                          histogram["counts"][i].get<double>());
                heights.emplace_back(histogram["counts"][i].get<double>(), std::stod((*bins.at(i))["height"].get<std::string>()));
            }
            expectHeightsProportional(heights, "histogram");
            // The JPEG is optional per capture: it must be shown once where the file exists and
            // not at all where it does not. The check for gainmap-ratio after the loop makes sure
            // that at least one capture has the file.
            const bool hasJpeg = fs::exists(demo + "/" + capture["folder"].get<std::string>() + "/ultrahdr.jpg");
            size_t jpegs = 0;
            for (const json& image : verdict["images"])
                jpegs += image["capture"] == name && image["src"] == "./" + capture["folder"].get<std::string>() + "/ultrahdr.jpg";
            EXPECT_EQ(jpegs, hasJpeg ? 1u : 0u);
        }
    }
    EXPECT_EQ(kinds, (std::set<std::string>{"idle", "gainmap", "deflicker", "rawhdr-anchor"}));
    EXPECT_TRUE(fs::exists(demo + "/gainmap-ratio/ultrahdr.jpg"));

    // A page the report wrote is replaced by the next report.
    const HostRun again = runHost({"-q", "report", demo}, sDir->path());
    EXPECT_EQ(again.exitCode, 0) << again.err;
}

// After --compare: the heat map of a buffer that differs is shown, with the figures of summary.json.
TEST_F(ReportOfDemo, ComparisonShowsTheDiffMapAndFigures) {
    ASSERT_EQ(sDemo->exitCode, 0) << sDemo->err;
    const std::string demo = *sDir / "demo";
    const std::string golden = *sDir / "golden";
    fs::create_directories(golden);
    fs::copy(demo + "/idle", golden + "/idle", fs::copy_options::recursive);
    std::string output = readFile(golden + "/idle/out_0_0.raw");
    // XOR with a non-zero value changes a byte whatever it held, so exactly the 50 bytes at
    // offsets 1000 to 1049 differ. The golden copy is altered rather than the demo's folder, which
    // the other tests also use.
    for (size_t i = 1000; i < 1050; ++i) output[i] = static_cast<char>(output[i] ^ 0x55);
    writeFile(golden + "/idle/out_0_0.raw", output);
    const std::string fresh = *sDir / "fresh";
    const HostRun run = runHost({"-q", "run", demo + "/idle/capture.json", "--out", fresh, "--compare", golden}, sDir->path());
    // A run that differs from golden ends with 1, whereas the refused inputs further down end with
    // 2.
    ASSERT_EQ(run.exitCode, 1) << run.out << run.err;
    const HostRun report = runHost({"-q", "report", fresh}, sDir->path());
    ASSERT_EQ(report.exitCode, 0) << report.err;

    const json summary = json::parse(readFile(fresh + "/summary.json"));
    ASSERT_EQ(summary["captures"].size(), 1u);
    const json& compare = summary["captures"][0]["compare"];
    const std::string folder = summary["captures"][0]["folder"];
    const std::string html = readFile(fresh + "/report.html");
    size_t identical = 0, maps = 0;
    for (const json& b : compare["buffers"]) {
        identical += b["identical"] == true;
        // Buffers without a heat map are still counted as identical or not, but have no picture or
        // box to look for. Since one golden file was altered, one map is expected in the end.
        if (!b["diff"].is_string()) continue;
        ++maps;
        const std::string picture = folder + "/" + b["diff"].get<std::string>();
        EXPECT_TRUE(fs::is_regular_file(fresh + "/" + picture));
        EXPECT_NE(html.find("<img src=\"./" + picture + "\""), std::string::npos) << picture;
        // The four numbers appear in one table cell, the first pair joined by a comma and the
        // second by an x: [8, 2, 40, 1] is shown as "8,2 40x1".
        const json& box = b["bbox"];
        EXPECT_NE(html.find("<td>" + box[0].dump() + "," + box[1].dump() + " " + box[2].dump() + "x" + box[3].dump() + "</td>"),
                  std::string::npos);
    }
    EXPECT_EQ(maps, 1u) << compare.dump();
    EXPECT_NE(html.find("<p>" + std::to_string(identical) + " of " + std::to_string(compare["buffers"].size()) +
                        " buffers identical</p>"),
              std::string::npos);
}

// The pictures a page shows, in order.
std::vector<std::string> pagePictures(const std::string& page) {
    // Finds the <img> tags that have src as their first attribute. Order and repeats are kept, so
    // comparing two lists compares the sequence of pictures on the two pages.
    std::vector<std::string> out;
    const std::string open = "<img src=\"";
    for (size_t at = page.find(open); at != std::string::npos; at = page.find(open, at + 1)) {
        const size_t from = at + open.size();
        out.push_back(page.substr(from, page.find('"', from) - from));
    }
    return out;
}

// A run given --keep changed lists each buffer identical to golden as "file": null with the golden
// file it matched; its page is made all the same and shows the pictures of the folder that kept
// every buffer (the previews of a dropped buffer stay in the folder).
TEST_F(ReportOfDemo, FolderOfAKeepChangedRunHasItsPage) {
    ASSERT_EQ(sDemo->exitCode, 0) << sDemo->err;
    const std::string demo = *sDir / "demo";
    const std::string kept = *sDir / "kept";
    // The demo's captures are run again and compared with the demo's own output, so the buffers
    // are expected to match and the exit code to be 0. Matching buffers are the ones that --keep
    // changed drops.
    const HostRun run = runHost({"-q", "run", demo, "--out", kept, "--compare", demo, "--keep", "changed"}, sDir->path());
    ASSERT_EQ(run.exitCode, 0) << run.out << run.err;
    size_t notKept = 0;
    const json summary = json::parse(readFile(kept + "/summary.json"));
    for (const json& capture : summary["captures"]) {
        const std::string folder = capture["folder"];
        const json result = json::parse(readFile(kept + "/" + folder + "/result.json"));
        // Kept in a named variable because items() refers to the object it was called on, and a
        // temporary would be gone while the loop still runs.
        const json inputs = result.value("inputs", json::object());
        for (const auto& [port, buffers] : inputs.items())
            for (const json& buffer : buffers) notKept += buffer.is_object() && buffer.value("file", json()).is_null();
    }
    ASSERT_GT(notKept, 0u) << "no buffer was dropped: nothing is tested";

    const HostRun report = runHost({"-q", "report", kept}, sDir->path());
    ASSERT_EQ(report.exitCode, 0) << report.err;
    // The reference is a run of the same captures that drops nothing. Its page must show the same
    // pictures in the same order as the page of the reduced folder.
    const std::string everything = *sDir / "everything";
    ASSERT_EQ(runHost({"-q", "run", demo, "--out", everything}, sDir->path()).exitCode, 0);
    ASSERT_EQ(runHost({"-q", "report", everything}, sDir->path()).exitCode, 0);
    const std::vector<std::string> shown = pagePictures(readFile(kept + "/report.html"));
    EXPECT_GT(shown.size(), notKept);
    EXPECT_EQ(shown, pagePictures(readFile(everything + "/report.html")));
}

// A folder of hand-written files: summary.json (and result.json in `folder` when given).
struct Fixture {
    // The defaults let the tests write short braces: {} is a folder without files, one text is a
    // summary alone, and three texts add a result.json in the named folder.
    Fixture(std::string summaryText = "", std::string resultFolder = ".", std::string resultText = "")
        : summary(std::move(summaryText)), folder(std::move(resultFolder)), result(std::move(resultText)) {}
    std::string summary;  // its text; empty: no summary.json
    std::string folder;   // where result.json goes
    std::string result;   // its text; empty: none
};

// An empty text stands for no file, so an empty file cannot be made this way.
void writeFixture(const std::string& dir, const Fixture& f) {
    fs::create_directories(dir);
    if (!f.summary.empty()) writeFile(dir + "/summary.json", f.summary);
    if (!f.result.empty()) {
        fs::create_directories(dir + "/" + f.folder);
        writeFile(dir + "/" + f.folder + "/result.json", f.result);
    }
}

// `fields` is pasted behind the last member, so it must be empty or start with a comma. With an
// empty text this is a summary the report accepts, which lets a test break one other thing at a
// time.
std::string oneCapture(const std::string& fields) {
    return R"({"schema": "pelta-host summary 1", "command": "run", "captures": [{"name": "cap", "folder": ".", )"
           R"("plugin": "p", "kind": "idle", "status": 0, "exit": 0, "error": null, "request_ms": 1.5, "line": "ok", )"
           R"("decision": null)" + fields + "}]}";
}

TEST(ReportHostileInput, TextFromTheFilesShowsAsText) {
    TempDir dir;
    const std::string name = "<script>alert(1)</script><img src=x onerror=alert(2)>";
    // Edited as a JSON object and dumped again, so that the quotes and slashes in the markup are
    // escaped for JSON and the file itself stays well formed. What is tested is the text, not the
    // parser.
    json summary = json::parse(oneCapture(""));
    json& capture = summary["captures"][0];
    capture["name"] = name;
    capture["line"] = "</code><b>bold</b>";
    capture["decision"] = {{"<i>key</i>", "<u>value</u>"}};
    capture["compare"] = {{"golden", "g/<x>"}, {"within_tolerance", false}, {"problem", nullptr}, {"status", nullptr},
                          {"buffers", json::array()}, {"results", json::array()},
                          {"tags", {{{"file", "out_0_0.raw"}, {"tag", "<t>"}, {"old", "<old>"}, {"new", 0.1 + 0.2}}}}};
    writeFile(dir / "summary.json", summary.dump());
    writeFile(dir / "result.json", R"({"inputs": {"0": [{"file": "in_0_0.raw", "preview": "in_0_0.png"}]},
        "log": ["E Plugin: <script>x</script> & more"]})");
    const HostRun run = runHost({"-q", "report", dir.path()}, dir.path());
    ASSERT_EQ(run.exitCode, 0) << run.err;
    const std::string html = readFile(dir / "report.html");
    // The raw markup must be absent, and the checks after this loop look for the escaped form.
    // Both are needed: a page that simply dropped the text would pass the first check.
    for (const char* markup : {"<script", "<img src=x", "<b>", "<i>", "<u>", "<t>", "<old>", "<x>"})
        EXPECT_EQ(html.find(markup), std::string::npos) << markup;
    EXPECT_NE(html.find("<h2>&lt;script&gt;alert(1)&lt;/script&gt;&lt;img src=x onerror=alert(2)&gt;</h2>"),
              std::string::npos);
    EXPECT_NE(html.find("&lt;script&gt;x&lt;/script&gt; &amp; more"), std::string::npos) << "the log line";
    // The new tag value is shown as the file holds it, every digit (0.30000000000000004).
    EXPECT_NE(html.find(json(0.1 + 0.2).dump()), std::string::npos);
    // in_0_0.png is not there: nothing links to it.
    EXPECT_EQ(html.find("in_0_0.png"), std::string::npos);
}

struct RefusedCase {
    // Names the case in the trace of a failure, as the loop below runs them all through the same
    // checks.
    const char* what;
    Fixture fixture;
    const char* file;     // the file the one line names, relative to the folder
    const char* message;  // part of that line
};

TEST(ReportHostileInput, MalformedFilesAreOneLineAndNoPage) {
    const std::vector<RefusedCase> cases = {
        {"no summary.json", {}, "summary.json", "does not exist"},
        {"cut short", {R"({"captures": [)"}, "summary.json", "malformed JSON"},
        {"captures not a list", {R"({"captures": {}})"}, "summary.json", "captures: must be an array"},
        {"name not text", {R"({"captures": [{"name": 3, "folder": ".", "kind": "idle"}]})"}, "summary.json",
         "captures[0].name: must be a string"},
        {"folder climbs out", {R"({"captures": [{"name": "a", "folder": "../x", "kind": "idle"}]})"}, "summary.json",
         "captures[0].folder"},
        {"folder absolute", {R"({"captures": [{"name": "a", "folder": "/etc", "kind": "idle"}]})"}, "summary.json",
         "absolute"},
        {"banding of text",
         {R"({"captures": [{"name": "a", "folder": ".", "kind": "deflicker",
              "decision": {"banding_before": [0.1, "x"]}}]})"},
         "summary.json", "captures[0].decision.banding_before[1]: must be a number or null"},
        {"histogram edges do not fit",
         {R"({"captures": [{"name": "a", "folder": ".", "kind": "gainmap",
              "decision": {"boost_histogram": {"log2_edges": [0, 1], "counts": [1, 2]}}}]})"},
         "summary.json", "log2_edges"},
        {"result.json malformed", {oneCapture(""), ".", "{\"inputs\": "}, "result.json", "malformed JSON"},
        {"buffer file null without the golden file it matched",
         {oneCapture(""), ".", R"({"inputs": {"0": [{"file": null, "format": 1, "width": 2, "height": 2}]}})"},
         "result.json", "inputs.0[0].file: must be a string, or null with \"identical_to\""},
        {"buffer file null, identical_to not text",
         {oneCapture(""), ".", R"({"inputs": {"0": [{"file": null, "identical_to": 5}]}})"},
         "result.json", "inputs.0[0].identical_to: must be a string or null"},
        {"row profile of text",
         {oneCapture(""), ".", R"({"analysis": {"row_profiles": {"bin_rows": 2, "before": [["a"]], "after": []}}})"},
         "result.json", "analysis.row_profiles.before[0][0]"},
    };
    for (const RefusedCase& c : cases) {
        SCOPED_TRACE(c.what);
        // A new folder for each case, so no file of an earlier case can take part in a later one.
        TempDir dir;
        writeFixture(dir.path(), c.fixture);
        const HostRun run = runHost({"-q", "report", dir.path()}, dir.path());
        EXPECT_EQ(run.exitCode, 2);
        const std::string line = "pelta-host: " + (dir / c.file);
        // rfind with position 0 tests whether the output starts with this text: the program's
        // name, then the full path of the file at fault.
        EXPECT_EQ(run.err.rfind(line, 0), 0u) << run.err;
        EXPECT_NE(run.err.find(c.message), std::string::npos) << run.err;
        EXPECT_EQ(std::count(run.err.begin(), run.err.end(), '\n'), 1) << run.err;
        // Asks for the status of the name itself, so a symbolic link with a missing target would
        // count as a page too.
        EXPECT_FALSE(fs::exists(fs::symlink_status(dir / "report.html"))) << "no page for bad input";
    }
}

// What is in the folder's place of report.html stays as it is unless the report wrote it; a
// summary.json that is a FIFO is refused without waiting for a writer; a folder linked outside is
// not read.
TEST(ReportHostileInput, OnlyItsOwnPageIsReplaced) {
    // The steps below use the same folder one after another. Each takes away what it put in the
    // place of report.html or summary.json before the next begins, so their order matters.
    TempDir dir;
    const std::string folder = dir / "results";
    writeFixture(folder, {oneCapture("")});
    writeFile(dir / "mine.html", "my notes");

    fs::create_symlink(dir / "mine.html", folder + "/report.html");
    HostRun run = runHost({"-q", "report", folder}, dir.path());
    EXPECT_EQ(run.exitCode, 2);
    EXPECT_NE(run.err.find("report.html: is a symbolic link"), std::string::npos) << run.err;
    // Both ends are checked: the link must still be a link, and the file it points to must keep
    // its text. Writing through the link would change the second, replacing it the first.
    EXPECT_TRUE(fs::is_symlink(folder + "/report.html"));
    EXPECT_EQ(readFile(dir / "mine.html"), "my notes");

    fs::remove(folder + "/report.html");
    writeFile(folder + "/report.html", "<html>my own page</html>");
    run = runHost({"-q", "report", folder}, dir.path());
    EXPECT_EQ(run.exitCode, 2);
    EXPECT_NE(run.err.find("was not written by pelta-host report"), std::string::npos) << run.err;
    EXPECT_EQ(readFile(folder + "/report.html"), "<html>my own page</html>");

    fs::remove(folder + "/report.html");
    fs::create_directory(folder + "/report.html");
    run = runHost({"-q", "report", folder}, dir.path());
    EXPECT_EQ(run.exitCode, 2);
    EXPECT_NE(run.err.find("is not a regular file"), std::string::npos) << run.err;
    fs::remove(folder + "/report.html");

    fs::remove(folder + "/summary.json");
    ASSERT_EQ(mkfifo((folder + "/summary.json").c_str(), 0600), 0);
    // Opening a FIFO for reading blocks until a writer comes, and none does here. The limited run
    // turns such a wait into timedOut instead of a test that hangs.
    run = runHostLimited({"-q", "report", folder}, dir.path(), {}, {30, 0});
    EXPECT_FALSE(run.timedOut);
    EXPECT_EQ(run.exitCode, 2);
    EXPECT_NE(run.err.find("summary.json: is not a regular file"), std::string::npos) << run.err;
    fs::remove(folder + "/summary.json");

    fs::create_directory(dir / "elsewhere");
    // The name "linked" is relative and has no "..", so nothing in its text gives it away. It
    // leads outside only once the link is followed.
    fs::create_directory_symlink(dir / "elsewhere", folder + "/linked");
    writeFile(folder + "/summary.json", R"({"captures": [{"name": "a", "folder": "linked", "kind": "idle"}]})");
    run = runHost({"-q", "report", folder}, dir.path());
    EXPECT_EQ(run.exitCode, 2);
    EXPECT_NE(run.err.find("captures[0].folder: \"linked\" leads outside"), std::string::npos) << run.err;

    writeFile(folder + "/summary.json", oneCapture(""));
    run = runHost({"-q", "report", folder}, dir.path());
    ASSERT_EQ(run.exitCode, 0) << run.err;
    // The link is still in the folder, but the summary no longer names it, so the report succeeds.
    // The exact listing also shows that the refused attempts before left no other file behind.
    EXPECT_EQ(filesBelow(folder), (std::set<std::string>{"linked/", "report.html", "summary.json"}));
}

}  // namespace
}  // namespace pelta::test

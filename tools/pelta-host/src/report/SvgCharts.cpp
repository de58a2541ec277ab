/*
 * Turns lists of JSON numbers into SVG markup for a bar chart, a row of line panels and a
 * histogram, built by appending strings. The three public functions take the same path: collect
 * the numbers, let valueRange choose the y range, build Scale objects over fixed pixel margins,
 * then append ticks, shapes and labels through the small helpers. When valueRange yields nothing,
 * a note takes the chart's place, which is settled before any svg tag is opened. SVG paints in
 * document order, so whatever is appended later lies on top. No state is kept between calls, and
 * the JSON pointed to is only read.
 */
#include "report/SvgCharts.h"

#include <algorithm>
#include <cmath>

#include "report/HtmlText.h"

namespace pelta::host::report {

using nlohmann::json;

namespace {

// A linear map from values to pixels; flipped for y (larger values higher up).
struct Scale {
    // The map divides by hi - lo, so the two must differ. Flipping comes from giving a `from`
    // larger than `to`: with 0..5 mapped to 204..24, the value 2 lands at 204 - 0.4 * 180 = 132.
    double lo = 0, hi = 1, from = 0, to = 1;
    double operator()(double v) const { return from + (v - lo) / (hi - lo) * (to - from); }
};

// The smallest of 1, 2, 2.5, 5 times a power of ten that is at least `v` (> 0): an axis that ends
// there has ticks a person reads at a glance.
double niceCeiling(double v) {
    // The power of ten at or below v: 10 for 37, 0.01 for 0.03. log10 is why v must be above zero.
    const double power = std::pow(10.0, std::floor(std::log10(v)));
    // For 37 the candidates 10, 20 and 25 fall short and 50 is returned. The tiny relative slack
    // keeps a v that is a rounding error above a step from jumping to the next one.
    for (const double step : {1.0, 2.0, 2.5, 5.0, 10.0})
        if (step * power >= v * (1 - 1e-12)) return step * power;
    return 10 * power;
}

// The range the values span, widened so that it has a size; nothing when a value is too large to
// draw (the range itself would not be finite).
std::optional<std::pair<double, double>> valueRange(const std::vector<double>& values, bool withZero) {
    // Starting from zero keeps the bars' baseline inside the range. Without it the ends start
    // inverted, and stay so when there are no values, which the lo > hi test below relies on.
    double lo = withZero ? 0 : HUGE_VAL, hi = withZero ? 0 : -HUGE_VAL;
    for (const double v : values) {
        lo = std::min(lo, v);
        hi = std::max(hi, v);
    }
    if (lo > hi) return std::make_pair(0.0, 1.0);  // nothing to draw
    // Finite values can still be too far apart: -1e308 and 1e308 differ by more than a double
    // holds.
    if (!std::isfinite(hi - lo)) return std::nullopt;
    // A range without size would make Scale divide by zero. A single value 40 becomes 38..42; with
    // withZero only an empty or all-zero list gets here, and it becomes -1..1.
    if (hi == lo) {
        const double pad = lo == 0 ? 1 : std::fabs(lo) * 0.05;
        lo -= pad;
        hi += pad;
    }
    if (withZero) {
        // Bars stand on zero: round the far end out so the ticks fall on round numbers.
        if (hi > 0 && std::isfinite(niceCeiling(hi))) hi = niceCeiling(hi);
        // niceCeiling takes positive numbers only, so the lower end is mirrored on the way in and
        // out: -3 becomes -5. An end whose rounding would overflow stays as it is.
        if (lo < 0 && std::isfinite(niceCeiling(-lo))) lo = -niceCeiling(-lo);
        return std::make_pair(lo, hi);
    }
    // Line charts get a margin of 5 percent at both ends, so that the extremes stay off the panel
    // border: 100..200 becomes 95..205.
    const double pad = (hi - lo) * 0.05;
    return std::make_pair(lo - pad, hi + pad);
}

// Entries that are not numbers are passed on to jsonNumberText as well, not skipped as they are
// when drawing.
std::string valuesAttribute(const json& values) {
    std::string text;
    for (const json& v : values) text += (text.empty() ? "" : " ") + jsonNumberText(v);
    return text;
}

// Leaves the svg element open: the caller must append the closing tag. The title is escaped here,
// but `chart` and `attributes` go in as they are, and `attributes` must begin with a space when it
// is not empty.
std::string svgOpen(const std::string& chart, double width, double height, const std::string& title,
                    const std::string& attributes) {
    return "<svg class=\"chart\" data-chart=\"" + chart + "\" viewBox=\"0 0 " + coordinate(width) + " " +
           coordinate(height) + "\" width=\"" + coordinate(width) + "\" height=\"" + coordinate(height) +
           "\" role=\"img\" aria-label=\"" + escapeHtml(title) + "\"" + attributes + ">\n<title>" + escapeHtml(title) +
           "</title>\n";
}

// Escapes the content, so callers pass plain text; escaping it beforehand would show the entities
// to the reader. `y` is the text's baseline, not its middle.
std::string text(double x, double y, const std::string& content, const char* anchor = "middle",
                 const char* cssClass = "label") {
    return "<text class=\"" + std::string(cssClass) + "\" x=\"" + coordinate(x) + "\" y=\"" + coordinate(y) +
           "\" text-anchor=\"" + anchor + "\">" + escapeHtml(content) + "</text>\n";
}

std::string line(double x1, double y1, double x2, double y2, const char* cssClass = "axis") {
    return "<line class=\"" + std::string(cssClass) + "\" x1=\"" + coordinate(x1) + "\" y1=\"" + coordinate(y1) +
           "\" x2=\"" + coordinate(x2) + "\" y2=\"" + coordinate(y2) + "\"/>\n";
}

std::string tooLarge(const std::string& title) {
    return "<p class=\"note\">" + escapeHtml(title) + ": the values are too large to draw.</p>\n";
}

// Three labelled ticks on a y axis at `x`.
std::string yTicks(const Scale& y, double x, double plotRight) {
    // The ticks sit at the low end, the middle and the high end: 0, 25 and 50 for a range 0..50.
    // The low end is drawn as the axis even when zero lies higher up. How far the lines run is the
    // caller's choice through plotRight.
    std::string out;
    for (int i = 0; i <= 2; ++i) {
        const double v = y.lo + (y.hi - y.lo) * i / 2;
        out += line(x - 4, y(v), plotRight, y(v), i == 0 ? "axis" : "grid");
        out += text(x - 6, y(v) + 4, shortNumber(v, 6), "end");
    }
    return out;
}

}  // namespace

// Goes over the series twice: first for the number of categories and the scale, then to draw. A
// series whose values pointer is null draws neither bars nor a legend entry, but its slot in each
// group and in the legend stays empty, so the others keep their places.
std::string barChartSvg(const BarChart& chart) {
    size_t categories = 0;
    std::vector<double> numbers;
    for (const BarSeries& s : chart.series) {
        if (s.values == nullptr) continue;
        // The longest series sets the number of groups; a shorter one just draws fewer bars.
        categories = std::max(categories, s.values->size());
        for (const json& v : *s.values)
            if (v.is_number()) numbers.push_back(v.get<double>());
    }
    const auto range = valueRange(numbers, true);
    if (!range) return tooLarge(chart.title);

    const double left = 64, top = 24, plotHeight = 180, bottom = 44;
    const double barWidth = 22, groupGap = 18;
    // Two series give groups of 22 * 2 + 18 = 62 pixels, so five categories need 62 * 5 + 18 =
    // 328. The lower bounds keep a usable width when there are few categories or no series.
    const double groupWidth = barWidth * static_cast<double>(std::max<size_t>(chart.series.size(), 1)) + groupGap;
    const double plotWidth = std::max(160.0, groupWidth * static_cast<double>(categories) + groupGap);
    const double legendWidth = 120;
    const double width = left + plotWidth + legendWidth, height = top + plotHeight + bottom;
    const Scale y{range->first, range->second, top + plotHeight, top};

    std::string attributes;
    if (chart.marked) attributes += " data-marked=\"" + std::to_string(*chart.marked) + "\"";
    std::string out = svgOpen(chart.chart, width, height, chart.title, attributes);
    out += yTicks(y, left, left + plotWidth);
    // The baseline's pixel, which is the bottom of the plot only when no value is negative. With a
    // range of -5..50 it lies about 16 pixels higher.
    const double zero = y(0);
    for (size_t c = 0; c < categories; ++c) {
        const double groupLeft = left + groupGap + groupWidth * static_cast<double>(c);
        const bool marked = chart.marked && *chart.marked == c;
        // Drawn before the bars so that they paint over it. The band reaches half a gap to either
        // side of its group, so it ends where the neighbour's share begins.
        if (marked) {
            out += "<rect class=\"mark\" x=\"" + coordinate(groupLeft - groupGap / 2) + "\" y=\"" + coordinate(top) +
                   "\" width=\"" + coordinate(groupWidth) + "\" height=\"" + coordinate(plotHeight) + "\"/>\n";
            out += text(groupLeft + (groupWidth - groupGap) / 2, top - 8, chart.markLabel, "middle", "marklabel");
        }
        out += text(groupLeft + (groupWidth - groupGap) / 2, top + plotHeight + 16, std::to_string(c));
    }
    out += text(left + plotWidth / 2, top + plotHeight + 36, chart.categoryName);
    for (size_t s = 0; s < chart.series.size(); ++s) {
        const BarSeries& series = chart.series[s];
        if (series.values == nullptr) continue;
        out += "<g class=\"" + series.cssClass + "\" data-series=\"" + escapeHtml(series.name) + "\" data-values=\"" +
               valuesAttribute(*series.values) + "\">\n";
        for (size_t c = 0; c < series.values->size(); ++c) {
            const json& v = (*series.values)[c];
            // Series 1 of category 1 in a chart of two series starts at 64 + 18 + 62 + 22 = 166.
            const double x = left + groupGap + groupWidth * static_cast<double>(c) + barWidth * static_cast<double>(s);
            const std::string label = chart.categoryName + " " + std::to_string(c) + " " + series.name + ": ";
            // A missing value is written out just above the baseline, since leaving it blank would
            // look the same as a bar of height zero.
            if (!v.is_number()) {
                out += text(x + barWidth / 2, zero - 3, "n/a", "middle", "na");
                continue;
            }
            // A rect may not have a negative height, so the ends are sorted: a positive value's
            // bar rises from the baseline and a negative one's hangs below it.
            const double barTop = std::min(y(v.get<double>()), zero), barBottom = std::max(y(v.get<double>()), zero);
            const bool chosen = chart.marked && *chart.marked == c;
            out += "<rect x=\"" + coordinate(x) + "\" y=\"" + coordinate(barTop) + "\" width=\"" + coordinate(barWidth - 2) +
                   "\" height=\"" + coordinate(barBottom - barTop) + "\" data-frame=\"" + std::to_string(c) +
                   "\" data-value=\"" + jsonNumberText(v) + "\"" + (chosen ? " data-chosen=\"true\"" : "") +
                   "><title>" + escapeHtml(label + shortNumber(v.get<double>(), 6) + (chosen ? " (" + chart.markLabel + ")" : "")) +
                   "</title></rect>\n";
        }
        out += "</g>\n";
        const double legendY = top + 14 + 18 * static_cast<double>(s);
        out += "<rect class=\"" + series.cssClass + "\" x=\"" + coordinate(left + plotWidth + 16) + "\" y=\"" +
               coordinate(legendY - 10) + "\" width=\"12\" height=\"12\"/>\n";
        out += text(left + plotWidth + 34, legendY, series.name, "start");
    }
    return out + "</svg>\n";
}

// All frames' values, both sides together, feed one range, so one y scale serves every panel.
// Either side may be null or shorter than the other; the longer one sets the number of panels.
std::string rowProfileSvg(const RowProfileChart& chart) {
    const size_t frames = std::max(chart.before ? chart.before->size() : 0, chart.after ? chart.after->size() : 0);
    std::vector<double> numbers;
    size_t points = 0;
    for (const json* side : {chart.before, chart.after}) {
        if (side == nullptr) continue;
        for (const json& profile : *side) {
            if (!profile.is_array()) continue;
            points = std::max(points, profile.size());
            for (const json& v : profile)
                if (v.is_number()) numbers.push_back(v.get<double>());
        }
    }
    const std::string title = "Row profiles: mean of each row before and after, per frame";
    const auto range = valueRange(numbers, false);
    if (!range) return tooLarge(title);

    const double left = 64, top = 24, panelWidth = 180, panelGap = 14, plotHeight = 170, bottom = 58;
    const double width = left + (panelWidth + panelGap) * static_cast<double>(std::max<size_t>(frames, 1)) + 10;
    const double height = top + plotHeight + bottom;
    const Scale y{range->first, range->second, top + plotHeight, top};
    // data-y-min and data-y-max give the range the panels are drawn with, margin included, not the
    // smallest and largest row mean.
    std::string out = svgOpen("row-profiles", width, height, title,
                              " data-frames=\"" + std::to_string(frames) + "\" data-bin-rows=\"" +
                                  std::to_string(chart.binRows) + "\" data-y-min=\"" + shortNumber(y.lo, 17) +
                                  "\" data-y-max=\"" + shortNumber(y.hi, 17) + "\"");
    // Only short tick stubs here, as the panels bring their own frames.
    out += yTicks(y, left, left + 4);
    // Without a known row count the longest profile decides: 100 points of 8 rows each make 800
    // rows.
    const double rows = chart.rows > 0 ? static_cast<double>(chart.rows)
                                       : static_cast<double>(points) * static_cast<double>(chart.binRows);
    for (size_t f = 0; f < frames; ++f) {
        const double panelLeft = left + (panelWidth + panelGap) * static_cast<double>(f);
        // Every panel covers the same rows and differs only in its pixel offset. The lower bound
        // of 1 keeps the scale from dividing by zero when there are no points.
        const Scale x{0, std::max(1.0, rows), panelLeft, panelLeft + panelWidth};
        out += "<g data-frame=\"" + std::to_string(f) + "\">\n";
        out += "<rect class=\"panel\" x=\"" + coordinate(panelLeft) + "\" y=\"" + coordinate(top) + "\" width=\"" +
               coordinate(panelWidth) + "\" height=\"" + coordinate(plotHeight) + "\"/>\n";
        for (const auto& [side, name] : {std::pair{chart.before, "before"}, std::pair{chart.after, "after"}}) {
            // The panel and its frame label remain even when a side has no profile for this frame.
            if (side == nullptr || f >= side->size() || !(*side)[f].is_array()) continue;
            const json& profile = (*side)[f];
            std::string pointList;
            for (size_t i = 0; i < profile.size(); ++i) {
                // A missing mean adds no point, so the line runs straight from its left neighbour
                // to its right one.
                if (!profile[i].is_number()) continue;
                // A point stands at the middle of the rows it averages: with 8 rows per point,
                // point 2 covers rows 16 to 23 and is drawn at 20.
                const double row = (static_cast<double>(i) + 0.5) * static_cast<double>(chart.binRows);
                pointList += (pointList.empty() ? "" : " ") + coordinate(x(row)) + "," + coordinate(y(profile[i].get<double>()));
            }
            out += "<polyline class=\"" + std::string(name) + "\" data-series=\"" + name + "\" data-frame=\"" +
                   std::to_string(f) + "\" data-values=\"" + valuesAttribute(profile) + "\" points=\"" + pointList +
                   "\"><title>frame " + std::to_string(f) + " " + name + ": " + std::to_string(profile.size()) +
                   " points, " + std::to_string(chart.binRows) + " rows each</title></polyline>\n";
        }
        out += text(panelLeft + panelWidth / 2, top + plotHeight + 16, "frame " + std::to_string(f));
        out += "</g>\n";
    }
    // The row labels stand under the first panel only, and hold for the others because they share
    // its row range.
    out += text(left, top + plotHeight + 36, "row 0", "start");
    out += text(left + panelWidth, top + plotHeight + 36, "row " + shortNumber(rows, 7), "end");
    // The key's strokes carry the same classes as the polylines, so one style rule can colour
    // both.
    out += "<line class=\"before\" x1=\"" + coordinate(left) + "\" y1=\"" + coordinate(height - 8) + "\" x2=\"" +
           coordinate(left + 24) + "\" y2=\"" + coordinate(height - 8) + "\"/>\n";
    out += text(left + 30, height - 4, "before", "start");
    out += "<line class=\"after\" x1=\"" + coordinate(left + 100) + "\" y1=\"" + coordinate(height - 8) + "\" x2=\"" +
           coordinate(left + 124) + "\" y2=\"" + coordinate(height - 8) + "\"/>\n";
    out += text(left + 130, height - 4, "after", "start");
    return out + "</svg>\n";
}

// Both pointers must be set, every entry must be a number, and there must be one more edge than
// counts, because bin i reads edges i and i + 1. None of this is checked here.
std::string boostHistogramSvg(const BoostHistogram& histogram) {
    const json& edges = *histogram.log2Edges;
    const json& counts = *histogram.counts;
    std::vector<double> numbers;
    for (const json& c : counts) numbers.push_back(c.get<double>());
    const std::string title = "Boost histogram: gain-map pixels per boost bin (log2 boost axis)";
    const auto range = valueRange(numbers, true);
    const double first = edges.front().get<double>(), last = edges.back().get<double>();
    if (!range || !std::isfinite(last - first)) return tooLarge(title);

    const double left = 72, top = 16, plotWidth = 520, plotHeight = 180, bottom = 44;
    const double width = left + plotWidth + 20, height = top + plotHeight + bottom;
    const Scale y{range->first, range->second, top + plotHeight, top};
    // All edges equal (min and max boost the same): the bins side by side, evenly.
    const bool flat = last == first;
    // In the flat case x counts bins instead of log2 boost: four bins get 130 of the 520 pixels
    // each. Using the edges would divide by zero.
    const Scale x{flat ? 0.0 : first, flat ? static_cast<double>(counts.size()) : last, left, left + plotWidth};
    std::string out = svgOpen("boost-histogram", width, height, title,
                              " data-edges=\"" + valuesAttribute(edges) + "\" data-counts=\"" + valuesAttribute(counts) + "\"");
    out += yTicks(y, left, left + plotWidth);
    out += "<g class=\"bins\">\n";
    for (size_t i = 0; i < counts.size(); ++i) {
        const double e0 = edges[i].get<double>(), e1 = edges[i + 1].get<double>();
        const double x0 = flat ? x(static_cast<double>(i)) : x(e0), x1 = flat ? x(static_cast<double>(i + 1)) : x(e1);
        const double count = counts[i].get<double>();
        // The edges are log2 values, so exp2 turns them back into factors: edges 1 and 2 read as
        // 2x to 4x.
        const std::string label = shortNumber(std::exp2(e0), 4) + "x to " + shortNumber(std::exp2(e1), 4) +
                                  "x: " + shortNumber(count, 10) + " pixels";
        // One pixel is taken off as a gap between bins, but at least half a pixel stays so that a
        // very narrow bin can still be seen. The height relies on counts of zero or more.
        out += "<rect x=\"" + coordinate(x0) + "\" y=\"" + coordinate(y(count)) + "\" width=\"" +
               coordinate(std::max(0.5, x1 - x0 - 1)) + "\" height=\"" + coordinate(y(0) - y(count)) +
               "\" data-bin=\"" + std::to_string(i) + "\" data-value=\"" + jsonNumberText(counts[i]) + "\"><title>" +
               escapeHtml(label) + "</title></rect>\n";
    }
    out += "</g>\n";
    if (flat) {
        out += text(left + plotWidth / 2, top + plotHeight + 16, shortNumber(std::exp2(first), 3) + "x");
    } else {
        // The middle label is halfway in log2, not in boost: edges from 0 to 2 are labelled 1x, 2x
        // and 4x.
        for (const double e : {first, (first + last) / 2, last})
            out += text(x(e), top + plotHeight + 16, shortNumber(std::exp2(e), 3) + "x");
    }
    out += text(left + plotWidth / 2, top + plotHeight + 36, "boost (log scale)");
    return out + "</svg>\n";
}

}  // namespace pelta::host::report

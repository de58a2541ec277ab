// The report's charts as inline SVG. Each chart carries the figures it draws as data attributes,
// written as the JSON text of summary.json's or result.json's numbers (data-values, data-value),
// and a <title> per bar or line, so that a reader or a test can hold the picture against the
// files it came from.
#pragma once

#include <optional>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

namespace pelta::host::report {

struct BarSeries {
    std::string name;               // data-series and the legend: "before", "after", "score"
    std::string cssClass;           // its colour
    const nlohmann::json* values;   // one number or null per category (null: no bar)
};

struct BarChart {
    std::string chart;              // data-chart: "banding", "anchor-scores"
    std::string title;
    std::string categoryName;       // "frame"
    std::vector<BarSeries> series;  // drawn side by side within each category
    std::optional<size_t> marked;   // the category drawn as the chosen one
    std::string markLabel;          // "anchor"
};
std::string barChartSvg(const BarChart& chart);

// Row means per frame, before and after the request: one panel per frame, all panels on one y
// scale so that the frames' levels and ripples compare at a glance.
struct RowProfileChart {
    const nlohmann::json* before;   // per frame: a list of row means (or null)
    const nlohmann::json* after;
    int64_t binRows = 1;            // rows averaged per point
    int64_t rows = 0;               // the frames' rows, when known (else points x binRows)
};
std::string rowProfileSvg(const RowProfileChart& chart);

// Pixel counts per boost bin, the bins placed along log2 boost.
struct BoostHistogram {
    const nlohmann::json* log2Edges;  // counts + 1 edges, ascending
    const nlohmann::json* counts;
};
std::string boostHistogramSvg(const BoostHistogram& histogram);

}  // namespace pelta::host::report

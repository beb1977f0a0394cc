/*
 * Feeds a table already in memory, stored column by column, through WeatherRows. It checks that
 * names and columns agree in number, lets WeatherRows check the names, and refuses columns of
 * unequal length. It then copies each row across the columns into one buffer and adds it, with a
 * TableRow that names the current row for messages.
 */
#include "scenario/weather_table.hpp"

#include <cmath>

#include "checks/valid_range.hpp"
#include "scenario/weather_rows.hpp"

namespace mppt::scenario {

namespace {

// A row of the table as messages name it: "NAME row R", its values as the
// shortest text that reads back as them, a missing one as NaN.
class TableRow final : public RowSource {
public:
    // Holds references to the table and the name, so it must not outlive them; it is moved to each
    // row by at() before that row is added.
    TableRow(const WeatherTable& table, const std::string& name, std::size_t time_column)
        : table_(table), name_(name), time_column_(time_column) {}
    void at(std::size_t row) { row_ = row; }
    std::string prefix() const override { return name_ + " row " + std::to_string(row_); }
    std::string text(std::size_t k) const override { return value_text(table_.columns[k][row_]); }
    // Reads row_ - 1; WeatherRows asks for it only after a previous point exists, so from row 1
    // on.
    std::string previous_time_text() const override { return value_text(table_.columns[time_column_][row_ - 1]); }
    std::string previous_name() const override { return "row " + std::to_string(row_ - 1); }

private:
    static std::string value_text(double x) { return std::isnan(x) ? "NaN" : checks::number_text(x); }
    const WeatherTable& table_;
    const std::string& name_;
    std::size_t time_column_;
    std::size_t row_ = 0;
};

}  // namespace

WeatherFile weather_from_table(const WeatherTable& table, const std::string& name, const WeatherFileOptions& options) {
    // Checked before WeatherRows is built, because its constructor reads only the names and would
    // miss a column with none.
    if (table.names.size() != table.columns.size()) {
        throw WeatherFileError(name + ": " + std::to_string(table.names.size()) + " column names for " +
                               std::to_string(table.columns.size()) + " columns");
    }
    WeatherRows rows(table.names, options, name, WeatherRows::ColumnLabels::named);
    // Every column is measured against the first one, and a mismatch names both.
    const std::size_t count = table.columns.empty() ? 0 : table.columns.front().size();
    for (std::size_t k = 0; k < table.columns.size(); ++k) {
        if (table.columns[k].size() != count) {
            throw WeatherFileError(name + ": column '" + table.names[k] + "' has " +
                                   std::to_string(table.columns[k].size()) + " rows, column '" + table.names.front() +
                                   "' " + std::to_string(count));
        }
    }
    // One buffer is reused for every row rather than allocated per row.
    std::vector<double> values(table.columns.size());
    TableRow source(table, name, rows.time_column());
    for (std::size_t r = 0; r < count; ++r) {
        for (std::size_t k = 0; k < table.columns.size(); ++k) values[k] = table.columns[k][r];
        source.at(r);
        rows.add(values, source);
    }
    // When a single row is all there is, it is always row 0.
    return rows.finish(name, "row 0");
}

}  // namespace mppt::scenario

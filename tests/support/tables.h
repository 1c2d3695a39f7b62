// Tables of cases: the rows that apply to the build under test, the names of the cases, and how
// GoogleTest prints a row.
#pragma once

#include <gtest/gtest.h>

#include <concepts>
#include <ostream>
#include <string>
#include <string_view>
#include <vector>

#include "target.h"

namespace mawtest {

// The rows of a table of cases that apply to the target: all but those marked nativeOnly when
// the target runs under Wine, and, in tables whose rows have the field, those marked
// windowsOnly when it does not.
template <typename Row>
std::vector<Row> rowsForTarget(const std::vector<Row>& all) {
    std::vector<Row> rows;
    for (const Row& row : all) {
        bool applies = !row.nativeOnly || !target().underWine;
        if constexpr (requires { row.windowsOnly; }) {
            applies = applies && (!row.windowsOnly || target().underWine);
        }
        if (applies) {
            rows.push_back(row);
        }
    }
    return rows;
}

// Names the cases of a table test after their `name` field.
struct ByName {
    template <typename Row>
    std::string operator()(const ::testing::TestParamInfo<Row>& info) const {
        return std::string(info.param.name);
    }
};

// A row of a table: a struct with a `name`.
template <typename Row>
concept NamedRow = requires(const Row& row) {
    { row.name } -> std::convertible_to<std::string_view>;
};

// How GoogleTest prints a row, in the list of the cases and in a failure's message: by its name
// alone, rather than as the bytes of the struct. GoogleTest looks for PrintTo beside the row's
// type: here, for a row of this namespace, and, by the declaration below, for a row of a test
// file's own unnamed namespace in this one.
template <NamedRow Row>
void PrintTo(const Row& row, std::ostream* os) {
    *os << row.name;
}

namespace {
using mawtest::PrintTo;
}  // namespace

}  // namespace mawtest

// Tables of cases: the rows that apply to the build under test, and the names of the cases.
#pragma once

#include <gtest/gtest.h>

#include <string>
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
        return info.param.name;
    }
};

}  // namespace mawtest

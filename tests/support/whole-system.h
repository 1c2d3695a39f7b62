// The whole system, natively: both real programs side by side in the workspace, and a desktop
// of the test's own for the account.
#pragma once

#include <gtest/gtest.h>

#include <filesystem>
#include <string>

#include "run.h"
#include "workspace.h"

namespace mawtest {

class WholeSystem : public ::testing::Test {
protected:
    void SetUp() override;
    void TearDown() override;
    // A launch of the quiz, fenced as every launch is.
    Launch quizLaunch(std::string input = "") const;

    Workspace workspace;
    std::string name;
    std::filesystem::path desktop;
};

}  // namespace mawtest

// The launcher's main window from the shell configuration, showing the test page from its
// embedded table, with a handler that answers the test commands: report, echo, failing and slow
// (answered from another thread).
#pragma once

#include <functional>
#include <string>

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include "window/app.hpp"
#include "window_harness.hpp"

namespace vantora::testing {

class WindowTest : public ::testing::Test {
  protected:
    void SetUp() override;

    // Runs the app; `driver` starts once the page has loaded and listens.
    void run(const std::function<void()>& driver);

    // Asks the page to run a scenario and gives what it reported.
    nlohmann::json step(const std::string& name, const std::string& outside_url = "");

    static GtkWindow* main_window() { return find_window("Vantora Launcher"); }

    vitrail::Context config_;
    vitrail::App app_;
    ReportQueue reports_;
};

}  // namespace vantora::testing

/*
 * Sets up each window test. It skips when there is no X display, builds the shell context from the
 * test page table and registers a command handler. run starts the app with a driver that begins
 * only after the page's ready report. step triggers a scenario through an event and waits for the
 * report named after it.
 */
#include "window_fixture.hpp"

#include <thread>

#include "window_shell/shell_config.hpp"
#include "window_test_page.hpp"

namespace vantora::testing {

using nlohmann::json;

void WindowTest::SetUp() {
    if (!has_display()) GTEST_SKIP() << "window tests need an X display";
    auto built = build_context(test_page_files());
    ASSERT_TRUE(built);
    config_ = std::move(built->context);
    // Returns true once a call is answered and false for any other command. slow is resolved from
    // a detached thread, and the captured shared pointer keeps the call alive after the handler
    // returns.
    app_.on_command([this](std::shared_ptr<vitrail::Invocation> call) {
        const json args = json::parse(call->args_json());
        if (call->command() == "report") {
            reports_.push(args.value("stage", ""), args);
            call->resolve("null");
        } else if (call->command() == "echo") {
            call->resolve(args.dump());
        } else if (call->command() == "failing") {
            call->reject(json("refusé — à cause d’un test").dump());
        } else if (call->command() == "slow") {
            std::thread([call] { call->resolve(R"("late")"); }).detach();
        } else {
            return false;
        }
        return true;
    });
}

void WindowTest::run(const std::function<void()>& driver) {
    auto status = run_with_driver(app_, config_, [&] {
        auto ready = reports_.wait("ready");
        ASSERT_TRUE(ready) << "the page did not load";
        // The page must have loaded from the custom scheme's index.html before the driver acts.
        EXPECT_EQ((*ready)["href"], "vitrail://localhost/index.html");
        driver();
    });
    EXPECT_TRUE(status) << status.error();
}

json WindowTest::step(const std::string& name, const std::string& outside_url) {
    // The page is told which scenario to run through the step event, and its report under the same
    // name is awaited; on timeout an empty object is returned so callers can still index it.
    EXPECT_TRUE(app_.emit("step", json{{"name", name}, {"outsideUrl", outside_url}}.dump()));
    auto data = reports_.wait(name);
    EXPECT_TRUE(data) << "no report for " << name;
    return data.value_or(json::object());
}

}  // namespace vantora::testing

// The process entry: the self-test when asked for, else the window mode.
#include <fmt/core.h>

#include <cstdio>
#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "core/app_state.hpp"
#include "entry/command_table.hpp"
#include "entry/entry_args.hpp"
#include "entry/selftest.hpp"
#include "platform/endpoints.hpp"
#include "platform/http_client.hpp"
#include "platform/standard_streams.hpp"
#include "window_shell/run_window.hpp"

namespace {

// Exit status when the endpoint settings cannot be loaded.
constexpr int bad_endpoints_status = 2;
// Exit status when the standard streams or the HTTP client cannot be set up, shared with the
// self-test.
constexpr int start_failure_status = 101;

}  // namespace

int main(int argc, char** argv) {
    // Before any file is opened, so that none can take the place of a closed stream.
    if (auto streams = vantora::ensure_standard_streams(); !streams) {
        fmt::print(stderr, "{}\n", streams.error().chain_text());
        return start_failure_status;
    }
    // The endpoints are loaded before the mode is chosen, so a bad setting stops both the
    // self-test and the window mode with status 2.
    auto endpoints = vantora::load_endpoints();
    if (!endpoints) {
        fmt::print(stderr, "VANTORA_ENDPOINTS: {}\n", endpoints.error().chain_text());
        return bad_endpoints_status;
    }

    // The argument list includes argv[0], so a program path equal to "--selftest" also selects the
    // self-test.
    const std::vector<std::string> args(argv, argv + argc);
    if (vantora::wants_selftest(args)) return vantora::run_selftest(*endpoints);

    auto client = vantora::http::Client::build();
    if (!client) {
        fmt::print(stderr, "http client: {}\n", client.error().chain_text());
        return start_failure_status;
    }
    // The running set is created here as a shared_ptr, so that plays and exit watchers can each
    // keep a reference to the same set.
    vantora::AppState state{
        std::move(*client), std::make_shared<vantora::RunningIds>(), {}, std::move(*endpoints), {}};
    const vantora::CommandBodies bodies = vantora::make_command_bodies();
    return vantora::run_window_mode(state, bodies);
}

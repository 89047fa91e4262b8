// Benchmark driver: GETs that change host, over one client as the launcher uses it. Two runs in
// sequence, each printing its wall time: "alternate" sends GETs to the two hosts in turn,
// "redirect" sends each GET to the first host, which redirects it to the second. The servers
// (bench/hosts/bench.py) count the connections.
#include <fmt/core.h>

#include <chrono>
#include <cstdio>
#include <functional>
#include <string>

#include "platform/http_client.hpp"

namespace {

constexpr int requests_per_run = 200;
constexpr int usage_status = 2;

struct Run {
    const char* name;
    std::function<std::string(int)> url;  // of the request with this index
};

// Sends the run's GETs one after another; false after the first that fails or ends on a status
// other than 200.
bool send_all(const vantora::http::Client& client, const Run& run) {
    for (int index = 0; index < requests_per_run; ++index) {
        const std::string url = run.url(index);
        auto response = client.send(vantora::http::Request::get(url));
        if (!response) {
            fmt::print(stderr, "{}: {}\n", run.name, response.error().chain_text());
            return false;
        }
        if (response->status != 200) {
            fmt::print(stderr, "{}: status {} for {} (final address {})\n", run.name,
                       response->status, url, response->url);
            return false;
        }
    }
    return true;
}

}  // namespace

int main(int argc, char** argv) {
    if (argc != 3) {
        fmt::print(stderr, "usage: {} FIRST_BASE SECOND_BASE  (e.g. https://127.0.0.1:8443)\n",
                   argv[0]);
        return usage_status;
    }
    const std::string first = argv[1];
    const std::string second = argv[2];
    auto client = vantora::http::Client::build();
    if (!client) {
        fmt::print(stderr, "http client: {}\n", client.error().chain_text());
        return 1;
    }

    const Run runs[] = {
        {"alternate",
         [&](int index) {
             return fmt::format("{}/alternate/{}", index % 2 == 0 ? first : second, index);
         }},
        {"redirect", [&](int index) { return fmt::format("{}/redirect/{}", first, index); }},
    };
    for (const Run& run : runs) {
        const auto start = std::chrono::steady_clock::now();
        if (!send_all(*client, run)) return 1;
        const std::chrono::duration<double> wall = std::chrono::steady_clock::now() - start;
        fmt::print("{}: {} GETs in {:.3f} s\n", run.name, requests_per_run, wall.count());
        std::fflush(stdout);
    }
    return 0;
}

// Benchmark driver: the Java step of a play whose Java works, which clears what stopped installs
// left in the staging folders of the data folder that XDG_DATA_HOME names (bench/staging/bench.py
// leaves a deep one there). Prints the time that step took and whether a staging folder is still
// there.
#include <fmt/core.h>

#include <chrono>
#include <cstdio>

#include "core/data_dir.hpp"
#include "provision/java.hpp"
#include "provision/java_install.hpp"

namespace {

constexpr int usage_status = 2;

}  // namespace

int main(int argc, char** argv) {
    if (argc != 2) {
        fmt::print(stderr, "usage: {} JAVA  (a program that exits with 0)\n", argv[0]);
        return usage_status;
    }
    auto client = vantora::http::Client::build();
    if (!client) {
        fmt::print(stderr, "http client: {}\n", client.error().chain_text());
        return 1;
    }
    auto endpoints = vantora::load_endpoints();
    if (!endpoints) {
        fmt::print(stderr, "endpoints: {}\n", endpoints.error().chain_text());
        return 1;
    }
    vantora::Config config;
    config.java_path = argv[1];

    const auto start = std::chrono::steady_clock::now();
    const auto java = vantora::ensure_java(*client, *endpoints, config,
                                           [](std::uint64_t, std::uint64_t, const std::string&) {});
    const std::chrono::duration<double> wall = std::chrono::steady_clock::now() - start;
    if (!java) {
        fmt::print(stderr, "java: {}\n", java.error().chain_text());
        return 1;
    }
    fmt::print("java step: {:.3f} s, staging left: {}\n", wall.count(),
               vantora::staging_exists(vantora::runtime_dir()) ? "yes" : "no");
    std::fflush(stdout);
    return 0;
}

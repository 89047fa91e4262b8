// One launcher's Java step, for the tests of several launchers at once: it takes the data
// folder, the endpoints and the CA from the environment, as the launcher does, and writes the
// path that ensure_java gives to the file named by its first argument. A second argument
// replaces XDG_DATA_HOME, for a launcher on a data folder of its own.
#include <cstdio>
#include <cstdlib>

#include "platform/files.hpp"
#include "provision/java.hpp"

int main(int argc, char** argv) {
    using namespace vantora;
    if (argc != 2 && argc != 3) {
        std::fputs("usage: java_install_racer RESULT_FILE [DATA_HOME]\n", stderr);
        return 2;
    }
    if (argc == 3 && ::setenv("XDG_DATA_HOME", argv[2], 1) != 0) {
        std::perror("setenv");
        return 2;
    }
    auto client = http::Client::build();
    auto endpoints = load_endpoints();
    if (!client || !endpoints) {
        std::fputs("no client or no endpoints\n", stderr);
        return 2;
    }
    auto java = ensure_java(*client, *endpoints, Config{},
                            [](std::uint64_t, std::uint64_t, const std::string&) {});
    if (!java) {
        std::fprintf(stderr, "%s\n", java.error().chain_text().c_str());
        return 1;
    }
    if (auto written = files::write_file_atomic(argv[1], *java); !written) {
        std::fprintf(stderr, "%s\n", written.error().chain_text().c_str());
        return 2;
    }
    return 0;
}

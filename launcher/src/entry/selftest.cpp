#include "entry/selftest.hpp"

#include <cstdio>

#include "platform/control_characters.hpp"
#include "platform/http_client.hpp"
#include "provision/install.hpp"
#include "provision/modsync.hpp"
#include "provision/pack.hpp"

namespace vantora {

namespace {

// Each line is flushed at once: a caller that reads a redirected output sees it even when the
// run is cut short. Lines quote names from downloaded documents (mods, the main class), whose
// control characters reach the terminal escaped.
template <class... Args>
void print_line(std::FILE* stream, fmt::format_string<Args...> format, Args&&... args) {
    fmt::print(stream, "{}\n",
               escape_control_characters(fmt::format(format, std::forward<Args>(args)...)));
    std::fflush(stream);
}

void print_progress(std::uint64_t done, std::uint64_t total, const std::string& label) {
    print_line(stdout, "  [{}/{}] {}", done, total, label);
}

// The installation reports thousands of steps: every 100th is enough, and a step without a total.
void print_install_progress(std::uint64_t done, std::uint64_t total, const std::string& label) {
    if (done % 100 == 0 || total == 0) print_progress(done, total, label);
}

void print_sync_progress(std::uint64_t done, std::uint64_t total, const std::string& label) {
    if (done % 10 == 0) print_progress(done, total, label);
}

}  // namespace

int run_selftest(const Endpoints& endpoints) {
    auto client = http::Client::build();
    if (!client) {
        print_line(stderr, "http client: {}", client.error().chain_text());
        return 101;
    }

    print_line(stdout, "== INSTALL (MC {} + Fabric {}) ==", MC_VERSION, LOADER_VERSION);
    auto installed = install_game(*client, endpoints, print_install_progress);
    if (!installed) {
        print_line(stderr, "ERREUR INSTALL: {}", installed.error().chain_text());
        return 1;
    }
    print_line(stdout, "OK install: mainClass={} · {} jars au classpath", installed->main_class,
               installed->classpath.size());

    const std::string pack_url = PACK_URL(endpoints);
    print_line(stdout, "== MODSYNC (depuis {}) ==", pack_url);
    auto synced = sync_mods(*client, pack_url, print_sync_progress);
    if (!synced) {
        print_line(stderr, "ERREUR MODSYNC: {}", synced.error().chain_text());
        return 1;
    }
    print_line(stdout, "OK modsync: pack v{} · {} téléchargés · {} supprimés · {} fichiers", synced->pack_version,
               synced->downloaded, synced->deleted, synced->mod_count);
    print_line(stdout, "== SELFTEST OK ==");
    return 0;
}

}  // namespace vantora

// The self-test as a user runs it: the built program with --selftest, its output redirected.
#include <sys/wait.h>

#include <gtest/gtest.h>

#include <cstdlib>
#include <fmt/core.h>

#include "core/data_dir.hpp"
#include "platform/files.hpp"
#include "provision/mirror.hpp"
#include "support/sandbox.hpp"
#include "support/test_server.hpp"

namespace vantora {
namespace {

namespace fs = std::filesystem;
using testing::provision::GameMirror;
using testing::provision::generated_mods;
using testing::provision::serve_pack;

// Holds the program's exit code, or -1 when it did not exit normally, plus its captured standard
// output and error.
struct ProgramRun {
    int status = -1;
    std::string out;
    std::string err;
};

// Runs the built program through the shell with stdout and stderr sent to files in the sandbox and
// stdin from /dev/null, so it cannot wait for input. Paths are single-quoted for the shell.
ProgramRun run_selftest_program(const testing::Sandbox& sandbox) {
    const fs::path out = sandbox.root() / "stdout.txt";
    const fs::path err = sandbox.root() / "stderr.txt";
    const std::string command = fmt::format("'{}' --selftest >'{}' 2>'{}' </dev/null", VANTORA_LAUNCHER_EXE,
                                            out.string(), err.string());
    const int raw = std::system(command.c_str());
    ProgramRun run;
    // std::system returns a wait status. The exit code is read only after a normal exit; a signal
    // gives -1.
    run.status = WIFEXITED(raw) ? WEXITSTATUS(raw) : -1;
    // value_or means a missing output file shows up as text in the failure message instead of
    // throwing.
    run.out = files::read_file(out).value_or("(no output)");
    run.err = files::read_file(err).value_or("(no output)");
    return run;
}

// What the mirror's installation prints: the real record has 107 libraries, of which those at
// positions 0 and 100 apply to this system, and the mirror serves 30 asset objects.
std::string install_report() {
    return "== INSTALL (MC 26.1.2 + Fabric 0.19.3) ==\n"
           "  [0/1] Version Mojang…\n"
           "  [0/1] Client Minecraft…\n"
           "  [0/107] Bibliothèques…\n"
           "  [100/107] Bibliothèques…\n"
           "  [0/30] Ressources (assets)…\n"
           "  [0/1] Loader Fabric…\n"
           "OK install: mainClass=net.fabricmc.loader.impl.launch.knot.KnotClient · 70 jars au classpath\n";
}

// Builds the modsync progress expected for `count` mods. For every tenth mod starting at 0 there
// is a check line, plus a download line when downloading, and a closing line follows only when
// count is a multiple of ten. For 25 that gives lines for mods 0, 10 and 20 with no closing line;
// for 30, the same three plus [30/30]; for 0, only [0/0] Mods à jour.
std::string mods_lines(std::size_t count, bool downloading) {
    std::string lines = "  [0/1] Récupération du manifeste…\n";
    for (std::size_t i = 0; i < count; i += 10) {
        lines += fmt::format("  [{0}/{1}] Vérification mod-{0:03}.jar\n", i, count);
        if (downloading) lines += fmt::format("  [{0}/{1}] Téléchargement mod-{0:03}.jar\n", i, count);
    }
    if (count % 10 == 0) lines += fmt::format("  [{0}/{0}] Mods à jour\n", count);
    return lines;
}

class SelfTest : public ::testing::Test {
protected:
    // The modsync header line, naming the pack manifest's URL on this fixture's server.
    std::string modsync_header() const {
        return fmt::format("== MODSYNC (depuis {}) ==\n", server.url("/mods/vantora-pack.json"));
    }

    // Declaration order matters: mirror is built from server, so server must be constructed first.
    testing::Sandbox sandbox;
    testing::TestServer server;
    GameMirror mirror{server};
};

TEST_F(SelfTest, InstallsAndSynchronisesThenFindsEverythingInPlace) {
    mirror.serve();
    serve_pack(server, "Vantora", "2.0", generated_mods(25));
    // A stray jar that the pack does not list must be removed, so the report counts 1 supprimés
    // and old.jar is gone afterwards.
    sandbox.write("data/VantoraLauncher/game/mods/old.jar", "stray");

    const ProgramRun first = run_selftest_program(sandbox);
    EXPECT_EQ(first.status, 0) << first.err;
    EXPECT_EQ(first.err, "");
    EXPECT_EQ(first.out, install_report() + modsync_header() + mods_lines(25, true) +
                             "OK modsync: pack v2.0 · 25 téléchargés · 1 supprimés · 25 fichiers\n"
                             "== SELFTEST OK ==\n");
    EXPECT_TRUE(is_regular_file(versions_dir() / "26.1.2" / "26.1.2.jar"));
    EXPECT_TRUE(is_regular_file(mods_dir() / "mod-024.jar"));
    EXPECT_FALSE(exists(mods_dir() / "old.jar"));
    EXPECT_EQ(files::read_file(installed_pack_path()).value(), R"({"name":"Vantora","version":"2.0"})");
    // The self-test leaves no server list or config file behind.
    EXPECT_FALSE(exists(game_dir() / "servers.dat"));
    EXPECT_FALSE(exists(config_path()));

    // A second run over the same folder finds everything in place: no download lines, and zero
    // downloads or removals.
    const ProgramRun second = run_selftest_program(sandbox);
    EXPECT_EQ(second.status, 0) << second.err;
    EXPECT_EQ(second.out, install_report() + modsync_header() + mods_lines(25, false) +
                              "OK modsync: pack v2.0 · 0 téléchargés · 0 supprimés · 25 fichiers\n"
                              "== SELFTEST OK ==\n");
}

TEST_F(SelfTest, ModProgressIsPrintedEveryTenthMod) {
    mirror.serve();
    // Each count gets its own sandbox, so every run downloads from scratch. Both 0 and 30 take the
    // closing-line branch of mods_lines.
    for (std::size_t count : {0u, 30u}) {
        testing::Sandbox own_folder;
        serve_pack(server, "Vantora", "3", generated_mods(count));
        const ProgramRun run = run_selftest_program(own_folder);
        EXPECT_EQ(run.status, 0) << run.err;
        EXPECT_EQ(run.out, install_report() + modsync_header() + mods_lines(count, true) +
                               fmt::format("OK modsync: pack v3 · {0} téléchargés · 0 supprimés · {0} fichiers\n", count) +
                               "== SELFTEST OK ==\n");
    }
}

TEST_F(SelfTest, CorruptModEndsWithTheModsyncError) {
    mirror.serve();
    auto mods = generated_mods(3);
    // A hash of forty f characters does not match mod-001's content, so the sync stops at that
    // mod.
    mods[1].sha1 = std::string(40, 'f');
    serve_pack(server, "Vantora", "2.0", mods);
    const ProgramRun run = run_selftest_program(sandbox);
    EXPECT_EQ(run.status, 1);
    EXPECT_EQ(run.err, "ERREUR MODSYNC: hash invalide pour mods/mod-001.jar (fichier corrompu)\n");
    EXPECT_TRUE(run.out.starts_with(install_report() + modsync_header())) << run.out;
    EXPECT_EQ(run.out.find("SELFTEST OK"), std::string::npos);
    // Mods before the bad one stay written, but no installed pack record is written.
    EXPECT_TRUE(is_regular_file(mods_dir() / "mod-000.jar"));
    EXPECT_FALSE(exists(installed_pack_path()));
}

// A name from the pack goes to the terminal with its control characters escaped, so it cannot
// retitle, clear the terminal or move its cursor: C0 with ESC, and C1, which a UTF-8 terminal
// obeys alike.
TEST_F(SelfTest, ARefusedModPathReachesTheTerminalEscaped) {
    struct Case {
        std::string path;
        std::string shown;
    };
    const Case cases[] = {
        {"mods/\x1b]0;owned\x07\x1b[2Jx.jar", "mods/\\u001b]0;owned\\u0007\\u001b[2Jx.jar"},
        {"mods/\u009d0;owned\u009c\u009b2Jx.jar", "mods/\\u009d0;owned\\u009c\\u009b2Jx.jar"},
    };
    mirror.serve();
    // Both cases reuse one sandbox. Each serves a one-mod pack whose path carries control bytes
    // and expects the run to fail with the escaped form.
    for (const auto& [path, shown] : cases) {
        SCOPED_TRACE(shown);
        auto mods = generated_mods(1);
        mods[0].path = path;
        serve_pack(server, "Vantora", "2.0", mods);
        const ProgramRun run = run_selftest_program(sandbox);
        EXPECT_EQ(run.status, 1);
        EXPECT_EQ(run.err, "ERREUR MODSYNC: chemin de mod refusé, hors du dossier du jeu : " +
                               shown + "\n");
    }
}

TEST_F(SelfTest, UnreachableServicesEndWithTheInstallError) {
    // Every service endpoint points at port 1 on loopback, and the run is expected to fail right
    // after the first progress line.
    for (const char* key : {"web", "mojang_meta", "mojang_resources", "fabric_meta", "fabric_maven"}) {
        server.set_endpoint(key, "https://127.0.0.1:1");
    }
    const ProgramRun run = run_selftest_program(sandbox);
    EXPECT_EQ(run.status, 1);
    EXPECT_EQ(run.out, "== INSTALL (MC 26.1.2 + Fabric 0.19.3) ==\n  [0/1] Version Mojang…\n");
    EXPECT_TRUE(run.err.starts_with("ERREUR INSTALL: ")) << run.err;
    // The error must carry some message after its prefix, whatever the connection failure text is.
    EXPECT_GT(run.err.size(), std::string("ERREUR INSTALL: \n").size());
    EXPECT_TRUE(run.err.ends_with("\n"));
}

// Mods redirected to another host that ends its connection after each answer, as download hosts
// often do: the connection the redirects came on stays in use, and each mod arrives whole.
TEST(SelfTestRedirects, ModsRedirectedToAHostThatClosesEachConnection) {
    testing::Sandbox sandbox;
    testing::TestServer server(testing::Connections::kept_alive);
    GameMirror mirror{server};
    mirror.serve();
    const std::vector<testing::provision::PackFile> mods = generated_mods(12);
    serve_pack(server, "Vantora", "4", mods);
    const std::string loopback = "127.0.0.1";
    for (std::size_t i = 0; i < mods.size(); ++i) {
        std::string moved = server.url(fmt::format("/moved/{}", i));
        moved.replace(moved.find(loopback), loopback.size(), "localhost");
        testing::Reply redirect = testing::reply(302, "", "text/plain");
        redirect.headers = {{"Location", moved}};
        server.route(fmt::format("/pack-files/{}", i), redirect);
        testing::Reply closing = testing::reply(200, mods[i].content, "application/java-archive");
        // Connection: close tells the client that the connection ends after this answer.
        closing.headers = {{"Connection", "close"}};
        server.route(fmt::format("/moved/{}", i), closing);
    }

    const ProgramRun run = run_selftest_program(sandbox);
    EXPECT_EQ(run.status, 0) << run.err;
    EXPECT_EQ(run.err, "");
    EXPECT_TRUE(run.out.ends_with("OK modsync: pack v4 · 12 téléchargés · 0 supprimés · 12 fichiers\n"
                                  "== SELFTEST OK ==\n"))
        << run.out;
    // Each moved path must be served exactly once, so no mod was fetched twice or retried.
    for (std::size_t i = 0; i < mods.size(); ++i)
        EXPECT_EQ(server.count(fmt::format("/moved/{}", i)), 1u);
}

}  // namespace
}  // namespace vantora

// The player's journey in the real program: vantora-launcher in window mode, started and driven
// through WebDriver, against stand-ins for every outside service. The checks read what the page
// shows (its ids and texts) and what the program did (the stand-ins' traces, the data folder).
#include <gtest/gtest.h>

#include <chrono>
#include <cstdio>
#include <fstream>
#include <functional>
#include <memory>
#include <sstream>
#include <thread>

#include <nlohmann/json.hpp>

#include "e2e/journey_world.hpp"
#include "e2e/webdriver.hpp"
#include "e2e/webkit_trust.hpp"
#include "launch/java_stand_in.hpp"
#include "support/sandbox.hpp"
#include "support/scoped_env.hpp"

namespace vantora::testing::e2e {
namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;
using nlohmann::json;

// What the page reaches within a step: an answer, an event, a re-render.
constexpr auto page_budget = 30s;
// A whole installation through the loopback server.
constexpr auto install_budget = 120s;

// Polls the condition every 50 ms until it holds or the budget runs out. The condition is tested
// before the clock, so one that already holds returns true at once.
bool eventually(const std::function<bool()>& condition, std::chrono::milliseconds budget = page_budget) {
    const auto deadline = std::chrono::steady_clock::now() + budget;
    while (!condition()) {
        if (std::chrono::steady_clock::now() > deadline) return false;
        std::this_thread::sleep_for(50ms);
    }
    return true;
}

// Reads the whole file into a string; a file that cannot be opened yields an empty string, which
// the log comparisons below accept as "no run yet".
std::string slurp(const fs::path& path) {
    std::ifstream in(path, std::ios::binary);
    std::stringstream out;
    out << in.rdbuf();
    return out.str();
}

// Parsing with exceptions off turns bad or empty text into a discarded value instead of throwing.
json read_json(const fs::path& path) { return json::parse(slurp(path), nullptr, false); }

// The argument after `flag` on a command line, "" when there is none.
std::string argument_after(const std::vector<std::string>& args, const std::string& flag) {
    // Stops one short of the end so that a flag in last position gives "". For example, {"--uuid",
    // "u1"} with "--uuid" gives "u1".
    for (std::size_t i = 0; i + 1 < args.size(); ++i)
        if (args[i] == flag) return args[i + 1];
    return {};
}

// Whether the X display shows a window with this title.
bool x_window_titled(const std::string& title) {
    // Lists every window on the display through xwininfo and looks for the title inside double
    // quotes, which is how xwininfo prints window names. The pipe is closed by pclose when the
    // pointer goes out of scope.
    std::unique_ptr<FILE, int (*)(FILE*)> tree(::popen("xwininfo -root -tree 2>/dev/null", "r"), ::pclose);
    if (!tree) return false;
    std::string listing;
    char buffer[4096];
    while (std::fgets(buffer, sizeof buffer, tree.get()) != nullptr) listing += buffer;
    return listing.find("\"" + title + "\"") != std::string::npos;
}

// CSS selector for the card whose data-id equals the entry id.
std::string card(const std::string& id) { return ".server-card[data-id=\"" + id + "\"]"; }

class Journey : public ::testing::Test {
protected:
    // The TLS trust must be in place before anything else; otherwise the page could not reach the
    // loopback server. The world then publishes the server list, a pack of three mods, Java and
    // the companion app, and accepts sign-in.
    void SetUp() override {
        ASSERT_TRUE(trust.problem().empty()) << trust.problem();
        world.publish_servers();
        world.publish_pack(provision::generated_mods(3));
        world.publish_java();
        world.publish_app();
        world.accept_sign_in();
    }

    // Whatever a step left running ends, so that no stand-in outlives the test.
    void TearDown() override {
        // The session closes first. Releasing the game record and writing the app's gate file let
        // any game or app process that is still waiting end.
        page.reset();
        launch::release_launch(world.game_record());
        sandbox.write(world.app_gate().lexically_relative(sandbox.root()), "");
    }

    void start_program() {
        // Starts the built launcher under WebDriver; a failure stops the test with the driver's
        // message.
        auto session = Session::start(driver, VANTORA_LAUNCHER_EXE);
        ASSERT_TRUE(session) << session.error();
        page = std::move(*session);
    }
    void restart_program() {
        // The old session ends before the new one starts, so two programs never share the data
        // folder.
        page.reset();
        start_program();
    }

    // A player who signed in on an earlier start, in the older plain form of the file.
    void remember_player() const {
        // auth.json is placed where the program reads it, so the next start signs in silently with
        // the refresh token.
        sandbox.write("data/VantoraLauncher/auth.json",
                      json{{"refresh_token", "ms-refresh"}, {"name", player_name}, {"uuid", player_uuid}}.dump());
    }

    ::testing::AssertionResult shows(const std::string& css, const std::string& expected,
                                     std::chrono::milliseconds budget = page_budget) const {
        // seen keeps the last text read, so a failure shows what the page held at the deadline.
        std::string seen;
        if (eventually([&] { return (seen = page->text(css)) == expected; }, budget))
            return ::testing::AssertionSuccess();
        return ::testing::AssertionFailure() << css << " shows \"" << seen << "\", not \"" << expected << "\"";
    }
    // The text is `expected` and stays so for a while: a later answer or event does not undo it.
    ::testing::AssertionResult settles_on(const std::string& css, const std::string& expected) const {
        // After the text first matches, it is watched for one more second; any change within that
        // second fails.
        if (auto reached = shows(css, expected); !reached) return reached;
        std::string seen;
        if (eventually([&] { return (seen = page->text(css)) != expected; }, 1s))
            return ::testing::AssertionFailure() << css << " went on to \"" << seen << "\"";
        return ::testing::AssertionSuccess();
    }
    // Two plays of the selected entry, whose program ends as soon as it has started: after each
    // end the button is back in its ready form. `ran(n)` tells whether the n-th run has happened.
    void plays_twice_ending_at_once(const std::string& ready, const std::function<bool(int)>& ran) const {
        // For each run: click, wait until ran(run) holds, then the button must settle on its ready
        // label and be clickable again.
        for (int run = 1; run <= 2; ++run) {
            SCOPED_TRACE(fmt::format("run {}", run));
            click("#playBtn");
            ASSERT_TRUE(eventually([&] { return ran(run); }, install_budget)) << "the program did not run";
            ASSERT_TRUE(settles_on("#playBtn", ready));
            EXPECT_TRUE(page->enabled("#playBtn"));
        }
    }
    ::testing::AssertionResult visible(const std::string& css, bool expected = true) const {
        // Waits until the element's shown state equals expected, which also lets a test wait for
        // something to hide.
        if (eventually([&] { return page->displayed(css) == expected; }))
            return ::testing::AssertionSuccess();
        return ::testing::AssertionFailure() << css << (expected ? " stays hidden" : " stays visible");
    }
    void click(const std::string& css) const {
        // A failed click stops the current function through ASSERT_TRUE, with the driver's error
        // in the message.
        auto clicked = page->click(css);
        ASSERT_TRUE(clicked) << clicked.error();
    }
    // The text of an element whether or not it is shown.
    std::string content(const std::string& css) const { return page->property(css, "textContent").value_or(""); }
    std::string value(const std::string& css) const { return page->property(css, "value").value_or(""); }
    // The progress fill's width, as the page sets it ("33%").
    std::string fill() const {
        // Takes the text between "width:" and the next ';' and drops leading spaces. For example,
        // "width: 33%;" gives " 33%" and then "33%"; a missing ';' takes the rest of the string.
        const std::string style = page->attribute("#progFill", "style").value_or("");
        const auto start = style.find("width:");
        if (start == std::string::npos) return "";
        const auto end = style.find(';', start);
        std::string width = style.substr(start + 6, end - start - 6);
        width.erase(0, width.find_first_not_of(' '));
        return width;
    }
    ::testing::AssertionResult fills(const std::string& expected) const {
        std::string seen;
        if (eventually([&] { return (seen = fill()) == expected; })) return ::testing::AssertionSuccess();
        return ::testing::AssertionFailure() << "the bar is at \"" << seen << "\", not \"" << expected << "\"";
    }
    bool selected(const std::string& id) const {
        // A substring test on the class list: any class containing "sel" counts as selected.
        return page->property(card(id), "className").value_or("").find("sel") != std::string::npos;
    }
    // The main view must show the player's name and the login view must be hidden.
    void wait_for_main_view() const {
        ASSERT_TRUE(visible("#mainView"));
        ASSERT_TRUE(shows("#accName", player_name));
        ASSERT_FALSE(page->displayed("#loginView"));
    }
    // Reads the config file the program wrote.
    json config() const { return read_json(sandbox.data_root() / "config.json"); }

    // Order matters: the sandbox exists before the environment variable and the world that use it,
    // and page is destroyed first, before the driver.
    Sandbox sandbox;
    ScopedEnv automation{"VANTORA_AUTOMATION", "1"};
    JourneyWorld world{sandbox};
    WebKitTrust trust{world.server.ca_file(), sandbox.root()};
    Driver driver;
    std::unique_ptr<Session> page;
};

TEST_F(Journey, ANewPlayerSignsInInstallsPlaysAndIsSignedInAgainAtTheNextStart) {
    // Each gate holds one download open so the test can read the page mid-install, and then lets
    // it go.
    Gate library, mod, java;
    // The library request is held: the page must show a partial fill while it waits.
    library.hold(world.server, world.library_path(20), provision::reply(200, provision::stand_in_bytes("lib")));
    mod.hold(world.server, "/pack-files/1", provision::reply(200, provision::generated_mods(3)[1].content));
    java.hold(world.server, world.java_path(), world.java_archive());
    start_program();

    // First start: the sign-in view over the published cards and the default settings.
    {
        SCOPED_TRACE("first start");
        ASSERT_TRUE(visible("#loginView"));
        EXPECT_TRUE(shows("#loginBtn", "Se connecter avec Microsoft"));
        // The cards come from the published list, and three are expected.
        ASSERT_TRUE(eventually([&] { return page->find_all(".server-card").size() == 3; }));
        EXPECT_EQ(content(card("kelvar") + " .sc-name"), "Kelvar");
        EXPECT_EQ(content(card("torvane") + " .sc-sub"), "Serveur Torvane");
        EXPECT_EQ(content(card(app_id) + " .sc-name"), app_name);
        // The default server matches no published card, so the first card is selected.
        EXPECT_TRUE(selected("kelvar")) << "the stored server matches no entry: the first is selected";
        EXPECT_FALSE(page->displayed("#mainView"));
        // The probe that later sees the sign-in window close sees the program's windows.
        EXPECT_TRUE(eventually([] { return x_window_titled("Vantora Launcher"); }));
        EXPECT_EQ(content("#ramVal"), "4096");
        EXPECT_EQ(value("#ramSlider"), "4096");
        EXPECT_EQ(value("#javaPath"), "");
    }

    // Sign-in through the Microsoft window.
    {
        SCOPED_TRACE("sign-in");
        click("#loginBtn");
        wait_for_main_view();
        // One authorize visit and one token exchange carrying the returned code.
        EXPECT_EQ(world.server.count(sign_in_paths::authorize), 1u);
        const auto exchanges = world.server.received(sign_in_paths::token);
        ASSERT_EQ(exchanges.size(), 1u);
        EXPECT_NE(exchanges.front().body.find("code=journey-code"), std::string::npos) << exchanges.front().body;
        EXPECT_TRUE(eventually([] { return !x_window_titled("Connexion Microsoft"); }))
            << "the sign-in window stayed open";
        EXPECT_FALSE(page->displayed("#loginErr"));
    }

    // The first play of the second server installs everything on the way.
    {
        SCOPED_TRACE("first play");
        // Clicking a card selects it and deselects the previous one.
        click(card("torvane"));
        EXPECT_TRUE(eventually([&] { return selected("torvane") && !selected("kelvar"); }));
        ASSERT_TRUE(shows("#playBtn", "INSTALLER"));
        click("#playBtn");
        EXPECT_TRUE(shows("#playBtn", "INSTALLATION…"));
        EXPECT_FALSE(page->enabled("#playBtn"));

        // While the library is held the label shows library progress, and the fill is strictly
        // between 0% and 100%.
        ASSERT_TRUE(library.wait_requested(install_budget));
        EXPECT_TRUE(shows("#progLabel", "Bibliothèques…"));
        const std::string during_install = fill();
        EXPECT_NE(during_install, "0%");
        EXPECT_NE(during_install, "100%");
        library.open();

        // The second mod (/pack-files/1) is held after one of three mods is done, so the fill is
        // 1/3, shown as 33%.
        ASSERT_TRUE(mod.wait_requested(install_budget));
        EXPECT_TRUE(shows("#progLabel", "Téléchargement mod-001.jar"));
        EXPECT_TRUE(fills("33%"));
        mod.open();

        // The Java download starts its own progress from 0% while the button still shows the
        // install state.
        ASSERT_TRUE(java.wait_requested(install_budget));
        EXPECT_TRUE(shows("#progLabel", "Téléchargement de Java 25…"));
        EXPECT_TRUE(fills("0%"));
        EXPECT_TRUE(shows("#playBtn", "INSTALLATION…"));
        java.open();

        // Waits for the game process; its arguments must carry the account, the token and the
        // selected server's address.
        const auto launch = launch::wait_for_launch(world.game_record(), install_budget);
        ASSERT_FALSE(launch.args.empty()) << "the game did not start";
        EXPECT_EQ(argument_after(launch.args, "--username"), player_name);
        EXPECT_EQ(argument_after(launch.args, "--uuid"), player_uuid);
        EXPECT_EQ(argument_after(launch.args, "--accessToken"), player_token);
        EXPECT_EQ(argument_after(launch.args, "--quickPlayMultiplayer"), "torvane.vantora.test:25570");
        EXPECT_EQ(launch.working_dir, sandbox.data_root() / "game");
        EXPECT_TRUE(shows("#playBtn", "EN JEU"));
        EXPECT_TRUE(shows("#progLabel", "Jeu lancé — bon jeu !"));
        EXPECT_TRUE(fills("100%"));
        // The card click stored the entry's id as the server setting.
        EXPECT_EQ(config().value("server", ""), torvane.id) << "a card click stores the entry's id";
        for (int position = 0; position < 3; ++position)
            EXPECT_TRUE(fs::exists(sandbox.data_root() / "game" / "mods" / fmt::format("mod-00{}.jar", position)));

        // Releasing the recorded game ends it; the page returns to ready with an empty bar.
        launch::release_launch(world.game_record());
        EXPECT_TRUE(shows("#progLabel", "Prêt à jouer"));
        EXPECT_TRUE(fills("0%"));
        EXPECT_TRUE(shows("#playBtn", "JOUER"));
    }

    // The next start signs in silently and plays without a download.
    {
        SCOPED_TRACE("second start");
        // Old trace files are removed so that the wait below sees only the new launch.
        for (const char* trace : {".args", ".cwd", ".release"})
            fs::remove(world.game_record().string() + trace);
        const std::vector<std::string> downloads{world.client_jar_path(), world.library_path(20),
                                                 "/pack-files/0", "/pack-files/1", world.java_path()};
        // Request counts before the restart; any increase afterwards means a file was downloaded
        // again.
        std::vector<std::size_t> before;
        for (const auto& path : downloads) before.push_back(world.server.count(path));

        restart_program();
        wait_for_main_view();
        // Still one authorize visit: the saved token was used without a new window.
        EXPECT_EQ(world.server.count(sign_in_paths::authorize), 1u) << "no second Microsoft window";
        EXPECT_TRUE(eventually([&] { return selected("torvane"); })) << "the stored selection is restored";
        ASSERT_TRUE(shows("#playBtn", "JOUER"));
        click("#playBtn");
        const auto launch = launch::wait_for_launch(world.game_record(), install_budget);
        ASSERT_FALSE(launch.args.empty()) << "the game did not start";
        EXPECT_EQ(argument_after(launch.args, "--quickPlayMultiplayer"), "torvane.vantora.test:25570");
        EXPECT_TRUE(shows("#playBtn", "EN JEU"));
        for (std::size_t i = 0; i < downloads.size(); ++i)
            EXPECT_EQ(world.server.count(downloads[i]), before[i]) << downloads[i] << " was downloaded again";
        launch::release_launch(world.game_record());
        EXPECT_TRUE(shows("#playBtn", "JOUER"));
    }
}

TEST_F(Journey, ACompanionApplicationInstallsOpensFromItsFolderAndEnds) {
    Gate build;
    // The build download is held to observe the install state before it finishes.
    build.hold(world.server, JourneyWorld::app_build_path(), world.app_build());
    remember_player();
    start_program();
    wait_for_main_view();

    click(card(app_id));
    ASSERT_TRUE(shows("#playBtn", "INSTALLER"));
    EXPECT_TRUE(shows("#footVer", app_name + " · v" + app_version));
    click("#playBtn");
    ASSERT_TRUE(build.wait_requested(page_budget));
    EXPECT_TRUE(shows("#playBtn", "INSTALLATION…"));
    build.open();

    EXPECT_TRUE(shows("#playBtn", "OUVERT"));
    EXPECT_TRUE(shows("#progLabel", app_name + " lancé !"));
    // The app must run with its own folder as working directory; each run appends that folder and
    // a newline to the log.
    const fs::path folder = sandbox.data_root() / "apps" / app_id;
    EXPECT_TRUE(eventually([&] { return slurp(world.app_ran_log()) == folder.string() + "\n"; }))
        << "ran in: " << slurp(world.app_ran_log());
    EXPECT_EQ(read_json(folder / "installed.json").value("version", ""), app_version);

    // Writing the gate file lets the running app end, which returns the page to its ready state.
    sandbox.write(world.app_gate().lexically_relative(sandbox.root()), "");
    EXPECT_TRUE(shows("#progLabel", "Prêt"));
    EXPECT_TRUE(fills("0%"));
    ASSERT_TRUE(shows("#playBtn", "OUVRIR"));

    // Installed: the next open starts it again without a download.
    click("#playBtn");
    EXPECT_TRUE(eventually([&] { return slurp(world.app_ran_log()) == folder.string() + "\n" + folder.string() + "\n"; }));
    EXPECT_TRUE(shows("#playBtn", "OUVRIR"));
    // The second open starts the installed app without fetching the build again.
    EXPECT_EQ(world.server.count(JourneyWorld::app_build_path()), 1u);
}

// A program that ends at once: its end can reach the page before its start event and before the
// answer of the call that started it.
TEST_F(Journey, ACompanionApplicationThatEndsAtOnceOpensAgain) {
    // The stand-in finds its gate open and ends as soon as it has noted its run.
    sandbox.write(world.app_gate().lexically_relative(sandbox.root()), "");
    // The gate is already open here, so each run ends as soon as it starts.
    remember_player();
    start_program();
    wait_for_main_view();
    click(card(app_id));
    ASSERT_TRUE(shows("#playBtn", "INSTALLER"));

    const std::string folder_line = (sandbox.data_root() / "apps" / app_id).string() + "\n";
    // The n-th run has happened once the log holds the folder line n times.
    plays_twice_ending_at_once("OUVRIR", [&](int runs) {
        std::string expected;
        for (int i = 0; i < runs; ++i) expected += folder_line;
        return slurp(world.app_ran_log()) == expected;
    });
}

TEST_F(Journey, AGameThatEndsAtOncePlaysAgain) {
    // Released before any launch, so each game run records its traces and ends at once.
    launch::release_launch(world.game_record());  // the stand-in java ends once it has recorded
    remember_player();
    start_program();
    wait_for_main_view();
    ASSERT_TRUE(shows("#playBtn", "INSTALLER"));

    // Each run rewrites the cwd trace; deleting it once counted lets the next run be told apart.
    const fs::path cwd_trace = world.game_record().string() + ".cwd";
    int recorded = 0;
    plays_twice_ending_at_once("JOUER", [&](int runs) {
        // Each run writes the trace anew; it is taken away once counted.
        if (recorded < runs && fs::remove(cwd_trace)) ++recorded;
        return recorded == runs;
    });
}

TEST_F(Journey, SettingsAreSavedAndReadBackAfterARestart) {
    remember_player();
    start_program();
    wait_for_main_view();

    click("#settingsBtn");
    ASSERT_TRUE(visible("#settingsPanel"));
    // Clicking the middle of the slider moves it off 4096; memory is whatever value it landed on.
    click("#ramSlider");  // a press in the middle of the track
    std::string memory;
    ASSERT_TRUE(eventually([&] { return (memory = content("#ramVal")) != "4096"; })) << "the slider did not move";
    EXPECT_EQ(value("#ramSlider"), memory);
    // Spaces around the path are typed in on purpose: the saved java_path must be trimmed.
    auto typed = page->type("#javaPath", "  /opt/java/bin/java ");
    ASSERT_TRUE(typed) << typed.error();
    click("#saveSettings");
    EXPECT_TRUE(visible("#settingsPanel", false));
    EXPECT_TRUE(eventually([&] { return config().value("java_path", json()) == "/opt/java/bin/java"; }))
        << config().dump();
    // The saved ram_mb must equal the value the page displayed.
    EXPECT_EQ(std::to_string(config().value("ram_mb", 0u)), memory);

    restart_program();
    wait_for_main_view();
    EXPECT_EQ(content("#ramVal"), memory);
    EXPECT_EQ(value("#ramSlider"), memory);
    EXPECT_EQ(value("#javaPath"), "/opt/java/bin/java");

    click("#settingsBtn");
    ASSERT_TRUE(visible("#settingsPanel"));
    // A path made only of spaces must be saved as null and show as an empty field after a restart.
    typed = page->type("#javaPath", "   ");
    ASSERT_TRUE(typed) << typed.error();
    click("#saveSettings");
    EXPECT_TRUE(visible("#settingsPanel", false));
    EXPECT_TRUE(eventually([&] { return config().contains("java_path") && config()["java_path"].is_null(); }))
        << "a path of spaces is saved as null: " << config().dump();

    restart_program();
    wait_for_main_view();
    EXPECT_EQ(value("#javaPath"), "");
    EXPECT_EQ(content("#ramVal"), memory);
}

TEST_F(Journey, AnUnreachableListGivesTheBuiltInCards) {
    // The list endpoint points at a loopback port the test expects nothing to answer.
    world.server.set_endpoint("web", "https://127.0.0.1:9");
    start_program();
    // The three cards then come from the built-in list, and the list file is never requested.
    ASSERT_TRUE(eventually([&] { return page->find_all(".server-card").size() == 3; }));
    EXPECT_EQ(content(card("kelvar") + " .sc-name"), "Kelvar");
    EXPECT_EQ(content(card("torvane") + " .sc-name"), "Torvane");
    EXPECT_EQ(content(card("tivara") + " .sc-name"), "Tivara");
    EXPECT_EQ(world.server.count("/mods/vantora-servers.json"), 0u);
}

// answer names the JourneyWorld method that sets how the authorize page replies; message is the
// text the sign-in box must show.
struct RefusalCase {
    const char* name;
    void (JourneyWorld::*answer)();  // what the authorize page does
    std::string message;
};

// Prints only the case name, so gtest output stays readable.
void PrintTo(const RefusalCase& refusal, std::ostream* out) { *out << refusal.name; }

class RefusedSignIn : public Journey, public ::testing::WithParamInterface<RefusalCase> {};

INSTANTIATE_TEST_SUITE_P(
    Journey, RefusedSignIn,
    ::testing::Values(RefusalCase{"ByMicrosoft", &JourneyWorld::refuse_sign_in,
                                  "Microsoft a refusé la connexion: access_denied"},
                      RefusalCase{"AsACodeWithoutTheState", &JourneyWorld::inject_sign_in,
                                  "Connexion refusée : réponse de Microsoft inattendue."}),
    [](const auto& case_info) { return std::string(case_info.param.name); });

TEST_P(RefusedSignIn, SaysWhyInTheSignInBox) {
    (world.*GetParam().answer)();
    start_program();
    ASSERT_TRUE(visible("#loginView"));
    click("#loginBtn");
    EXPECT_TRUE(visible("#loginErr"));
    EXPECT_TRUE(shows("#loginErr", GetParam().message));
    EXPECT_TRUE(page->enabled("#loginBtn"));
    EXPECT_FALSE(page->displayed("#loginStatus"));
    EXPECT_FALSE(page->displayed("#mainView"));
    // A refused sign-in never reaches the token exchange and saves no account.
    EXPECT_EQ(world.server.count(sign_in_paths::token), 0u);
    EXPECT_FALSE(fs::exists(sandbox.data_root() / "auth.json"));
}

// After a logout the play button is out of reach: the page is back on the sign-in view and the
// next start does not sign in by itself.
TEST_F(Journey, ALogoutAsksForASignInAgain) {
    remember_player();
    start_program();
    wait_for_main_view();
    click("#logoutBtn");
    EXPECT_TRUE(visible("#loginView"));
    EXPECT_FALSE(page->displayed("#mainView"));
    EXPECT_FALSE(page->displayed("#account"));
    EXPECT_FALSE(page->displayed("#playBtn"));
    EXPECT_FALSE(fs::exists(sandbox.data_root() / "auth.json"));

    // Token requests counted after logout; the same count after the restart means no silent
    // refresh was tried.
    const std::size_t refreshes = world.server.count(sign_in_paths::token);
    restart_program();
    ASSERT_TRUE(eventually([&] { return page->find_all(".server-card").size() == 3; }));
    EXPECT_TRUE(visible("#loginView"));
    EXPECT_FALSE(page->displayed("#mainView"));
    EXPECT_EQ(world.server.count(sign_in_paths::token), refreshes);
}

TEST_F(Journey, AModWithAWrongDigestStopsThePlayWithTheMessage) {
    auto mods = provision::generated_mods(2);
    // The third mod's content does not match its 40-character digest, so it must fail the check.
    mods.push_back({"mods/broken.jar", "bytes that were changed on the way", std::string(40, '0')});
    world.publish_pack(mods);
    remember_player();
    start_program();
    wait_for_main_view();
    ASSERT_TRUE(shows("#playBtn", "INSTALLER"));
    click("#playBtn");
    // The install stops on that mod: the label shows the message, the bar resets and the button
    // comes back.
    EXPECT_TRUE(shows("#progLabel", "Erreur : hash invalide pour mods/broken.jar (fichier corrompu)", install_budget));
    EXPECT_TRUE(fills("0%"));
    EXPECT_TRUE(eventually([&] { return page->enabled("#playBtn"); }));
    // Java is never requested, no game starts and the bad file is not left in mods/.
    EXPECT_EQ(world.server.count(world.java_path()), 0u) << "nothing after the mods";
    EXPECT_FALSE(fs::exists(world.game_record().string() + ".args"));
    EXPECT_FALSE(fs::exists(sandbox.data_root() / "game" / "mods" / "broken.jar"));
}

}  // namespace
}  // namespace vantora::testing::e2e

// gtest reads its flags first. The namespace is entered before any thread exists so that every
// later thread and child process shares it; if that fails, the error is printed and the tests
// still run.
int main(int argc, char** argv) {
    ::testing::InitGoogleTest(&argc, argv);
    // Before any thread exists, so that the whole process and its children share it.
    if (auto entered = vantora::testing::e2e::enter_private_mount_namespace(); !entered)
        std::fprintf(stderr, "journey tests: %s\n", entered.error().c_str());
    return RUN_ALL_TESTS();
}

/*
 * Tests the application record rules: reading manifests and installed records from JSON, writing
 * installed records, refusing unsafe application ids and executable paths, and deciding when an
 * application counts as installed. The reading cases are tables run through expect_read, which
 * checks either the read value or a piece of the outermost error message. The path and folder
 * tests each open a Sandbox before touching apps_dir and build their expected paths from it.
 */
#include "apps/app_records.hpp"

#include <gtest/gtest.h>

#include <filesystem>
#include <optional>
#include <string>

#include "core/data_dir.hpp"
#include "support/sandbox.hpp"

namespace vantora {
namespace {

namespace fs = std::filesystem;
using namespace std::string_literals;
using testing::Sandbox;

// A read that either succeeds with a value or fails with a message holding `error`.
template <class T>
struct ReadCase {
    const char* title;
    std::string text;
    std::optional<T> expected;
    std::string error;  // expected part of the message when `expected` is empty
};

// With an expected value, the read must succeed and equal it, printing the whole error chain if
// not. Otherwise the read must fail, and only the outermost message is searched for c.error, so a
// case's text must come from the top-level error rather than from a cause below it.
template <class T>
void expect_read(const ReadCase<T>& c, const Result<T>& got) {
    if (c.expected) {
        ASSERT_TRUE(got.has_value()) << got.error().chain_text();
        EXPECT_EQ(*got, *c.expected);
    } else {
        ASSERT_FALSE(got.has_value());
        EXPECT_NE(got.error().outermost().find(c.error), std::string::npos)
            << got.error().outermost();
    }
}

// Shorthand for an AppBin; the archive stays empty unless given, matching a build with no archive
// key or with an archive of null.
AppBin bin(std::string url, std::string exec, std::optional<std::string> archive = std::nullopt) {
    return AppBin{std::move(url), std::move(exec), std::move(archive)};
}

}  // namespace

// The equality operators sit in the record types' namespace, outside the anonymous namespace, so
// EXPECT_EQ finds them by argument-dependent lookup.
bool operator==(const AppBin& a, const AppBin& b) {
    return a.url == b.url && a.exec == b.exec && a.archive == b.archive;
}
// Manifest equality compares the whole bin map: its platform keys, and each AppBin through the
// operator above.
bool operator==(const AppManifest& a, const AppManifest& b) {
    return a.name == b.name && a.version == b.version && a.bin == b.bin;
}
bool operator==(const Installed& a, const Installed& b) {
    return a.version == b.version && a.exec == b.exec;
}

namespace {

using ManifestCase = ReadCase<AppManifest>;
class ManifestReading : public ::testing::TestWithParam<ManifestCase> {};

TEST_P(ManifestReading, FollowsTheRecordRules) {
    expect_read(GetParam(), app_manifest_from_json(GetParam().text));
}

// The manifest cases fix the reader's rules. Unknown keys such as extra and size are skipped, and
// archive is kept as the given text, with null meaning none. A repeated key inside bin keeps the
// later entry, while a repeated manifest field is an error. The array form is read by position and
// must hold exactly three elements. Each case's title becomes its test name through the closing
// lambda.
INSTANTIATE_TEST_SUITE_P(
    Documents, ManifestReading,
    ::testing::Values(
        ManifestCase{"object_with_extra_keys",
                     R"({"name":"Tivara","extra":[1,{"x":null}],"version":"2.1",
                         "bin":{"windows":{"url":"https://h/t.zip","exec":"t.exe","archive":"zip"},
                                "linux":{"url":"https://h/t","exec":"t","size":3}}})",
                     AppManifest{"Tivara",
                                 "2.1",
                                 {{"windows", bin("https://h/t.zip", "t.exe", "zip")},
                                  {"linux", bin("https://h/t", "t")}}},
                     ""},
        ManifestCase{
            "archive_null_upper_case_and_empty_are_kept_as_text",
            R"({"name":"T","version":"1","bin":{"a":{"url":"u","exec":"e","archive":null},
                         "b":{"url":"u","exec":"e","archive":"ZIP"},"c":{"url":"u","exec":"e","archive":""}}})",
            AppManifest{
                "T",
                "1",
                {{"a", bin("u", "e")}, {"b", bin("u", "e", "ZIP")}, {"c", bin("u", "e", "")}}},
            ""},
        ManifestCase{"empty_bin", R"({"name":"T","version":"1","bin":{}})",
                     AppManifest{"T", "1", {}}, ""},
        ManifestCase{
            "later_of_two_identical_bin_keys_wins",
            R"({"name":"T","version":"1","bin":{"linux":{"url":"first","exec":"a"},"linux":{"url":"second","exec":"b"}}})",
            AppManifest{"T", "1", {{"linux", bin("second", "b")}}}, ""},
        ManifestCase{"array_forms", R"(["T","1",{"linux":["https://h/t","t"]}])",
                     AppManifest{"T", "1", {{"linux", bin("https://h/t", "t")}}}, ""},
        ManifestCase{"short_array", R"(["T","1"])", std::nullopt,
                     "invalid length 2, expected struct AppManifest with 3 elements"},
        ManifestCase{"short_bin_array", R"(["T","1",{"linux":["u"]}])", std::nullopt,
                     "invalid length 1, expected struct AppBin with 3 elements"},
        ManifestCase{"no_bin", R"({"name":"T","version":"1"})", std::nullopt,
                     "missing field `bin`"},
        ManifestCase{"bin_without_exec",
                     R"({"name":"T","version":"1","bin":{"linux":{"url":"u"}}})", std::nullopt,
                     "missing field `exec`"},
        ManifestCase{"version_as_number", R"({"name":"T","version":1,"bin":{}})", std::nullopt,
                     "invalid type"},
        ManifestCase{"bin_as_array", R"({"name":"T","version":"1","bin":[]})", std::nullopt,
                     "invalid type"},
        ManifestCase{"duplicate_version", R"({"name":"T","version":"1","version":"2","bin":{}})",
                     std::nullopt, "duplicate field `version`"},
        ManifestCase{"top_level_text", R"("T")", std::nullopt, "expected struct AppManifest"},
        ManifestCase{"trailing_characters", R"({"name":"T","version":"1","bin":{}} x)",
                     std::nullopt, "trailing characters"}),
    [](const auto& case_info) { return std::string(case_info.param.title); });

using InstalledCase = ReadCase<Installed>;
class InstalledReading : public ::testing::TestWithParam<InstalledCase> {};

TEST_P(InstalledReading, FollowsTheRecordRules) {
    expect_read(GetParam(), installed_from_json(GetParam().text));
}

// Installed records accept keys in any order, an extra key, surrounding whitespace and the
// two-element array form; a missing exec, a repeated version or a leading byte order mark is
// refused.
INSTANTIATE_TEST_SUITE_P(
    Records, InstalledReading,
    ::testing::Values(
        InstalledCase{"object", R"({"version":"1.0","exec":"bin/app"})",
                      Installed{"1.0", "bin/app"}, ""},
        InstalledCase{"keys_in_any_order_and_an_extra_one",
                      " {\"exec\":\"a\",\"pid\":4,\"version\":\"2\"}\n", Installed{"2", "a"}, ""},
        InstalledCase{"array", R"(["1.0","app"])", Installed{"1.0", "app"}, ""},
        InstalledCase{"short_array", R"(["1.0"])", std::nullopt,
                      "expected struct Installed with 2 elements"},
        InstalledCase{"no_exec", R"({"version":"1.0"})", std::nullopt, "missing field `exec`"},
        InstalledCase{"duplicate_version", R"({"version":"1","version":"2","exec":"a"})",
                      std::nullopt, "duplicate field `version`"},
        InstalledCase{"byte_order_mark", "\xEF\xBB\xBF{\"version\":\"1\",\"exec\":\"a\"}",
                      std::nullopt, ""}),
    [](const auto& case_info) { return std::string(case_info.param.title); });

// The writer escapes the quote, the backslash and the newline, leaves the accented letter as it
// is, and puts version before exec with no spaces; reading that text back gives the same record.
TEST(InstalledWriting, IsCompactWithVersionFirstAndReadsBack) {
    const Installed record{"1.0 \"bêta\"", "bin\\app\n"};
    const std::string text = installed_to_json(record);
    EXPECT_EQ(text, R"({"version":"1.0 \"bêta\"","exec":"bin\\app\n"})");
    EXPECT_EQ(installed_from_json(text), record);
}

class RefusedIds : public ::testing::TestWithParam<std::string> {};

// A refused id gives no folder, no record path and no executable path, and it reads as not
// installed instead of failing.
TEST_P(RefusedIds, FormNoPathAndCountAsNotInstalled) {
    Sandbox sandbox;
    EXPECT_FALSE(app_dir(GetParam()).has_value());
    EXPECT_FALSE(installed_record_path(GetParam()).has_value());
    EXPECT_FALSE(app_exec_path(GetParam(), "app").has_value());
    EXPECT_EQ(read_installed_app(GetParam()), std::nullopt);
}

// Ids with a NUL would reach the disk as "..", or as the applications folder itself.
INSTANTIATE_TEST_SUITE_P(Ids, RefusedIds,
                         ::testing::Values("", ".", "..", "a/b", "a\\b", "C:", "..\\apps", "/abs",
                                           "..\0"s, "\0"s, "tivara\0"s, "a\nb", "a\x7f"));

// Dots around a longer id are accepted as part of its name, while "." and ".." alone are refused
// in the cases above.
TEST(AppFolders, LieInTheApplicationsFolder) {
    Sandbox sandbox;
    EXPECT_EQ(app_dir("tivara"), apps_dir() / "tivara");
    EXPECT_EQ(installed_record_path("tivara"), apps_dir() / "tivara" / "installed.json");
    EXPECT_EQ(app_dir("..tivara.."), apps_dir() / "..tivara..");
}

struct ExecCase {
    std::string exec;
    std::optional<fs::path> below_folder;  // none: refused
};

class ExecPaths : public ::testing::TestWithParam<ExecCase> {};

// A backslash is read as a separator, so "bin\\app" lands at bin/app. An empty, absolute,
// drive-qualified, stream-suffixed or parent-reaching path is refused, as is one with a NUL or a
// control character, while ".." inside a name such as "a..b" is not.
TEST_P(ExecPaths, StayInsideTheApplicationsFolder) {
    Sandbox sandbox;
    const auto path = app_exec_path("tivara", GetParam().exec);
    if (GetParam().below_folder) {
        ASSERT_TRUE(path.has_value()) << path.error().outermost();
        EXPECT_EQ(*path, apps_dir() / "tivara" / *GetParam().below_folder);
    } else {
        EXPECT_FALSE(path.has_value()) << *path;
    }
}

INSTANTIATE_TEST_SUITE_P(
    Execs, ExecPaths,
    ::testing::Values(ExecCase{"app", fs::path("app")}, ExecCase{"bin/app", fs::path("bin/app")},
                      ExecCase{"bin\\app", fs::path("bin/app")}, ExecCase{"a..b", fs::path("a..b")},
                      ExecCase{"", std::nullopt}, ExecCase{"/usr/bin/app", std::nullopt},
                      ExecCase{"\\app", std::nullopt}, ExecCase{"C:\\app.exe", std::nullopt},
                      ExecCase{"C:app.exe", std::nullopt}, ExecCase{"app:stream", std::nullopt},
                      ExecCase{"..", std::nullopt}, ExecCase{"../app", std::nullopt},
                      ExecCase{"bin/../../app", std::nullopt},
                      ExecCase{"bin\\..\\app", std::nullopt}, ExecCase{"..\0"s, std::nullopt},
                      ExecCase{"bin/app\0.txt"s, std::nullopt}, ExecCase{"a\x1f", std::nullopt}));

// read_installed_app over what a folder may hold.
struct FolderCase {
    const char* title;
    std::optional<std::string> record;  // content of installed.json; none: no file
    std::optional<fs::path> exec_file;  // created below the data root's apps/tivara
    bool exec_is_folder = false;
    std::optional<std::string> expected;
};

class InstalledQuery : public ::testing::TestWithParam<FolderCase> {};

// The folder gets an installed.json only when the case has a record. It gets an executable file,
// or a folder of that name, only when exec_file is set. The expected result is the recorded
// version, or none.
TEST_P(InstalledQuery, CountsOnlyARecordWhoseExecutableIsThere) {
    Sandbox sandbox;
    const fs::path folder = apps_dir() / "tivara";
    fs::create_directories(folder);
    if (GetParam().record) sandbox.write(folder / "installed.json", *GetParam().record);
    if (GetParam().exec_file) {
        if (GetParam().exec_is_folder)
            fs::create_directories(folder / *GetParam().exec_file);
        else
            sandbox.write(folder / *GetParam().exec_file, "#!/bin/sh\n");
    }
    EXPECT_EQ(read_installed_app("tivara"), GetParam().expected);
}

// The executable may be a folder, backslashes in exec match the forward path, and the array form
// counts. A missing executable reads as not installed, as does a record that is absent, lacks exec
// or is not UTF-8, or an exec that reaches outside the application folder even with a file waiting
// there.
INSTANTIATE_TEST_SUITE_P(
    Folders, InstalledQuery,
    ::testing::Values(FolderCase{"record_and_executable", R"({"version":"1.0","exec":"bin\\app"})",
                                 fs::path("bin/app"), false, "1.0"},
                      FolderCase{"executable_is_a_folder", R"({"version":"1.0","exec":"app"})",
                                 fs::path("app"), true, "1.0"},
                      FolderCase{"array_record", R"(["1.0","app"])", fs::path("app"), false, "1.0"},
                      FolderCase{"executable_deleted", R"({"version":"1.0","exec":"app"})",
                                 std::nullopt, false, std::nullopt},
                      FolderCase{"no_record", std::nullopt, fs::path("app"), false, std::nullopt},
                      FolderCase{"record_without_exec", R"({"version":"1.0"})", fs::path("app"),
                                 false, std::nullopt},
                      FolderCase{"record_not_utf8", "{\"version\":\"1.\xC3\",\"exec\":\"app\"}",
                                 fs::path("app"), false, std::nullopt},
                      FolderCase{"exec_naming_the_parent_through_a_nul",
                                 R"({"version":"1.0","exec":"..\u0000"})", std::nullopt, false,
                                 std::nullopt},
                      FolderCase{"exec_leaving_the_folder",
                                 R"({"version":"1.0","exec":"../other/app"})",
                                 fs::path("../other/app"), false, std::nullopt}),
    [](const auto& case_info) { return std::string(case_info.param.title); });

// With no application folder at all, the query gives none rather than an error.
TEST(InstalledQuery, NeverInstalledHasNoFolder) {
    Sandbox sandbox;
    EXPECT_EQ(read_installed_app("tivara"), std::nullopt);
}

}  // namespace
}  // namespace vantora

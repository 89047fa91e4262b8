// The strict JSON reader, the record decoder and the writers, checked on small sample records.
#include "platform/json_record.hpp"

#include <cstdint>
#include <map>
#include <optional>
#include <string>
#include <variant>
#include <vector>

#include <gtest/gtest.h>

namespace {

// Each record below compares with a defaulted operator==, so EXPECT_EQ can check a decoded value
// against a whole expected one.
struct Config {
    std::uint32_t ram_mb = 0;
    std::optional<std::string> java_path;
    std::string server;
    bool operator==(const Config&) const = default;
};

// All three fields required; `archive` optional without a declared default.
struct Bin {
    std::string url;
    std::string exec;
    // When this is left out of an object, or off the end of an array, it stays empty even though
    // no default lambda is declared for it.
    std::optional<std::string> archive;
    bool operator==(const Bin&) const = default;
};

// The bin map takes nested Bin records as its values, so errors from inside a Bin come out of
// reading the whole manifest.
struct AppManifest {
    std::string name;
    std::string version;
    std::map<std::string, Bin> bin;
    bool operator==(const AppManifest&) const = default;
};

struct Entry {
    std::string id;
    std::uint16_t port = 0;
    bool operator==(const Entry&) const = default;
};

struct Listing {
    std::vector<Entry> entries;
    bool operator==(const Listing&) const = default;
};

struct Widths {
    std::uint16_t u16 = 0;
    std::uint32_t u32 = 0;
    std::uint64_t u64 = 0;
    std::int32_t i32 = 0;
    bool flag = false;
};

}  // namespace

// The name appears in messages such as "expected struct Config". The order of the tuple fixes both
// the positions in the array form and the order the writers use. Each lambda supplies the value
// when its key is absent, so "{}" decodes to 4096, no java path and "x".
template <>
struct vantora::json::Record<Config> {
    static constexpr std::string_view name = "Config";
    static auto fields() {
        return std::tuple{field("ram_mb", &Config::ram_mb, [] { return std::uint32_t{4096}; }),
                          field("java_path", &Config::java_path, [] { return std::optional<std::string>{}; }),
                          field("server", &Config::server, [] { return std::string("x"); })};
    }
};

// No defaults are declared here, so an object without url or exec is refused with "missing field".
// An array shorter than two elements fails the same way.
template <>
struct vantora::json::Record<Bin> {
    static constexpr std::string_view name = "Bin";
    static auto fields() {
        return std::tuple{field("url", &Bin::url), field("exec", &Bin::exec), field("archive", &Bin::archive)};
    }
};

template <>
struct vantora::json::Record<AppManifest> {
    static constexpr std::string_view name = "AppManifest";
    static auto fields() {
        return std::tuple{field("name", &AppManifest::name), field("version", &AppManifest::version),
                          field("bin", &AppManifest::bin)};
    }
};

template <>
struct vantora::json::Record<Entry> {
    static constexpr std::string_view name = "Entry";
    static auto fields() {
        // Only port has a default, 25565, so an entry written as just an id still decodes.
        return std::tuple{field("id", &Entry::id), field("port", &Entry::port, [] { return std::uint16_t{25565}; })};
    }
};

template <>
struct vantora::json::Record<Listing> {
    static constexpr std::string_view name = "Listing";
    static auto fields() { return std::tuple{field("entries", &Listing::entries)}; }
};

// Every field defaults to zero or false, so a document holding one key checks that key's width,
// range and form alone.
template <>
struct vantora::json::Record<Widths> {
    static constexpr std::string_view name = "Widths";
    static auto fields() {
        auto zero16 = [] { return std::uint16_t{0}; };
        auto zero32 = [] { return std::uint32_t{0}; };
        auto zero64 = [] { return std::uint64_t{0}; };
        return std::tuple{field("u16", &Widths::u16, zero16), field("u32", &Widths::u32, zero32),
                          field("u64", &Widths::u64, zero64),
                          field("i32", &Widths::i32, [] { return std::int32_t{0}; }),
                          field("flag", &Widths::flag, [] { return false; })};
    }
};

namespace {

using vantora::json::Node;
namespace json = vantora::json;
using namespace std::string_literals;  // "…"s keeps a NUL inside the text

// A successful result maps to "(no error)", so comparing a success against an expected message
// fails with both texts shown.
std::string error_of(const auto& result) { return result ? "(no error)" : result.error().outermost(); }

// ---------------------------------------------------------------------------------------------
// Document syntax.

struct SyntaxCase {
    const char* label;
    std::string text;
    // This stays empty when the text must parse.
    std::string error;  // empty when the text must parse
};

class DocumentSyntax : public ::testing::TestWithParam<SyntaxCase> {};

TEST_P(DocumentSyntax, ParsesOrGivesPositionedMessage) {
    const auto& c = GetParam();
    auto node = json::parse(c.text);
    // An empty expected message means the text must parse; any other value is compared with the
    // outermost error.
    if (c.error.empty()) EXPECT_TRUE(node.has_value()) << error_of(node);
    else EXPECT_EQ(error_of(node), c.error);
}

// Columns count from 1 at the offending character. "{\"a\":1} x" fails at column 9, where the x
// is. At end of input the column is the count of characters consumed on that line, so "" gives
// column 0 and three spaces give column 3. Only space, tab, CR and LF count as white space; a byte
// order mark, form feed, vertical tab or no-break space is refused. A NUL never ends the text and
// is never white space. "01" reads 0 as a whole value and leaves 1 trailing.
INSTANTIATE_TEST_SUITE_P(
    Cases, DocumentSyntax,
    ::testing::Values(
        SyntaxCase{"empty", "", "EOF while parsing a value at line 1 column 0"},
        SyntaxCase{"only_spaces", "   ", "EOF while parsing a value at line 1 column 3"},
        SyntaxCase{"all_four_white_spaces", " \t\r\n{}\n\t\r ", ""},
        SyntaxCase{"byte_order_mark", "\xEF\xBB\xBF{}", "expected value at line 1 column 1"},
        SyntaxCase{"form_feed", "\f{}", "expected value at line 1 column 1"},
        SyntaxCase{"vertical_tab_after", "{}\v", "trailing characters at line 1 column 3"},
        SyntaxCase{"no_break_space", "\xC2\xA0{}", "expected value at line 1 column 1"},
        SyntaxCase{"trailing_word", "{\"a\":1} x", "trailing characters at line 1 column 9"},
        SyntaxCase{"trailing_literal", "{\"ram_mb\":1} true", "trailing characters at line 1 column 14"},
        SyntaxCase{"second_value", "[] []", "trailing characters at line 1 column 4"},
        SyntaxCase{"trailing_on_later_line", "{\n  \"a\": 1\n}\n  x", "trailing characters at line 4 column 3"},
        SyntaxCase{"trailing_string", "1 \"x", "trailing characters at line 1 column 3"},
        SyntaxCase{"eof_in_list", "[1", "EOF while parsing a list at line 1 column 2"},
        SyntaxCase{"eof_after_comma", "[1,", "EOF while parsing a value at line 1 column 3"},
        SyntaxCase{"eof_after_colon", "{\"a\":", "EOF while parsing a value at line 1 column 5"},
        SyntaxCase{"eof_in_object", "{\"a\":1", "EOF while parsing an object at line 1 column 6"},
        SyntaxCase{"eof_in_string", "\"abc", "EOF while parsing a string at line 1 column 4"},
        SyntaxCase{"eof_on_second_line", "{\n", "EOF while parsing an object at line 2 column 0"},
        SyntaxCase{"missing_comma", "[1 2]", "expected `,` or `]` at line 1 column 4"},
        SyntaxCase{"missing_colon", "{\"a\" 1}", "expected `:` at line 1 column 6"},
        SyntaxCase{"missing_comma_before_literal", "[1 true]", "expected `,` or `]` at line 1 column 4"},
        SyntaxCase{"missing_comma_before_text", "[\"a\" \"b c\"]", "expected `,` or `]` at line 1 column 6"},
        SyntaxCase{"key_not_string", "{1:2}", "key must be a string at line 1 column 2"},
        SyntaxCase{"bad_literal", "[nul]", "expected ident at line 1 column 5"},
        SyntaxCase{"not_a_value", "[}", "expected value at line 1 column 2"},
        SyntaxCase{"control_character", "\"a\x01\"",
                   "control character (\\u0000-\\u001F) found while parsing a string at line 1 column 3"},
        SyntaxCase{"invalid_utf8_in_string", "\"\xFF\"", "invalid unicode code point at line 1 column 2"},
        SyntaxCase{"invalid_utf8_outside", "[\xFF]", "expected value at line 1 column 2"},
        SyntaxCase{"invalid_escape", "\"\\x\"", "invalid escape at line 1 column 3"},
        SyntaxCase{"leading_zero", "01", "trailing characters at line 1 column 2"},
        SyntaxCase{"nul_after_value", "[1]\0"s, "trailing characters at line 1 column 4"},
        SyntaxCase{"nul_after_number", "1\0"s, "trailing characters at line 1 column 2"},
        SyntaxCase{"nul_then_text", "{\"a\":1}\0 x"s, "trailing characters at line 1 column 8"},
        SyntaxCase{"nul_in_trailing_white_space", "{} \0 \n"s,
                   "trailing characters at line 1 column 4"},
        SyntaxCase{"nul_alone", "\0"s, "expected value at line 1 column 1"},
        SyntaxCase{"nul_in_leading_white_space", " \0{}"s, "expected value at line 1 column 2"},
        SyntaxCase{"nul_in_white_space_inside", "[1,\n \0 2]"s,
                   "expected value at line 2 column 2"},
        SyntaxCase{"nul_in_white_space_before_comma", "[1 \0,2]"s,
                   "expected `,` or `]` at line 1 column 4"},
        SyntaxCase{"nul_inside_literal", "[tr\0ue]"s, "expected ident at line 1 column 4"},
        SyntaxCase{
            "nul_in_string", "\"a\0\""s,
            "control character (\\u0000-\\u001F) found while parsing a string at line 1 column 3"},
        SyntaxCase{"multibyte_text", "\"Monde refondu · moddé … 🚀\"", "" }),
    [](const auto& test) { return std::string(test.param.label); });

TEST(DocumentSyntax, DeepNestingIsRefusedWithoutCrash) {
    // The error sits at column 128, so the reader stops at the 128th opening bracket instead of
    // recursing through all 100000 of them.
    EXPECT_EQ(error_of(json::parse(std::string(100000, '['))), "recursion limit exceeded at line 1 column 128");
    const std::string nested = std::string(100, '[') + std::string(100, ']');
    // A nesting depth of 100 stays under the limit.
    EXPECT_TRUE(json::parse(nested).has_value());
}

// ---------------------------------------------------------------------------------------------
// The Node tree.

struct NumberCase {
    const char* text;
    Node::Kind kind;
};

// A non-negative integer that fits 64 unsigned bits stays unsigned_integer. A negative one that
// fits 64 signed bits becomes integer. Anything past those ranges, or written with a fraction, an
// exponent or as "-0", becomes floating.
TEST(NodeTree, NumbersKeepTheirKind) {
    const NumberCase cases[] = {
        {"5", Node::Kind::unsigned_integer},
        {"-5", Node::Kind::integer},
        {"-9223372036854775808", Node::Kind::integer},
        {"18446744073709551615", Node::Kind::unsigned_integer},
        {"18446744073709551616", Node::Kind::floating},
        {"-9223372036854775809", Node::Kind::floating},
        {"8192.0", Node::Kind::floating},
        {"1e3", Node::Kind::floating},
        {"-0", Node::Kind::floating},
    };
    for (const auto& c : cases) {
        auto node = json::parse(c.text);
        ASSERT_TRUE(node) << c.text << ": " << error_of(node);
        EXPECT_EQ(node->kind, c.kind) << c.text;
    }
}

// Parsing keeps every member in document order, including the two "b" keys. Refusing duplicates is
// left to record decoding.
TEST(NodeTree, KeepsMembersInDocumentOrderWithDuplicates) {
    auto node = json::parse(R"({"b":1,"a":[true,null,"é"],"b":2})");
    ASSERT_TRUE(node) << error_of(node);
    ASSERT_EQ(node->members.size(), 3u);
    EXPECT_EQ(node->members[0].first, "b");
    EXPECT_EQ(node->members[1].first, "a");
    EXPECT_EQ(node->members[2].first, "b");
    const Node* a = node->find("a");
    ASSERT_NE(a, nullptr);
    ASSERT_EQ(a->items.size(), 3u);
    EXPECT_EQ(a->items[0], Node::from_bool(true));
    EXPECT_EQ(a->items[1], Node::null_value());
    EXPECT_EQ(a->items[2], Node::from_string("é"));
    // find gives the last member of a repeated key.
    EXPECT_EQ(*node->find("b"), Node::from_uint(2));
    EXPECT_EQ(node->find("missing"), nullptr);
    // find on a node that is not an object gives nullptr rather than an error.
    EXPECT_EQ(Node::from_string("x").find("x"), nullptr);
}

TEST(NodeTree, LookupFollowsObjectKeysOnly) {
    auto node = json::parse(R"({"a":{"b":{"c":"deep"},"list":[{"c":1}]},"s":"x"})");
    ASSERT_TRUE(node) << error_of(node);
    // An empty path gives back the root node itself.
    EXPECT_EQ(json::lookup(*node, {}), &*node);
    ASSERT_NE(json::lookup(*node, {"a", "b", "c"}), nullptr);
    EXPECT_EQ(*json::lookup(*node, {"a", "b", "c"}), Node::from_string("deep"));
    EXPECT_EQ(json::lookup(*node, {"a", "missing", "c"}), nullptr);
    // Every step must name a member of an object. Neither the array under "list" nor the string
    // under "s" can be stepped into.
    EXPECT_EQ(json::lookup(*node, {"a", "list", "c"}), nullptr);  // an array is no step
    EXPECT_EQ(json::lookup(*node, {"s", "x"}), nullptr);
}

TEST(NodeTree, UnescapesStringsAndKeys) {
    auto node = json::parse(R"({"k\u00e9y":"a\"b\\c\n\u00e9\ud83d\ude80"})");
    ASSERT_TRUE(node) << error_of(node);
    ASSERT_EQ(node->members.size(), 1u);
    EXPECT_EQ(node->members[0].first, "kéy");
    EXPECT_EQ(node->members[0].second.text, "a\"b\\c\né🚀");
}

// ---------------------------------------------------------------------------------------------
// Record decoding.

Config config(std::uint32_t ram, std::optional<std::string> java, std::string server) {
    return Config{ram, std::move(java), std::move(server)};
}

struct ConfigCase {
    const char* label;
    std::string text;
    // Holds either the record that must come out, or the error message that must be reported.
    std::variant<Config, std::string> expected;  // the record, or the error message
};

class ConfigDecoding : public ::testing::TestWithParam<ConfigCase> {};

TEST_P(ConfigDecoding, ReadsOrRefuses) {
    const auto& c = GetParam();
    // read parses the text and decodes a Config in one call, so syntax errors and decoding errors
    // both arrive through the same result.
    auto result = json::read<Config>(c.text);
    if (const auto* want = std::get_if<Config>(&c.expected)) {
        ASSERT_TRUE(result) << error_of(result);
        EXPECT_EQ(*result, *want);
    } else {
        EXPECT_EQ(error_of(result), std::get<std::string>(c.expected));
    }
}

INSTANTIATE_TEST_SUITE_P(
    Cases, ConfigDecoding,
    ::testing::Values(
        ConfigCase{"full_object", R"({"ram_mb":8192,"java_path":"/j","server":"kelvar"})", config(8192, "/j", "kelvar")},
        ConfigCase{"keys_in_any_order", R"({"server":"s","ram_mb":1})", config(1, std::nullopt, "s")},
        ConfigCase{"empty_object_gives_defaults", "{}", config(4096, std::nullopt, "x")},
        ConfigCase{"empty_array_gives_defaults", "[]", config(4096, std::nullopt, "x")},
        ConfigCase{"only_ram", R"({"ram_mb":8192})", config(8192, std::nullopt, "x")},
        ConfigCase{"zero_and_empty_text", R"({"ram_mb":0,"java_path":""})", config(0, "", "x")},
        ConfigCase{"optional_null", R"({"java_path":null})", config(4096, std::nullopt, "x")},
        ConfigCase{"null_for_required_text", R"({"server":null})", "invalid type: null, expected a string"},
        ConfigCase{"null_for_integer", R"({"ram_mb":null})", "invalid type: null, expected u32"},
        ConfigCase{"duplicate_key", R"({"ram_mb":1,"ram_mb":1})", "duplicate field `ram_mb`"},
        ConfigCase{"duplicate_after_valid_keys", R"({"server":"a","java_path":null,"server":"a"})",
                   "duplicate field `server`"},
        ConfigCase{"key_case_matters", R"({"RAM_MB":1,"Server":"s"})", config(4096, std::nullopt, "x")},
        ConfigCase{"escaped_key_matches", R"({"ram\u005fmb":12})", config(12, std::nullopt, "x")},
        ConfigCase{"undeclared_key_with_nested_value",
                   R"({"server":"kelvar","extra":[{"a":[1,{"b":null}]},{"ram_mb":"no"}]})",
                   config(4096, std::nullopt, "kelvar")},
        ConfigCase{"undeclared_keys_may_repeat", R"({"x":1,"x":2,"ram_mb":3})", config(3, std::nullopt, "x")},
        ConfigCase{"text_for_integer_even_with_valid_server", R"({"server":"kelvar","ram_mb":"8192"})",
                   "invalid type: string \"8192\", expected u32"},
        ConfigCase{"number_for_text", R"({"java_path":5})", "invalid type: integer `5`, expected a string"},
        ConfigCase{"array_one_value", "[8192]", config(8192, std::nullopt, "x")},
        ConfigCase{"array_all_values", R"([1,"/j","s"])", config(1, "/j", "s")},
        ConfigCase{"array_null_optional", R"([1,null])", config(1, std::nullopt, "x")},
        ConfigCase{"array_one_too_many", R"([1,null,"s",4])", "invalid length 4, expected fewer elements in array"},
        ConfigCase{"array_wrong_type_in_place", R"(["1"])", "invalid type: string \"1\", expected u32"},
        ConfigCase{"number_instead_of_record", "5", "invalid type: integer `5`, expected struct Config"},
        ConfigCase{"text_instead_of_record", "\"x\"", "invalid type: string \"x\", expected struct Config"},
        ConfigCase{"null_instead_of_record", "null", "invalid type: null, expected struct Config"},
        ConfigCase{"bom_refused", "\xEF\xBB\xBF{}", "expected value at line 1 column 1"},
        ConfigCase{"trailing_text_refused", R"({"ram_mb":8192} x)", "trailing characters at line 1 column 17"},
        ConfigCase{"nul_then_text_refused", "{\"ram_mb\":5,\"server\":\"a\"}\0 trailing text"s,
                   "trailing characters at line 1 column 26"},
        ConfigCase{"surrounding_white_space", " \n\t{\"ram_mb\":7}\r\n ", config(7, std::nullopt, "x")}),
    [](const auto& test) { return std::string(test.param.label); });

// Integer width, range and form, each key read alone into a record of defaults.
struct IntegerCase {
    std::string text;
    std::string error;  // empty when accepted
};

// An integer of the right kind that is out of range is reported as "invalid value". A number with
// a fraction or exponent is "invalid type", even when it is whole, such as 8192.0 or 1e3, which is
// shown as 1000.0. A u64 that overflows was already parsed as floating, so it too is reported as a
// type error.
TEST(IntegerFields, ExactWidthRangeAndForm) {
    const IntegerCase cases[] = {
        {R"({"u32":4294967295})", ""},
        {R"({"u32":-1})", "invalid value: integer `-1`, expected u32"},
        {R"({"u32":4294967296})", "invalid value: integer `4294967296`, expected u32"},
        {R"({"u32":8192.0})", "invalid type: floating point `8192.0`, expected u32"},
        {R"({"u32":1e3})", "invalid type: floating point `1000.0`, expected u32"},
        {R"({"u32":0.5})", "invalid type: floating point `0.5`, expected u32"},
        {R"({"u32":-0})", "invalid type: floating point `-0.0`, expected u32"},
        {R"({"u32":"8192"})", "invalid type: string \"8192\", expected u32"},
        {R"({"u32":true})", "invalid type: boolean `true`, expected u32"},
        {R"({"u32":[1]})", "invalid type: sequence, expected u32"},
        {R"({"u32":{}})", "invalid type: map, expected u32"},
        {R"({"u16":65535})", ""},
        {R"({"u16":65536})", "invalid value: integer `65536`, expected u16"},
        {R"({"u16":70000})", "invalid value: integer `70000`, expected u16"},
        {R"({"u16":25565.0})", "invalid type: floating point `25565.0`, expected u16"},
        {R"({"u64":18446744073709551615})", ""},
        {R"({"u64":18446744073709551616})",
         "invalid type: floating point `18446744073709552000.0`, expected u64"},
        {R"({"i32":-2147483648})", ""},
        {R"({"i32":2147483647})", ""},
        {R"({"i32":-2147483649})", "invalid value: integer `-2147483649`, expected i32"},
        {R"({"i32":2147483648})", "invalid value: integer `2147483648`, expected i32"},
        {R"({"i32":1e-7})", "invalid type: floating point `0.0000001`, expected i32"},
        {R"({"flag":1})", "invalid type: integer `1`, expected a boolean"},
    };
    for (const auto& c : cases) {
        auto result = json::read<Widths>(c.text);
        if (c.error.empty()) EXPECT_TRUE(result) << c.text << ": " << error_of(result);
        else EXPECT_EQ(error_of(result), c.error) << c.text;
    }
}

TEST(IntegerFields, ExtremeValuesArriveIntact) {
    auto widths = json::read<Widths>(
        R"({"u16":65535,"u32":4294967295,"u64":18446744073709551615,"i32":-2147483648,"flag":true})");
    ASSERT_TRUE(widths) << error_of(widths);
    EXPECT_EQ(widths->u16, 65535);
    EXPECT_EQ(widths->u32, 4294967295u);
    EXPECT_EQ(widths->u64, 18446744073709551615u);
    // This is written as -2147483647 - 1 because the literal 2147483648 does not fit in an int.
    EXPECT_EQ(widths->i32, -2147483647 - 1);
    EXPECT_TRUE(widths->flag);
}

struct ManifestCase {
    const char* label;
    std::string text;
    std::string error;  // empty when accepted
};

class RequiredFields : public ::testing::TestWithParam<ManifestCase> {};

// Every case here must be refused with exactly the listed message.
TEST_P(RequiredFields, Refused) {
    const auto& c = GetParam();
    EXPECT_EQ(error_of(json::read<AppManifest>(c.text)), c.error);
}

// Without defaults, the array form must hold all three fields, and its length error states the
// count. Errors inside a nested Bin report the nested problem itself, such as the missing exec or
// the repeated url.
INSTANTIATE_TEST_SUITE_P(
    Cases, RequiredFields,
    ::testing::Values(
        ManifestCase{"missing_field", R"({"name":"n","version":"1"})", "missing field `bin`"},
        ManifestCase{"missing_in_nested_record", R"({"name":"n","version":"1","bin":{"linux":{"url":"u"}}})",
                     "missing field `exec`"},
        ManifestCase{"array_too_short", R"(["n"])", "invalid length 1, expected struct AppManifest with 3 elements"},
        ManifestCase{"empty_array", "[]", "invalid length 0, expected struct AppManifest with 3 elements"},
        ManifestCase{"record_as_integer", "5", "invalid type: integer `5`, expected struct AppManifest"},
        ManifestCase{"map_as_array", R"({"name":"n","version":"1","bin":[]})", "invalid type: sequence, expected a map"},
        ManifestCase{"nested_record_as_text", R"({"name":"n","version":"1","bin":{"linux":"x"}})",
                     "invalid type: string \"x\", expected struct Bin"},
        ManifestCase{"duplicate_in_nested_record",
                     R"({"name":"n","version":"1","bin":{"linux":{"url":"u","exec":"e","url":"v"}}})",
                     "duplicate field `url`"}),
    [](const auto& test) { return std::string(test.param.label); });

// Repeated keys in a map field are not an error: the later "linux" entry replaces the earlier one,
// and the map holds two entries.
TEST(RecordDecoding, MapKeepsTheLaterOfARepeatedKey) {
    auto manifest = json::read<AppManifest>(
        R"({"name":"Tivara","version":"1.2","bin":{"linux":{"url":"a","exec":"x"},)"
        R"("windows":{"url":"w","exec":"w.exe","archive":"zip"},"linux":{"url":"b","exec":"y"}}})");
    ASSERT_TRUE(manifest) << error_of(manifest);
    ASSERT_EQ(manifest->bin.size(), 2u);
    EXPECT_EQ(manifest->bin.at("linux"), (Bin{"b", "y", std::nullopt}));
    EXPECT_EQ(manifest->bin.at("windows"), (Bin{"w", "w.exe", "zip"}));
}

TEST(RecordDecoding, OptionalWithoutDefaultMayBeLeftOutInBothForms) {
    EXPECT_EQ(json::read<Bin>(R"({"url":"u","exec":"e"})").value(), (Bin{"u", "e", std::nullopt}));
    EXPECT_EQ(json::read<Bin>(R"(["u","e"])").value(), (Bin{"u", "e", std::nullopt}));
    // An array of one element is too short, because url and exec have no defaults. The message
    // still counts all three declared fields.
    EXPECT_EQ(error_of(json::read<Bin>(R"(["u"])")), "invalid length 1, expected struct Bin with 3 elements");
}

TEST(RecordDecoding, NestedVectorOfRecordsInBothForms) {
    const Listing want{{Entry{"kelvar", 25565}, Entry{"tivara", 0}}};
    EXPECT_EQ(json::read<Listing>(R"({"entries":[{"id":"kelvar"},{"id":"tivara","port":0}]})").value(), want);
    // The outer array is the Listing in positional form, the middle one is its entries vector, and
    // each inner array is an Entry. The kelvar entry leaves its port out, so it gets 25565.
    EXPECT_EQ(json::read<Listing>(R"([[["kelvar"],["tivara",0]]])").value(), want);
    EXPECT_EQ(error_of(json::read<Listing>(R"({"entries":[{"id":"a"},{"id":"b","port":70000}]})")),
              "invalid value: integer `70000`, expected u16");
    // A vector field accepts only a JSON array; an object is reported as a map.
    EXPECT_EQ(error_of(json::read<Listing>(R"({"entries":{}})")), "invalid type: map, expected a sequence");
}

// ---------------------------------------------------------------------------------------------
// Writers.

TEST(Writers, RecordInDeclaredOrderCompactAndIndented) {
    const Config value = config(8192, std::nullopt, "kelvar");
    // Fields are written in declared order, and an empty optional is written as null rather than
    // left out.
    EXPECT_EQ(json::to_compact(value), R"({"ram_mb":8192,"java_path":null,"server":"kelvar"})");
    EXPECT_EQ(json::to_indented(value), "{\n  \"ram_mb\": 8192,\n  \"java_path\": null,\n  \"server\": \"kelvar\"\n}");
}

TEST(Writers, IndentedNestingAndEmptyContainers) {
    auto node = json::parse(R"({"a":[1,{"b":[]}],"c":{},"d":-3})");
    ASSERT_TRUE(node) << error_of(node);
    // Each level indents by two more spaces. An empty array or object stays on one line as [] or
    // {}.
    EXPECT_EQ(json::write_indented(*node),
              "{\n  \"a\": [\n    1,\n    {\n      \"b\": []\n    }\n  ],\n  \"c\": {},\n  \"d\": -3\n}");
    EXPECT_EQ(json::write_indented(Node::array()), "[]");
    EXPECT_EQ(json::write_indented(Node::from_uint(7)), "7");
}

TEST(Writers, SortedSortsEveryObjectAndKeepsArrays) {
    auto node = json::parse(R"({"total":2,"phase":"mods","nested":{"z":1,"a":[{"y":0,"b":0}]},"done":1,"label":"é"})");
    ASSERT_TRUE(node) << error_of(node);
    // write_sorted orders the keys of every object, at every depth, but leaves the order of array
    // items as it was.
    EXPECT_EQ(json::write_sorted(*node),
              R"({"done":1,"label":"é","nested":{"a":[{"b":0,"y":0}],"z":1},"phase":"mods","total":2})");
    // The compact writer keeps the document's order.
    EXPECT_EQ(json::write_compact(*node),
              R"({"total":2,"phase":"mods","nested":{"z":1,"a":[{"y":0,"b":0}]},"done":1,"label":"é"})");
}

struct EscapeCase {
    std::string text;
    std::string written;
};

TEST(Writers, EscapesOnlyQuotesBackslashesAndControlCharacters) {
    const EscapeCase cases[] = {
        {"say \"hi\"", R"("say \"hi\"")"},
        {"C:\\Java\\bin", R"("C:\\Java\\bin")"},
        {"a\nb\tc\rd\be\ff", R"("a\nb\tc\rd\be\ff")"},
        {std::string("\x01\x1f", 2), R"("\u0001\u001f")"},
        {std::string("nul\0byte", 8), R"("nul\u0000byte")"},
        {"/slash stays", R"("/slash stays")"},
        {"Connecte-toi d'abord… — · é 🚀", "\"Connecte-toi d'abord… — · é 🚀\""},
        {"\x7f", "\"\x7f\""},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(json::write_compact(Node::from_string(c.text)), c.written);
        // The reader gives the same text back.
        auto back = json::parse(c.written);
        ASSERT_TRUE(back) << error_of(back);
        EXPECT_EQ(back->text, c.text);
    }
}

TEST(Writers, BytesThatAreNotUtf8StillGiveJson) {
    const std::string written = json::write_compact(Node::from_string("a\xFFz"));
    // The stray 0xFF byte is replaced by a valid UTF-8 sequence, so the output stays parseable.
    EXPECT_EQ(written, "\"a\xEF\xBF\xBDz\"");
    EXPECT_TRUE(json::parse(written).has_value());
}

TEST(Writers, NumbersKeepTheirForm) {
    auto node = json::parse("[0,-1,18446744073709551615,-9223372036854775808,25565.0,0.5,1e300]");
    ASSERT_TRUE(node) << error_of(node);
    // Each number keeps the kind it was parsed with. The float 25565.0 keeps its ".0", and 1e300
    // is written back with an explicit plus sign in the exponent.
    EXPECT_EQ(json::write_compact(*node), "[0,-1,18446744073709551615,-9223372036854775808,25565.0,0.5,1e+300]");
    EXPECT_EQ(json::write_compact(Node::from_int(5)), "5");
    // A signed node and an unsigned node holding the same value 5 compare equal.
    EXPECT_EQ(Node::from_int(5), Node::from_uint(5));
}

TEST(Writers, RecordsReadBackAsWritten) {
    const AppManifest manifest{"Tivara", "1.2", {{"linux", Bin{"https://h/t.tar.gz", "tivara", "tar.gz"}},
                                                  {"windows", Bin{"https://h/t.exe", "t.exe", std::nullopt}}}};
    // A manifest written in either compact or indented form must read back as an equal record,
    // including the optional archive left empty on one entry.
    EXPECT_EQ(json::read<AppManifest>(json::to_compact(manifest)).value(), manifest);
    EXPECT_EQ(json::read<AppManifest>(json::to_indented(manifest)).value(), manifest);
    // A path full of backslashes, quotes and spaces, together with a ram value of zero, must
    // survive the indented writer and the reader unchanged.
    const Config settings = config(0, "C:\\Program Files\\java \"x\".exe", "torvane");
    EXPECT_EQ(json::read<Config>(json::to_indented(settings)).value(), settings);
}

}  // namespace

// The one strict JSON record reader and writer of the program.
//
// A record is declared once, as a table of its fields:
//
//     template <> struct vantora::json::Record<Mod> {
//         static constexpr std::string_view name = "Mod";
//         static auto fields() {
//             using namespace vantora::json;
//             return std::tuple{field("path", &Mod::path), field("sha1", &Mod::sha1),
//                               field("size", &Mod::size, [] { return std::uint64_t{0}; })};
//         }
//     };
//
// Reading rules, the same for every record: exactly one JSON value with only spaces, tabs and
// line breaks around it (a byte-order mark is not white space); an object whose keys match
// exactly, undeclared keys skipped, a declared key given twice refused; a missing key takes the
// field's default, or fails for a field without one; null only for std::optional fields;
// integers of exact width and range written without fraction or exponent; or an array of the
// values in declared order, missing trailing values taking their defaults, one too many refused.
// Messages name the record as "struct Mod".
#pragma once

#include <array>
#include <concepts>
#include <cstdint>
#include <functional>
#include <initializer_list>
#include <limits>
#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <tuple>
#include <type_traits>
#include <utility>
#include <vector>

#include "platform/error.hpp"

namespace vantora::json {

// A parsed JSON value that keeps object members in document order, duplicates included, so that
// the record reader can refuse a repeated key and a map can let the later one win.
struct Node {
    enum class Kind { null, boolean, integer, unsigned_integer, floating, string, array, object };
    Kind kind = Kind::null;
    bool boolean = false;
    std::int64_t integer = 0;            // Kind::integer: a negative whole number
    std::uint64_t unsigned_integer = 0;  // Kind::unsigned_integer: a non-negative whole number
    double floating = 0;                 // Kind::floating: fraction, exponent, or beyond 64 bits
    std::string text;                    // Kind::string
    std::vector<Node> items;             // Kind::array
    std::vector<std::pair<std::string, Node>> members;  // Kind::object, in document order

    bool operator==(const Node&) const = default;

    static Node null_value() { return {}; }
    static Node from_bool(bool value);
    static Node from_int(std::int64_t value);  // a non-negative value becomes unsigned_integer
    static Node from_uint(std::uint64_t value);
    static Node from_string(std::string value);
    static Node array();
    static Node object();

    // Object member lookup (the last member of that key), or nullptr.
    [[nodiscard]] const Node* find(std::string_view key) const;
};

// The node reached from `root` by following object keys, or nullptr when a step is missing or
// not an object.
[[nodiscard]] const Node* lookup(const Node& root, std::initializer_list<std::string_view> keys);

// Parses exactly one JSON value (strict rules above). Errors read like
// "trailing characters at line 1 column 5" or "EOF while parsing a value at line 1 column 0".
[[nodiscard]] Result<Node> parse(std::string_view text);

// Writers: compact (no white space, members in the node's order) and indented by two spaces
// ("{" alone on the first line, one member per line, "}" alone on the last, no final newline).
// Strings escape quotes, backslashes and control characters only; other UTF-8 is written as is.
[[nodiscard]] std::string write_compact(const Node& node);
[[nodiscard]] std::string write_indented(const Node& node);
// Compact, with every object's keys sorted (payloads and bodies built on the fly).
[[nodiscard]] std::string write_sorted(const Node& node);

// ---------------------------------------------------------------------------------------------
// Record declarations.

template <class T>
struct Record;  // specialised once per record: `name` and `fields()`

template <class T>
concept DeclaredRecord = requires {
    { Record<T>::name } -> std::convertible_to<std::string_view>;
    Record<T>::fields();
};

template <class T, class M, class Default>
struct FieldSpec {
    std::string_view key;
    M T::*member;
    Default make_default;  // std::nullptr_t when the field is required
};

// A required field (an std::optional member defaults to none instead).
template <class T, class M>
constexpr auto field(std::string_view key, M T::*member) {
    return FieldSpec<T, M, std::nullptr_t>{key, member, nullptr};
}
// A field whose missing key takes `make_default()`.
template <class T, class M, std::invocable Default>
constexpr auto field(std::string_view key, M T::*member, Default make_default) {
    return FieldSpec<T, M, Default>{key, member, make_default};
}

// ---------------------------------------------------------------------------------------------
// Value codecs. Errors follow the usual wording: "invalid type: string \"x\", expected u32",
// "invalid value: integer `70000`, expected u16", "missing field `exec`",
// "duplicate field `version`", "invalid length 1, expected struct AppManifest with 3 elements".

namespace detail {
std::string describe(const Node& node);  // "string \"x\"", "integer `5`", "sequence", "map", ...
Error invalid_type(const Node& node, std::string_view expected);
Result<std::uint64_t> read_unsigned(const Node& node, std::uint64_t max, std::string_view expected);
Result<std::int64_t> read_signed(const Node& node, std::int64_t min, std::int64_t max,
                                 std::string_view expected);
}  // namespace detail

template <class T>
struct Codec;

template <>
struct Codec<bool> {
    static Result<bool> read(const Node& node) {
        if (node.kind != Node::Kind::boolean) return std::unexpected(detail::invalid_type(node, "a boolean"));
        return node.boolean;
    }
    static Node write(bool value) { return Node::from_bool(value); }
};

template <std::unsigned_integral U>
    requires(!std::same_as<U, bool>)
struct Codec<U> {
    static constexpr std::string_view expected() {
        if constexpr (sizeof(U) == 1) return "u8";
        else if constexpr (sizeof(U) == 2) return "u16";
        else if constexpr (sizeof(U) == 4) return "u32";
        else return "u64";
    }
    static Result<U> read(const Node& node) {
        auto value = detail::read_unsigned(node, std::numeric_limits<U>::max(), expected());
        if (!value) return std::unexpected(std::move(value.error()));
        return static_cast<U>(*value);
    }
    static Node write(U value) { return Node::from_uint(value); }
};

template <std::signed_integral I>
struct Codec<I> {
    static constexpr std::string_view expected() {
        if constexpr (sizeof(I) == 1) return "i8";
        else if constexpr (sizeof(I) == 2) return "i16";
        else if constexpr (sizeof(I) == 4) return "i32";
        else return "i64";
    }
    static Result<I> read(const Node& node) {
        auto value = detail::read_signed(node, std::numeric_limits<I>::min(),
                                         std::numeric_limits<I>::max(), expected());
        if (!value) return std::unexpected(std::move(value.error()));
        return static_cast<I>(*value);
    }
    static Node write(I value) { return Node::from_int(value); }
};

template <>
struct Codec<std::string> {
    static Result<std::string> read(const Node& node) {
        if (node.kind != Node::Kind::string) return std::unexpected(detail::invalid_type(node, "a string"));
        return node.text;
    }
    static Node write(const std::string& value) { return Node::from_string(value); }
};

// Any JSON value, kept as it is.
template <>
struct Codec<Node> {
    static Result<Node> read(const Node& node) { return node; }
    static Node write(const Node& value) { return value; }
};

template <class T>
struct Codec<std::optional<T>> {
    static Result<std::optional<T>> read(const Node& node) {
        if (node.kind == Node::Kind::null) return std::optional<T>{};
        auto value = Codec<T>::read(node);
        if (!value) return std::unexpected(std::move(value.error()));
        return std::optional<T>(std::move(*value));
    }
    static Node write(const std::optional<T>& value) {
        return value ? Codec<T>::write(*value) : Node::null_value();
    }
};

template <class T>
struct Codec<std::vector<T>> {
    static Result<std::vector<T>> read(const Node& node) {
        if (node.kind != Node::Kind::array) return std::unexpected(detail::invalid_type(node, "a sequence"));
        std::vector<T> out;
        out.reserve(node.items.size());
        for (const auto& item : node.items) {
            auto value = Codec<T>::read(item);
            if (!value) return std::unexpected(std::move(value.error()));
            out.push_back(std::move(*value));
        }
        return out;
    }
    static Node write(const std::vector<T>& values) {
        Node out = Node::array();
        for (const auto& value : values) out.items.push_back(Codec<T>::write(value));
        return out;
    }
};

// A JSON object of text keys; when a key repeats, the later value wins.
template <class T>
struct Codec<std::map<std::string, T>> {
    static Result<std::map<std::string, T>> read(const Node& node) {
        if (node.kind != Node::Kind::object) return std::unexpected(detail::invalid_type(node, "a map"));
        std::map<std::string, T> out;
        for (const auto& [key, item] : node.members) {
            auto value = Codec<T>::read(item);
            if (!value) return std::unexpected(std::move(value.error()));
            out.insert_or_assign(key, std::move(*value));
        }
        return out;
    }
    static Node write(const std::map<std::string, T>& values) {
        Node out = Node::object();
        for (const auto& [key, value] : values) out.members.emplace_back(key, Codec<T>::write(value));
        return out;
    }
};

namespace detail {
Error missing_field(std::string_view key);
Error duplicate_field(std::string_view key);
Error invalid_length(std::size_t length, std::string_view record, std::size_t field_count);
Error too_many_elements(std::size_t length);

template <class M, class Default>
constexpr bool has_default = !std::is_same_v<Default, std::nullptr_t>;

template <class M>
struct is_optional : std::false_type {};
template <class M>
struct is_optional<std::optional<M>> : std::true_type {};

// Value of a field whose key (or array element) is absent.
template <class T, class M, class Default>
Result<M> absent_value(const FieldSpec<T, M, Default>& spec) {
    if constexpr (has_default<M, Default>) return M(spec.make_default());
    else if constexpr (is_optional<M>::value) return M{};
    else return std::unexpected(missing_field(spec.key));
}
}  // namespace detail

template <DeclaredRecord T>
struct Codec<T> {
    static constexpr std::string_view name = Record<T>::name;

    static Result<T> read(const Node& node) {
        if (node.kind == Node::Kind::object) return read_object(node);
        if (node.kind == Node::Kind::array) return read_array(node);
        return std::unexpected(detail::invalid_type(node, expected()));
    }

    static Node write(const T& record) {
        Node out = Node::object();
        std::apply(
            [&](const auto&... spec) {
                (out.members.emplace_back(std::string(spec.key),
                                          Codec<std::decay_t<decltype(record.*(spec.member))>>::write(
                                              record.*(spec.member))),
                 ...);
            },
            Record<T>::fields());
        return out;
    }

    static std::string expected() { return "struct " + std::string(name); }

private:
    static constexpr std::size_t field_count = std::tuple_size_v<decltype(Record<T>::fields())>;

    // Members are taken in document order, so the first offending member decides the message;
    // fields never seen then take their defaults.
    static Result<T> read_object(const Node& node) {
        T record{};
        const auto fields = Record<T>::fields();
        std::array<bool, field_count> seen{};
        for (const auto& [key, value] : node.members) {
            std::optional<Error> failure;
            std::size_t index = 0;
            auto try_field = [&](const auto& spec) {
                const std::size_t position = index++;
                if (spec.key != key) return false;
                using M = std::decay_t<decltype(record.*(spec.member))>;
                if (seen[position]) {
                    failure = detail::duplicate_field(spec.key);
                    return true;
                }
                seen[position] = true;
                auto decoded = Codec<M>::read(value);
                if (!decoded) failure = std::move(decoded.error());
                else record.*(spec.member) = std::move(*decoded);
                return true;
            };
            std::apply([&](const auto&... spec) { (try_field(spec) || ...); }, fields);
            if (failure) return std::unexpected(std::move(*failure));
        }
        std::optional<Error> failure;
        std::size_t index = 0;
        auto fill_absent = [&](const auto& spec) {
            const std::size_t position = index++;
            if (failure || seen[position]) return;
            auto value = detail::absent_value(spec);
            if (!value) failure = std::move(value.error());
            else record.*(spec.member) = std::move(*value);
        };
        std::apply([&](const auto&... spec) { (fill_absent(spec), ...); }, fields);
        if (failure) return std::unexpected(std::move(*failure));
        return record;
    }

    static Result<T> read_array(const Node& node) {
        if (node.items.size() > field_count) return std::unexpected(detail::too_many_elements(node.items.size()));
        T record{};
        std::optional<Error> failure;
        std::size_t index = 0;
        auto read_field = [&](const auto& spec) {
            const std::size_t position = index++;
            if (failure) return;
            using M = std::decay_t<decltype(record.*(spec.member))>;
            Result<M> value = position < node.items.size() ? Codec<M>::read(node.items[position])
                                                           : detail::absent_value(spec);
            if (!value && position >= node.items.size())
                failure = detail::invalid_length(node.items.size(), name, field_count);
            else if (!value) failure = std::move(value.error());
            else record.*(spec.member) = std::move(*value);
        };
        std::apply([&](const auto&... spec) { (read_field(spec), ...); }, Record<T>::fields());
        if (failure) return std::unexpected(std::move(*failure));
        return record;
    }
};

// ---------------------------------------------------------------------------------------------
// Entry points.

// Reads a whole document as T.
template <class T>
[[nodiscard]] Result<T> read(std::string_view text) {
    auto node = parse(text);
    if (!node) return std::unexpected(std::move(node.error()));
    return Codec<T>::read(*node);
}

template <class T>
[[nodiscard]] Node to_node(const T& value) {
    return Codec<T>::write(value);
}

// Records in declared key order, compact or indented by two spaces.
template <class T>
[[nodiscard]] std::string to_compact(const T& value) {
    return write_compact(to_node(value));
}
template <class T>
[[nodiscard]] std::string to_indented(const T& value) {
    return write_indented(to_node(value));
}

}  // namespace vantora::json

// The strict JSON parser (nlohmann's SAX reader building a Node tree), the writers and the
// messages of the record reader.
#include "platform/json_record.hpp"

#include <algorithm>
#include <charconv>
#include <cmath>
#include <system_error>

#include <nlohmann/json.hpp>

namespace vantora::json {

namespace {

// Deeper documents are refused rather than risking the stack in the recursive writers and
// destructors; the same limit as the usual Rust reader.
constexpr std::size_t max_depth = 128;

constexpr std::string_view byte_order_mark = "\xEF\xBB\xBF";

// nlohmann's lexer takes a NUL byte between tokens for the end of the input, whatever the length
// it was given, so anything after one would go unread. No JSON text holds a raw NUL anywhere,
// and any other control byte is refused at the same place with the same message, so the parser
// reads the text with each NUL replaced by this one.
constexpr char nul_stand_in = '\x01';

bool is_space(char c) { return c == ' ' || c == '\t' || c == '\n' || c == '\r'; }
bool is_structural(char c) { return std::string_view("[]{},:").find(c) != std::string_view::npos; }

// Line and column of the byte at `offset` (1-based column); at the end of the text, the column
// is the length of the last line.
std::string location_of(std::string_view text, std::size_t offset) {
    const std::string_view before = text.substr(0, offset);
    const std::size_t line = 1 + static_cast<std::size_t>(std::count(before.begin(), before.end(), '\n'));
    const std::size_t line_start = before.rfind('\n') == std::string_view::npos ? 0 : before.rfind('\n') + 1;
    const std::size_t column = offset - line_start + (offset < text.size() ? 1 : 0);
    return fmt::format(" at line {} column {}", line, column);
}

// Offset just past the string whose opening quote is at `offset`.
std::size_t skip_string(std::string_view text, std::size_t offset) {
    for (std::size_t i = offset + 1; i < text.size(); ++i) {
        if (text[i] == '\\') ++i;
        else if (text[i] == '"') return i + 1;
    }
    return text.size();
}

// Offset just past the first value of a text that nlohmann read as a complete value.
std::size_t end_of_first_value(std::string_view text) {
    std::size_t i = 0;
    while (i < text.size() && is_space(text[i])) ++i;
    std::size_t depth = 0;
    while (i < text.size()) {
        const char c = text[i];
        if (c == '"') {
            i = skip_string(text, i);
            if (depth == 0) return i;
            continue;
        }
        ++i;
        if (c == '[' || c == '{') ++depth;
        else if ((c == ']' || c == '}') && --depth == 0) return i;
        else if (depth == 0 && (i == text.size() || is_space(text[i]) || is_structural(text[i]) || text[i] == '"'))
            return i;
    }
    return i;
}

// Offset of the bracket that opens nesting level `depth`.
std::size_t offset_of_depth(std::string_view text, std::size_t depth) {
    std::size_t level = 0;
    for (std::size_t i = 0; i < text.size(); ++i) {
        const char c = text[i];
        if (c == '"') i = skip_string(text, i) - 1;
        else if ((c == '[' || c == '{') && ++level == depth) return i;
        else if (c == ']' || c == '}') --level;
    }
    return text.size();
}

// Start of the token that ends at `end` (strings are skipped whole, so a space or a bracket
// inside one is not taken for a boundary).
std::size_t token_start(std::string_view text, std::size_t end) {
    std::size_t i = 0;
    while (i < end) {
        if (text[i] == '"') {
            const std::size_t after = skip_string(text, i);
            if (after >= end) return i;
            i = after;
        } else if (is_space(text[i]) || is_structural(text[i])) {
            if (i + 1 >= end) return i;
            ++i;
        } else {
            std::size_t j = i;
            while (j < end && !is_space(text[j]) && !is_structural(text[j]) && text[j] != '"') ++j;
            if (j >= end) return i;
            i = j;
        }
    }
    return end;
}

// Whether the letters just before the offending byte begin like true, false or null.
bool starts_literal(std::string_view text, std::size_t offending) {
    std::size_t start = offending;
    while (start > 0 && text[start - 1] >= 'a' && text[start - 1] <= 'z') --start;
    return start < offending && std::string_view("tfn").find(text[start]) != std::string_view::npos;
}

bool contains(std::string_view haystack, std::string_view needle) {
    return haystack.find(needle) != std::string_view::npos;
}

// Builds the Node tree from nlohmann's events and words its errors the way our messages read.
class TreeBuilder {
public:
    explicit TreeBuilder(std::string_view text) : text_(text) {}

    bool null() { return add(Node{}); }
    bool boolean(bool value) { return add(Node::from_bool(value)); }
    bool number_integer(std::int64_t value) {
        // nlohmann hands "-0" over as a signed zero integer; it is no negative whole number.
        if (value == 0) return add(floating(-0.0));
        Node node;
        node.kind = Node::Kind::integer;
        node.integer = value;
        return add(std::move(node));
    }
    bool number_unsigned(std::uint64_t value) { return add(Node::from_uint(value)); }
    bool number_float(double value, const std::string&) { return add(floating(value)); }
    bool string(std::string& value) { return add(Node::from_string(std::move(value))); }
    bool binary(nlohmann::json::binary_t&) { return false; }  // never produced by the text reader

    bool start_object(std::size_t) { return open(Node::object()); }
    bool key(std::string& value) {
        pending_key_ = std::move(value);
        return true;
    }
    bool end_object() { return close(); }
    bool start_array(std::size_t) { return open(Node::array()); }
    bool end_array() { return close(); }

    bool parse_error(std::size_t bytes_read, const std::string&, const nlohmann::detail::exception& ex) {
        error_ = describe_parse_error(ex.what(), bytes_read);
        return false;
    }

    Result<Node> finish(bool accepted) {
        if (accepted) return std::move(root_);
        if (error_) return std::unexpected(std::move(*error_));
        return std::unexpected(Error("recursion limit exceeded" +
                                     location_of(text_, offset_of_depth(text_, max_depth))));
    }

private:
    static Node floating(double value) {
        Node node;
        node.kind = Node::Kind::floating;
        node.floating = value;
        return node;
    }

    // Places a finished value into the open container (or as the root) and gives its address.
    Node* place(Node node) {
        if (open_.empty()) {
            root_ = std::move(node);
            return &root_;
        }
        Node& parent = *open_.back();
        if (parent.kind == Node::Kind::array) {
            parent.items.push_back(std::move(node));
            return &parent.items.back();
        }
        parent.members.emplace_back(std::move(pending_key_), std::move(node));
        return &parent.members.back().second;
    }

    bool add(Node node) {
        place(std::move(node));
        return true;
    }

    // The open containers never grow while a child is open, so the addresses stay valid.
    bool open(Node container) {
        if (open_.size() + 1 >= max_depth) return false;
        open_.push_back(place(std::move(container)));
        return true;
    }

    bool close() {
        open_.pop_back();
        return true;
    }

    Error describe_parse_error(std::string_view what, std::size_t bytes_read) const {
        if (contains(what, "; expected end of input")) {
            std::size_t offset = end_of_first_value(text_);
            while (offset < text_.size() && is_space(text_[offset])) ++offset;
            return Error("trailing characters" + location_of(text_, offset));
        }
        if (contains(what, "unexpected end of input") || contains(what, "missing closing quote"))
            return Error(eof_message(what) + location_of(text_, text_.size()));

        // nlohmann has read up to the offending byte (a lexer error, "last read") or up to the
        // end of an unexpected token; the message points at where the fault starts.
        const std::size_t end = std::min(bytes_read, text_.size());
        const bool lexer_error = contains(what, "; last read:");
        const std::size_t offset = lexer_error ? (end > 0 ? end - 1 : 0) : token_start(text_, end);
        const bool bad_literal = contains(what, "invalid literal") && starts_literal(text_, offset);

        std::string message;
        if (contains(what, "control character")) message = "control character (\\u0000-\\u001F) found while parsing a string";
        else if (contains(what, "ill-formed UTF-8")) message = "invalid unicode code point";
        else if (contains(what, "surrogate")) message = "lone leading surrogate in hex escape";
        else if (contains(what, "backslash") || contains(what, "'\\u'")) message = "invalid escape";
        else if (contains(what, "invalid number")) message = "invalid number";
        else if (bad_literal) message = "expected ident";
        else if (contains(what, "while parsing object key")) message = "key must be a string";
        else if (contains(what, "while parsing object separator")) message = "expected `:`";
        else if (contains(what, "while parsing array")) message = "expected `,` or `]`";
        else if (contains(what, "while parsing object")) message = "expected `,` or `}`";
        else message = "expected value";
        return Error(message + location_of(text_, offset));
    }

    std::string eof_message(std::string_view what) const {
        if (contains(what, "missing closing quote")) return "EOF while parsing a string";
        auto last = std::find_if(text_.rbegin(), text_.rend(), [](char c) { return !is_space(c); });
        const bool after_separator = last != text_.rend() && (*last == ',' || *last == ':');
        if (open_.empty() || after_separator) return "EOF while parsing a value";
        return open_.back()->kind == Node::Kind::array ? "EOF while parsing a list"
                                                        : "EOF while parsing an object";
    }

    std::string_view text_;
    Node root_;
    std::vector<Node*> open_;
    std::string pending_key_;
    std::optional<Error> error_;
};

}  // namespace

Node Node::from_bool(bool value) {
    Node node;
    node.kind = Kind::boolean;
    node.boolean = value;
    return node;
}

Node Node::from_int(std::int64_t value) {
    if (value >= 0) return from_uint(static_cast<std::uint64_t>(value));
    Node node;
    node.kind = Kind::integer;
    node.integer = value;
    return node;
}

Node Node::from_uint(std::uint64_t value) {
    Node node;
    node.kind = Kind::unsigned_integer;
    node.unsigned_integer = value;
    return node;
}

Node Node::from_string(std::string value) {
    Node node;
    node.kind = Kind::string;
    node.text = std::move(value);
    return node;
}

Node Node::array() {
    Node node;
    node.kind = Kind::array;
    return node;
}

Node Node::object() {
    Node node;
    node.kind = Kind::object;
    return node;
}

const Node* Node::find(std::string_view key) const {
    for (auto it = members.rbegin(); it != members.rend(); ++it)
        if (it->first == key) return &it->second;
    return nullptr;
}

const Node* lookup(const Node& root, std::initializer_list<std::string_view> keys) {
    const Node* node = &root;
    for (std::string_view key : keys) {
        if (node->kind != Node::Kind::object) return nullptr;
        node = node->find(key);
        if (node == nullptr) return nullptr;
    }
    return node;
}

Result<Node> parse(std::string_view text) {
    // nlohmann skips a byte-order mark silently; it is no white space here.
    if (text.starts_with(byte_order_mark)) return fail("expected value at line 1 column 1");
    std::string nul_replaced;
    if (text.find('\0') != std::string_view::npos) {
        nul_replaced.assign(text);
        std::replace(nul_replaced.begin(), nul_replaced.end(), '\0', nul_stand_in);
        text = nul_replaced;
    }
    TreeBuilder builder(text);
    try {
        const bool accepted = nlohmann::json::sax_parse(text.begin(), text.end(), &builder,
                                                        nlohmann::json::input_format_t::json,
                                                        /*strict=*/true, /*ignore_comments=*/false);
        return builder.finish(accepted);
    } catch (const std::exception& e) {
        return fail("{}", e.what());
    }
}

// ---------------------------------------------------------------------------------------------
// Writers.

namespace {

enum class Layout { compact, indented, sorted };

// nlohmann's own escaping: quotes, backslashes and control characters; other UTF-8 as is, and a
// byte that is not UTF-8 replaced by U+FFFD so the output stays JSON.
void write_string(std::string& out, const std::string& text) {
    out += nlohmann::json(text).dump(-1, ' ', false, nlohmann::json::error_handler_t::replace);
}

void write_value(std::string& out, const Node& node, Layout layout, std::size_t indent) {
    const bool indented = layout == Layout::indented;
    auto new_line = [&](std::size_t depth) {
        if (!indented) return;
        out += '\n';
        out.append(depth * 2, ' ');
    };
    switch (node.kind) {
        case Node::Kind::null: out += "null"; return;
        case Node::Kind::boolean: out += node.boolean ? "true" : "false"; return;
        case Node::Kind::integer: out += std::to_string(node.integer); return;
        case Node::Kind::unsigned_integer: out += std::to_string(node.unsigned_integer); return;
        case Node::Kind::floating: out += nlohmann::json(node.floating).dump(); return;
        case Node::Kind::string: write_string(out, node.text); return;
        case Node::Kind::array:
            if (node.items.empty()) {
                out += "[]";
                return;
            }
            out += '[';
            for (std::size_t i = 0; i < node.items.size(); ++i) {
                if (i > 0) out += ',';
                new_line(indent + 1);
                write_value(out, node.items[i], layout, indent + 1);
            }
            new_line(indent);
            out += ']';
            return;
        case Node::Kind::object: {
            if (node.members.empty()) {
                out += "{}";
                return;
            }
            std::vector<const std::pair<std::string, Node>*> members;
            members.reserve(node.members.size());
            for (const auto& member : node.members) members.push_back(&member);
            if (layout == Layout::sorted)
                std::stable_sort(members.begin(), members.end(),
                                 [](const auto* a, const auto* b) { return a->first < b->first; });
            out += '{';
            for (std::size_t i = 0; i < members.size(); ++i) {
                if (i > 0) out += ',';
                new_line(indent + 1);
                write_string(out, members[i]->first);
                out += indented ? ": " : ":";
                write_value(out, members[i]->second, layout, indent + 1);
            }
            new_line(indent);
            out += '}';
            return;
        }
    }
}

std::string write(const Node& node, Layout layout) {
    std::string out;
    write_value(out, node, layout, 0);
    return out;
}

}  // namespace

std::string write_compact(const Node& node) { return write(node, Layout::compact); }
std::string write_indented(const Node& node) { return write(node, Layout::indented); }
std::string write_sorted(const Node& node) { return write(node, Layout::sorted); }

// ---------------------------------------------------------------------------------------------
// Reader messages, in the wording of the usual Rust reader.

namespace {

// A float as Rust prints it: shortest round-trip digits, never an exponent, ".0" when whole.
std::string float_text(double value) {
    if (!std::isfinite(value)) return std::isnan(value) ? "NaN" : (value < 0 ? "-inf" : "inf");
    char buffer[64];
    const auto [end, ec] = std::to_chars(buffer, buffer + sizeof buffer, value, std::chars_format::scientific);
    if (ec != std::errc{}) return "?";
    const std::string_view scientific(buffer, static_cast<std::size_t>(end - buffer));
    const std::size_t e = scientific.find('e');
    std::string_view mantissa = scientific.substr(0, e);
    int exponent = 0;
    std::from_chars(scientific.data() + e + 1 + (scientific[e + 1] == '+' ? 1 : 0), end, exponent);

    std::string out;
    if (mantissa.front() == '-') {
        out += '-';
        mantissa.remove_prefix(1);
    }
    std::string digits;
    for (char c : mantissa)
        if (c != '.') digits += c;
    const int point = exponent + 1;  // digits before the decimal point
    const int count = static_cast<int>(digits.size());
    if (point <= 0) {
        out += "0.";
        out.append(static_cast<std::size_t>(-point), '0');
        out += digits;
    } else if (point >= count) {
        out += digits;
        out.append(static_cast<std::size_t>(point - count), '0');
        out += ".0";
    } else {
        out += digits.substr(0, static_cast<std::size_t>(point));
        out += '.';
        out += digits.substr(static_cast<std::size_t>(point));
    }
    return out;
}

// A text as Rust's debug form quotes it.
std::string debug_quoted(std::string_view text) {
    std::string out = "\"";
    for (unsigned char c : text) {
        switch (c) {
            case '"': out += "\\\""; break;
            case '\\': out += "\\\\"; break;
            case '\n': out += "\\n"; break;
            case '\r': out += "\\r"; break;
            case '\t': out += "\\t"; break;
            default:
                if (c < 0x20 || c == 0x7f) out += fmt::format("\\u{{{:x}}}", c);
                else out += static_cast<char>(c);
        }
    }
    out += '"';
    return out;
}

}  // namespace

namespace detail {

std::string describe(const Node& node) {
    switch (node.kind) {
        case Node::Kind::null: return "null";
        case Node::Kind::boolean: return fmt::format("boolean `{}`", node.boolean);
        case Node::Kind::integer: return fmt::format("integer `{}`", node.integer);
        case Node::Kind::unsigned_integer: return fmt::format("integer `{}`", node.unsigned_integer);
        case Node::Kind::floating: return fmt::format("floating point `{}`", float_text(node.floating));
        case Node::Kind::string: return "string " + debug_quoted(node.text);
        case Node::Kind::array: return "sequence";
        case Node::Kind::object: return "map";
    }
    return "value";
}

Error invalid_type(const Node& node, std::string_view expected) {
    return Error(fmt::format("invalid type: {}, expected {}", describe(node), expected));
}

namespace {
Error invalid_value(const Node& node, std::string_view expected) {
    return Error(fmt::format("invalid value: {}, expected {}", describe(node), expected));
}
}  // namespace

Result<std::uint64_t> read_unsigned(const Node& node, std::uint64_t max, std::string_view expected) {
    if (node.kind == Node::Kind::integer) return std::unexpected(invalid_value(node, expected));
    if (node.kind != Node::Kind::unsigned_integer) return std::unexpected(invalid_type(node, expected));
    if (node.unsigned_integer > max) return std::unexpected(invalid_value(node, expected));
    return node.unsigned_integer;
}

Result<std::int64_t> read_signed(const Node& node, std::int64_t min, std::int64_t max,
                                 std::string_view expected) {
    if (node.kind == Node::Kind::unsigned_integer) {
        if (node.unsigned_integer > static_cast<std::uint64_t>(max))
            return std::unexpected(invalid_value(node, expected));
        return static_cast<std::int64_t>(node.unsigned_integer);
    }
    if (node.kind != Node::Kind::integer) return std::unexpected(invalid_type(node, expected));
    if (node.integer < min || node.integer > max) return std::unexpected(invalid_value(node, expected));
    return node.integer;
}

Error missing_field(std::string_view key) { return Error(fmt::format("missing field `{}`", key)); }

Error duplicate_field(std::string_view key) { return Error(fmt::format("duplicate field `{}`", key)); }

Error invalid_length(std::size_t length, std::string_view record, std::size_t field_count) {
    return Error(fmt::format("invalid length {}, expected struct {} with {} elements", length, record,
                             field_count));
}

Error too_many_elements(std::size_t length) {
    return Error(fmt::format("invalid length {}, expected fewer elements in array", length));
}

}  // namespace detail

}  // namespace vantora::json

/*
 * Encodes the game entries of the server list as the game's multiplayer file, an uncompressed NBT
 * document whose root compound holds a "servers" list of compounds, each with a "name" and an "ip"
 * string. Entries are filtered and given their shown name and address first, each text is then
 * converted to the modified UTF-8 the game's reader takes, and the bytes are written in one atomic
 * replacement.
 */
#include "provision/servers_dat.hpp"

#include <cstdint>
#include <limits>
#include <optional>

#include "platform/files.hpp"

namespace vantora {

namespace {

// The tag type bytes of NBT; TAG_END also closes every compound.
constexpr std::uint8_t TAG_END = 0x00;
constexpr std::uint8_t TAG_STRING = 0x08;
constexpr std::uint8_t TAG_LIST = 0x09;
constexpr std::uint8_t TAG_COMPOUND = 0x0A;
constexpr std::size_t MAX_TEXT_BYTES = std::numeric_limits<std::uint16_t>::max();

// NBT numbers are big-endian: 0x1234 gives the bytes 12 34.
void put_u16(std::string& out, std::uint16_t value) {
    out.push_back(static_cast<char>(value >> 8));
    out.push_back(static_cast<char>(value & 0xff));
}

void put_i32(std::string& out, std::int32_t value) {
    const auto bits = static_cast<std::uint32_t>(value);
    for (int shift = 24; shift >= 0; shift -= 8) out.push_back(static_cast<char>((bits >> shift) & 0xff));
}

// Writes one UTF-16 code unit in the three-byte form 1110xxxx 10xxxxxx 10xxxxxx, the form a
// surrogate takes; the unit must fit in 16 bits.
void put_modified_utf8_unit(std::string& out, std::uint32_t unit) {
    out.push_back(static_cast<char>(0xE0 | (unit >> 12)));
    out.push_back(static_cast<char>(0x80 | ((unit >> 6) & 0x3F)));
    out.push_back(static_cast<char>(0x80 | (unit & 0x3F)));
}

// The code point of a well-formed four-byte sequence starting at `i`, or none.
std::optional<std::uint32_t> four_byte_code_point(std::string_view text, std::size_t i) {
    const auto lead = static_cast<unsigned char>(text[i]);
    // The lead must be 11110xxx with three bytes after it; overlong forms below U+10000 and leads
    // giving more than U+10FFFF fail the range check below.
    if ((lead & 0xF8) != 0xF0 || i + 3 >= text.size()) return std::nullopt;
    std::uint32_t code = lead & 0x07;
    for (std::size_t k = 1; k <= 3; ++k) {
        const auto next = static_cast<unsigned char>(text[i + k]);
        if ((next & 0xC0) != 0x80) return std::nullopt;
        code = (code << 6) | (next & 0x3F);
    }
    if (code < 0x10000 || code > 0x10FFFF) return std::nullopt;
    return code;
}

// Java's DataInput.readUTF refuses four-byte sequences and a raw zero byte, so those become a
// surrogate pair of three-byte units and the two-byte form C0 80; everything else is UTF-8 as is.
std::string to_modified_utf8(std::string_view text) {
    std::string out;
    out.reserve(text.size());
    for (std::size_t i = 0; i < text.size(); ++i) {
        const auto byte = static_cast<unsigned char>(text[i]);
        if (byte == 0x00) {
            out.append("\xC0\x80");
        } else if (const auto code = four_byte_code_point(text, i)) {
            // U+1F680 gives offset 0xF680, high unit 0xD83D and low unit 0xDE80, written as ED A0
            // BD ED BA 80.
            const std::uint32_t offset = *code - 0x10000;
            put_modified_utf8_unit(out, 0xD800 | (offset >> 10));
            put_modified_utf8_unit(out, 0xDC00 | (offset & 0x3FF));
            i += 3;
        } else {
            // Bytes that do not start a valid four-byte sequence are copied unchanged rather than
            // refused.
            out.push_back(text[i]);
        }
    }
    return out;
}

void put_text(std::string& out, std::string_view text) {
    // The cast keeps only the low 16 bits, so encode_servers_dat drops longer texts before they
    // get here.
    put_u16(out, static_cast<std::uint16_t>(text.size()));
    out.append(text);
}

void put_named_tag(std::string& out, std::uint8_t type, std::string_view name) {
    out.push_back(static_cast<char>(type));
    put_text(out, name);
}

}  // namespace

std::vector<ServerEntry> servers_dat_entries(const std::vector<ServerInfo>& servers) {
    std::vector<ServerEntry> entries;
    for (const ServerInfo& server : servers) {
        if (server.kind != "minecraft" || server.address.empty()) continue;
        entries.push_back({"Vantora " + server.name, server_address(server.address, server.port)});
    }
    return entries;
}

std::string server_address(std::string_view host, std::uint16_t port) {
    if (port == 25565 || port == 0) return std::string(host);
    return std::string(host) + ":" + std::to_string(port);
}

std::string encode_servers_dat(const std::vector<ServerEntry>& entries) {
    std::string body;
    std::int32_t count = 0;
    for (const ServerEntry& entry : entries) {
        const std::string name = to_modified_utf8(entry.name);
        const std::string ip = to_modified_utf8(entry.ip);
        // The length field cannot hold a longer text; such an entry is left out.
        if (name.size() > MAX_TEXT_BYTES || ip.size() > MAX_TEXT_BYTES) continue;
        // The list count is a signed 32-bit field, so entries past its maximum are not written.
        if (count == std::numeric_limits<std::int32_t>::max()) break;
        put_named_tag(body, TAG_STRING, "name");
        put_text(body, name);
        put_named_tag(body, TAG_STRING, "ip");
        put_text(body, ip);
        body.push_back(static_cast<char>(TAG_END));
        ++count;
    }

    std::string out;
    // The root compound has an empty name; the list's element type is written once, then the
    // count, then the unnamed compounds back to back.
    put_named_tag(out, TAG_COMPOUND, "");
    put_named_tag(out, TAG_LIST, "servers");
    out.push_back(static_cast<char>(TAG_COMPOUND));
    put_i32(out, count);
    out.append(body);
    out.push_back(static_cast<char>(TAG_END));
    return out;
}

Result<void> write_servers_dat(const std::filesystem::path& game_dir, const std::vector<ServerEntry>& entries) {
    return files::write_file_atomic(game_dir / "servers.dat", encode_servers_dat(entries));
}

}  // namespace vantora

/*
 * Checks the servers.dat writer byte for byte. servers_dat_entries picks and names the entries
 * from a ServerInfo list, encode_servers_dat turns entries into bytes, and write_servers_dat puts
 * them in the game folder. empty_file, entry_bytes and file_with build the expected bytes, with
 * each length field passed in by the caller.
 */
#include "provision/servers_dat.hpp"

#include <gtest/gtest.h>

#include "platform/files.hpp"
#include "support/sandbox.hpp"

namespace vantora {
namespace {

using namespace std::string_literals;

// The expected encoding of an empty list, 19 bytes as asserted below.
const std::string empty_file = "\x0A\x00\x00\x09\x00\x07servers\x0A\x00\x00\x00\x00\x00"s;

// One entry's bytes, lengths given explicitly so that the test does not share the encoder's arithmetic.
std::string entry_bytes(const std::string& name_len, const std::string& name, const std::string& ip_len,
                        const std::string& ip) {
    return "\x08\x00\x04name"s + name_len + name + "\x08\x00\x02ip"s + ip_len + ip + "\x00"s;
}

// Offsets used below follow from this layout: 14 bytes before the count, a 4-byte count, then the
// entries.
std::string file_with(const std::string& count, const std::string& entries) {
    return "\x0A\x00\x00\x09\x00\x07servers\x0A"s + count + entries + "\x00"s;
}

// The name fills two fields, the other texts are empty, and the port defaults to 25565 with kind
// "minecraft".
ServerInfo game(std::string name, std::string address, std::uint16_t port = 25565,
                std::string kind = "minecraft") {
    return ServerInfo{name, name, "", std::move(kind), std::move(address), port, "", ""};
}

TEST(ServersDat, EmptyListIsNineteenBytes) {
    EXPECT_EQ(encode_servers_dat({}), empty_file);
    EXPECT_EQ(empty_file.size(), 19u);
}

TEST(ServersDat, OneKelvarEntryByteForByte) {
    // Entry names gain the "Vantora " prefix, 14 bytes for "Vantora Kelvar".
    const auto entries = servers_dat_entries({game("Kelvar", "kelvar.example.net")});
    ASSERT_EQ(entries.size(), 1u);
    const std::string bytes = encode_servers_dat(entries);
    EXPECT_EQ(bytes, file_with("\x00\x00\x00\x01"s,
                               entry_bytes("\x00\x0E"s, "Vantora Kelvar", "\x00\x12"s, "kelvar.example.net")));
    // 50 bytes of framing plus the address's bytes.
    EXPECT_EQ(bytes.size(), 50u + std::string("kelvar.example.net").size());
}

TEST(ServersDat, EntriesKeepOnlyGameServersWithAnAddressInListOrder) {
    // Kept: kind exactly "minecraft" with a non-empty address, in list order with duplicates;
    // "Minecraft" and app servers drop out.
    const auto entries = servers_dat_entries({
        game("B", "b.host", 80),
        game("App", "", 0, "app"),
        game("AppWithAddress", "app.host", 25565, "app"),
        game("Capital", "c.host", 25565, "Minecraft"),
        game("NoAddress", ""),
        game("A", "a.host", 0),
        game("B", "b.host", 80),
    });
    ASSERT_EQ(entries.size(), 3u);
    EXPECT_EQ(entries[0].name, "Vantora B");
    // Ports 25565 and 0 are left out of the address; any other port is appended as ":port".
    EXPECT_EQ(entries[0].ip, "b.host:80");
    EXPECT_EQ(entries[1].name, "Vantora A");
    EXPECT_EQ(entries[1].ip, "a.host");
    EXPECT_EQ(entries[2].name, "Vantora B");
}

TEST(ServersDat, BuiltInListGivesKelvarThenTorvane) {
    const auto entries = servers_dat_entries(builtin_servers(Endpoints::defaults()));
    ASSERT_EQ(entries.size(), 2u);
    EXPECT_EQ(entries[0].name, "Vantora Kelvar");
    EXPECT_EQ(entries[1].name, "Vantora Torvane");
}

TEST(ServersDat, ServerAddress) {
    const struct {
        std::uint16_t port;
        const char* ip;
    } cases[] = {{25565, "h.net"}, {0, "h.net"}, {80, "h.net:80"}, {1, "h.net:1"}, {65535, "h.net:65535"}};
    for (const auto& c : cases) EXPECT_EQ(server_address("h.net", c.port), c.ip) << c.port;
    // The host is used as given: not trimmed and not bracketed.
    EXPECT_EQ(server_address(" ::1 ", 25566), " ::1 :25566");
}

TEST(ServersDat, LengthFieldsCountBytes) {
    const std::string long_name(292, 'n');  // "Vantora " + 292 = 300 bytes
    const std::string bytes = encode_servers_dat({{"Vantora " + long_name, "h"}});
    // Offset 25 is the first name's length field, after 14 header bytes, the 4-byte count and 7
    // bytes of field tag; 300 needs both bytes.
    EXPECT_EQ(bytes.substr(25, 2), "\x01\x2C"s);

    const std::string accented = encode_servers_dat({{"Vantora Modd\u00E9", "h"}});
    // "é" takes two bytes, so the length 14 counts bytes, not characters.
    EXPECT_EQ(accented, file_with("\x00\x00\x00\x01"s, entry_bytes("\x00\x0E"s, "Vantora Modd\xC3\xA9", "\x00\x01"s, "h")));
}

TEST(ServersDat, TextsAreWrittenAsTheGameReadsThem) {
    // U+1F680 is a surrogate pair for the game's Java reader, each half in three bytes; U+0000 is C0 80.
    const std::string bytes = encode_servers_dat({{"\U0001F680", "a\0b"s}});
    EXPECT_EQ(bytes, file_with("\x00\x00\x00\x01"s,
                               entry_bytes("\x00\x06"s, "\xED\xA0\xBD\xED\xBA\x80", "\x00\x04"s, "a\xC0\x80" "b")));
}

TEST(ServersDat, TooLongTextLeavesItsEntryOut) {
    const std::string bytes = encode_servers_dat({{"Vantora A", "a"}, {std::string(65536, 'x'), "b"},
                                                  {"Vantora C", std::string(65536, 'y')}, {std::string(65535, 'z'), "d"}});
    // Only the first and last entries fit: 65536 bytes in a name or an address leaves the entry
    // out, while exactly 65535 is kept.
    EXPECT_EQ(bytes.substr(14, 4), "\x00\x00\x00\x02"s);
    // Each entry is 17 bytes of framing plus its name and address, so the sizes add up as 9 + 1
    // and 65535 + 1.
    EXPECT_EQ(bytes.size(), 19u + (17 + 9 + 1) + (17 + 65535 + 1));
}

TEST(ServersDat, WriteReplacesTheFileInTheGameFolder) {
    testing::Sandbox sandbox;
    const auto game_dir = sandbox.root() / "game";
    ASSERT_TRUE(files::create_dirs(game_dir));
    sandbox.write("game/servers.dat", std::string(500, '?'));
    // Writing replaces the old 500-byte file completely rather than editing it.
    ASSERT_TRUE(write_servers_dat(game_dir, {}));
    EXPECT_EQ(files::read_file(game_dir / "servers.dat").value(), empty_file);
}

TEST(ServersDat, WriteFailureIsReturned) {
    testing::Sandbox sandbox;
    const auto not_a_folder = sandbox.write("file", "x");
    // A plain file given as the game folder makes the write fail, and the failure is returned.
    EXPECT_FALSE(write_servers_dat(not_a_folder, {}));
}

}  // namespace
}  // namespace vantora

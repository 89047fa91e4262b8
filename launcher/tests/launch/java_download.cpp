/*
 * Routes the given download reply, then a JSON array describing one JRE package whose link points
 * at that download. Its checksum is the given digest, or the SHA-256 of the reply body when the
 * digest is empty.
 */
#include "launch/java_download.hpp"

#include <nlohmann/json.hpp>

#include "platform/digest.hpp"

namespace vantora::testing::launch {

void serve_java_download(TestServer& server, const Reply& download, const std::string& digest) {
    server.route(java_download_path, download);
    const nlohmann::json description = nlohmann::json::array(
        {{{"binary",
           {{"image_type", "jre"},
            {"package",
             {{"checksum", digest.empty() ? sha256_hex(download.body) : digest},
              {"link", server.url(java_download_path)},
              {"name", "OpenJDK25U-jre_x64_linux_hotspot.tar.gz"}}}}}}});
    Reply answer;
    answer.body = description.dump();
    answer.content_type = "application/json";
    server.route(java_assets_path, answer);
}

}  // namespace vantora::testing::launch

// Adoptium on the test server: the run time's download and the description that carries its
// SHA-256 digest.
#pragma once

#include <string>

#include "support/test_server.hpp"

namespace vantora::testing::launch {

inline const std::string java_download_path =
    "/v3/binary/latest/25/ga/linux/x64/jre/hotspot/normal/eclipse";
inline const std::string java_assets_path = "/v3/assets/latest/25/hotspot";

// Serves `download` at the download address and a description whose digest is `digest`, or the
// digest of the download's body when `digest` is empty.
void serve_java_download(TestServer& server, const Reply& download, const std::string& digest = "");

}  // namespace vantora::testing::launch

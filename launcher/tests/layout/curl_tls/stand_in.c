// A libcurl stand-in that reports STAND_IN_TLS as its TLS library (a string, or NULL for none).
#include <curl/curl.h>

curl_version_info_data* curl_version_info(CURLversion age) {
    static curl_version_info_data info = {
        .age = CURLVERSION_NOW, .version = "7.88.1", .ssl_version = STAND_IN_TLS};
    (void)age;
    return &info;
}

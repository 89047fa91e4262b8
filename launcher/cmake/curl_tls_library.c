// Prints the TLS library that libcurl was built with, e.g. "OpenSSL/3.0.17"; nothing when it has
// none.
#include <stdio.h>

#include <curl/curl.h>

int main(void) {
    const curl_version_info_data* info = curl_version_info(CURLVERSION_NOW);
    if (info->ssl_version) fputs(info->ssl_version, stdout);
    return 0;
}

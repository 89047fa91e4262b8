// Owners of libcurl's handles, each freed with its own cleanup call.
#pragma once

#include <curl/curl.h>

#include <memory>

namespace vantora::http::detail {

template <auto cleanup>
struct CurlCleanup {
    void operator()(auto* handle) const { cleanup(handle); }
};

using EasyHandle = std::unique_ptr<CURL, CurlCleanup<curl_easy_cleanup>>;
using MultiHandle = std::unique_ptr<CURLM, CurlCleanup<curl_multi_cleanup>>;
using ShareHandle = std::unique_ptr<CURLSH, CurlCleanup<curl_share_cleanup>>;
using UrlHandle = std::unique_ptr<CURLU, CurlCleanup<curl_url_cleanup>>;
using HeaderList = std::unique_ptr<curl_slist, CurlCleanup<curl_slist_free_all>>;

}  // namespace vantora::http::detail

/*
 * Ties each libcurl handle or text to a unique_ptr whose deleter calls the matching libcurl
 * function, so an early return frees it as well. unique_ptr skips its deleter for null, so a
 * failed curl_easy_init() needs no special care.
 */
#pragma once

#include <curl/curl.h>

#include <memory>

// Owners of libcurl's handles and texts, each freed by libcurl's own call for it.
struct EasyDeleter { void operator()(CURL *easy) const { curl_easy_cleanup(easy); } };
struct MultiDeleter { void operator()(CURLM *multi) const { curl_multi_cleanup(multi); } };
struct ListDeleter { void operator()(curl_slist *list) const { curl_slist_free_all(list); } };
struct UrlDeleter { void operator()(CURLU *url) const { curl_url_cleanup(url); } };
struct CurlStringDeleter { void operator()(char *text) const { curl_free(text); } };
using EasyPtr = std::unique_ptr<CURL, EasyDeleter>;
using MultiPtr = std::unique_ptr<CURLM, MultiDeleter>;
using ListPtr = std::unique_ptr<curl_slist, ListDeleter>;
using UrlPtr = std::unique_ptr<CURLU, UrlDeleter>;
using CurlString = std::unique_ptr<char, CurlStringDeleter>;

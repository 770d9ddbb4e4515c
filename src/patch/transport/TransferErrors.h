#pragma once

#include "HttpClient.h"

#include <curl/curl.h>

#include <exception>

// How the client's failures are named: the kind (HttpClient::Error) and a short description for
// logs and failure reports.

HttpClient::Result failure(HttpClient::Error error, const QString &description, int status = 0);
// A transfer that libcurl ended with `code`; `error_text` is its error buffer.
HttpClient::Result transport_failure(CURLcode code, const char *error_text);
// An exception that a callback caught and kept.
QString describe_exception(std::exception_ptr error);

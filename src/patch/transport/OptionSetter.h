#pragma once

#include <curl/curl.h>

// Sets options on one easy handle and remembers the first that libcurl refused: every option set
// through it is one the request rules depend on, and a request without it must not go out.
class OptionSetter final
{
public:
    explicit OptionSetter(CURL *easy) : m_easy(easy) {}

    template<typename Value>
    void set(CURLoption option, Value value, const char *name)
    {
        if (m_refused == nullptr && curl_easy_setopt(m_easy, option, value) != CURLE_OK)
            m_refused = name;
    }

    // The name of the first option refused, or nullptr when all were taken.
    const char *refused() const { return m_refused; }

private:
    CURL *m_easy;
    const char *m_refused = nullptr;
};

/*
 * Returns no value for any address, without looking at it.
 */
#include "../UserProxy.h"

std::optional<std::string> UserProxy::for_url(const std::string &url)
{
    static_cast<void>(url);
    return std::nullopt;
}

#pragma once

#include <QString>

#include <cstddef>
#include <memory>

// An MD5 digest fed piece by piece, so a body can be checked while it streams to disk without
// holding it in memory.
class Md5Hasher final
{
public:
    Md5Hasher();
    ~Md5Hasher();
    Md5Hasher(const Md5Hasher &) = delete;
    Md5Hasher &operator=(const Md5Hasher &) = delete;

    void add(const char *data, std::size_t size);
    // The digest of everything added, as 32 lower-case hex digits. Ends the hasher: call once.
    QString hex_digest();

private:
    struct Private;
    std::unique_ptr<Private> d;
};

// An entry path, as UTF-8, placed in the client folder: whatever it holds, an accepted path
// stays inside the folder.
#include "FuzzProperties.h"

#include <cstddef>
#include <cstdint>

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t *data, std::size_t size)
{
    const QString path = QString::fromUtf8(reinterpret_cast<const char *>(data), static_cast<int>(size));
    fuzz::check_resolved(QStringLiteral("/games/quorvane"), path);
    fuzz::check_resolved(QStringLiteral("/"), path);
    fuzz::check_resolved(QStringLiteral("C:\\Games\\Quorvane"), path);
    return 0;
}

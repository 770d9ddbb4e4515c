// An entry path, as UTF-8, turned into the file's address on the server: only unreserved bytes
// and upper-case escapes, and the escapes decode back to the path.
#include "FuzzProperties.h"

#include <cstddef>
#include <cstdint>

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t *data, std::size_t size)
{
    fuzz::check_file_url(QString::fromUtf8(reinterpret_cast<const char *>(data), static_cast<int>(size)));
    return 0;
}

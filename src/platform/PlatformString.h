#pragma once

#include <string>

// Text handed to the operating system as it takes it: UTF-16 on Windows, whose own calls take
// wide strings, and the bytes the file system stores elsewhere.
#ifdef _WIN32
using PlatformString = std::wstring;
#else
using PlatformString = std::string;
#endif

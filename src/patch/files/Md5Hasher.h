#pragma once

// The MD5 hasher lives beside the other digests.
#include "DigestHasher.h"

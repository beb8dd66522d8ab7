// Which file an open file or a name is: the system side tells.
#pragma once

#include "os/file_identity.hpp"

namespace morvane::cli {

using os::FileIdentity;

}  // namespace morvane::cli

// Putting a finished file in the place of another in one step: whoever opens the name sees the
// old file or the new one, never neither and never a part. The new file is written under a
// temporary name in the same folder first.
#pragma once

#include <string>

namespace morvane::os {

// Gives `temporary` the name `target`, replacing a file of that name, and makes the change
// durable. 0, or an errno value when the system refused, in which case both files are as they
// were. Where the system can, the replaced file's attributes and security carry over.
[[nodiscard]] int replaceFile(const std::string& temporary, const std::string& target);

}  // namespace morvane::os

// morvane demo: the FIPS 81 sample through the control in every mode, both ways.
#pragma once

namespace morvane::cli {

// Exit 0 when every mode gave the known cipher text and decrypted back, else 1.
int runDemo();

}  // namespace morvane::cli

/*
 * Reports a successful start to Windows, using none of the arguments.
 */
#include "control/library_start.hpp"

namespace morvane {

WORD LibraryInit(HINSTANCE, WORD, WORD, LPSTR) {
    return 1;
}

}  // namespace morvane

// The message box stand-in: nobody is there to read it, so it is recorded and answered with OK.
#include "standin/message_box.hpp"

#include <vector>

#include "standin/host_records.hpp"

namespace {

std::vector<standin::MessageBoxCall>& calls() {
    static std::vector<standin::MessageBoxCall> shown;
    return shown;
}

}  // namespace

// The test hooks: only in the stand-in's test build, never in the one that is installed.
#if defined(MORVANE_STANDIN_HOOKS)
#include "standin/hooks/message_box_control.hpp"

namespace standin {

const std::vector<MessageBoxCall>& messageBoxCalls() {
    return calls();
}
void clearMessageBoxCalls() {
    calls().clear();
}

}  // namespace standin
#endif

extern "C" std::int16_t MessageBox(HWND owner, LPCSTR text, LPCSTR caption, UINT style) {
    calls().push_back(
        {owner, text == nullptr ? "" : text, caption == nullptr ? "" : caption, style});
    return IDOK;
}

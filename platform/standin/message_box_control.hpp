// Test hooks of the message box stand-in: the boxes shown so far.
#pragma once

#include <string>
#include <vector>

#include "platform/win_types.hpp"

namespace standin {

struct MessageBoxCall {
    HWND owner;
    std::string text;
    std::string caption;
    UINT style;
};

const std::vector<MessageBoxCall>& messageBoxCalls();
void clearMessageBoxCalls();

}  // namespace standin

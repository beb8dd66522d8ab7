// Test hooks of the message box stand-in: the boxes shown so far.
#pragma once

#include <string>
#include <vector>

#include "standin/host_records.hpp"

namespace standin {

const std::vector<MessageBoxCall>& messageBoxCalls();
void clearMessageBoxCalls();

}  // namespace standin

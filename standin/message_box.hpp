// The message box of the window manager: shown, and answered at once with the default button.
#pragma once

#include <cstdint>

#include "standin/dialog.hpp"
#include "standin/win_types.hpp"

extern "C" {

constexpr UINT MB_OK = 0x0000;
constexpr UINT MB_OKCANCEL = 0x0001;
constexpr UINT MB_ICONSTOP = 0x0010;

// Records the box (see standin/hooks/message_box_control.hpp) and answers IDOK.
std::int16_t MessageBox(HWND owner, LPCSTR text, LPCSTR caption, UINT style)
    STANDIN_LINK_NAME(MessageBox);
}

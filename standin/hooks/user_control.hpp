// Test hooks of the window-manager stand-in: live windows, the queue and the screen.
#pragma once

#include <cstddef>
#include <cstdint>

#include "standin/window_records.hpp"

namespace standin {

std::size_t liveWindows();
std::size_t queuedMessages();

// The screen GetSystemMetrics reports; 640 by 480 until a test says otherwise.
void setScreenSize(std::int16_t width, std::int16_t height);
void setActiveWindow(HWND window);

}  // namespace standin

// What the stand-in notes of what a library asked of it: the dialogs it ran, the help it was
// asked for, the message boxes it showed. Only the stand-in's test build lets a test read them
// (standin/hooks/).
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "standin/win_types.hpp"

namespace standin {

struct DialogChildRecord {
    HWND window;
    std::string windowClass;
    WORD id;
    std::string text;
    DWORD style;
    RECT rect;              // pixels, relative to the dialog
    bool iconFound = true;  // a static icon: its icon is among the module's resources
};

struct DialogRecord {
    std::string templateName;
    HWND window = 0;
    std::string caption;
    DWORD style = 0;
    RECT created{};  // the window's rectangle as made from the template, screen pixels
    RECT placed{};   // the rectangle once WM_INITDIALOG was handled
    std::vector<DialogChildRecord> children;
    std::int16_t result = 0;  // what VBDialogBoxParam returned
    std::string fault;        // why it returned -1, empty otherwise
};

struct HelpRequest {
    HWND window;
    std::string file;  // as the caller named it
    UINT command;
    std::string keyword;  // HELP_KEY only
    bool fileFound;
    bool topicFound;    // HELP_KEY only
    std::string topic;  // the topic's text when found
};

struct MessageBoxCall {
    HWND owner;
    std::string text;
    std::string caption;
    UINT style;
};

}  // namespace standin

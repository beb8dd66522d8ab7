// The control's Version property, which the C interface's mv_control_version gives too.
#pragma once

namespace morvane {

constexpr char ControlVersionText[] = "1.10";

}  // namespace morvane

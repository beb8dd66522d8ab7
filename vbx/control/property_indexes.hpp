// Where each of the control's properties and events stands in its model's lists: the indexes
// the host names them by in its messages.
#pragma once

#include "standin/win_types.hpp"

namespace morvane {

// Property indexes: positions in the property list, as the host names them in its messages.
namespace property {
inline constexpr WORD DESMode = 9;
inline constexpr WORD CipherKey = 10;
inline constexpr WORD InitVector = 11;
inline constexpr WORD RandomKey = 12;
inline constexpr WORD BlockSize = 13;
inline constexpr WORD BufferSize = 14;
inline constexpr WORD Status = 15;
inline constexpr WORD ParityCheck = 16;
inline constexpr WORD Handle = 17;
inline constexpr WORD About = 18;
inline constexpr WORD Version = 19;
inline constexpr WORD FirstCustom = DESMode;
inline constexpr WORD CustomCount = 11;
inline constexpr WORD StandardCount = 9;
}  // namespace property

inline constexpr WORD FaultEvent = 0;

}  // namespace morvane

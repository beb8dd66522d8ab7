// What mv_stream_open (and the batch of records, which is one stream per record) takes beside
// the cipher's settings: the direction and the tail rule.
#pragma once

#include "libmorvane/cipher_record.hpp"

namespace morvane::api {

// How the end of the data is made whole: the control's own (a partial unit copied), PKCS #7
// padding, or a last partial unit transformed as a whole one and cut back.
enum class Tail { None, Pkcs7, Stream };

struct StreamSettings {
    Direction direction = Direction::Encrypt;
    Tail tail = Tail::None;
    CipherSettings cipher;
};

// The stream's own checks, before the cipher's, with buffer size 0 made the default; 0 or the
// code of the setting refused.
int checkStreamSettings(int direction, int padding, StreamSettings& settings);

}  // namespace morvane::api

#include "libmorvane/stream_settings.hpp"

#include <cstddef>

namespace morvane::api {
namespace {

// The padding a mode takes, MV_PADDING_DEFAULT resolved; false when it takes no such padding.
bool tailOf(int mode, int padding, Tail& tail) {
    const bool feedback = mv_is_feedback_mode(mode) != 0;
    switch (padding) {
        case MV_PADDING_DEFAULT:
            tail = feedback ? Tail::Stream : Tail::Pkcs7;
            return true;
        case MV_PADDING_NONE:
            tail = Tail::None;
            return true;
        case MV_PADDING_PKCS7:
            tail = Tail::Pkcs7;
            return !feedback;
        case MV_PADDING_STREAM:
            tail = Tail::Stream;
            return feedback;
        default:
            return false;
    }
}

}  // namespace

int checkStreamSettings(int direction, int padding, StreamSettings& settings) {
    if (direction != MV_ENCRYPT && direction != MV_DECRYPT) {
        return MV_ERR_BAD_DIRECTION;
    }
    settings.direction = direction == MV_ENCRYPT ? Direction::Encrypt : Direction::Decrypt;
    CipherSettings& cipher = settings.cipher;
    if (mv_is_mode(cipher.mode) == 0) {
        return ERR_BAD_MODE;
    }
    if (!tailOf(cipher.mode, padding, settings.tail)) {
        return MV_ERR_BAD_PADDING_CHOICE;
    }
    // A width the mode does not take is the cipher's to refuse, after a buffer size given; the
    // default buffer size is made of the unit, so the width comes first then.
    const bool widthKnown =
        mv_is_feedback_mode(cipher.mode) == 0 || mv_is_feedback_width(cipher.feedbackBits) != 0;
    const std::size_t unit = widthKnown ? cipher.unit() : 1;
    if (cipher.bufferSize == 0) {
        if (!widthKnown) {
            return ERR_BAD_BLOCK_SIZE;
        }
        cipher.bufferSize = static_cast<int>(MV_STREAM_DEFAULT_BUFFER_SIZE / unit * unit);
    }
    if (settings.tail != Tail::None && widthKnown && cipher.bufferSize > 0 &&
        static_cast<std::size_t>(cipher.bufferSize) % unit != 0) {
        return MV_ERR_BUFFER_NOT_WHOLE_UNITS;
    }
    return MV_OK;
}

}  // namespace morvane::api

// morvane_sqlite: a SQLite loadable extension with the tool's encrypt and decrypt as SQL
// functions, for tables whose fields a program encrypted one by one:
//
//   morvane_encrypt(data, key, iv [, mode [, feedback_bits [, padding]]])
//   morvane_decrypt(data, key, iv [, mode [, feedback_bits [, padding]]])
//   morvane_encrypt_or_null(...), morvane_decrypt_or_null(...)
//
// Each field is one run of the tool over the field's bytes (a BLOB, or a TEXT's UTF-8 bytes):
// the chain starts from the vector in every field, the tail rules are the tool's (mode cbc,
// pkcs7 in ecb and cbc, the stream tail in cfb and ofb, by default), the result is a BLOB.
// NULL data gives NULL. A field that is not a BLOB or TEXT, or whose cipher text is not whole
// blocks or has no valid padding, is bad data: an SQL error naming the status, or NULL from
// the _or_null functions, so that one damaged row does not stop an UPDATE over the rest. A
// setting that is wrong for every row (the key, the vector, the mode) is always an error.
//
// Opening a cipher draws a Tarnwell control and loads the key, some fifty times the cost of a
// short field; the cipher is therefore kept with the statement (SQLite's auxiliary data of the
// key argument, which it keeps while that argument is a constant or a bound parameter) and its
// chain restarted for each field, as long as the key, the vector and the mode stay the same.
// The copies of key and vector text live in the secret holder and are wiped when the statement
// ends; every buffer that held plain text is wiped before it goes back to SQLite.
#include <sqlite3ext.h>

#include <algorithm>
#include <array>
#include <cstdint>
#include <cstring>
#include <memory>
#include <string>
#include <string_view>
#include <utility>

#include "morvane/cipher.h"
#include "secret/secret.hpp"

SQLITE_EXTENSION_INIT1

namespace {

using morvane::SecretText;

enum class Direction { Encrypt, Decrypt };
enum class BadData { Raise, Null };

struct Function {
    const char* name;
    Direction direction;
    BadData badData;
};

constexpr std::array Functions{
    Function{"morvane_encrypt", Direction::Encrypt, BadData::Raise},
    Function{"morvane_decrypt", Direction::Decrypt, BadData::Raise},
    Function{"morvane_encrypt_or_null", Direction::Encrypt, BadData::Null},
    Function{"morvane_decrypt_or_null", Direction::Decrypt, BadData::Null},
};
constexpr int LeastArguments = 3;
constexpr int MostArguments = 6;
constexpr int KeyArgument = 1;
constexpr std::size_t BitsPerByte = 8;

// What failed, for the message: a setting (always an error) or the field itself.
struct Failure {
    bool badData = false;
    std::string message;
};

std::string statusText(int code) {
    return "status " + std::to_string(code) + " " + mv_error_name(code) + " (" +
           mv_error_meaning(code) + ")";
}

struct Settings {
    int mode = MV_MODE_CBC;
    int feedbackBits = MV_BLOCK_BYTES * static_cast<int>(BitsPerByte);
    int padding = MV_PADDING_PKCS7;

    std::size_t unit() const {
        return mv_is_feedback_mode(mode) != 0 ? static_cast<std::size_t>(feedbackBits) / BitsPerByte
                                              : MV_BLOCK_BYTES;
    }
    // The tool's default: the largest multiple of the unit not above 8192.
    int bufferSize() const {
        return static_cast<int>(MV_STREAM_DEFAULT_BUFFER_SIZE / unit() * unit());
    }
};

std::string lowerCase(sqlite3_value* value) {
    const auto* text = reinterpret_cast<const char*>(sqlite3_value_text(value));
    std::string lower(text == nullptr ? "" : text);
    std::transform(lower.begin(), lower.end(), lower.begin(), [](char c) {
        return c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c;
    });
    return lower;
}

bool isText(sqlite3_value* value) {
    const int type = sqlite3_value_type(value);
    return type == SQLITE_TEXT || type == SQLITE_BLOB;
}

// The optional arguments; NULL for any of them takes its default.
bool readSettings(int count, sqlite3_value** arguments, Settings& settings, Failure& failure) {
    if (count > 3 && sqlite3_value_type(arguments[3]) != SQLITE_NULL) {
        static constexpr std::array<std::string_view, 4> Modes{"ecb", "cbc", "cfb", "ofb"};
        // The type first: reading an INTEGER as text turns it into TEXT.
        const bool text = isText(arguments[3]);
        const std::string mode = text ? lowerCase(arguments[3]) : std::string();
        const auto* found = std::find(Modes.begin(), Modes.end(), mode);
        if (!text || found == Modes.end()) {
            failure.message = "the mode must be 'ecb', 'cbc', 'cfb' or 'ofb'";
            return false;
        }
        settings.mode = static_cast<int>(found - Modes.begin());
    }
    if (count > 4 && sqlite3_value_type(arguments[4]) != SQLITE_NULL) {
        const sqlite3_int64 bits = sqlite3_value_int64(arguments[4]);
        if (sqlite3_value_type(arguments[4]) != SQLITE_INTEGER || bits < 0 || bits > 64) {
            failure.message = "feedback_bits must be an integer, 8 to 64 in steps of 8";
            return false;
        }
        settings.feedbackBits = static_cast<int>(bits);
    }
    const bool feedback = mv_is_feedback_mode(settings.mode) != 0;
    if (feedback ? mv_is_feedback_width(settings.feedbackBits) == 0
                 : settings.feedbackBits != MV_BLOCK_BYTES * static_cast<int>(BitsPerByte)) {
        failure.message = "cannot open the cipher: " + statusText(ERR_BAD_BLOCK_SIZE);
        return false;
    }
    settings.padding = feedback ? MV_PADDING_STREAM : MV_PADDING_PKCS7;
    if (count > 5 && sqlite3_value_type(arguments[5]) != SQLITE_NULL) {
        const bool text = isText(arguments[5]);
        const std::string padding = text ? lowerCase(arguments[5]) : std::string();
        if (!text || (padding != "pkcs7" && padding != "stream" && padding != "none")) {
            failure.message = "the padding must be 'pkcs7', 'stream' or 'none'";
            return false;
        }
        settings.padding = padding == "none"    ? MV_PADDING_NONE
                           : padding == "pkcs7" ? MV_PADDING_PKCS7
                                                : MV_PADDING_STREAM;
        if ((settings.padding == MV_PADDING_PKCS7 && feedback) ||
            (settings.padding == MV_PADDING_STREAM && !feedback)) {
            failure.message = statusText(MV_ERR_BAD_PADDING_CHOICE) +
                              ": pkcs7 goes with ecb and cbc, stream with cfb and ofb";
            return false;
        }
    }
    return true;
}

// One open cipher with the settings and the text it was opened with.
struct KeptCipher {
    mv_cipher* cipher = nullptr;
    int mode = 0;
    int feedbackBits = 0;
    SecretText key;
    bool hasIv = false;
    SecretText iv;

    KeptCipher() = default;
    KeptCipher(const KeptCipher&) = delete;
    KeptCipher& operator=(const KeptCipher&) = delete;
    ~KeptCipher() { mv_cipher_close(cipher); }

    bool fits(const Settings& settings, std::string_view keyText,
              const std::string_view* ivText) const {
        return settings.mode == mode && settings.feedbackBits == feedbackBits &&
               keyText == key.view() && (ivText != nullptr) == hasIv &&
               (ivText == nullptr || *ivText == iv.view());
    }
};

void dropKept(void* kept) {
    delete static_cast<KeptCipher*>(kept);
}

std::string_view textOf(sqlite3_value* value) {
    const auto* text = static_cast<const char*>(sqlite3_value_blob(value));
    const auto size = static_cast<std::size_t>(sqlite3_value_bytes(value));
    return text == nullptr ? std::string_view() : std::string_view(text, size);
}

// The kept cipher when it fits, else a new one in `opened` (which the caller hands to SQLite
// once the call is done with it).
mv_cipher* cipherFor(sqlite3_context* context, sqlite3_value** arguments, const Settings& settings,
                     std::unique_ptr<KeptCipher>& opened, Failure& failure) {
    sqlite3_value* keyValue = arguments[KeyArgument];
    sqlite3_value* ivValue = arguments[2];
    if (sqlite3_value_type(keyValue) != SQLITE_NULL && !isText(keyValue)) {
        failure.message = "the key must be TEXT: 16 hexadecimal digits";
        return nullptr;
    }
    if (sqlite3_value_type(ivValue) != SQLITE_NULL && !isText(ivValue)) {
        failure.message = "the vector must be TEXT: 16 hexadecimal digits";
        return nullptr;
    }
    const bool keyGiven = sqlite3_value_type(keyValue) != SQLITE_NULL;
    // ecb uses no vector: one given is ignored, as the tool ignores it.
    const bool ivGiven = sqlite3_value_type(ivValue) != SQLITE_NULL && settings.mode != MV_MODE_ECB;
    const std::string_view keyText = keyGiven ? textOf(keyValue) : std::string_view();
    const std::string_view ivText = ivGiven ? textOf(ivValue) : std::string_view();
    auto* kept = static_cast<KeptCipher*>(sqlite3_get_auxdata(context, KeyArgument));
    if (keyGiven && kept != nullptr && kept->fits(settings, keyText, ivGiven ? &ivText : nullptr)) {
        return kept->cipher;
    }
    opened = std::make_unique<KeptCipher>();
    opened->mode = settings.mode;
    opened->feedbackBits = settings.feedbackBits;
    opened->key = SecretText(keyText);
    opened->hasIv = ivGiven;
    opened->iv = SecretText(ivText);
    const int code = mv_cipher_open(
        &opened->cipher, settings.mode, settings.feedbackBits, settings.bufferSize(), 0,
        keyGiven ? opened->key.c_str() : nullptr, ivGiven ? opened->iv.c_str() : nullptr);
    if (code != MV_OK) {
        failure.message = "cannot open the cipher: " + statusText(code);
        opened.reset();
        return nullptr;
    }
    return opened->cipher;
}

// A buffer of SQLite's that is wiped before it is freed: SQLite calls this once it is done
// with a result.
void wipeAndFree(void* buffer) {
    if (buffer != nullptr) {
        morvane::wipeSecret(buffer, static_cast<std::size_t>(sqlite3_msize(buffer)));
        sqlite3_free(buffer);
    }
}

struct Buffer {
    std::uint8_t* bytes = nullptr;
    Buffer() = default;
    Buffer(const Buffer&) = delete;
    Buffer& operator=(const Buffer&) = delete;
    ~Buffer() { wipeAndFree(bytes); }
    std::uint8_t* release() { return std::exchange(bytes, nullptr); }
};

// One field through the cipher, its chain restarted: the stream's tail rules over a whole
// field. Writes the result into `out` and its size into `size`.
bool transform(mv_cipher* cipher, Direction direction, const Settings& settings,
               sqlite3_value* data, Buffer& out, std::size_t& size, Failure& failure) {
    const auto* in = static_cast<const std::uint8_t*>(sqlite3_value_blob(data));
    const auto length = static_cast<std::size_t>(sqlite3_value_bytes(data));
    const bool pkcs7 = settings.padding == MV_PADDING_PKCS7;
    if (pkcs7 && direction == Direction::Decrypt && (length == 0 || length % MV_BLOCK_BYTES != 0)) {
        failure = {true, statusText(MV_ERR_NOT_WHOLE_BLOCKS)};
        return false;
    }
    std::size_t work = length;
    if (pkcs7 && direction == Direction::Encrypt) {
        work += MV_BLOCK_BYTES - length % MV_BLOCK_BYTES;
    } else if (settings.padding == MV_PADDING_STREAM && length % settings.unit() != 0) {
        // A last partial unit goes through as a whole one of its own; its first bytes stay.
        work += settings.unit() - length % settings.unit();
    }
    out.bytes = static_cast<std::uint8_t*>(sqlite3_malloc64(std::max<std::size_t>(work, 1)));
    if (out.bytes == nullptr) {
        failure.message = statusText(ERR_NO_MEMORY);
        return false;
    }
    std::memset(out.bytes, 0, work);
    if (length != 0) {
        std::memcpy(out.bytes, in, length);
    }
    if (pkcs7 && direction == Direction::Encrypt) {
        std::memset(out.bytes + length, static_cast<int>(work - length), work - length);
    }
    int code = mv_cipher_reset(cipher);
    if (code == MV_OK) {
        code = direction == Direction::Encrypt
                   ? mv_cipher_encrypt(cipher, out.bytes, out.bytes, work)
                   : mv_cipher_decrypt(cipher, out.bytes, out.bytes, work);
    }
    if (code != MV_OK) {
        failure.message = statusText(code);
        return false;
    }
    size = settings.padding == MV_PADDING_STREAM ? length : work;
    if (pkcs7 && direction == Direction::Decrypt) {
        const std::size_t pad = out.bytes[work - 1];
        const bool valid = pad >= 1 && pad <= MV_BLOCK_BYTES &&
                           std::all_of(out.bytes + work - pad, out.bytes + work,
                                       [pad](std::uint8_t byte) { return byte == pad; });
        if (!valid) {
            failure = {true, statusText(MV_ERR_BAD_PADDING)};
            return false;
        }
        size = work - pad;
    }
    return true;
}

void cipherFunction(sqlite3_context* context, int count, sqlite3_value** arguments) {
    const auto& function = *static_cast<const Function*>(sqlite3_user_data(context));
    sqlite3_value* data = arguments[0];
    if (sqlite3_value_type(data) == SQLITE_NULL) {
        sqlite3_result_null(context);
        return;
    }
    Failure failure;
    Settings settings;
    std::unique_ptr<KeptCipher> opened;
    Buffer out;
    std::size_t size = 0;
    bool done = false;
    if (!isText(data)) {
        failure = {true, "the data must be a BLOB or TEXT"};
    } else if (readSettings(count, arguments, settings, failure)) {
        if (mv_cipher* cipher = cipherFor(context, arguments, settings, opened, failure)) {
            done = transform(cipher, function.direction, settings, data, out, size, failure);
        }
    }
    if (done) {
        sqlite3_result_blob64(context, out.bytes, size, wipeAndFree);
        out.release();
    } else if (failure.badData && function.badData == BadData::Null) {
        sqlite3_result_null(context);
    } else {
        const std::string message = std::string(function.name) + ": " + failure.message;
        sqlite3_result_error(context, message.c_str(), -1);
    }
    if (opened) {
        // SQLite keeps it while the key argument stays the same, and drops it otherwise.
        sqlite3_set_auxdata(context, KeyArgument, opened.release(), dropKept);
    }
}

}  // namespace

extern "C" __attribute__((visibility("default"))) int sqlite3_morvanesqlite_init(
    sqlite3* db, char** error, const sqlite3_api_routines* api) {
    SQLITE_EXTENSION_INIT2(api);
    // A library that cannot load is told now, not as the first row's error.
    std::array<char, MV_VERSION_TEXT_SIZE> version{};
    if (const int code = mv_control_version(version.data()); code != MV_OK) {
        *error = sqlite3_mprintf("morvane_sqlite: libmorvane cannot start the control: %s",
                                 statusText(code).c_str());
        return SQLITE_ERROR;
    }
    for (const Function& function : Functions) {
        for (int count = LeastArguments; count <= MostArguments; ++count) {
            const int code = sqlite3_create_function_v2(
                db, function.name, count, SQLITE_UTF8 | SQLITE_DETERMINISTIC,
                const_cast<Function*>(&function), cipherFunction, nullptr, nullptr, nullptr);
            if (code != SQLITE_OK) {
                *error = sqlite3_mprintf("morvane_sqlite: cannot add %s", function.name);
                return code;
            }
        }
    }
    return SQLITE_OK;
}

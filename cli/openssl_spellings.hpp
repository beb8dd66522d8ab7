// The openssl enc spellings that people bring along: each is taken with its openssl meaning, or
// refused with what to give instead.
#pragma once

#include <array>
#include <string_view>
#include <vector>

namespace morvane::cli {

struct Spelling {
    std::string_view openssl;
    std::string_view morvane;  // the option it stands for, or empty when it is refused
    std::string_view advice;   // for a refused option: what to give instead
    bool takesValue = false;   // openssl 3 takes its value after "=" too
};

inline constexpr std::string_view KeyAdvice =
    "morvane takes the key itself, not a password: give --key-file FILE or -k/--key HEX";

inline constexpr std::array<Spelling, 23> OpensslSpellings{{
    {"-K", "--key", "", true},
    {"-iv", "--iv", "", true},
    {"-in", "--in", "", true},
    {"-out", "--out", "", true},
    {"-e", "", "the command names the direction: morvane encrypt"},
    {"-d", "", "the command names the direction: morvane decrypt"},
    {"-nopad", "",
     "give --padding none, which leaves a last partial block as it was, in clear (openssl's "
     "-nopad refuses such data)"},
    {"-bufsize", "", "give --buffer-size N"},
    {"-pass", "", KeyAdvice},
    {"-kfile", "", KeyAdvice},
    {"-md", "", KeyAdvice},
    {"-pbkdf2", "", KeyAdvice},
    {"-iter", "", KeyAdvice},
    {"-salt", "", KeyAdvice},
    {"-nosalt", "", KeyAdvice},
    {"-S", "", KeyAdvice},
    {"-a", "--base64", ""},
    {"-base64", "--base64", ""},
    {"-A", "", "give -a: morvane reads base64 on lines of any length, one line too"},
    {"-p", "", "morvane never prints key material"},
    {"-P", "", "morvane never prints key material"},
    {"-engine", "", "morvane runs DES through its own control only"},
    {"-provider", "", "morvane runs DES through its own control only"},
}};

// The openssl enc spellings taken for `option` ("-K" for "--key").
inline std::vector<std::string_view> opensslSpellingsOf(std::string_view option) {
    std::vector<std::string_view> spellings;
    for (const Spelling& spelling : OpensslSpellings) {
        if (spelling.morvane == option) {
            spellings.push_back(spelling.openssl);
        }
    }
    return spellings;
}

}  // namespace morvane::cli

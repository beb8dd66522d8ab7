// mv_random_key on a system whose entropy cannot be read: no key rather than one that could be
// guessed. The library that the interface loads finds this program's getrandom before the C
// library's.
#include <gtest/gtest.h>
#include <sys/syscall.h>
#include <unistd.h>

#include <cerrno>

#include "morvane/cipher.h"

namespace {
bool RefuseEntropy = false;
}

extern "C" ssize_t getrandom(void* buffer, size_t length, unsigned int flags) {
    if (RefuseEntropy) {
        errno = ENOSYS;
        return -1;
    }
    return syscall(SYS_getrandom, buffer, length, flags);
}

namespace {

TEST(CipherWithoutEntropy, RandomKeyGivesNoKey) {
    for (const int parity : {0, 1}) {
        SCOPED_TRACE(parity);
        char key[MV_KEY_TEXT_SIZE] = "untouched";
        RefuseEntropy = true;
        const int code = mv_random_key(key, parity);
        RefuseEntropy = false;
        EXPECT_EQ(code, ERR_NO_ENTROPY) << mv_error_name(code);
        EXPECT_STREQ(key, "untouched");
    }
    char key[MV_KEY_TEXT_SIZE];
    EXPECT_EQ(mv_random_key(key, 0), MV_OK);
}

}  // namespace

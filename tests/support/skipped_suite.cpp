// Stands for a suite that cannot be built for this system, so that the test run names it as
// skipped instead of leaving it out without a word.
#include <cstdio>

int main() {
    std::printf("skipped: %s\n", MORVANE_SKIP_REASON);
    return MORVANE_SKIP_CODE;
}

// A progress bar on standard error, redrawn in place at most a few times a second.
#pragma once

#include <chrono>
#include <cstdint>
#include <optional>

namespace morvane::cli {

// Inputs below this size finish too fast for a bar to be worth drawing.
constexpr std::uint64_t LargeInput = std::uint64_t{32} << 20;

class ProgressBar {
  public:
    // `total` is the input's size when it is known (a regular file), for the bar and the share.
    explicit ProgressBar(std::optional<std::uint64_t> total);
    ~ProgressBar();

    ProgressBar(const ProgressBar&) = delete;
    ProgressBar& operator=(const ProgressBar&) = delete;

    void update(std::uint64_t done);
    // Clears the bar's line, so that messages after it start on a clean line.
    void finish();

  private:
    void draw(std::uint64_t done);

    std::optional<std::uint64_t> total_;
    std::chrono::steady_clock::time_point lastDraw_;
    bool drawn_ = false;
    bool finished_ = false;
};

}  // namespace morvane::cli

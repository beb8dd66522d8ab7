// Progress on standard error: on a terminal, a bar redrawn in place at most a few times a
// second and fitted to the terminal's width; elsewhere (a log file, a pipe), a plain line at
// intervals, with no carriage returns or escape sequences.
#pragma once

#include <chrono>
#include <cstdint>
#include <optional>
#include <string>

namespace morvane::cli {

// Inputs below this size finish too fast for a bar to be worth drawing.
constexpr std::uint64_t LargeInput = std::uint64_t{32} << 20;

// The progress in words, without a line end: with `width` (the terminal's columns) a bar that
// fills the line and never reaches its last column; with 0 no bar, as a log line has.
std::string progressText(std::uint64_t done, std::optional<std::uint64_t> total, int width);

class ProgressBar {
  public:
    // `total` is the input's size when it is known (a regular file), for the bar and the share.
    // `onTerminal` chooses the bar redrawn in place over lines at intervals.
    ProgressBar(std::optional<std::uint64_t> total, bool onTerminal);
    ~ProgressBar();

    ProgressBar(const ProgressBar&) = delete;
    ProgressBar& operator=(const ProgressBar&) = delete;

    void update(std::uint64_t done);
    // On a terminal, clears the bar's line, so that messages after it start on a clean line;
    // in a log, writes the last count when the last line did not show it.
    void finish();

  private:
    void draw(std::uint64_t done);

    std::optional<std::uint64_t> total_;
    bool onTerminal_;
    std::chrono::steady_clock::time_point lastDraw_;
    std::uint64_t lastDone_ = 0;
    std::uint64_t lastDrawn_ = 0;
    bool drawn_ = false;
    bool finished_ = false;
};

}  // namespace morvane::cli

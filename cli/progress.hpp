// Progress on standard error: on a terminal, a bar redrawn in place at most a few times a
// second and fitted to the terminal's width; elsewhere (a log file, a pipe), a plain line at
// intervals, with no carriage returns or escape sequences.
#pragma once

#include <chrono>
#include <cstddef>
#include <cstdint>
#include <mutex>
#include <optional>
#include <string>

namespace morvane::cli {

// Inputs below this size finish too fast for a bar to be worth drawing.
constexpr std::uint64_t LargeInput = std::uint64_t{32} << 20;

// The progress in words, without a line end: with `width` (the terminal's columns) a bar that
// fills the line and never reaches its last column; with 0 no bar, as a log line has.
// With `seconds` (the time since the start) above 0, the rate and, when the total is known, the
// time left follow the numbers, as pv shows them; `label` goes before them ("3 of 64 files").
std::string progressText(std::uint64_t done, std::optional<std::uint64_t> total, int width,
                         double seconds = 0.0, const std::string& label = {});

class ProgressBar {
  public:
    // `total` is the input's size when it is known (a regular file), for the bar and the share.
    // `onTerminal` chooses the bar redrawn in place over lines at intervals.
    ProgressBar(std::optional<std::uint64_t> total, bool onTerminal);
    ~ProgressBar();

    ProgressBar(const ProgressBar&) = delete;
    ProgressBar& operator=(const ProgressBar&) = delete;

    void update(std::uint64_t done);
    // What goes before the numbers from the next drawing on.
    void setLabel(std::string label) { label_ = std::move(label); }
    // On a terminal, clears the bar's line, so that messages after it start on a clean line;
    // in a log, writes the last count when the last line did not show it.
    void finish();

  private:
    void draw(std::uint64_t done);

    std::optional<std::uint64_t> total_;
    bool onTerminal_;
    std::chrono::steady_clock::time_point start_ = std::chrono::steady_clock::now();
    std::chrono::steady_clock::time_point lastDraw_;
    std::string label_;
    std::uint64_t lastDone_ = 0;
    std::uint64_t lastDrawn_ = 0;
    bool drawn_ = false;
    bool finished_ = false;
};

// The progress of a run of many files, shared by its workers: files and bytes done of all.
class RunProgress {
  public:
    RunProgress(std::size_t files, std::optional<std::uint64_t> total, bool onTerminal);

    void add(std::uint64_t bytes);
    void fileDone();
    void finish();

  private:
    void label();

    std::mutex lock_;
    ProgressBar bar_;
    std::size_t files_;
    std::size_t filesDone_ = 0;
    std::uint64_t done_ = 0;
};

}  // namespace morvane::cli

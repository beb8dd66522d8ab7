/*
 * Words the progress of a run and decides when it is drawn. Byte counts come in through update,
 * which drops those that arrive too soon after the last drawing; draw measures the time since the
 * start, has progressText build the line and writes it to standard error. For a run of many files,
 * RunProgress adds up what its workers report and passes the sum to one bar, under a lock because
 * the bar has none of its own.
 */
#include "cli/progress.hpp"

#include <algorithm>
#include <array>
#include <cmath>
#include <cstdio>
#include <string>

#include "os/terminal.hpp"

namespace morvane::cli {
namespace {

constexpr auto RedrawInterval = std::chrono::milliseconds(200);
// Log lines stay in the file, so they come far less often than redraws of a terminal line.
constexpr auto LineInterval = std::chrono::seconds(5);
// Narrower than this, the bar says nothing: the numbers alone are shown.
constexpr int NarrowestBar = 10;
constexpr int PercentScale = 100;

double mebibytes(std::uint64_t bytes) {
    return static_cast<double>(bytes) / (1024.0 * 1024.0);
}

void writeToStandardError(const std::string& text) {
    // The bar is a courtesy: a failed write of it is not worth stopping the work for.
    std::fwrite(text.data(), 1, text.size(), stderr);
    std::fflush(stderr);
}

// "1:05 left", "2:03:07 left".
std::string timeLeft(double seconds) {
    constexpr double Hour = 3600.0;
    constexpr int Minute = 60;
    // Rounded to whole seconds before it is split: 65 gives "1:05 left" and 7387 gives "2:03:07
    // left".
    const long long whole = std::llround(seconds);
    std::array<char, 32> text{};
    if (seconds >= Hour) {
        std::snprintf(text.data(), text.size(), "%lld:%02lld:%02lld left",
                      whole / (Minute * Minute), whole / Minute % Minute, whole % Minute);
    } else {
        std::snprintf(text.data(), text.size(), "%lld:%02lld left", whole / Minute, whole % Minute);
    }
    return text.data();
}

// "  85.3 MiB/s  0:11 left": nothing until the rate means something.
std::string rateText(std::uint64_t done, std::optional<std::uint64_t> total, double seconds) {
    // Also keeps both divisions sound: `seconds` divides here, and the rate, above 0 once `done`
    // is, divides below.
    if (seconds <= 0.0 || done == 0) {
        return {};
    }
    const double rate = static_cast<double>(done) / seconds;
    std::array<char, 32> text{};
    std::snprintf(text.data(), text.size(), "  %.1f MiB/s",
                  mebibytes(static_cast<std::uint64_t>(rate)));
    std::string line = text.data();
    // The rate is the average since the start. An input that grew past its expected size gets no
    // time left, as the unsigned subtraction would wrap.
    if (total && *total >= done) {
        line += "  " + timeLeft(static_cast<double>(*total - done) / rate);
    }
    return line;
}

}  // namespace

std::string progressText(std::uint64_t done, std::optional<std::uint64_t> total, int width,
                         double seconds, const std::string& label) {
    std::array<char, 96> numbers{};
    double share = 0.0;
    if (total && *total > 0) {
        // Capped so that the share stays within 0 and 1, and the bar within its brackets, when
        // more is read than expected; the count of MiB is not capped.
        share = static_cast<double>(std::min(done, *total)) / static_cast<double>(*total);
        std::snprintf(numbers.data(), numbers.size(), "%3d%%  %.1f of %.1f MiB",
                      static_cast<int>(share * PercentScale), mebibytes(done), mebibytes(*total));
    } else {
        std::snprintf(numbers.data(), numbers.size(), "%.1f MiB", mebibytes(done));
    }
    std::string text = label.empty() ? std::string() : label + "  ";
    text += numbers.data();
    const std::string rate = rateText(done, total, seconds);
    // A log line is never cut. Returning here also keeps `width - 1` below from going negative.
    if (width <= 0) {
        return text + rate;
    }
    // The rate only where the bar keeps its room.
    if (static_cast<int>(text.size() + rate.size()) + 4 + NarrowestBar <= width) {
        text += rate;
    }
    // "[" bar "] " numbers, short of the last column: writing there wraps on some terminals.
    const int room = width - 1 - static_cast<int>(text.size()) - 3;
    // Without a total there is no share to draw. The text alone is cut at its end to stay out of
    // the last column, so the label and first numbers survive longest.
    if (!total || *total == 0 || room < NarrowestBar) {
        text.resize(std::min<std::size_t>(text.size(), static_cast<std::size_t>(width - 1)));
        return text;
    }
    // With 80 columns and 44 characters of text, `room` is 32; a share of 0.5 fills 16. Brackets,
    // space and text bring the line to 79.
    const auto filled = static_cast<std::size_t>(share * room);
    std::string line(static_cast<std::size_t>(room) + 2, '.');
    line.front() = '[';
    line.replace(1, filled, filled, '#');
    line.back() = ']';
    line += ' ';
    line += text;
    return line;
}

ProgressBar::ProgressBar(std::optional<std::uint64_t> total, bool onTerminal)
    : total_(total), onTerminal_(onTerminal) {}

ProgressBar::~ProgressBar() {
    finish();
}

void ProgressBar::update(std::uint64_t done) {
    // Kept even when nothing is drawn, so that finish can tell whether the last line is out of
    // date.
    lastDone_ = done;
    const auto now = std::chrono::steady_clock::now();
    // The first call draws at once, since lastDraw_ holds no real time before it.
    if (drawn_ && now - lastDraw_ < (onTerminal_ ? RedrawInterval : LineInterval)) {
        return;
    }
    lastDraw_ = now;
    draw(done);
}

void ProgressBar::draw(std::uint64_t done) {
    const double elapsed =
        std::chrono::duration<double>(std::chrono::steady_clock::now() - start_).count();
    if (onTerminal_) {
        const int width = os::terminalWidth(os::StandardStream::Error);
        // A terminal that gives no width gets the width terminals start with.
        constexpr int UsualWidth = 80;
        std::string line = "\r";
        line += progressText(done, total_, width > 0 ? width : UsualWidth, elapsed, label_);
        writeToStandardError(line);
    } else {
        std::string line = "morvane: progress ";
        line += progressText(done, total_, 0, elapsed, label_);
        line += '\n';
        writeToStandardError(line);
    }
    lastDrawn_ = done;
    drawn_ = true;
}

void ProgressBar::finish() {
    // The destructor calls this again after an explicit finish; the flag keeps the line from being
    // cleared or written twice.
    if (finished_) {
        return;
    }
    finished_ = true;
    if (onTerminal_ && drawn_) {
        // Back to the first column, then erase to the end of the line.
        writeToStandardError("\r\033[K");
    } else if (!onTerminal_ && (!drawn_ || lastDrawn_ != lastDone_)) {
        draw(lastDone_);
    }
}

RunProgress::RunProgress(std::size_t files, std::optional<std::uint64_t> total, bool onTerminal)
    : bar_(total, onTerminal), files_(files) {
    label();
}

void RunProgress::label() {
    // Takes no lock itself: fileDone already holds it, and a std::mutex cannot be locked twice by
    // one thread. The constructor calls it before the object is shared.
    bar_.setLabel(std::to_string(filesDone_) + " of " + std::to_string(files_) +
                  (files_ == 1 ? " file" : " files"));
}

void RunProgress::add(std::uint64_t bytes) {
    // Covers the sum and the drawing together, so the counts reach the bar in rising order.
    const std::lock_guard hold(lock_);
    done_ += bytes;
    bar_.update(done_);
}

void RunProgress::fileDone() {
    const std::lock_guard hold(lock_);
    ++filesDone_;
    label();
    // The byte count is unchanged; the call gives the new label a chance to be drawn.
    bar_.update(done_);
}

void RunProgress::finish() {
    const std::lock_guard hold(lock_);
    bar_.finish();
}

}  // namespace morvane::cli

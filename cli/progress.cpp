/*
 * Formats progress as text and writes it to standard error at a limited rate. update() records
 * each count but draws only when enough time has passed; draw() asks progressText() for a bar on a
 * terminal or for bare numbers in a log. finish() clears the bar or writes the last count, and the
 * destructor calls it in case the owner did not.
 */
#include "cli/progress.hpp"

#include <algorithm>
#include <array>
#include <cstdio>
#include <string>

#include "os/terminal.hpp"

namespace morvane::cli {
namespace {

constexpr auto RedrawInterval = std::chrono::milliseconds(200);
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

}  // namespace

std::string progressText(std::uint64_t done, std::optional<std::uint64_t> total, int width) {
    std::array<char, 96> numbers{};
    double share = 0.0;
    if (total && *total > 0) {
        // Capped so that an input that grows past its stated size stays at 100% and the bar cannot
        // overrun its closing bracket; the printed count is not capped.
        share = static_cast<double>(std::min(done, *total)) / static_cast<double>(*total);
        std::snprintf(numbers.data(), numbers.size(), "%3d%%  %.1f of %.1f MiB",
                      static_cast<int>(share * PercentScale), mebibytes(done), mebibytes(*total));
    } else {
        std::snprintf(numbers.data(), numbers.size(), "%.1f MiB", mebibytes(done));
    }
    std::string text = numbers.data();
    if (width <= 0) {
        return text;
    }
    // "[" bar "] " numbers, short of the last column: writing there wraps on some terminals.
    const int room = width - 1 - static_cast<int>(text.size()) - 3;
    // A bar needs a share to show, and room can be negative on a narrow terminal, so this test
    // comes before room is used as a size. The numbers alone are cut to stay short of the last
    // column.
    if (!total || *total == 0 || room < NarrowestBar) {
        text.resize(std::min<std::size_t>(text.size(), static_cast<std::size_t>(width - 1)));
        return text;
    }
    // With 16 of 64 MiB and width 80, the numbers take 22 characters, room is 80 - 1 - 22 - 3 = 54
    // and 13 cells are filled; the whole line is 79 characters.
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
    // Recorded even when nothing is drawn, so that finish() can tell whether the log's last line
    // is out of date.
    lastDone_ = done;
    const auto now = std::chrono::steady_clock::now();
    // The first call draws at once: until drawn_ is set, lastDraw_ holds no real time to compare
    // with.
    if (drawn_ && now - lastDraw_ < (onTerminal_ ? RedrawInterval : LineInterval)) {
        return;
    }
    lastDraw_ = now;
    draw(done);
}

void ProgressBar::draw(std::uint64_t done) {
    if (onTerminal_) {
        const int width = os::terminalWidth(os::StandardStream::Error);
        // A terminal that gives no width gets the width terminals start with.
        constexpr int UsualWidth = 80;
        std::string line = "\r";
        line += progressText(done, total_, width > 0 ? width : UsualWidth);
        writeToStandardError(line);
    } else {
        std::string line = "morvane: progress ";
        line += progressText(done, total_, 0);
        line += '\n';
        writeToStandardError(line);
    }
    lastDrawn_ = done;
    drawn_ = true;
}

void ProgressBar::finish() {
    // An explicit call is followed by the destructor's, which must not clear or write a line
    // again.
    if (finished_) {
        return;
    }
    finished_ = true;
    if (onTerminal_ && drawn_) {
        // Returns to the first column, then erases to the end of the line.
        writeToStandardError("\r\033[K");
    } else if (!onTerminal_ && (!drawn_ || lastDrawn_ != lastDone_)) {
        draw(lastDone_);
    }
}

}  // namespace morvane::cli

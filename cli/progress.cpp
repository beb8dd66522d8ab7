#include "cli/progress.hpp"

#include <algorithm>
#include <array>
#include <cstdio>
#include <string>

namespace morvane::cli {
namespace {

constexpr auto RedrawInterval = std::chrono::milliseconds(200);
constexpr int BarWidth = 30;

double mebibytes(std::uint64_t bytes) {
    return static_cast<double>(bytes) / (1024.0 * 1024.0);
}

void writeToStandardError(const std::string& text) {
    // The bar is a courtesy: a failed write of it is not worth stopping the work for.
    std::fwrite(text.data(), 1, text.size(), stderr);
    std::fflush(stderr);
}

}  // namespace

ProgressBar::ProgressBar(std::optional<std::uint64_t> total) : total_(total) {}

ProgressBar::~ProgressBar() {
    finish();
}

void ProgressBar::update(std::uint64_t done) {
    const auto now = std::chrono::steady_clock::now();
    if (drawn_ && now - lastDraw_ < RedrawInterval) {
        return;
    }
    lastDraw_ = now;
    draw(done);
}

void ProgressBar::draw(std::uint64_t done) {
    std::array<char, 160> line{};
    if (total_ && *total_ > 0) {
        const double share =
            static_cast<double>(std::min(done, *total_)) / static_cast<double>(*total_);
        const int filled = static_cast<int>(share * BarWidth);
        const std::string bar = std::string(filled, '#') + std::string(BarWidth - filled, '.');
        std::snprintf(line.data(), line.size(), "\r[%s] %3d%%  %.1f of %.1f MiB", bar.c_str(),
                      static_cast<int>(share * 100.0), mebibytes(done), mebibytes(*total_));
    } else {
        std::snprintf(line.data(), line.size(), "\r%.1f MiB", mebibytes(done));
    }
    writeToStandardError(line.data());
    drawn_ = true;
}

void ProgressBar::finish() {
    if (drawn_ && !finished_) {
        writeToStandardError("\r\033[K");
    }
    finished_ = true;
}

}  // namespace morvane::cli

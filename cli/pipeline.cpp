#include "cli/pipeline.hpp"

#include <algorithm>
#include <condition_variable>
#include <exception>
#include <mutex>
#include <system_error>
#include <thread>
#include <vector>

#include "cli/progress.hpp"
#include "os/secret_memory.hpp"
#include "os/termination.hpp"
#include "secret/secret.hpp"

namespace morvane::cli {
namespace {

// Bytes of `length` that the control leaves as they were when the data goes through in calls
// of `callSize`: each call transforms its whole units only.
std::uint64_t untransformedBytes(std::uint64_t length, const PipelineSettings& settings) {
    const std::uint64_t fullCalls = length / settings.callSize;
    const std::uint64_t lastCall = length % settings.callSize;
    return fullCalls * (settings.callSize % settings.unit) + lastCall % settings.unit;
}

// Writes a chunk on a thread of its own while the next is read and transformed: one write at
// a time, in order. The thread starts with the first chunk handed over; where none can be
// started the writes are made in the caller's thread. A write's failure is thrown by the next
// call, and nothing after it is written.
class WriteBehind {
  public:
    explicit WriteBehind(ByteSink& sink) : sink_(sink) {}
    WriteBehind(const WriteBehind&) = delete;
    WriteBehind& operator=(const WriteBehind&) = delete;
    // Lets the write in hand finish (its bytes belong to the caller) and ends the thread.
    ~WriteBehind() {
        if (!writer_.joinable()) {
            return;
        }
        {
            std::unique_lock lock(mutex_);
            changed_.wait(lock, [this] { return pending_.empty(); });
            stopping_ = true;
        }
        changed_.notify_all();
        writer_.join();
    }

    // Waits for the write before, then hands `bytes` over; they stay untouched until the next
    // call of write or wait.
    void write(std::span<const std::uint8_t> bytes) {
        if (bytes.empty()) {
            wait();
            return;
        }
        if (!writer_.joinable() && !start()) {
            sink_.write(bytes);
            return;
        }
        wait();
        {
            const std::lock_guard lock(mutex_);
            pending_ = bytes;
        }
        changed_.notify_all();
    }

    // Waits for the write in hand; throws what it failed with.
    void wait() {
        std::unique_lock lock(mutex_);
        changed_.wait(lock, [this] { return pending_.empty(); });
        if (failure_) {
            std::rethrow_exception(failure_);
        }
    }

  private:
    bool start() {
        // The signals that end the run stay with the thread that takes them now.
        const bool taken = os::terminationTakenInThisThread();
        os::leaveTerminationToFirstThread();
        try {
            writer_ = std::thread([this] { run(); });
        } catch (const std::system_error&) {
        }
        if (taken) {
            os::takeTerminationInThisThread();
        }
        return writer_.joinable();
    }

    void run() {
        std::unique_lock lock(mutex_);
        for (;;) {
            changed_.wait(lock, [this] { return stopping_ || !pending_.empty(); });
            if (pending_.empty()) {
                break;
            }
            if (!failure_) {
                lock.unlock();
                try {
                    sink_.write(pending_);
                } catch (...) {
                    lock.lock();
                    failure_ = std::current_exception();
                    lock.unlock();
                }
                lock.lock();
            }
            pending_ = {};
            changed_.notify_all();
        }
        lock.unlock();
        // A sink may have turned the bytes over in this thread's frames and registers.
        os::clearStackAndRegisters();
    }

    ByteSink& sink_;
    std::mutex mutex_;
    std::condition_variable changed_;
    std::span<const std::uint8_t> pending_;
    std::exception_ptr failure_;
    bool stopping_ = false;
    std::thread writer_;
};

}  // namespace

PipelineResult runPipeline(StreamCipher& cipher, ByteSource& source, ByteSink& sink,
                           const PipelineSettings& settings, ProgressBar* progress) {
    const std::size_t chunkSize = std::max<std::size_t>(1, settings.chunkTarget);
    const std::size_t room = std::max(cipher.room(chunkSize), cipher.room(0));
    // The run's two buffers, wiped at the end: they held plain text. Each chunk is read into
    // the front of one and transformed in place while the other is written; what the cipher
    // held back from the chunk before may make the output longer than the chunk. The second is
    // made for the second chunk: a run of one chunk needs one.
    Secret<std::vector<std::uint8_t>> buffers[2];
    buffers[0].value.resize(room);
    // Ends before the buffers go.
    WriteBehind behind(sink);
    PipelineResult result;
    std::size_t turn = 0;
    for (;; turn ^= 1) {
        if (buffers[turn].value.empty()) {
            buffers[turn].value.resize(room);
        }
        const std::span<std::uint8_t> all = buffers[turn].value;
        const std::size_t length = source.read(all.first(chunkSize));
        result.bytesRead += length;
        if (progress != nullptr) {
            progress->update(result.bytesRead);
        }
        if (length == 0) {
            break;
        }
        const std::size_t ready = cipher.update(all, all.first(length));
        result.bytesWritten += ready;
        if (length < chunkSize) {
            // The last chunk: written with the tail below.
            behind.wait();
            sink.write(all.first(ready));
            break;
        }
        behind.write(all.first(ready));
    }
    behind.wait();
    // The buffer the last read went into: free again, whatever it held now written.
    const std::span<std::uint8_t> last = buffers[turn].value;
    const std::size_t tail = cipher.finish(last);
    if (tail > 0) {
        sink.write(last.first(tail));
        result.bytesWritten += tail;
    }
    if (settings.padding == Padding::None) {
        result.bytesLeftAsTheyWere = untransformedBytes(result.bytesRead, settings);
    }
    return result;
}

}  // namespace morvane::cli

#pragma once

#include <condition_variable>
#include <cstddef>
#include <deque>
#include <exception>
#include <functional>
#include <mutex>
#include <thread>
#include <utility>
#include <vector>

namespace mppt::report {

// Hands rows, in batches, to a thread of their own that consumes them in
// the order they came: the producer (the closed loop) only copies a row into
// the batch being filled. At most batches_in_flight full batches wait; a
// producer that gets that far ahead waits for the consumer, so the memory
// stays bounded whatever the run's length.
template <class Row>
class BatchWorker {
public:
    using Consume = std::function<void(const std::vector<Row>&)>;

    BatchWorker(Consume consume, std::size_t batch_rows, std::size_t batches_in_flight)
        : consume_(std::move(consume)), in_flight_(batches_in_flight), batch_rows_(batch_rows) {
        filling_.reserve(batch_rows_);
        thread_ = std::thread([this] { consume_batches(); });
    }
    BatchWorker(const BatchWorker&) = delete;
    BatchWorker& operator=(const BatchWorker&) = delete;
    // Without finish(), the rows not yet consumed are dropped.
    ~BatchWorker() {
        {
            const std::lock_guard lock(mutex_);
            full_.clear();
            closed_ = true;
        }
        changed_.notify_all();
        if (thread_.joinable()) thread_.join();
    }

    void add(const Row& row) {
        filling_.push_back(row);
        if (filling_.size() >= batch_rows_) [[unlikely]]
            hand_over();
    }

    // Consumes every row added, then stops the thread; rethrows what the
    // consumer threw. Once.
    void finish() {
        if (!filling_.empty()) hand_over();
        {
            const std::lock_guard lock(mutex_);
            closed_ = true;
        }
        changed_.notify_all();
        thread_.join();
        if (failure_) std::rethrow_exception(failure_);
    }

private:
    void hand_over() {
        std::unique_lock lock(mutex_);
        changed_.wait(lock, [this] { return full_.size() < in_flight_; });
        full_.push_back(std::move(filling_));
        if (spare_.empty()) {
            filling_ = std::vector<Row>();
        } else {
            filling_ = std::move(spare_.back());
            spare_.pop_back();
        }
        lock.unlock();
        changed_.notify_all();
        filling_.clear();
        filling_.reserve(batch_rows_);
    }

    void consume_batches() {
        std::unique_lock lock(mutex_);
        for (;;) {
            changed_.wait(lock, [this] { return !full_.empty() || closed_; });
            if (full_.empty()) return;  // closed, and nothing left
            std::vector<Row> batch = std::move(full_.front());
            full_.pop_front();
            lock.unlock();
            changed_.notify_all();  // room for the producer
            if (!failure_) {
                try {
                    consume_(batch);
                } catch (...) {
                    failure_ = std::current_exception();
                }
            }
            lock.lock();
            spare_.push_back(std::move(batch));
        }
    }

    // A cache line apart from what the consumer writes (here and in what
    // it writes to): shared, every row added moved the line between the
    // two cores, which cost more than formatting the row.
    static constexpr std::size_t kCacheLineBytes = 64;

    Consume consume_;
    const std::size_t in_flight_;
    alignas(kCacheLineBytes) const std::size_t batch_rows_;
    std::vector<Row> filling_;  // the producer's alone
    alignas(kCacheLineBytes) std::mutex mutex_;
    std::condition_variable changed_;
    std::deque<std::vector<Row>> full_;    // waiting for the consumer
    std::vector<std::vector<Row>> spare_;  // consumed, their memory kept for the producer
    bool closed_ = false;
    std::exception_ptr failure_;  // the consumer's alone until joined
    std::thread thread_;          // last: started when the rest is ready
};

}  // namespace mppt::report

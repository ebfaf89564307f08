// Work split over threads, for the phases whose pieces are independent:
// parallel_for runs a function over fixed chunks of an index range, and a
// MessageLog keeps what a piece reports until the calling thread prints it
// in the serial order of the pieces.
//
// The chunks depend only on the range and the grain, never on the number of
// threads, and nothing a piece does may depend on which thread runs it or
// on the other pieces: the output is the same for every thread count.
// Pieces must not allocate from the arena (alloc, newrec), which belongs to
// the calling thread; an attempt is an internal error.
#pragma once

#include <cstddef>
#include <memory>
#include <string>
#include <type_traits>
#include <vector>

// -threads: how many threads parallel_for uses (0: the number of cores).
void set_thread_count(int n);
int thread_count();

// Calls fn(begin, end) for the chunks [k*grain, min((k+1)*grain, n)) of
// [0, n), each exactly once, on up to thread_count() threads, the calling
// thread among them; returns when all are done. With one thread, or a
// single chunk, everything runs on the calling thread, in index order.
template <class Fn> void parallel_for(size_t n, size_t grain, Fn&& fn);

// True while the calling thread runs a piece of parallel_for.
extern constinit thread_local bool parallel_work;
inline bool in_parallel_work() { return parallel_work; }

// The diagnostics of one piece of parallel work, in the order it made them.
struct LoggedMessage {
    int number;          // message number, or -1 for a call
    std::string text;    // the message formatted
    void (*call)(void*, unsigned long);
    void* arg;
    unsigned long n;
};
struct MessageLog {
    std::vector<LoggedMessage> entries;
    // Kept by the calling thread itself, for work that may be done again
    // (a layout made anew): a fatal error first reports what was kept, then
    // itself, and ends the link as it would have.
    bool serial = false;
};

// While a log is set, error() and warnings of the calling thread go to it
// instead of standard error (null: printed at once again). A fatal error
// is an internal error then, unless the log is a serial one: parallel work
// must rule them out beforehand.
void log_messages(MessageLog* log);
// Output a message makes that is not a numbered message (the name of the
// function a message is about): call(arg, n) is run now, or when the log
// is replayed if one is set; true when it was kept for later.
bool defer_message_call(void (*call)(void*, unsigned long), void* arg, unsigned long n);
// Reports what a log kept, as it would have been reported at once, and
// empties it.
void replay_messages(MessageLog& log);

// ---------------------------------------------------------------- implementation

namespace parallel_detail {
struct Job {
    size_t n, grain;
    void (*run)(void* fn, size_t begin, size_t end);
    void* fn;
};
void run_job(const Job& job);
} // namespace parallel_detail

template <class Fn> void parallel_for(size_t n, size_t grain, Fn&& fn)
{
    using F = std::remove_reference_t<Fn>;
    if (n == 0)
        return;
    parallel_detail::Job job{n, grain ? grain : 1, [](void* f, size_t b, size_t e) { (*static_cast<F*>(f))(b, e); },
                             const_cast<void*>(static_cast<const void*>(std::addressof(fn)))};
    parallel_detail::run_job(job);
}

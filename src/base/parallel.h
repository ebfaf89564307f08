// Work split over threads, for the phases whose pieces are independent:
// parallel_for runs a function over fixed chunks of an index range, and a
// MessageLog keeps what a piece reports until the calling thread prints it
// in the serial order of the pieces.
//
// The chunks depend only on the range and the grain, never on the number of
// threads, and nothing a piece does may depend on which thread runs it or
// on the other pieces: the output is the same for every thread count.
// Pieces must not allocate from the arena with alloc, which belongs to the
// calling thread (an attempt is an internal error); records (newrec) come
// from chunks of each thread's own.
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
// single chunk, everything runs on the calling thread, in index order; so
// does a call made by a piece of parallel work. An exception that leaves a
// piece ends the handing out of chunks, and parallel_for throws it again
// when the pieces that run are done (of several, that of the first chunk).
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
// empties it. A fatal error it kept ends the link there.
void replay_messages(MessageLog& log);

// A fatal error in a piece of parallel work that logs its messages, while
// the piece has allowed it with stop_at_fatal(true): the error is logged
// and this is thrown, for the piece to catch. The link ends when the log
// is replayed. Without, a fatal error of parallel work is an internal
// error.
struct StoppedByFatal {};
void stop_at_fatal(bool on);
// Throws StoppedByFatal when a fatal error was logged since; for functions
// that report a message with arguments of their own (va_list), after
// va_end. error() and fatal() call it themselves.
void stop_if_fatal_logged();

// Called on the calling thread before it reports a message, while set
// (null: nothing): work whose messages come first reports them.
void before_messages(void (*fn)());

// While the inputs are read, a reader may keep work that nothing read after
// it depends on, to be done on all threads at once: allow_later(true) lets
// it (only with more than one thread); keep_later(run) says there is some,
// and run() does all the reader kept, reporting its messages in their
// order. It is run before any other message is reported, and by
// run_kept() (also when allow_later(false) ends the reading).
void allow_later(bool on);
bool later_allowed();
void keep_later(void (*run)());
void run_kept();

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

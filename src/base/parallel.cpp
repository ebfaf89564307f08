// The threads of parallel_for: a pool started on the first call that wants
// more than one thread, whose workers wait between calls, each taking the
// next chunk of a call until none is left, the calling thread among them.
#include "parallel.h"
#include "support.h"

#include <algorithm>
#include <atomic>
#include <cstdint>
#include <exception>
#include <mutex>
#include <system_error>
#include <thread>

constinit thread_local bool parallel_work = false;

static int threads_wanted; // 0: the number of cores

void set_thread_count(int n) { threads_wanted = n > 0 ? n : 0; }

int thread_count()
{
    if (threads_wanted > 0)
        return threads_wanted;
    // asked once: the library may read it from the system each time
    static const int cores = [] {
        unsigned n = std::thread::hardware_concurrency();
        return n ? static_cast<int>(n) : 1;
    }();
    return cores;
}

static bool later_on;
static void (*kept_run)();

void allow_later(bool on)
{
    if (!on)
        run_kept();
    later_on = on && thread_count() > 1;
}

bool later_allowed() { return later_on; }

void keep_later(void (*run)())
{
    kept_run = run;
    before_messages(run_kept);
}

void run_kept()
{
    void (*run)() = kept_run;
    kept_run = nullptr;
    before_messages(nullptr);
    if (run)
        run();
}

namespace parallel_detail {

namespace {

// One call of parallel_for, on the calling thread's stack.
struct Call {
    const Job* job;
    size_t chunks;
    std::atomic<size_t> next{0}; // the next chunk to hand out
    std::atomic<ptrdiff_t> seats; // how many more workers may join (below 0: none)
    // An exception that left a piece: no chunk is handed out after it, and
    // the one of the lowest chunk is thrown again on the calling thread, as
    // it would have been on one thread.
    std::mutex failed_lock;
    size_t failed_chunk = SIZE_MAX;
    std::exception_ptr failure;
};

// The workers wait on `posted` for a call; a worker that joins one wakes
// the next while chunks are left, so that a small call wakes few. `state`
// is kOpen while workers may join the call in `call`, plus the number of
// workers between joining and leaving: the calling thread ends its call by
// taking kOpen away and waiting for the count to reach zero, so no worker
// touches a call after it returned. A worker that finds no open call
// leaves again at once.
//
// The pool is never freed and its workers are detached: exit() (which a
// message may call on the calling thread at any time) leaves them waiting
// on memory that stays valid, and ends them with the process.
constexpr uint32_t kOpen = 1u << 31;
struct Pool {
    std::atomic<uint32_t> posted{0};
    std::atomic<uint32_t> state{0};
    std::atomic<Call*> call{nullptr};
    std::atomic<bool> busy{false}; // a call is running
    size_t workers = 0;            // started (by the calling thread)
    bool no_more = false;          // a thread could not be started
};
Pool* pool;

void take_chunks(Call& c)
{
    const Job& job = *c.job;
    for (size_t k; (k = c.next.fetch_add(1, std::memory_order_relaxed)) < c.chunks;) {
        try {
            job.run(job.fn, k * job.grain, std::min(job.n, (k + 1) * job.grain));
        } catch (...) {
            c.next.store(c.chunks, std::memory_order_relaxed);
            std::lock_guard hold(c.failed_lock);
            if (k < c.failed_chunk) {
                c.failed_chunk = k;
                c.failure = std::current_exception();
            }
        }
    }
}

void leave(Pool* p)
{
    // (sequentially consistent where a wait may have to be woken: the
    // library's waits rely on it)
    if (p->state.fetch_sub(1, std::memory_order_seq_cst) == 1)
        p->state.notify_all();
}

void work(Pool* p)
{
    uint32_t seen = 0;
    for (;;) {
        p->posted.wait(seen, std::memory_order_acquire);
        seen = p->posted.load(std::memory_order_acquire);
        if (!(p->state.fetch_add(1, std::memory_order_acq_rel) & kOpen)) {
            leave(p);
            continue;
        }
        Call* c = p->call.load(std::memory_order_relaxed);
        if (c->seats.fetch_sub(1, std::memory_order_relaxed) > 0) {
            if (c->next.load(std::memory_order_relaxed) < c->chunks &&
                c->seats.load(std::memory_order_relaxed) > 0)
                p->posted.notify_one();
            parallel_work = true;
            take_chunks(*c);
            parallel_work = false;
            // a worker starts each call as a fresh thread would
            log_messages(nullptr);
            stop_at_fatal(false);
        }
        leave(p);
    }
}

// Starts workers until there are `n`, or fewer when the system refuses
// one: the chunks then go to the threads there are.
void start_workers(Pool* p, size_t n)
{
    while (p->workers < n && !p->no_more) {
        // std::thread reports a thread it cannot start only by throwing
        try {
            std::thread(work, p).detach();
            p->workers++;
        } catch (const std::system_error&) {
            p->no_more = true;
        }
    }
}

// The chunks in index order on the calling thread.
void run_inline(const Job& job, size_t chunks)
{
    bool outer = parallel_work;
    parallel_work = true;
    for (size_t k = 0; k < chunks; k++) {
        try {
            job.run(job.fn, k * job.grain, std::min(job.n, (k + 1) * job.grain));
        } catch (...) {
            parallel_work = outer;
            throw;
        }
    }
    parallel_work = outer;
}

} // namespace

void run_job(const Job& job)
{
    size_t chunks = (job.n - 1) / job.grain + 1;
    size_t threads = std::min(static_cast<size_t>(thread_count()), chunks);
    // Inline: one thread, a single chunk, or a call from a piece of
    // parallel work (the threads are busy with the outer call).
    if (threads <= 1 || parallel_work)
        return run_inline(job, chunks);
    if (!pool)
        pool = new Pool;
    Pool* p = pool;
    // The pool serves one call at a time: another thread's call while one
    // runs is done by that thread alone.
    if (p->busy.exchange(true, std::memory_order_acquire))
        return run_inline(job, chunks);
    start_workers(p, threads - 1);
    size_t helpers = std::min(threads - 1, p->workers);
    if (helpers == 0) {
        p->busy.store(false, std::memory_order_release);
        return run_inline(job, chunks);
    }

    Call c;
    c.job = &job;
    c.chunks = chunks;
    c.seats.store(static_cast<ptrdiff_t>(helpers), std::memory_order_relaxed);
    p->call.store(&c, std::memory_order_relaxed);
    p->state.fetch_or(kOpen, std::memory_order_release);
    p->posted.fetch_add(1, std::memory_order_seq_cst);
    p->posted.notify_one();

    parallel_work = true;
    take_chunks(c);
    parallel_work = false;
    p->state.fetch_and(~kOpen, std::memory_order_seq_cst);
    for (uint32_t v; (v = p->state.load(std::memory_order_acquire)) != 0;)
        p->state.wait(v, std::memory_order_acquire);
    p->busy.store(false, std::memory_order_release);
    if (c.failure)
        std::rethrow_exception(c.failure);
}

} // namespace parallel_detail

// The threads of parallel_for: started for each call, each taking the next
// chunk until none is left, the calling thread among them.
#include "parallel.h"
#include "support.h"

#include <algorithm>
#include <atomic>
#include <system_error>
#include <thread>

constinit thread_local bool parallel_work = false;

static int threads_wanted; // 0: the number of cores

void set_thread_count(int n) { threads_wanted = n > 0 ? n : 0; }

int thread_count()
{
    if (threads_wanted > 0)
        return threads_wanted;
    unsigned cores = std::thread::hardware_concurrency();
    return cores ? static_cast<int>(cores) : 1;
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

void run_job(const Job& job)
{
    if (parallel_work)
        ierror("parallel_for(): called from parallel work");
    size_t chunks = (job.n - 1) / job.grain + 1;
    auto chunk = [&](size_t k) { job.run(job.fn, k * job.grain, std::min(job.n, (k + 1) * job.grain)); };
    size_t threads = std::min(static_cast<size_t>(thread_count()), chunks);
    parallel_work = true;
    if (threads <= 1) {
        for (size_t k = 0; k < chunks; k++)
            chunk(k);
        parallel_work = false;
        return;
    }
    std::atomic<size_t> next{0};
    auto work = [&] {
        parallel_work = true;
        for (size_t k; (k = next.fetch_add(1, std::memory_order_relaxed)) < chunks;)
            chunk(k);
        parallel_work = false;
    };
    std::vector<std::thread> helpers;
    helpers.reserve(threads - 1);
    for (size_t t = 1; t < threads; t++) {
        // std::thread reports a thread it cannot start only by throwing;
        // the chunks then go to the threads there are.
        try {
            helpers.emplace_back(work);
        } catch (const std::system_error&) {
            break;
        }
    }
    work();
    for (std::thread& h : helpers)
        h.join();
}

} // namespace parallel_detail

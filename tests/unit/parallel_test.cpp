// parallel_for and its pool of threads: every chunk once, the calling
// thread taking part, one thread inline in index order, calls from pieces,
// many calls in a row, exceptions, and exit() with the workers about.
#include "base/parallel.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdlib>
#include <mutex>
#include <set>
#include <stdexcept>
#include <thread>
#include <vector>

namespace {

// Restores the default thread count after a test.
struct Threads {
    explicit Threads(int n) { set_thread_count(n); }
    ~Threads() { set_thread_count(0); }
};

// Spins until `ok()` or two seconds have passed; false on the timeout.
template <class Ok> bool wait_for(Ok ok)
{
    auto end = std::chrono::steady_clock::now() + std::chrono::seconds(2);
    while (!ok())
        if (std::chrono::steady_clock::now() > end)
            return false;
    return true;
}

TEST(ParallelFor, EveryChunkExactlyOnceWithItsBounds)
{
    struct Case {
        size_t n, grain;
        int threads;
    };
    static const Case cases[] = {
        {1, 1, 8},      {7, 3, 8},    {8, 4, 2},      {1000, 1, 8},  {1000, 0, 8}, // grain 0 counts as 1
        {1001, 64, 15}, {5, 100, 8},  {100003, 7, 3}, {4096, 4096, 8}, {65, 64, 1},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << "n " << c.n << " grain " << c.grain << " threads " << c.threads);
        Threads t(c.threads);
        size_t grain = c.grain ? c.grain : 1;
        std::vector<std::atomic<int>> seen(c.n);
        std::atomic<int> bad_bounds{0};
        parallel_for(c.n, c.grain, [&](size_t b, size_t e) {
            if (b % grain != 0 || e != std::min(c.n, b + grain) || !in_parallel_work())
                bad_bounds++;
            for (size_t i = b; i < e; i++)
                seen[i]++;
        });
        EXPECT_EQ(bad_bounds.load(), 0);
        size_t wrong = 0;
        for (size_t i = 0; i < c.n; i++)
            wrong += seen[i].load() != 1;
        EXPECT_EQ(wrong, 0u);
        EXPECT_FALSE(in_parallel_work());
    }
    parallel_for(0, 1, [](size_t, size_t) { ADD_FAILURE() << "a piece of an empty range"; });
}

// Every chunk waits until the calling thread has run one and a second
// thread has run one: both must take part, at the same time.
TEST(ParallelFor, CallingThreadWorksBesideTheWorkers)
{
    Threads t(4);
    for (int round = 0; round < 20; round++) {
        std::thread::id caller = std::this_thread::get_id();
        std::atomic<bool> caller_in{false}, other_in{false};
        std::atomic<int> timeouts{0}, pieces{0};
        parallel_for(16, 1, [&](size_t, size_t) {
            pieces++;
            (std::this_thread::get_id() == caller ? caller_in : other_in) = true;
            if (!timeouts && !wait_for([&] { return caller_in && other_in; }))
                timeouts++;
        });
        ASSERT_EQ(pieces.load(), 16) << "round " << round;
        ASSERT_EQ(timeouts.load(), 0) << "round " << round;
    }
}

TEST(ParallelFor, OneThreadRunsInlineInIndexOrder)
{
    Threads t(1);
    std::vector<size_t> begins;
    std::thread::id caller = std::this_thread::get_id();
    bool elsewhere = false;
    parallel_for(100, 7, [&](size_t b, size_t) {
        begins.push_back(b);
        elsewhere |= std::this_thread::get_id() != caller;
    });
    EXPECT_FALSE(elsewhere);
    ASSERT_EQ(begins.size(), 15u);
    for (size_t k = 0; k < begins.size(); k++)
        EXPECT_EQ(begins[k], 7 * k);
}

// A piece that calls parallel_for gets its chunks on its own thread, in
// order, while the outer call goes on on all threads.
TEST(ParallelFor, CallFromAPieceRunsOnItsThreadInOrder)
{
    Threads t(8);
    constexpr size_t outer = 64, inner = 50;
    std::vector<std::vector<size_t>> begins(outer);
    std::atomic<int> moved{0};
    parallel_for(outer, 1, [&](size_t b, size_t) {
        std::thread::id self = std::this_thread::get_id();
        parallel_for(inner, 3, [&](size_t ib, size_t) {
            begins[b].push_back(ib);
            if (std::this_thread::get_id() != self || !in_parallel_work())
                moved++;
        });
        if (!in_parallel_work())
            moved++;
    });
    EXPECT_EQ(moved.load(), 0);
    for (size_t b = 0; b < outer; b++) {
        ASSERT_EQ(begins[b].size(), 17u) << b;
        for (size_t k = 0; k < 17; k++)
            EXPECT_EQ(begins[b][k], 3 * k) << b;
    }
}

// Many calls in a row, small and large, with the thread count changed
// between them (the pool grows; fewer threads than it has are used when
// fewer are asked for), and a call after all of them.
TEST(ParallelFor, ManyCallsInARowWithChangingThreadCounts)
{
    std::vector<uint64_t> v(20000);
    for (size_t i = 0; i < v.size(); i++)
        v[i] = i * 2654435761u;
    uint64_t want = 0;
    for (uint64_t x : v)
        want += x;
    const int counts[] = {8, 2, 1, 15, 3};
    for (int round = 0; round < 5000; round++) {
        int threads = counts[round % 5];
        set_thread_count(threads);
        size_t n = round % 7 == 0 ? v.size() : static_cast<size_t>(round % 97 + 1);
        size_t grain = 1 + round % 13;
        std::vector<uint64_t> sums((n - 1) / grain + 1);
        std::mutex m;
        std::set<std::thread::id> ids;
        std::atomic<int> running{0}, most{0};
        parallel_for(n, grain, [&](size_t b, size_t e) {
            int now = ++running;
            for (int seen = most; now > seen && !most.compare_exchange_weak(seen, now);)
                ;
            uint64_t s = 0;
            for (size_t i = b; i < e; i++)
                s += v[i];
            sums[b / grain] = s;
            {
                std::lock_guard hold(m);
                ids.insert(std::this_thread::get_id());
            }
            running--;
        });
        uint64_t got = 0, expect = 0;
        for (uint64_t s : sums)
            got += s;
        for (size_t i = 0; i < n; i++)
            expect += v[i];
        ASSERT_EQ(got, expect) << "round " << round;
        ASSERT_LE(most.load(), threads) << "round " << round;
        ASSERT_LE(ids.size(), static_cast<size_t>(threads)) << "round " << round;
    }
    set_thread_count(0);
    std::atomic<uint64_t> total{0};
    parallel_for(v.size(), 100, [&](size_t b, size_t e) {
        uint64_t s = 0;
        for (size_t i = b; i < e; i++)
            s += v[i];
        total += s;
    });
    EXPECT_EQ(total.load(), want);
}

// An exception that leaves a piece reaches the caller once the pieces that
// run are done; of two, that of the first chunk. The pool goes on working.
TEST(ParallelFor, ExceptionOfAPieceReachesTheCaller)
{
    for (int threads : {1, 2, 8}) {
        SCOPED_TRACE(threads);
        Threads t(threads);
        std::atomic<int> running{0};
        std::atomic<bool> overlap_after_return{false};
        try {
            parallel_for(200, 1, [&](size_t b, size_t) {
                running++;
                if (b == 40 || b == 41) {
                    // let both be under way on several threads
                    std::this_thread::sleep_for(std::chrono::milliseconds(b == 41 ? 1 : 5));
                    running--;
                    throw std::runtime_error(b == 40 ? "chunk 40" : "chunk 41");
                }
                running--;
            });
            ADD_FAILURE() << "no exception";
        } catch (const std::runtime_error& e) {
            // with one thread chunk 41 never runs; with more it may have
            EXPECT_STREQ(e.what(), "chunk 40");
            overlap_after_return = running.load() != 0;
        }
        EXPECT_FALSE(overlap_after_return.load());
        EXPECT_FALSE(in_parallel_work());
        std::atomic<size_t> count{0};
        parallel_for(1000, 10, [&](size_t b, size_t e) { count += e - b; });
        EXPECT_EQ(count.load(), 1000u);
    }
}

// exit() while the workers wait, and while they are at work, ends the
// process with its status: nothing waits for them, nothing they use goes
// away. Each case runs in a fresh process.
TEST(ParallelForDeathTest, ExitWithWorkersAboutEndsTheProcess)
{
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    auto parked = [] {
        set_thread_count(8);
        std::atomic<size_t> count{0};
        parallel_for(10000, 10, [&](size_t b, size_t e) { count += e - b; });
        exit(count == 10000 ? 3 : 4);
    };
    EXPECT_EXIT(parked(), testing::ExitedWithCode(3), "");
    auto busy = [] {
        set_thread_count(8);
        std::thread::id caller = std::this_thread::get_id();
        parallel_for(64, 1, [&](size_t, size_t) {
            if (std::this_thread::get_id() == caller)
                exit(5);
            std::this_thread::sleep_for(std::chrono::milliseconds(20));
        });
        exit(6);
    };
    EXPECT_EXIT(busy(), testing::ExitedWithCode(5), "");
}

} // namespace

// Many threads on the same entries. Counts catch lost updates and torn
// batches; run under -fsanitize=thread as well, which catches the races.
#include "entry_support.h"

#include <algorithm>
#include <atomic>
#include <functional>
#include <set>
#include <thread>

namespace {

using vyn_testing::blob_get;
using vyn_testing::broken_links;
using vyn_testing::Handle;
using vyn_testing::LibraryTest;
using vyn_testing::now_ms;
using vyn_testing::stored_count;
using vyn_testing::unique_uri;

// Fixture for the tests below. Worker threads report through check() and the failures counter, and
// each test asserts that the counter is zero once run() has joined them. A worker that can't
// connect adds one failure and does no work.
class EntryThreads : public LibraryTest {
  protected:
    void SetUp() override {
        LibraryTest::SetUp();
        uri = unique_uri("contended");
        // Taken after the base set-up, so that whatever it allocates is part of the baseline.
        live_before = vyn_test_live_allocations();
    }
    void TearDown() override {
        // Handles local to a test body are already destroyed here, while the base class has yet to
        // tear down, which matches the moment the baseline was taken.
        EXPECT_EQ(vyn_test_live_allocations(), live_before) << "handed-out memory left";
        LibraryTest::TearDown();
    }

    // Runs body(handle, thread index) on `threads` threads, each with its
    // own handle on the shared cluster; counts failed expectations.
    void run(int threads, const std::function<void(vyn_handle_t, int)> &body) {
        std::vector<std::thread> workers;
        for (int t = 0; t < threads; ++t) {
            // Capturing body and uri by reference works because every worker is joined before
            // run() returns. The index t is copied, since the loop goes on changing it while
            // workers start.
            workers.emplace_back([&, t] {
                Handle h;
                if (vyn_connect(h, uri.c_str()) != VYN_SUCCESS) {
                    ++failures;
                    return;
                }
                body(h, t);
            });
        }
        for (std::thread &worker : workers) {
            worker.join();
        }
    }

    void check(bool ok) {
        if (!ok) {
            ++failures;
        }
    }

    std::string uri;
    uint64_t live_before = 0;
    // Atomic because workers increment it concurrently. uri needs no such care: it is set before
    // the threads start and only read by them.
    std::atomic<int> failures{0};
};

// Must stay a multiple of 4: the batch test splits roles by t % 4 and expects kThreads / 4 threads
// to do the single additions.
constexpr int kThreads = 8;

TEST_F(EntryThreads, AdditionsToOneCounterAreExact) {
    constexpr int kAdds = 2000;
    Handle h;
    ASSERT_EQ(vyn_connect(h, uri.c_str()), VYN_SUCCESS);
    ASSERT_EQ(vyn_int_put(h, "counter", 0, 0), VYN_SUCCESS);
    // One slot per thread, sized up front. Workers append only to their own slot and the outer
    // vector never grows, so no lock is needed.
    std::vector<std::vector<int64_t>> seen(kThreads);
    run(kThreads, [&](vyn_handle_t handle, int t) {
        for (int n = 0; n < kAdds; ++n) {
            int64_t result = 0;
            check(vyn_int_add(handle, "counter", 1, &result) == VYN_SUCCESS);
            seen[t].push_back(result);
        }
    });
    EXPECT_EQ(failures.load(), 0);
    int64_t total = 0;
    ASSERT_EQ(vyn_int_get(h, "counter", &total), VYN_SUCCESS);
    EXPECT_EQ(total, int64_t{kThreads} * kAdds);
    // Every intermediate value was handed to exactly one caller.
    std::set<int64_t> results;
    for (const auto &values : seen) {
        results.insert(values.begin(), values.end());
    }
    // 8 threads times 2000 additions must give 16000 distinct results. Two callers that read the
    // same old value would return the same result and shrink the set. With the smallest at 1 and
    // the largest at 16000, distinct integers leave no gap.
    EXPECT_EQ(results.size(), std::size_t{kThreads} * kAdds);
    EXPECT_EQ(*results.begin(), 1);
    EXPECT_EQ(*results.rbegin(), total);
}

// Increments through get and compare-and-swap, retrying with the content a
// mismatch hands back: any lost or doubled swap changes the total.
TEST_F(EntryThreads, CompareAndSwapLoopsLoseNothing) {
    constexpr int kIncrements = 300;
    Handle h;
    ASSERT_EQ(vyn_connect(h, uri.c_str()), VYN_SUCCESS);
    ASSERT_EQ(vyn_blob_put(h, "n", "0", 1, 0), VYN_SUCCESS);
    std::atomic<int> retries{0};
    run(kThreads, [&](vyn_handle_t handle, int) {
        std::string current = blob_get(handle, "n").bytes;
        // n advances only on a successful swap, so each thread contributes exactly 300 increments
        // however often it loses; the total is 8 * 300 = 2400.
        for (int n = 0; n < kIncrements;) {
            std::string next = std::to_string(std::stoll(current) + 1);
            // The new content comes before the expected one.
            vyn_testing::Content swap = vyn_testing::blob_cas(handle, "n", next, current);
            if (swap.code == VYN_SUCCESS) {
                current = next;
                ++n;
            } else {
                // The mismatch must hand back the stored content, because the next attempt parses
                // it as the number to increment. Text that isn't a number would make std::stoll
                // throw, and an exception leaving a thread ends the process.
                check(swap.code == VYN_UNMATCHED_CONTENT && swap.handed_out);
                current = swap.bytes;
                ++retries;
            }
        }
    });
    EXPECT_EQ(failures.load(), 0);
    EXPECT_EQ(blob_get(h, "n").bytes, std::to_string(kThreads * kIncrements));
    // Recorded but not asserted, since the number of lost swaps depends on scheduling and may be
    // zero.
    RecordProperty("retries", retries.load());
}

// Writers put, update, get-and-update and remove a few aliases; readers
// only ever see absence or a whole content some writer wrote.
TEST_F(EntryThreads, ReadersSeeWholeContents) {
    constexpr int kRounds = 1500;
    const char *aliases[] = {"k0", "k1", "k2"};
    // Builds a stamp and a run of one letter per thread, 64 to 142 long. For t = 2, n = 10 that is
    // "2:10:" and 64 + 3 * 13 = 103 times 'c'. Bytes mixed from two threads' writes therefore show
    // up as mixed letters.
    auto content_of = [](int t, int n) {
        std::string stamp = std::to_string(t) + ":" + std::to_string(n) + ":";
        return stamp + std::string(64 + (n % 7) * 13, static_cast<char>('a' + t));
    };
    auto whole = [](const std::string &content) {
        // Without any colon the inner find gives npos, which wraps to 0 when 1 is added; the outer
        // search then fails too, and the content is rejected.
        std::size_t second = content.find(':', content.find(':') + 1);
        if (second == std::string::npos) {
            return false;
        }
        std::string tail = content.substr(second + 1);
        return !tail.empty() && std::count(tail.begin(), tail.end(), tail[0]) ==
                                    static_cast<std::ptrdiff_t>(tail.size());
    };
    run(kThreads, [&](vyn_handle_t handle, int t) {
        for (int n = 0; n < kRounds; ++n) {
            const char *alias = aliases[(t + n) % 3];
            std::string content = content_of(t, n);
            vyn_error_t code = 0;
            // Alias and operation repeat every 3 and 5 rounds, so any 15 consecutive rounds of a
            // thread pair each alias with each operation. Both outcomes are accepted because
            // another thread may create or remove the alias at any time.
            switch ((t + n) % 5) {
            case 0:
                code = vyn_blob_put(handle, alias, content.data(), content.size(), 0);
                check(code == VYN_SUCCESS || code == VYN_ALIAS_ALREADY_EXISTS);
                break;
            case 1:
                code = vyn_blob_update(handle, alias, content.data(), content.size(), 0);
                check(code == VYN_SUCCESS || code == VYN_CREATED);
                break;
            case 2: {
                vyn_testing::Content old = vyn_testing::blob_get_and_update(handle, alias, content);
                check(old.code == VYN_ALIAS_NOT_FOUND || (old.code == 0 && whole(old.bytes)));
                break;
            }
            case 3:
                code = vyn_remove(handle, alias);
                check(code == VYN_SUCCESS || code == VYN_ALIAS_NOT_FOUND);
                break;
            default: {
                vyn_testing::Content got = blob_get(handle, alias);
                check(got.code == VYN_ALIAS_NOT_FOUND || (got.code == 0 && whole(got.bytes)));
                break;
            }
            }
        }
    });
    EXPECT_EQ(failures.load(), 0);
}

// Most return codes are ignored, since another thread may have removed an entry or tag first. What
// counts is the state of the links after all threads have finished.
TEST_F(EntryThreads, TagLinksStayPaired) {
    constexpr int kRounds = 800;
    const char *entries[] = {"e0", "e1", "e2", "e3"};
    const char *tags[] = {"t0", "t1", "t2"};
    run(kThreads, [&](vyn_handle_t handle, int t) {
        for (int n = 0; n < kRounds; ++n) {
            const char *entry = entries[(n + t) % 4];
            const char *tag = tags[(n * 7 + t) % 3];
            // Example: t = 1, n = 2 picks entry (2 + 1) % 4 = e3, tag (14 + 1) % 3 = t0 and case
            // (2 + 3) % 8 = 5.
            switch ((n + 3 * t) % 8) {
            case 0:
                vyn_blob_update(handle, entry, "x", 1, 0);
                break;
            case 1:
            case 2:
                vyn_attach_tag(handle, entry, tag);
                break;
            case 3:
                vyn_detach_tag(handle, entry, tag);
                break;
            case 4:
                // Within this case n % 16 == 4 is possible only for thread 0, which alternates
                // between the tag (n = 4, 20) and the entry (n = 12, 28). The other threads remove
                // entries only.
                vyn_remove(handle, n % 16 == 4 ? tag : entry);
                break;
            case 5: {
                const char *two[] = {tags[0], tags[1]};
                vyn_attach_tags(handle, entry, two, 2);
                break;
            }
            case 6: {
                const char *const *names = nullptr;
                uint64_t count = 0;
                if (vyn_get_tagged(handle, tag, &names, &count) == VYN_SUCCESS) {
                    // The list ends in a null pointer just past count, and only four entries exist
                    // to carry the tag. It must be released after use, or the allocation check in
                    // TearDown fails.
                    check(names[count] == nullptr && count <= 4);
                    vyn_release(handle, names);
                }
                break;
            }
            default: {
                const char *const *names = nullptr;
                uint64_t count = 0;
                if (vyn_get_tags(handle, entry, &names, &count) == VYN_SUCCESS) {
                    // One side becomes a std::string so that the text is compared; comparing the
                    // bare pointers would order addresses.
                    check(std::is_sorted(names, names + count, [](const char *a, const char *b) {
                        return std::string(a) < b;
                    }));
                    vyn_release(handle, names);
                }
                break;
            }
            }
        }
    });
    EXPECT_EQ(failures.load(), 0);
    Handle h;
    ASSERT_EQ(vyn_connect(h, uri.c_str()), VYN_SUCCESS);
    EXPECT_EQ(broken_links(h), "");
}

// A batch runs as one: readers batching two gets never see one half of a
// writer's batch without the other.
TEST_F(EntryThreads, BatchesAreNotInterleaved) {
    constexpr int kRounds = 400;
    Handle h;
    ASSERT_EQ(vyn_connect(h, uri.c_str()), VYN_SUCCESS);
    // Equal starting contents let a reader that runs before the first writer still find both
    // aliases with matching values.
    ASSERT_EQ(vyn_blob_put(h, "x", "0", 1, 0), VYN_SUCCESS);
    ASSERT_EQ(vyn_blob_put(h, "y", "0", 1, 0), VYN_SUCCESS);
    ASSERT_EQ(vyn_int_put(h, "singles", 0, 0), VYN_SUCCESS);
    run(kThreads, [&](vyn_handle_t handle, int t) {
        for (int n = 0; n < kRounds; ++n) {
            vyn_operation_t ops[2];
            vyn_init_operations(ops, 2);
            // Even threads write, threads 1 and 5 read, and threads 3 and 7 add to a separate
            // counter outside any batch.
            if (t % 2 == 0) {
                // Unique per thread and round, for example 2 * 400 + 5 = 805, so halves of two
                // different batches can't match by chance. The operations point into this string,
                // which has to outlive the batch call.
                std::string value = std::to_string(t * kRounds + n);
                for (int k = 0; k < 2; ++k) {
                    ops[k].kind = VYN_OP_BLOB_UPDATE;
                    ops[k].alias = k == 0 ? "x" : "y";
                    ops[k].op.write.content_bytes = value.data();
                    ops[k].op.write.content_length = value.size();
                }
                check(vyn_run_batch(handle, ops, 2) == 2);
            } else if (t % 4 == 1) {
                for (int k = 0; k < 2; ++k) {
                    ops[k].kind = VYN_OP_BLOB_GET;
                    ops[k].alias = k == 0 ? "x" : "y";
                }
                check(vyn_run_batch(handle, ops, 2) == 2);
                // Both contents are copied before the single release of the operations array gives
                // up the returned bytes.
                std::string x(static_cast<const char *>(ops[0].op.read.returned_bytes),
                              ops[0].op.read.returned_length);
                std::string y(static_cast<const char *>(ops[1].op.read.returned_bytes),
                              ops[1].op.read.returned_length);
                check(x == y);
                check(vyn_release(handle, ops) == VYN_SUCCESS);
            } else {
                int64_t result = 0;
                check(vyn_int_add(handle, "singles", 1, &result) == VYN_SUCCESS);
            }
        }
    });
    EXPECT_EQ(failures.load(), 0);
    int64_t singles = 0;
    ASSERT_EQ(vyn_int_get(h, "singles", &singles), VYN_SUCCESS);
    EXPECT_EQ(singles, int64_t{kThreads / 4} * kRounds);
}

TEST_F(EntryThreads, ExpiringEntriesUnderLoad) {
    constexpr int kRounds = 600;
    run(kThreads, [&](vyn_handle_t handle, int t) {
        for (int n = 0; n < kRounds; ++n) {
            // Forty aliases shared by all threads: thread 1 starts at 31 and wraps to 0 after nine
            // rounds.
            std::string alias = "short-" + std::to_string((t * 31 + n) % 40);
            switch (n % 4) {
            case 0: {
                // The expiry lies 0 to 2 ms ahead, so entries run out while other threads use
                // them. With 0 the moment may have passed before the call looks at it, hence the
                // third accepted code.
                vyn_error_t code = vyn_blob_update(handle, alias.c_str(), "v", 1, now_ms() + n % 3);
                check(code == VYN_SUCCESS || code == VYN_CREATED || code == VYN_EXPIRY_IN_PAST);
                break;
            }
            case 1:
                // Of the rounds in this case, n = 1, 9, 17 use the tag that is itself set to
                // expire, and n = 5, 13, 21 the one that isn't.
                if (n % 8 == 1) {
                    vyn_attach_tag(handle, alias.c_str(), "fleeting");
                    vyn_expires_from_now(handle, "fleeting", 1);
                } else {
                    vyn_attach_tag(handle, alias.c_str(), "lasting");
                }
                break;
            case 2:
                blob_get(handle, alias);
                break;
            default: {
                vyn_entry_metadata_t m{};
                vyn_get_metadata(handle, alias.c_str(), &m);
                break;
            }
            }
        }
    });
    EXPECT_EQ(failures.load(), 0);
    Handle h;
    ASSERT_EQ(vyn_connect(h, uri.c_str()), VYN_SUCCESS);
    // Longer than the furthest blob expiry of 2 ms, so every one has passed before the next call.
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
    blob_get(h, "anything"); // reclaims all that is due
    EXPECT_EQ(broken_links(h), "");
    // Only entries without expiry can be left: the lasting tag.
    EXPECT_LE(stored_count(h), 1u);
}

} // namespace

// Many threads on many handles at once. Run under -fsanitize=thread or
// valgrind as well: the counts below catch lost updates, the tools races.
#include "embedded_support.h"
#include "release.h"
#include "session.h"
#include "support.h"

#include <atomic>
#include <thread>

namespace {

using vyn_testing::LibraryTest;
using vyn_testing::unique_uri;

// Adds nothing to LibraryTest; the name groups the tests, each of which asserts most of its
// results after its threads are joined.
class Threads : public LibraryTest {};

std::atomic<uint64_t> lines_seen{0};

// Workers log at the same time, so calls may overlap and the counter has to be atomic. Messages
// without text are not counted.
void counting_sink(int32_t, const vyn_log_time_t *, uint64_t, uint64_t, const char *message) {
    if (message[0] != '\0') {
        ++lines_seen;
    }
}

constexpr int kThreads = 12;
constexpr int kRounds = 60;

// Each thread opens, uses and closes a handle of its own in every round, while the three clusters,
// the callback list and the call record are shared by all of them. The counts taken here must be
// met again after the join.
TEST_F(Threads, ManyHandlesAtOnce) {
    const std::string uris[] = {unique_uri("t"), unique_uri("t"), unique_uri("t")};
    uint64_t handles_before = vyn_test_open_handles();
    uint64_t allocations_before = vyn_test_live_allocations();
    lines_seen = 0;
    // Comes before recording starts, so this call is not part of the total compared at the end.
    ASSERT_EQ(vyn_log_add_callback(counting_sink, nullptr), VYN_SUCCESS);
    vyn_test_record(1);

    std::atomic<uint64_t> calls_made{0};
    std::atomic<int> failures{0};
    // Workers just count what went wrong; the main thread asserts on the sum after the join.
    auto expect = [&](bool ok) {
        if (!ok) {
            ++failures;
        }
    };
    std::vector<std::thread> threads;
    for (int t = 0; t < kThreads; ++t) {
        // t is copied because the loop goes on changing it while the thread runs.
        threads.emplace_back([&, t] {
            uint64_t made = 0;
            for (int round = 0; round < kRounds; ++round) {
                // Moves on to another cluster each round: thread 4 takes uris[1] in round 0 and
                // uris[2] in round 1.
                const std::string &uri = uris[(t + round) % 3];
                vyn_handle_t h = vyn_open_tcp();
                std::string user = "user" + std::to_string(t);
                expect(vyn_option_set_user_credentials(h, user.c_str(), "pw") == VYN_SUCCESS);
                // The refused connect must leave a message on this handle and leave the handle fit
                // for the real connect below.
                expect(vyn_connect(h, "vyn://bad:0") == VYN_INVALID_URI);
                vyn_message_t message{nullptr, 0};
                expect(vyn_get_last_error(h, nullptr, &message) == VYN_SUCCESS &&
                       message.length > 0);
                expect(vyn_connect(h, uri.c_str()) == VYN_SUCCESS);
                std::shared_ptr<vyn::Cluster> cluster = vyn_testing::embedded_cluster(h);
                cluster->write([&](vyn::Entries &entries) {
                    entries["k" + std::to_string(t)].integer = round;
                });
                if (round % 10 == 0) {
                    expect(vyn_purge_all(h, 1) == VYN_SUCCESS);
                    ++made;
                }
                const void *kept = vyn::hand_out_bytes(vyn::handle_serial(h), "kept", 4);
                const void *given = vyn::hand_out_bytes(vyn::handle_serial(h), "given", 5);
                expect(vyn_release(h, given) == VYN_SUCCESS);
                // The pointer went back one line earlier, so a second release has to be refused.
                expect(vyn_release(h, given) == VYN_UNKNOWN_POINTER);
                vyn_log_callback_id_t id = 0;
                expect(vyn_log_add_callback(counting_sink, &id) == VYN_SUCCESS && id != 0);
                vyn_test_log(VYN_LOG_DEBUG, nullptr, "from a worker", round % 7 == 0);
                (void)kept; // given back by the close
                vyn_close(h);
                made += 9; // the vyn_ calls above; vyn_test_log is not recorded
            }
            // Six of the 60 rounds purge, so a thread adds 60 * 9 + 6 = 546 and all twelve add
            // 6552.
            calls_made += made;
        });
    }
    for (std::thread &thread : threads) {
        thread.join();
    }
    vyn_test_record(0);

    EXPECT_EQ(failures.load(), 0);
    EXPECT_EQ(vyn_test_open_handles(), handles_before);
    EXPECT_EQ(vyn_test_live_allocations(), allocations_before);
    // The same function was added 721 times, yet it must stand in the list once.
    EXPECT_EQ(vyn_test_log_callbacks(), 1u);
    // The workers log 12 * 60 = 720 lines themselves, so a greater count needs lines from the
    // library's own calls too.
    EXPECT_GT(lines_seen.load(), uint64_t{kThreads} * kRounds);
    vyn_testing::Calls calls;
    EXPECT_EQ(calls.size(), calls_made.load()) << "records were lost or invented";
}

// Eight threads close one handle. Whichever of them does the work, the handle must be dead for
// each thread once its own vyn_close has returned, so all eight purges are refused.
TEST_F(Threads, ConcurrentClosesOfOneHandleCloseItOnce) {
    uint64_t before = vyn_test_open_handles();
    vyn_handle_t h = vyn_open_tcp();
    ASSERT_EQ(vyn_connect(h, unique_uri().c_str()), VYN_SUCCESS);
    for (int n = 0; n < 5; ++n) {
        vyn::hand_out_bytes(vyn::handle_serial(h), "x", 1);
    }
    // Taken after the five hand-outs, so one close that gives them back once ends at exactly five
    // fewer.
    uint64_t allocations = vyn_test_live_allocations();
    std::vector<std::thread> threads;
    std::atomic<int> refused{0};
    for (int t = 0; t < 8; ++t) {
        threads.emplace_back([&] {
            vyn_close(h);
            if (vyn_purge_all(h, 1) == VYN_INVALID_HANDLE) {
                ++refused;
            }
        });
    }
    for (std::thread &thread : threads) {
        thread.join();
    }
    EXPECT_EQ(refused.load(), 8);
    EXPECT_EQ(vyn_test_open_handles(), before);
    EXPECT_EQ(vyn_test_live_allocations(), allocations - 5);
}

// Eight handles share one cluster: threads 0 and 4 purge it while the other six write and read the
// same 200 keys. What remains is not checked, as it depends on the interleaving.
TEST_F(Threads, WritersAndPurgersOfOneCluster) {
    const std::string uri = unique_uri("busy");
    std::vector<std::thread> threads;
    std::atomic<int> failures{0};
    for (int t = 0; t < 8; ++t) {
        threads.emplace_back([&, t] {
            vyn_testing::Handle h;
            if (vyn_connect(h, uri.c_str()) != VYN_SUCCESS) {
                ++failures;
                return;
            }
            auto cluster = vyn_testing::embedded_cluster(h);
            for (int n = 0; n < 200; ++n) {
                if (t % 4 == 0) {
                    if (vyn_purge_all(h, 1) != VYN_SUCCESS) {
                        ++failures;
                    }
                } else {
                    cluster->write([&](vyn::Entries &e) { e[std::to_string(n)].content = "v"; });
                    cluster->read([](const vyn::Entries &e) { return e.size(); });
                }
            }
        });
    }
    for (std::thread &thread : threads) {
        thread.join();
    }
    EXPECT_EQ(failures.load(), 0);
}

} // namespace

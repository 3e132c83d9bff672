// Cost per put of single vyn_blob_put calls against one vyn_run_batch of the
// same puts, each on a fresh cluster. Informative only: not a test.
//   vyn_bench_batch [count] [rounds]
#include "vyn_api.h"

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

namespace {

using Clock = std::chrono::steady_clock;

// Kind and round go into the cluster's name, so "single" in round 0 uses bench-single-0 and no run
// shares a cluster with another. A failed connect ends the process, so callers need not check the
// handle.
vyn_handle_t connect_fresh(const char *kind, int round) {
    vyn_handle_t handle = vyn_open_tcp();
    std::string uri = std::string("vyn+embedded://bench-") + kind + "-" + std::to_string(round);
    if (vyn_connect(handle, uri.c_str()) != VYN_SUCCESS) {
        std::fprintf(stderr, "cannot connect to %s\n", uri.c_str());
        std::exit(1);
    }
    return handle;
}

// Converts to fractional nanoseconds before dividing: 5 ms over 10000 puts gives 500.
double ns_per_op(Clock::duration elapsed, std::size_t count) {
    return std::chrono::duration<double, std::nano>(elapsed).count() / count;
}

} // namespace

int main(int argc, char **argv) {
    std::size_t count = argc > 1 ? std::strtoul(argv[1], nullptr, 10) : 10000;
    int rounds = argc > 2 ? std::atoi(argv[2]) : 7;
    const std::string content(64, 'c');
    // Built once before any clock starts, so that formatting the names is charged to neither side.
    std::vector<std::string> aliases;
    for (std::size_t n = 0; n < count; ++n) {
        aliases.push_back("entry-" + std::to_string(n));
    }

    std::vector<double> single, batched;
    for (int round = 0; round < rounds; ++round) {
        vyn_handle_t one = connect_fresh("single", round);
        Clock::time_point start = Clock::now();
        for (const std::string &alias : aliases) {
            if (vyn_blob_put(one, alias.c_str(), content.data(), content.size(), 0) != 0) {
                std::fprintf(stderr, "put failed\n");
                return 1;
            }
        }
        // The clock is read before the purge and the close, which keeps both out of the measured
        // time.
        single.push_back(ns_per_op(Clock::now() - start, count));
        vyn_purge_all(one, 10); // memory the next round reuses, for both alike
        vyn_close(one);

        vyn_handle_t many = connect_fresh("batch", round);
        // The operations are filled in before the clock restarts, so only the batch call is timed.
        // They hold bare pointers into `aliases` and `content`, which must stay unchanged until
        // the batch returns.
        std::vector<vyn_operation_t> ops(count);
        vyn_init_operations(ops.data(), ops.size());
        for (std::size_t n = 0; n < count; ++n) {
            ops[n].kind = VYN_OP_BLOB_PUT;
            ops[n].alias = aliases[n].c_str();
            ops[n].op.write.content_bytes = content.data();
            ops[n].op.write.content_length = content.size();
        }
        start = Clock::now();
        uint64_t done = vyn_run_batch(many, ops.data(), ops.size());
        batched.push_back(ns_per_op(Clock::now() - start, count));
        // A batch that succeeds only in part would look faster than it is, so any shortfall ends
        // the benchmark.
        if (done != count) {
            std::fprintf(stderr, "batch: %llu of %zu succeeded\n",
                         static_cast<unsigned long long>(done), count);
            return 1;
        }
        vyn_purge_all(many, 10);
        vyn_close(many);
    }
    // Sorting puts the median in the middle: index 3 of 7 rounds, or the upper of the two middle
    // values when the number is even.
    std::sort(single.begin(), single.end());
    std::sort(batched.begin(), batched.end());
    // The ratio is single over batch: medians of 600 and 200 ns print 3.0x, and a value below 1
    // means the batch was slower.
    std::printf("%zu puts, median of %d rounds: single calls %.0f ns/op, one batch %.0f ns/op "
                "(%.1fx)\n",
                count, rounds, single[single.size() / 2], batched[batched.size() / 2],
                single[single.size() / 2] / batched[batched.size() / 2]);
    return 0;
}

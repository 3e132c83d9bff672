// Batches of blob operations, carried out in one pass under the cluster's
// exclusive lock.
#include "entry_calls.h"
#include "release.h"

#include <cstring>
#include <vector>

using namespace vyn;

namespace {

bool reads(int32_t kind) {
    return kind == VYN_OP_BLOB_GET || kind == VYN_OP_BLOB_CAS || kind == VYN_OP_BLOB_GET_AND_UPDATE;
}

// A kind neither listed here nor accepted by reads() is refused by check_record() with
// VYN_INVALID_ARGUMENT.
bool known(int32_t kind) {
    return reads(kind) || kind == VYN_OP_BLOB_PUT || kind == VYN_OP_BLOB_UPDATE;
}

// A record as the client received it.
RecordedArg record_arg(const vyn_operation_t &op) {
    // Kind and alias come first because they are read whatever the kind is. BLOB_GET and unknown
    // kinds take the default branch and record just these two.
    Args items{arg_int("kind", op.kind), arg_text("alias", op.alias)};
    switch (op.kind) {
    case VYN_OP_BLOB_PUT:
    case VYN_OP_BLOB_UPDATE:
        items.push_back(
            arg_bytes("content", op.op.write.content_bytes, op.op.write.content_length));
        items.push_back(arg_int("expiry_ms", op.op.write.expiry_ms));
        break;
    case VYN_OP_BLOB_CAS:
        items.push_back(arg_bytes("content", op.op.read.content_bytes, op.op.read.content_length));
        items.push_back(arg_bytes("comparand", op.op.read.u.cas.comparand_bytes,
                                  op.op.read.u.cas.comparand_length));
        items.push_back(arg_int("expiry_ms", op.op.read.u.cas.expiry_ms));
        break;
    case VYN_OP_BLOB_GET_AND_UPDATE:
        items.push_back(arg_bytes("content", op.op.read.content_bytes, op.op.read.content_length));
        items.push_back(arg_int("expiry_ms", op.op.read.u.expiry_ms));
        break;
    default:
        break;
    }
    return arg_list("", std::move(items));
}

// Runs before run_batch() has checked anything, so null operations must be handled here: they are
// recorded as a null argument, with the count still beside them.
Args batch_args(vyn_handle_t handle, const vyn_operation_t *operations, uint64_t count) {
    Args args{arg_handle("handle", handle)};
    if (operations == nullptr) {
        args.push_back(arg_null("operations"));
    } else {
        Args records;
        records.reserve(count);
        for (uint64_t n = 0; n < count; ++n) {
            records.push_back(record_arg(operations[n]));
        }
        args.push_back(arg_list("operations", std::move(records)));
    }
    args.push_back(arg_uint("count", count));
    return args;
}

// operations must not be null unless count is 0.
void set_all(vyn_operation_t *operations, uint64_t count, vyn_error_t code) {
    for (uint64_t n = 0; n < count; ++n) {
        operations[n].result_code = code;
    }
}

// The input code of a record the run refuses before touching the cluster.
vyn_error_t check_record(const vyn_operation_t &op) {
    // The kind is checked first because it decides which pointers of the record are read below.
    if (!known(op.kind)) {
        return VYN_INVALID_ARGUMENT;
    }
    if (vyn_error_t refused = check_alias(op.alias)) {
        return refused;
    }
    // BLOB_GET brings no contents, so it keeps this value. CAS has to pass for both its content
    // and its comparand.
    bool contents_valid = true;
    switch (op.kind) {
    case VYN_OP_BLOB_PUT:
    case VYN_OP_BLOB_UPDATE:
        contents_valid = valid_bytes(op.op.write.content_bytes, op.op.write.content_length);
        break;
    case VYN_OP_BLOB_CAS:
        contents_valid =
            valid_bytes(op.op.read.content_bytes, op.op.read.content_length) &&
            valid_bytes(op.op.read.u.cas.comparand_bytes, op.op.read.u.cas.comparand_length);
        break;
    case VYN_OP_BLOB_GET_AND_UPDATE:
        contents_valid = valid_bytes(op.op.read.content_bytes, op.op.read.content_length);
        break;
    default:
        break;
    }
    return contents_valid ? VYN_SUCCESS : VYN_INVALID_ARGUMENT;
}

// Carries out one record; what it hands back goes to `out`.
vyn_error_t run_record(Store &store, const vyn_operation_t &op, Bytes &out) {
    // Reads op.alias up to its NUL, so the record must have passed check_record() first.
    const std::string alias = op.alias;
    switch (op.kind) {
    case VYN_OP_BLOB_GET:
        return blob_get(store.entries, alias, store.now, out);
    case VYN_OP_BLOB_PUT:
        return blob_put(store, alias,
                        bytes_view(op.op.write.content_bytes, op.op.write.content_length),
                        op.op.write.expiry_ms);
    case VYN_OP_BLOB_UPDATE:
        return blob_update(store, alias,
                           bytes_view(op.op.write.content_bytes, op.op.write.content_length),
                           op.op.write.expiry_ms);
    case VYN_OP_BLOB_CAS:
        return blob_compare_and_swap(
            store, alias, bytes_view(op.op.read.content_bytes, op.op.read.content_length),
            bytes_view(op.op.read.u.cas.comparand_bytes, op.op.read.u.cas.comparand_length),
            op.op.read.u.cas.expiry_ms, out);
    case VYN_OP_BLOB_GET_AND_UPDATE:
        return blob_get_and_update(store, alias,
                                   bytes_view(op.op.read.content_bytes, op.op.read.content_length),
                                   op.op.read.u.expiry_ms, out);
    default:
        return VYN_INVALID_ARGUMENT;
    }
}

// The contents one run hands back, kept alive by the record array.
struct Returned {
    // returned_bytes of the records point into this arena, so it has to live until the array is
    // released or run again.
    Arena contents;
};

// Tally of one run, filled under the lock and reported after it is released. A code that is
// neither VYN_SUCCESS, VYN_CREATED nor a failure by is_failure() adds to neither total, so the two
// may sum to less than count. first_failed means something only when failed is not 0.
struct Outcome {
    uint64_t succeeded = 0;
    uint64_t failed = 0;
    uint64_t first_failed = 0; // index of the first record that failed
    std::size_t reclaimed = 0;
};

// Runs the records in array order on one Store, so a later record works on what the earlier ones
// left: a GET after a PUT of the same alias sees that PUT. A record that fails does not stop the
// ones behind it.
Outcome run_records(Cluster &cluster, vyn_operation_t *operations, uint64_t count,
                    Returned &returned) {
    Outcome outcome;
    cluster.write_with_expiries([&](Entries &entries, Expiries &expiries) {
        // The clock is read once, so every record of the batch is judged against the same instant.
        Store store{entries, expiries, now_ms()};
        outcome.reclaimed = reclaim_expired(store);
        for (uint64_t n = 0; n < count; ++n) {
            vyn_operation_t &op = operations[n];
            // Done before the checks, so that a refused record ends with null instead of a pointer
            // into the contents of the previous run, which run_batch() has already released.
            if (reads(op.kind)) {
                op.op.read.returned_bytes = nullptr;
                op.op.read.returned_length = 0;
            }
            Bytes out;
            out.arena = &returned.contents;
            vyn_error_t code = check_record(op);
            if (code == VYN_SUCCESS) {
                code = run_record(store, op, out);
            }
            op.result_code = code;
            // Tests what was placed and not the code, so contents that come with a code other than
            // success reach the caller too.
            if (out.placed != nullptr) {
                op.op.read.returned_bytes = out.placed;
                op.op.read.returned_length = out.size;
            }
            if (code == VYN_SUCCESS || code == VYN_CREATED) {
                ++outcome.succeeded;
            } else if (is_failure(code) && outcome.failed++ == 0) {
                outcome.first_failed = n;
            }
        }
        return 0;
    });
    return outcome;
}

// Per-record failures are no failure of the call: one line for all of them,
// and the first one becomes the handle's last error.
void report_failures(const Call &call, const vyn_operation_t *operations, uint64_t count,
                     const Outcome &outcome) {
    if (outcome.failed == 0) {
        return;
    }
    const vyn_operation_t &first = operations[outcome.first_failed];
    std::string text = error_text(first.result_code);
    // The number is the index in the array, counted from 0: the second record reads "operation 1
    // of the batch".
    text += " (operation " + std::to_string(outcome.first_failed) + " of the batch, alias " +
            printable(first.alias) + ")";
    {
        // The lock covers just the assignment; the block ends before log(), so the session is not
        // locked while the line is emitted.
        std::lock_guard<std::mutex> lock(call.session->mutex);
        call.session->last_error = text;
    }
    log(VYN_LOG_WARNING, "vyn_run_batch: ", outcome.failed, " of ", count,
        " operations failed; the first: ", text);
}

// The work of vyn_run_batch once the call is set up.
vyn_error_t run_batch(Call &call, vyn_operation_t *operations, uint64_t count, uint64_t &succeeded,
                      bool &run_unfinished) {
    // An empty batch may come without an array. With a count but no array there are no records to
    // put a code in, so only the call itself is refused.
    if (operations == nullptr) {
        return count == 0 ? VYN_SUCCESS : refuse(call, VYN_INVALID_ARGUMENT, "operations is null");
    }
    Cluster *cluster = nullptr;
    // The caller of vyn_run_batch gets a count of 0 here, so the reason is written to each record.
    if (vyn_error_t refused = require_cluster(call, cluster)) {
        set_all(operations, count, refused);
        return refused;
    }
    // Has to come before the run, as the new contents are registered under the same array pointer.
    release_allocation(operations); // what the previous run of this array attached
    auto returned = std::make_shared<Returned>();
    // From here until registration only `returned` owns the contents. If an exception leaves this
    // function, they are freed and the flag tells vyn_run_batch to clear the pointers into them.
    run_unfinished = true;
    Outcome outcome = run_records(*cluster, operations, count, *returned);
    // Registered whether or not anything came back, so that giving a run
    // array back always succeeds, whatever its operations returned.
    register_allocation(operations, call.session->serial, std::move(returned));
    // The contents now belong to the registration, so an exception in the logging below leaves the
    // records' pointers valid.
    run_unfinished = false;
    log_reclaimed(*cluster, outcome.reclaimed);
    if (log_enabled()) {
        log(VYN_LOG_DEBUG, "ran a batch of ", count, " operations, ", outcome.succeeded,
            " succeeded");
    }
    report_failures(call, operations, count, outcome);
    succeeded = outcome.succeeded;
    return VYN_SUCCESS;
}

} // namespace

vyn_error_t vyn_init_operations(vyn_operation_t *operations, uint64_t count) {
    return api_call(
        "vyn_init_operations", nullptr,
        [&] {
            return Args{arg_pointer("operations", operations), arg_uint("count", count)};
        },
        [&](Call &call) -> vyn_error_t {
            if (operations == nullptr && count != 0) {
                return refuse(call, VYN_INVALID_ARGUMENT, "operations is null");
            }
            // Skipped for an empty array because memset must not be given a null pointer, even for
            // 0 bytes.
            if (count != 0) {
                std::memset(operations, 0, count * sizeof *operations);
            }
            for (uint64_t n = 0; n < count; ++n) {
                // The zeroed code is replaced, so a record that no run has reached can be told
                // from one that has its result.
                operations[n].result_code = VYN_OPERATION_NOT_RUN;
            }
            return VYN_SUCCESS;
        });
}

// Not api_call(): the result is a count, and codes go to the records. The
// call is recorded with the code all records got when the batch as a whole
// was refused or injected, 0 otherwise.
uint64_t vyn_run_batch(vyn_handle_t handle, vyn_operation_t *operations, uint64_t count) {
    Call call;
    uint64_t succeeded = 0;
    bool run_unfinished = false; // records may point into contents not yet attached
    vyn_error_t result = guarded([&]() -> vyn_error_t {
        begin_call(call, "vyn_run_batch", handle, true);
        if (call.recording) {
            call.args = std::make_unique<Args>(batch_args(handle, operations, count));
        }
        vyn_error_t own = VYN_SUCCESS;
        // An injection without do_work skips the run, which leaves earlier contents of the array
        // attached.
        if (!call.injection.active || call.injection.do_work) {
            own = run_batch(call, operations, count, succeeded, run_unfinished);
        }
        if (!call.injection.active) {
            return own;
        }
        // The count of a run that did its work is dropped for the injected call. Only result_code
        // is overwritten below; returned_bytes stays usable.
        succeeded = 0;
        if (operations != nullptr) {
            set_all(operations, count, call.injection.code);
        }
        return call.injection.code;
    });
    if (run_unfinished) {
        // The run broke off (out of memory) and the contents it made are gone.
        succeeded = 0;
        // operations is not null here: the flag is set only after run_batch() has checked it.
        for (uint64_t n = 0; n < count; ++n) {
            if (reads(operations[n].kind)) {
                operations[n].op.read.returned_bytes = nullptr;
                operations[n].op.read.returned_length = 0;
            }
        }
        // Overwrites codes that single records may already have got, so the array agrees with the
        // returned count of 0.
        set_all(operations, count, result);
    }
    end_call(call, result);
    return succeeded;
}

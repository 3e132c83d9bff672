// Batches of blob operations, handed to the engine in one piece.
#include "entry_calls.h"
#include "release.h"

#include <cstring>
#include <vector>

using namespace vyn;

namespace {

// A record as the client received it.
RecordedArg record_arg(const vyn_operation_t &op) {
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

void set_all(vyn_operation_t *operations, uint64_t count, vyn_error_t code) {
    for (uint64_t n = 0; n < count; ++n) {
        operations[n].result_code = code;
    }
}

// The contents one run hands back, kept alive by the record array.
struct Returned {
    Arena contents;
};

// Per-record failures are no failure of the call: one line for all of them,
// and the first one becomes the handle's last error.
void report_failures(const Call &call, const vyn_operation_t *operations, uint64_t count,
                     const BatchOutcome &outcome) {
    if (outcome.failed == 0) {
        return;
    }
    const vyn_operation_t &first = operations[outcome.first_failed];
    std::string text = error_text(first.result_code);
    text += " (operation " + std::to_string(outcome.first_failed) + " of the batch, alias " +
            printable(first.alias) + ")";
    {
        std::lock_guard<std::mutex> lock(call.session->mutex);
        call.session->last_error = text;
    }
    // Records that only found no entry, or one already there, are debug.
    bool ordinary = true;
    for (uint64_t n = outcome.first_failed; n < count && ordinary; ++n) {
        vyn_error_t code = operations[n].result_code;
        ordinary = !is_failure(code) || is_ordinary_outcome(code);
    }
    log(ordinary ? VYN_LOG_DEBUG : VYN_LOG_WARNING, "vyn_run_batch: ", outcome.failed, " of ",
        count, " operations failed; the first: ", text);
}

// The work of vyn_run_batch once the call is set up.
vyn_error_t run_batch(Call &call, vyn_operation_t *operations, uint64_t count, uint64_t &succeeded,
                      bool &run_unfinished) {
    if (operations == nullptr) {
        return count == 0 ? VYN_SUCCESS : refuse(call, VYN_INVALID_ARGUMENT, "operations is null");
    }
    Engine *engine = nullptr;
    if (vyn_error_t refused = require_engine(call, engine)) {
        set_all(operations, count, refused);
        return refused;
    }
    release_allocation(operations); // what the previous run of this array attached
    auto returned = std::make_shared<Returned>();
    run_unfinished = true;
    for (uint64_t n = 0; n < count; ++n) {
        if (batch_record_reads(operations[n].kind)) {
            operations[n].op.read.returned_bytes = nullptr;
            operations[n].op.read.returned_length = 0;
        }
    }
    BatchOutcome outcome;
    engine->run_batch(operations, count, returned->contents, outcome);
    // Registered whether or not anything came back, so that giving a run
    // array back always succeeds, whatever its operations returned.
    register_allocation(operations, call.session->serial, std::move(returned));
    run_unfinished = false;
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
            if (count != 0) {
                std::memset(operations, 0, count * sizeof *operations);
            }
            for (uint64_t n = 0; n < count; ++n) {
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
        record_args(call, [&] { return batch_args(handle, operations, count); });
        vyn_error_t own = VYN_SUCCESS;
        if (!injection_skips_work(call)) {
            own = run_batch(call, operations, count, succeeded, run_unfinished);
        }
        if (!injected(call)) {
            return own;
        }
        vyn_error_t code = injected_result(call, own);
        succeeded = 0;
        if (operations != nullptr) {
            set_all(operations, count, code);
        }
        return code;
    });
    if (run_unfinished) {
        // The run broke off (out of memory) and the contents it made are gone.
        succeeded = 0;
        for (uint64_t n = 0; n < count; ++n) {
            if (batch_record_reads(operations[n].kind)) {
                operations[n].op.read.returned_bytes = nullptr;
                operations[n].op.read.returned_length = 0;
            }
        }
        set_all(operations, count, result);
    }
    end_call(call, result);
    return succeeded;
}

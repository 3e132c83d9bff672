// What every engine shares: which engine a URI designates, and the checks
// of batch records.
#include "embedded_engine.h"
#include "engine.h"
#include "errors.h"
#include "redis_engine.h"
#include "uri.h"

namespace vyn {

bool batch_record_reads(int32_t kind) {
    return kind == VYN_OP_BLOB_GET || kind == VYN_OP_BLOB_CAS || kind == VYN_OP_BLOB_GET_AND_UPDATE;
}

vyn_error_t check_batch_record(const vyn_operation_t &op) {
    // Any kind but the three reading ones, put and update stops here, before op.op is looked at:
    // the kind decides whether the contents lie in op.write or op.read.
    if (!batch_record_reads(op.kind) && op.kind != VYN_OP_BLOB_PUT &&
        op.kind != VYN_OP_BLOB_UPDATE) {
        return VYN_INVALID_ARGUMENT;
    }
    if (vyn_error_t refused = check_alias(op.alias)) {
        return refused;
    }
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
    // VYN_OP_BLOB_GET lands here: it brings no contents, so the alias check was enough.
    default:
        break;
    }
    return contents_valid ? VYN_SUCCESS : VYN_INVALID_ARGUMENT;
}

void count_batch_record(BatchOutcome &outcome, uint64_t index, vyn_error_t code) {
    // A code that is neither of these nor a failure by is_failure() counts in neither total, so
    // succeeded + failed can be less than the number of records.
    if (code == VYN_SUCCESS || code == VYN_CREATED) {
        ++outcome.succeeded;
    } else if (is_failure(code) && outcome.failed++ == 0) {
        outcome.first_failed = index;
    }
}

vyn_error_t engine_for(const char *uri, std::shared_ptr<Engine> &engine, std::string &reason) {
    std::string name;
    // The embedded form is tried first; only a URI it does not match goes on to parse_uri().
    if (parse_embedded_uri(uri, name)) {
        engine = embedded_engine_for(kEmbeddedScheme + name);
        return VYN_SUCCESS;
    }
    std::vector<Endpoint> endpoints;
    Link link;
    if (!parse_uri(uri, endpoints, link)) {
        return VYN_INVALID_URI;
    }
    // Never an embedded cluster in place of one that does not answer.
    return RedisEngine::open(cluster_identity(endpoints, link), endpoints, link, engine, reason);
}

} // namespace vyn

/*
 * Turns each blob, integer, tag and batch operation into Redis commands or calls of server-side
 * functions, and the answers into vyn codes. Methods build an alias's keys with keys_of or
 * key_of_alias, send through run_one, run_all, run_routed or call_function, and read the result
 * with outcome_of and function_code. Routed commands first pass ensure_ready, which sets up the
 * shared topology_ under setup_mutex_ until ready_ is true, so open must have found a seed node
 * before. Links between an entry and a tag span two cluster slots, so reads confirm them by
 * incarnation instead of trusting the index.
 */
#include "redis_engine.h"
#include "errors.h"
#include "logging.h"
#include "redis_functions.h"
#include "redis_series.h"

#include <hiredis/hiredis.h>

#include <algorithm>
#include <array>
#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <limits>
#include <set>

namespace vyn {

namespace {

// The entry types as the text that field t of an entry hash holds. The same text goes to the
// server-side functions as their type argument, so both are compared and sent without conversion.
constexpr std::string_view kBlob = "0";
constexpr std::string_view kInteger = "1";
constexpr std::string_view kTag = "3";

// The codes the server-side functions return, in their order there.
constexpr vyn_error_t kFunctionCodes[] = {
    VYN_SUCCESS,           VYN_ALIAS_NOT_FOUND, VYN_INCOMPATIBLE_TYPE, VYN_ALIAS_ALREADY_EXISTS,
    VYN_UNMATCHED_CONTENT, VYN_EXPIRY_IN_PAST,  VYN_CREATED,           VYN_OVERFLOW,
    VYN_UNDERFLOW,         VYN_TAG_ALREADY_SET, VYN_TAG_NOT_SET,       VYN_INVALID_ARGUMENT};
// The last index of kFunctionCodes, which maps to VYN_INVALID_ARGUMENT. function_code tests for it
// by number because only this answer gets a reason of its own.
constexpr long long kBeyondClock = 11;

// A text shorter than the prefix is no error: substr cuts at the end of the text, and the shorter
// piece then compares unequal.
bool starts_with(std::string_view text, std::string_view prefix) {
    return text.substr(0, prefix.size()) == prefix;
}

// The code of an error reply, with the node's words as the reason.
vyn_error_t refusal(std::string_view error, const std::string &node, std::string &detail) {
    // Set before the cases so that whichever code is returned, the caller has the node's own words
    // with it.
    detail = "node " + node + ": " + std::string(error);
    // A server-side function runs with the caller's rights.
    if (starts_with(error, "NOPERM") ||
        error.find("The user executing the script can't") != std::string_view::npos) {
        return VYN_ACCESS_DENIED;
    }
    if (starts_with(error, "NOAUTH")) {
        detail += " (no credentials were set)";
        return VYN_AUTHENTICATION_REQUIRED;
    }
    if (starts_with(error, "WRONGPASS")) {
        return VYN_AUTHENTICATION_FAILED;
    }
    if (starts_with(error, "READONLY")) {
        return VYN_OPERATION_DISABLED;
    }
    if (starts_with(error, "OOM")) {
        return VYN_NO_MEMORY;
    }
    // States of a node or cluster that can pass without any change by the caller, so they share
    // the code of a timeout rather than that of a protocol error.
    if (starts_with(error, "BUSY") || starts_with(error, "LOADING") ||
        starts_with(error, "CLUSTERDOWN") || starts_with(error, "TRYAGAIN")) {
        return VYN_TIMEOUT;
    }
    return VYN_PROTOCOL_ERROR;
}

// Takes a missing reply and a nil one as the same, so that the result of element() can be tested
// without a check of its own.
bool is_null(const redisReply *reply) {
    return reply == nullptr || reply->type == REDIS_REPLY_NIL;
}

// Gives null for a reply that is missing, is no array or is too short. This lets callers look into
// a reply of unexpected shape without reading past its end.
const redisReply *element(const redisReply *reply, std::size_t n) {
    if (reply == nullptr || reply->type != REDIS_REPLY_ARRAY || n >= reply->elements) {
        return nullptr;
    }
    return reply->element[n];
}

// Accepts a text only if all of it is one number in the 64-bit range: "12a" fails because strtoll
// stops before the end, and a number too large fails through errno. On failure `value` keeps what
// it had.
bool parse_int(std::string_view text, int64_t &value) {
    // The longest 64-bit number, -9223372036854775808, has 20 characters. The limit also keeps the
    // copy and its closing zero within the 24 bytes of the buffer.
    if (text.empty() || text.size() > 20) {
        return false;
    }
    // strtoll needs a terminated string, which a string_view into a reply does not promise, so the
    // digits are copied first.
    char buffer[24];
    std::memcpy(buffer, text.data(), text.size());
    buffer[text.size()] = '\0';
    char *end = nullptr;
    // strtoll sets errno on overflow but does not clear it on success, so an error left by an
    // earlier call would otherwise look like one of this number.
    errno = 0;
    long long parsed = std::strtoll(buffer, &end, 10);
    if (errno != 0 || end != buffer + text.size()) {
        return false;
    }
    value = parsed;
    return true;
}

// A missing field and one that is no number both count as 0. metadata() relies on this: an entry
// whose field x is absent has expiry 0, which it takes as none.
int64_t int_or_zero(const redisReply *reply) {
    int64_t value = 0;
    return parse_int(reply_text(reply), value) ? value : 0;
}

// A blob's key holds its modification time (ms, 8 bytes little-endian)
// and then its content.
constexpr std::size_t kStampSize = 8;

// `content` is a view into `stored`, so the reply that holds the bytes must outlive it. Exactly
// eight bytes are valid and mean an empty blob; fewer mean the key holds no blob content.
bool stamped_content(std::string_view stored, std::string_view &content) {
    if (stored.size() < kStampSize) {
        return false;
    }
    content = stored.substr(kStampSize);
    return true;
}

// Appends content as a blob's key holds it, stamped with time `ms`.
std::array<char, kStampSize> stamp_of_time(int64_t ms) {
    std::array<char, kStampSize> stamp;
    for (std::size_t n = 0; n < kStampSize; ++n) {
        // The lowest byte goes first whatever the machine's byte order. For 1000, which is 0x3E8,
        // the stamp is E8 03 followed by six zero bytes.
        stamp[n] = static_cast<char>(static_cast<uint64_t>(ms) >> (8 * n));
    }
    return stamp;
}

// Appends rather than assigns, so that plan_batch can lay the stamped contents of many records end
// to end in one string.
void append_stamped(std::string &out, int64_t ms, std::string_view content) {
    out.append(stamp_of_time(ms).data(), kStampSize);
    out.append(content);
}

// The same, stamped with this client's clock.
std::string stamped_now(std::string_view content) {
    std::string stored;
    stored.reserve(kStampSize + content.size());
    append_stamped(stored, now_ms(), content);
    return stored;
}

// The reverse of stamp_of_time. A text shorter than eight bytes is read as if its missing high
// bytes were zero, so an empty one gives 0.
int64_t stamp_of(std::string_view stored) {
    uint64_t ms = 0;
    for (std::size_t n = 0; n < kStampSize && n < stored.size(); ++n) {
        // Without the cast to unsigned char, a byte such as E8 could be widened as a negative
        // number and set all the bits above it. The widening to 64 bits must come before the
        // shift, which reaches 56.
        ms |= uint64_t(static_cast<unsigned char>(stored[n])) << (8 * n);
    }
    return static_cast<int64_t>(ms);
}

// Why an alias whose entry has this type (HGET t) has no blob content: no
// entry, or one of another type. A blob made since the content was looked
// for counts as not found then.
vyn_error_t without_blob(const redisReply *type) {
    // A blob type seen here does not mean there is content: the caller looked for that first and
    // found none, so the entry must have come later.
    return is_null(type) || reply_text(type) == kBlob ? VYN_ALIAS_NOT_FOUND : VYN_INCOMPATIBLE_TYPE;
}

// A node that lost the functions (flushed, or restarted without
// persistence) ran nothing of the call.
bool lost_functions(const redisReply *reply) {
    // Looks for the words anywhere in the error, and takes a null reply as no. Callers use a true
    // result as leave to send a write again, so it must hold only for errors raised before any
    // function code runs.
    return reply != nullptr &&
           reply_error(reply).find("Function not found") != std::string_view::npos;
}

std::string no_content(const std::string &key) {
    return "key " + key + " holds no blob content";
}

// The code a function replied with: a number, or the first of an array.
vyn_error_t function_code(const redisReply *reply, std::string &detail) {
    // A function with nothing to hand back replies with a bare number; one that hands back a value
    // replies with an array, the code first and the value second, where second_text finds it.
    const redisReply *code = reply;
    if (reply != nullptr && reply->type == REDIS_REPLY_ARRAY) {
        code = element(reply, 0);
    }
    // The range is tested before the number is used as an index into kFunctionCodes. An answer of
    // 12 or more, or one that is no integer, becomes a protocol error instead of a read past the
    // table.
    if (code == nullptr || code->type != REDIS_REPLY_INTEGER || code->integer < 0 ||
        code->integer >= static_cast<long long>(std::size(kFunctionCodes))) {
        detail = "an answer of the server-side functions that this client does not know";
        return VYN_PROTOCOL_ERROR;
    }
    // The other codes leave `detail` as it was; this one shares the general code for an invalid
    // argument, so the reason tells the caller which argument was meant.
    if (code->integer == kBeyondClock) {
        detail = "the expiry is beyond the range of the clock";
    }
    return kFunctionCodes[code->integer];
}

// The result points into the reply, so callers copy or parse it before the reply goes.
std::string_view second_text(const redisReply *reply) {
    return reply_text(element(reply, 1));
}

// Callers put the result straight into an argument list of string_views. The temporary string
// lives until the end of that full expression, so the views hold for the whole call, but they
// would dangle if the list were stored first.
std::string text_of(int64_t value) {
    return std::to_string(value);
}

// A cluster takes the slot from the text between a key's first '{' and the next '}', so a brace
// inside the alias would change what is hashed. '%' is escaped too, which keeps the escapes
// reversible: "a{b" becomes "a%7Bb", while an alias that is really "a%7Bb" becomes "a%257Bb".
void append_escaped(std::string &out, std::string_view alias) {
    // Most aliases have nothing to escape: they go in whole.
    std::size_t from = 0;
    // `from` is the first character not yet written. Each special character flushes the run before
    // it, and the append after the loop writes the rest, which is the whole alias when nothing was
    // escaped.
    for (std::size_t at = 0; at < alias.size(); ++at) {
        const char c = alias[at];
        if (c == '%' || c == '{' || c == '}') {
            out.append(alias.data() + from, at - from);
            out += c == '%' ? "%25" : c == '{' ? "%7B" : "%7D";
            from = at + 1;
        }
    }
    out.append(alias.data() + from, alias.size() - from);
}

// The key of that prefix for an alias, escaped on the way.
std::string key_of_alias(std::string_view prefix, std::string_view alias) {
    std::string key;
    // The 8 spare bytes are the two braces and the growth of three escapes, each of which turns
    // one character into three. More escapes than that only cost another allocation.
    key.reserve(prefix.size() + alias.size() + 8);
    key.append(prefix);
    key += '{';
    append_escaped(key, alias);
    key += '}';
    return key;
}

// Expects an alias that append_escaped has already been through. keys_of escapes once and uses the
// result for five keys; a raw alias given here could name a different key from the one
// key_of_alias makes.
std::string key_with(std::string_view prefix, std::string_view escaped) {
    std::string key;
    key.reserve(prefix.size() + escaped.size() + 2);
    key.append(prefix);
    key += '{';
    key.append(escaped);
    key += '}';
    return key;
}

// Field `n` of the entry hash: which life of the alias a link was made with.
struct Incarnation {
    // While this is false both strings are empty, so callers test it before they compare an
    // incarnation.
    bool found = false;
    std::string type;
    std::string incarnation;
};

// Expects the reply to HMGET with t and n in that order. The texts are copied, so the result may
// outlive the reply.
Incarnation incarnation_of(const redisReply *hmget_t_n) {
    Incarnation out;
    const redisReply *type = element(hmget_t_n, 0);
    if (!is_null(type)) {
        out.found = true;
        out.type = std::string(reply_text(type));
        out.incarnation = std::string(reply_text(element(hmget_t_n, 1)));
    }
    return out;
}

} // namespace

// For callers that make several keys of one alias, or send the escaped alias itself, as a record
// of a vyn_batch call does.
std::string escape_alias(std::string_view alias) {
    std::string out;
    out.reserve(alias.size() + 8);
    append_escaped(out, alias);
    return out;
}

// Undoes the escaping: "vyn:e:{a%7Bb}" gives "a{b". The first '{' and the last '}' bound the
// alias, as an escaped one has no braces within. A key without such a pair gives an empty alias.
std::string alias_of_key(const std::string &key) {
    std::size_t open = key.find('{');
    std::size_t close = key.rfind('}');
    std::string alias;
    if (open == std::string::npos || close == std::string::npos || close <= open) {
        return alias;
    }
    for (std::size_t n = open + 1; n < close; ++n) {
        // The test on n + 2 makes sure that both characters of the code lie before the closing
        // brace. append_escaped writes just three codes, so one that is neither 25 nor 7B is read
        // as '}'.
        if (key[n] == '%' && n + 2 < close) {
            std::string code = key.substr(n + 1, 2);
            alias += code == "25" ? '%' : code == "7B" ? '{' : '}';
            n += 2;
        } else {
            alias += key[n];
        }
    }
    return alias;
}

// The five keys carry the same escaped alias in braces, so a cluster keeps them in one slot and a
// single function call may name them all. The values are given by position and must follow the
// order of the members of EntryKeys.
EntryKeys keys_of(const std::string &alias) {
    std::string escaped = escape_alias(alias);
    return EntryKeys{key_with("vyn:e:", escaped), key_with("vyn:g:", escaped),
                     key_with("vyn:r:", escaped), key_with("vyn:v:", escaped),
                     key_with("vyn:w:", escaped)};
}

void RedisEngine::close() {
    topology_.disconnect_all();
}

void RedisEngine::run_routed(std::vector<Command> &commands,
                             const std::vector<const std::string *> &keys,
                             std::vector<Routed> &items, const std::vector<bool> *writes) {
    items.clear();
    items.resize(commands.size());
    for (std::size_t n = 0; n < commands.size(); ++n) {
        // The items keep pointers to the commands and keys, not copies. The caller's vectors must
        // therefore not grow or go away before the items have been answered.
        items[n].command = &commands[n];
        items[n].key = keys[n];
        // Without `writes` every command counts as a read that may be repeated. With it, a flagged
        // command is marked as one that may not simply be run twice.
        items[n].idempotent = writes == nullptr || !(*writes)[n];
    }
    route(items);
}

// A read is one plain command and no script: the type is checked here.
vyn_error_t RedisEngine::read_typed(const std::string &alias, std::string_view kind, Reply &reply,
                                    std::string_view &value, std::string &detail) {
    // On success `value` points into `reply`, so the caller has to keep the reply for as long as
    // it uses the value.
    if (kind == kBlob) {
        // A blob's content is a key of its own: one GET reads a blob
        // without expiry, the common case, with a single key, so that it
        // follows a slot being migrated too.
        std::string key = key_of_alias("vyn:v:", alias);
        Command command;
        command << "GET" << key;
        if (vyn_error_t failed = run_one(key, command, reply, detail)) {
            return failed;
        }
        if (is_null(reply.get())) {
            return missing_blob(alias, reply, value, detail);
        }
        // A key that is there but too short for a stamp is damaged content, not a missing blob,
        // hence a protocol error that names the key.
        if (!stamped_content(reply_text(reply.get()), value)) {
            detail = no_content(key);
            return VYN_PROTOCOL_ERROR;
        }
        return VYN_SUCCESS;
    }
    // The value of other types lies in field v of the entry hash beside its type, so one HMGET
    // reads both as they were at the same moment.
    std::string key = key_of_alias("vyn:e:", alias);
    Command command;
    command << "HMGET" << key << "t"
            << "v";
    if (vyn_error_t failed = run_one(key, command, reply, detail)) {
        return failed;
    }
    const redisReply *type = element(reply.get(), 0);
    if (is_null(type)) {
        return VYN_ALIAS_NOT_FOUND;
    }
    if (reply_text(type) != kind) {
        return VYN_INCOMPATIBLE_TYPE;
    }
    value = reply_text(element(reply.get(), 1));
    return VYN_SUCCESS;
}

// A blob with an expiry, or why the alias has no blob content: both
// asked at once.
vyn_error_t RedisEngine::missing_blob(const std::string &alias, Reply &reply,
                                      std::string_view &value, std::string &detail) {
    // The content key is asked before the type because a hit there settles the matter alone. The
    // type in the second answer matters only when this key is missing too.
    std::string expiring = key_of_alias("vyn:w:", alias);
    std::string entry = key_of_alias("vyn:e:", alias);
    std::vector<Command> commands(2);
    commands[0] << "GET" << expiring;
    commands[1] << "HGET" << entry << "t";
    std::vector<Reply> replies;
    if (vyn_error_t failed = run_all(commands, {&expiring, &entry}, replies, detail)) {
        return failed;
    }
    if (!is_null(replies[0].get())) {
        // The reply is handed to the caller before `value` is set, since the view must point into
        // a reply that survives this method.
        reply = std::move(replies[0]);
        if (!stamped_content(reply_text(reply.get()), value)) {
            detail = no_content(expiring);
            return VYN_PROTOCOL_ERROR;
        }
        return VYN_SUCCESS;
    }
    return without_blob(replies[1].get());
}

// Separates three cases: no reply at all, where the transport's failure is the result; an error
// reply, which refusal() translates; and anything else, which is success. Success says only that
// the node carried the command out: a null answer or a function's own code is left to the caller.
vyn_error_t outcome_of(Routed &item, std::string &detail) {
    if (!item.reply) {
        detail = std::move(item.failure.reason);
        return item.failure.code;
    }
    if (std::string_view error = reply_error(item.reply.get()); !error.empty()) {
        return refusal(error, item.node->name(), detail);
    }
    return VYN_SUCCESS;
}

// Sends all commands together and returns the code of the first failure in their order, with its
// reason. On VYN_SUCCESS no element of `replies` is null, which is why callers use replies[n]
// without testing the pointer. Answers of commands that ran beside a failed one are kept too;
// nothing is rolled back.
vyn_error_t RedisEngine::run_all(std::vector<Command> &commands,
                                 const std::vector<const std::string *> &keys,
                                 std::vector<Reply> &replies, std::string &detail) {
    std::vector<Routed> items;
    run_routed(commands, keys, items);
    replies.clear();
    vyn_error_t code = VYN_SUCCESS;
    for (Routed &item : items) {
        // Later outcomes are not looked at once one has failed, so `detail` stays with the failure
        // that is reported.
        if (code == VYN_SUCCESS) {
            code = outcome_of(item, detail);
        }
        replies.push_back(std::move(item.reply));
    }
    return code;
}

// `write` marks a command that must not be taken for a repeatable read. The key only decides where
// the command goes; the caller has to put it into the command as well.
vyn_error_t RedisEngine::run_one(const std::string &key, Command &command, Reply &reply,
                                 std::string &detail, bool write) {
    Routed item;
    item.command = &command;
    item.key = &key;
    item.idempotent = !write;
    route(item);
    // Must come before the reply is moved out, since outcome_of takes an item without a reply as
    // one that failed.
    vyn_error_t code = outcome_of(item, detail);
    reply = std::move(item.reply);
    return code;
}

namespace {

// The server-side function libraries: the code, its version, and the
// function that tells which version a node has.
struct FunctionLibrary {
    // The three belong together: `version_function` has to return the text in `version` once
    // `code` is loaded, or load_functions would load the library again each time it is called.
    const char *code;
    const char *version;
    const char *version_function;
};
const FunctionLibrary kFunctionLibraries[] = {
    {kRedisFunctions, kRedisFunctionsVersion, "vyn_version"},
    {kSeriesFunctions, kSeriesFunctionsVersion, "vyn_series_version"}};

} // namespace

// Brings one node up to this client's functions and is harmless to repeat: a library whose version
// matches is skipped. It talks to the node directly rather than through route(), because it also
// runs during set-up, when route() would wait for the mutex that set-up holds.
vyn_error_t RedisEngine::load_functions(RedisNode &node, std::string &reason) {
    for (const FunctionLibrary &library : kFunctionLibraries) {
        Failure failure;
        Command version;
        version << "FCALL" << library.version_function << "0";
        Reply reply = node.call(version, failure);
        if (!reply) {
            reason = std::move(failure.reason);
            return failure.code;
        }
        // An error reply is not treated as a failure here. A node without the library answers with
        // one, which does not equal the version either, so the load below runs and reports
        // whatever is really wrong.
        if (reply_text(reply.get()) == library.version) {
            continue;
        }
        Command load;
        load << "FUNCTION"
             << "LOAD"
             << "REPLACE" << library.code;
        reply = node.call(load, failure);
        if (!reply) {
            reason = std::move(failure.reason);
            return failure.code;
        }
        if (std::string_view error = reply_error(reply.get()); !error.empty()) {
            std::string detail;
            vyn_error_t code = refusal(error, node.name(), detail);
            reason = "loading the server-side functions: " + detail;
            return code;
        }
        log(VYN_LOG_INFO, "loaded the server-side functions (version ", library.version,
            ") into node ", node.name());
    }
    return VYN_SUCCESS;
}

// This and the next overload only pass their list on as a pointer and a count; the third one does
// the work.
vyn_error_t RedisEngine::call_function(const EntryKeys &keys, const char *function,
                                       std::initializer_list<std::string_view> args, Reply &reply,
                                       std::string &detail) {
    return call_function(keys, function, args.begin(), args.size(), reply, detail);
}

vyn_error_t RedisEngine::call_function(const EntryKeys &keys, const char *function,
                                       const std::vector<std::string_view> &args, Reply &reply,
                                       std::string &detail) {
    return call_function(keys, function, args.data(), args.size(), reply, detail);
}

vyn_error_t RedisEngine::call_function(const EntryKeys &keys, const char *function,
                                       const std::string_view *args, std::size_t count,
                                       Reply &reply, std::string &detail) {
    Command command;
    // The "5" tells Redis how many of the following words are keys; the rest are plain arguments.
    // The functions take the keys by position, so this order has to match the one in record_call.
    command << "FCALL" << function << "5" << keys.entry << keys.tags << keys.tagged << keys.value
            << keys.expiring;
    for (std::size_t n = 0; n < count; ++n) {
        command << args[n];
    }
    // Goes round at most twice. Only the first attempt may load lost functions and continue; a
    // second "not found" is reported like any other error.
    for (int attempt = 0;; ++attempt) {
        Routed item;
        item.command = &command;
        // The entry key can stand for all five, as they share a slot.
        item.key = &keys.entry;
        route(item);
        reply = std::move(item.reply);
        if (!reply) {
            detail = std::move(item.failure.reason);
            return item.failure.code;
        }
        std::string_view error = reply_error(reply.get());
        if (error.empty()) {
            return function_code(reply.get(), detail);
        }
        // Functions lost by the server (flushed, or a restart without
        // persistence): nothing ran, so loading them and calling again is safe.
        if (attempt == 0 && lost_functions(reply.get())) {
            if (vyn_error_t failed = load_functions_everywhere(detail)) {
                return failed;
            }
            continue;
        }
        return refusal(error, item.node->name(), detail);
    }
}

// Only primaries are loaded. It stops at the first node that fails, and nodes done before keep
// their functions, so a later call just finds them current and goes on.
vyn_error_t RedisEngine::load_functions_everywhere(std::string &reason) {
    for (RedisNode *node : topology_.primaries()) {
        if (vyn_error_t failed = load_functions(*node, reason)) {
            return failed;
        }
    }
    return VYN_SUCCESS;
}

vyn_error_t RedisEngine::open(const std::string &identity, const std::vector<Endpoint> &seeds,
                              const Link &link, std::shared_ptr<Engine> &engine,
                              std::string &reason) {
    std::shared_ptr<const TlsTrust> tls;
    if (link.tls) {
        tls = TlsTrust::make(link.ca_file, reason);
        if (!tls) {
            return VYN_CONNECTION_REFUSED;
        }
    }
    auto made = std::make_shared<RedisEngine>(identity, Timeouts{}, tls);
    // The first seed that answers; the others may be down.
    std::string reasons;
    // What is returned with an empty reason if there are no seeds; otherwise each attempt replaces
    // it, and the last one's code stands for all.
    vyn_error_t code = VYN_CONNECTION_REFUSED;
    for (const Endpoint &endpoint : seeds) {
        RedisNode &node = made->topology_.add_node(endpoint.host, endpoint.port);
        std::string why;
        code = node.connect(why);
        if (code == VYN_SUCCESS) {
            // Remembers which node answered, as set-up sends its first command there. The loop
            // ends here, so seeds after this one are not added to the topology by it.
            made->seed_ = &node;
            break;
        }
        // Each seed adds its own reason, so two dead seeds read as "first; second" and the caller
        // sees why none was usable.
        reasons += (reasons.empty() ? "" : "; ") + why;
    }
    if (made->seed_ == nullptr) {
        reason = std::move(reasons);
        return code;
    }
    // Counts the seeds named in the URI, not those tried. It must be set before ensure_ready,
    // because set_up_locked uses it to reject a single server when several nodes were named.
    made->seed_count_ = seeds.size();
    code = made->ensure_ready(reason);
    // A server that wants a login answers, so it is reachable: what needs
    // rights waits for the credentials.
    if (code == VYN_AUTHENTICATION_REQUIRED) {
        // description_ is guarded by this mutex, which ensure_ready has released by now. ready_
        // stays false, so the next command or set_credentials runs the set-up again and replaces
        // this text.
        std::lock_guard<std::mutex> lock(made->setup_mutex_);
        made->description_ = "Redis at " + made->seed_->name() + ", which requires credentials";
        reason.clear();
    } else if (code != VYN_SUCCESS) {
        return code;
    }
    // `engine` is assigned only here, so on any failure the caller's pointer is untouched.
    engine = std::move(made);
    return VYN_SUCCESS;
}

std::string RedisEngine::description() const {
    std::lock_guard<std::mutex> lock(setup_mutex_);
    return description_;
}

vyn_error_t RedisEngine::ensure_ready(std::string &reason) {
    // The acquire pairs with the release below: a thread that sees true also sees the topology and
    // the functions' set-up done before it. This keeps the common case free of the mutex.
    if (ready_.load(std::memory_order_acquire)) {
        return VYN_SUCCESS;
    }
    std::lock_guard<std::mutex> lock(setup_mutex_);
    // Another thread may have finished the set-up while this one waited for the lock. The mutex
    // already orders the two, so a relaxed read is enough.
    if (ready_.load(std::memory_order_relaxed)) {
        return VYN_SUCCESS;
    }
    vyn_error_t code = set_up_locked(reason);
    // A failure leaves ready_ false, and each later call tries again from the start. That is how
    // an engine opened without credentials becomes usable once they are set.
    if (code == VYN_SUCCESS) {
        ready_.store(true, std::memory_order_release);
    }
    return code;
}

// Runs with setup_mutex_ held. Nothing it calls may come back to ensure_ready or description(),
// which would lock the same mutex twice, so commands here go straight to a node.
vyn_error_t RedisEngine::set_up_locked(std::string &reason) {
    Failure failure;
    Command info;
    info << "INFO"
         << "server"
         << "cluster";
    Reply reply = seed_->call(info, failure);
    if (!reply) {
        // A TLS port drops the plain first command at once.
        bool dropped = !topology_.uses_tls() && failure.code == VYN_CONNECTION_REFUSED;
        reason = std::move(failure.reason) +
                 (dropped ? " (a node that speaks TLS needs a vyns:// URI)" : "");
        return failure.code;
    }
    std::string_view text = reply_text(reply.get());
    if (std::string_view error = reply_error(reply.get()); !error.empty()) {
        return refusal(error, seed_->name(), reason);
    }
    // Finds a field in the INFO text and returns what follows its name up to the end of the line:
    // "cluster_enabled:1\r\n" gives "1". A missing field gives an empty view, so a server that
    // does not report the cluster field counts as a single one. The views point into `reply`.
    auto field = [&](std::string_view name) {
        std::size_t at = text.find(name);
        if (at == std::string_view::npos) {
            return std::string_view();
        }
        std::string_view rest = text.substr(at + name.size());
        return rest.substr(0, rest.find_first_of("\r\n"));
    };
    std::string version(field("redis_version:"));
    std::string description;
    if (field("cluster_enabled:") == "1") {
        // The topology is switched to cluster mode before the slot map is read. Only after the
        // refresh does primaries() tell which nodes need the functions.
        topology_.set_cluster(true);
        std::string why;
        if (vyn_error_t failed = topology_.refresh(why)) {
            reason = "reading the slot map: " + why;
            return failed;
        }
        std::size_t primaries = topology_.primaries().size();
        description = "Redis Cluster " + version + ", " + std::to_string(primaries) +
                      (primaries == 1 ? " primary, " : " primaries, ") +
                      std::to_string(topology_.replica_count()) + " replicas";
    } else if (seed_count_ > 1) {
        reason = "node " + seed_->name() +
                 " is a single Redis server, not a cluster node, and the URI names several nodes";
        return VYN_INVALID_URI;
    } else {
        description = "Redis " + version + ", one server";
    }
    if (topology_.uses_tls()) {
        description += ", TLS";
    }
    if (vyn_error_t failed = load_functions_everywhere(reason)) {
        return failed;
    }
    // Published last, so a set-up that fails half-way leaves the earlier description in place.
    description_ = std::move(description);
    return VYN_SUCCESS;
}

vyn_error_t RedisEngine::set_credentials(std::shared_ptr<const Credentials> credentials, bool check,
                                         std::string &detail) {
    // Has to be read before the move, which leaves the pointer empty and would make any
    // credentials look like none.
    bool any = credentials != nullptr;
    topology_.identity().set(std::move(credentials));
    // Null credentials clear what was set, so there is nothing to try. Without `check` they are
    // stored, and no node is asked here.
    if (!check || !any) {
        return VYN_SUCCESS;
    }
    // Tried at once, on the node that answers first; the slot map and the
    // functions of a server that wanted a login come now.
    if (vyn_error_t failed = ensure_ready(detail)) {
        return failed;
    }
    // If the engine was ready before, ensure_ready returned without asking a node, so the connect
    // to a primary is what puts the new credentials to use.
    std::vector<RedisNode *> primaries = topology_.primaries();
    return primaries.empty() ? VYN_SUCCESS : primaries.front()->connect(detail);
}

// An empty key means that no check was asked for, which succeeds. Any other key is refused rather
// than ignored, so that a caller does not believe it was compared.
vyn_error_t RedisEngine::check_public_key(std::string_view key, std::string &detail) {
    if (key.empty()) {
        return VYN_SUCCESS;
    }
    detail = "a Redis cluster has no public key to check; its servers are verified by their TLS "
             "certificates (vyns:// URIs)";
    return VYN_OPERATION_DISABLED;
}

// Each command sent by key passes here or through the overload below, which makes the set-up
// happen on first use. If it fails, every item gets its own copy of the failure, so the caller
// reads it with outcome_of like one of the transport.
void RedisEngine::route(std::vector<Routed> &items) {
    std::string why;
    if (vyn_error_t failed = ensure_ready(why)) {
        for (Routed &item : items) {
            item.failure = Failure{failed, why, false};
        }
        return;
    }
    topology_.route(items);
}

void RedisEngine::route(Routed &item) {
    std::string why;
    if (vyn_error_t failed = ensure_ready(why)) {
        // Unlike the overload for many items, there is one receiver, so the reason can be moved
        // instead of copied.
        item.failure = Failure{failed, std::move(why), false};
        return;
    }
    topology_.route(item);
}

vyn_error_t RedisEngine::remove(const std::string &alias, std::string &detail) {
    Reply reply;
    return call_function(keys_of(alias), "vyn_remove", {}, reply, detail);
}

// The content goes to the function without a stamp. This client adds one only where it writes a
// content key itself with SET, as blob_update does.
vyn_error_t RedisEngine::blob_put(const std::string &alias, std::string_view content,
                                  int64_t expiry_ms, std::string &detail) {
    Reply reply;
    return call_function(keys_of(alias), "vyn_put", {kBlob, content, text_of(expiry_ms)}, reply,
                         detail);
}

vyn_error_t RedisEngine::blob_update(const std::string &alias, std::string_view content,
                                     int64_t expiry_ms, std::string &detail) {
    Reply reply;
    if (expiry_ms == 0) {
        // Only a blob without expiry has this key, so a SET XX of it is
        // the whole type-checked update; anything else goes to the function.
        std::string key = key_of_alias("vyn:v:", alias);
        std::string stamped = stamped_now(content);
        Command command;
        command << "SET" << key << stamped << "XX";
        if (vyn_error_t failed = run_one(key, command, reply, detail, true)) {
            return failed;
        }
        // With XX, a null answer means the key was not there and nothing was written. The alias
        // may still be a blob with expiry, an entry of another type or missing, and the function
        // below tells these apart.
        if (!is_null(reply.get())) {
            return VYN_SUCCESS;
        }
    }
    return call_function(keys_of(alias), "vyn_update", {kBlob, content, text_of(expiry_ms)}, reply,
                         detail);
}

vyn_error_t RedisEngine::blob_get(const std::string &alias, Bytes &content, std::string &detail) {
    Reply reply;
    std::string_view value;
    vyn_error_t code = read_typed(alias, kBlob, reply, value, detail);
    // Copied while `reply` is in scope, as `value` is only a view into it. On any other code the
    // caller's buffer is left alone.
    if (code == VYN_SUCCESS) {
        copy_into(content, value);
    }
    return code;
}

// Reads and removes in one function call, so no other client can change the blob between the two
// steps. The old content is the second part of the answer.
vyn_error_t RedisEngine::blob_get_and_remove(const std::string &alias, Bytes &content,
                                             std::string &detail) {
    Reply reply;
    vyn_error_t code = call_function(keys_of(alias), "vyn_get_and_remove", {kBlob}, reply, detail);
    if (code == VYN_SUCCESS) {
        copy_into(content, second_text(reply.get()));
    }
    return code;
}

vyn_error_t RedisEngine::blob_get_and_update(const std::string &alias, std::string_view content,
                                             int64_t expiry_ms, Bytes &old_content,
                                             std::string &detail) {
    Reply reply;
    vyn_error_t code = call_function(keys_of(alias), "vyn_get_and_update",
                                     {kBlob, content, text_of(expiry_ms)}, reply, detail);
    if (code == VYN_SUCCESS) {
        copy_into(old_content, second_text(reply.get()));
    }
    return code;
}

vyn_error_t RedisEngine::blob_compare_and_swap(const std::string &alias, std::string_view content,
                                               std::string_view comparand, int64_t expiry_ms,
                                               Bytes &current, std::string &detail) {
    Reply reply;
    vyn_error_t code =
        call_function(keys_of(alias), "vyn_compare_and_swap",
                      {kBlob, content, comparand, text_of(expiry_ms)}, reply, detail);
    // The present content comes back only on a mismatch, when the caller needs it for another try.
    // After a successful swap `current` is not touched, as its content would be the comparand.
    if (code == VYN_UNMATCHED_CONTENT) {
        copy_into(current, second_text(reply.get()));
    }
    return code;
}

vyn_error_t RedisEngine::blob_remove_if(const std::string &alias, std::string_view comparand,
                                        std::string &detail) {
    Reply reply;
    return call_function(keys_of(alias), "vyn_remove_if", {kBlob, comparand}, reply, detail);
}

// Integers travel and are stored as decimal text, which parse_int turns back when they are read.
vyn_error_t RedisEngine::int_put(const std::string &alias, int64_t value, int64_t expiry_ms,
                                 std::string &detail) {
    Reply reply;
    return call_function(keys_of(alias), "vyn_put", {kInteger, text_of(value), text_of(expiry_ms)},
                         reply, detail);
}

vyn_error_t RedisEngine::int_update(const std::string &alias, int64_t value, int64_t expiry_ms,
                                    std::string &detail) {
    Reply reply;
    return call_function(keys_of(alias), "vyn_update",
                         {kInteger, text_of(value), text_of(expiry_ms)}, reply, detail);
}

vyn_error_t RedisEngine::int_get(const std::string &alias, int64_t &value, std::string &detail) {
    Reply reply;
    std::string_view text;
    vyn_error_t code = read_typed(alias, kInteger, reply, text, detail);
    // The code is tested first, so a missing alias or one of another type is reported as such and
    // no attempt is made to parse an empty text.
    if (code == VYN_SUCCESS && !parse_int(text, value)) {
        detail = "the integer's value is no 64-bit number";
        return VYN_PROTOCOL_ERROR;
    }
    return code;
}

vyn_error_t RedisEngine::int_add(const std::string &alias, int64_t addend, int64_t &result,
                                 std::string &detail) {
    Reply reply;
    vyn_error_t code =
        call_function(keys_of(alias), "vyn_add", {kInteger, text_of(addend)}, reply, detail);
    // The new value is parsed only on success. With an overflow or underflow code the caller's
    // `result` stays as it was.
    if (code == VYN_SUCCESS && !parse_int(second_text(reply.get()), result)) {
        detail = "the integer's value is no 64-bit number";
        return VYN_PROTOCOL_ERROR;
    }
    return code;
}

// The flag goes along as "1" or "0", so the function decides what the time is relative to; this
// client does not add its own clock to it.
vyn_error_t RedisEngine::expire(const std::string &alias, int64_t expiry_ms, bool from_now,
                                std::string &detail) {
    Reply reply;
    return call_function(keys_of(alias), "vyn_expire", {text_of(expiry_ms), from_now ? "1" : "0"},
                         reply, detail);
}

vyn_error_t RedisEngine::attach_tags(const std::string &alias, const std::vector<std::string> &tags,
                                     std::string &detail) {
    // Checks first, in the order of the embedded engine: the entry, then
    // each tag's type, repeats and tags already set.
    EntryKeys entry = keys_of(alias);
    std::vector<EntryKeys> tag_keys;
    // The layout is fixed: 0 asks whether the entry exists, 1 reads its links to the listed tags,
    // and 2 + n reads the type and incarnation of tag n. For two tags that makes four commands,
    // with `keys` in the same order.
    std::vector<Command> commands(2 + tags.size());
    std::vector<const std::string *> keys;
    commands[0] << "EXISTS" << entry.entry;
    commands[1] << "HMGET" << entry.tags;
    keys = {&entry.entry, &entry.tags};
    tag_keys.reserve(tags.size());
    for (std::size_t n = 0; n < tags.size(); ++n) {
        tag_keys.push_back(keys_of(tags[n]));
        commands[1] << tags[n];
    }
    // A second loop, because `keys` takes addresses of elements of tag_keys, which must have all
    // its elements by then.
    for (std::size_t n = 0; n < tags.size(); ++n) {
        commands[2 + n] << "HMGET" << tag_keys[n].entry << "t"
                        << "n";
        keys.push_back(&tag_keys[n].entry);
    }
    // HMGET without a field is an error in Redis, so for an empty list the second command goes
    // together with its key. What remains just asks whether the alias exists.
    if (tags.empty()) {
        commands.erase(commands.begin() + 1);
        keys.erase(keys.begin() + 1);
    }
    std::vector<Reply> replies;
    if (vyn_error_t failed = run_all(commands, keys, replies, detail)) {
        return failed;
    }
    if (replies[0]->integer == 0) {
        return VYN_ALIAS_NOT_FOUND;
    }
    std::set<std::string_view> listed;
    for (std::size_t n = 0; n < tags.size(); ++n) {
        // A tag without an entry is fine here: the first step below makes it. Only an alias in use
        // for another type is refused.
        Incarnation tag = incarnation_of(replies[2 + n].get());
        if (tag.found && tag.type != kTag) {
            return VYN_INCOMPATIBLE_TYPE;
        }
        // A link counts as set only if it holds the tag's present incarnation. One left from a tag
        // that was removed and made again does not match, and the tag can be attached anew.
        bool set = tag.found && reply_text(element(replies[1].get(), n)) == tag.incarnation;
        if (!listed.insert(tags[n]).second || set) {
            return VYN_TAG_ALREADY_SET;
        }
    }
    if (tags.empty()) {
        return VYN_SUCCESS;
    }
    // First step, on each tag: the tag entry and its index. Until the
    // second step links the entry, reads find the index entry unconfirmed
    // and report nothing, so a call cut here leaves no false answer.
    std::vector<std::string> incarnations;
    incarnations.reserve(tags.size());
    for (std::size_t n = 0; n < tags.size(); ++n) {
        Reply reply;
        // Runs on the tag's own slot, which may be on another node than the entry's; a function
        // call cannot reach both, hence the two steps. The answer's second part is the incarnation
        // that the link has to carry.
        vyn_error_t code = call_function(tag_keys[n], "vyn_tag_index", {alias}, reply, detail);
        if (code != VYN_SUCCESS) {
            return code;
        }
        incarnations.emplace_back(second_text(reply.get()));
    }
    // Tags and incarnations alternate: for tags a and b the arguments are a, a's incarnation, b,
    // b's incarnation. The views point into `tags` and `incarnations`, which must not change until
    // the call is over.
    std::vector<std::string_view> links;
    for (std::size_t n = 0; n < tags.size(); ++n) {
        links.push_back(tags[n]);
        links.push_back(incarnations[n]);
    }
    Reply reply;
    return call_function(entry, "vyn_tag_link", links, reply, detail);
}

vyn_error_t RedisEngine::detach_tag(const std::string &alias, const std::string &tag,
                                    std::string &detail) {
    EntryKeys entry = keys_of(alias);
    EntryKeys tag_keys = keys_of(tag);
    std::vector<Command> commands(2);
    commands[0] << "EXISTS" << entry.entry;
    commands[1] << "HMGET" << tag_keys.entry << "t"
                << "n";
    std::vector<Reply> replies;
    if (vyn_error_t failed = run_all(commands, {&entry.entry, &tag_keys.entry}, replies, detail)) {
        return failed;
    }
    if (replies[0]->type != REDIS_REPLY_INTEGER || replies[0]->integer == 0) {
        return VYN_ALIAS_NOT_FOUND;
    }
    Incarnation found = incarnation_of(replies[1].get());
    if (found.found && found.type != kTag) {
        return VYN_INCOMPATIBLE_TYPE;
    }
    // A tag without an entry has no incarnation that a link could match, so it cannot be set on
    // anything.
    if (!found.found) {
        return VYN_TAG_NOT_SET;
    }
    // The link is the entry's: once it is gone the tag's index entry is
    // only a candidate that reads check and drop.
    Reply reply;
    vyn_error_t code =
        call_function(entry, "vyn_tag_unlink", {tag, found.incarnation}, reply, detail);
    if (code == VYN_SUCCESS) {
        Command tidy;
        // The index entry lies in the tag's slot and needs a command of its own. The unlink
        // already decided the result, so a failure here is logged and `code` is returned as it is.
        tidy << "HDEL" << tag_keys.tagged << alias;
        std::string ignored;
        if (run_one(tag_keys.tagged, tidy, reply, ignored) != VYN_SUCCESS) {
            log(VYN_LOG_DEBUG, "left an index entry of tag ", printable(tag.c_str()),
                " for reads to drop: ", ignored);
        }
    }
    return code;
}

vyn_error_t RedisEngine::has_tag(const std::string &alias, const std::string &tag,
                                 std::string &detail) {
    EntryKeys entry = keys_of(alias);
    EntryKeys tag_keys = keys_of(tag);
    // The link lies with the entry and the incarnation with the tag, so both are read and compared
    // here. The reads are not one atomic step; a change between them may show in one and not in
    // the other.
    std::vector<Command> commands(3);
    commands[0] << "EXISTS" << entry.entry;
    commands[1] << "HGET" << entry.tags << tag;
    commands[2] << "HMGET" << tag_keys.entry << "t"
                << "n";
    std::vector<Reply> replies;
    if (vyn_error_t failed =
            run_all(commands, {&entry.entry, &entry.tags, &tag_keys.entry}, replies, detail)) {
        return failed;
    }
    if (replies[0]->type != REDIS_REPLY_INTEGER || replies[0]->integer == 0) {
        return VYN_ALIAS_NOT_FOUND;
    }
    Incarnation found = incarnation_of(replies[2].get());
    if (found.found && found.type != kTag) {
        return VYN_INCOMPATIBLE_TYPE;
    }
    // Asks for null on its own, so that an absent link cannot pass for one whose text happens to
    // equal the incarnation.
    bool linked = found.found && !is_null(replies[1].get()) &&
                  reply_text(replies[1].get()) == found.incarnation;
    return linked ? VYN_SUCCESS : VYN_TAG_NOT_SET;
}

namespace {

// Pairs of a hash's HGETALL.
std::vector<std::pair<std::string, std::string>> pairs_of(const redisReply *reply) {
    std::vector<std::pair<std::string, std::string>> pairs;
    if (reply == nullptr || reply->type != REDIS_REPLY_ARRAY) {
        return pairs;
    }
    // The array holds names and values in turn, so 0 and 1 make the first pair, 2 and 3 the next.
    // The test on n + 1 leaves out a last name that has no value.
    for (std::size_t n = 0; n + 1 < reply->elements; n += 2) {
        pairs.emplace_back(reply_text(reply->element[n]), reply_text(reply->element[n + 1]));
    }
    return pairs;
}

// Gives an empty list for a reply that is no array. The texts are copies, so the caller may drop
// the reply.
std::vector<std::string> texts_of(const redisReply *reply) {
    std::vector<std::string> texts;
    if (reply == nullptr || reply->type != REDIS_REPLY_ARRAY) {
        return texts;
    }
    for (std::size_t n = 0; n < reply->elements; ++n) {
        texts.emplace_back(reply_text(reply->element[n]));
    }
    return texts;
}

} // namespace

vyn_error_t
RedisEngine::confirmed_tags(const std::vector<std::pair<std::string, std::string>> &links,
                            std::vector<std::string> &tags, std::string &detail) {
    // Keeps those links whose tag still lives in the incarnation they were made with. If an entry
    // holds tag "red" with incarnation 5 and the tag's field n is now 6, or its entry is gone, the
    // link is left out.
    tags.clear();
    if (links.empty()) {
        return VYN_SUCCESS;
    }
    std::vector<std::string> keys;
    keys.reserve(links.size());
    std::vector<Command> commands(links.size());
    // All keys are made before any address is taken, since `key_of` points at the elements.
    for (std::size_t n = 0; n < links.size(); ++n) {
        keys.push_back(keys_of(links[n].first).entry);
    }
    std::vector<const std::string *> key_of;
    for (std::size_t n = 0; n < links.size(); ++n) {
        commands[n] << "HMGET" << keys[n] << "t"
                    << "n";
        key_of.push_back(&keys[n]);
    }
    std::vector<Reply> replies;
    if (vyn_error_t failed = run_all(commands, key_of, replies, detail)) {
        return failed;
    }
    for (std::size_t n = 0; n < links.size(); ++n) {
        Incarnation tag = incarnation_of(replies[n].get());
        if (tag.found && tag.type == kTag && tag.incarnation == links[n].second) {
            tags.push_back(links[n].first);
        }
    }
    // A hash returns its fields in no set order; sorting gives callers the same list each time.
    std::sort(tags.begin(), tags.end());
    return VYN_SUCCESS;
}

vyn_error_t RedisEngine::confirmed_carriers(const std::string &tag, const std::string &incarnation,
                                            const std::vector<std::string> &candidates,
                                            std::vector<std::string> &aliases,
                                            std::string &detail) {
    // The counterpart of confirmed_tags for the other direction. The tag's index only names
    // candidates; an alias counts when the link in its own tags hash holds the given incarnation.
    // This filters out index entries left by a detach or by a tag call cut short.
    aliases.clear();
    if (candidates.empty()) {
        return VYN_SUCCESS;
    }
    std::vector<std::string> keys;
    keys.reserve(candidates.size());
    for (const std::string &candidate : candidates) {
        keys.push_back(keys_of(candidate).tags);
    }
    std::vector<Command> commands(candidates.size());
    std::vector<const std::string *> key_of;
    for (std::size_t n = 0; n < candidates.size(); ++n) {
        commands[n] << "HGET" << keys[n] << tag;
        key_of.push_back(&keys[n]);
    }
    std::vector<Reply> replies;
    if (vyn_error_t failed = run_all(commands, key_of, replies, detail)) {
        return failed;
    }
    for (std::size_t n = 0; n < candidates.size(); ++n) {
        if (!is_null(replies[n].get()) && reply_text(replies[n].get()) == incarnation) {
            aliases.push_back(candidates[n]);
        }
    }
    std::sort(aliases.begin(), aliases.end());
    return VYN_SUCCESS;
}

vyn_error_t RedisEngine::tags_of(const std::string &alias, std::vector<std::string> &tags,
                                 std::string &detail) {
    EntryKeys entry = keys_of(alias);
    std::vector<Command> commands(2);
    commands[0] << "EXISTS" << entry.entry;
    commands[1] << "HGETALL" << entry.tags;
    std::vector<Reply> replies;
    if (vyn_error_t failed = run_all(commands, {&entry.entry, &entry.tags}, replies, detail)) {
        return failed;
    }
    // Asked by EXISTS because HGETALL gives the same empty answer for an entry without tags and
    // for an alias that does not exist.
    if (replies[0]->type != REDIS_REPLY_INTEGER || replies[0]->integer == 0) {
        return VYN_ALIAS_NOT_FOUND;
    }
    return confirmed_tags(pairs_of(replies[1].get()), tags, detail);
}

vyn_error_t RedisEngine::tagged_with(const std::string &tag, std::vector<std::string> &aliases,
                                     std::string &detail) {
    EntryKeys tag_keys = keys_of(tag);
    std::vector<Command> commands(2);
    commands[0] << "HMGET" << tag_keys.entry << "t"
                << "n";
    commands[1] << "HKEYS" << tag_keys.tagged;
    std::vector<Reply> replies;
    if (vyn_error_t failed =
            run_all(commands, {&tag_keys.entry, &tag_keys.tagged}, replies, detail)) {
        return failed;
    }
    Incarnation found = incarnation_of(replies[0].get());
    if (!found.found) {
        return VYN_ALIAS_NOT_FOUND;
    }
    if (found.type != kTag) {
        return VYN_INCOMPATIBLE_TYPE;
    }
    // Index and incarnation were read together, so the candidates are judged against the life of
    // the tag seen in that round.
    return confirmed_carriers(tag, found.incarnation, texts_of(replies[1].get()), aliases, detail);
}

vyn_error_t RedisEngine::metadata(const std::string &alias, vyn_entry_metadata_t &metadata,
                                  std::string &detail) {
    EntryKeys entry = keys_of(alias);
    // The seven answers are used by position: 0 the entry hash, 1 its tags, 2 its index as a tag,
    // 3 and 4 the stamp and length of the key without expiry, 5 and 6 the same for the key with
    // one. The list of keys given to run_all has to keep this order.
    std::vector<Command> commands(7);
    commands[0] << "HMGET" << entry.entry << "t"
                << "c"
                << "m"
                << "x"
                << "n";
    commands[1] << "HGETALL" << entry.tags;
    commands[2] << "HKEYS" << entry.tagged;
    // The stamp and size of either content key: the hash says which holds it.
    for (int k = 0; k < 2; ++k) {
        const std::string &key = k == 0 ? entry.value : entry.expiring;
        // Bytes 0 to 7 are the stamp, so the content itself is not transferred. For a missing key
        // the range is empty and the length 0, neither of which is an error.
        commands[3 + 2 * k] << "GETRANGE" << key << "0"
                            << "7";
        commands[4 + 2 * k] << "STRLEN" << key;
    }
    std::vector<Reply> replies;
    if (vyn_error_t failed = run_all(commands,
                                     {&entry.entry, &entry.tags, &entry.tagged, &entry.value,
                                      &entry.value, &entry.expiring, &entry.expiring},
                                     replies, detail)) {
        return failed;
    }
    const redisReply *fields = replies[0].get();
    if (is_null(element(fields, 0))) {
        return VYN_ALIAS_NOT_FOUND;
    }
    metadata = vyn_entry_metadata_t{};
    alias_id(alias, metadata.id);
    metadata.entry_type = static_cast<int32_t>(int_or_zero(element(fields, 0)));
    metadata.creation_ms = int_or_zero(element(fields, 1));
    metadata.modification_ms = int_or_zero(element(fields, 2));
    int64_t expiry = int_or_zero(element(fields, 3));
    if (metadata.entry_type == VYN_ENTRY_BLOB) {
        // Read apart from the hash: a write between the reads shows its
        // own time and size, and one that moved the content its new key.
        const int k = expiry == 0 ? 0 : 1;
        const int other = 1 - k;
        // An empty key means the content moved in the meantime, so the other one is taken. With an
        // expiry, k is 1; if answer 6 is 0, `at` becomes 0 and answers 3 and 4 are used.
        const int at = replies[4 + 2 * k]->integer == 0 ? other : k;
        const long long stored = replies[4 + 2 * at]->integer;
        if (stored == 0) {
            return VYN_ALIAS_NOT_FOUND; // removed between the reads
        }
        if (stored < static_cast<long long>(kStampSize)) {
            detail = no_content(at == 0 ? entry.value : entry.expiring);
            return VYN_PROTOCOL_ERROR;
        }
        // The stored length includes the stamp: 13 bytes are a blob of 5.
        metadata.content_size = static_cast<uint64_t>(stored) - kStampSize;
        // Replaces the hash's field m, because an update by plain SET writes only the content key
        // and never touches the hash.
        metadata.modification_ms = stamp_of(reply_text(replies[3 + 2 * at].get()));
    } else if (metadata.entry_type == VYN_ENTRY_INTEGER) {
        // The size of the value as callers see it, not of the decimal text that is stored.
        metadata.content_size = sizeof(int64_t);
    }
    if (expiry != 0) {
        // Splits milliseconds into seconds and nanoseconds: 1500 gives 1 second and 500000000
        // nanoseconds. Both parts stay zero for an entry without expiry.
        metadata.expiry.seconds = expiry / 1000;
        metadata.expiry.nanoseconds = expiry % 1000 * 1000000;
    }
    std::vector<std::string> confirmed;
    if (vyn_error_t failed = confirmed_tags(pairs_of(replies[1].get()), confirmed, detail)) {
        return failed;
    }
    // Taken before the next call, which clears and refills `confirmed`. The count is capped, as
    // the field has just 32 bits.
    metadata.tag_count = static_cast<uint32_t>(
        std::min<std::size_t>(confirmed.size(), std::numeric_limits<uint32_t>::max()));
    // The alias is looked at as a tag here, with its own field n as the incarnation. An entry that
    // tags nothing has no candidates, so this costs no further round.
    if (vyn_error_t failed = confirmed_carriers(alias, std::string(reply_text(element(fields, 4))),
                                                texts_of(replies[2].get()), confirmed, detail)) {
        return failed;
    }
    metadata.tagged_count = confirmed.size();
    return VYN_SUCCESS;
}

namespace {

// A batch's writes go to a node in calls of at most this many records: a
// call runs alone on its node, so none holds it long.
constexpr std::size_t kRecordsPerCall = 256;
// What vyn_batch answers for a record of a slot the node does not serve.
constexpr long long kNotHere = 12;

// The returned view points into `owned`. The caller has to reserve room beforehand, because a
// vector that grows moves its strings and leaves earlier views dangling. Zero needs no string and
// takes no place there.
std::string_view expiry_text(int64_t expiry_ms, std::vector<std::string> &owned) {
    if (expiry_ms == 0) {
        return "0";
    }
    owned.push_back(text_of(expiry_ms));
    return owned.back();
}

// One record's own function call, for the records a batch call could not
// carry out where it was sent.
void record_call(Command &command, const vyn_operation_t &op, const std::string &escaped,
                 std::vector<std::string> &owned) {
    // Remembers where this record's five keys begin, since `owned` already holds those of earlier
    // records. The keys must come first, as the caller routes the call by the first string added.
    std::size_t first = owned.size();
    owned.push_back(key_with("vyn:e:", escaped));
    owned.push_back(key_with("vyn:g:", escaped));
    owned.push_back(key_with("vyn:r:", escaped));
    owned.push_back(key_with("vyn:v:", escaped));
    owned.push_back(key_with("vyn:w:", escaped));
    // The common start of each call: the five keys in the order call_function uses, then the type.
    // The cases below add arguments in the order of the matching single-blob methods.
    auto fcall = [&](const char *function) {
        command << "FCALL" << function << "5" << owned[first] << owned[first + 1]
                << owned[first + 2] << owned[first + 3] << owned[first + 4] << kBlob;
    };
    switch (op.kind) {
    case VYN_OP_BLOB_PUT:
    case VYN_OP_BLOB_UPDATE:
        fcall(op.kind == VYN_OP_BLOB_PUT ? "vyn_put" : "vyn_update");
        command << bytes_view(op.op.write.content_bytes, op.op.write.content_length)
                << expiry_text(op.op.write.expiry_ms, owned);
        break;
    case VYN_OP_BLOB_CAS:
        fcall("vyn_compare_and_swap");
        command << bytes_view(op.op.read.content_bytes, op.op.read.content_length)
                << bytes_view(op.op.read.u.cas.comparand_bytes, op.op.read.u.cas.comparand_length)
                << expiry_text(op.op.read.u.cas.expiry_ms, owned);
        break;
    case VYN_OP_BLOB_GET_AND_UPDATE:
        fcall("vyn_get_and_update");
        command << bytes_view(op.op.read.content_bytes, op.op.read.content_length)
                << expiry_text(op.op.read.u.expiry_ms, owned);
        break;
    }
}

// The record's part of a vyn_batch call.
void batch_record(Command &command, const vyn_operation_t &op, const std::string &escaped,
                  std::vector<std::string> &owned) {
    // A record is a letter, the escaped alias, the content, for a swap also the comparand, and the
    // expiry. Records thus take four or five words, and the letter tells which. No key is sent:
    // only the escaped alias is.
    switch (op.kind) {
    case VYN_OP_BLOB_PUT:
    case VYN_OP_BLOB_UPDATE:
        command << (op.kind == VYN_OP_BLOB_PUT ? "p" : "u") << escaped
                << bytes_view(op.op.write.content_bytes, op.op.write.content_length)
                << expiry_text(op.op.write.expiry_ms, owned);
        break;
    case VYN_OP_BLOB_CAS:
        command << "c" << escaped << bytes_view(op.op.read.content_bytes, op.op.read.content_length)
                << bytes_view(op.op.read.u.cas.comparand_bytes, op.op.read.u.cas.comparand_length)
                << expiry_text(op.op.read.u.cas.expiry_ms, owned);
        break;
    case VYN_OP_BLOB_GET_AND_UPDATE:
        command << "g" << escaped << bytes_view(op.op.read.content_bytes, op.op.read.content_length)
                << expiry_text(op.op.read.u.expiry_ms, owned);
        break;
    }
}

// A write record's code from its function's answer, and the content it
// hands back.
vyn_error_t settle_write(vyn_operation_t &op, const redisReply *answer, Arena &contents) {
    // Filled by function_code and then dropped, as a record of a batch has room for a code but not
    // for a reason.
    std::string detail;
    vyn_error_t code = function_code(answer, detail);
    // The same two cases in which the single-blob methods copy content: the old one after a
    // get-and-update, the present one after a failed swap. Otherwise the returned fields are left
    // alone.
    bool hands_back = (op.kind == VYN_OP_BLOB_GET_AND_UPDATE && code == VYN_SUCCESS) ||
                      (op.kind == VYN_OP_BLOB_CAS && code == VYN_UNMATCHED_CONTENT);
    if (hands_back) {
        std::string_view value = second_text(answer);
        // The arena keeps the bytes for the caller, as the reply they lie in is freed at the end
        // of the batch.
        op.op.read.returned_bytes = contents.copy(value.data(), value.size());
        op.op.read.returned_length = value.size();
    }
    return code;
}

// A read record's content from the stamped content its key held.
void settle_read(vyn_operation_t &op, const redisReply *answer, Arena &contents) {
    // On success the result code is not written, since a record gets here only with VYN_SUCCESS
    // still in it.
    std::string_view text;
    if (!stamped_content(reply_text(answer), text)) {
        op.result_code = VYN_PROTOCOL_ERROR;
        return;
    }
    op.op.read.returned_bytes = contents.copy(text.data(), text.size());
    op.op.read.returned_length = text.size();
}

// The number lies just beyond the codes in kFunctionCodes, so this has to be asked before
// settle_write, which would make a protocol error of it.
bool is_not_here(const redisReply *answer) {
    return answer != nullptr && answer->type == REDIS_REPLY_INTEGER && answer->integer == kNotHere;
}

// What other records of the batch share a record's alias: one after it,
// or any. A table of record numbers by the alias's hash, nothing
// allocated per record.
constexpr uint8_t kAliasLater = 1;
// Bits, not steps: a record with a later one of its alias carries both, and the last record of a
// shared alias carries this one only.
constexpr uint8_t kAliasShared = 2;

std::vector<uint8_t> shared_aliases(const vyn_operation_t *operations, uint64_t count) {
    std::vector<uint8_t> shared(count, 0);
    // Grows to a power of two of at least twice the record count, 256 for 100 records. The mask
    // below needs the power of two, and a table at most half full makes sure that each probe ends
    // at a free place.
    std::size_t size = 16;
    while (size < 2 * count) {
        size <<= 1;
    }
    std::vector<uint64_t> seen(size, 0); // the last record of an alias, + 1; 0: free
    // Runs backwards, so the first record met for an alias is its last. For an alias in records 1,
    // 4 and 7, the table keeps 7; records 4 and 1 then find it and are marked as having a later
    // one, and 7 as shared.
    for (uint64_t n = count; n-- > 0;) {
        // Records that failed their check are never sent, so they cannot get in another's way.
        if (operations[n].result_code != VYN_SUCCESS) {
            continue;
        }
        const std::string_view alias(operations[n].alias);
        std::size_t at = std::hash<std::string_view>{}(alias) & (size - 1);
        // Probes on past places taken by other aliases with the same hash, and stops at this alias
        // or at a free place.
        while (seen[at] != 0 && alias != operations[seen[at] - 1].alias) {
            at = (at + 1) & (size - 1);
        }
        if (seen[at] != 0) {
            shared[n] = kAliasLater | kAliasShared;
            shared[seen[at] - 1] |= kAliasShared;
        } else {
            seen[at] = n + 1;
        }
    }
    return shared;
}

// How a batch record is sent. A record whose first answer leaves it to a
// second round (a read that finds no blob without expiry, an update whose
// SET finds none) runs after the batch's other records; so one with a
// later record of its alias is sent whole the first time instead: a read
// of both content keys, a write in a call. An update without expiry that
// no other record of its alias meets goes ahead of all (`plain`), its SET
// formatted straight into its node's pipeline; `done` once answered.

std::vector<Sent> plan_batch(const vyn_operation_t *operations, uint64_t count,
                             std::string &stamps) {
    std::vector<Sent> plan(count, Sent::read);
    bool writes = false;
    // The bytes that `stamps` will need. Each change of a record away from Sent::set must take its
    // share off again, or the reservation no longer matches.
    std::size_t size = 0;
    for (uint64_t n = 0; n < count; ++n) {
        const vyn_operation_t &op = operations[n];
        if (op.result_code != VYN_SUCCESS || op.kind == VYN_OP_BLOB_GET) {
            continue;
        }
        writes = true;
        // The choice for any write unless it is an update without expiry, which a plain SET can
        // carry out.
        plan[n] = Sent::call;
        if (op.kind == VYN_OP_BLOB_UPDATE && op.op.write.expiry_ms == 0) {
            plan[n] = Sent::set;
            size += kStampSize + op.op.write.content_length;
        }
    }
    if (writes) {
        // Reads alone leave nothing to see in another order.
        const std::vector<uint8_t> shared = shared_aliases(operations, count);
        for (uint64_t n = 0; n < count; ++n) {
            // Two updates without expiry of one alias show the rule: the first has a later record
            // and becomes a call, the second keeps its SET. If the first were a SET that found no
            // key, its repeat at the end would overwrite the second.
            if (shared[n] & kAliasLater) {
                if (plan[n] == Sent::set) {
                    size -= kStampSize + operations[n].op.write.content_length;
                }
                plan[n] = plan[n] == Sent::read  ? Sent::read_both
                          : plan[n] == Sent::set ? Sent::call
                                                 : plan[n];
            } else if (plan[n] == Sent::set && !(shared[n] & kAliasShared)) {
                plan[n] = Sent::plain; // its stamp goes straight into the pipeline
                size -= kStampSize + operations[n].op.write.content_length;
            }
        }
    }
    // Room for all first: the commands point into it.
    stamps.reserve(size);
    // One time serves all SETs of the batch, and the clock is not read when there are none.
    const int64_t now = size == 0 ? 0 : now_ms();
    for (uint64_t n = 0; n < count; ++n) {
        // Appended in the records' order, which run_batch follows to cut the string into pieces
        // again.
        if (plan[n] == Sent::set) {
            const vyn_operation_t &op = operations[n];
            append_stamped(stamps, now,
                           bytes_view(op.op.write.content_bytes, op.op.write.content_length));
        }
    }
    return plan;
}

} // namespace

void RedisEngine::run_plain_updates(vyn_operation_t *operations, uint64_t count,
                                    std::vector<Sent> &plan, std::vector<std::string> &restamped,
                                    std::vector<uint64_t> &again) {
    const int64_t now = now_ms();
    const std::array<char, kStampSize> stamp = stamp_of_time(now);
    auto content_of = [&](uint64_t n) {
        return bytes_view(operations[n].op.write.content_bytes,
                          operations[n].op.write.content_length);
    };
    // Whatever cannot go this way goes as a SET of the general path, which
    // waits for a cluster that is not ready, follows redirects and retries.
    auto general = [&](uint64_t n) {
        // A plain record has no part in `stamps`, so its stamped content is made here. run_batch
        // recognises it by its non-empty string, which the eight bytes of the stamp ensure even
        // for an empty blob.
        plan[n] = Sent::set;
        if (restamped.empty()) {
            restamped.resize(count);
        }
        append_stamped(restamped[n], now, content_of(n));
    };
    std::string why;
    // A failed set-up is not reported here. With no node known, the records take the general path,
    // where route() tries again and gives them the failure.
    const bool ready = ensure_ready(why) == VYN_SUCCESS;
    const bool cluster = topology_.is_cluster();
    // A server that is no cluster serves every slot, so slot 0 finds it and no key needs hashing.
    RedisNode *const server = ready && !cluster ? topology_.node_of_slot(0) : nullptr;
    std::vector<NodeExchange> exchanges;
    std::vector<std::vector<uint64_t>> records; // of each exchange, in its order
    std::string key;
    for (uint64_t n = 0; n < count; ++n) {
        if (plan[n] != Sent::plain) {
            continue;
        }
        key.assign("vyn:v:{");
        append_escaped(key, operations[n].alias);
        key += '}';
        RedisNode *node = ready && cluster ? topology_.node_of_slot(key_slot(key)) : server;
        if (node == nullptr) {
            general(n);
            continue;
        }
        // Finds the exchange of this node, or opens one. `records` grows along with `exchanges`,
        // so that the same index e serves both.
        std::size_t e = 0;
        while (e < exchanges.size() && exchanges[e].node != node) {
            ++e;
        }
        if (e == exchanges.size()) {
            exchanges.emplace_back().node = node;
            // Takes a pooled buffer for the formatted commands. It goes back under the same index
            // after the exchange.
            exchanges.back().formatted.swap(pooled_wire(e));
            records.emplace_back().reserve(count);
        }
        // Stamp and content are given as two parts of one value, which saves building a stamped
        // copy of the content first.
        append_command(
            exchanges[e].formatted,
            {"SET", key, {std::string_view(stamp.data(), kStampSize), content_of(n)}, "XX"});
        ++exchanges[e].formatted_count;
        records[e].push_back(n);
    }
    if (exchanges.empty()) {
        return;
    }
    exchange_all_watched(exchanges);
    for (std::size_t e = 0; e < exchanges.size(); ++e) {
        return_pooled_wire(exchanges[e].formatted);
        exchanges[e].formatted.swap(pooled_wire(e));
    }
    for (std::size_t e = 0; e < exchanges.size(); ++e) {
        const NodeExchange &exchange = exchanges[e];
        // The k-th answer belongs to the k-th record written for that node. There may be fewer
        // answers than records when the connection broke off, and the records beyond them are
        // settled by whether anything was sent.
        for (std::size_t k = 0; k < records[e].size(); ++k) {
            const uint64_t n = records[e][k];
            if (k < exchange.plain.size()) {
                switch (exchange.plain[k].kind) {
                case PlainAnswer::status:
                    plan[n] = Sent::done;
                    break;
                case PlainAnswer::null: // no blob without expiry: nothing written
                    plan[n] = Sent::done;
                    // The function call that follows finds out whether the blob has an expiry, is
                    // of another type or is missing. The record is `done` for the general path, so
                    // only `again` still carries it.
                    again.push_back(n);
                    break;
                case PlainAnswer::error: // refused, redirected, or told to wait: nothing ran
                    general(n);
                    break;
                }
            } else if (!exchange.failure.sent) {
                general(n); // nothing reached the node
            } else {
                // Not sent a second time: if the first one did run, a repeat could overwrite what
                // another client has written since. The record reports the failure instead.
                plan[n] = Sent::done; // it may have run
                operations[n].result_code = exchange.failure.code;
            }
        }
    }
}

void RedisEngine::run_batch(vyn_operation_t *operations, uint64_t count, Arena &contents,
                            BatchOutcome &outcome) {
    // Reads are plain GETs, an MGET where several keys of one slot come in
    // a row (all keys, on one server); most updates are plain SETs of their
    // own; other writes in a row are vyn_batch calls of up to
    // kRecordsPerCall records. Each node gets its commands in the records'
    // order, so a record sees what the ones before it wrote (but for a
    // write sent again after its slot moved, or after a SET found no blob
    // without expiry, which runs last).
    // A piece's records are a chain through `next`, in their order.
    struct Piece {
        // A piece becomes one command. Pieces with Sent::set or Sent::read_both hold a single
        // record; calls and reads may hold several.
        Sent kind = Sent::read;
        RedisNode *node = nullptr;
        int slot = 0;
        uint64_t first = 0;
        uint64_t last = 0;
        std::size_t size = 0;
    };
    for (uint64_t n = 0; n < count; ++n) {
        // A record that fails keeps this code and is passed over in each step below, without
        // stopping the others.
        operations[n].result_code = check_batch_record(operations[n]);
    }
    std::string stamps;
    std::vector<Sent> plan = plan_batch(operations, count, stamps);
    std::vector<uint64_t> again;        // writes to send again, each in a call of its own
    std::vector<std::string> restamped; // of plain SETs left to the general path
    run_plain_updates(operations, count, plan, restamped, again);
    bool left = false;
    // Looks for one record still to be sent. If there is none, the vectors below stay empty and
    // the loops over them do nothing.
    for (uint64_t n = 0; n < count && !left; ++n) {
        left = operations[n].result_code == VYN_SUCCESS && plan[n] != Sent::done;
    }
    // What the general path sends: nothing more when plain SETs did it all.
    const uint64_t sized = left ? count : 0;
    std::vector<std::string_view> stamped(sized);
    // `at` walks through `stamps` in the order plan_batch wrote it. Contents of 5 and 3 bytes give
    // the ranges 0 to 13 and 13 to 24. Restamped records were never in that string and so must not
    // move `at`.
    for (uint64_t n = 0, at = 0; n < sized; ++n) {
        if (plan[n] == Sent::set) {
            if (!restamped.empty() && !restamped[n].empty()) {
                stamped[n] = restamped[n];
                continue;
            }
            std::size_t size = kStampSize + operations[n].op.write.content_length;
            stamped[n] = std::string_view(stamps).substr(at, size);
            at += size;
        }
    }
    std::vector<Piece> pieces;
    std::vector<uint64_t> next(sized);
    std::vector<std::pair<RedisNode *, std::size_t>> open; // each node's last piece
    std::vector<std::string> escaped(sized);               // of the records sent in calls
    std::vector<std::string> content_keys(sized);
    std::vector<std::string> expiring_keys(sized); // of the reads of both content keys
    const bool cluster = topology_.is_cluster();
    RedisNode *const server = cluster ? nullptr : topology_.node_of_slot(0);
    for (uint64_t n = 0; n < sized; ++n) {
        vyn_operation_t &op = operations[n];
        if (op.result_code != VYN_SUCCESS || plan[n] == Sent::done) {
            continue;
        }
        // The vectors of keys and escaped aliases have their full size from the start, so the
        // commands may point at their elements.
        const std::string &key = content_keys[n] = key_of_alias("vyn:v:", op.alias);
        const Sent kind = plan[n];
        if (kind == Sent::read_both) {
            expiring_keys[n] = key_of_alias("vyn:w:", op.alias);
        }
        if (kind == Sent::call) {
            escaped[n] = escape_alias(op.alias);
        }
        // On a single server each key counts as slot 0, which lets any reads in a row join one
        // MGET.
        int slot = cluster ? key_slot(key) : 0;
        // The node found here only groups the records. When the command is sent, route() goes by
        // its key.
        RedisNode *node = cluster ? topology_.node_of_slot(slot) : server;
        std::size_t o = 0;
        while (o < open.size() && open[o].first != node) {
            ++o;
        }
        if (o == open.size()) {
            open.emplace_back(node, pieces.size());
            pieces.push_back(Piece{kind, node, slot, n, n, 0});
        }
        Piece *piece = &pieces[open[o].second];
        // A call takes records up to its limit and a read those of the same slot. The other kinds
        // join only a piece that is still empty, which is the one just made for them. Reads of
        // slots 5, 5 and 9 on one node give an MGET of two and a GET.
        bool joins = piece->kind == kind && (kind == Sent::call   ? piece->size < kRecordsPerCall
                                             : kind == Sent::read ? piece->slot == slot
                                                                  : piece->size == 0);
        if (!joins) {
            // The node's earlier piece is closed for good. Joining it later would let a record
            // overtake those sent in between. `piece` is taken anew because push_back may move the
            // pieces.
            open[o].second = pieces.size();
            pieces.push_back(Piece{kind, node, slot, n, n, 0});
            piece = &pieces.back();
        }
        // For the first record of a piece this links the record to itself, which does no harm:
        // records_of counts by size and does not look for an end.
        next[piece->last] = n;
        piece->last = n;
        ++piece->size;
    }
    // The records of a piece, in order.
    auto records_of = [&next](const Piece &piece, auto &&visit) {
        uint64_t n = piece.first;
        for (std::size_t k = 0; k < piece.size; ++k, n = next[n]) {
            visit(k, n);
        }
    };
    // Expiries the commands point at: room for all of them first, so that
    // no pointer into it moves.
    std::vector<std::string> owned;
    // A record has one expiry at most, so `count` strings are enough.
    owned.reserve(count);
    std::vector<Command> commands(pieces.size());
    std::vector<const std::string *> keys;
    std::vector<bool> writes;
    for (std::size_t p = 0; p < pieces.size(); ++p) {
        Command &command = commands[p];
        const Piece &piece = pieces[p];
        if (piece.kind == Sent::set) {
            command << "SET" << content_keys[piece.first] << stamped[piece.first] << "XX";
        } else if (piece.kind == Sent::read_both) {
            command << "MGET" << content_keys[piece.first] << expiring_keys[piece.first];
        } else if (piece.kind == Sent::call) {
            // Names no keys, so records of different slots of the node can share the call. The
            // function answers 12 for a record whose slot the node does not serve.
            command << "FCALL"
                    << "vyn_batch"
                    << "0";
            records_of(piece, [&](std::size_t, uint64_t n) {
                batch_record(command, operations[n], escaped[n], owned);
            });
        } else {
            command << (piece.size == 1 ? "GET" : "MGET");
            records_of(piece, [&](std::size_t, uint64_t n) { command << content_keys[n]; });
        }
        // Any key of the node's decides where the command goes.
        keys.push_back(&content_keys[piece.first]);
        writes.push_back(piece.kind == Sent::set || piece.kind == Sent::call);
    }
    std::vector<Routed> items;
    run_routed(commands, keys, items, &writes);

    // The answers. Writes that did not run where their call went, and
    // updates whose SET found no blob without expiry, go again, each in a
    // call of its own that follows its slot; reads that found no content
    // look for it in the key of blobs with expiry, and learn why there is
    // none, in a second round, together.
    bool reload = false;
    std::vector<uint64_t> missed;
    std::vector<uint64_t> missed_both;
    for (std::size_t p = 0; p < pieces.size(); ++p) {
        const Piece &piece = pieces[p];
        std::string detail;
        vyn_error_t code = outcome_of(items[p], detail);
        const redisReply *reply = items[p].reply.get();
        if (piece.kind == Sent::set) {
            if (code != VYN_SUCCESS) {
                operations[piece.first].result_code = code;
            } else if (is_null(reply)) {
                again.push_back(piece.first); // nothing written
            }
            continue;
        }
        if (piece.kind == Sent::call && code != VYN_SUCCESS && lost_functions(reply)) {
            // Nothing ran: the functions are loaded again and the records sent.
            reload = true;
            records_of(piece, [&](std::size_t, uint64_t n) { again.push_back(n); });
            continue;
        }
        if (piece.kind == Sent::read_both) {
            vyn_operation_t &op = operations[piece.first];
            if (code == VYN_SUCCESS && (reply->type != REDIS_REPLY_ARRAY || reply->elements != 2)) {
                code = VYN_PROTOCOL_ERROR;
            }
            if (code != VYN_SUCCESS) {
                op.result_code = code;
            } else if (!is_null(reply->element[0]) || !is_null(reply->element[1])) {
                settle_read(op, reply->element[is_null(reply->element[0]) ? 1 : 0], contents);
            } else {
                missed_both.push_back(piece.first);
            }
            continue;
        }
        // A vyn_batch call answers with an array even for one record, while a GET answers with the
        // bare content.
        bool several = piece.kind == Sent::call || piece.size > 1;
        // The number of answers is checked before they are used by index, since the k-th one is
        // taken as that of the k-th record.
        if (code == VYN_SUCCESS && several &&
            (reply->type != REDIS_REPLY_ARRAY || reply->elements != piece.size)) {
            code = VYN_PROTOCOL_ERROR;
        }
        records_of(piece, [&](std::size_t k, uint64_t n) {
            vyn_operation_t &op = operations[n];
            const redisReply *answer = several && code == VYN_SUCCESS ? reply->element[k] : reply;
            // A command that failed as a whole gives its code to each of its records.
            if (code != VYN_SUCCESS) {
                op.result_code = code;
            } else if (piece.kind == Sent::call) {
                if (is_not_here(answer)) {
                    again.push_back(n);
                } else if (std::string_view error = reply_error(answer); !error.empty()) {
                    op.result_code = refusal(error, items[p].node->name(), detail);
                } else {
                    op.result_code = settle_write(op, answer, contents);
                }
            } else if (is_null(answer)) {
                missed.push_back(n);
            } else {
                settle_read(op, answer, contents);
            }
        });
    }
    // Each record again in a call of its own. Functions the node lost run
    // nothing, so the records that met that go once more after loading.
    for (int round = 0; !again.empty() && round < 2; ++round) {
        std::string reason;
        vyn_error_t failed = reload ? load_functions_everywhere(reason) : VYN_SUCCESS;
        reload = false;
        std::vector<Command> single(failed == VYN_SUCCESS ? again.size() : 0);
        std::vector<const std::string *> single_keys;
        std::vector<std::string> single_owned;
        // record_call keeps views and the routing pointers refer to these strings, so the vector
        // must not grow beyond what is reserved.
        single_owned.reserve(again.size() * 6); // five keys and an expiry each
        for (std::size_t k = 0; k < single.size(); ++k) {
            // The entry hash, the first key of each call, routes it.
            std::size_t first = single_owned.size();
            record_call(single[k], operations[again[k]], escape_alias(operations[again[k]].alias),
                        single_owned);
            single_keys.push_back(&single_owned[first]);
        }
        std::vector<Routed> answers;
        std::vector<bool> single_writes(single.size(), true);
        run_routed(single, single_keys, answers, &single_writes);
        std::vector<uint64_t> unloaded;
        for (std::size_t k = 0; k < again.size(); ++k) {
            vyn_operation_t &op = operations[again[k]];
            std::string detail;
            vyn_error_t code = failed;
            if (code == VYN_SUCCESS) {
                code = outcome_of(answers[k], detail);
            }
            if (code != VYN_SUCCESS && round == 0 && lost_functions(answers[k].reply.get())) {
                unloaded.push_back(again[k]);
                continue;
            }
            op.result_code =
                code == VYN_SUCCESS ? settle_write(op, answers[k].reply.get(), contents) : code;
        }
        reload = !unloaded.empty();
        again = std::move(unloaded);
    }
    // Per miss: the content of a blob with expiry, unless read already,
    // and the entry's type.
    missed.insert(missed.end(), missed_both.begin(), missed_both.end());
    std::vector<std::string> second_keys;
    second_keys.reserve(2 * missed.size());
    std::vector<Command> second(2 * missed.size() - missed_both.size());
    std::vector<const std::string *> second_of;
    // Where each miss finds its first answer. With three misses, one of them of both keys, there
    // are five commands and the positions are 0, 2 and 4.
    std::vector<std::size_t> first_answer(missed.size());
    for (std::size_t m = 0; m < missed.size(); ++m) {
        const std::string_view alias = operations[missed[m]].alias;
        first_answer[m] = second_of.size();
        if (m < missed.size() - missed_both.size()) {
            second_keys.push_back(key_of_alias("vyn:w:", alias));
            second[second_of.size()] << "GET" << second_keys.back();
            second_of.push_back(&second_keys.back());
        }
        second_keys.push_back(key_of_alias("vyn:e:", alias));
        second[second_of.size()] << "HGET" << second_keys.back() << "t";
        second_of.push_back(&second_keys.back());
    }
    std::vector<Routed> answers;
    run_routed(second, second_of, answers);
    for (std::size_t m = 0; m < missed.size(); ++m) {
        vyn_operation_t &op = operations[missed[m]];
        std::size_t at = first_answer[m];
        std::string detail;
        vyn_error_t code = outcome_of(answers[at], detail);
        if (m < missed.size() - missed_both.size()) {
            // The blob has an expiry, and its content settles the record; the answer on the type
            // that was asked along with it is not needed.
            if (code == VYN_SUCCESS && !is_null(answers[at].reply.get())) {
                settle_read(op, answers[at].reply.get(), contents);
                continue;
            }
            if (code == VYN_SUCCESS) {
                // Moves on to the type, which comes right after the content's answer. For a read
                // of both keys `at` already points there.
                code = outcome_of(answers[++at], detail);
            }
        }
        op.result_code = code == VYN_SUCCESS ? without_blob(answers[at].reply.get()) : code;
    }
    // Counted only now, when no later round can change a code, and in the order of the records.
    for (uint64_t n = 0; n < count; ++n) {
        count_batch_record(outcome, n, operations[n].result_code);
    }
}

namespace {

// With vyn:b:, where blob contents lay before they carried their time.
constexpr std::string_view kLayoutKeys = "vyn:[egrvwbkicd]:*";

// Each page of the layout's keys on a node, until `visit` fails.
template <typename Visit>
vyn_error_t scan_layout(RedisNode &node, std::string &detail, Visit &&visit) {
    // SCAN starts at cursor 0 and is done when the node returns 0 again. Until then a page may be
    // empty, and a key may come up more than once, so `visit` has to put up with both.
    std::string cursor = "0";
    do {
        Command scan;
        scan << "SCAN" << cursor << "MATCH" << kLayoutKeys << "COUNT"
             << "1000";
        Failure failure;
        Reply reply = node.call(scan, failure);
        if (!reply) {
            detail = std::move(failure.reason);
            return failure.code;
        }
        if (std::string_view error = reply_error(reply.get()); !error.empty()) {
            return refusal(error, node.name(), detail);
        }
        // Copied, because the text belongs to the reply, which is gone before the next round.
        cursor = std::string(reply_text(element(reply.get(), 0)));
        if (vyn_error_t failed = visit(texts_of(element(reply.get(), 1)))) {
            return failed;
        }
    } while (cursor != "0");
    return VYN_SUCCESS;
}

} // namespace

vyn_error_t RedisEngine::check_purge_rights(std::string &detail) {
    const char kNot[] = "the user's rights do not allow removing every entry, so none was removed";
    // Tests each primary twice: with made-up keys of each kind, then with the keys it really
    // holds. The kinds listed below are the letters of kLayoutKeys, so a new kind of key belongs
    // in both places.
    for (RedisNode *node : topology_.primaries()) {
        auto may_remove = [&](const std::vector<std::string> &keys) -> vyn_error_t {
            Command ask;
            ask << "FCALL"
                << "vyn_may_remove"
                << "0";
            // The keys go as plain arguments after a key count of 0, so a page may hold keys of
            // many slots.
            for (const std::string &key : keys) {
                ask << key;
            }
            Failure failure;
            Reply reply = node->call(ask, failure);
            if (!reply) {
                detail = std::move(failure.reason);
                return failure.code;
            }
            if (std::string_view error = reply_error(reply.get()); !error.empty()) {
                vyn_error_t code = refusal(error, node->name(), detail);
                if (code == VYN_ACCESS_DENIED) {
                    detail += "; " + std::string(kNot);
                }
                return code;
            }
            // Anything but the number 1 counts as a refusal, so an answer of unexpected shape
            // stops the purge rather than letting it go on.
            if (reply->type != REDIS_REPLY_INTEGER || reply->integer != 1) {
                detail = "node " + node->name() + ": " + kNot;
                return VYN_ACCESS_DENIED;
            }
            return VYN_SUCCESS;
        };
        // Keys of the empty alias, which no entry has: a user whose rights
        // cover only some aliases may not remove them.
        if (vyn_error_t refused =
                may_remove({"vyn:e:{}", "vyn:g:{}", "vyn:r:{}", "vyn:v:{}", "vyn:w:{}", "vyn:b:{}",
                            "vyn:k:{}", "vyn:i:{}", "vyn:c:{}", "vyn:d:{}"})) {
            return refused;
        }
        // Each page of real keys goes through the same question, and the first refusal ends the
        // scan.
        if (vyn_error_t refused = scan_layout(*node, detail, may_remove)) {
            return refused;
        }
    }
    return VYN_SUCCESS;
}

vyn_error_t RedisEngine::purge_all(std::string &detail) {
    // The primaries are used directly below, not by way of route(), so the set-up has to be
    // ensured here.
    if (vyn_error_t failed = ensure_ready(detail)) {
        return failed;
    }
    // Every primary is asked first, so that a refusal removes nothing.
    if (vyn_error_t refused = check_purge_rights(detail)) {
        return refused;
    }
    // Only the layout's keys, on every primary: a server shared with other
    // data keeps it. One UNLINK per key, since a cluster refuses keys of
    // several slots in one command.
    for (RedisNode *node : topology_.primaries()) {
        // Takes the page by value, as `keys` and the commands refer to its strings until run_all
        // returns. A failure ends the scan; pages handled before it stay removed. A key that SCAN
        // reports twice is no error, as UNLINK of a missing key just counts 0.
        vyn_error_t failed = scan_layout(*node, detail, [&](std::vector<std::string> found) {
            std::vector<Command> unlinks(found.size());
            std::vector<const std::string *> keys;
            for (std::size_t n = 0; n < found.size(); ++n) {
                unlinks[n] << "UNLINK" << found[n];
                keys.push_back(&found[n]);
            }
            std::vector<Reply> replies;
            // Goes by each key's slot instead of straight to `node`, so a key is still found if
            // its slot has moved since the scan.
            return run_all(unlinks, keys, replies, detail);
        });
        if (failed) {
            return failed;
        }
    }
    return VYN_SUCCESS;
}

// This and the next two methods hand over to functions outside the class, which get the engine
// itself to send their commands with.
vyn_error_t RedisEngine::query(std::string_view text, std::string &detail,
                               std::unique_ptr<ResultBlock> &result) {
    return redis_query(*this, text, detail, result);
}

vyn_error_t RedisEngine::series_column_types(std::vector<SeriesColumn> &columns,
                                             std::string &detail) {
    return redis_series_column_types(*this, columns, detail);
}

vyn_error_t RedisEngine::insert_series_rows(const std::vector<SeriesColumn> &columns,
                                            const std::vector<std::string> &tables,
                                            SeriesRows &rows, std::string &detail) {
    return redis_insert_series_rows(*this, columns, tables, rows, detail);
}

// The function's reason is dropped, since the caller gets only the code.
vyn_error_t RedisEngine::force_entry_type(const std::string &alias, int32_t type) {
    Reply reply;
    std::string detail;
    return call_function(keys_of(alias), "vyn_force_type", {text_of(type)}, reply, detail);
}

} // namespace vyn

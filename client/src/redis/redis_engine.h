// The engine of a networked cluster: the data is kept in Redis, so every
// process connected to it shares it, and it outlives them.
#ifndef VYN_REDIS_ENGINE_H
#define VYN_REDIS_ENGINE_H

#include "engine.h"
#include "redis_node.h"
#include "redis_topology.h"
#include "uri.h"

#include <atomic>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

namespace vyn {

// The keys of an entry. The alias, escaped so that it holds no
// brace, is the whole hash tag: every key of an entry is in its slot, and
// no alias can spell another entry's keys or a key of the layout's own.
struct EntryKeys {
    std::string entry;    // vyn:e:{A} hash: type, integer value, times, incarnation, expiry
    std::string tags;     // vyn:g:{A} hash: tag -> the tag's incarnation
    std::string tagged;   // vyn:r:{A} hash: alias -> 1, entries that may carry tag A
    std::string value;    // vyn:v:{A} string: a blob's modification time and content, no expiry
    std::string expiring; // vyn:w:{A} string: the same while the blob has an expiry
};
EntryKeys keys_of(const std::string &alias);
std::string escape_alias(std::string_view alias);
// The alias of one of those keys.
std::string alias_of_key(const std::string &key);

// The code of a routed command that got no reply, or an error reply; the
// reason in `detail`.
vyn_error_t outcome_of(Routed &item, std::string &detail);

// How a batch record is sent (see run_batch).
enum class Sent { read, read_both, set, plain, call, done };

class RedisEngine final : public Engine {
  public:
    // Connects through the first seed that answers, loads the server-side
    // functions when the server lacks this version of them, and learns
    // what the nodes are.
    static vyn_error_t open(const std::string &identity, const std::vector<Endpoint> &seeds,
                            const Link &link, std::shared_ptr<Engine> &engine, std::string &reason);

    RedisEngine(std::string identity, Timeouts timeouts,
                std::shared_ptr<const TlsTrust> tls = nullptr)
        : identity_(std::move(identity)), topology_(timeouts, std::move(tls)) {}

    const std::string &identity() const override { return identity_; }
    std::string description() const override;

    vyn_error_t remove(const std::string &alias, std::string &detail) override;
    vyn_error_t metadata(const std::string &alias, vyn_entry_metadata_t &metadata,
                         std::string &detail) override;
    vyn_error_t expire(const std::string &alias, int64_t expiry_ms, bool from_now,
                       std::string &detail) override;
    vyn_error_t blob_put(const std::string &alias, std::string_view content, int64_t expiry_ms,
                         std::string &detail) override;
    vyn_error_t blob_update(const std::string &alias, std::string_view content, int64_t expiry_ms,
                            std::string &detail) override;
    vyn_error_t blob_get(const std::string &alias, Bytes &content, std::string &detail) override;
    vyn_error_t blob_get_and_remove(const std::string &alias, Bytes &content,
                                    std::string &detail) override;
    vyn_error_t blob_get_and_update(const std::string &alias, std::string_view content,
                                    int64_t expiry_ms, Bytes &old_content,
                                    std::string &detail) override;
    vyn_error_t blob_compare_and_swap(const std::string &alias, std::string_view content,
                                      std::string_view comparand, int64_t expiry_ms, Bytes &current,
                                      std::string &detail) override;
    vyn_error_t blob_remove_if(const std::string &alias, std::string_view comparand,
                               std::string &detail) override;
    vyn_error_t int_put(const std::string &alias, int64_t value, int64_t expiry_ms,
                        std::string &detail) override;
    vyn_error_t int_update(const std::string &alias, int64_t value, int64_t expiry_ms,
                           std::string &detail) override;
    vyn_error_t int_get(const std::string &alias, int64_t &value, std::string &detail) override;
    vyn_error_t int_add(const std::string &alias, int64_t addend, int64_t &result,
                        std::string &detail) override;
    vyn_error_t attach_tags(const std::string &alias, const std::vector<std::string> &tags,
                            std::string &detail) override;
    vyn_error_t detach_tag(const std::string &alias, const std::string &tag,
                           std::string &detail) override;
    vyn_error_t has_tag(const std::string &alias, const std::string &tag,
                        std::string &detail) override;
    vyn_error_t tags_of(const std::string &alias, std::vector<std::string> &tags,
                        std::string &detail) override;
    vyn_error_t tagged_with(const std::string &tag, std::vector<std::string> &aliases,
                            std::string &detail) override;
    void run_batch(vyn_operation_t *operations, uint64_t count, Arena &contents,
                   BatchOutcome &outcome) override;
    vyn_error_t purge_all(std::string &detail) override;
    vyn_error_t query(std::string_view text, std::string &detail,
                      std::unique_ptr<ResultBlock> &result) override;
    vyn_error_t series_column_types(std::vector<SeriesColumn> &columns,
                                    std::string &detail) override;
    vyn_error_t insert_series_rows(const std::vector<SeriesColumn> &columns,
                                   const std::vector<std::string> &tables, SeriesRows &rows,
                                   std::string &detail) override;
    vyn_error_t force_entry_type(const std::string &alias, int32_t type) override;
    vyn_error_t set_credentials(std::shared_ptr<const Credentials> credentials, bool check,
                                std::string &detail) override;
    vyn_error_t check_public_key(std::string_view key, std::string &detail) override;
    void close() override;

    // One command per key, each sent to the node holding its key, all of a
    // node's in one exchange; each command's outcome in the commands'
    // order. `writes` marks the commands that are no plain reads (none
    // when null).
    void run_routed(std::vector<Command> &commands, const std::vector<const std::string *> &keys,
                    std::vector<Routed> &items, const std::vector<bool> *writes = nullptr);

    // The nodes holding slots now.
    std::vector<RedisNode *> primaries() const { return topology_.primaries(); }
    // Loads the server-side functions into every primary that lacks them.
    vyn_error_t load_functions_everywhere(std::string &reason);

  private:
    vyn_error_t run_one(const std::string &key, Command &command, Reply &reply, std::string &detail,
                        bool write = false);
    // run_keyed() that fails unless every command got a reply that is no error.
    vyn_error_t run_all(std::vector<Command> &commands,
                        const std::vector<const std::string *> &keys, std::vector<Reply> &replies,
                        std::string &detail);
    vyn_error_t read_typed(const std::string &alias, std::string_view kind, Reply &reply,
                           std::string_view &value, std::string &detail);
    vyn_error_t missing_blob(const std::string &alias, Reply &reply, std::string_view &value,
                             std::string &detail);
    // The tags of an entry's links (HGETALL of its tags) that are live
    // tags of the incarnation linked.
    vyn_error_t confirmed_tags(const std::vector<std::pair<std::string, std::string>> &links,
                               std::vector<std::string> &tags, std::string &detail);
    // The candidates of a tag's index that do carry that incarnation of it.
    vyn_error_t confirmed_carriers(const std::string &tag, const std::string &incarnation,
                                   const std::vector<std::string> &candidates,
                                   std::vector<std::string> &aliases, std::string &detail);
    // FCALL of a library function on an entry: its five keys, then `args`.
    vyn_error_t call_function(const EntryKeys &keys, const char *function,
                              std::initializer_list<std::string_view> args, Reply &reply,
                              std::string &detail);
    vyn_error_t call_function(const EntryKeys &keys, const char *function,
                              const std::vector<std::string_view> &args, Reply &reply,
                              std::string &detail);
    vyn_error_t call_function(const EntryKeys &keys, const char *function,
                              const std::string_view *args, std::size_t count, Reply &reply,
                              std::string &detail);
    vyn_error_t load_functions(RedisNode &node, std::string &reason);
    // Learns what the nodes are and loads the functions, once: at connect,
    // or, on a server that wants a login, once credentials let it.
    vyn_error_t ensure_ready(std::string &reason);
    vyn_error_t set_up_locked(std::string &reason);
    // topology_.route() once ready; otherwise every item fails with why not.
    void route(std::vector<Routed> &items);
    void route(Routed &item);
    // The batch's updates that go ahead of the rest as plain SETs (those
    // planned `plain`): each `done`, in `again` when the SET found no blob
    // without expiry, or left to the general path (`set`) with its stamped
    // content in `restamped` (as long as the batch, or empty).
    void run_plain_updates(vyn_operation_t *operations, uint64_t count, std::vector<Sent> &plan,
                           std::vector<std::string> &restamped, std::vector<uint64_t> &again);
    // Whether the user may remove every key of the layout, on every primary.
    vyn_error_t check_purge_rights(std::string &detail);

    const std::string identity_;
    mutable std::mutex setup_mutex_; // guards the setting up and description_
    std::atomic<bool> ready_{false};
    std::string description_;
    RedisNode *seed_ = nullptr; // the seed that answered
    std::size_t seed_count_ = 0;
    Topology topology_;
};

} // namespace vyn

#endif

// The engine of a cluster held in this process: fast, and private to it.
#ifndef VYN_EMBEDDED_ENGINE_H
#define VYN_EMBEDDED_ENGINE_H

#include "cluster.h"
#include "engine.h"

#include <memory>
#include <string>

namespace vyn {

// Owns one Cluster by value, so entries, tags and series last exactly as long as the engine does,
// and whoever holds a shared_ptr to the engine keeps them alive. Operations report through a
// vyn_error_t and write their results to reference parameters. A caller should go by the code
// before reading such a parameter, since the store functions behind entries leave it untouched on
// most refusals.
class EmbeddedEngine final : public Engine {
  public:
    explicit EmbeddedEngine(std::string identity) : cluster_(std::move(identity)) {}

    // Hands out the cluster itself, not a copy, so changes made through it are seen by every
    // holder of this engine. It is non-const because run_query and the write statements take a
    // Cluster &, even for a SELECT.
    Cluster &cluster() { return cluster_; }

    // The name is kept once, in the cluster. The result is a reference, so copy it if it has to
    // outlive the engine.
    const std::string &identity() const override { return cluster_.name(); }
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
    // In the store function of this name, `current` is filled on VYN_UNMATCHED_CONTENT and left
    // alone on success, so a caller can retry with the bytes it was given.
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
    // Returns no code, unlike the single calls: a batch can end differently for different
    // operations, so the caller has to look at `outcome`.
    void run_batch(vyn_operation_t *operations, uint64_t count, Arena &contents,
                   BatchOutcome &outcome) override;
    vyn_error_t purge_all(std::string &detail) override;
    // A null `result` is not a failure in itself: run_query leaves it null for statements that
    // return no rows, so test the code first.
    vyn_error_t query(std::string_view text, std::string &detail,
                      std::unique_ptr<ResultBlock> &result) override;
    vyn_error_t series_column_types(std::vector<SeriesColumn> &columns,
                                    std::string &detail) override;
    vyn_error_t insert_series_rows(const std::vector<SeriesColumn> &columns,
                                   const std::vector<std::string> &tables, SeriesRows &rows,
                                   std::string &detail) override;
    // Can leave an entry whose type says time series while its series pointer is null. That is why
    // check_series and run_create test the pointer as well as the type.
    vyn_error_t force_entry_type(const std::string &alias, int32_t type) override;

  private:
    // Declared as a plain member, so it is built from the identity in the constructor and
    // destroyed with the engine.
    Cluster cluster_;
};

// The embedded cluster of that name, made on first use and kept for the
// process, so its data outlives every handle connected to it.
std::shared_ptr<EmbeddedEngine> embedded_engine_for(const std::string &identity);

} // namespace vyn

#endif

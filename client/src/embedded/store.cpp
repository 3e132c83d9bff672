/*
 * Implements the operations on a cluster's entries as free functions that take no lock themselves:
 * the caller holds it and passes either a Store to change or const Entries to read. Writers go
 * through find_live or live_or_new, which clear away an expired entry they meet, while readers
 * merely treat it as absent. Three records have to agree: the entry map, the expiry index, and the
 * tag links, which are stored on both the tagged entry and the tag. Entries are therefore erased
 * through unlink_and_erase, and expiries changed through set_expiry. Time comes from store.now or
 * a `now` argument, so one call sees a single moment throughout.
 */
#include "store.h"
#include "query_parse.h"
#include "release.h"

#include <algorithm>
#include <cstring>
#include <limits>
#include <set>

namespace vyn {

namespace {

// Drops every tag link to or from the entry, and its place in the index.
void unlink(Store &store, Entries::iterator found) {
    // A reference to the key inside the map's own pair, so it is valid only until the entry is
    // erased.
    const std::string &alias = found->first;
    Entry &entry = found->second;
    for (const std::string &tag : entry.tags) {
        // A tag entry can carry itself as a tag. Skipping `found` keeps the loop from erasing out
        // of a set that belongs to the entry being walked.
        auto carrier = store.entries.find(tag);
        if (carrier != store.entries.end() && carrier != found) {
            carrier->second.tagged.erase(alias);
        }
    }
    // The same link from the other end: if blob "a" carries tag "t", then a.tags holds "t" and
    // t.tagged holds "a". Removing "t" has to clear it from a.tags.
    for (const std::string &tagged : entry.tagged) {
        auto carrier = store.entries.find(tagged);
        if (carrier != store.entries.end() && carrier != found) {
            carrier->second.tags.erase(alias);
        }
    }
    // Zero means no expiry, and such an entry has no pair in the index.
    if (entry.expiry_ms != 0) {
        store.expiries.erase({entry.expiry_ms, alias});
    }
}

// Unlinking comes first because it reads the alias and both tag sets from the entry that erase
// destroys.
void unlink_and_erase(Store &store, Entries::iterator found) {
    unlink(store, found);
    store.entries.erase(found);
}

// Resets the fields alone. Index pairs and links held by other entries are not touched, so an
// expired entry has to be unlinked before it is reused.
void make_fresh(Store &store, Entry &entry, int32_t type) {
    entry = Entry();
    entry.type = type;
    entry.creation_ms = store.now;
    entry.modification_ms = store.now;
}

// The live entry of that alias and type, or the code telling why there is none.
vyn_error_t find_typed(Store &store, const std::string &alias, int32_t type, Entry *&entry) {
    // `entry` is set even when the type turns out wrong, so callers go by the returned code and
    // not by the pointer.
    entry = find_live(store, alias);
    if (entry == nullptr) {
        return VYN_ALIAS_NOT_FOUND;
    }
    return entry->type == type ? VYN_SUCCESS : VYN_INCOMPATIBLE_TYPE;
}

// The reading twin: it works on const Entries and so leaves an expired entry in place.
vyn_error_t find_typed(const Entries &entries, const std::string &alias, int32_t type, int64_t now,
                       const Entry *&entry) {
    entry = find_live(entries, alias, now);
    if (entry == nullptr) {
        return VYN_ALIAS_NOT_FOUND;
    }
    return entry->type == type ? VYN_SUCCESS : VYN_INCOMPATIBLE_TYPE;
}

void write_content(Store &store, const std::string &alias, Entry &entry, std::string_view content,
                   int64_t expiry_ms) {
    if (entry.content.size() == content.size()) {
        // The common rewrite of a value of the same size: no reallocation
        // to consider, so skip assign()'s general path.
        if (!content.empty()) {
            // memmove, unlike memcpy, stays correct if `content` views the entry's own bytes.
            std::memmove(&entry.content[0], content.data(), content.size());
        }
    } else {
        entry.content.assign(content.data(), content.size());
    }
    entry.modification_ms = store.now;
    // The given expiry replaces the old one, so writing with 0 makes an expiring entry permanent.
    set_expiry(store, alias, entry, expiry_ms);
}

void write_integer(Store &store, const std::string &alias, Entry &entry, int64_t value,
                   int64_t expiry_ms) {
    entry.integer = value;
    entry.modification_ms = store.now;
    set_expiry(store, alias, entry, expiry_ms);
}

// Names in `names` whose entries are live, in the set's (sorted) order.
std::vector<std::string> live_names(const Entries &entries, const std::set<std::string> &names,
                                    int64_t now) {
    std::vector<std::string> live;
    live.reserve(names.size());
    for (const std::string &name : names) {
        // Readers cannot erase, so a set may still name entries that have expired but were not yet
        // reclaimed. They are filtered out here.
        if (find_live(entries, name, now) != nullptr) {
            live.push_back(name);
        }
    }
    return live;
}

// Why `entry`, found live or not, is no time series; an entry test
// control gave the series type has no rows and is none either.
vyn_error_t check_series(const Entry *entry, const std::string &alias, std::string &detail) {
    if (entry == nullptr) {
        detail = "table " + quote_text(alias);
        return VYN_ALIAS_NOT_FOUND;
    }
    if (entry->type != VYN_ENTRY_TIMESERIES || !entry->series) {
        detail = "entry " + quote_text(alias) + " is not a time series";
        return VYN_INCOMPATIBLE_TYPE;
    }
    return VYN_SUCCESS;
}

} // namespace

// The index is ordered by time first, so its first pair is the earliest and one comparison settles
// the question. An expiry equal to `now` is due: 5000 at now 5000 counts.
bool reclaim_due(const Expiries &expiries, int64_t now) {
    return !expiries.empty() && expiries.begin()->first <= now;
}

// Returns the number of entries erased, which can be less than the number of index pairs consumed.
std::size_t reclaim_expired(Store &store) {
    if (store.entries.empty()) {
        store.expiries.clear(); // what a purge left behind
        return 0;
    }
    std::size_t reclaimed = 0;
    while (reclaim_due(store.expiries, store.now)) {
        // Taking the pair out first guarantees progress even when it matches no entry, and keeps
        // its alias alive in the node while the entry is erased.
        auto due = store.expiries.extract(store.expiries.begin());
        auto found = store.entries.find(due.value().second);
        // A pair can be out of date. If "a" was purged and stored again with expiry 9000 while
        // {5000, "a"} remained, then at now 6000 that pair is dropped and the entry stays.
        if (found != store.entries.end() && found->second.expiry_ms == due.value().first) {
            unlink_and_erase(store, found);
            ++reclaimed;
        }
    }
    return reclaimed;
}

// The pointer survives later inserts, even when the map grows, because AliasMap never moves its
// pairs. It dies when this entry is erased.
Entry *find_live(Store &store, const std::string &alias) {
    auto found = store.entries.find(alias);
    if (found == store.entries.end()) {
        return nullptr;
    }
    // Erasing on sight means a writer that gets null can treat the alias as free, with no old
    // links or index pair behind it.
    if (expired(found->second, store.now)) {
        unlink_and_erase(store, found);
        return nullptr;
    }
    return &found->second;
}

// Safe to call under a shared lock, as it changes nothing.
const Entry *find_live(const Entries &entries, const std::string &alias, int64_t now) {
    auto found = entries.find(alias);
    if (found == entries.end() || expired(found->second, now)) {
        return nullptr;
    }
    return &found->second;
}

vyn_error_t find_series(Store &store, const std::string &alias, Entry *&entry,
                        std::string &detail) {
    entry = find_live(store, alias);
    return check_series(entry, alias, detail);
}

vyn_error_t find_series(const Entries &entries, const std::string &alias, int64_t now,
                        const Entry *&entry, std::string &detail) {
    entry = find_live(entries, alias, now);
    return check_series(entry, alias, detail);
}

// Precondition: the caller has found no live entry under this alias within the same locked call.
Entry &create_entry(Store &store, const std::string &alias, int32_t type) {
    bool made = false;
    Entry &entry = live_or_new(store, alias, type, made);
    if (!made) {
        make_fresh(store, entry, type); // not expected: callers checked the alias is free
    }
    return entry;
}

// `type` is applied only to a new entry. When `made` comes back false, the entry may be of another
// type, and the caller has to check.
Entry &live_or_new(Store &store, const std::string &alias, int32_t type, bool &made) {
    auto [found, inserted] = store.entries.try_emplace(alias);
    // An expired entry that is still in the map counts as new, so a put over it succeeds and an
    // update reports VYN_CREATED.
    made = inserted || expired(found->second, store.now);
    if (made) {
        if (!inserted) {
            unlink(store, found); // an expired entry gives its place up
        }
        make_fresh(store, found->second, type);
    }
    return found->second;
}

// Does nothing if the alias is absent, and does not ask whether the entry has expired.
void erase_entry(Store &store, const std::string &alias) {
    auto found = store.entries.find(alias);
    if (found != store.entries.end()) {
        unlink_and_erase(store, found);
    }
}

// Changes the field and the index together. Moving "a" from 5000 to 8000 erases {5000, "a"} and
// adds {8000, "a"}. Assigning expiry_ms directly would leave a pair that reclaim_expired ignores,
// and the entry would not be reclaimed on time.
void set_expiry(Store &store, const std::string &alias, Entry &entry, int64_t expiry_ms) {
    if (entry.expiry_ms == expiry_ms) {
        return;
    }
    if (entry.expiry_ms != 0) {
        store.expiries.erase({entry.expiry_ms, alias});
    }
    entry.expiry_ms = expiry_ms;
    if (expiry_ms != 0) {
        store.expiries.emplace(expiry_ms, alias);
    }
}

vyn_error_t remove_entry(Store &store, const std::string &alias) {
    // An expired entry is erased by this lookup and still reported as not found.
    if (find_live(store, alias) == nullptr) {
        return VYN_ALIAS_NOT_FOUND;
    }
    erase_entry(store, alias);
    return VYN_SUCCESS;
}

vyn_error_t blob_put(Store &store, const std::string &alias, std::string_view content,
                     int64_t expiry_ms) {
    // Checked before live_or_new, which may insert: refusing afterwards would leave an empty blob
    // behind.
    if (vyn_error_t refused = check_expiry(expiry_ms, store.now)) {
        return refused;
    }
    bool made = false;
    Entry &entry = live_or_new(store, alias, VYN_ENTRY_BLOB, made);
    // Any live entry blocks a put, whatever its type, and is left unchanged.
    if (!made) {
        return VYN_ALIAS_ALREADY_EXISTS;
    }
    write_content(store, alias, entry, content, expiry_ms);
    return VYN_SUCCESS;
}

vyn_error_t blob_update(Store &store, const std::string &alias, std::string_view content,
                        int64_t expiry_ms) {
    if (vyn_error_t refused = check_expiry(expiry_ms, store.now)) {
        return refused;
    }
    bool made = false;
    Entry &entry = live_or_new(store, alias, VYN_ENTRY_BLOB, made);
    if (!made && entry.type != VYN_ENTRY_BLOB) {
        return VYN_INCOMPATIBLE_TYPE;
    }
    write_content(store, alias, entry, content, expiry_ms);
    // Both codes mean the content was written. VYN_CREATED tells the caller there was no live
    // entry before.
    return made ? VYN_CREATED : VYN_SUCCESS;
}

vyn_error_t blob_get(const Entries &entries, const std::string &alias, int64_t now,
                     Bytes &content) {
    const Entry *entry = nullptr;
    if (vyn_error_t refused = find_typed(entries, alias, VYN_ENTRY_BLOB, now, entry)) {
        return refused;
    }
    copy_into(content, entry->content);
    return VYN_SUCCESS;
}

vyn_error_t blob_get_and_remove(Store &store, const std::string &alias, Bytes &content) {
    Entry *entry = nullptr;
    if (vyn_error_t refused = find_typed(store, alias, VYN_ENTRY_BLOB, entry)) {
        return refused;
    }
    // Copied before the erase, which destroys the content.
    copy_into(content, entry->content);
    erase_entry(store, alias);
    return VYN_SUCCESS;
}

// Needs an existing blob: unlike blob_update, it creates nothing when the alias is missing.
vyn_error_t blob_get_and_update(Store &store, const std::string &alias, std::string_view content,
                                int64_t expiry_ms, Bytes &old_content) {
    if (vyn_error_t refused = check_expiry(expiry_ms, store.now)) {
        return refused;
    }
    Entry *entry = nullptr;
    if (vyn_error_t refused = find_typed(store, alias, VYN_ENTRY_BLOB, entry)) {
        return refused;
    }
    // Has to come before write_content, which overwrites these bytes in place or replaces them.
    copy_into(old_content, entry->content);
    write_content(store, alias, *entry, content, expiry_ms);
    return VYN_SUCCESS;
}

vyn_error_t blob_compare_and_swap(Store &store, const std::string &alias, std::string_view content,
                                  std::string_view comparand, int64_t expiry_ms, Bytes &current) {
    if (vyn_error_t refused = check_expiry(expiry_ms, store.now)) {
        return refused;
    }
    Entry *entry = nullptr;
    if (vyn_error_t refused = find_typed(store, alias, VYN_ENTRY_BLOB, entry)) {
        return refused;
    }
    // Compares length and bytes. No other writer can step in between this test and the write,
    // since both run under the caller's one lock.
    if (entry->content != comparand) {
        copy_into(current, entry->content);
        return VYN_UNMATCHED_CONTENT;
    }
    write_content(store, alias, *entry, content, expiry_ms);
    return VYN_SUCCESS;
}

vyn_error_t blob_remove_if(Store &store, const std::string &alias, std::string_view comparand) {
    Entry *entry = nullptr;
    if (vyn_error_t refused = find_typed(store, alias, VYN_ENTRY_BLOB, entry)) {
        return refused;
    }
    // The actual content is not handed back on a mismatch, unlike in blob_compare_and_swap.
    if (entry->content != comparand) {
        return VYN_UNMATCHED_CONTENT;
    }
    erase_entry(store, alias);
    return VYN_SUCCESS;
}

vyn_error_t int_put(Store &store, const std::string &alias, int64_t value, int64_t expiry_ms) {
    if (vyn_error_t refused = check_expiry(expiry_ms, store.now)) {
        return refused;
    }
    bool made = false;
    Entry &entry = live_or_new(store, alias, VYN_ENTRY_INTEGER, made);
    if (!made) {
        return VYN_ALIAS_ALREADY_EXISTS;
    }
    write_integer(store, alias, entry, value, expiry_ms);
    return VYN_SUCCESS;
}

vyn_error_t int_update(Store &store, const std::string &alias, int64_t value, int64_t expiry_ms) {
    // As for blobs, a bad expiry is refused before an entry can be made.
    if (vyn_error_t refused = check_expiry(expiry_ms, store.now)) {
        return refused;
    }
    bool made = false;
    Entry &entry = live_or_new(store, alias, VYN_ENTRY_INTEGER, made);
    if (!made && entry.type != VYN_ENTRY_INTEGER) {
        return VYN_INCOMPATIBLE_TYPE;
    }
    write_integer(store, alias, entry, value, expiry_ms);
    return made ? VYN_CREATED : VYN_SUCCESS;
}

vyn_error_t int_get(const Entries &entries, const std::string &alias, int64_t now, int64_t &value) {
    const Entry *entry = nullptr;
    if (vyn_error_t refused = find_typed(entries, alias, VYN_ENTRY_INTEGER, now, entry)) {
        return refused;
    }
    value = entry->integer;
    return VYN_SUCCESS;
}

// Keeps the expiry as it is and does not create a missing integer.
vyn_error_t int_add(Store &store, const std::string &alias, int64_t addend, int64_t &result) {
    Entry *entry = nullptr;
    if (vyn_error_t refused = find_typed(store, alias, VYN_ENTRY_INTEGER, entry)) {
        return refused;
    }
    int64_t sum = 0;
    // The sum goes to a local, so a refused addition leaves the entry unchanged. The sign of the
    // addend tells the direction: 9223372036854775807 + 1 gives VYN_OVERFLOW, the lowest value
    // plus -1 gives VYN_UNDERFLOW, and adding 0 cannot fail.
    if (__builtin_add_overflow(entry->integer, addend, &sum)) {
        return addend > 0 ? VYN_OVERFLOW : VYN_UNDERFLOW;
    }
    entry->integer = sum;
    entry->modification_ms = store.now;
    result = sum;
    return VYN_SUCCESS;
}

vyn_error_t attach_tags(Store &store, const std::string &alias,
                        const std::vector<std::string> &tags) {
    Entry *entry = find_live(store, alias);
    if (entry == nullptr) {
        return VYN_ALIAS_NOT_FOUND;
    }
    // Every tag is checked before any is attached: all or nothing.
    std::set<std::string_view> listed;
    for (const std::string &tag : tags) {
        // Besides checking the type, this lookup erases an expired tag and with it the tag's name
        // in entry->tags. The test for an already set tag below relies on that, or a tag that
        // expired could not be attached again.
        const Entry *tag_entry = find_live(store, tag);
        if (tag_entry != nullptr && tag_entry->type != VYN_ENTRY_TAG) {
            return VYN_INCOMPATIBLE_TYPE;
        }
        // A tag listed twice is refused like one already attached: {"x", "x"} gives
        // VYN_TAG_ALREADY_SET and attaches nothing.
        if (!listed.insert(tag).second || entry->tags.count(tag) != 0) {
            return VYN_TAG_ALREADY_SET;
        }
    }
    for (const std::string &tag : tags) {
        Entry *tag_entry = find_live(store, tag);
        if (tag_entry == nullptr) {
            // Tags come into being on first use, without an expiry. `entry` stays valid although
            // this may grow the map.
            tag_entry = &create_entry(store, tag, VYN_ENTRY_TAG);
        }
        // Both ends are written together. unlink finds the other side of a link through these two
        // sets.
        entry->tags.insert(tag);
        tag_entry->tagged.insert(alias);
    }
    return VYN_SUCCESS;
}

vyn_error_t detach_tag(Store &store, const std::string &alias, const std::string &tag) {
    Entry *entry = find_live(store, alias);
    if (entry == nullptr) {
        return VYN_ALIAS_NOT_FOUND;
    }
    Entry *tag_entry = find_live(store, tag);
    if (tag_entry != nullptr && tag_entry->type != VYN_ENTRY_TAG) {
        return VYN_INCOMPATIBLE_TYPE;
    }
    // The erase both tests for the link and removes this end of it. A tag that does not exist is
    // reported as not set, not as a missing alias.
    if (tag_entry == nullptr || entry->tags.erase(tag) == 0) {
        return VYN_TAG_NOT_SET;
    }
    // The tag entry remains even when nothing carries it any more.
    tag_entry->tagged.erase(alias);
    return VYN_SUCCESS;
}

vyn_error_t has_tag(const Entries &entries, const std::string &alias, const std::string &tag,
                    int64_t now) {
    const Entry *entry = find_live(entries, alias, now);
    if (entry == nullptr) {
        return VYN_ALIAS_NOT_FOUND;
    }
    const Entry *tag_entry = find_live(entries, tag, now);
    if (tag_entry != nullptr && tag_entry->type != VYN_ENTRY_TAG) {
        return VYN_INCOMPATIBLE_TYPE;
    }
    // The tag has to be live as well: the entry may still list one that has expired.
    return tag_entry != nullptr && entry->tags.count(tag) != 0 ? VYN_SUCCESS : VYN_TAG_NOT_SET;
}

vyn_error_t tags_of(const Entries &entries, const std::string &alias, int64_t now,
                    std::vector<std::string> &tags) {
    const Entry *entry = find_live(entries, alias, now);
    if (entry == nullptr) {
        return VYN_ALIAS_NOT_FOUND;
    }
    tags = live_names(entries, entry->tags, now);
    return VYN_SUCCESS;
}

vyn_error_t tagged_with(const Entries &entries, const std::string &tag, int64_t now,
                        std::vector<std::string> &aliases) {
    const Entry *tag_entry = nullptr;
    // A tag that was never used or has expired gives VYN_ALIAS_NOT_FOUND, not an empty list.
    if (vyn_error_t refused = find_typed(entries, tag, VYN_ENTRY_TAG, now, tag_entry)) {
        return refused;
    }
    aliases = live_names(entries, tag_entry->tagged, now);
    return VYN_SUCCESS;
}

vyn_error_t entry_metadata(const Entries &entries, const std::string &alias, int64_t now,
                           vyn_entry_metadata_t &metadata) {
    const Entry *entry = find_live(entries, alias, now);
    if (entry == nullptr) {
        return VYN_ALIAS_NOT_FOUND;
    }
    // Clears every field first, so whatever is not set below reads as zero, such as the expiry of
    // an entry without one.
    metadata = vyn_entry_metadata_t{};
    alias_id(alias, metadata.id);
    switch (entry->type) {
    case VYN_ENTRY_BLOB:
        metadata.content_size = entry->content.size();
        break;
    case VYN_ENTRY_INTEGER:
        metadata.content_size = sizeof(entry->integer);
        break;
    // Tags and time series report a content size of 0.
    default:
        break;
    }
    metadata.modification_ms = entry->modification_ms;
    metadata.entry_type = entry->type;
    // Counts live tags only, to agree with what tags_of would list. This looks up every tag, so
    // the cost grows with their number.
    std::size_t tag_count = live_names(entries, entry->tags, now).size();
    // Capped at the largest uint32_t, because a plain cast would wrap round to a small number.
    metadata.tag_count = static_cast<uint32_t>(
        std::min<std::size_t>(tag_count, std::numeric_limits<uint32_t>::max()));
    metadata.creation_ms = entry->creation_ms;
    metadata.tagged_count = live_names(entries, entry->tagged, now).size();
    if (entry->expiry_ms != 0) {
        // Expiries are never before the moment they were set, so positive.
        metadata.expiry.seconds = entry->expiry_ms / 1000;
        // The remainder in milliseconds becomes nanoseconds: an expiry of 1500 gives 1 second and
        // 500 * 1000000 = 500000000 nanoseconds.
        metadata.expiry.nanoseconds = entry->expiry_ms % 1000 * 1000000;
    }
    return VYN_SUCCESS;
}

} // namespace vyn

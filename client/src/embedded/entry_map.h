// The entries of a cluster by alias: the lookup every entry call makes.
#ifndef VYN_ENTRY_MAP_H
#define VYN_ENTRY_MAP_H

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <memory>
#include <string>
#include <tuple>
#include <utility>
#include <vector>

namespace vyn {

// Aliases are short: eight bytes at a time, folded by multiplication, cost a
// fraction of the general-purpose string hash on the path of every call.
struct AliasHash {
    uint64_t operator()(const std::string &alias) const noexcept {
        const char *p = alias.data();
        std::size_t n = alias.size();
        uint64_t h = 0x9e3779b97f4a7c15u ^ n;
        if (n >= 8) {
            const char *last = p + n - 8;
            for (; p < last; p += 8) {
                h = fold(h ^ load(p, 8));
            }
            return fold(h ^ load(last, 8)); // overlaps the word before
        }
        // Whole loads only: a word assembled byte by byte on the stack
        // stalls the load that reads it back.
        uint64_t word = n >= 4  ? load(p, 4) | load(p + n - 4, 4) << 32
                        : n > 0 ? uint64_t(uint8_t(p[0])) << 16 | uint64_t(uint8_t(p[n / 2])) << 8 |
                                      uint8_t(p[n - 1])
                                : 0;
        return fold(h ^ word);
    }
    static uint64_t load(const char *p, std::size_t size) {
        uint64_t word = 0;
        size == 8 ? std::memcpy(&word, p, 8) : std::memcpy(&word, p, 4);
        return word;
    }
    static uint64_t fold(uint64_t x) {
        __uint128_t product = static_cast<__uint128_t>(x) * 0xa0761d6478bd642fu;
        return static_cast<uint64_t>(product) ^ static_cast<uint64_t>(product >> 64);
    }
};

// A hash map from alias to V with the part of std::unordered_map's interface
// the cluster uses. Each pair lives in an allocation of its own and never
// moves, so pointers to values outlive later inserts and erasures of others.
// The index is one array of (hash, pair) slots, probed linearly and at most
// half full: a lookup reads one slot and then its pair, where a node-based
// map walks from a bucket through the node before the one it wants.
template <typename V> class AliasMap {
  public:
    using value_type = std::pair<const std::string, V>;

    // Points at a slot; end() is the slot past the last. Walking from
    // begin() visits the pairs in no particular order.
    template <typename Map, typename Pair> class basic_iterator {
      public:
        basic_iterator() = default;
        basic_iterator(Map *map, std::size_t slot) : map_(map), slot_(slot) { skip_empty(); }
        template <typename M, typename P>
        basic_iterator(const basic_iterator<M, P> &other) : map_(other.map_), slot_(other.slot_) {}
        Pair &operator*() const { return *map_->slots_[slot_].pair; }
        Pair *operator->() const { return map_->slots_[slot_].pair; }
        basic_iterator &operator++() {
            ++slot_;
            skip_empty();
            return *this;
        }
        bool operator==(const basic_iterator &other) const { return slot_ == other.slot_; }
        bool operator!=(const basic_iterator &other) const { return slot_ != other.slot_; }

      private:
        template <typename, typename> friend class basic_iterator;
        friend class AliasMap;
        void skip_empty() {
            while (slot_ < map_->slots_.size() && map_->slots_[slot_].pair == nullptr) {
                ++slot_;
            }
        }
        Map *map_ = nullptr;
        std::size_t slot_ = 0;
    };
    using iterator = basic_iterator<AliasMap, value_type>;
    using const_iterator = basic_iterator<const AliasMap, const value_type>;

    AliasMap() = default;
    AliasMap(const AliasMap &) = delete;
    AliasMap &operator=(const AliasMap &) = delete;
    AliasMap(AliasMap &&other) noexcept { swap(other); }
    AliasMap &operator=(AliasMap &&other) noexcept {
        AliasMap(std::move(other)).swap(*this);
        return *this;
    }
    ~AliasMap() { clear(); }

    std::size_t size() const { return count_; }
    bool empty() const { return count_ == 0; }
    iterator begin() { return iterator(this, 0); }
    const_iterator begin() const { return const_iterator(this, 0); }
    iterator end() { return iterator(this, slots_.size()); }
    const_iterator end() const { return const_iterator(this, slots_.size()); }

    iterator find(const std::string &alias) {
        std::size_t i = locate(alias, AliasHash()(alias));
        return i == kNone ? end() : iterator(this, i);
    }
    const_iterator find(const std::string &alias) const {
        std::size_t i = locate(alias, AliasHash()(alias));
        return i == kNone ? end() : const_iterator(this, i);
    }
    std::size_t count(const std::string &alias) const { return find(alias) != end() ? 1 : 0; }

    // The pair of that alias, and whether it was made now with a default V.
    std::pair<iterator, bool> try_emplace(const std::string &alias) {
        uint64_t hash = AliasHash()(alias);
        std::size_t i = locate(alias, hash);
        if (i != kNone) {
            return {iterator(this, i), false};
        }
        // Both allocations before any change: running out of memory leaves
        // the map as it was.
        auto made = std::make_unique<value_type>(std::piecewise_construct,
                                                 std::forward_as_tuple(alias), std::tuple<>());
        if ((count_ + 1) * 2 > slots_.size()) {
            grow();
        }
        std::size_t slot = place(Slot{hash, made.release()});
        ++count_;
        return {iterator(this, slot), true};
    }
    V &operator[](const std::string &alias) { return try_emplace(alias).first->second; }

    void erase(iterator position) {
        value_type *pair = slots_[position.slot_].pair;
        remove_slot(position.slot_);
        delete pair;
    }

    void clear() {
        for (Slot &slot : slots_) {
            delete slot.pair;
            slot = Slot();
        }
        count_ = 0;
    }

    void swap(AliasMap &other) noexcept {
        slots_.swap(other.slots_);
        std::swap(count_, other.count_);
    }

  private:
    struct Slot {
        uint64_t hash = 0;
        value_type *pair = nullptr; // null: empty
    };
    static constexpr std::size_t kNone = ~std::size_t{0};

    std::size_t mask() const { return slots_.size() - 1; }

    std::size_t locate(const std::string &alias, uint64_t hash) const {
        if (count_ == 0) {
            return kNone;
        }
        for (std::size_t i = hash & mask();; i = (i + 1) & mask()) {
            const Slot &slot = slots_[i];
            if (slot.pair == nullptr) {
                return kNone;
            }
            if (slot.hash == hash && slot.pair->first == alias) {
                return i;
            }
        }
    }

    std::size_t place(Slot slot) {
        std::size_t i = slot.hash & mask();
        while (slots_[i].pair != nullptr) {
            i = (i + 1) & mask();
        }
        slots_[i] = slot;
        return i;
    }

    // Empties slot i, shifting back the later slots of its run whose home
    // does not lie between the hole and themselves.
    void remove_slot(std::size_t i) {
        for (std::size_t j = (i + 1) & mask();; j = (j + 1) & mask()) {
            if (slots_[j].pair == nullptr) {
                break;
            }
            std::size_t home = slots_[j].hash & mask();
            bool stays = i <= j ? (i < home && home <= j) : (i < home || home <= j);
            if (!stays) {
                slots_[i] = slots_[j];
                i = j;
            }
        }
        slots_[i] = Slot();
        --count_;
    }

    void grow() {
        std::vector<Slot> old(std::max<std::size_t>(16, slots_.size() * 2));
        old.swap(slots_);
        for (const Slot &slot : old) {
            if (slot.pair != nullptr) {
                place(slot);
            }
        }
    }

    std::vector<Slot> slots_; // a power of two in size, or empty
    std::size_t count_ = 0;
};

} // namespace vyn

#endif

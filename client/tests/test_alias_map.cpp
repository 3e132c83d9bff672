// The cluster's alias map against std::unordered_map, over random inserts
// and erasures in a small key space: probe runs collide, wrap round the end
// of the index and are shifted back on erasure, which a few hand-picked
// cases would not reach.
#include "entry_map.h"

#include <gtest/gtest.h>

#include <random>
#include <set>
#include <string>
#include <unordered_map>

namespace {

// Small key spaces keep the index small, where runs often wrap round its end.
class AliasMapAgainstReference : public testing::TestWithParam<int> {};

TEST_P(AliasMapAgainstReference, Agrees) {
    const int key_space = GetParam();
    vyn::AliasMap<int> map;
    std::unordered_map<std::string, int> reference;
    std::unordered_map<std::string, const int *> addresses; // values never move
    std::mt19937 random(7);
    for (int step = 0; step < 40000; ++step) {
        // Short and long keys, so both hash paths are taken.
        std::string key =
            (random() % 2 ? "k" : "a-rather-longer-alias-") + std::to_string(random() % key_space);
        switch (random() % 3) {
        case 0: {
            auto [it, made] = map.try_emplace(key);
            ASSERT_EQ(made, reference.count(key) == 0) << key;
            if (made) {
                it->second = step;
                reference[key] = step;
                addresses[key] = &it->second;
            }
            break;
        }
        case 1: {
            auto it = map.find(key);
            ASSERT_EQ(it != map.end(), reference.count(key) == 1) << key;
            if (it != map.end()) {
                map.erase(it);
                reference.erase(key);
                addresses.erase(key);
            }
            break;
        }
        default: {
            auto it = map.find(key);
            ASSERT_EQ(it != map.end(), reference.count(key) == 1) << key;
            if (it != map.end()) {
                ASSERT_EQ(it->first, key);
                ASSERT_EQ(it->second, reference[key]) << key;
                ASSERT_EQ(&it->second, addresses[key]) << key << " moved";
            }
        }
        }
        ASSERT_EQ(map.size(), reference.size());
    }
    std::set<std::string> visited;
    for (const auto &[alias, value] : map) {
        EXPECT_EQ(value, reference.at(alias)) << alias;
        EXPECT_TRUE(visited.insert(alias).second) << alias << " visited twice";
    }
    EXPECT_EQ(visited.size(), reference.size());
}

INSTANTIATE_TEST_SUITE_P(KeySpaces, AliasMapAgainstReference, testing::Values(6, 12, 40, 300));

// A run that wraps round the end of the index: erasing its first entry, in
// the last slot, must leave an entry that sits in its own home, slot 0, in
// place. Keys are picked by their hash for the first index size, 16 slots.
TEST(AliasMap, ErasureAtTheEndOfTheIndexKeepsWrappedRuns) {
    auto key_with_home = [](std::size_t home, int from) {
        for (int n = from;; ++n) {
            std::string key = "w" + std::to_string(n);
            if ((vyn::AliasHash()(key) & 15) == home) {
                return key;
            }
        }
    };
    const std::string last = key_with_home(15, 0);
    const std::string first = key_with_home(0, 0);
    const std::string next = key_with_home(0, 1 + std::stoi(first.substr(1)));
    vyn::AliasMap<int> map;
    map[last] = 1;
    map[first] = 2; // slot 0, its home
    map[next] = 3;  // slot 1, home 0
    map.erase(map.find(last));
    ASSERT_NE(map.find(first), map.end());
    EXPECT_EQ(map.find(first)->second, 2);
    ASSERT_NE(map.find(next), map.end());
    EXPECT_EQ(map.find(next)->second, 3);
    EXPECT_EQ(map.find(last), map.end());
}

TEST(AliasMap, EmptyAndLongKeysAreKeysLikeOthers) {
    vyn::AliasMap<int> map;
    const std::string keys[] = {"",
                                "a",
                                "abc",
                                "abcd",
                                "abcdefg",
                                "abcdefgh",
                                "abcdefghi",
                                std::string(1000, 'x'),
                                std::string("nul\0inside", 10)};
    for (const std::string &key : keys) {
        EXPECT_TRUE(map.try_emplace(key).second) << key.size();
    }
    for (const std::string &key : keys) {
        EXPECT_FALSE(map.try_emplace(key).second) << key.size();
        EXPECT_EQ(map.count(key), 1u) << key.size();
    }
    EXPECT_EQ(map.count(std::string("nul", 3)), 0u);
    map.clear();
    EXPECT_TRUE(map.empty());
    EXPECT_EQ(map.find("a"), map.end());
}

} // namespace

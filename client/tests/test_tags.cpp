// Tags: attaching, detaching, listing both ways, and what removals do to them.
#include "entry_support.h"

#include <algorithm>
#include <functional>

namespace {

using vyn_testing::broken_links;
using vyn_testing::Connected;
using vyn_testing::entry_type;
using vyn_testing::last_error;
using vyn_testing::stored;
using vyn_testing::tagged_with;
using vyn_testing::tags_of;

using Names = std::vector<std::string>;

// Gives the tests two blobs, doc and other, and the integer number, all without tags. Tag entries
// are not prepared, since attaching a tag creates its entry when there is none.
class Tags : public Connected {
  protected:
    void SetUp() override {
        // Has to come first: the puts below use the handle of the base fixture.
        Connected::SetUp();
        for (const char *alias : {"doc", "other"}) {
            ASSERT_EQ(vyn_blob_put(handle, alias, "x", 1, 0), VYN_SUCCESS);
        }
        ASSERT_EQ(vyn_int_put(handle, "number", 1, 0), VYN_SUCCESS);
    }
    void TearDown() override {
        // Runs before the base class tears down, as it still needs the handle. It makes each test
        // here check the stored links as well, including tests that only look at return codes.
        EXPECT_EQ(broken_links(handle), "");
        Connected::TearDown();
    }
};

TEST_F(Tags, AttachDetachAndHaveAnswer) {
    // A script and not a set of independent cases: the steps share one handle and each builds on
    // the state left by those before it. "detach" works only because "attach" ran, and "tag a tag"
    // needs the entry red that "attach" created. Inserting or moving a step changes what later
    // ones should answer.
    const struct {
        const char *what;
        std::function<vyn_error_t(vyn_handle_t)> run;
        vyn_error_t expected;
    } steps[] = {
        {"has before", [](vyn_handle_t h) { return vyn_has_tag(h, "doc", "red"); },
         VYN_TAG_NOT_SET},
        {"detach before", [](vyn_handle_t h) { return vyn_detach_tag(h, "doc", "red"); },
         VYN_TAG_NOT_SET},
        {"attach", [](vyn_handle_t h) { return vyn_attach_tag(h, "doc", "red"); }, VYN_SUCCESS},
        {"has", [](vyn_handle_t h) { return vyn_has_tag(h, "doc", "red"); }, VYN_SUCCESS},
        {"attach again", [](vyn_handle_t h) { return vyn_attach_tag(h, "doc", "red"); },
         VYN_TAG_ALREADY_SET},
        {"other entry has not", [](vyn_handle_t h) { return vyn_has_tag(h, "other", "red"); },
         VYN_TAG_NOT_SET},
        {"attach to an integer", [](vyn_handle_t h) { return vyn_attach_tag(h, "number", "red"); },
         VYN_SUCCESS},
        {"detach", [](vyn_handle_t h) { return vyn_detach_tag(h, "doc", "red"); }, VYN_SUCCESS},
        {"has after", [](vyn_handle_t h) { return vyn_has_tag(h, "doc", "red"); }, VYN_TAG_NOT_SET},
        {"detach again", [](vyn_handle_t h) { return vyn_detach_tag(h, "doc", "red"); },
         VYN_TAG_NOT_SET},
        {"attach to a missing entry",
         [](vyn_handle_t h) { return vyn_attach_tag(h, "absent", "red"); }, VYN_ALIAS_NOT_FOUND},
        {"has on a missing entry", [](vyn_handle_t h) { return vyn_has_tag(h, "absent", "red"); },
         VYN_ALIAS_NOT_FOUND},
        {"detach from a missing entry",
         [](vyn_handle_t h) { return vyn_detach_tag(h, "absent", "red"); }, VYN_ALIAS_NOT_FOUND},
        {"a blob as tag", [](vyn_handle_t h) { return vyn_attach_tag(h, "doc", "other"); },
         VYN_INCOMPATIBLE_TYPE},
        {"has a blob as tag", [](vyn_handle_t h) { return vyn_has_tag(h, "doc", "other"); },
         VYN_INCOMPATIBLE_TYPE},
        {"detach a blob as tag", [](vyn_handle_t h) { return vyn_detach_tag(h, "doc", "other"); },
         VYN_INCOMPATIBLE_TYPE},
        {"tag a tag", [](vyn_handle_t h) { return vyn_attach_tag(h, "red", "meta"); }, VYN_SUCCESS},
        {"empty tag", [](vyn_handle_t h) { return vyn_attach_tag(h, "doc", ""); }, VYN_EMPTY_ALIAS},
        {"null tag", [](vyn_handle_t h) { return vyn_has_tag(h, "doc", nullptr); },
         VYN_INVALID_ARGUMENT},
        {"empty alias", [](vyn_handle_t h) { return vyn_detach_tag(h, "", "red"); },
         VYN_EMPTY_ALIAS},
    };
    for (const auto &step : steps) {
        // Does not stop at a mismatch, so one wrong step can make later ones fail too; look at the
        // first failure.
        EXPECT_EQ(step.run(handle), step.expected) << step.what;
    }
    // No step puts red itself, so its entry can only come from attaching it.
    EXPECT_EQ(entry_type(handle, "red"), VYN_ENTRY_TAG) << "attaching made no tag entry";
    EXPECT_EQ(tags_of(handle, "red"), Names{"meta"});
    // doc was detached again and the attempt on absent was refused, which leaves number as the one
    // entry still carrying red.
    EXPECT_EQ(tagged_with(handle, "red"), Names{"number"});
    EXPECT_EQ(tagged_with(handle, "meta"), Names{"red"});
}

TEST_F(Tags, AttachTagsIsAllOrNothing) {
    // Gives doc one tag beforehand, so the refused lists can collide with it and "unchanged" means
    // this one tag and not merely an empty list.
    ASSERT_EQ(vyn_attach_tag(handle, "doc", "have"), VYN_SUCCESS);
    const struct {
        const char *what;
        // Every list starts with n1, which is valid by itself. Code that attached names one by one
        // would have created n1 before it met the bad name, and the checks in the loop would find
        // it.
        std::vector<const char *> tags;
        vyn_error_t expected;
    } refused[] = {
        {"one already attached", {"n1", "have", "n2"}, VYN_TAG_ALREADY_SET},
        {"listed twice", {"n1", "n2", "n1"}, VYN_TAG_ALREADY_SET},
        {"a blob among them", {"n1", "other"}, VYN_INCOMPATIBLE_TYPE},
        {"an empty name", {"n1", ""}, VYN_EMPTY_ALIAS},
        {"a null name", {"n1", nullptr}, VYN_INVALID_ARGUMENT},
    };
    for (const auto &c : refused) {
        EXPECT_EQ(vyn_attach_tags(handle, "doc", c.tags.data(), c.tags.size()), c.expected)
            << c.what;
        EXPECT_EQ(tags_of(handle, "doc"), Names{"have"}) << c.what;
        // entry_type gives -1 here for an alias with no entry, so a refused call must not leave
        // even an unused tag entry behind.
        EXPECT_EQ(entry_type(handle, "n1"), -1) << c.what << ": a tag entry was made";
    }
    const char *tags[] = {"zeta", "alpha", "mid"};
    EXPECT_EQ(vyn_attach_tags(handle, "doc", tags, 3), VYN_SUCCESS);
    // The three new names were passed out of order and come back sorted together with the tag that
    // was there before.
    EXPECT_EQ(tags_of(handle, "doc"), (Names{"alpha", "have", "mid", "zeta"}));
    EXPECT_EQ(vyn_attach_tags(handle, "absent", tags, 3), VYN_ALIAS_NOT_FOUND);
    EXPECT_EQ(vyn_attach_tags(handle, "doc", nullptr, 2), VYN_INVALID_ARGUMENT);
    // A null array is accepted when the count is 0 and means an empty list; with a count of 2, as
    // above, it is an invalid argument.
    EXPECT_EQ(vyn_attach_tags(handle, "doc", nullptr, 0), VYN_SUCCESS);
    // An empty list does not skip the lookup of the entry.
    EXPECT_EQ(vyn_attach_tags(handle, "absent", nullptr, 0), VYN_ALIAS_NOT_FOUND);
}

TEST_F(Tags, ListsAreSortedByBytes) {
    // By bytes the order is "0", "B", "a", "a b", "ab", "b", then the two-byte UTF-8 letter:
    // capitals come before small letters, a space before "b", and bytes from 0x80 up come last.
    const char *names[] = {"b", "B", "a", "ab", "a b", "\xc3\xa9", "0"};
    for (const char *name : names) {
        ASSERT_EQ(vyn_attach_tag(handle, "doc", name), VYN_SUCCESS);
        // Works only after the line above, which creates the entry that is tagged here. Each name
        // is thus both a tag of doc and an entry carrying "all", and one set of names tests both
        // listings.
        ASSERT_EQ(vyn_attach_tag(handle, name, "all"), VYN_SUCCESS);
    }
    Names sorted(std::begin(names), std::end(names));
    // std::string compares its chars as unsigned values, so this gives plain byte order whether or
    // not char is signed.
    std::sort(sorted.begin(), sorted.end());
    EXPECT_EQ(tags_of(handle, "doc"), sorted);
    EXPECT_EQ(tagged_with(handle, "all"), sorted);
}

TEST_F(Tags, EmptyListsAreArraysToGiveBack) {
    // Attaching and detaching leaves the tag entry in place with nothing carrying it. Without this
    // pair, get_tagged would answer VYN_ALIAS_NOT_FOUND instead of an empty list.
    ASSERT_EQ(vyn_attach_tag(handle, "doc", "lonely"), VYN_SUCCESS);
    ASSERT_EQ(vyn_detach_tag(handle, "doc", "lonely"), VYN_SUCCESS);
    uint64_t live = vyn_test_live_allocations();
    const struct {
        const char *what;
        std::function<vyn_error_t(const char *const **, uint64_t *)> run;
    } cases[] = {
        {"get_tags",
         [&](const char *const **n, uint64_t *c) { return vyn_get_tags(handle, "other", n, c); }},
        {"get_tagged", [&](const char *const **n,
                           uint64_t *c) { return vyn_get_tagged(handle, "lonely", n, c); }},
    };
    for (const auto &c : cases) {
        const char *const *names = nullptr;
        // Starts at a value the call must overwrite, so a count left unset cannot pass for 0.
        uint64_t count = 99;
        ASSERT_EQ(c.run(&names, &count), VYN_SUCCESS) << c.what;
        EXPECT_EQ(count, 0u) << c.what;
        ASSERT_NE(names, nullptr) << c.what;
        EXPECT_EQ(names[0], nullptr) << c.what;
        // Even an empty list costs one allocation, which the caller has to release like a full
        // one.
        EXPECT_EQ(vyn_test_live_allocations(), live + 1) << c.what;
        EXPECT_EQ(vyn_release(handle, names), VYN_SUCCESS) << c.what;
        EXPECT_EQ(vyn_test_live_allocations(), live) << c.what;
    }
}

TEST_F(Tags, ListingRefusals) {
    vyn_error_t code = 0;
    const char *const *names = nullptr;
    uint64_t count = 0;
    tags_of(handle, "absent", &code);
    EXPECT_EQ(code, VYN_ALIAS_NOT_FOUND);
    tagged_with(handle, "no-such-tag", &code);
    EXPECT_EQ(code, VYN_ALIAS_NOT_FOUND);
    tagged_with(handle, "doc", &code);
    EXPECT_EQ(code, VYN_INCOMPATIBLE_TYPE);
    // Must stay next to the refused call it describes, as the refusals below can replace the last
    // error.
    EXPECT_NE(last_error(handle).find("doc"), std::string::npos) << last_error(handle);
    EXPECT_EQ(vyn_get_tags(handle, "doc", nullptr, &count), VYN_INVALID_ARGUMENT);
    EXPECT_EQ(vyn_get_tags(handle, "doc", &names, nullptr), VYN_INVALID_ARGUMENT);
    EXPECT_EQ(vyn_get_tagged(handle, "", &names, &count), VYN_EMPTY_ALIAS);
    // Two refused calls were given &names, one for its null count and one for its empty alias, and
    // neither wrote to it.
    EXPECT_EQ(names, nullptr);
}

TEST_F(Tags, RemovingAnEntryDropsItsLinks) {
    const char *tags[] = {"t1", "t2"};
    ASSERT_EQ(vyn_attach_tags(handle, "doc", tags, 2), VYN_SUCCESS);
    ASSERT_EQ(vyn_attach_tags(handle, "other", tags, 2), VYN_SUCCESS);
    // Both entries carry both tags, so the removal has to take doc out of two lists and leave
    // other in each.
    ASSERT_EQ(vyn_remove(handle, "doc"), VYN_SUCCESS);
    EXPECT_EQ(tagged_with(handle, "t1"), Names{"other"});
    EXPECT_EQ(tagged_with(handle, "t2"), Names{"other"});
    // Made again under the same alias, the entry carries nothing.
    ASSERT_EQ(vyn_blob_put(handle, "doc", "y", 1, 0), VYN_SUCCESS);
    EXPECT_EQ(tags_of(handle, "doc"), Names{});
    EXPECT_EQ(vyn_has_tag(handle, "doc", "t1"), VYN_TAG_NOT_SET);

    const void *bytes = nullptr;
    uint64_t length = 0;
    // Reading and removing in one call is a second way to lose an entry, and it must drop the
    // links just as vyn_remove does.
    ASSERT_EQ(vyn_blob_get_and_remove(handle, "other", &bytes, &length), VYN_SUCCESS);
    // The bytes are a buffer of the caller's own; removing the entry did not release them.
    vyn_release(handle, bytes);
    EXPECT_EQ(tagged_with(handle, "t1"), Names{});
    EXPECT_EQ(entry_type(handle, "t1"), VYN_ENTRY_TAG) << "a tag outlives its entries";
}

TEST_F(Tags, RemovingATagDetachesItEverywhere) {
    for (const char *alias : {"doc", "other", "number"}) {
        ASSERT_EQ(vyn_attach_tag(handle, alias, "gone"), VYN_SUCCESS);
        ASSERT_EQ(vyn_attach_tag(handle, alias, "kept"), VYN_SUCCESS);
    }
    // Puts gone on both sides of a link: three entries carry it and it carries kept itself.
    // Removing it has to clear both directions, or kept would go on listing an entry that no
    // longer exists.
    ASSERT_EQ(vyn_attach_tag(handle, "gone", "kept"), VYN_SUCCESS);
    ASSERT_EQ(vyn_remove(handle, "gone"), VYN_SUCCESS);
    for (const char *alias : {"doc", "other", "number"}) {
        EXPECT_EQ(tags_of(handle, alias), Names{"kept"}) << alias;
    }
    EXPECT_EQ(tagged_with(handle, "kept"), (Names{"doc", "number", "other"}));
    EXPECT_FALSE(stored(handle, "gone"));
    // Attaching it again makes a new, empty tag.
    ASSERT_EQ(vyn_attach_tag(handle, "doc", "gone"), VYN_SUCCESS);
    // Only doc is listed: number and other do not get their old links back when the name returns.
    EXPECT_EQ(tagged_with(handle, "gone"), Names{"doc"});
}

TEST_F(Tags, ATagCanCarryItself) {
    ASSERT_EQ(vyn_attach_tag(handle, "doc", "self"), VYN_SUCCESS);
    // The entry is now tag and tagged at once, so its removal has to cope with a link whose two
    // ends are the same entry. The line above is needed first, because it creates self.
    ASSERT_EQ(vyn_attach_tag(handle, "self", "self"), VYN_SUCCESS);
    EXPECT_EQ(tagged_with(handle, "self"), (Names{"doc", "self"}));
    EXPECT_EQ(tags_of(handle, "self"), Names{"self"});
    ASSERT_EQ(vyn_remove(handle, "self"), VYN_SUCCESS);
    EXPECT_EQ(tags_of(handle, "doc"), Names{});
}

TEST_F(Tags, MetadataCountsLinks) {
    const char *tags[] = {"c1", "c2", "c3"};
    ASSERT_EQ(vyn_attach_tags(handle, "doc", tags, 3), VYN_SUCCESS);
    ASSERT_EQ(vyn_attach_tag(handle, "other", "c1"), VYN_SUCCESS);
    vyn_entry_metadata_t m{};
    ASSERT_EQ(vyn_get_metadata(handle, "doc", &m), VYN_SUCCESS);
    // The two counters look in opposite directions: tag_count is how many tags this entry carries,
    // tagged_count how many entries carry this tag.
    EXPECT_EQ(m.tag_count, 3u);
    ASSERT_EQ(vyn_get_metadata(handle, "c1", &m), VYN_SUCCESS);
    EXPECT_EQ(m.tagged_count, 2u);
    ASSERT_EQ(vyn_detach_tag(handle, "doc", "c1"), VYN_SUCCESS);
    ASSERT_EQ(vyn_get_metadata(handle, "c1", &m), VYN_SUCCESS);
    // Only other still carries c1: 2 - 1 = 1.
    EXPECT_EQ(m.tagged_count, 1u);
}

} // namespace

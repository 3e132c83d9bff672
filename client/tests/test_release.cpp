/*
 * Checks who owns the memory the library gives out. The tests hand out buffers, text arrays and
 * objects filed under a handle's serial, or under 0 for no handle, then give them back with
 * vyn_release or by closing the handle. They judge the outcome by the returned code and by how
 * vyn_test_live_allocations() has moved from a count taken earlier in the same test, so where that
 * count is taken decides what is being measured.
 */
#include "release.h"
#include "session.h"
#include "support.h"

#include <algorithm>
#include <cstring>
#include <random>
#include <vector>

namespace {

using vyn_testing::Handle;
using vyn_testing::last_error;
using vyn_testing::LibraryTest;

class Release : public LibraryTest {};

// Counts its destructions, to see a release really frees.
struct Tracked {
    // Keeps only the address of the counter, so the test's int must outlive the object.
    explicit Tracked(int *destroyed) : destroyed(destroyed) {}
    ~Tracked() { ++*destroyed; }
    int *destroyed;
};

uint64_t serial_of(vyn_handle_t handle) {
    return vyn::handle_serial(handle);
}

TEST_F(Release, RefusesPointersNotHandedOut) {
    Handle handle;
    // Stays handed out during the whole loop, so the address one byte into it lies in live memory
    // and is refused only because it is not the start of an allocation.
    const void *given = vyn::hand_out_bytes(serial_of(handle), "abc", 3);
    int local = 0;
    const struct {
        const char *what;
        const void *pointer;
    } cases[] = {
        {"null", nullptr},
        {"stack address", &local},
        {"literal", "text"},
        {"a handle", handle.get()},
        {"inside a buffer", static_cast<const char *>(given) + 1},
    };
    uint64_t live = vyn_test_live_allocations();
    for (const auto &c : cases) {
        EXPECT_EQ(vyn_release(handle, c.pointer), VYN_UNKNOWN_POINTER) << c.what;
        EXPECT_EQ(vyn_test_live_allocations(), live) << c.what;
    }
    // rfind with position 0 can match only at the start, so this is a prefix test: the error text
    // may go on after the general message for the code.
    EXPECT_EQ(last_error(handle).rfind(vyn_error(VYN_UNKNOWN_POINTER), 0), 0u);
    // The refused attempt on its inside has not used the buffer up.
    EXPECT_EQ(vyn_release(handle, given), VYN_SUCCESS);
}

TEST_F(Release, SecondReleaseIsRefused) {
    Handle handle;
    uint64_t live = vyn_test_live_allocations();
    const void *buffer = vyn::hand_out_bytes(serial_of(handle), "payload", 7);
    EXPECT_EQ(vyn_test_live_allocations(), live + 1);
    EXPECT_EQ(vyn_release(handle, buffer), VYN_SUCCESS);
    EXPECT_EQ(vyn_test_live_allocations(), live);
    // The address dangles by now and serves only as a value to look up. Hand nothing out between
    // the two releases: a new allocation could get the same address and make this one succeed.
    EXPECT_EQ(vyn_release(handle, buffer), VYN_UNKNOWN_POINTER);
    EXPECT_EQ(vyn_test_live_allocations(), live);
}

TEST_F(Release, BytesAreCopiedAndTerminated) {
    const struct {
        const char *data;
        std::size_t size;
    } cases[] = {{"", 0}, {"x", 1}, {"with\0nul", 8}, {"0123456789abcdef0123456789", 26}};
    for (const auto &c : cases) {
        // The explicit size carries the embedded NUL along: "with\0nul" is 4 + 1 + 3 = 8 bytes,
        // where a string built from the pointer alone would stop at 4.
        std::string original(c.data, c.size);
        const void *copy = vyn::hand_out_bytes(0, original.data(), original.size());
        ASSERT_NE(copy, nullptr);
        EXPECT_NE(copy, original.data());
        EXPECT_EQ(std::memcmp(copy, c.data, c.size), 0);
        // The terminator sits one past the stated size, so even the empty case has one readable
        // byte, and there it is the only content checked, since memcmp of 0 bytes proves nothing.
        EXPECT_EQ(static_cast<const char *>(copy)[c.size], '\0');
        EXPECT_EQ(vyn_release(nullptr, copy), VYN_SUCCESS);
    }
    // Empty buffers are distinct, so each is released on its own.
    const void *a = vyn::hand_out_bytes(0, nullptr, 0);
    const void *b = vyn::hand_out_bytes(0, nullptr, 0);
    // Both are still held at this point, which is what makes comparing the addresses meaningful.
    EXPECT_NE(a, b);
    EXPECT_EQ(vyn_release(nullptr, a), VYN_SUCCESS);
    EXPECT_EQ(vyn_release(nullptr, b), VYN_SUCCESS);
}

TEST_F(Release, AnyHandleMayGiveBack) {
    Handle owner, other;
    vyn_handle_t closed = vyn_open_tcp();
    vyn_close(closed);
    for (vyn_handle_t through : {owner.get(), other.get(), closed, vyn_handle_t{nullptr}}) {
        // Each round files a fresh buffer under owner, so in three of the four rounds it comes
        // back through something other than its owner: another handle, a closed one or null.
        const void *buffer = vyn::hand_out_bytes(serial_of(owner), "b", 1);
        EXPECT_EQ(vyn_release(through, buffer), VYN_SUCCESS);
    }
}

TEST_F(Release, CloseGivesBackWhatTheHandleHolds) {
    // Held by pointer so that the test can close this handle midway while bystander stays open.
    auto owner = std::make_unique<Handle>();
    Handle bystander;
    uint64_t live = vyn_test_live_allocations();
    int destroyed = 0;
    vyn::hand_out(serial_of(*owner), std::make_unique<Tracked>(&destroyed));
    vyn::hand_out_bytes(serial_of(*owner), "one", 3);
    vyn::hand_out_texts(serial_of(*owner), {"a", "b"});
    const void *kept = vyn::hand_out_bytes(serial_of(bystander), "kept", 4);
    // Four and not five: the array with its two texts counts as one allocation, next to the
    // object, "one" and "kept".
    EXPECT_EQ(vyn_test_live_allocations(), live + 4);

    owner.reset();
    EXPECT_EQ(destroyed, 1);
    EXPECT_EQ(vyn_test_live_allocations(), live + 1);
    // Reads the bystander's buffer after the other handle is closed, as the count alone would not
    // show which allocation survived.
    EXPECT_EQ(std::memcmp(kept, "kept", 4), 0);
    EXPECT_EQ(vyn_release(bystander, kept), VYN_SUCCESS);
    EXPECT_EQ(vyn_test_live_allocations(), live);
}

TEST_F(Release, TextArraysEndWithNull) {
    // The empty text in the third list is an ordinary element; only a null pointer ends an array.
    // For the empty list that null is already at index 0.
    const std::vector<std::string> lists[] = {{}, {"one"}, {"alpha", "", "gamma"}};
    for (const std::vector<std::string> &texts : lists) {
        const char *const *array = vyn::hand_out_texts(0, texts);
        ASSERT_NE(array, nullptr);
        for (std::size_t i = 0; i < texts.size(); ++i) {
            EXPECT_STREQ(array[i], texts[i].c_str());
        }
        EXPECT_EQ(array[texts.size()], nullptr);
        EXPECT_EQ(vyn_release(nullptr, array), VYN_SUCCESS);
        EXPECT_EQ(vyn_release(nullptr, array), VYN_UNKNOWN_POINTER);
    }
}

TEST_F(Release, ObjectsAreDestroyedOnceOnRelease) {
    int destroyed = 0;
    // The raw pointer is only borrowed: the library owns the object from here on, and vyn_release
    // destroys it.
    Tracked *object = vyn::hand_out(0, std::make_unique<Tracked>(&destroyed));
    EXPECT_EQ(destroyed, 0);
    EXPECT_EQ(vyn_release(nullptr, object), VYN_SUCCESS);
    EXPECT_EQ(destroyed, 1);
    EXPECT_EQ(vyn_release(nullptr, object), VYN_UNKNOWN_POINTER);
    EXPECT_EQ(destroyed, 1);
}

TEST_F(Release, RegisteringAPointerAgainFreesTheEarlierAllocation) {
    // A caller's operation array run twice carries only its newest contents.
    int destroyed = 0;
    int array = 0;
    uint64_t live = vyn_test_live_allocations();
    // The address registered and the object kept for it are separate things. Releasing &array
    // destroys the Tracked and leaves the int on the stack alone.
    vyn::register_allocation(&array, 0, std::make_shared<Tracked>(&destroyed));
    vyn::register_allocation(&array, 0, std::make_shared<Tracked>(&destroyed));
    EXPECT_EQ(destroyed, 1);
    // The second registration replaced the first under the same address, so the count grew by one,
    // not two.
    EXPECT_EQ(vyn_test_live_allocations(), live + 1);
    EXPECT_EQ(vyn_release(nullptr, &array), VYN_SUCCESS);
    EXPECT_EQ(destroyed, 2);
}

// Many buffers at once, given back in random order: each release succeeds
// once, and closing a handle frees its own and no other's.
TEST_F(Release, ManyBuffersComeBackInAnyOrder) {
    Handle mine;
    Handle other;
    uint64_t live = vyn_test_live_allocations();
    std::vector<const void *> given;
    for (int n = 0; n < 5000; ++n) {
        const Handle &owner = n % 5 == 0 ? other : mine;
        // Each buffer holds its own index, so later reads can tell whether it was freed or mixed
        // up with another. Of the 5000, other gets 1000 and mine 4000.
        given.push_back(vyn::hand_out_bytes(serial_of(owner), &n, sizeof n));
    }
    EXPECT_EQ(vyn_test_live_allocations(), live + given.size());
    std::vector<std::size_t> order(given.size());
    for (std::size_t i = 0; i < order.size(); ++i) {
        order[i] = i;
    }
    std::mt19937 random(11);
    std::shuffle(order.begin(), order.end(), random);
    std::size_t released = 0;
    for (std::size_t i : order) {
        // Skips the 1000 of other and the 1333 of mine whose index divides by 3 but not by 5,
        // which leaves 2667 to release and 2333 still out.
        if (i % 5 == 0 || i % 3 == 0) {
            continue; // other's, and some of mine, stay out
        }
        int n = static_cast<int>(i);
        ASSERT_EQ(std::memcmp(given[i], &n, sizeof n), 0) << i;
        ASSERT_EQ(vyn_release(mine, given[i]), VYN_SUCCESS) << i;
        ASSERT_EQ(vyn_release(mine, given[i]), VYN_UNKNOWN_POINTER) << i;
        ++released;
    }
    EXPECT_EQ(vyn_test_live_allocations(), live + given.size() - released);
    vyn_close(mine); // closing it again at the end of the test is harmless
    // Closing mine freed its 1333 leftovers, so 5000 / 5 = 1000 buffers of other remain.
    EXPECT_EQ(vyn_test_live_allocations(), live + given.size() / 5);
    for (std::size_t i = 0; i < given.size(); i += 5) {
        int n = static_cast<int>(i);
        ASSERT_EQ(std::memcmp(given[i], &n, sizeof n), 0) << i << " was freed with another handle";
        ASSERT_EQ(vyn_release(other, given[i]), VYN_SUCCESS) << i;
    }
    EXPECT_EQ(vyn_test_live_allocations(), live);
}

} // namespace

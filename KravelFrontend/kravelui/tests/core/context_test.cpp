// Context handles, resource slots and the fatal context errors.
#include "ui_test_support.h"

#include <functional>
#include <unistd.h>

namespace kravelui {
namespace {

using test::UiContextTest;

// Covers how ids are handed out and checked, from the slot map up to whole contexts. A key holds a
// slot index in its low 20 bits, a generation starting at 1 above them, and for created elements a
// marker bit above that, so an id kept after its slot was freed no longer matches. The context
// tests work through a handle that has to be open while resources are made, looked up or
// destroyed, with one context open at a time. Breaking that order ends the process, which is why
// the fatal errors are provoked in child processes.
TEST(SlotMapKeys, ReuseStartsAfterSixtyFiveFreedKeys) {
    SlotMap<int> map;
    std::vector<uint32_t> keys;
    for (int i = 0; i < 66; ++i) keys.push_back(map.insert(i));
    EXPECT_EQ(keys[0], 0x00100000u);
    EXPECT_EQ(keys[65], 0x00100000u | 65);
    for (int i = 0; i < 64; ++i) ASSERT_TRUE(map.erase(keys[i]));
    EXPECT_FALSE(map.contains(keys[0]));
    // A second erase of the same key does nothing. If it queued the slot again, 65 would be
    // waiting and the next insert would reuse index 0 instead of taking 66.
    EXPECT_FALSE(map.erase(keys[0]));
    EXPECT_EQ(map.insert(100), 0x00100000u | 66);  // 64 queued: a fresh index
    ASSERT_TRUE(map.erase(keys[64]));
    EXPECT_EQ(map.insert(101), 0x00200000u);       // 65 queued: index 0, generation 2
    // Both keys name index 0 and differ only in generation, so the old one finds nothing even
    // though the slot holds a value again.
    EXPECT_EQ(*map.get(0x00200000u), 101);
    EXPECT_EQ(map.get(0x00100000u), nullptr);
}

TEST(SlotMapKeys, SlotsAreRetiredBeforeTheirGenerationRunsOut) {
    // One slot reused well past 1023 times: the queue keeps 65 keys, so 70,000 cycles pass
    // over each slot about a thousand times and more.
    SlotMap<int> map;
    std::vector<uint32_t> live;
    for (int i = 0; i < 65; ++i) live.push_back(map.insert(i));
    // Freeing all 65 brings the queue to the length at which reuse begins. From here an insert
    // takes the oldest slot and the erase after it puts that slot back, until slots start to
    // retire.
    for (uint32_t k : live) map.erase(k);
    std::vector<uint32_t> generation_seen(70, 0);
    for (int cycle = 0; cycle < 70000; ++cycle) {
        const uint32_t key = map.insert(cycle);
        ASSERT_TRUE(map.contains(key)) << cycle;
        ASSERT_EQ(*map.get(key), cycle);
        ASSERT_NE(SlotMap<int>::generation_of(key), 0u);
        ASSERT_TRUE(map.erase(key));
    }
    // 65 slots with at most 1023 generations give 66,495 keys, fewer than the 70,000 inserts
    // above, so some slots must have left the rotation and fresh ones taken their place.
    EXPECT_GT(map.retired_slots(), 0u);
    // A retired slot is never handed out again: every live key is unique and valid.
    const uint32_t key = map.insert(7);
    EXPECT_TRUE(map.contains(key));
}

// The root holds index 0 of the context's own map, without the element bit, so the first created
// element gets index 1. Its key is 0x40000000 for the element bit, 0x00100000 for generation 1 and
// 1 for the index: 0x40100001, or 1074790401 in the decimal form used in its name.
TEST_F(UiContextTest, FirstContextAndElementKeys) {
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    // Re-run in a fresh process, where the fixture's context is the program's first.
    EXPECT_EXIT(
        {
            ui.open();
            Element* e = ui.create_element(nullptr, 0, "div", false);
            const bool ok = ui.slot_id == 0x00100000u && ui.get_root_element().get_resource_id().slot_id == 0x00100000u &&
                            e->get_resource_id().slot_id == 0x40100001u && e->get_id() == "Element-1074790401" &&
                            e->get_rml_element()->GetId() == "Element-1074790401";
            std::fprintf(stderr, ok ? "keys as expected\n" : "unexpected keys %08x\n", e->get_resource_id().slot_id);
            std::_Exit(ok ? 0 : 2);
        },
        ::testing::ExitedWithCode(0), "keys as expected");
}

TEST_F(UiContextTest, FreedIdsAreReusedLateAndNeverDead) {
    ui.open();
    std::vector<Element*> made;
    for (int i = 0; i < 65; ++i) made.push_back(ui.create_element(nullptr, 0, "div", false));
    const uint32_t first = made[0]->get_resource_id().slot_id;
    for (int i = 0; i < 64; ++i) ui.destroy_resource(static_cast<Style*>(made[i]));
    const ResourceId fresh = ui.reserve_resource_id(true);
    // 64 freed ids are still too few for reuse, so the reserved id takes the index after the last
    // element's.
    EXPECT_EQ(fresh.slot_id & slot_index_mask, (made[64]->get_resource_id().slot_id & slot_index_mask) + 1);
    ui.destroy_resource(static_cast<Style*>(made[64]));
    const ResourceId reused = ui.reserve_resource_id(true);
    // With the 65th id freed the oldest slot comes back: the first element's index, generation 2
    // from bit 20 up, and the element bit because the id was reserved with true.
    EXPECT_EQ(reused.slot_id, (first & slot_index_mask) | (2u << 20) | element_resource_bit);
    // An id that was reserved but never given a resource can still be destroyed.
    ui.destroy_resource(fresh);
    ui.destroy_resource(reused);
    // A long run of rebuilt lists: every new id is live.
    for (int i = 0; i < 1100; ++i) {
        Element* e = ui.create_element(&ui.get_root_element(), 0, "div", true);
        e->set_text("row");
        ASSERT_EQ(get_current_context_resource(e->get_resource_id()), static_cast<Style*>(e));
        ui.process_updates();
        ui.clear_children();
    }
    ui.close();
}

TEST_F(UiContextTest, OpenCloseAndFlags) {
    EXPECT_TRUE(ui.captures_input());
    ui.set_captures_mouse(false);
    EXPECT_FALSE(ui.captures_mouse());
    EXPECT_TRUE(ui.open_if_not_already());
    // The result tells whether this call did the opening. The second call finds the context open
    // already and returns false, where a plain open() would end the program.
    EXPECT_FALSE(ui.open_if_not_already());
    EXPECT_EQ(get_current_context(), ui);
    EXPECT_EQ(try_close_current_context(), ui);
    EXPECT_EQ(try_close_current_context().slot_id, 0xFFFFFFFFu);

    ContextId other = create_context(nullptr);
    destroy_context(other);
    EXPECT_FALSE(other.captures_input());
    EXPECT_EQ(get_context_from_document(doc), ui);
}

TEST_F(UiContextTest, QueuesTakeEffectAtTheNextPass) {
    ui.open();
    Element* a = ui.create_element(&ui.get_root_element(), 0, "div", true);
    Element* b = ui.create_element(&ui.get_root_element(), 0, "div", true);
    a->set_text("one & two");
    b->set_text("gone");
    // b has text set and is destroyed before a pass has run, so the pass must get through without
    // b and still deliver a's text.
    ui.destroy_resource(static_cast<Style*>(b));
    ui.queue_element_update(ui.get_root_element().get_resource_id());
    ui.process_updates();
    EXPECT_EQ(a->get_rml_element()->GetInnerRML(), "one &amp; two");
    Style* s = ui.create_style();
    EXPECT_FALSE(s->is_element());
    EXPECT_EQ(s->get_resource_id().slot_id & element_resource_bit, 0u);
    EXPECT_EQ(get_current_context_resource(s->get_resource_id()), s);
    const ResourceId reserved = ui.reserve_resource_id(false);
    // A reserved id with nothing attached gives null, while an id the context never issued is a
    // fatal error.
    EXPECT_EQ(get_current_context_resource(reserved), nullptr);
    EXPECT_EQ(ui.get_focused_element(), nullptr);
    ui.close();
}

TEST_F(UiContextTest, TheFocusedElementIsTheOneOfTheContextsOwnDocument) {
    // Two contexts built alike give their elements the same ids; the library's one focus sits in
    // the second context's document.
    Rml::ElementDocument* other_doc = rml->LoadDocumentFromMemory("<rml><body style='display:block;'></body></rml>");
    other_doc->Show();
    ContextId other = create_context(other_doc);
    ui.open();
    Element* mine = button(&ui.get_root_element());
    ui.close();
    other.open();
    Element* theirs = other.create_element(&other.get_root_element(), 0, "div", false);
    theirs->enable_focus();
    theirs->set_width(100);
    theirs->set_height(20);
    other.process_updates();
    // The premise of the test: contexts number their elements separately, so looking up the
    // focused element's id in the wrong context would find mine instead of nothing.
    ASSERT_EQ(theirs->get_id(), mine->get_id());
    ASSERT_TRUE(theirs->focus());
    EXPECT_EQ(other.get_focused_element(), theirs);
    other.close();
    ui.open();
    EXPECT_EQ(ui.get_focused_element(), nullptr);
    ui.process_updates();
    ASSERT_TRUE(mine->focus());
    EXPECT_EQ(ui.get_focused_element(), mine);
    ui.close();
    other.open();
    EXPECT_EQ(other.get_focused_element(), nullptr);
    other.close();
    destroy_context(other);
}

// One fatal error: its number, its text without the prefix and full stop printed around it, and
// the calls that trigger it. provoke runs in a child process and is not expected to return.
struct ErrorCase {
    int index;
    const char* message;
    std::function<void(ContextId ui, ContextId other)> provoke;
};

TEST_F(UiContextTest, EveryContextErrorEndsTheProgram) {
    // SDL's video threads may be running: each child starts afresh rather than forked mid-run.
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    // In the threadsafe style a child runs the test again from the top, so both contexts, the dead
    // handle and the table are rebuilt there before its case is provoked.
    ContextId other = create_context(nullptr);
    ContextId dead = create_context(nullptr);
    destroy_context(dead);
    // Leaves c open, because f is expected to end the process before a close could matter.
    auto with_open = [](ContextId c, auto f) { c.open(); f(); };
    // The element bit with generation 0: issued keys start at generation 1, so this one matches
    // nothing whatever the context holds.
    const ResourceId bogus{0x40000FFFu};
    const std::vector<ErrorCase> cases = {
        {0, "Attempted to open a UI context without closing another UI context",
         [](ContextId u, ContextId) { u.open(); u.open(); }},
        {1, "Attempted to open an invalid UI context",
         [dead](ContextId, ContextId) { ContextId d = dead; d.open(); }},
        {2, "Attempted to close a UI context without one being open",
         [](ContextId u, ContextId) { u.close(); }},
        {3, "Attempted to close a different UI context than the one that's open",
         [](ContextId u, ContextId o) { u.open(); o.close(); }},
        {4, "Attempted to destroy an invalid UI element",
         [dead](ContextId, ContextId) { destroy_context(dead); }},
        {5, "Attempted to get the current UI context with no UI context open",
         [](ContextId, ContextId) { get_current_context(); }},
        {6, "Attempted to create a UI resource with no open UI context",
         [](ContextId u, ContextId) { u.create_element(nullptr, 0, "div", false); }},
        {7, "Attempted to create a UI resource in a different UI context than the one that's open",
         [&](ContextId u, ContextId o) { with_open(o, [&] { u.create_style(); }); }},
        {8, "Attempted to update a UI element with no open UI context",
         [](ContextId u, ContextId) { u.queue_element_update(ResourceId{0x00100000u}); }},
        {9, "Attempted to update a UI element in a different UI context than the one that's open",
         [&](ContextId u, ContextId) { with_open(u, [&] { u.queue_element_update(bogus); }); }},
        {10, "Attempted to set the text of a UI element with no open UI context",
         [](ContextId u, ContextId) { u.queue_set_text(&u.get_root_element(), "x"); }},
        {11, "Attempted to set the text of a UI element in a different UI context than the one that's open",
         [&](ContextId u, ContextId o) { with_open(o, [&] { u.queue_set_text(&u.get_root_element(), "x"); }); }},
        {12, "Attempted to get a UI resource with no open UI context",
         [](ContextId, ContextId) { get_current_context_resource(ResourceId{0x00100000u}); }},
        {13, "Failed to get a UI resource from the current open UI context",
         [&](ContextId u, ContextId) { with_open(u, [&] { get_current_context_resource(bogus); }); }},
        {14, "Attempted to destroy a UI resource with no open UI context",
         [](ContextId u, ContextId) { u.destroy_resource(ResourceId{0x00100000u}); }},
        {15, "Attempted to destroy a UI resource in a different UI context than the one that's open",
         [&](ContextId u, ContextId o) { with_open(o, [&] { u.clear_children(); }); }},
        {16, "Attempted to destroy a UI resource that doesn't exist in the current context",
         [&](ContextId u, ContextId) { with_open(u, [&] { u.destroy_resource(bogus); }); }},
        {17, "Attempted to get the document of an invalid UI context",
         [dead](ContextId, ContextId) { dead.get_document(); }},
        {18, "Attempted to get the autofocus element of an invalid UI context",
         [dead](ContextId, ContextId) { dead.get_autofocus_element(); }},
        {19, "Attempted to set the autofocus element of an invalid UI context",
         [dead](ContextId, ContextId) { ContextId d = dead; d.set_autofocus_element(nullptr); }},
        {20, "Internal error in UI context",
         [](ContextId u, ContextId) { u.process_updates(); }},
    };
    ASSERT_EQ(cases.size(), 21u);
    for (const ErrorCase& c : cases) {
        EXPECT_STREQ(context_error_message(c.index), c.message) << c.index;
        const std::string message = std::string("Fatal error in mod - ") + c.message + ".";
        std::string pattern;
        // The pattern is a regular expression, so full stops are escaped to match literally, while
        // the prefix brings its brackets already escaped. A message with other special characters
        // would need them escaped here too.
        for (char ch : "\\[ERROR\\] " + message) pattern += (ch == '.') ? std::string("\\") + ch : std::string(1, ch);
        // The "[ERROR]" line goes to standard output; the child sends it to standard error.
        EXPECT_EXIT(
            {
                dup2(2, 1);
                c.provoke(ui, other);
            },
            ::testing::ExitedWithCode(1), pattern)
            << c.index;
    }
    EXPECT_STREQ(context_error_message(21), "Unknown UI context error");
    destroy_context(other);
}

} // namespace
} // namespace kravelui

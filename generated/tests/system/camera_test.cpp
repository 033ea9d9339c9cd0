// The camera rigs on synthetic RDRAM: initialisation, dispatch, binding and the update tail with
// recording fakes; the solvers, plane tests, visibility test and the behaviours' steps bit for
// bit against the same steps compiled for MIPS and run under qemu-mips; the scenery groups, the
// course-one backdrop range and the full-group bound; the intros' hand-overs and clamps; the
// special-mode rigs.
#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <string>
#include <vector>

#include "camera_reference_program.h"
#include "kravel_test/mips_reference.h"
#include "kravel_test/race_course.h"
#include "support/game_fixture.h"
#include "system/cameras.h"

namespace {

using kravel_test::Args;
using kravel_test::bits;
using kravel_test::float_from;
using kravel_test::MipsReference;
using kravel_test::Words;
namespace course = kravel_test::race_course;
namespace rig = kravel::system::camera::rig;
namespace view = kravel::system::camera::view;
namespace ca = kravel::system::camera::addr;

// Request codes of the camera reference program, each the first word of a request. A poke carries
// an address and a value, a peek a list of addresses, a call a function and its rig; the plane and
// visibility requests carry their operands directly and need no memory set up.
enum : std::uint32_t { op_poke = 200, op_peek = 201, op_call = 202, op_plane = 203, op_visible = 204 };

constexpr std::uint32_t rig0 = ca::camera_rigs, rig1 = ca::camera_rigs + rig::size, view0 = ca::scenery_views;
constexpr std::uint32_t vehicle0 = ca::vehicles;
constexpr float nan_f = std::numeric_limits<float>::quiet_NaN();
// Bytes in one slot of a scenery group. The tests step from slot to slot with it, so it has to
// match the stride the group builders use.
constexpr std::uint32_t object_size = 184;

// Built on first use and then shared by the tests of this process. State a test needs on the
// reference side therefore goes into its own request list, as Mirror does, and is not expected to
// be there already.
const MipsReference& reference() {
    static const MipsReference ref(CAMERA_REFERENCE_PROGRAM);
    return ref;
}

// The tail's steps and the course-object callback, as the tail and the rebuild name them.
constexpr std::uint32_t light_step = 0x80006888, tracking = 0x80006704, area_lists = 0x80007150,
                        object_lists = 0x80007310, backdrop_place = 0x80006FE0, visibility = 0x80007538;
// An address for the tests to put into a course object's callback word. A test records it in the
// table first, since calling an address the lookup lacks ends the process.
constexpr std::uint32_t callback = 0x80001000;

// Base fixture: the camera constants are in RDRAM before any test body runs, and the helpers write
// rigs and vehicles straight into RDRAM. Such writes do not reach the reference, so a test that
// compares both sides has to mirror them afterwards.
class Cameras : public game_test::Game {
protected:
    Cameras() {
        course::place(rdram, course::camera_constants());
        // The light step is replaced by an empty body, so the tail can run on course one without
        // the data that step would read. Tests that check the order of calls record it again over
        // this fake.
        table.fake(light_step, [](std::uint8_t*, kravel_context*) {});
    }

    // Rig k initialised and following vehicle 0, without a view.
    std::uint32_t make_rig(std::uint32_t k = 0) {
        const std::uint32_t r = ca::camera_rigs + rig::size * k;
        caller.call(func_80006090, Args().w(r));
        // Written after the initialiser, so that the rig follows vehicle 0 whatever the
        // initialiser leaves in this word.
        rdram.w(r + rig::vehicle) = vehicle0;
        return r;
    }
    void set_vec(std::uint32_t a, float x, float y, float z) { rdram.put_floats(a, {x, y, z}); }
    void vehicle(float x, float y, float z) {
        // Position at +0x98, heading along +z at +0x158 and an upright vector at +0x1C8. With
        // these axes the frames built from the vehicle hold zeros and ones, which makes expected
        // results exact.
        set_vec(vehicle0 + 0x98, x, y, z);
        set_vec(vehicle0 + 0x158, 0.0f, 0.0f, 1.0f);
        set_vec(vehicle0 + 0x1C8, 0.0f, 1.0f, 0.0f);
    }
    std::vector<float> vec(std::uint32_t a) { return rdram.floats(a, 3); }
    // Goes through the dispatcher, so the behaviour is whatever address the rig's behaviour word
    // holds at that moment, and an intro that has handed over runs as the chase on the next call.
    void run(std::uint32_t r) { caller.call(func_80006188, Args().w(r)); }
};

// Pokes the same words into RDRAM and the reference, runs functions on both, and compares
// what both hold at the peeks.
class Mirror {
public:
    Mirror(const kravel_test::Rdram& rdram, kravel_test::Caller& caller) : rdram_(rdram), caller_(caller) {
        // The constants lead the request list because requests run in order and later calls read
        // them. They go to the reference alone: the fixture's constructor has already placed the
        // same words in RDRAM.
        requests_.push_back(course::trig_request());
        requests_.push_back(course::matrix_request());
        for (const course::Word& w : course::camera_constants()) poke_ref(w.address, w.value);
    }
    void poke(std::uint32_t a, std::uint32_t v) {
        // RDRAM changes at once, while the reference's copy is queued and takes effect when
        // check() runs the list. The order of pokes and calls is the same on both sides, so both
        // see the same history.
        rdram_.w(a) = v;
        poke_ref(a, v);
    }
    void poke_f(std::uint32_t a, float v) { poke(a, bits(v)); }
    void mirror(std::uint32_t a, std::uint32_t n) {
        // Queues what RDRAM holds now, for n bytes in whole words. It has to come after the last
        // direct write to the range and before the first call that reads it, or the two sides
        // start from different values.
        for (std::uint32_t i = 0; i < n; i += 4) poke_ref(a + i, rdram_.w(a + i));
    }
    void call(std::uint32_t f, std::uint32_t r) {
        requests_.push_back({op_call, f, r});
        // The RDRAM side runs immediately and through the function lookup, so a fake or recorded
        // entry in the table takes effect here while the reference runs its own compiled function.
        // The rig is the one argument passed.
        caller_.call(get_function(f), Args().w(r));
    }
    void peek(const std::vector<std::uint32_t>& addresses, const std::string& what) {
        Words w = {op_peek};
        Words mine;
        for (std::uint32_t a : addresses) {
            w.push_back(a);
            // Our side's value is captured at this point, so later calls may overwrite the word
            // without spoiling the comparison.
            mine.push_back(rdram_.w(a));
        }
        // The index is taken before the request is appended, so it is the position the peek itself
        // is about to get. With 40 requests queued, the peek becomes request 40 and its answer is
        // answers[40].
        peeks_.push_back({requests_.size(), mine, addresses, what});
        requests_.push_back(w);
    }
    void peek_range(std::uint32_t a, std::uint32_t n, const std::string& what) {
        std::vector<std::uint32_t> addresses;
        for (std::uint32_t i = 0; i < n; i += 4) addresses.push_back(a + i);
        peek(addresses, what);
    }
    // Every peek equals the reference's, word for word.
    void check() {
        // One run of the reference replays the whole history and returns one answer for each
        // request. Nothing is compared before this call, so a test that forgets it passes without
        // having checked its peeks.
        const std::vector<Words> answers = reference().run(requests_);
        for (const Peek& p : peeks_) {
            // A length mismatch leaves check() at once, because the loop below indexes both lists
            // by the same position.
            ASSERT_EQ(answers[p.index].size(), p.mine.size()) << p.what;
            for (std::size_t i = 0; i < p.mine.size(); i++) {
                // NaNs agree as NaNs: the host keeps its own NaN encoding.
                const std::uint32_t theirs = answers[p.index][i];
                if (std::isnan(float_from(p.mine[i])) && std::isnan(float_from(theirs))) continue;
                // Comparing words rather than floats tells -0 from 0: 0x80000000 and 0x00000000
                // are equal as floats but fail here.
                EXPECT_EQ(p.mine[i], theirs) << p.what << " at " << std::hex << p.addresses[i];
            }
        }
    }

private:
    void poke_ref(std::uint32_t a, std::uint32_t v) { requests_.push_back({op_poke, a, v}); }
    // What one peek saw on our side, kept until the answers arrive; the addresses and the text
    // serve the failure message.
    struct Peek {
        std::size_t index;
        Words mine;
        std::vector<std::uint32_t> addresses;
        std::string what;
    };
    // Both references point into the fixture, so a Mirror has to stay local to the test that made
    // it.
    const kravel_test::Rdram& rdram_;
    kravel_test::Caller& caller_;
    std::vector<Words> requests_;
    std::vector<Peek> peeks_;
};

// ---- Rig framework ---------------------------------------------------------------------------

TEST_F(Cameras, InitialisationWritesItsFieldsOnlyAndTheDefaultBehaviourPlacesTheCameraAtFiveTimesTheEye) {
    // A pattern no initialised field holds, so a word the initialiser skips stays recognisable as
    // 0xA5A5A5A5.
    rdram.fill(rig1, rig::size, 0xA5);
    caller.call(func_80006090, Args().w(rig1));
    for (std::uint32_t o : {0x00u, 0x04u, 0x08u}) EXPECT_EQ(rdram.w(rig1 + o), 0u) << o;
    EXPECT_EQ(rdram.w(rig1 + 0xAC), 0x21u) << "camera id of rig 1";
    const std::vector<std::pair<std::uint32_t, float>> fields = {
        {0x18, 9.5f}, {0x1C, 0.0f}, {0x24, 5.5f}, {0x28, 1.5f}, {0x30, 1.0f}, {0x34, 0.0f}, {0x38, 0.0f},
        {0x3C, 0.0f}, {0x40, 0.0f}, {0x44, 0.0f}, {0x48, 1.0f}, {0x4C, 0.0f}, {0x50, 1.0f}, {0x54, 0.0f},
        {0x64, 0.0f}, {0x68, 0.0f}, {0x6C, 1.0f}, {0x70, 0.0f}, {0x74, 1.0f}, {0x78, 0.0f}, {0x88, 0.0f},
        {0x8C, 0.0f}, {0x90, 100.0f}, {0x94, 0.0f}, {0x98, 0.0f}, {0x9C, 0.0f}, {0xA0, 0.0f}, {0xA4, 1.0f},
        {0xA8, 0.0f}};
    for (const auto& [o, v] : fields) EXPECT_EQ(rdram.w(rig1 + o), bits(v)) << std::hex << o;
    // The words the initialiser must leave alone. A write to one of them would wipe the pattern.
    for (std::uint32_t o : {0x0Cu, 0x10u, 0x14u, 0x20u, 0x2Cu, 0x58u, 0x5Cu, 0x60u, 0x7Cu, 0x80u, 0x84u}) {
        EXPECT_EQ(rdram.w(rig1 + o), 0xA5A5A5A5u) << std::hex << o;
    }
    run(rig1);
    const std::uint32_t c = rig1 + rig::camera;
    // The initialiser put the eye at (0, 0, 100), and the default behaviour scales it: 5 x 100 =
    // 500. The look-at point stays at the origin and the up vector is copied without scaling, as
    // (0, 1, 0).
    EXPECT_EQ(rdram.floats(c + 0x18, 3), (std::vector<float>{0.0f, 0.0f, 500.0f}));
    EXPECT_EQ(rdram.floats(c + 0x24, 3), (std::vector<float>{0.0f, 0.0f, 0.0f}));
    EXPECT_EQ(rdram.floats(c + 0x30, 3), (std::vector<float>{0.0f, 1.0f, 0.0f}));
}

TEST_F(Cameras, CameraParametersZeroToFourAreStoredAndFiveOrMoreStoreNothing) {
    const std::uint32_t r = make_rig();
    for (std::uint32_t n = 0; n < 5; n++) {
        // Each index gets its own value, so a store to the wrong slot shows: index 3 writes
        // 0x40000003 at +0xBC.
        caller.call(func_800061C4, Args().w(r).w(n).w(0x40000000 + n));
        EXPECT_EQ(rdram.w(r + 0xB0 + 4 * n), 0x40000000 + n) << n;
    }
    const std::vector<std::uint8_t> before = rdram.bytes(r, 0x400);
    // 0x80000000 and 0xFFFFFFFF are negative as signed numbers, so a range check done with a
    // signed comparison would let them through and write in front of the parameters. The byte
    // snapshot also covers what lies after them.
    for (std::uint32_t n : {5u, 6u, 0x80000000u, 0xFFFFFFFFu}) caller.call(func_800061C4, Args().w(r).w(n).w(0x12345678));
    EXPECT_EQ(rdram.bytes(r, 0x400), before);
}

TEST_F(Cameras, ResetKeepsBehaviourVehicleViewAndOffsetsAndTheChaseSetterFillsItsFourWords) {
    const std::uint32_t r = make_rig();
    vehicle(1.0f, 2.0f, 3.0f);
    rdram.w(r + rig::behaviour) = 0x800084AC;
    rdram.w(r + rig::scenery) = view0;
    // Six floats from the target offset on cover both offset vectors, which the reset must keep.
    rdram.put_floats(r + rig::target_offset, {7, 8, 9, 10, 11, 12});
    // A value the reset does not produce. Afterwards the first two rows are (0, 0, 1) and (0, 1,
    // 0), and the third row still holds its 2s, which shows that the reset leaves it alone.
    rdram.put_floats(r + rig::target_frame, {2, 2, 2, 2, 2, 2, 2, 2, 2});
    caller.call(func_80006214, Args().w(r));
    EXPECT_EQ(rdram.w(r + rig::behaviour), 0x800084ACu);
    EXPECT_EQ(rdram.w(r + rig::scenery), view0);
    EXPECT_EQ(rdram.floats(r + rig::target_offset, 6), (std::vector<float>{7, 8, 9, 10, 11, 12}));
    EXPECT_EQ(vec(r + rig::focus), (std::vector<float>{1, 2, 3}));
    EXPECT_EQ(rdram.floats(r + rig::target_frame, 9), (std::vector<float>{0, 0, 1, 0, 1, 0, 2, 2, 2}));
    EXPECT_EQ(vec(r + rig::eye), (std::vector<float>{0, 0, 100}));

    // The two integer zeros fill the first two argument slots, so that 3 and 4 land in the third
    // and fourth; under the MIPS calling convention the first two floats travel in f12 and f14,
    // set by hand below. setup and invoke are separate for this reason: the registers have to be
    // changed between them.
    caller.setup(Args().w(0).w(0).f(3.0f).f(4.0f));
    caller.ctx().f12.fl = 1.0f;
    caller.ctx().f14.fl = 2.0f;
    caller.invoke(func_80008CE4);
    // The arguments 1, 2, 3, 4 are stored with each pair swapped.
    EXPECT_EQ(rdram.floats(ca::chase_params, 4), (std::vector<float>{2, 1, 4, 3}));
}

TEST_F(Cameras, DispatchRunsTheBehaviourWordWithTheRigOrEndsOnAnAddressTheLookupLacks) {
    const std::uint32_t r = make_rig();
    table.record(0x80001100);
    rdram.w(r + rig::behaviour) = 0x80001100;
    run(r);
    ASSERT_EQ(table.count(0x80001100), 1u);
    EXPECT_EQ(table.calls(0x80001100)[0].a[0], r);
    rdram.w(r + rig::behaviour) = 0x80001234;
    // The exit happens in a child process, so the test process itself survives the failed lookup
    // and can check the message.
    EXPECT_EXIT(run(r), testing::ExitedWithCode(1), "Failed to find function at 0x80001234");
}

TEST_F(Cameras, BindingRestartsAtNodeZeroAndRebuildsAllGroupsAndUnbindingClearsOnlyTheWord) {
    course::place(rdram, course::course());
    rdram.w(ca::course_record) = course::course_record;
    rdram.b(ca::course) = std::uint8_t(course::course_number);
    const std::uint32_t r = make_rig();
    const std::vector<std::uint32_t> steps = {0x800063D0, 0x8000644C, 0x80006564, area_lists, object_lists};
    // Recording with the real function as the body logs the call and still does its work; the node
    // and group checks below depend on that work.
    for (std::uint32_t s : steps) table.record(s, get_function(s));
    // A stale index and node pointer, so that the binding has to restart them rather than find
    // them already at zero.
    rdram.h(view0 + view::node_index) = 5;
    rdram.w(view0 + view::current_node) = 0x12345678;
    caller.call(func_800062A0, Args().w(r).w(view0));
    EXPECT_EQ(rdram.w(r + rig::scenery), view0);
    EXPECT_EQ(rdram.w(view0 + view::node_array), course::nodes);
    EXPECT_EQ(rdram.h(view0 + view::node_index), 0u);
    EXPECT_EQ(rdram.w(view0 + view::current_node), course::nodes);
    EXPECT_EQ(table.call_order(), steps);
    for (const auto& call : table.calls()) EXPECT_EQ(call.a[0], r);

    // The view is compared byte for byte after unbinding: the rig lets go of it, but its node,
    // groups and links stay as the binding left them.
    const std::vector<std::uint8_t> bound = rdram.bytes(view0, view::size);
    caller.call(func_800062A0, Args().w(r).w(0));
    EXPECT_EQ(rdram.w(r + rig::scenery), 0u);
    EXPECT_EQ(rdram.bytes(view0, view::size), bound);
}

TEST_F(Cameras, TheTailWithoutAViewCallsNothingAndWithOneRunsItsStepsInOrder) {
    const std::uint32_t r = make_rig();
    for (std::uint32_t s : {light_step, tracking, area_lists, object_lists, backdrop_place, visibility}) {
        // r2 carries the return value. Tracking reports a node change with 1, and the others
        // return the low byte of their own address, so the stored counts show whose result they
        // are: 0x80007150 gives 0x50 and 0x80007310 gives 0x10.
        table.record(s, [s](std::uint8_t*, kravel_context* ctx) { ctx->r2 = s == tracking ? 1 : s & 0xFF; });
    }
    rdram.b(ca::course) = 1;
    caller.call(func_8000631C, Args().w(r));
    // The rig has no view yet, so the tail must return before its first step, even on course one.
    EXPECT_TRUE(table.calls().empty());

    rdram.w(r + rig::scenery) = view0;
    rdram.w(view0 + view::node_array) = 0x80400000;
    rdram.h(view0 + view::node_index) = 3;
    caller.call(func_8000631C, Args().w(r));
    EXPECT_EQ(table.call_order(),
              (std::vector<std::uint32_t>{light_step, tracking, area_lists, object_lists, backdrop_place, visibility}));
    // Nodes are 140 bytes apart, so index 3 gives 0x80400000 + 420 = 0x804001A4. The tail derives
    // the pointer from the index, which is why a test that sets the index alone still gets a
    // matching node here.
    EXPECT_EQ(rdram.w(view0 + view::current_node), 0x80400000u + 3 * 140);
    EXPECT_EQ(rdram.w(ca::area_count), 0x50u);
    EXPECT_EQ(rdram.w(ca::object_count), 0x10u);

    // Another course, the node unchanged: no light step, no area lists.
    table.forget_calls();
    rdram.b(ca::course) = 3;
    // Tracking now reports no change, which lets the tail keep the area lists. The object lists
    // are rebuilt even so.
    table.record(tracking, [](std::uint8_t*, kravel_context* ctx) { ctx->r2 = 0; });
    caller.call(func_8000631C, Args().w(r));
    EXPECT_EQ(table.call_order(), (std::vector<std::uint32_t>{tracking, object_lists, backdrop_place, visibility}));
}

TEST_F(Cameras, SolversEqualTheMipsReferenceAndTheOrbitsEdgesLieOnTheFocus) {
    const std::uint32_t r = make_rig();
    Mirror m(rdram, caller);
    // The initialised rig is copied over first, so that fields the cases do not poke, such as the
    // up vector the camera step reads, are equal on both sides.
    m.mirror(r, rig::size);
    struct Case {
        float eye[3], target[3];
    };
    // Offsets chosen for their edges: a pitch of plus and minus 90, a distance of zero, negative
    // zeros, NaN in each target component, angles at and beyond a full turn, and very small next
    // to very large values.
    const std::vector<Case> cases = {
        {{30.0f, 45.0f, 10.0f}, {-15.0f, 200.0f, 3.0f}},  {{90.0f, 17.0f, 8.0f}, {-90.0f, 0.0f, 8.0f}},
        {{12.5f, -33.0f, 0.0f}, {0.0f, 0.0f, 0.0f}},      {{-0.0f, -0.0f, 5.0f}, {nan_f, 1.0f, 2.0f}},
        {{1e-30f, 359.9f, 1e6f}, {45.0f, nan_f, -7.0f}},  {{720.0f, -720.0f, -3.0f}, {0.1f, 0.2f, nan_f}},
    };
    // The eighteen words of the two frames, nine for each, listed by offset so that the loop below
    // can give them unrelated values.
    const std::vector<std::uint32_t> frames = {0x40, 0x44, 0x48, 0x4C, 0x50, 0x54, 0x58, 0x5C, 0x60,
                                               0x64, 0x68, 0x6C, 0x70, 0x74, 0x78, 0x7C, 0x80, 0x84};
    for (std::size_t i = 0; i < cases.size(); i++) {
        const Case& c = cases[i];
        for (std::uint32_t k = 0; k < 3; k++) {
            m.poke_f(r + rig::eye_offset + 4 * k, c.eye[k]);
            m.poke_f(r + rig::target_offset + 4 * k, c.target[k]);
            m.poke_f(r + rig::focus + 4 * k, 10.0f * float(i) - 3.25f * float(k));
        }
        for (std::size_t k = 0; k < frames.size(); k++) m.poke_f(r + frames[k], 0.3f * float(k) - float(i) + 0.7f);
        m.call(0x80008ED0, r);
        // The orbit solver and the frame solver both write the eye and the target, so each result
        // is peeked before the next call replaces it. The camera step then works on what the frame
        // solver left.
        m.peek_range(r + rig::eye, 24, "orbit " + std::to_string(i));
        if (i == 2) {
            // With a distance of zero, yaw and pitch no longer matter and the solver must return
            // the focus itself, without rounding.
            EXPECT_EQ(vec(r + rig::target), vec(r + rig::focus)) << "distance 0";
        }
        if (i == 1) {
            // Pitch 90 puts the eye straight above, -90 the target straight below.
            const std::vector<float> f = vec(r + rig::focus), e = vec(r + rig::eye), t = vec(r + rig::target);
            // The distance is 8 in both offsets. Sine and cosine of 90 degrees are rounded, so the
            // side components are close to zero rather than exactly zero, hence the tolerances.
            EXPECT_NEAR(e[1], f[1] + 8.0f, 1e-4f);
            EXPECT_NEAR(t[1], f[1] - 8.0f, 1e-4f);
            for (int k : {0, 2}) {
                EXPECT_NEAR(e[k], f[k], 1e-5f);
                EXPECT_NEAR(t[k], f[k], 1e-5f);
            }
        }
        m.call(0x80008D18, r);
        m.peek_range(r + rig::eye, 24, "frame " + std::to_string(i));
        m.call(0x8000908C, r);
        // 36 bytes take in the camera's eye, look-at point and up vector.
        m.peek_range(r + rig::camera + 0x18, 36, "camera " + std::to_string(i));
    }
    m.check();
}

// Worked by hand from binary fractions, so exact: the frame solver adds o[0]E0, o[1]E1, o[2]E2
// to the focus (and p[k]Tk for the target); the default behaviour's camera is five times both.
TEST_F(Cameras, SolverResultsWorkedByHandOnBothSides) {
    const std::uint32_t r = make_rig();
    Mirror m(rdram, caller);
    m.mirror(r, rig::size);
    // Writes consecutive floats to both sides, so the hand-worked input also reaches the reference
    // and check() can confirm that it gets the same answer.
    const auto put = [&](std::uint32_t at, std::initializer_list<float> values) {
        std::uint32_t i = 0;
        for (float v : values) m.poke_f(at + 4 * i++, v);
    };
    put(r + rig::focus, {1.0f, 2.0f, 3.0f});
    put(r + rig::eye_offset, {4.0f, 2.0f, 0.5f});
    put(r + rig::eye_frame, {0.5f, 0.25f, 0.0f, 0.0f, 1.0f, -0.5f, 2.0f, 0.0f, 1.0f});
    put(r + rig::target_offset, {-2.0f, 1.0f, 4.0f});
    put(r + rig::target_frame, {1.0f, 0.0f, 0.0f, 0.0f, 0.0f, 1.0f, 0.0f, -0.25f, 0.5f});
    m.call(0x80008D18, r);
    // eye: (1 + 2 + 0 + 1, 2 + 1 + 2 + 0, 3 + 0 - 1 + 0.5); target: (1 - 2, 2 - 1, 3 + 1 + 2).
    EXPECT_EQ(vec(r + rig::eye), (std::vector<float>{4.0f, 5.0f, 2.5f}));
    EXPECT_EQ(vec(r + rig::target), (std::vector<float>{-1.0f, 1.0f, 6.0f}));
    m.peek_range(r + rig::eye, 24, "frame solver");
    m.call(0x8000908C, r);
    EXPECT_EQ(vec(r + rig::camera + 0x18), (std::vector<float>{20.0f, 25.0f, 12.5f}));
    EXPECT_EQ(vec(r + rig::camera + 0x24), (std::vector<float>{-5.0f, 5.0f, 30.0f}));
    m.peek_range(r + rig::camera + 0x18, 24, "camera");
    m.check();
}

// ---- Scenery ---------------------------------------------------------------------------------

class Scenery : public Cameras {
protected:
    Scenery() {
        // The course data has to be in place before the binding at the end of this constructor,
        // because the binding builds the groups from it. The test bodies therefore start with
        // groups already filled from node 0.
        course::place(rdram, course::course());
        rdram.w(ca::course_record) = course::course_record;
        rdram.b(ca::course) = std::uint8_t(course::course_number);
        rdram.w(ca::course_object_lists) = course::object_lists;
        r = make_rig();
        caller.call(func_800062A0, Args().w(r).w(view0));
    }
    // Address of a slot from the group's offset in the view: slot 1 lies 184 bytes after slot 0,
    // and slot 59 is a group's last.
    std::uint32_t group(std::uint32_t g, std::uint32_t slot) { return view0 + g + object_size * slot; }
    std::uint32_t r = 0;
};

TEST_F(Scenery, PlaneTestsEqualTheReferenceAndOnlyANegativeDistanceCrosses) {
    struct Case {
        float plane[4], x, y, z;
    };
    // Pairs around the threshold: z = 100 on the plane gives -100 + 100 = 0 and does not cross,
    // 100.001 does; a distance of -0 does not cross, -1e-30 does. A NaN distance fails the
    // comparison and so counts as not crossed. The row with 0.6 and 0.8 gives 0.6 + 2.0 - 3 =
    // -0.4, a crossing.
    const std::vector<Case> cases = {
        {{0, 0, -1, 100}, 0, 0, 100},       {{0, 0, -1, 100}, 0, 0, 100.001f}, {{0, 0, 1, -0.0f}, 0, 0, -0.0f},
        {{0, 0, 1, 0}, 0, 0, -1e-30f},      {{1, 1, 1, 0}, nan_f, 0, 0},       {{nan_f, 0, 0, -5}, 1, 1, 1},
        {{0.6f, 0, 0.8f, -3}, 1, 2, 2.5f},  {{1e30f, -1e30f, 0, -1}, 1, 1, 0}, {{-0.0f, -0.0f, -0.0f, -0.0f}, 5, 5, 5},
    };
    std::vector<Words> requests;
    for (const Case& c : cases) {
        requests.push_back({op_plane, bits(c.plane[0]), bits(c.plane[1]), bits(c.plane[2]), bits(c.plane[3]), bits(c.x),
                            bits(c.y), bits(c.z)});
    }
    const std::vector<Words> answers = reference().run(requests);
    const std::uint32_t node = 0x80400000;
    rdram.w(view0 + view::current_node) = node;
    for (std::size_t i = 0; i < cases.size(); i++) {
        const Case& c = cases[i];
        rdram.put_floats(node + 0x14, {c.plane[0], c.plane[1], c.plane[2], c.plane[3]});
        // The second plane has a zero normal and a distance of 1, so it cannot cross and the
        // result depends on the first plane alone.
        rdram.put_floats(node + 0x24, {0, 0, 0, 1});
        rdram.h(node + 0x34) = 7;
        // Put back for each case, since a crossing in the case before has replaced it with the
        // neighbour 7.
        rdram.h(view0 + view::node_index) = 2;
        set_vec(r + rig::eye, c.x, c.y, c.z);
        EXPECT_EQ(std::uint32_t(caller.call(func_80006704, Args().w(r))), answers[i][0]) << i;
        EXPECT_EQ(rdram.h(view0 + view::node_index), answers[i][0] ? 7u : 2u) << i;
    }
    // Fixed expectations for two of the reference's own answers, so that a fault shared by both
    // sides would still show.
    EXPECT_EQ(answers[0][0], 0u) << "on the plane";
    EXPECT_EQ(answers[4][0], 0u) << "NaN";
}

TEST_F(Scenery, TrackingTakesPlaneOnesNeighbourFirstThenTheKindsPlaneAndOneStepAFrame) {
    const std::uint32_t node = 0x80400000;
    rdram.w(view0 + view::current_node) = node;
    struct Case {
        std::uint8_t kind;
        bool p1, p2, p3, p4;
        int expect;   // the neighbour taken, -1 none
    };
    // With all four planes crossed the first wins, then the second. After those the kind decides:
    // kind 2 takes neighbour 13 through the third plane and kind 4 through the fourth, so kind 4
    // with just the third crossed stays. Kinds 0 and 6 ignore both.
    const std::vector<Case> cases = {
        {0, true, true, true, true, 11}, {0, false, true, true, true, 12}, {2, false, false, true, false, 13},
        {3, false, false, true, true, 13}, {4, false, false, false, true, 13}, {5, false, false, true, true, 13},
        {0, false, false, true, true, -1}, {4, false, false, true, false, -1}, {6, false, false, true, true, -1},
    };
    set_vec(r + rig::eye, 0, 0, 0);
    for (const Case& c : cases) {
        rdram.b(node) = c.kind;
        for (auto [o, crossed] : {std::pair{0x14u, c.p1}, {0x24u, c.p2}, {0x38u, c.p3}, {0x48u, c.p4}}) {
            // With a zero normal the distance is the fourth word wherever the eye is, so -1 means
            // crossed and 1 means not crossed.
            rdram.put_floats(node + o, {0, 0, 0, crossed ? -1.0f : 1.0f});
        }
        // Three different neighbours, so the index that results names the plane that was used.
        rdram.h(node + 0x34) = 11;
        rdram.h(node + 0x36) = 12;
        rdram.h(node + 0x88) = 13;
        rdram.h(view0 + view::node_index) = 2;
        EXPECT_EQ(caller.call(func_80006704, Args().w(r)), c.expect >= 0 ? 1 : 0) << int(c.kind);
        EXPECT_EQ(rdram.h(view0 + view::node_index), c.expect >= 0 ? std::uint32_t(c.expect) : 2u) << int(c.kind);
    }
    // Along the course: an eye three nodes ahead moves one node a frame.
    rdram.w(view0 + view::current_node) = course::nodes;
    rdram.h(view0 + view::node_index) = 0;
    set_vec(r + rig::eye, 0, 0, 350);
    rdram.w(r + rig::behaviour) = 0x80007A90;
    for (std::uint32_t frame = 1; frame <= 4; frame++) {
        // Only one crossing is followed in each call, even when the eye is already beyond several
        // planes. The index goes 1, 2, 3 and stays at 3 in the fourth frame, because the eye has
        // not passed that node's plane.
        caller.call(func_8000631C, Args().w(r));
        EXPECT_EQ(rdram.h(view0 + view::node_index), std::min(frame, 3u));
        EXPECT_EQ(rdram.w(view0 + view::current_node), course::nodes + 140 * std::min(frame, 3u));
    }
}

TEST_F(Scenery, BindingFillsTheGroupsOfCellZeroByKind) {
    // Cell 0: areas 0, 1 (a kind-0 and a kind-1 entry each) and 8 (empty).
    EXPECT_EQ(rdram.w(ca::area_count), 0u) << "the binding does not store the counts";
    // Groups A and B put their first entry into slot 0, whereas C, D and E keep slot 0 as a head
    // and begin with slot 1.
    const std::uint32_t a1 = group(view::group_a, 0), a2 = group(view::group_a, 1);
    EXPECT_EQ(rdram.w(a1 + 0xAC), 0x800B1000u);
    EXPECT_EQ(rdram.w(a2 + 0xAC), 0x800B1010u);
    // The word at +0xA4 links to the next object and zero ends the chain, so the last entry placed
    // must have it cleared.
    EXPECT_EQ(rdram.w(a1 + 0xA4), a2);
    EXPECT_EQ(rdram.w(a2 + 0xA4), 0u);
    EXPECT_EQ(rdram.h(a1 + 6), 0x18D0u);
    EXPECT_EQ(rdram.h(a1 + 4) & 5u, 5u);
    EXPECT_EQ(rdram.b(a1 + 0x0A), 3u) << "light set of value index 0";
    EXPECT_EQ(rdram.b(a2 + 0x0A), 4u);
    EXPECT_EQ(rdram.w(a1), 0x80095108u) << "the model word stays as set up";
    EXPECT_EQ(rdram.h(group(view::group_b, 0) + 6), 0x18E2u);
    EXPECT_EQ(rdram.w(group(view::group_b, 1) + 0xAC), 0x800B1810u);
    // Course objects: the cell's kind-0 object with the render variant in C, its kind-2 one in D.
    const std::uint32_t c1 = group(view::group_c, 1);
    // The head of an object group reaches its first entry through +0xA0, not through the +0xA4
    // link that joins entries to each other.
    EXPECT_EQ(rdram.w(group(view::group_c, 0) + 0xA0), c1);
    EXPECT_EQ(rdram.w(c1 + 0xAC), course::cell_model(0));
    EXPECT_EQ(rdram.h(c1 + 6), 0x19D0u);
    EXPECT_EQ(rdram.b(c1 + 0x0A), 5u);
    EXPECT_EQ(rdram.w(group(view::group_d, 1) + 0xAC), 0x800B2800u);
    EXPECT_EQ(rdram.h(group(view::group_d, 1) + 6), 0x18E1u);
    EXPECT_EQ(rdram.h(group(view::group_e, 1) + 4), 0u) << "E empty: slot 1 re-initialised";
    // The object count includes the heads: C and D have a head and one entry each and E just its
    // head. The area count below has no heads to add: two entries in A and two in B.
    EXPECT_EQ(caller.call(func_80007310, Args().w(r)), 2 + 2 + 1);
    EXPECT_EQ(caller.call(func_80007150, Args().w(r)), 4);
}

TEST_F(Scenery, AnEmptyCellResetsTheHeadsAndCountsThreeAndForeignKindsAreSkipped) {
    // Course 3's cell 4: areas 20, 21, 22 with lists of our own.
    const std::uint32_t at = 0x8008B290 + 20 * 3;
    const std::uint32_t cells = 0x80400000, areas = 0x80400100, lists = 0x80400200, objects = 0x80400300;
    rdram.w(at) = cells;
    rdram.w(at + 4) = areas;
    rdram.w(at + 8) = lists;
    rdram.w(ca::course_object_lists) = objects;
    rdram.b(cells + 0) = 4;
    // A cell owns three consecutive bytes, so cell 4 starts at byte 3 x 4 = 12.
    for (std::uint32_t k = 0; k < 3; k++) rdram.b(areas + 12 + k) = std::uint8_t(20 + k);
    // Area 20 lists kinds 2 and 4 (skipped by A and B), 21 is empty, 22 lists kind 9.
    const std::uint32_t e20 = 0x80401000, e22 = 0x80401100, end = 0x80401200;
    // List pointers are words indexed by area number: area 20 is at +80, 21 at +84 and 22 at +88.
    // Nothing is written at the address used for area 21, which makes its list empty.
    rdram.w(lists + 80) = e20;
    rdram.w(lists + 84) = end;
    rdram.w(lists + 88) = e22;
    for (std::uint32_t i = 0; i < 2; i++) {
        rdram.w(e20 + 8 * i) = 0x80500000 + i;
        rdram.h(e20 + 8 * i + 4) = std::uint16_t(i == 0 ? 2 : 4);
    }
    rdram.w(e22) = 0x80500010;
    rdram.h(e22 + 4) = 9;
    rdram.h(view0 + view::node_index) = 0;
    // Neither group accepts the kinds listed, so no entry is counted. The heads are reset all the
    // same, so nothing from the binding stays drawn.
    EXPECT_EQ(caller.call(func_80007150, Args().w(r)), 0);
    const std::uint32_t head = group(view::group_a, 0);
    // The reset slot differs from a filled one: its flags are exactly 6, whereas the binding left
    // bits 1 and 4 set, and its matrix is a plain scale of one half.
    EXPECT_EQ(rdram.h(head + 4), 6u);
    EXPECT_EQ(rdram.floats(head + 0x5C, 16),
              (std::vector<float>{0.5f, 0, 0, 0, 0, 0.5f, 0, 0, 0, 0, 0.5f, 0, 0, 0, 0, 1}));
    EXPECT_EQ(rdram.b(head + 9), 0u);
    EXPECT_EQ(rdram.b(head + 0x0A), 0u);
    EXPECT_EQ(rdram.w(head), 0x80095108u);
    EXPECT_EQ(rdram.h(group(view::group_b, 0) + 4), 6u);

    // Course objects of kinds 3, 5, 6, 7, 9 and 15: nothing placed; a null list is empty.
    const std::uint32_t o20 = 0x80402000;
    rdram.w(objects + 80) = o20;
    rdram.w(objects + 84) = 0;
    rdram.w(objects + 88) = end;
    const std::vector<std::uint16_t> kinds = {3, 5, 6, 7, 9, 15};
    // Course-object entries are 40 bytes with the model first, the kind at +4 and the callback at
    // +0x20. The callback is set on these too, so an entry placed by mistake would be noticed by
    // its call.
    for (std::uint32_t i = 0; i < kinds.size(); i++) {
        rdram.w(o20 + 40 * i) = 0x80500100 + i;
        rdram.h(o20 + 40 * i + 4) = kinds[i];
        rdram.w(o20 + 40 * i + 0x20) = callback;
    }
    table.record(callback);
    // A marker in slot 1, because a group left empty must still have the slot after its head
    // cleared.
    rdram.w(group(view::group_c, 1) + 0xAC) = 0x1234;
    // One for each head of C, D and E. Without the table of lists, as in the last check, the
    // function returns before it counts the heads.
    EXPECT_EQ(caller.call(func_80007310, Args().w(r)), 3);
    EXPECT_EQ(table.count(callback), 0u);
    EXPECT_EQ(rdram.w(group(view::group_c, 1) + 0xAC), 0u) << "slot 1 re-initialised";
    rdram.w(ca::course_object_lists) = 0;
    EXPECT_EQ(caller.call(func_80007310, Args().w(r)), 0);
}

TEST_F(Scenery, ACallbackIsCalledWithObjectEntryAndRaceStateAndCallbackZeroIsNot) {
    const std::uint32_t at = 0x8008B290 + 20 * 3, objects = 0x80400300, list = 0x80402000;
    rdram.w(ca::course_object_lists) = objects;
    const std::uint32_t cell = rdram.b(rdram.w(at));
    // The lists of all three areas are cleared first and the first area's is set afterwards, so
    // the three entries below are the only ones in the cell.
    for (std::uint32_t k = 0; k < 3; k++) rdram.w(objects + 4 * rdram.b(rdram.w(at + 4) + 3 * cell + k)) = 0;
    rdram.w(objects + 4 * rdram.b(rdram.w(at + 4) + 3 * cell)) = list;
    for (std::uint32_t i = 0; i < 3; i++) {
        rdram.w(list + 40 * i) = 0x80500000 + i;
        rdram.h(list + 40 * i + 4) = 0x20 | 0;   // kind 0 (flag bits above the variant are the entry's)
        // The middle entry has no callback, which separates being placed from being called: it
        // must still take slot 2 and stay in the chain.
        rdram.w(list + 40 * i + 0x20) = i == 1 ? 0 : callback;
    }
    std::vector<std::uint16_t> flags_seen;
    table.record(callback, [&](std::uint8_t* ram, kravel_context* ctx) {
        // The flags are read inside the callback because the test is about their state at the
        // moment of the call, not after the whole build.
        flags_seen.push_back(kravel::mem_h(ram, std::uint32_t(ctx->r4) + 4));
    });
    // Leftover bits in the slot that the third entry will take; the head uses slot 0, so entry 2
    // goes to slot 3.
    rdram.h(group(view::group_c, 3) + 4) = 0x30;
    // Four in C, for the head and three entries, plus the heads of D and E.
    EXPECT_EQ(caller.call(func_80007310, Args().w(r)), 4 + 1 + 1);
    ASSERT_EQ(table.count(callback), 2u);
    const auto calls = table.calls(callback);
    EXPECT_EQ(calls[0].a[0], group(view::group_c, 1));
    EXPECT_EQ(calls[0].a[1], list);
    EXPECT_EQ(calls[0].a[2], 0x8013FC88u);
    EXPECT_EQ(calls[1].a[0], group(view::group_c, 3));
    EXPECT_EQ(calls[1].a[1], list + 80);
    EXPECT_EQ(flags_seen[1] & 0x35u, 0x05u) << "0x10 and 0x20 cleared before the call";
    EXPECT_EQ(rdram.w(group(view::group_c, 2) + 0xAC), 0x80500001u) << "callback 0: placed";
    EXPECT_EQ(rdram.w(group(view::group_c, 1) + 0xA4), group(view::group_c, 2));
    EXPECT_EQ(rdram.w(group(view::group_c, 2) + 0xA4), group(view::group_c, 3));
    EXPECT_EQ(rdram.w(group(view::group_c, 3) + 0xA4), 0u);
    // A callback the lookup lacks ends the program with the lookup's message.
    rdram.w(list + 0x20) = 0x80001234;
    EXPECT_EXIT(caller.call(func_80007310, Args().w(r)), testing::ExitedWithCode(1), "Failed to find function at 0x80001234");
}

// The lists of one cell may hold more entries of a group's kinds than the group's 60 slots: the
// group takes 60 (59 after the head), the next group's slots and the bytes after the view keep
// their values, and the entries past the bound get no callback.
TEST_F(Scenery, AFullGroupTakesNoMoreEntriesAndTheirCallbacksAreNotCalled) {
    const std::uint32_t at = 0x8008B290 + 20 * 3, objects = 0x80400300;
    const std::uint32_t list = 0x80402000, area_list = 0x80410000;
    const std::uint32_t cell = rdram.b(rdram.w(at));
    const std::uint32_t area0 = rdram.b(rdram.w(at + 4) + 3 * cell);
    rdram.w(ca::course_object_lists) = objects;
    for (std::uint32_t k = 0; k < 3; k++) {
        const std::uint32_t area = rdram.b(rdram.w(at + 4) + 3 * cell + k);
        rdram.w(objects + 4 * area) = 0;
        // The areas the test does not use get empty lists, so the counts depend on the first area
        // alone. Its own pointers are set after this loop.
        rdram.w(rdram.w(at + 8) + 4 * area) = area_list + 0x1000;   // an empty list
    }
    rdram.w(rdram.w(at + 8) + 4 * area0) = area_list;
    rdram.w(objects + 4 * area0) = list;
    // It is placed before A fills up, so a write past A's last slot would be seen as damage to B's
    // first entry.
    rdram.w(area_list) = 0x806000FF;   // one kind-1 entry first: group B's slot 0
    rdram.h(area_list + 4) = 1;
    // Seventy entries are ten more than a group has slots, enough to run past the end if the bound
    // were missing.
    for (std::uint32_t i = 0; i < 70; i++) {
        rdram.w(area_list + 8 + 8 * i) = 0x80600000 + i;   // kind 0
        rdram.w(list + 40 * i) = 0x80700000 + i;
        rdram.h(list + 40 * i + 4) = 1;               // kind 1: group E, the last of the view
        rdram.w(list + 40 * i + 0x20) = callback;
    }
    table.record(callback);
    const std::vector<std::uint8_t> b_slot_1 = rdram.bytes(group(view::group_b, 1), object_size);
    const std::vector<std::uint8_t> after_view = rdram.bytes(view0 + view::size, 0x2000);
    // Sixty in A and the one in B: the ten entries past the bound are not counted either.
    EXPECT_EQ(caller.call(func_80007150, Args().w(r)), 61);
    // A has no head, so slot 59 holds entry 59. Its link must be zero, or a walk along the chain
    // would carry on into the next group.
    EXPECT_EQ(rdram.w(group(view::group_a, 59) + 0xAC), 0x80600000u + 59);
    EXPECT_EQ(rdram.w(group(view::group_a, 59) + 0xA4), 0u);
    EXPECT_EQ(rdram.w(group(view::group_b, 0) + 0xAC), 0x806000FFu);
    EXPECT_EQ(rdram.h(group(view::group_b, 0) + 6), 0x18E2u);
    EXPECT_EQ(rdram.w(group(view::group_b, 0) + 0xA4), 0u);
    EXPECT_EQ(rdram.bytes(group(view::group_b, 1), object_size), b_slot_1);
    // The heads of C and D, and a full E with its head and 59 entries.
    EXPECT_EQ(caller.call(func_80007310, Args().w(r)), 1 + 1 + 60);
    EXPECT_EQ(table.count(callback), 59u);
    // The head takes slot 0, so the last slot holds entry 58 and the callbacks ran for entries 0
    // to 58, which makes 59.
    EXPECT_EQ(rdram.w(group(view::group_e, 59) + 0xAC), 0x80700000u + 58);
    EXPECT_EQ(rdram.bytes(view0 + view::size, 0x2000), after_view);

    // Kind 0 objects fill C and leave D's head alone.
    for (std::uint32_t i = 0; i < 70; i++) rdram.h(list + 40 * i + 4) = 0;
    // The call before reset this head, and the next one resets it to the same bytes, so a
    // difference can come only from C running over its end.
    const std::vector<std::uint8_t> d_head = rdram.bytes(view0 + view::group_d, object_size);
    table.forget_calls();
    EXPECT_EQ(caller.call(func_80007310, Args().w(r)), 60 + 1 + 1);
    EXPECT_EQ(table.count(callback), 59u);
    EXPECT_EQ(rdram.bytes(view0 + view::group_d, object_size), d_head);
}

TEST_F(Scenery, OnCourseOneNodes79And93ShowTheBackdropAnd80And92HideIt) {
    rdram.b(ca::course) = 1;
    rdram.w(r + rig::view_index) = 2;
    set_vec(r + rig::eye, 1.0f, -2.0f, 3.5f);
    // One 56-byte record for each view, with the word at +0x1C: view 2 gives 0x8019DDF0 + 112 + 28
    // = 0x8019DE7C. An index other than 0 also checks that the record is chosen by the rig's view.
    const std::uint32_t word = 0x8019DDF0 + 2 * 56 + 0x1C, b = view0 + view::backdrop;
    // The last shown and first hidden node at each end of the range, plus node 0 far outside it.
    for (auto [node, shown] : {std::pair{79u, true}, {80u, false}, {92u, false}, {93u, true}, {0u, true}}) {
        rdram.h(view0 + view::node_index) = std::uint16_t(node);
        rdram.w(word) = 0;
        caller.call(func_80006FE0, Args().w(r));
        EXPECT_EQ(rdram.w(word), shown ? 0x00010001u : 0x0A150A15u) << node;
        // Bit 0x100 of the flags hides the backdrop, so it has to be clear when the node shows it.
        EXPECT_EQ((rdram.h(b + 4) & 0x100) == 0, shown) << node;
        // Zeroed again because the second function has to write the word itself; a leftover from
        // the first would pass unnoticed.
        rdram.w(word) = 0;
        EXPECT_EQ(caller.call(func_800070C4, Args().w(r)), shown ? 1 : 0) << node;
        EXPECT_EQ(rdram.w(word), shown ? 0x00010001u : 0x0A150A15u) << node;
    }
    // The backdrop is placed at five times the eye, the same factor the camera has: (1, -2, 3.5)
    // becomes (5, -10, 17.5).
    EXPECT_EQ(rdram.floats(b + 0x38, 3), (std::vector<float>{5.0f, -10.0f, 17.5f}));
    // The product is formed in double and rounded once to float. A multiplication in float could
    // differ in the last bit, and the comparison is exact.
    const float s = float(0.9 * double(rdram.f(r + rig::camera + 0x10)));
    EXPECT_EQ(rdram.floats(b + 0x50, 3), (std::vector<float>{s, s, s}));
    EXPECT_EQ(rdram.f(b + 0x5C + 0x30), 5.0f) << "the matrix holds the position";
    // Other courses: the word is not written and the backdrop shows.
    rdram.b(ca::course) = 3;
    rdram.h(view0 + view::node_index) = 85;
    // Set beforehand so that the call has to clear it; node 85 would be hidden on course one.
    rdram.h(b + 4) |= 0x100;
    rdram.w(word) = 0x5555;
    caller.call(func_80006FE0, Args().w(r));
    EXPECT_EQ(rdram.w(word), 0x5555u);
    EXPECT_EQ(rdram.h(b + 4) & 0x100, 0u);
    EXPECT_EQ(caller.call(func_800070C4, Args().w(r)), 1);
}

// ---- Visibility ------------------------------------------------------------------------------

class Visibility : public Cameras {
protected:
    Visibility() {
        r = make_rig();
        // One vehicle with two places in the camera's list: its byte at +0x0B names slot 3 and the
        // slot table names slot 5. The numbers differ so that the two entries can be told apart.
        rdram.b(ca::vehicle_count) = 1;
        rdram.b(vehicle0 + 0x0B) = 3;
        rdram.w(ca::vehicle_slot_table) = 5;
    }
    // The camera at the origin looking along +z.
    void look(float ax, float ay, float az) {
        // With the eye at the origin, the look-at point is also the view direction.
        set_vec(r + rig::camera + 0x18, 0, 0, 0);
        set_vec(r + rig::camera + 0x24, ax, ay, az);
    }
    // Reads the camera's list of object pointers; a zero entry means that nothing is drawn there.
    std::uint32_t slot(std::uint32_t n) { return rdram.w(r + rig::camera + 0x10C + 4 * n); }
    std::uint32_t r = 0;
};

TEST_F(Visibility, TheTestEqualsTheReferenceAtItsThresholds) {
    const float cull = rdram.f(0x800951B4);
    struct Case {
        float pos[3], at[3];
    };
    // Both sides of each limit: the cull distance itself is visible and the next float above it
    // hidden, 10 is visible and 9.999 hidden. A look-at height of 1.75 gives a cosine of about
    // 0.496, just below one half, and is hidden. A NaN position stays visible, and a vehicle
    // behind the camera is hidden.
    const std::vector<Case> cases = {
        {{0, 0, cull}, {0, 0, 1}},      {{0, 0, std::nextafter(cull, 1e9f)}, {0, 0, 1}}, {{0, 0, 10.0f}, {0, 0, 1}},
        {{0, 0, 9.999f}, {0, 0, 1}},    {{0, 0, 150.0f}, {0, 0, 1}}, {{0, 0, 150.01f}, {0, 0, 1}},
        {{0, 0, 20}, {0, 1.7320508f, 1}}, {{0, 0, 20}, {0, 1.75f, 1}}, {{0, 0, 50}, {0, 0, 0}},
        {{0, 0, 50}, {0, 50, 50}},      {{nan_f, 0, 50}, {0, 0, 1}}, {{-0.0f, -0.0f, 20}, {-0.0f, 0, 1}},
        {{30, 0, -20}, {0, 0, 1}},
    };
    std::vector<Words> requests;
    for (const Case& c : cases) {
        Words w = {op_visible};
        // Request layout: the vehicle's position, the camera's eye as three zeros to match look(),
        // the look-at point and the cull distance.
        for (float v : c.pos) w.push_back(bits(v));
        for (int k = 0; k < 3; k++) w.push_back(0);
        for (float v : c.at) w.push_back(bits(v));
        w.push_back(bits(cull));
        requests.push_back(w);
    }
    const std::vector<Words> answers = reference().run(requests);
    for (std::size_t i = 0; i < cases.size(); i++) {
        set_vec(vehicle0 + 0x4D0, cases[i].pos[0], cases[i].pos[1], cases[i].pos[2]);
        look(cases[i].at[0], cases[i].at[1], cases[i].at[2]);
        // The flags persist from call to call, so they are cleared to make bit 4 the result of
        // this case alone.
        rdram.b(vehicle0) = 0;
        caller.call(func_80007538, Args().w(r));
        const bool hidden = answers[i][0] != 0;
        EXPECT_EQ((rdram.b(vehicle0) & 4) != 0, hidden) << i;
        // Both of the vehicle's entries follow the same decision: each slot gets its own part of
        // the vehicle, or zero when hidden.
        EXPECT_EQ(slot(3), hidden ? 0u : vehicle0 + 0x498) << i;
        EXPECT_EQ(slot(5), hidden ? 0u : vehicle0 + 0x1E78) << i;
    }
    // A vehicle at distance 20 along z and the direction (0, 1.7320508, 1) of length 2 give 20 /
    // (20 x 2) = 0.5. That value is still visible, so the test has to be a strict less-than.
    EXPECT_EQ(answers[6][2], bits(0.5f)) << "a cosine of exactly 0.5";
    const std::vector<bool> expected_hidden = {false, true,  false, true,  false, false, false,
                                               true,  true,  false, false, false, true};
    // The expected results are written out as well, so agreement between the two sides is not the
    // only evidence.
    for (std::size_t i = 0; i < expected_hidden.size(); i++) EXPECT_EQ(answers[i][0] != 0, expected_hidden[i]) << i;
}

TEST_F(Visibility, TheFarModelSwitchesAbove150AndPlayMode5AndACountOf0ChangeNothing) {
    look(0, 0, 1);
    struct Step {
        float z;
        std::uint8_t flags_after;
        bool changed;
    };
    // The steps depend on each other, since bit 0 of the vehicle's flags carries over. 150 is
    // still near, 151 switches to the far model, 200 is far already and marks no change, and 150
    // switches back.
    for (const Step& s : {Step{150.0f, 0, false}, Step{151.0f, 1, true}, Step{200.0f, 1, false}, Step{150.0f, 0, true}}) {
        set_vec(vehicle0 + 0x4D0, 0, 0, s.z);
        // The change mark is cleared before each call, so that 0x80 shows a switch made in this
        // step and not an earlier one.
        rdram.b(vehicle0 + 1) = 0;
        caller.call(func_80007538, Args().w(r));
        EXPECT_EQ(rdram.b(vehicle0) & 1, s.flags_after) << s.z;
        EXPECT_EQ(rdram.b(vehicle0 + 1), s.changed ? 0x80u : 0u) << s.z;
    }
    // At a distance of 300 the far model would normally be chosen; in this play mode neither the
    // model bit nor the change mark may move.
    rdram.b(ca::play_mode) = 5;
    rdram.b(vehicle0 + 1) = 0;
    set_vec(vehicle0 + 0x4D0, 0, 0, 300);
    caller.call(func_80007538, Args().w(r));
    EXPECT_EQ(rdram.b(vehicle0) & 1, 0u);
    EXPECT_EQ(rdram.b(vehicle0 + 1), 0u);

    rdram.b(ca::vehicle_count) = 0;
    // Markers in slots 3 and 5, at four bytes a slot. With no vehicles the loop has nothing to
    // visit, and the list must not be cleared either.
    rdram.w(r + rig::camera + 0x10C + 12) = 0x77;
    rdram.w(r + rig::camera + 0x10C + 20) = 0x77;
    caller.call(func_80007538, Args().w(r));
    EXPECT_EQ(slot(3), 0x77u);
    EXPECT_EQ(slot(5), 0x77u);
}

// ---- Behaviours ------------------------------------------------------------------------------

class Behaviours : public Cameras {
protected:
    // The rig follows a vehicle that stands away from the origin, with slightly tilted in-car axes
    // and a tracked value of 2.5, so that a component dropped or swapped by a behaviour changes
    // the result.
    Behaviours() {
        r = make_rig();
        vehicle(4.0f, 1.0f, 20.0f);
        set_vec(vehicle0 + 0x1B0, 0.0f, 0.9f, 0.1f);
        set_vec(vehicle0 + 0x1BC, 0.2f, 0.0f, 0.95f);
        rdram.set_f(vehicle0 + 0x1FC, 2.5f);
    }
    void frame(std::uint32_t f) {
        // The first word of the race state is the frame number, on which the intros base their
        // timing. Calling run() directly leaves it where it was.
        rdram.w(ca::race_state) = f;
        run(r);
    }
    void held(std::uint16_t buttons, std::int8_t x = 0, std::int8_t y = 0) {
        // Stick x, stick y and the button halfword fill one word, so mirroring a single word hands
        // the whole input to the reference. Negative stick values are stored as their byte: -47
        // becomes 0xD1.
        rdram.b(0x8010CAB8) = std::uint8_t(x);
        rdram.b(0x8010CAB9) = std::uint8_t(y);
        rdram.h(0x8010CABA) = buttons;
    }
    std::uint32_t r = 0;
};

TEST_F(Behaviours, StepsEqualTheMipsReference) {
    struct Case {
        std::uint32_t behaviour;
        std::vector<std::uint32_t> frames;
        std::uint8_t selection, boost;
        std::uint16_t buttons;
        std::int8_t x, y;
        int odd = 0;   // 1: a -0 and a NaN in the vehicle's place and heading; 2: a zero up, a -0 in-car up
    };
    std::vector<std::uint32_t> to_300;
    for (std::uint32_t f = 0; f < 300; f += 7) to_300.push_back(f);
    // Steps of seven pass from 175 to 182 and would miss the change between 179 and 180, so both
    // are added. The list is sorted afterwards because the frames have to run forwards.
    to_300.push_back(179);
    to_300.push_back(180);
    std::sort(to_300.begin(), to_300.end());
    const std::vector<Case> cases = {
        {0x80007BB0, {0, 1, 2, 50, 109, 110}, 0, 0, 0, 0, 0},
        {0x80007D08, to_300, 0, 0, 0, 0, 0},
        {0x80007FA0, {0, 1, 2, 40, 75, 76, 77, 120, 150, 151}, 6, 0, 0, 0, 0},
        {0x80007FA0, {0, 5, 80, 151}, 2, 0, 0, 0, 0},
        {0x80008330, {0, 1, 2, 3}, 0, 0, 0, 0, 0},
        {0x800084AC, {0, 1, 2, 3, 4, 5}, 0, 1, 0, 0, 0},
        {0x800085F0, {0, 1, 2, 3, 4, 5}, 0, 1, 0, 0, 0},
        {0x8000874C, {0}, 0, 0, 0, 0, 0},
        {0x8000877C, {0, 1, 2}, 0, 0, 0xC000, 33, -47},
        {0x8000877C, {0, 1}, 0, 0, 0xA000, -80, 127},
        {0x80008AF0, {0, 1, 2}, 0, 0, 0x4A05, 0, 0},
        {0x80007AB0, {1, 2, 3}, 0, 0, 0, 0, 0},
        {0x8000CE40, {0, 1, 2, 3}, 0, 0, 0, 0, 0},
        {0x8000CFC4, {0, 1, 2}, 0, 0, 0, 0, 0},
        {0x8000D188, {0, 1, 2, 3, 4}, 0, 0, 0, 0, 0},
        {0x800084AC, {0, 1, 2}, 0, 0, 0, 0, 0, 1},
        {0x80008330, {0, 1}, 0, 0, 0, 0, 0, 2},
    };
    // State the behaviours keep outside the rig. It carries over from frame to frame, so it is
    // both copied to the reference at the start and compared after each step.
    std::vector<std::uint32_t> globals;
    for (std::uint32_t a : {0x8010CA40u, 0x8010CA4Cu, 0x8010CA50u, 0x8010CA58u, 0x8010CA5Cu, 0x8010CA60u, 0x80081FC8u})
        globals.push_back(a);
    for (std::uint32_t a = 0x80081FB0; a < 0x80081FC8; a += 4) globals.push_back(a);
    for (std::uint32_t a = 0x8013F7C0; a < 0x8013F7D8; a += 4) globals.push_back(a);
    for (std::size_t i = 0; i < cases.size(); i++) {
        const Case& c = cases[i];
        Mirror m(rdram, caller);
        // The rig is initialised again for each case, and the vectors below are restored, since
        // the case before moved them and may have left a NaN.
        caller.call(func_80006090, Args().w(r));
        set_vec(vehicle0 + 0x158, 0.0f, 0.0f, 1.0f);
        set_vec(vehicle0 + 0x1B0, 0.0f, 0.9f, 0.1f);
        rdram.w(r + rig::vehicle) = vehicle0;
        rdram.w(r + rig::behaviour) = c.behaviour;
        rdram.h(r + rig::flags) = c.behaviour == 0x80007AB0 ? 0 : 1;   // the turntable's snap needs the scene's arc tangent
        rdram.b(ca::vehicle_select_1) = c.selection;
        rdram.b(vehicle0 + 0x55) = c.boost;
        rdram.b(ca::race_state + 0x58) = 1;
        rdram.b(ca::race_state + 0xAC) = 1;
        held(c.buttons, c.x, c.y);
        if (c.odd == 2) {
            // A zero up vector and a zero in-car up give the behaviour nothing to normalise, so
            // both sides have to treat a length of zero alike.
            set_vec(r + rig::up, 0, 0, 0);
            set_vec(vehicle0 + 0x1B0, -0.0f, 0, 0);
        }
        // These copies come after the last direct write above. From here on the test changes
        // memory by pokes and calls alone, which reach both sides.
        m.mirror(r, rig::size);
        m.mirror(vehicle0, 0x200);
        for (std::uint32_t a : {0x8013FF94u, 0x8013FC88u + 0x58, 0x8013FC88u + 0xAC, 0x8010CAB8u}) m.mirror(a, 4);
        for (std::uint32_t a : globals) m.mirror(a, 4);
        for (std::size_t k = 0; k < c.frames.size(); k++) {
            m.poke(ca::race_state, c.frames[k]);
            // The vehicle moves and turns between the frames.
            m.poke_f(vehicle0 + 0x98, 4.0f + 0.5f * float(k));
            m.poke_f(vehicle0 + 0xA0, 20.0f + 3.0f * float(k));
            m.poke_f(vehicle0 + 0x158, 0.1f * float(k));
            // The upright vector shrinks a little each frame and is not renormalised, so a step
            // that assumes unit length gives itself away.
            m.poke_f(vehicle0 + 0x1C8 + 4, 1.0f - 0.01f * float(k));
            if (c.odd == 1 && k == 1) {
                // Written over the values just poked and in the second frame only; the frames
                // after it show how a NaN lives on in the rig's eased fields.
                m.poke_f(vehicle0 + 0x98, -0.0f);
                m.poke_f(vehicle0 + 0x158 + 8, nan_f);
            }
            // The address is read from the rig each time, so when an intro hands over, the
            // following frames compare the chase that took its place.
            m.call(rdram.w(r + rig::behaviour), r);
            // The range ends where the embedded camera begins; the camera's vectors are peeked
            // separately.
            m.peek_range(r, 0xAC, "rig after frame " + std::to_string(c.frames[k]) + " of case " + std::to_string(i));
            m.peek_range(r + rig::camera + 0x18, 36, "camera of case " + std::to_string(i));
            m.peek(globals, "globals of case " + std::to_string(i));
        }
        m.check();
    }
}

TEST_F(Behaviours, TheIntrosHandOverToTheChaseWithTheSnapBit) {
    struct Case {
        std::uint32_t behaviour, last_own, hand_over;
    };
    // For each intro, the last frame it still runs itself and the first on which it hands over.
    // Testing both pins the change to a single frame.
    for (const Case& c : {Case{0x80007BB0, 109, 110}, Case{0x80007D08, 279, 280}, Case{0x80007FA0, 150, 151}}) {
        caller.call(func_80006090, Args().w(r));
        rdram.w(r + rig::vehicle) = vehicle0;
        rdram.w(r + rig::behaviour) = c.behaviour;
        rdram.h(r + rig::flags) = 0;
        // Frame 0 sets up the intro's own state, which the later frames continue from.
        frame(0);
        frame(c.last_own);
        EXPECT_EQ(rdram.w(r + rig::behaviour), c.behaviour) << std::hex << c.behaviour;
        EXPECT_EQ(rdram.h(r + rig::flags) & 1u, 0u);
        frame(c.hand_over);
        EXPECT_EQ(rdram.w(r + rig::behaviour), 0x800084ACu) << std::hex << c.behaviour;
        // The snap bit makes the chase jump to its place on its first run instead of easing there
        // from the intro's last position.
        EXPECT_EQ(rdram.h(r + rig::flags) & 1u, 1u);
    }
    // The skip bit ends the fly-by and the swoop early, not the descent.
    rdram.h(ca::race_flags) = 0x4000;
    for (std::uint32_t b : {0x80007D08u, 0x80007FA0u, 0x80007BB0u}) {
        // Both words are put back for each behaviour, because a hand-over in the round before has
        // replaced the address and set the bit.
        rdram.w(r + rig::behaviour) = b;
        rdram.h(r + rig::flags) = 0;
        frame(5);
        EXPECT_EQ(rdram.w(r + rig::behaviour), b == 0x80007BB0u ? b : 0x800084ACu) << std::hex << b;
    }
}

TEST_F(Behaviours, TheDescentSnapsAndEasesOnFrameZero) {
    rdram.w(r + rig::behaviour) = 0x80007BB0;
    frame(0);
    // Snapped to 31.5, then one fifteenth of the way to 1.5; the forward offset likewise.
    EXPECT_EQ(rdram.f(r + rig::eye_offset + 4), 31.5f + (1.5f - 31.5f) / 15.0f);
    // The steps are -30 / 15 = -2 for the height, which gives 29.5, and 34.5 / 15 = 2.3 for the
    // forward offset, which gives -37.7.
    EXPECT_EQ(rdram.f(r + rig::eye_offset), -40.0f + (-5.5f - -40.0f) / 15.0f);
    EXPECT_EQ(rdram.floats(r + rig::target_offset, 2), (std::vector<float>{50.0f, 1.5f}));
    EXPECT_EQ(rdram.f(r + rig::tracked_value), 2.5f);
    EXPECT_EQ(rdram.floats(r + rig::eye_frame, 6), (std::vector<float>{0, 0, 1, 0, 1, 0}));
}

TEST_F(Behaviours, TheFlyByPlacesItsEyeUntil179AndStopsAt700) {
    rdram.w(r + rig::behaviour) = 0x80007D08;
    frame(0);
    EXPECT_EQ(rdram.f(ca::flyby_z), 540.0f);
    // A marker for the focus: this part of the fly-by writes the eye and the target directly,
    // without a solver.
    set_vec(r + rig::focus, 9, 9, 9);
    // Each frame is run in turn because the position moves on by one step a call and is not
    // computed from the frame number.
    for (std::uint32_t f = 1; f <= 178; f++) frame(f);
    EXPECT_EQ(rdram.f(ca::flyby_z), 700.0f) << "540 + 160 steps of 1.0, then held";
    EXPECT_EQ(vec(r + rig::eye), (std::vector<float>{-139.0f, 15.0f, 700.0f}));
    // The target stays ten units ahead of the eye along z, so the view direction does not change
    // while the camera moves.
    EXPECT_EQ(vec(r + rig::target), (std::vector<float>{-139.0f, 15.0f, 710.0f}));
    EXPECT_EQ(vec(r + rig::focus), (std::vector<float>{9, 9, 9})) << "the focus is not touched";
    rdram.b(ca::course) = 1;
    frame(100);
    // On course one the eye is ten units higher, 25 instead of 15.
    EXPECT_EQ(rdram.f(r + rig::eye + 4), 25.0f);
    frame(179);
    EXPECT_EQ(rdram.f(r + rig::eye_offset + 4), 31.5f) << "snapped, not eased";
    frame(180);
    // The first eased frame takes one fifteenth of the distance: 31.5 - 2 = 29.5.
    EXPECT_EQ(rdram.f(r + rig::eye_offset + 4), 31.5f + (1.5f - 31.5f) / 15.0f);
    const std::vector<float> eye = vec(r + rig::eye);
    // The vehicle is moved away first, so an eye placed on the hand-over frame would land
    // somewhere else.
    vehicle(50, 50, 50);
    frame(280);
    EXPECT_EQ(vec(r + rig::eye), eye) << "the hand-over frame places nothing";
}

TEST_F(Behaviours, TheSwoopsPitchStopsAtMinus5AndYawAtMinus90AndOptions4And8UseMinus3488) {
    rdram.w(r + rig::behaviour) = 0x80007FA0;
    frame(0);
    for (std::uint32_t f = 1; f < 76; f++) frame(f);
    // 75 steps would reach 50 - 56.25 = -6.25, so the clamp is what gives -5.
    EXPECT_EQ(rdram.f(ca::swoop_pitch), -5.0f) << "50 - 75 x 0.75 < -5";
    for (std::uint32_t f = 76; f < 151; f++) frame(f);
    // The second half turns the yaw for another 75 frames; 93.75 would overshoot, and the clamp
    // holds it at -90.
    EXPECT_EQ(rdram.f(ca::swoop_yaw), -90.0f) << "75 x 1.25 > 90";
    for (std::uint8_t s : {4, 8, 5}) {
        rdram.b(ca::vehicle_select_1) = s;
        // Frame 151 of the round before handed over to the chase, so the swoop is put back for
        // each selection.
        rdram.w(r + rig::behaviour) = 0x80007FA0;
        frame(60);
        // Selections 4 and 8 focus on the vehicle's own z of 20, and the others 0.75 further on.
        // Selection 5 stands for those others.
        EXPECT_EQ(rdram.f(r + rig::focus + 8), s == 5 ? float(20.0 + 0.75) : 20.0f) << int(s);
        frame(151);
        EXPECT_EQ(rdram.f(r + rig::eye_offset), s == 5 ? -4.688f : -3.488f) << int(s);
        EXPECT_EQ(rdram.w(r + rig::eye_offset + 4), 0x3E89374Cu);
    }
}

TEST_F(Behaviours, TheFarChaseWithTheBoostByteEasesTo225TimesTheChaseOffset) {
    rdram.b(vehicle0 + 0x55) = 1;
    rdram.w(r + rig::behaviour) = 0x800085F0;
    // Enough frames for the easing to settle. It approaches its target by a fraction of what is
    // left, so it comes close without reaching it exactly.
    for (int i = 0; i < 400; i++) run(r);
    // Each ease stops once its step falls below 2^-16: within 5 x 2^-16 of its target.
    constexpr float near = 5.0f / 65536.0f;
    EXPECT_NEAR(rdram.f(r + rig::eye_offset), float(double(course::chase_eye_forward) * 2.25), near);
    EXPECT_NEAR(rdram.f(r + rig::eye_offset + 4), course::chase_eye_up, near);
    EXPECT_NEAR(rdram.f(r + rig::target_offset), course::chase_target_forward, near);
    EXPECT_NEAR(rdram.f(r + rig::target_offset + 4), course::chase_target_up, near);
    // The rig is not reset between the parts, so each ease starts from the place the one before
    // reached and has to travel to the new offset.
    rdram.w(r + rig::behaviour) = 0x800084AC;
    for (int i = 0; i < 400; i++) run(r);
    EXPECT_NEAR(rdram.f(r + rig::eye_offset), float(double(course::chase_eye_forward) * 1.5), near);
    // Without the boost byte the factor goes away and the eye returns to the plain chase offset.
    rdram.b(vehicle0 + 0x55) = 0;
    for (int i = 0; i < 400; i++) run(r);
    EXPECT_NEAR(rdram.f(r + rig::eye_offset), course::chase_eye_forward, near);
}

TEST_F(Behaviours, FreeOrbitWithAAndBGrowsThenShrinksAndFreeFlyingWithLeftAndRightKeepsX) {
    rdram.w(r + rig::behaviour) = 0x8000877C;
    // Both buttons are held, and growing comes first: 40 becomes 40.44, then loses 1.3 percent and
    // ends near 39.914. The order and the rounding to float between the two steps are part of the
    // expected value.
    held(0xC000);
    run(r);
    const double grown = double(40.0f) + 0.011 * double(40.0f);
    EXPECT_EQ(rdram.f(0x80081FB8), float(double(float(grown)) - 0.013 * double(float(grown))));
    // The extra bit 0x2000 sends the same two buttons to the target's distance: 12 becomes 12.24
    // and then about 11.873.
    held(0xE000);
    run(r);
    const double target_grown = double(12.0f) + 0.02 * double(12.0f);
    EXPECT_EQ(rdram.f(0x80081FC4), float(double(float(target_grown)) - 0.03 * double(float(target_grown))));

    rdram.w(r + rig::behaviour) = 0x80008AF0;
    held(0x0300 | 0x8000);
    run(r);
    // The first run starts the free camera from the vehicle at (4, 1, 20), five units up and five
    // along z. Left and right together cancel out, so x is still 4.
    EXPECT_EQ(rdram.floats(ca::fly_camera_eye, 3), (std::vector<float>{4.0f, 6.0f, 25.0f}));
    EXPECT_EQ(rdram.w(ca::fly_camera_started), 1u);
    held(0x0800 | 0x0008);
    run(r);
    // These two bits move the eye one unit up and one back along z, from (4, 6, 25) to (4, 7, 24),
    // while the target stays on the vehicle.
    EXPECT_EQ(vec(r + rig::eye), (std::vector<float>{4.0f, 7.0f, 24.0f}));
    EXPECT_EQ(vec(r + rig::target), (std::vector<float>{4.0f, 1.0f, 20.0f}));
}

TEST_F(Behaviours, TheTurntableSnapFacesTheVehiclesHeading) {
    rdram.w(r + rig::behaviour) = 0x80007AB0;
    rdram.h(r + rig::flags) = 1;
    run(r);
    EXPECT_EQ(rdram.f(r + rig::eye_offset + 4), 180.0f) << "heading +z: arc tangent 0";
    // The snap bit is used up by the frame that obeys it. The next frame therefore turns on from
    // 180 by 1.5 degrees, where a bit left set would snap again.
    EXPECT_EQ(rdram.h(r + rig::flags), 0u);
    run(r);
    EXPECT_EQ(rdram.f(r + rig::eye_offset + 4), 178.5f);
}

// ---- Special-mode rigs -----------------------------------------------------------------------

TEST_F(Behaviours, ASnapAndThreeOrbitFramesUseYaws0And360And358AndAClosedGateChangesNothing) {
    for (std::uint32_t b : {0x8000D188u, 0x8000CE40u}) {
        rdram.w(r + rig::behaviour) = b;
        rdram.h(r + rig::flags) = 1;
        rdram.b(ca::race_state + 0x58) = 1;
        // Junk in the orbit's state words, which the snap has to replace; otherwise the yaws would
        // continue from 77.
        rdram.set_f(ca::orbit_state + 16, 77.0f);
        rdram.set_f(ca::orbit_state, 77.0f);
        std::vector<float> yaws;
        for (int i = 0; i < 3; i++) {
            run(r);
            yaws.push_back(rdram.f(r + rig::eye_offset + 4));
        }
        // The snap frame uses yaw 0. The next finds the angle at its end, wraps it to 360, and
        // from there the orbit turns by two degrees a frame.
        EXPECT_EQ(yaws, (std::vector<float>{0.0f, 360.0f, 358.0f})) << std::hex << b;
    }
    // Gate byte 0: the eye offset, up and state stay; the target follows the vehicle.
    rdram.b(ca::race_state + 0x58) = 0;
    // The 24 bytes take in the target offset and the eye offset. The rig still runs 0x8000CE40
    // here, the last behaviour of the loop above.
    const std::vector<std::uint8_t> offsets = rdram.bytes(r + rig::target_offset, 24);
    const std::vector<std::uint8_t> up = rdram.bytes(r + rig::up, 12);
    const std::vector<std::uint8_t> state = rdram.bytes(ca::orbit_state, 8);
    // The vehicle moves so that the two halves can be told apart: the target has to follow it
    // while the orbit stands still.
    vehicle(-3, -4, -5);
    run(r);
    EXPECT_EQ(rdram.bytes(r + rig::target_offset, 24), offsets);
    EXPECT_EQ(rdram.bytes(r + rig::up, 12), up);
    EXPECT_EQ(rdram.bytes(ca::orbit_state, 8), state);
    EXPECT_EQ(vec(r + rig::target), (std::vector<float>{-3, -4, -5}));
}

TEST_F(Behaviours, TheScriptedCameraPicksItsEyeRowByCourseAndNode) {
    // Each constant the behaviour may read holds 1000 plus its word index, so a wrong address
    // shows in the value: 0x80095460 is word 14 and gives 1014.
    const auto F = [](std::uint32_t a) { return 1000.0f + float(a - 0x80095428) / 4.0f; };
    struct Case {
        std::int8_t course;
        std::uint16_t node;
        std::vector<float> eye;
    };
    // Nodes 105 and 106 of course 5 lie on both sides of a row change. Courses 6 and -1 have no
    // row, so the eye keeps the 7, 8, 9 set before the call; -1 also shows that the course is read
    // as signed.
    const std::vector<Case> cases = {
        {4, 0, {F(0x80095460), 10.0f, F(0x80095464)}},   {4, 12, {F(0x80095468), 20.0f, 302.0f}},
        {2, 17, {F(0x8009546C), 6.0f, F(0x80095470)}},   {5, 105, {F(0x8009548C), 20.0f, F(0x80095490)}},
        {5, 106, {F(0x80095494), 22.0f, 220.0f}},       {0, 16, {-346.0f, 10.0f, F(0x80095430)}},
        {3, 6, {-135.0f, 18.0f, F(0x8009547C)}},        {1, 11, {F(0x80095454), F(0x80095458), F(0x8009545C)}},
        {6, 0, {7, 8, 9}},                              {-1, 0, {7, 8, 9}},
    };
    rdram.b(vehicle0 + 8) = 1;
    rdram.w(r + rig::behaviour) = 0x8000D148;
    rdram.h(r + rig::flags) = 1;
    for (const Case& c : cases) {
        rdram.b(ca::course) = std::uint8_t(c.course);
        rdram.h(vehicle0 + 0x42) = c.node;
        // Reset for each case, so that an unwritten eye is seen as such and not as the row of the
        // case before.
        set_vec(r + rig::eye, 7, 8, 9);
        run(r);
        EXPECT_EQ(vec(r + rig::eye), c.eye) << int(c.course) << " node " << c.node;
        EXPECT_EQ(vec(r + rig::target), (std::vector<float>{4, 1, 20}));
        EXPECT_EQ(vec(r + rig::up), (std::vector<float>{0.0f, 0.8f, 0.6f}));
    }
    EXPECT_EQ(rdram.f(ca::scripted_word), 5.0f);
    EXPECT_EQ(rdram.h(r + rig::flags), 0u);
    // Vehicle 0's byte +8 other than 1: the unconditional orbit.
    rdram.b(vehicle0 + 8) = 2;
    rdram.h(r + rig::flags) = 1;
    run(r);
    // The orbit puts its distance of 3.5 into the third eye offset, which shows that the other
    // branch ran.
    EXPECT_EQ(rdram.f(r + rig::eye_offset + 8), 3.5f);
}

} // namespace

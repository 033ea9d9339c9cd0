// The base sheet, the colour parser, named event listeners, label targets, file dialogs and the
// mod callback queue.
#include <kravelui/core/base_styles.h>
#include <kravelui/core/color_parser.h>
#include <kravelui/core/theme.h>
#include <kravelui/core/ui_callbacks.h>
#include <kravelui/core/ui_services.h>
#include <kravelui/core/ui_state.h>

#include "kravel_test/calls.h"
#include "kravel_test/rdram.h"

#include "../../../kraveldoc/tests/oracle/chromium.h"

#include <gtest/gtest.h>

#include <chrono>
#include <cstdlib>
#include <fstream>
#include <thread>

namespace kravelui {
namespace {

// First in this program: the sheet is built once, before any font is registered.
TEST(BaseStyleSheet, BodyRuleFromPresetSevenAndBuiltOnce) {
    // This call fixes the sheet for the rest of the program, so a test placed before this one that
    // changed fonts or typography could alter the text expected here.
    const std::string& sheet = build_base_rcss();
    // The font family is empty because no primary font has been registered yet.
    const std::string body = "body {\n  width: 100%;\n  height: 100%;\n  color: Text;\n  font-size: 20dp;\n"
                             "  letter-spacing: 0dp;\n  line-height: 20dp;\n  font-style: normal;\n"
                             "  font-weight: 400;\n  font-family: \"\";\n}\n\n";
    ASSERT_EQ(sheet.substr(0, body.size()), body);
    EXPECT_NE(sheet.find("input.radio { flex: 0; width: 0dp; nav-up: auto; nav-right: auto; nav-down: auto; "
                         "nav-left: auto; tab-index: auto; focus: auto; }"),
              std::string::npos);
    // The function returns a reference, so a copy is needed: comparing the sheet with itself would
    // hold even if it had been rebuilt in place.
    const std::string copy = sheet;
    // Each of these values differs from the body rule above, so a rebuild would show up in the
    // comparison.
    theme::set_typography(theme::Typography(7), 30, 0.5f, 700, FontStyle::Italic);
    register_primary_font("Later.ttf", "Later");
    EXPECT_EQ(build_base_rcss(), copy);
    // The registered font is shared by the whole program, so empty names are put back for the
    // tests that follow.
    register_primary_font("", "");

    // Parsed, the sheet lets arrow navigation reach a radio input.
    Rml::Initialise();
    // The sheet names theme colours, as in "color: Text", which RmlUi's own colour parser does not
    // know. The replacement has to be registered after Initialise and before the sheet is parsed.
    register_color_parser();
    Rml::StyleSheetContainer c;
    Rml::StreamMemory stream(copy);
    ASSERT_TRUE(c.LoadStyleSheetContainer(&stream));
    Rml::Context* rml = Rml::CreateContext("sheet", {100, 100});
    Rml::ElementDocument* doc = rml->LoadDocumentFromMemory("<rml><body><input type='radio' id='r'/></body></rml>");
    // Combining with an empty container yields the shared container that the document takes.
    doc->SetStyleSheetContainer(c.CombineStyleSheetContainer(Rml::StyleSheetContainer()));
    Rml::Element* radio = doc->GetElementById("r");
    EXPECT_EQ(radio->GetComputedValues().focus(), Rml::Style::Focus::Auto);
    EXPECT_EQ(radio->GetComputedValues().tab_index(), Rml::Style::TabIndex::Auto);
    // Shutdown destroys the contexts and their documents, so doc and radio must not be used after
    // it.
    Rml::Shutdown();
}

// Runs the parser directly, without starting RmlUi. When parsing fails it returns a marker colour
// that no table row expects, so callers have to look at ok first.
Rml::Colourb parsed(const std::string& value, bool* ok) {
    PropertyParserColorHack parser;
    Rml::Property p;
    *ok = parser.ParseValue(p, value, {});
    return *ok ? p.Get<Rml::Colourb>() : Rml::Colourb(1, 2, 3, 4);
}

TEST(ColorParser, NotationsAndNames) {
    const Rml::Colourb primary_l = *theme::get_theme_color(theme::color::PrimaryL);
    const Rml::Colourb white = *theme::get_theme_color(theme::color::White);
    // Fractions are cut off, not rounded: alpha 0.5 gives 127.5 and so 127, and 10% gives 25.5 and
    // so 25. Numbers out of range are clamped, 300 to 255 and -4 to 0. With eight hex digits the
    // last pair is the alpha, 0x40 being 64. A wrong digit count, a missing value or an unknown
    // name fails, and names match in any case.
    struct Case {
        const char* value;
        bool ok;
        Rml::Colourb want;
    } cases[] = {
        {"#fff", true, {255, 255, 255, 255}},     {"#80ff0040", true, {128, 255, 0, 64}},
        {"#12345", false, {}},                    {"#ggg", false, {}},
        {"rgb(10, 20, 30)", true, {10, 20, 30, 255}}, {"rgba(10, 20, 30, 0.5)", true, {10, 20, 30, 127}},
        {"rgba(100%, 0, 0, 50%)", true, {255, 0, 0, 127}}, {"rgb(10%, 0, 0)", true, {25, 0, 0, 255}},
        {"rgb(300, -4, 0)", true, {255, 0, 0, 255}}, {"rgba(1,2,3)", false, {}},
        {"rgb(a,b,c)", false, {}},                {"rgba(1,2,3,x)", false, {}},
        {"rgb 1,2,3", false, {}},                 {"", false, {}},
        {"PrimaryL", true, primary_l},            {"primaryl", true, primary_l},
        {"PRIMARYL", true, primary_l},            {"white", true, white},
        {"nosuchcolour", false, {}},
    };
    for (const Case& c : cases) {
        bool ok = false;
        const Rml::Colourb got = parsed(c.value, &ok);
        EXPECT_EQ(ok, c.ok) << c.value;
        // Rows that must fail carry an empty colour that means nothing, so colours are compared
        // when success was both expected and reported.
        if (c.ok && ok) {
            EXPECT_EQ(got, c.want) << c.value << ": " << int(got.red) << "," << int(got.green) << "," << int(got.blue)
                                   << "," << int(got.alpha);
        }
    }
}

// The other HTML names as Chromium computes them.
TEST(ColorParser, HtmlNamesMatchChromium) {
    // The shell finds no such command when the browser is absent, and the test is then skipped,
    // not failed.
    if (std::system("command -v chromium >/dev/null 2>&1") != 0) GTEST_SKIP() << "chromium is not installed";
    const char* names[] = {"black", "silver", "gray", "grey", "maroon", "red", "orange", "purple", "fuchsia",
                           "green", "lime", "olive", "yellow", "navy", "blue", "teal", "aqua", "whitesmoke"};
    // The page sets each name as the colour of a div and writes one line per name with the
    // computed colour, which the loop below looks up.
    std::string html = "<html><body><pre id=\"out\"></pre><script>const n=[";
    // The comma left after the last name is harmless, as JavaScript ignores it in an array.
    for (const char* n : names) html += std::string("'") + n + "',";
    html += "];let o='';for(const c of n){const d=document.createElement('div');d.style.color=c;"
            "document.body.appendChild(d);o+=c+'='+getComputedStyle(d).color+'\\n';}"
            "document.getElementById('out').textContent=o;</script></body></html>";
    const std::string out = kraveldoc_test::RunChromium(html);
    ASSERT_FALSE(out.empty());
    for (const char* n : names) {
        bool ok = false;
        const Rml::Colourb c = parsed(n, &ok);
        ASSERT_TRUE(ok) << n;
        // This has to match the browser's spelling to the space: navy must give "navy=rgb(0, 0,
        // 128)" and a line end.
        const std::string want = std::string(n) + "=rgb(" + std::to_string(c.red) + ", " + std::to_string(c.green) +
                                 ", " + std::to_string(c.blue) + ")\n";
        EXPECT_NE(out.find(want), std::string::npos) << want << out;
    }
}

TEST(ColorElement, TakesTheThemeColourOfItsAttribute) {
    Rml::Initialise();
    // The tag has to be registered before the document is loaded, because elements are made while
    // the markup is parsed.
    register_color_element();
    Rml::Context* rml = Rml::CreateContext("color", {100, 100});
    Rml::ElementDocument* doc =
        rml->LoadDocumentFromMemory("<rml><body><kravel-color id='c' warning='1'>careful</kravel-color></body></rml>");
    Rml::Element* e = doc->GetElementById("c");
    ASSERT_NE(e, nullptr);
    EXPECT_EQ(e->GetComputedValues().display(), Rml::Style::Display::Inline);
    EXPECT_EQ(e->GetComputedValues().color(), *theme::get_theme_color(theme::color::Warning));
    // The attribute's name chooses the colour, so another value changes nothing, and neither does
    // an attribute that names no colour.
    e->SetAttribute("warning", std::string("something else"));
    e->SetAttribute("title", std::string("ignored"));
    EXPECT_EQ(e->GetComputedValues().color(), *theme::get_theme_color(theme::color::Warning));
    // The warning attribute is still present here, so the colour set last wins.
    e->SetAttribute("success", std::string(""));
    EXPECT_EQ(e->GetComputedValues().color(), *theme::get_theme_color(theme::color::Success));
    Rml::Shutdown();
}

TEST(EventListeners, NamedCallbacksWithParameters) {
    UiEventListenerInstancer instancer;
    std::vector<std::string> seen;
    // The callback receives the parameter with its colon, which is why the joined text reads
    // "pick:word".
    instancer.register_event("pick", [&](const std::string& p, Rml::Event&) { seen.push_back("pick" + p); });
    Rml::Element a("div"), b("div");
    auto* with_word = static_cast<UiEventListener*>(instancer.InstanceEventListener("pick:word", &a));
    ASSERT_NE(with_word, nullptr);
    EXPECT_EQ(with_word->get_parameter(), ":word");
    auto* bare = static_cast<UiEventListener*>(instancer.InstanceEventListener("pick", &a));
    ASSERT_NE(bare, nullptr);
    EXPECT_EQ(bare->get_parameter(), "");
    EXPECT_EQ(instancer.InstanceEventListener("unknown:word", &a), nullptr);
    // The same string on another element returns the same listener, so a listener cannot hold
    // anything that belongs to one element.
    EXPECT_EQ(instancer.InstanceEventListener("pick:word", &b), with_word) << "one listener per value";
    Rml::Event event(&a, Rml::EventId::Click, "click", {}, true);
    with_word->ProcessEvent(event);
    bare->ProcessEvent(event);
    EXPECT_EQ(seen, (std::vector<std::string>{"pick:word", "pick"}));
}

TEST(LabelTargets, ForAttributeOrFirstFormControl) {
    Rml::Initialise();
    Rml::Context* rml = Rml::CreateContext("labels", {100, 100});
    // In l2 the button lies deeper than the input but comes first in document order. l3 names
    // itself as its target, and l4 holds no form control.
    Rml::ElementDocument* doc = rml->LoadDocumentFromMemory(
        "<rml><body><label id='l1' for='t'>x</label><div id='t'/><label id='l2'><div><span/><button id='b'/></div>"
        "<input id='i'/></label><label id='l3' for='l3'/><label id='l4'><div/></label><div id='plain'/></body></rml>");
    // A target named by the attribute need not be a form control; here it is a div.
    EXPECT_EQ(resolve_label_target(doc->GetElementById("l1")), doc->GetElementById("t"));
    EXPECT_EQ(resolve_label_target(doc->GetElementById("l2")), doc->GetElementById("b"));
    EXPECT_EQ(resolve_label_target(doc->GetElementById("l3")), nullptr);
    EXPECT_EQ(resolve_label_target(doc->GetElementById("l4")), nullptr);
    // An element that is not a label is returned as its own target.
    EXPECT_EQ(resolve_label_target(doc->GetElementById("plain")), doc->GetElementById("plain"));
    Rml::Shutdown();
}

// A zenity stand-in first on PATH.
class FakeZenity : public ::testing::Test {
protected:
    void SetUp() override {
        // The process id keeps test programs running at the same time out of each other's
        // directory.
        dir = std::filesystem::temp_directory_path() / ("kravelui_zenity_" + std::to_string(::getpid()));
        std::filesystem::create_directories(dir);
        // A string must not be built from a null pointer, hence the check for an unset PATH.
        saved_path = std::getenv("PATH") ? std::getenv("PATH") : "";
        setenv("PATH", (dir.string() + ":" + saved_path).c_str(), 1);
    }
    void TearDown() override {
        setenv("PATH", saved_path.c_str(), 1);
        std::filesystem::remove_all(dir);
    }
    void script(const std::string& body) {
        const auto path = dir / "zenity";
        // The stream is a temporary that closes at the end of the statement, so the script is
        // complete before anything can run it. It still needs the execute permission set next.
        std::ofstream(path) << "#!/bin/sh\n" << body << "\n";
        std::filesystem::permissions(path, std::filesystem::perms::owner_all);
    }
    // Runs the closed dialogs' callbacks until none is pending (each frame would).
    void frames_until_closed() {
        // The limit of 60 seconds turns a dialog that never closes into a failed expectation
        // instead of a hanging test.
        const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(60);
        while (pending_dialog_count() != 0 && std::chrono::steady_clock::now() < deadline) {
            run_closed_dialog_callbacks();
            std::this_thread::sleep_for(std::chrono::milliseconds(10));
        }
        // Runs a callback that is still ready when the loop ends, whether by the count or by the
        // time limit.
        run_closed_dialog_callbacks();
    }
    std::filesystem::path dir;
    std::string saved_path;
};

TEST_F(FakeZenity, CancelledAndMultipleFileDialogs) {
    // The dialog stays open until the test lets it go: the call returns at once meanwhile, and
    // frames run no callback until it has closed.
    script("while [ ! -e '" + (dir / "go").string() + "' ]; do sleep 0.05; done\nexit 1");
    int calls = 0;
    open_file_dialog([&](bool ok, const std::filesystem::path& p) {
        ++calls;
        EXPECT_FALSE(ok);
        EXPECT_TRUE(p.empty());
    });
    EXPECT_EQ(pending_dialog_count(), 1u);
    run_closed_dialog_callbacks();
    EXPECT_EQ(calls, 0);
    // Creating the file ends the script's wait loop.
    std::ofstream(dir / "go") << "";
    frames_until_closed();
    EXPECT_EQ(calls, 1);

    // Each output line is one path, so the space in the second name must not split it.
    script("echo /tmp/one.zip\necho '/tmp/two words.zip'");
    std::vector<std::filesystem::path> got;
    bool success = false;
    open_file_dialog_multiple([&](bool ok, const std::vector<std::filesystem::path>& paths) {
        success = ok;
        got = paths;
    });
    // The callback writes to local variables, so it has to run before the test leaves this scope.
    frames_until_closed();
    EXPECT_TRUE(success);
    EXPECT_EQ(got, (std::vector<std::filesystem::path>{"/tmp/one.zip", "/tmp/two words.zip"}));
    // An empty callback is refused in the call itself, not later when the dialog closes.
    EXPECT_THROW(open_file_dialog(FileDialogCallback()), std::bad_function_call);
}

TEST(ModCallbacks, GuestRecordsAndCallsInOrder) {
    kravel_test::Rdram rdram;
    uint8_t record[20];
    // The fill shows that the record is written in full: the two words a click does not use must
    // come out as zero, not as 0xEE.
    std::memset(record, 0xEE, sizeof record);
    QueuedCallback click{ResourceId{0x40100001}, Event{EventType::Click, EventClick{10.5f, 20.0f}}, {}};
    ASSERT_TRUE(click.write_guest_event(record));
    uint32_t w[5];
    // The 20 bytes are five words: the event type, then the two coordinates as the bits of their
    // floats, then two zeros.
    std::memcpy(w, record, 20);
    EXPECT_EQ(w[0], 1u);
    EXPECT_EQ(w[1], kravel_test::bits(10.5f));
    EXPECT_EQ(w[2], kravel_test::bits(20.0f));
    EXPECT_EQ(w[3], 0u);
    EXPECT_EQ(w[4], 0u);
    QueuedCallback text{ResourceId{1}, Event{EventType::Text, EventText{"typed"}}, {}};
    // A text event has no guest record, and the false returned here is what makes the queue skip
    // it below.
    EXPECT_FALSE(text.write_guest_event(record));

    // Delivery opens the element's context: a context made without a document serves.
    setenv("SDL_VIDEODRIVER", "dummy", 1);
    const ContextId context = create_context(static_cast<Rml::ElementDocument*>(nullptr));
    kravel_test::FunctionTable table;
    std::vector<uint32_t> record_types;
    table.record(0x80123400, [&](uint8_t* ram, kravel_context* ctx) {
        // The type is read during the call because both calls get the same record address, where
        // the second event overwrites the first.
        record_types.push_back(kravel::mem_w(ram, uint32_t(ctx->r5)));
        EXPECT_EQ(get_current_context(), context);
    });
    queue_element_callback(ResourceId{0x40100001}, Event{EventType::Click, EventClick{10.5f, 20.0f}},
                           UICallback{context, 0x80123400, 0x1234});
    queue_element_callback(ResourceId{0x40100002}, Event{EventType::Text, EventText{"x"}},
                           UICallback{context, 0x80123400, 7});
    // User data with the top bit set shows that the value reaches the callback as the same 32
    // bits.
    queue_element_callback(ResourceId{0x40100002}, Event{EventType::MenuAction, EventMenuAction{MenuAction::Back}},
                           UICallback{context, 0x80123400, 0x80000000});
    kravel_context ctx{};
    // The stack pointer is held sign-extended in a 64-bit register, so 0x80380000 becomes
    // 0xFFFFFFFF80380000.
    ctx.r29 = uint64_t(int64_t(int32_t(0x80380000)));
    run_queued_callbacks(rdram.base(), &ctx);
    EXPECT_EQ(ctx.r29, uint64_t(int64_t(int32_t(0x80380000)))) << "sp restored";
    const auto calls = table.calls(0x80123400);
    ASSERT_EQ(calls.size(), 2u) << "the Text entry is skipped";
    EXPECT_EQ(calls[0].a[0], 0x40100001u);
    // The record lies in the 20 bytes just below the stack pointer, at 0x8037FFEC, and its address
    // is the second argument.
    EXPECT_EQ(calls[0].a[1], 0x80380000u - 20);
    EXPECT_EQ(calls[0].a[2], 0x1234u);
    EXPECT_EQ(calls[1].a[0], 0x40100002u);
    EXPECT_EQ(calls[1].a[1], 0x80380000u - 20);
    EXPECT_EQ(calls[1].a[2], 0x80000000u);
    EXPECT_EQ(record_types, (std::vector<uint32_t>{1, 10}));
    // 16 below the stack pointer is offset 4 in the record, the word that held the click's x
    // coordinate during the first call.
    EXPECT_EQ(kravel::mem_w(rdram.base(), 0x80380000u - 16), uint32_t(MenuAction::Back)) << "the record rewritten in place";
    destroy_context(context);
}

} // namespace
} // namespace kravelui

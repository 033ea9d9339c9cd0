// The inspector window on a headless ImGui context: controls are driven by ImGui's own remote
// activation of their ids (the ids of ImGui's id stack: window, tab bar, tab, label), the texts
// drawn are read from ImGui's log.
#include <gtest/gtest.h>

#include <imgui.h>
#include <imgui_internal.h>

#include <cfloat>
#include <functional>
#include <string>

#include "dlr/render/frame_factory.h"
#include "dlr/render/present_queue.h"
#include "dlr/render/queue_resources.h"
#include "dlr/render/vi.h"
#include "dlr/shaders/shader_library.h"
#include "dlr/textures/replacement_database.h"
#include "dlr/textures/texture_map.h"
#include "dlr/tools/gizmo/context.h"
#include "dlr/tools/graphics_panel.h"
#include "dlr/tools/imgui_layer.h"
#include "support/gbi/interpreter_fixture.h"
#include "support/tools/headless_imgui.h"

#include <stdexcept>

namespace {

using namespace dlr_test;
using HeadlessLayer = dlr_test::HeadlessImGui;

// A library whose hardware-resolve flag the inspector sets; it makes no pipelines.
class ResolveFlag : public DLR::ShaderLibrary {
public:
    ResolveFlag() : DLR::ShaderLibrary(false, false) {}
    bool usesHDR() const override { return false; }
    bool usesHardwareResolve() const override { return hardwareResolve; }
    void setUsesHardwareResolve(bool value) override { hardwareResolve = value; }
    // The overrides from here down do nothing or return null, so a test can hand the library to
    // the state without a render device. The flag is the one thing it remembers.
    void setup(rhi::RenderInterface *, rhi::RenderDevice *) override {}
    void setupMultisamplingPipelines(rhi::RenderInterface *, rhi::RenderDevice *, const DLR::Multisampling &) override {}
    const rhi::RenderPipeline *idlePipeline() const override { return nullptr; }
    const rhi::RenderPipelineLayout *idlePipelineLayout() const override { return nullptr; }
    // Starts false and is public, so a test can read it directly. An expectation of true therefore
    // proves that the inspector called the setter.
    bool hardwareResolve = false;
};

// A factory that hands out null for both managers. It exists because SharedQueueResources is
// constructed from a factory; tests built on it exercise the configuration fields and never a
// framebuffer or render target manager.
class NoManagers : public DLR::FrameFactory {
public:
    std::unique_ptr<DLR::FramebufferManagerInterface> createFramebufferManager() override { return nullptr; }
    std::unique_ptr<DLR::RenderTargetManagerInterface> createRenderTargetManager() override { return nullptr; }
};

// The interpreter fixture extended with what an inspector frame needs. Members are built in
// declaration order: the base supplies the factory before presentQueue takes it, and none exists
// before shared takes it. Both constructors run start() in their body, when each member is ready.
// The object must stay where it was built, because start() stores a lambda that holds this.
struct Inspector : Interpreter {
    HeadlessLayer layer;
    explicit Inspector(ImVec2 display) : layer(display.x, display.y) { start(); }
    ResolveFlag shaderLibrary;
    DLR::PresentQueue presentQueue{factory};
    NoManagers none;
    DLR::SharedQueueResources shared{none};
    // Starts with eight bits set, so a test that later reads 1 knows the value was really passed
    // by a frame and was not the initial one.
    uint32_t panelMask = 0xFF;
    int panelDraws = 0;

    Inspector() { start(); }
    void start() {
        // Works on a copy of the record left by the base fixture's setup, so the fields not
        // assigned below keep the values the interpreter was set up with.
        DLR::StateSetup setup = state.setupRecord;
        setup.presentQueue = &presentQueue;
        setup.sharedQueueResources = &shared;
        setup.shaderLibrary = &shaderLibrary;
        // The API taken as running. GraphicsAPITexts relies on it for showing no restart notice
        // when Vulkan is configured, and the Render tab prints it as "Graphics API: Vulkan".
        setup.chosenGraphicsAPI = uint32_t(DLR::UserConfiguration::GraphicsAPI::Vulkan);
        state.setup(setup);
        state.inspectorTools.layer = &layer;
        // Stands in for the settings panel: it records the mask and counts the call. The two bool
        // references stay unnamed and untouched, so the panel never reports a change, and a change
        // flag seen by a test comes from the editor window itself.
        state.inspectorTools.graphicsPanel = [this](DLR::UserConfiguration &, DLR::TextureCacheInterface *,
                                                    uint32_t mask, bool &, bool &) {
            panelMask = mask;
            panelDraws++;
        };
        // Both pickers answer with an empty path, which the inspector takes as a cancelled dialog.
        // Tests that need a choice install their own function.
        state.inspectorTools.openDirectory = [] { return std::filesystem::path(); };
        state.inspectorTools.openFile = [](const std::vector<DLR::FileFilter> &) { return std::filesystem::path(); };
        user.developerMode = true;
        state.inspect();
        // Whatever the first frame published is put back here. From now on a raised
        // userConfigChanged, or a lowered userConfigApplied, can only come from the action under
        // test.
        shared.userConfigChanged = false;
        shared.userConfigApplied = true;
    }

    // ImGui derives an id by hashing a label with the enclosing id as the seed, so the nesting
    // reads from the inside out: the window name first, then "##tabs" seeded with it, then the
    // tab's label. The length 0 means the string ends at its terminator.
    static ImGuiID tabId(const char *tab) {
        return ImHashStr(tab, 0, ImHashStr("##tabs", 0, ImHashStr("Game editor")));
    }
    // A control inside a tab is seeded with the tab's id. For example, itemId("Load packs",
    // "Textures") hashes "Game editor", "##tabs", "Textures" and "Load packs" in that order.
    // Renaming any of the four labels in the inspector changes the id, and the activation then
    // reaches nothing.
    static ImGuiID itemId(const char *label, const char *tab = "Configuration") {
        return ImHashStr(label, 0, tabId(tab));
    }
    // One inspector frame that activates the item.
    void activate(ImGuiID id) {
        ImGui::SetCurrentContext(layer.context);
        ImGui::ActivateItem(id);
        state.inspect();
    }
    // Opens a combo of zero-separated items and picks one.
    void choose(const char *label, int index, const char *item, const char *tab = "Configuration") {
        activate(itemId(label, tab));
        activate(ImHashStr(item, 0, ImHashData(&index, sizeof(index), ImHashStr("##Combo_00"))));
    }
};

// Uses the plain interpreter, since Inspector::start() would install a layer. Neither the tools
// nor the present queue has one here, so inspect() has to return without calling even the panel
// that is installed.
TEST(Inspector, WithoutALayerNothingIsDrawn) {
    Interpreter interpreter;
    DLR::PresentQueue presentQueue{interpreter.factory};
    DLR::StateSetup setup = interpreter.state.setupRecord;
    setup.presentQueue = &presentQueue;
    interpreter.state.setup(setup);
    int draws = 0;
    interpreter.state.inspectorTools.graphicsPanel = [&draws](DLR::UserConfiguration &, DLR::TextureCacheInterface *,
                                                              uint32_t, bool &, bool &) { draws++; };
    interpreter.state.inspect();
    EXPECT_EQ(draws, 0);
}

TEST(Inspector, DeveloperModeOffDrawsOnlyThePanel) {
    Inspector inspector;
    inspector.user.developerMode = false;
    // The frame drawn by start() is already in the count, so the expectation is relative: exactly
    // one more panel call for one more frame.
    const int before = inspector.panelDraws;
    inspector.state.inspect();
    EXPECT_EQ(inspector.panelDraws, before + 1);
    EXPECT_FALSE(inspector.layer.windowShown("Game editor"));
    inspector.user.developerMode = true;
    inspector.state.inspect();
    EXPECT_TRUE(inspector.layer.windowShown("Game editor"));
}

TEST(Inspector, ConfigurationControlsWriteTheirFieldsAndFlags) {
    using U = DLR::UserConfiguration;
    // One row per control: act drives it, written checks the field it must have changed. The two
    // flags say what has to be published with it; resolutionChanged is compared with
    // discardFramebuffers, and only the resolution and aspect ratio rows set it.
    struct Case {
        const char *name;
        std::function<void(Inspector &)> act;
        std::function<bool(const Inspector &)> written;
        bool userChanged;
        bool resolutionChanged;
    };
    // For the checkboxes the expected value is the opposite of the default, since one activation
    // toggles once. The "+" of the multiplier is a button inside the number field, so its id is
    // seeded with the field's id; one press brings the value to 2.
    const Case cases[] = {
        {"Graphics API", [](Inspector &i) { i.choose("Graphics API", 1, "Vulkan"); },
         [](const Inspector &i) { return i.user.graphicsAPI == U::GraphicsAPI::Vulkan; }, true, false},
        {"Resolution Mode", [](Inspector &i) { i.choose("Resolution Mode", 2, "Manual"); },
         [](const Inspector &i) { return i.user.resolution == U::Resolution::Manual; }, true, true},
        {"Filtering", [](Inspector &i) { i.choose("Filtering", 0, "Nearest"); },
         [](const Inspector &i) { return i.user.filtering == U::Filtering::Nearest; }, true, false},
        {"Aspect Ratio Mode", [](Inspector &i) { i.choose("Aspect Ratio Mode", 1, "Expand"); },
         [](const Inspector &i) { return i.user.aspectRatio == U::AspectRatio::Expand; }, true, true},
        {"Upscale 2D Mode", [](Inspector &i) { i.choose("Upscale 2D Mode", 2, "All"); },
         [](const Inspector &i) { return i.user.upscale2D == U::Upscale2D::All; }, true, false},
        {"Refresh Rate Mode", [](Inspector &i) { i.choose("Refresh Rate Mode", 1, "Display"); },
         [](const Inspector &i) { return i.user.refreshRate == U::RefreshRate::Display; }, true, false},
        {"Downsample Multiplier +",
         [](Inspector &i) { i.activate(ImHashStr("+", 0, Inspector::itemId("Downsample Multiplier"))); },
         [](const Inspector &i) { return i.user.downsampleMultiplier == 2; }, true, false},
        {"Three-Point Filtering", [](Inspector &i) { i.activate(Inspector::itemId("Three-Point Filtering")); },
         [](const Inspector &i) { return !i.user.threePointFiltering; }, true, false},
        {"High Performance State", [](Inspector &i) { i.activate(Inspector::itemId("High Performance State")); },
         [](const Inspector &i) { return !i.user.idleWorkActive; }, true, false},
        {"Hardware Resolve", [](Inspector &i) { i.choose("Hardware Resolve", 0, "Disabled"); },
         [](const Inspector &i) { return i.user.hardwareResolve == U::HardwareResolve::Disabled; }, true, false},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        // A fresh fixture for each row. Nothing in the test consumes the published flags, so a
        // flag raised by one row would still be up for the next and hide a control that publishes
        // nothing.
        Inspector inspector;
        c.act(inspector);
        EXPECT_TRUE(c.written(inspector));
        EXPECT_EQ(inspector.state.configurationChanged, c.userChanged);
        // Taken after the action, so no frame runs while the test holds the mutex. The guard is
        // declared after the inspector and is therefore released before the inspector, which owns
        // the mutex, is destroyed.
        std::lock_guard<std::mutex> lock(inspector.shared.configMutex);
        EXPECT_EQ(inspector.shared.userConfigChanged, c.userChanged);
        if (c.userChanged) {
            EXPECT_EQ(inspector.shared.userConfig, inspector.user);
            EXPECT_EQ(inspector.shared.discardFramebuffers, c.resolutionChanged);
            // start() left this true. Seeing it false shows that publishing a new configuration
            // also marks it as not yet applied.
            EXPECT_FALSE(inspector.shared.userConfigApplied);
        }
    }
}

TEST(Inspector, HardwareResolveReachesTheShaderLibraryAtOnce) {
    Inspector inspector;
    // Set directly so that picking "Automatic" is a real change. The library's flag is still false
    // at this point, and choosing index 2 must turn it on within the frames of choose(), with no
    // queue taking part.
    inspector.user.hardwareResolve = DLR::UserConfiguration::HardwareResolve::Disabled;
    inspector.choose("Hardware Resolve", 2, "Automatic");
    EXPECT_TRUE(inspector.shaderLibrary.hardwareResolve);
    inspector.choose("Hardware Resolve", 0, "Disabled");
    EXPECT_FALSE(inspector.shaderLibrary.hardwareResolve);
}

TEST(Inspector, NonPersistentSettingsAndWhatReachesTheQueues) {
    struct Case {
        const char *label;
        std::function<bool(const Inspector &)> written;
        // These two tell which of the shared copies the control must reach. Rows with both false
        // change only the interpreter's own configuration.
        bool copiedEnhancement;
        bool copiedEmulator;
    };
    const Case cases[] = {
        {"Force Branch", [](const Inspector &i) { return i.enhancement.forceBranch; }, false, false},
        {"Copy with GPU", [](const Inspector &i) { return !i.emulator.copyWithGPU; }, false, true},
        {"Reinterpretation Fix ULS", [](const Inspector &i) { return !i.enhancement.reinterpretationFixULS; }, false,
         false},
        {"Fix Bilerp Mismatch", [](const Inspector &i) { return !i.enhancement.fixBilerpMismatch; }, false, false},
        {"Remove Black Borders", [](const Inspector &i) { return !i.enhancement.removeBlackBorders; }, true, false},
        {"Scale LOD", [](const Inspector &i) { return i.enhancement.scaleLOD; }, true, false},
        {"Render to RAM", [](const Inspector &i) { return !i.emulator.renderToRAM; }, false, true},
        {"Post Blend Noise Negative", [](const Inspector &i) { return i.emulator.postBlendNoiseNegative; }, false,
         true},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.label);
        Inspector inspector;
        inspector.activate(Inspector::itemId(c.label));
        EXPECT_TRUE(c.written(inspector));
        // No frame runs under this lock; the activation above has already finished.
        std::lock_guard<std::mutex> lock(inspector.shared.configMutex);
        // The queues' copies are the defaults unless copied.
        EXPECT_EQ(inspector.shared.enhancementConfig == DLR::EnhancementConfiguration(), !c.copiedEnhancement);
        // Compares two truths: the copy equals the defaults exactly when it was not copied.
        // "Render to RAM" makes the shared copy differ, giving false == !true; "Force Branch"
        // leaves it alone, giving true == !false. A setting copied by mistake fails as surely as
        // one not copied.
        EXPECT_EQ(inspector.shared.emulatorConfig == DLR::EmulatorConfiguration(), !c.copiedEmulator);
        // These settings are not part of the user configuration, so toggling one must neither
        // publish that configuration nor mark it as changed.
        EXPECT_FALSE(inspector.shared.userConfigChanged);
        EXPECT_FALSE(inspector.state.configurationChanged);
    }
}

TEST(Inspector, GraphicsAPITexts) {
    using API = DLR::UserConfiguration::GraphicsAPI;
    const std::string notAvailable = "This API is not available on this platform!";
    const std::string restart = "You must restart the application for this change to be applied.";
    struct Case {
        API api;
        bool notAvailableShown;
        bool restartShown;
    };
    // An API that is not available shows only that message and not the restart notice as well.
    // Automatic shows neither text, like Vulkan, which start() declared as the running API.
    const Case cases[] = {{API::Metal, true, false},
                          {API::D3D12, true, false},
                          {API::Automatic, false, false},
                          {API::Vulkan, false, false}};
    for (const Case &c : cases) {
        SCOPED_TRACE(int(c.api));
        Inspector inspector;
        // Written straight into the configuration rather than through the combo, so the texts are
        // shown to depend on the current value and not on the act of choosing.
        inspector.user.graphicsAPI = c.api;
        inspector.state.inspect();
        EXPECT_EQ(inspector.layer.text.find(notAvailable) != std::string::npos, c.notAvailableShown);
        EXPECT_EQ(inspector.layer.text.find(restart) != std::string::npos, c.restartShown);
    }
    // The colour format differs from its value at the first frame.
    Inspector inspector;
    inspector.choose("Color Format", 0, "Standard");
    // One more frame after the choice, so the text is looked for in a frame that began with the
    // new format.
    inspector.state.inspect();
    EXPECT_NE(inspector.layer.text.find(restart), std::string::npos);
}

TEST(Inspector, WithoutSampleLocationsOnlyNoAntialiasingIsOffered) {
    Inspector inspector;
    inspector.state.inspect();
    // Only the lowest bit is left of the 0xFF that panelMask started with, so the panel was told
    // about a single choice.
    EXPECT_EQ(inspector.panelMask, 1u);
    // The mouse finds a disabled control in the tab (the combo is the only one drawn disabled).
    ImGuiWindow *window = ImGui::FindWindowByName("Game editor");
    ASSERT_NE(window, nullptr);
    int disabledRows = 0;
    // Walks the mouse down the window near its left edge and draws a frame at each step, because
    // ImGui works out hovering during a frame. How many steps land on the disabled control depends
    // on its height, so the count is only compared with zero.
    for (float y = window->Pos.y; y < window->Pos.y + window->Size.y; y += 4.0f) {
        ImGui::GetIO().MousePos = ImVec2(window->Pos.x + 30.0f, y);
        inspector.state.inspect();
        disabledRows += inspector.layer.context->HoveredIdDisabled ? 1 : 0;
    }
    EXPECT_GT(disabledRows, 0);
    // ImGui's value for having no mouse. Without it the last probe position would go on hovering
    // the window while the combo is driven by id.
    ImGui::GetIO().MousePos = ImVec2(-FLT_MAX, -FLT_MAX);
    // 4x is not offered: picking it changes nothing.
    inspector.activate(Inspector::itemId("Antialiasing"));
    inspector.activate(ImHashStr("MSAA 4X", 0, ImHashStr("##Combo_00")));
    EXPECT_EQ(inspector.user.antialiasing, DLR::UserConfiguration::Antialiasing::None);
    EXPECT_FALSE(inspector.state.configurationChanged);
}

TEST(Inspector, CancelledFolderPickerLeavesDumpingOff) {
    Inspector inspector;
    int asked = 0;
    // Captured by reference and empty at first, which means cancelled. Assigning it later changes
    // what the same picker returns.
    std::filesystem::path answer;
    inspector.state.inspectorTools.openDirectory = [&] {
        asked++;
        return answer;
    };
    const ImGuiID dump = Inspector::itemId("Start dumping textures", "Textures");
    // Selecting the tab comes first, because the button is submitted only while its tab is drawn.
    inspector.activate(Inspector::tabId("Textures"));
    inspector.activate(dump);
    EXPECT_EQ(asked, 1);
    EXPECT_TRUE(inspector.state.textureDumpPath.empty());
    // A chosen folder starts dumping, and the other button stops it.
    answer = "/tmp/dumps";
    // Planted so that the check below proves something: starting a dump must empty the set of
    // textures already noted as dumped, or entries from an earlier dump would count for the new
    // folder.
    inspector.state.textureUploadTracker.dumped.insert(5);
    inspector.activate(dump);
    EXPECT_EQ(inspector.state.textureDumpPath, answer);
    EXPECT_TRUE(inspector.state.textureUploadTracker.dumped.empty());
    inspector.activate(Inspector::itemId("Stop dumping textures", "Textures"));
    EXPECT_TRUE(inspector.state.textureDumpPath.empty());
}

TEST(Inspector, LoadPacksAsksUntilCancelledAndLoadsThemTogether) {
    Inspector inspector;
    // Two packs and then the empty path that ends the asking. They are out of alphabetical order
    // on purpose of the check further down, which expects "b.dlz" first: the order of choosing is
    // kept.
    std::vector<std::filesystem::path> answers = {"b.dlz", "a.dlz", ""};
    size_t next = 0;
    inspector.state.inspectorTools.openFile = [&](const std::vector<DLR::FileFilter> &filters) {
        EXPECT_EQ(filters.size(), 1u);
        EXPECT_EQ(filters[0].extensions, "dlz");
        // The index stops at the last answer, so asking more often than expected keeps returning
        // the empty path. Such an error then shows up in the value of next instead of reading past
        // the vector.
        return answers[std::min(next++, answers.size() - 1)];
    };
    inspector.activate(Inspector::tabId("Textures"));
    inspector.activate(Inspector::itemId("Load packs", "Textures"));
    // Three questions: two answered, one cancelled. The cache must nevertheless see a single load
    // holding both packs, not one load per file.
    EXPECT_EQ(next, 3u);
    ASSERT_EQ(inspector.textureCache.loads.size(), 1u);
    ASSERT_EQ(inspector.textureCache.loads[0].size(), 2u);
    EXPECT_EQ(inspector.textureCache.loads[0][0], "b.dlz");
    // Cancelled at once: nothing is loaded.
    next = 2;
    // With next at 2 the first answer is already the empty path, so the number of loads must stay
    // at one.
    inspector.activate(Inspector::itemId("Load packs", "Textures"));
    EXPECT_EQ(inspector.textureCache.loads.size(), 1u);
}

TEST(Inspector, TexturesTabEditsOnlyAPackLoadedAsOneFolder) {
    const std::string note = "Properties can only be edited when loading a texture pack as a single directory.";
    struct Case {
        const char *name;
        std::vector<DLR::ReplacementSource> sources;
        bool singleDirectory;
        // The exact calls the cache must record, in the order the controls are driven below. A
        // control that is absent or disabled adds nothing, so the list also states which ones must
        // not respond.
        std::vector<std::string> edits;
    };
    const Case cases[] = {
        {"folder", {DLR::ReplacementSource("/packs/folder", "")}, true,
         {"default shift 0", "default operation 2", "save", "remove unused", "clear"}},
        {"archive", {DLR::ReplacementSource("/packs/one.dlz", "")}, false, {"save", "clear"}},
        {"nothing loaded", {}, false, {"save"}},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        Inspector inspector;
        // The pack state is written straight into the fixture's cache, so no pack is read from
        // disk. The tab is then activated and drawn once more, to have its contents in the text.
        inspector.textureCache.packState.sources = c.sources;
        inspector.textureCache.packState.singleDirectory = c.singleDirectory;
        inspector.activate(Inspector::tabId("Textures"));
        inspector.state.inspect();
        const std::string &text = inspector.layer.text;
        for (const DLR::ReplacementSource &source : c.sources) {
            EXPECT_NE(text.find("Texture replacement path: " + source.path.string()), std::string::npos);
        }
        // The note needs something loaded and that something not to be a single folder: true for
        // "archive", false for "folder" and also for "nothing loaded", where the source list is
        // empty.
        EXPECT_EQ(text.find(note) != std::string::npos, !c.sources.empty() && !c.singleDirectory);
        EXPECT_EQ(text.find("not good for performance"), std::string::npos);  // the default is "Stream"
        // All five controls are driven in each case, whether or not they may respond. Indices 0
        // and 2 come back as "default shift 0" and "default operation 2" in the folder case only.
        inspector.choose("Default Shift", 0, "None", "Textures");
        inspector.choose("Default Operation", 2, "Stall", "Textures");
        for (const char *button : {"Save directory", "Remove unused entries", "Unload textures"}) {
            inspector.activate(Inspector::itemId(button, "Textures"));
        }
        EXPECT_EQ(inspector.textureCache.edits, c.edits);
    }
    // A default operation other than "Stream" is warned about.
    Inspector inspector;
    inspector.textureCache.packState.sources = {DLR::ReplacementSource("/packs/folder", "")};
    inspector.textureCache.packState.singleDirectory = true;
    // Set in the pack state before the tab is drawn, so the warning has to follow from the stored
    // value and not from a choice made in the combo.
    inspector.textureCache.packState.defaultOperation = DLR::ReplacementOperation::Stall;
    inspector.activate(Inspector::tabId("Textures"));
    inspector.state.inspect();
    EXPECT_NE(inspector.layer.text.find("Operation modes other than 'Stream' are not good for performance."),
              std::string::npos);
    EXPECT_NE(inspector.layer.text.find("Only set this if you know what you're doing!"), std::string::npos);
}

TEST(Inspector, RenderTabShowsTheTimersAndTogglesTheUbershaderFlags) {
    Inspector inspector;
    // One sample, so that the timer has something to average when the tab is drawn.
    inspector.state.displayListTimer.addSample(4.0);
    inspector.activate(Inspector::tabId("Render"));
    inspector.state.inspect();
    EXPECT_NE(inspector.layer.text.find("Average Display List (CPU):"), std::string::npos);
    EXPECT_NE(inspector.layer.text.find("Graphics API: Vulkan"), std::string::npos);
    inspector.activate(Inspector::itemId("Ubershaders Only", "Render"));
    EXPECT_TRUE(inspector.queue.ubershadersOnly.load());
}

// A right click on the game image picks the calls under it, as a point in N64 pixels; the 4:3
// image of a 1280x720 output fills 160, 0, 960, 720. Each case puts a rectangle of half a pixel
// around the expected point.
TEST(Inspector, RightClickPicksTheCallUnderTheMouseInDeveloperMode) {
    Inspector inspector;
    DLR::Debugger &debugger = inspector.state.debugger;
    DLR::Workload &workload = inspector.workload();
    // Tells the inspector which slot of the ring to look at: the one being written, which holds
    // the workload built here.
    inspector.state.inspectorWorkloadIndex = inspector.queue.ring.writeIndex();
    workload.addFramebufferPair(0x100000, 0, 2, 320, 0x200000);
    workload.fbPairs[0].addProjection(0, DLR::ProjectionType::Rectangle);
    workload.fbPairs[0].addDrawCall(DLR::DrawCall());
    workload.drawCallCounter = 1;
    // Refers to an element of the projection's list, so no draw call may be added after this
    // point. Every case below moves the rectangle through this reference.
    DLR::DrawCall &call = workload.fbPairs[0].projections[0].drawCalls[0];
    // A successful pick leaves a popup open, and it would still be open at the next click. ImGui
    // asserts when asked to close to a level that the stack does not have, hence the check for an
    // empty stack.
    auto closePopup = [&] {
        ImGui::SetCurrentContext(inspector.layer.context);
        if (!ImGui::GetCurrentContext()->OpenPopupStack.empty()) {
            ImGui::ClosePopupToLevel(0, false);
        }
    };
    DLR::VI vi;
    vi.width = 320;
    // The scales are fixed point with ten fraction bits: 0x200 is 0.5 and 0x400 is 1. The
    // horizontal span of 640 times 0.5 gives 320 pixels; the vertical span of 474 counts half
    // lines, so 237 lines.
    vi.xScale = 0x200;
    vi.yScale = 0x400;
    vi.hStart = (0x6C << 16) | (0x6C + 640);
    vi.vStart = (0x25 << 16) | (0x25 + 474);
    inspector.state.lastVI = vi;
    const DLR::VI::Rectangle view = vi.viewRectangle();
    ASSERT_GT(view.width, 0u);
    {
        // The inner scope ends the lock before the next frame is drawn; no test here runs
        // inspect() while holding this mutex.
        std::lock_guard<std::mutex> lock(inspector.shared.configMutex);
        inspector.shared.swapChainWidth = 1280;
        inspector.shared.swapChainHeight = 720;
    }
    ImGui::SetCurrentContext(inspector.layer.context);
    ImGuiWindow *editor = ImGui::FindWindowByName("Game editor");
    ASSERT_NE(editor, nullptr);
    // The window goes beside the image.
    ImGui::SetWindowPos("Game editor", ImVec2(1300.0f, 100.0f));
    // Hovering goes by the rectangles of the last frame: one frame at the new place.
    inspector.state.inspect();
    // A click is two frames, one with the button down and one with it up. ImGui finds presses and
    // releases by comparing with the previous frame, so the release also lets the next call count
    // as a new press.
    auto click = [&](float x, float y) {
        ImGui::SetCurrentContext(inspector.layer.context);
        ImGuiIO &io = ImGui::GetIO();
        io.MousePos = ImVec2(x, y);
        io.MouseDown[ImGuiMouseButton_Right] = true;
        inspector.state.inspect();
        io.MouseDown[ImGuiMouseButton_Right] = false;
        inspector.state.inspect();
    };
    struct Case {
        const char *what;
        float x, y;  // a fraction of the fitted image
        float expectX, expectY;  // the same fraction of the view rectangle
    };
    const Case cases[] = {
        {"the centre", 0.5f, 0.5f, 0.5f, 0.5f},
        {"a quarter in, three quarters down", 0.25f, 0.75f, 0.25f, 0.75f},
        {"the lower right corner", 1.0f, 1.0f, 1.0f, 1.0f},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.what);
        // Places the fraction on the fitted image: a quarter in and three quarters down is 160 +
        // 240 = 400 and 540.
        const float x = 160.0f + 960.0f * c.x, y = 720.0f * c.y;
        ASSERT_FALSE(editor->Rect().Contains(ImVec2(x, y))) << "the point must be off the inspector window";
        // Rectangles are in quarter pixels, hence the factor 4. In a view 320 wide, a fraction of
        // 0.25 gives 320, which is pixel 80.
        const int32_t ex = int32_t(std::lround(float(view.width) * c.expectX * 4.0f));
        const int32_t ey = int32_t(std::lround(float(view.height) * c.expectY * 4.0f));
        call.rect = DLR::FixedRect(ex - 1, ey - 1, ex + 1, ey + 1);
        debugger.pickedCalls.clear();
        click(x, y);
        ASSERT_EQ(debugger.pickedCalls.size(), 1u);
        // Default indices name the only call there is: the first of the first projection of the
        // first pair.
        EXPECT_EQ(debugger.pickedCalls[0], DLR::CallIndices());
        // The same click again with the rectangle shifted by four to eight quarter pixels, one to
        // two pixels away. It must miss, which limits the error of the mapping to less than a
        // pixel in this direction.
        call.rect = DLR::FixedRect(ex + 4, ey + 4, ex + 8, ey + 8);
        closePopup();
        debugger.pickedCalls.clear();
        click(x, y);
        EXPECT_TRUE(debugger.pickedCalls.empty()) << "a pixel off";
    }
    // The rectangle now covers the whole view, so if a click below picks nothing, the cause is the
    // window or the mode and not the place clicked.
    call.rect = DLR::FixedRect(0, 0, 4 * int32_t(view.width), 4 * int32_t(view.height));
    // Reads the result of the last click and resets both the popup and the list, so that each
    // click is judged alone.
    auto picks = [&] {
        const bool picked = !debugger.pickedCalls.empty();
        closePopup();
        debugger.pickedCalls.clear();
        return picked;
    };
    (void)picks();

    // A click on the inspector's own window, or with developer mode off, picks nothing.
    click(editor->Pos.x + 20.0f, editor->Pos.y + 40.0f);
    EXPECT_FALSE(picks());
    // The control for its neighbours: the same point picks with developer mode on and must not
    // with it off.
    click(640.0f, 360.0f);
    EXPECT_TRUE(picks());
    inspector.user.developerMode = false;
    click(640.0f, 360.0f);
    EXPECT_FALSE(picks());
}

// A click on a picked entry selects the "Debugger" tab in the same frame; the window performs
// the jump when it is drawn, and its "Create draw call mod" hands the call's key to the
// draw-call library.
TEST(Inspector, APickedEntryBringsTheDebuggerTabForwardAndItsModGoesToTheEditor) {
    Inspector inspector;
    DLR::Debugger &debugger = inspector.state.debugger;
    DLR::Workload &workload = inspector.workload();
    inspector.state.inspectorWorkloadIndex = inspector.queue.ring.writeIndex();
    workload.addFramebufferPair(0x100000, 0, 2, 320, 0x200000);
    workload.fbPairs[0].addProjection(0, DLR::ProjectionType::Rectangle);
    workload.fbPairs[0].addDrawCall(DLR::DrawCall());
    workload.drawCallCounter = 1;
    DLR::DrawCall &call = workload.fbPairs[0].projections[0].drawCalls[0];
    // Three different values in three fields, so that the key can be recognised field by field in
    // the preset editor below.
    call.colorCombiner[0] = 0x11, call.otherMode[1] = 0x22, call.geometryMode = 0x33;
    // A 320x237 image over the whole call, shown in a 1280x720 window; the editor beside it.
    DLR::VI vi;
    vi.width = 320;
    vi.xScale = 0x200;
    vi.yScale = 0x400;
    vi.hStart = (0x6C << 16) | (0x6C + 640);
    vi.vStart = (0x25 << 16) | (0x25 + 474);
    inspector.state.lastVI = vi;
    // In quarter pixels: 320 by 240 pixels, more than the 237 lines shown, so the click in the
    // middle is certain to hit.
    call.rect = DLR::FixedRect(0, 0, 4 * 320, 4 * 240);
    {
        std::lock_guard<std::mutex> lock(inspector.shared.configMutex);
        inspector.shared.swapChainWidth = 1280;
        inspector.shared.swapChainHeight = 720;
    }
    ImGui::SetCurrentContext(inspector.layer.context);
    ImGui::SetWindowPos("Game editor", ImVec2(1300.0f, 100.0f));
    // Hovering goes by the rectangles of the last frame: one frame at the new place.
    inspector.state.inspect();
    // Looks up the existing tab bar under the id that tabId() also starts from. Its fields show
    // the request for a tab and the switch to it as separate steps.
    ImGuiTabBar *tabs = inspector.layer.context->TabBars.GetOrAddByKey(ImHashStr("##tabs", 0, ImHashStr("Game editor")));
    // A precondition: if the debugger's tab were already selected, the rest would prove nothing
    // about bringing it forward.
    ASSERT_NE(tabs->SelectedTabId, Inspector::tabId("Debugger"));
    ImGuiIO &io = ImGui::GetIO();
    io.MousePos = ImVec2(640.0f, 360.0f);
    io.MouseDown[ImGuiMouseButton_Right] = true;
    inspector.state.inspect();
    io.MouseDown[ImGuiMouseButton_Right] = false;
    inspector.state.inspect();
    ASSERT_FALSE(inspector.layer.context->OpenPopupStack.empty());
    ImGuiWindow *popup = inspector.layer.context->OpenPopupStack.back().Window;
    // The popup computes the entry's id from its own id stack, without marking the item as in use.
    // The label must match the text drawn for pair 0, projection 0, call 0.
    inspector.activate(popup->GetIDNoKeepAlive("Framebuffers #0 - Rectangle #0 - Call #0"));
    EXPECT_TRUE(debugger.jumpRequested);
    EXPECT_EQ(tabs->NextSelectedTabId, Inspector::tabId("Debugger")) << "asked in the frame of the click";
    // The tab bar adopts the requested tab in the following frame. Only then is the debugger
    // drawn, and only then can it carry out the jump and clear the request.
    inspector.state.inspect();
    EXPECT_EQ(tabs->SelectedTabId, Inspector::tabId("Debugger"));
    EXPECT_FALSE(debugger.jumpRequested) << "performed by the window";
    EXPECT_NE(inspector.layer.text.find("Triangle count: 0"), std::string::npos) << "the call is open";

    ImGuiWindow *child = nullptr;
    // The debugger's contents lie in a child window, whose id is the seed for the button inside
    // it. Only an active child of the editor counts, since ImGui keeps windows in its list after
    // they stop being drawn.
    for (ImGuiWindow *window : inspector.layer.context->Windows) {
        if (window->ParentWindow == ImGui::FindWindowByName("Game editor") && window->Active) {
            child = window;
        }
    }
    ASSERT_NE(child, nullptr);
    ImGuiID id = child->ID;
    // Three nested integer scopes, each 0, matching the one pair, projection and call of this
    // workload. An integer id is hashed by its bytes, the same way choose() hashes an index.
    for (int scope : {0, 0, 0}) {
        id = ImHashData(&scope, sizeof(scope), id);
    }
    // A reference, so the expectations after the button press read the new contents. The zero
    // checked first shows that the values were not there before.
    const DLR::DrawCallKey &edited = inspector.state.presetEditors.drawCall.editedPreset.key;
    EXPECT_EQ(edited.geometryMode, 0u);
    inspector.activate(ImHashStr("Create draw call mod", 0, id));
    EXPECT_EQ(edited.colorCombiner[0], 0x11u);
    EXPECT_EQ(edited.otherMode[1], 0x22u);
    EXPECT_EQ(edited.geometryMode, 0x33u);
    inspector.state.inspect();
    EXPECT_TRUE(inspector.layer.windowShown("New preset name"));
}

TEST(Inspector, RenderTabShowsTheTexturePool) {
    Inspector inspector;
    DLR::ReplacementMap &map = inspector.textureCache.map.replacementMap;
    // 3 MB plus 512 KB makes 3.5 MB, a value that tells one decimal from rounding to whole
    // megabytes.
    map.usedMemory = 3 * 1024 * 1024 + 512 * 1024;
    map.cachedMemory = 1024 * 1024;
    map.memoryBudget = 256ull * 1024 * 1024;
    // Shown as 2.500000ms, so the figure is held in microseconds and divided by 1000 for display.
    inspector.textureCache.averageStreamTime = 2500;
    inspector.activate(Inspector::tabId("Render"));
    inspector.state.inspect();
    for (const char *text : {"Texture Pool Used: 3.5 MB", "Texture Pool Cached: 1.0 MB", "Texture Pool Limit: 256 MB",
                             "Average Texture Stream: 2.500000ms"}) {
        EXPECT_NE(inspector.layer.text.find(text), std::string::npos) << text;
    }
}

} // namespace

namespace {

// The present queue's own layer (no back ends) drives the pass; a panel that throws ends its
// frame with the message on standard error, and the next frame runs with both locks free.
TEST(InspectorLayer, APanelThatThrowsEndsItsFrameAndTheNextOneRuns) {
    dlr_test::Interpreter interpreter;
    DLR::PresentQueue presentQueue{interpreter.factory};
    DLR::StateSetup setup = interpreter.state.setupRecord;
    setup.presentQueue = &presentQueue;
    interpreter.state.setup(setup);
    // The pointer is kept for looking at the layer; reset() on the next line hands ownership to
    // the present queue, so the test must not delete it. No layer is set in the inspector tools
    // here, which makes the queue's own one the layer that is used.
    auto *layer = new DLR::ImGuiLayer(nullptr, nullptr, 99, nullptr);
    presentQueue.inspector.reset(layer);
    int draws = 0;
    bool fail = true;
    interpreter.state.inspectorTools.graphicsPanel = [&](DLR::UserConfiguration &, DLR::TextureCacheInterface *,
                                                         uint32_t, bool &, bool &) {
        draws++;
        // Opened before the throw and closed only after it, so the failing frame is abandoned with
        // a window still open. That is the state inspect() has to clean up before ImGui can start
        // another frame.
        ImGui::Begin("Half drawn");
        if (fail) {
            throw std::runtime_error("preset file damaged");
        }
        ImGui::End();
    };
    testing::internal::CaptureStderr();
    interpreter.state.inspect();
    EXPECT_NE(testing::internal::GetCapturedStderr().find("preset file damaged\n"), std::string::npos);
    // try_lock rather than lock, so that a mutex still held after the exception fails the test
    // instead of hanging it. It is given back at once because the next frame needs it.
    ASSERT_TRUE(presentQueue.inspectorMutex.try_lock());
    presentQueue.inspectorMutex.unlock();
    layer->draw(nullptr);  // takes the layer's own lock
    fail = false;
    interpreter.state.inspect();
    // The failing call counts too, as draws goes up before the throw.
    EXPECT_EQ(draws, 2);
    ImGui::SetCurrentContext(layer->context());
    // The abandoned frame was started like the good one, so ImGui counts two. Draw data is
    // available only after a frame has been rendered, so the next check shows that the second one
    // was completed.
    EXPECT_EQ(ImGui::GetFrameCount(), 2);
    ASSERT_NE(ImGui::GetDrawData(), nullptr);
}

} // namespace

namespace {

// In developer mode the four preset library windows follow "Game editor", collapsed side by side
// at first use; "Create draw call mod" opens the draw-call library's name popup.
TEST(InspectorPresets, TheFourLibraryWindowsStartCollapsedSideBySide) {
    Inspector inspector;
    ImGui::SetCurrentContext(inspector.layer.context);
    // The right edge of the window before. Each window must start beyond it, which proves both the
    // order and the absence of overlap; after the loop it is the edge that must still fit the
    // display.
    float right = 0.0f;
    for (int i = 0; i < 4; i++) {
        SCOPED_TRACE(DLR::PresetWindowNames[i]);
        ImGuiWindow *window = ImGui::FindWindowByName(DLR::PresetWindowNames[i]);
        ASSERT_NE(window, nullptr);
        EXPECT_TRUE(window->Collapsed);
        const DLR::PresetWindowPlacement place = DLR::presetWindowPlacement(i, ImGui::GetIO().DisplaySize.x);
        EXPECT_EQ(window->Pos.x, place.x);
        EXPECT_EQ(window->Pos.y, place.y);
        EXPECT_GT(window->Pos.x, right);
        right = window->Pos.x + window->Size.x;
    }
    EXPECT_LE(right, ImGui::GetIO().DisplaySize.x);

    DLR::DrawCallKey key;
    key.geometryMode = 9;
    // Called directly rather than through the debugger's button. The next frame must expand the
    // library window by itself and open the name popup.
    inspector.state.presetEditors.drawCall.selectDrawCall(key);
    inspector.state.inspect();
    EXPECT_FALSE(ImGui::FindWindowByName("Draw call library")->Collapsed);
    EXPECT_TRUE(inspector.layer.windowShown("New preset name"));
    // Stands for typing the name. The popup reads this buffer when "OK" is activated, so it has to
    // be filled before that frame.
    std::strcpy(inspector.state.presetEditors.drawCall.newNameBuffer, "call");
    inspector.activate(ImHashStr("OK", 0, ImHashStr("New preset name")));
    ASSERT_EQ(inspector.state.drawCallPresets.presetMap.count("call"), 1u);
    EXPECT_EQ(inspector.state.drawCallPresets.presetMap.at("call").key.geometryMode, 9u);

    // The library windows belong to developer mode just as the editor does, so one frame without
    // it must leave them out.
    inspector.user.developerMode = false;
    inspector.state.inspect();
    EXPECT_FALSE(inspector.layer.windowShown("Material library"));
}

// The gizmo inputs come from the inspected workload's first perspective projection, or from the
// free camera while it is on; the cursor ray goes through the cursor's place on the game image.
TEST(InspectorPresets, GizmoInputsFollowTheFirstPerspectiveProjectionOrTheFreeCamera) {
    Inspector inspector;
    DLR::Workload &workload = inspector.workload();
    inspector.state.inspectorWorkloadIndex = inspector.queue.ring.writeIndex();
    workload.addFramebufferPair(0x100000, 0, 2, 320, 0x200000);
    // The orthographic projection comes first and uses transform 0, an identity; the perspective
    // one uses transform 1. If the inspector simply took the first projection, the eye would come
    // out at the origin and not at z 10.
    workload.fbPairs[0].addProjection(0, DLR::ProjectionType::Orthographic);
    workload.fbPairs[0].addProjection(1, DLR::ProjectionType::Perspective);
    DLR::DrawData &data = workload.drawData;
    data.viewTransforms = {DLR::Matrix4x4::identity(), DLR::Matrix4x4::identity()};
    // Eye at (0, 0, 10) looking down -z; 90 degrees vertically, near 1, far 100.
    data.viewTransforms[1].m[3][2] = -10.0f;
    DLR::Matrix4x4 projection;
    // 0.75 is the inverse of the 4:3 aspect ratio.
    projection.m[0][0] = 0.75f;
    projection.m[1][1] = 1.0f;
    // The depth terms for near 1 and far 100. A point at z -1 gives 101/99 - 200/99 = -1 with w 1,
    // so depth -1; at z -100 it gives 9900/99 = 100 with w 100, so depth 1.
    projection.m[2][2] = -101.0f / 99.0f;
    projection.m[2][3] = -1.0f;
    projection.m[3][2] = -200.0f / 99.0f;
    data.projTransforms = {DLR::Matrix4x4::identity(), projection};
    DLR::VI vi;
    vi.width = 320;
    vi.xScale = 0x200;
    vi.yScale = 0x400;
    vi.hStart = (0x6C << 16) | (0x6C + 640);
    vi.vStart = (0x25 << 16) | (0x25 + 474);
    inspector.state.lastVI = vi;
    {
        std::lock_guard<std::mutex> lock(inspector.shared.configMutex);
        inspector.shared.swapChainWidth = 1280;
        inspector.shared.swapChainHeight = 720;
    }
    ImGui::SetCurrentContext(inspector.layer.context);
    ImGuiIO &io = ImGui::GetIO();
    // Refers to the live inputs of the gizmo context, so each expectation below sees the values of
    // the latest frame.
    const DLR::gizmo::FrameInputs &inputs = DLR::gizmo::currentContext->inputs;
    const auto near = [](const DLR::gizmo::Vec3 &v, float x, float y, float z) {
        return std::fabs(v.x - x) < 1e-4f && std::fabs(v.y - y) < 1e-4f && std::fabs(v.z - z) < 1e-4f;
    };
    // A line ten units ahead of the eye, emitted in every frame, reaches the background list.
    inspector.state.inspectorTools.graphicsPanel = [](DLR::UserConfiguration &, DLR::TextureCacheInterface *,
                                                      uint32_t, bool &, bool &) {
        DLR::gizmo::drawLine(DLR::gizmo::Vec3(-1.0f, 0.0f, 0.0f), DLR::gizmo::Vec3(1.0f, 0.0f, 0.0f), 4.0f,
                             DLR::gizmo::Color(0xFF00FFFFu));
    };
    const auto backgroundVertices = [] { return ImGui::GetBackgroundDrawList()->VtxBuffer.Size; };
    // The image fills 160, 0 to 1120, 720: its centre looks straight ahead, its top edge 45
    // degrees up.
    io.MousePos = ImVec2(640.0f, 360.0f);
    inspector.state.inspect();
    EXPECT_GT(backgroundVertices(), 0);
    EXPECT_TRUE(near(inputs.viewOrigin, 0.0f, 0.0f, 10.0f));
    EXPECT_TRUE(near(inputs.viewDirection, 0.0f, 0.0f, -1.0f));
    // Twice the tangent of half the vertical angle: 90 degrees gives 2 * tan(45) = 2.
    EXPECT_FLOAT_EQ(inputs.projectionScaleY, 2.0f);
    EXPECT_EQ(inputs.viewportSize.y, 720.0f);
    EXPECT_TRUE(near(inputs.cursorRayOrigin, 0.0f, 0.0f, 10.0f));
    EXPECT_TRUE(near(inputs.cursorRayDirection, 0.0f, 0.0f, -1.0f));
    io.MousePos = ImVec2(640.0f, 0.0f);
    inspector.state.inspect();
    // At the top edge the ray rises as much as it goes forward, (0, 1, -1), and it is normalised,
    // hence the square root of one half.
    EXPECT_TRUE(near(inputs.cursorRayDirection, 0.0f, std::sqrt(0.5f), -std::sqrt(0.5f)));
    EXPECT_FALSE(inputs.keys[int(DLR::gizmo::InputKey::Select)]);
    io.MouseDown[0] = true;
    inspector.state.inspect();
    io.MouseDown[0] = false;
    // The inputs still hold the last frame's state: letting go of the button above changes nothing
    // until another frame runs. Select thus follows the left mouse button.
    EXPECT_TRUE(inputs.keys[int(DLR::gizmo::InputKey::Select)]);

    // The free camera, while it is on.
    DLR::DebuggerCamera &camera = inspector.state.debugger.camera;
    camera.enabled = true;
    camera.viewMatrix = DLR::Matrix4x4::identity();
    // Moving the world by -3 in x puts the eye at x 3.
    camera.viewMatrix.m[3][0] = -3.0f;
    camera.projMatrix = projection;
    // Deliberately at odds with the matrix, which spans 90 degrees. The scale expected below is 2
    // * tan(0.5), about 1.09, and not 2, so it must come from this angle.
    camera.fovRadians = 1.0f;
    inspector.state.inspect();
    EXPECT_TRUE(near(inputs.viewOrigin, 3.0f, 0.0f, 0.0f));
    EXPECT_FLOAT_EQ(inputs.projectionScaleY, 2.0f * std::tan(0.5f));
    camera.enabled = false;

    // Without a perspective projection the inputs keep their defaults.
    workload.fbPairs[0].projections[1].type = DLR::ProjectionType::Rectangle;
    inspector.state.inspect();
    EXPECT_TRUE(near(inputs.viewOrigin, 0.0f, 0.0f, 0.0f));
    EXPECT_EQ(inputs.viewportSize.y, 0.0f);
    EXPECT_EQ(inputs.projectionScaleY, 1.0f);
    // The panel still emits its line in this frame, but without a camera to project it nothing may
    // reach the background list.
    EXPECT_EQ(backgroundVertices(), 0);
}

// Shapes over the image and the cursor ray share one mapping, in a 4:3 window and in a wide
// one: a point of the scene off the image's centre is drawn where the game's frame shows it, and
// the ray under the cursor there passes through it.
TEST(InspectorPresets, DrawnShapesAndTheCursorRayAgreeOffTheCentreInBothAspectModes) {
    Inspector inspector;
    DLR::Workload &workload = inspector.workload();
    inspector.state.inspectorWorkloadIndex = inspector.queue.ring.writeIndex();
    workload.addFramebufferPair(0x100000, 0, 2, 320, 0x200000);
    workload.fbPairs[0].addProjection(0, DLR::ProjectionType::Perspective);
    DLR::DrawData &data = workload.drawData;
    // Eye at (0, 0, 10) looking down -z; the game's frame spans x from -4/3 to 4/3 of the
    // distance ahead (4:3), y from -1 to 1.
    DLR::Matrix4x4 view = DLR::Matrix4x4::identity();
    view.m[3][2] = -10.0f;
    DLR::Matrix4x4 projection;
    projection.m[0][0] = 0.75f;
    projection.m[1][1] = 1.0f;
    projection.m[2][2] = -101.0f / 99.0f;
    projection.m[2][3] = -1.0f;
    projection.m[3][2] = -200.0f / 99.0f;
    data.viewTransforms = {view};
    data.projTransforms = {projection};
    DLR::VI vi;
    vi.width = 320;
    vi.xScale = 0x200;
    vi.yScale = 0x400;
    vi.hStart = (0x6C << 16) | (0x6C + 640);
    vi.vStart = (0x25 << 16) | (0x25 + 474);
    inspector.state.lastVI = vi;
    // A short upright line at (5, 0, 0): the game's frame shows it at device x 0.375.
    inspector.state.inspectorTools.graphicsPanel = [](DLR::UserConfiguration &, DLR::TextureCacheInterface *,
                                                      uint32_t, bool &, bool &) {
        // The line is 10 ahead of the eye at x 5: 5 / 10 * 0.75 = 0.375 in device coordinates.
        DLR::gizmo::drawLine(DLR::gizmo::Vec3(5.0f, -0.5f, 0.0f), DLR::gizmo::Vec3(5.0f, 0.5f, 0.0f), 2.0f,
                             DLR::gizmo::Color(0xFF00FFFFu));
    };
    struct Mode {
        const char *what;
        DLR::float2 scale;
        // Where x 0.375 of the game's frame lies in the 1280x720 window: the 4:3 image spans
        // 160 to 1120; the wide one spans the window, the game's frame 160 to 1120 in its middle.
        float lineX;
    };
    // Both modes expect the same pixel: (0.375 + 1) / 2 * 960 + 160 = 820. The scale 4 to 3 widens
    // the image by a third, from 960 to 1280 pixels, but the game's frame keeps its place in the
    // middle. Stretching the projection over the whole window would give 880 instead.
    const Mode modes[] = {{"4:3", {3.0f, 3.0f}, 820.0f}, {"widescreen", {4.0f, 3.0f}, 820.0f}};
    // The expected direction is given as a plain offset from the eye and normalised here, so the
    // calls can show where the ray should pass.
    const auto near = [](const DLR::gizmo::Vec3 &v, float x, float y, float z) {
        const float l = std::sqrt(x * x + y * y + z * z);
        return std::fabs(v.x - x / l) < 1e-4f && std::fabs(v.y - y / l) < 1e-4f && std::fabs(v.z - z / l) < 1e-4f;
    };
    for (const Mode &mode : modes) {
        SCOPED_TRACE(mode.what);
        {
            std::lock_guard<std::mutex> lock(inspector.shared.configMutex);
            inspector.shared.swapChainWidth = 1280;
            inspector.shared.swapChainHeight = 720;
            inspector.shared.resolutionScale = mode.scale;
        }
        ImGui::SetCurrentContext(inspector.layer.context);
        ImGuiIO &io = ImGui::GetIO();
        io.MousePos = ImVec2(mode.lineX, 360.0f);
        // The gizmo frame starts afresh, as the layer's own frame starts it.
        DLR::gizmo::currentContext->reset();
        inspector.state.inspect();
        // The line's quad: its four magenta corners.
        const ImDrawList *list = ImGui::GetBackgroundDrawList();
        // Sums a quarter of each matching corner, which gives the centre of the quad. The average
        // is correct only with exactly four corners, so the count is asserted before it is used.
        float x = 0.0f, y = 0.0f;
        int corners = 0;
        for (const ImDrawVert &v : list->VtxBuffer) {
            if (v.col == IM_COL32(0xFF, 0x00, 0xFF, 0xFF)) {
                x += v.pos.x / 4.0f;
                y += v.pos.y / 4.0f;
                corners++;
            }
        }
        ASSERT_EQ(corners, 4);
        EXPECT_NEAR(x, mode.lineX, 0.01f);
        EXPECT_NEAR(y, 360.0f, 0.01f);
        const DLR::gizmo::FrameInputs &inputs = DLR::gizmo::currentContext->inputs;
        // From the eye at (0, 0, 10) to the line at (5, 0, 0): the offset is (5, 0, -10).
        EXPECT_TRUE(near(inputs.cursorRayDirection, 5.0f, 0.0f, -10.0f))
            << inputs.cursorRayDirection.x << " " << inputs.cursorRayDirection.y << " " << inputs.cursorRayDirection.z;
        // A quarter of the height above the centre: y 0.5 of the frame, 5 up at the line's depth.
        io.MousePos = ImVec2(mode.lineX, 180.0f);
        inspector.state.inspect();
        // 180 pixels down of 720 is 1 - 2 * 180 / 720 = 0.5 in device coordinates, and 0.5 * 10 is
        // 5 up.
        EXPECT_TRUE(near(inputs.cursorRayDirection, 5.0f, 5.0f, -10.0f))
            << inputs.cursorRayDirection.x << " " << inputs.cursorRayDirection.y << " " << inputs.cursorRayDirection.z;
        // The left edge of the game's frame: device x -1, 4/3 of the distance to the left.
        io.MousePos = ImVec2(160.0f, 360.0f);
        inspector.state.inspect();
        // Device x -1 divided by 0.75 and multiplied by the distance 10 gives -40/3. In the wide
        // mode this pixel is inside the image, yet it must still be the edge of the game's frame.
        EXPECT_TRUE(near(inputs.cursorRayDirection, -40.0f / 3.0f, 0.0f, -10.0f))
            << inputs.cursorRayDirection.x << " " << inputs.cursorRayDirection.y << " " << inputs.cursorRayDirection.z;
    }
}

// At first use in a 1280x720 window, in developer mode, no inspector window covers another:
// "Game Settings", "Game editor" beside it and the four library windows' title bars along the
// top. Expanded, "Draw call library" shows its list, its toolbar and the selected preset's key
// editor without scrolling.
TEST(Inspector, FirstUseWindowsLieSideBySideAndTheKeyEditorShowsWithoutScrolling) {
    Inspector inspector(ImVec2(1280.0f, 720.0f));
    // The real settings panel is used here, pointed at names in the temporary directory and given
    // a pack list that is always empty, so its layout does not depend on the machine's own
    // settings or packs.
    DLR::GraphicsSettingsPanel::Files files;
    files.ini = std::filesystem::temp_directory_path() / "dlr_first_use_never_written.ini";
    files.packs = std::filesystem::temp_directory_path() / "dlr_first_use_no_packs";
    files.listPacks = [](const std::filesystem::path &) { return std::vector<std::string>(); };
    DLR::GraphicsSettingsPanel panel(files);
    inspector.state.inspectorTools.graphicsPanel = [&panel](DLR::UserConfiguration &user,
                                                            DLR::TextureCacheInterface *cache, uint32_t mask,
                                                            bool &changed, bool &sizeChanged) {
        panel.draw(user, cache, mask, changed, sizeChanged);
    };
    // Enough presets to fill the list, named call_100 to call_123. Starting at 100 keeps all names
    // the same length.
    for (int i = 0; i < 24; i++) {
        inspector.state.drawCallPresets.presetMap["call_" + std::to_string(100 + i)].key.colorCombiner[0] = uint32_t(i);
    }
    inspector.state.presetEditors.drawCall.selectedPresetName = "call_105";
    // Several frames, because ImGui sizes windows from the contents measured in the frame before.
    for (int i = 0; i < 3; i++) {
        inspector.state.inspect();
    }
    ImGui::SetCurrentContext(inspector.layer.context);
    // ImGui finds a window by its exact name, including the run of spaces. The order matters
    // later: these two come first, so the library windows start at index 2.
    std::vector<ImGuiWindow *> windows = {ImGui::FindWindowByName("Game Settings   (F1 closes)"),
                                          ImGui::FindWindowByName("Game editor")};
    for (const char *name : DLR::PresetWindowNames) {
        windows.push_back(ImGui::FindWindowByName(name));
    }
    const ImRect display(0.0f, 0.0f, 1280.0f, 720.0f);
    for (size_t i = 0; i < windows.size(); i++) {
        ASSERT_NE(windows[i], nullptr) << i;
        EXPECT_TRUE(windows[i]->Active) << windows[i]->Name;
        EXPECT_TRUE(display.Contains(windows[i]->Rect())) << windows[i]->Name;
        // Compares each pair once. Windows that only share an edge do not count as overlapping,
        // and a collapsed window counts with its title bar alone.
        for (size_t j = 0; j < i; j++) {
            EXPECT_FALSE(windows[i]->Rect().Overlaps(windows[j]->Rect()))
                << windows[i]->Name << " covers " << windows[j]->Name << ": " << windows[i]->Pos.x << ","
                << windows[i]->Pos.y << " " << windows[i]->Size.x << "x" << windows[i]->Size.y << " and "
                << windows[j]->Pos.x << "," << windows[j]->Pos.y << " " << windows[j]->Size.x << "x"
                << windows[j]->Size.y;
        }
    }

    ImGui::SetWindowCollapsed(DLR::PresetWindowNames[0], false);
    for (int i = 0; i < 3; i++) {
        inspector.state.inspect();
    }
    ImGui::SetCurrentContext(inspector.layer.context);
    ImGuiWindow *library = windows[2];
    EXPECT_FALSE(library->Collapsed);
    // No scroll range means that the whole content fits. It is read after three more frames, once
    // the expanded window has been measured.
    EXPECT_EQ(library->ScrollMax.y, 0.0f) << "content " << library->ContentSize.y << " in " << library->Size.y;
    ImGuiWindow *child = nullptr;
    for (ImGuiWindow *w : GImGui->Windows) {
        if (w->ParentWindow == library) child = w;
    }
    ASSERT_NE(child, nullptr);
    // The list scrolls within its own child window. Kept under half the height, it cannot push the
    // toolbar and the key editor out of view, even with 24 presets.
    EXPECT_LT(child->Size.y, library->Size.y / 2.0f) << "the list leaves room below it";
}

} // namespace

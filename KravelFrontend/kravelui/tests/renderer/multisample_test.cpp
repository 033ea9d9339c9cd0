// The 8-sample path on a recording device that reports 8 samples (lavapipe offers 1 and 4): the
// targets made once per size, the frame start's barrier, framebuffer and clear, and the frame
// end's resolve and full-screen triangle over the caller's framebuffer.
#include "core/renderer/rml_render_interface_dlr.h"

#include <gtest/gtest.h>

#include <cstring>

#include "renderer/recording_device.h"

namespace {

using recording_device::Device;
using recording_device::Framebuffer;
using recording_device::Interface;
using recording_device::List;

std::vector<std::string> Since(const Device &d, size_t from) {
    return std::vector<std::string>(d.log.lines.begin() + long(from), d.log.lines.end());
}

TEST(UiMultisampling, EightSamplesDrawIntoTheirOwnTargetAndResolveOverTheFrame) {
    Interface interface;
    Device device;
    auto ui = std::make_unique<kravelui::RmlRenderInterface_DLR_impl>(&interface, &device);
    ASSERT_EQ(ui->sampleCount(), 8u);
    EXPECT_NE(std::find(device.log.lines.begin(), device.log.lines.end(), "pipeline#6 made samples=8"),
              device.log.lines.end())
        << "a second pipeline with 8 samples";
    // The full-screen triangle: three white vertices over the frame, texture coordinates to 2.
    recording_device::Buffer *triangle = nullptr;
    for (auto *b : device.buffers)
        if (b->bytes.size() == 60) triangle = b;
    ASSERT_NE(triangle, nullptr);
    Rml::Vertex v[3];
    std::memcpy(v, triangle->bytes.data(), 60);
    EXPECT_EQ(v[0].position, Rml::Vector2f(-1, 1));
    EXPECT_EQ(v[1].position, Rml::Vector2f(-1, -3));
    EXPECT_EQ(v[2].position, Rml::Vector2f(3, 1));
    EXPECT_EQ(v[1].tex_coord, Rml::Vector2f(0, 2));
    EXPECT_EQ(v[2].tex_coord, Rml::Vector2f(2, 0));
    EXPECT_EQ(v[0].colour, Rml::Colourb(255, 255, 255, 255));

    List list(&device.log);
    Framebuffer swap(640, 480);
    device.log.add(&swap, "swapchain");

    size_t mark = device.log.lines.size();
    ui->start(&list, 640, 480);
    ui->end(&list, &swap);
    const std::vector<std::string> first = Since(device, mark);
    // Objects by creation: buffers #1 and #2 (vertices, indices), the sampler set #3, layout #4,
    // pipelines #5 (one sample) and #6 (eight), the resolve set #7, the triangle #8. Then the
    // targets of the new size: the resolve texture, the 8-sample target, its framebuffer; the
    // resolve texture goes into the resolve set.
    const std::vector<std::string> expected_first = {
        "texture#10 made 640x480 samples=1 target",
        "texture#11 made 640x480 samples=8 target",
        "framebuffer#12 made on texture#11",
        "set#7 texture 0 texture#10 SHADER_READ",
        "pipeline pipeline#6",
        "layout layout#4",
        "set 0 set#3",
        "barrier GRAPHICS texture#11:COLOR_WRITE",
        "framebuffer framebuffer#12",
        "clear 0000",
        "barrier COPY texture#11:RESOLVE_SOURCE texture#10:RESOLVE_DEST",
        "resolve texture#11 -> texture#10",
        "barrier GRAPHICS texture#10:SHADER_READ",
        "framebuffer swapchain#9",
        "pipeline pipeline#5",
        "layout layout#4",
        "set 0 set#3",
        "set 1 set#7",
        "scissor 0,0,640,480",
        "vertices buffer#8 60",
        "push 72 identity t=0,0",
        "draw 3x1",
    };
    EXPECT_EQ(first, expected_first);

    // The same size again: no new targets; a new size: new ones.
    mark = device.log.lines.size();
    ui->start(&list, 640, 480);
    ui->end(&list, &swap);
    const std::vector<std::string> second = Since(device, mark);
    EXPECT_EQ(second, std::vector<std::string>(expected_first.begin() + 4, expected_first.end()));
    mark = device.log.lines.size();
    ui->start(&list, 800, 600);
    ui->end(&list, &swap);
    const std::vector<std::string> third = Since(device, mark);
    ASSERT_GE(third.size(), 3u);
    EXPECT_EQ(third[0], "texture#13 made 800x600 samples=1 target");
    EXPECT_EQ(third[1], "texture#14 made 800x600 samples=8 target");
    EXPECT_EQ(third.back(), "draw 3x1");
}

TEST(UiMultisampling, WithoutEightSamplesTheFrameIsDrawnDirectly) {
    Interface interface;
    Device device;
    device.counts = rhi::RenderSampleCount::COUNT_1 | rhi::RenderSampleCount::COUNT_4;
    kravelui::RmlRenderInterface_DLR_impl ui(&interface, &device);
    EXPECT_EQ(ui.sampleCount(), 1u);
    List list(&device.log);
    Framebuffer swap(320, 240);
    const size_t mark = device.log.lines.size();
    ui.start(&list, 320, 240);
    ui.end(&list, &swap);
    const std::vector<std::string> lines = Since(device, mark);
    const std::vector<std::string> expected = {"pipeline pipeline#5", "layout layout#4", "set 0 set#3"};
    EXPECT_EQ(lines, expected) << "no framebuffer of its own, no resolve";
}

} // namespace

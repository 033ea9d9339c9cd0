// The UI render interface on lavapipe with the validation layer: geometry drawn into an offscreen
// B8G8R8A8 target and read back, textures from the image queue, the buffer and staging growth,
// scissors outside the frame and textures released in the middle of a frame.
#include "renderer/ui_render_fixture.h"

namespace {

using namespace ui_render_test;
using UiRenderTest = UiRenderTestOf<64, 48>;
constexpr uint32_t W = 64;
constexpr uint32_t H = 48;

// Quad takes left, top, right, bottom, colour, texture handle and an optional translation; right
// and bottom are exclusive. Boxes overlap on purpose, so one frame shows both blending and draw
// order.
TEST_F(UiRenderTest, BoxesBlendOverTheFrameAndTheTwoFixedHandlesSampleWhiteAndClear) {
    ASSERT_EQ(ui->sampleCount(), 1u) << "lavapipe offers no 8 samples";
    Frame({0.0f, 0.0f, 1.0f, 1.0f}, [&] {
        Quad(0, 0, 32, 24, {255, 0, 0, 255}, 0);           // solid red, white texture times colour
        // Vertex alpha is straight, not premultiplied: green gives 255 * 128 / 255 = 128 and what
        // lies below keeps 127 / 255 of itself, so red 255 becomes 127. The checks allow 1 for
        // rounding.
        Quad(16, 12, 48, 36, {0, 255, 0, 128}, 0);         // half-transparent green over red and blue
        Quad(40, 30, 60, 44, {255, 255, 0, 255}, 1);       // the empty texture: nothing shows
        Quad(0, 0, 4, 4, {255, 255, 255, 255}, 0, {56, 40});  // translated to (56, 40)
    });
    ExpectNear(At(4, 4), {255, 0, 0, 255}, 0, "solid box");
    ExpectNear(At(20, 16), {127, 128, 0, 255}, 1, "50% green over red");
    // This pixel lies in the green box and in the handle 1 box drawn after it, so it also shows
    // that the later yellow vertex colour leaves no trace.
    ExpectNear(At(40, 30), {0, 128, 127, 255}, 1, "50% green over the frame");
    ExpectNear(At(50, 42), {0, 0, 255, 255}, 0, "handle 1 draws transparent");
    ExpectNear(At(57, 41), {255, 255, 255, 255}, 0, "translated box");
    // One pixel left of x = 56, so a translation off by a single pixel fails here.
    ExpectNear(At(55, 41), {0, 0, 255, 255}, 0, "left of the translated box");
}

TEST_F(UiRenderTest, ScissorsAndTransformsTakeEffectAtTheNextDraw) {
    Frame({0.0f, 0.0f, 0.0f, 1.0f}, [&] {
        // A region left of and above the frame is clamped to it (Vulkan forbids negative offsets).
        ui->SetScissorRegion(-10, -20, 30, 40);
        // The region was set before clipping was switched on and still has to count at the next
        // draw, which is why lastScissor() is read only after a Quad.
        ui->EnableScissorRegion(true);
        Quad(0, 0, 64, 48, {255, 0, 0, 255}, 0);
        EXPECT_EQ(ui->lastScissor().left, 0);
        EXPECT_EQ(ui->lastScissor().top, 0);
        // Clamping moves the near edges and keeps the far ones: -10 + 30 = 20 and -20 + 40 = 20.
        // Shifting the whole region into the frame would give 30 and 40 instead.
        EXPECT_EQ(ui->lastScissor().right, 20);
        EXPECT_EQ(ui->lastScissor().bottom, 20);
        // Wholly outside: empty, nothing drawn.
        ui->SetScissorRegion(-50, 10, 20, 20);
        // The region ends at x = -50 + 20 = -30, left of the frame, so both edges must clamp to
        // the same value rather than give a negative width.
        Quad(0, 0, 64, 48, {0, 255, 0, 255}, 0);
        EXPECT_EQ(ui->lastScissor().right - ui->lastScissor().left, 0);
        // A width of 0 clips everything.
        ui->SetScissorRegion(30, 30, 0, 10);
        // If a width of 0 were taken as no clipping, this green would cover the frame and show at
        // (35, 35).
        Quad(0, 0, 64, 48, {0, 255, 0, 255}, 0);
        // The boxes that follow lie outside the regions set above and would vanish if clipping
        // stayed on.
        ui->EnableScissorRegion(false);
        // A translation by (40, 24) in the library's column-major matrix.
        Rml::Matrix4f m;
        // Elements 12 and 13 open the fourth column, which holds the x and y translation. The 8 x
        // 8 box below therefore lands on x 40 to 48 and y 24 to 32.
        m.data[12] = 40;
        m.data[13] = 24;
        ui->SetTransform(&m);
        Quad(0, 0, 8, 8, {0, 0, 255, 255}, 0);
        ui->SetTransform(nullptr);
        // With the translation still active this box would start at x = 100, outside the 64-pixel
        // frame, and (62, 2) would stay black.
        Quad(60, 0, 64, 4, {255, 255, 255, 255}, 0);
    });
    // The last pixel inside the 20 x 20 region; it must also stay red through the two clipped
    // green draws.
    ExpectNear(At(19, 19), {255, 0, 0, 255}, 0, "inside the clamped scissor");
    ExpectNear(At(20, 5), {0, 0, 0, 255}, 0, "right of it");
    ExpectNear(At(5, 20), {0, 0, 0, 255}, 0, "below it");
    ExpectNear(At(35, 35), {0, 0, 0, 255}, 0, "zero-width region");
    ExpectNear(At(44, 28), {0, 0, 255, 255}, 0, "transformed box");
    ExpectNear(At(4, 28), {0, 0, 0, 255}, 0, "where the box would be untransformed");
    ExpectNear(At(62, 2), {255, 255, 255, 255}, 0, "null restores identity");
}

// Covers encoded files (first field 0, sizes left 0) and raw pixels (first field 1, with width and
// height). Three outcomes are told apart: loaded, unknown name, and queued but unusable.
TEST_F(UiRenderTest, QueuedImagesLoadByNameAndBadOnesFail) {
    const std::vector<uint8_t> rgba = {255, 0, 0, 255, 0, 255, 0, 255, 0, 0, 255, 255, 255, 255, 255, 255,
                                       10, 20, 30, 255, 40, 50, 60, 255};
    ui->queue_image({0, 0, 0, "?/icon.png", Png(3, 2, rgba)});
    ui->queue_image({0, 0, 0, "?/icon.png", Png(1, 1, {1, 2, 3, 4})});  // the first of a name wins
    ui->queue_image({0, 0, 0, "anim.gif", {'G', 'I', 'F', '8', '9', 'a', 1, 0, 1, 0, 0, 0, 0}});
    std::vector<char> raw(2 * 2 * 4, char(200));
    ui->queue_image({1, 2, 2, "raw", raw});
    // Leaves 15 bytes where 2 x 2 x 4 = 16 are needed.
    raw.pop_back();
    ui->queue_image({1, 2, 2, "short", raw});

    // 99 is no handle this test expects, so a load that forgets to write its result shows up.
    Rml::TextureHandle a = 99, b = 99, never = 99;
    Rml::Vector2i size, size2, never_size;
    ASSERT_TRUE(ui->LoadTexture(a, size, "?/icon.png"));
    // 0 and 1 are the fixed white and transparent textures, so the first loaded one gets 2.
    EXPECT_EQ(a, 2u);
    EXPECT_EQ(size, Rml::Vector2i(3, 2));
    ASSERT_TRUE(ui->LoadTexture(b, size2, "?/icon.png"));
    EXPECT_EQ(b, 3u) << "each load makes its own texture";
    EXPECT_EQ(size2, Rml::Vector2i(3, 2));
    // An unknown name counts as success and yields the transparent handle at size 1 x 1, unlike an
    // image that was queued but can't be used.
    EXPECT_TRUE(ui->LoadTexture(never, never_size, "missing.png"));
    EXPECT_EQ(never, 1u);
    EXPECT_EQ(never_size, Rml::Vector2i(1, 1));

    // Marker values: a failed load must return false and leave both outputs as they were.
    Rml::TextureHandle untouched = 77;
    Rml::Vector2i untouched_size{5, 5};
    EXPECT_FALSE(ui->LoadTexture(untouched, untouched_size, "anim.gif"));
    EXPECT_FALSE(ui->LoadTexture(untouched, untouched_size, "short")) << "raw pixels one byte short";
    EXPECT_EQ(untouched, 77u);
    EXPECT_EQ(untouched_size, Rml::Vector2i(5, 5));
    Rml::TextureHandle r = 0;
    EXPECT_TRUE(ui->LoadTexture(r, size, "raw"));
    // Follows 2 and 3 directly, so neither the unknown name nor the two failures used up a handle.
    EXPECT_EQ(r, 4u);

    // Drawn at its own size, each pixel a texel centre.
    Frame({0.0f, 0.0f, 0.0f, 1.0f}, [&] { Quad(10, 10, 13, 12, {255, 255, 255, 255}, a); });
    ExpectNear(At(10, 10), {255, 0, 0, 255}, 1, "texel 0,0");
    // Pure blue here and pure red at texel 0,0 would trade places if the RGBA source were mixed up
    // with the B8G8R8A8 target.
    ExpectNear(At(12, 10), {0, 0, 255, 255}, 1, "texel 2,0");
    ExpectNear(At(11, 11), {10, 20, 30, 255}, 1, "texel 1,1");
    ExpectNear(At(12, 11), {40, 50, 60, 255}, 1, "texel 2,1");
    ExpectNear(At(13, 11), {0, 0, 0, 255}, 0, "right of the image");
}

// A forgotten name takes the next image queued under it (a mod's new thumbnail after its
// release); images queued before the forget are gone with it.
TEST_F(UiRenderTest, AForgottenImageNameTakesTheNextImageQueuedUnderIt) {
    // Each image in this test has its own size, so the size returned by LoadTexture tells which
    // one was taken.
    ui->queue_image({0, 0, 0, "?/mods/m/thumb", Png(3, 2, std::vector<uint8_t>(24, 255))});
    Rml::TextureHandle h = 0;
    Rml::Vector2i size;
    ASSERT_TRUE(ui->LoadTexture(h, size, "?/mods/m/thumb"));
    EXPECT_EQ(size, Rml::Vector2i(3, 2));
    ui->queue_image({0, 0, 0, "?/mods/m/thumb", Png(2, 2, std::vector<uint8_t>(16, 255))});
    // The forget request travels through the same queue as the images, so order matters: it drops
    // the 3 x 2 and the 2 x 2 queued before it, but not the 1 x 4 queued after.
    ui->queue_image({kravelui::ImageFromBytes::forget, 0, 0, "?/mods/m/thumb", {}});
    ASSERT_TRUE(ui->LoadTexture(h, size, "?/mods/m/thumb"));
    EXPECT_EQ(size, Rml::Vector2i(1, 1)) << "nothing under the name";
    ui->queue_image({0, 0, 0, "?/mods/m/thumb", Png(1, 4, std::vector<uint8_t>(16, 255))});
    ASSERT_TRUE(ui->LoadTexture(h, size, "?/mods/m/thumb"));
    EXPECT_EQ(size, Rml::Vector2i(1, 4));
}

TEST_F(UiRenderTest, BuffersGrowByHalfAgainAndGeneratedTexturesShareOneStagingBuffer) {
    EXPECT_EQ(ui->stagingBytes(), 0u);
    std::vector<uint8_t> small(3 * 2 * 4, 255);
    Rml::TextureHandle h = 0;
    ASSERT_TRUE(ui->GenerateTexture(h, small.data(), {3, 2}));
    EXPECT_EQ(ui->stagingBytes(), 768u) << "pitch 256 x 2 rows x 1.5";
    EXPECT_EQ(h, 2u);
    ASSERT_TRUE(ui->GenerateTexture(h, small.data(), {3, 2}));
    // The second upload needs 256 x 2 = 512 bytes, which fits in 768, so the buffer is reused.
    EXPECT_EQ(ui->stagingBytes(), 768u);
    EXPECT_EQ(h, 3u);
    std::vector<uint8_t> big(64 * 4 * 4, 255);
    ASSERT_TRUE(ui->GenerateTexture(h, big.data(), {64, 4}));
    // A row of 64 x 4 = 256 bytes needs no padding; 256 x 4 rows = 1024 exceeds 768, so the buffer
    // grows to 1024 x 1.5.
    EXPECT_EQ(ui->stagingBytes(), 1536u);
    ASSERT_TRUE(ui->GenerateTexture(h, nullptr, {0, 4}));
    EXPECT_EQ(h, 0u) << "a zero-sized image is the white texture";

    Frame({0.0f, 0.0f, 0.0f, 1.0f}, [&] {
        EXPECT_EQ(ui->vertexUpload().capacity, 10240u);
        EXPECT_EQ(ui->indexUpload().capacity, 4096u);
        // Pretends the vertex buffer is nearly full, so a small draw forces growth inside the
        // frame.
        ui->setVertexUsedForTest(10000);
        Rml::Vertex v[20];
        for (int k = 0; k < 20; k++) v[k] = {{float(k % 2) * 8, float(k / 2)}, {255, 255, 255, 255}, {0, 0}};
        // Only the first four vertices are drawn, as an 8 x 1 box at the origin; the other sixteen
        // just bring the upload to 20 x 20 = 400 bytes.
        int i[6] = {0, 1, 2, 1, 2, 3};
        ui->RenderGeometry(v, 20, i, 6, 0, {});
        // 10000 + 400 = 10400 exceeds 10240, and 10400 x 1.5 = 15600: growth starts from the size
        // needed, not from the old capacity.
        EXPECT_EQ(ui->vertexUpload().capacity, 15600u);
        EXPECT_EQ(ui->vertexUpload().used, 400u) << "the draw sits at offset 0 of the new buffer";
        EXPECT_EQ(ui->pendingReleaseCount(), 1u) << "the old buffer lives until the next frame";
    });
    ExpectNear(At(4, 0), {255, 255, 255, 255}, 0, "the draw from the new buffer");
    EXPECT_EQ(ui->vertexUpload().capacity, 15600u);
}

TEST_F(UiRenderTest, GeneratedPixelsDrawAndATextureReleasedMidFrameOutlivesTheFrame) {
    const std::vector<uint8_t> px = {0, 0, 255, 255, 255, 0, 0, 255, 0, 255, 0, 255, 255, 255, 255, 255,
                                     9, 9, 9, 255, 90, 90, 90, 255};
    Rml::TextureHandle h = 0;
    ASSERT_TRUE(ui->GenerateTexture(h, px.data(), {3, 2}));
    Frame({0.0f, 0.0f, 0.0f, 1.0f}, [&] {
        Quad(0, 0, 3, 2, {255, 255, 255, 255}, h);
        ui->ReleaseTexture(h);
        // The handle dies at once, while the texture itself waits in the pending list because the
        // draw recorded above still reads it.
        EXPECT_FALSE(ui->hasTexture(h));
        EXPECT_EQ(ui->pendingReleaseCount(), 1u);
        ui->ReleaseTexture(h);  // again: nothing
        // The fixed textures can't be released, so the count stays at 1.
        ui->ReleaseTexture(0);
        ui->ReleaseTexture(1);
        EXPECT_EQ(ui->pendingReleaseCount(), 1u);
    });
    ExpectNear(At(0, 0), {0, 0, 255, 255}, 1, "texel 0,0");
    ExpectNear(At(2, 1), {90, 90, 90, 255}, 1, "texel 2,1");
    // The next frame start (after the frame's fence) destroys it; the validation layer would
    // report a texture destroyed while the submitted frame used it.
    Frame({0.0f, 0.0f, 0.0f, 1.0f}, [&] { EXPECT_EQ(ui->pendingReleaseCount(), 0u); });
}

// The handle object keeps images queued before init() and passes them on once the interface
// exists.
TEST_F(UiRenderTest, ImagesHandedOverBeforeInitWaitForTheInterface) {
    RmlRenderInterface_DLR handle;
    EXPECT_EQ(handle.get_rml_interface(), nullptr);
    handle.queue_image_from_bytes_rgba32("early", std::vector<char>(4, char(255)), 1, 1);
    handle.queue_image_from_bytes_file("?/early.png", Png(2, 3, std::vector<uint8_t>(24, 128)));
    handle.init(sharedInterface().get(), device());
    ASSERT_NE(handle.get_rml_interface(), nullptr);
    EXPECT_EQ(handle.get_rml_interface()->GetTarget(), handle.get_impl());
    Rml::TextureHandle t = 0;
    Rml::Vector2i size;
    ASSERT_TRUE(handle.get_impl()->LoadTexture(t, size, "?/early.png"));
    EXPECT_EQ(size, Rml::Vector2i(2, 3));
    ASSERT_TRUE(handle.get_impl()->LoadTexture(t, size, "early"));
    // Handles follow load order, not queue order: "early" was queued first but loaded second.
    EXPECT_EQ(t, 3u);
    handle.reset();
    EXPECT_EQ(handle.get_rml_interface(), nullptr);
}

} // namespace

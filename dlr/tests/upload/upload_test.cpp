// The buffer uploader and the workload's GPU copies on the Vulkan back end, under the
// validation layer: any message it reports fails the test.
#include <gtest/gtest.h>

#include <dirent.h>
#include <dlfcn.h>

#include <atomic>
#include <filesystem>
#include <cstring>
#include <fstream>
#include <mutex>
#include <numeric>

#include "dlr/gbi/state.h"
#include "dlr/render/buffer_uploader.h"
#include "dlr/render/workload.h"
#include "dlr/render/workload_queue.h"
#include "dlr/services/render_worker.h"
#include "platform/sanitizers.h"
#include "rhi/render_interface.h"

namespace {

// Guards validationMessages, because validation reports on whichever thread made the Vulkan call,
// and that need not be the test's own thread.
std::mutex messageMutex;
std::vector<std::string> validationMessages;

// The text is copied into a string since the message pointer is only valid during the callback.
// The severity is ignored, so a mere warning fails a test just as an error does.
void collect(rhi::RenderDebugSeverity, const char *message, void *) {
    std::lock_guard lock(messageMutex);
    validationMessages.emplace_back(message);
}

class Upload : public ::testing::Test {
public:
    // Runs once for the suite, so the tests share one device. If no interface or device can be
    // made, device stays null and SetUp turns that into a failure of each test.
    static void SetUpTestSuite() {
        // Must come before the interface is created, since the layer reads its settings at
        // instance creation. The last argument 0 keeps a value already present in the environment.
        setenv("VK_LAYER_ENABLES", "VK_VALIDATION_FEATURE_ENABLE_SYNCHRONIZATION_VALIDATION_EXT", 0);
        rhi::RenderInterfaceOptions options;
        options.validation = true;
        options.debugCallback = collect;
        renderInterface = rhi::createVulkanInterface(options);
        if (renderInterface) {
            device = renderInterface->createDevice("");
        }
    }
    static void TearDownTestSuite() {
        // The device goes before the interface that created it.
        device.reset();
#if KRAVEL_ASAN
        // The layer and the driver stay loaded until the leak check, so that what their globals
        // still hold is reachable and their frames have names.
        dlopen("libVkLayer_khronos_validation.so", RTLD_NOW | RTLD_NOLOAD);
        // RTLD_NOLOAD loads nothing new: it only adds a reference to a library already in the
        // process. The handle is dropped without dlclose, so that reference outlives the reset
        // below.
        dlopen("libvulkan_lvp.so", RTLD_NOW | RTLD_NOLOAD);
#endif
        renderInterface.reset();
    }

protected:
    void SetUp() override {
        ASSERT_NE(device, nullptr) << "no Vulkan device";
        ASSERT_TRUE(std::filesystem::exists("/usr/share/vulkan/explicit_layer.d/VkLayer_khronos_validation.json"))
            << "the validation layer is not installed";
        queue = device->createCommandQueue(rhi::RenderCommandListType::DIRECT);
        list = queue->createCommandList();
        fence = device->createCommandFence();
        // Clearing comes after the queue, list and fence are made, so only messages reported from
        // here until the check in TearDown count against the test.
        std::lock_guard lock(messageMutex);
        validationMessages.clear();
    }
    // The objects are destroyed before the messages are checked, so complaints about their
    // destruction count too. The lock is taken only afterwards: a callback during a reset locks
    // the same non-recursive mutex and would deadlock.
    void TearDown() override {
        list.reset();
        fence.reset();
        queue.reset();
        std::lock_guard lock(messageMutex);
        for (const std::string &message : validationMessages) {
            ADD_FAILURE() << "validation: " << message;
        }
    }

    // One frame of the uploaders' calling order.
    void uploadFrame(const std::vector<DLR::BufferUploader *> &uploaders) {
        // Each phase runs over all uploaders before the next begins, so several uploaders share
        // one command list with their barriers grouped around their copies.
        list->begin();
        for (auto *u : uploaders) u->recordBeforeBarriers(list.get());
        for (auto *u : uploaders) u->recordCopies(list.get());
        for (auto *u : uploaders) u->recordAfterBarriers(list.get());
        list->end();
        // Recording may overlap with the uploaders' threads, but execution may not: the waits have
        // to return before the GPU is given the list that reads what those threads prepare.
        for (auto *u : uploaders) u->wait();
        queue->executeCommandLists(list.get(), fence.get());
        // A failed ASSERT leaves only this helper, and the calling test carries on to its own
        // checks.
        ASSERT_TRUE(queue->waitForCommandFence(fence.get()));
    }

    // Reuses the fixture's list and fence, so no other submission of them may be in flight. It
    // blocks until the copy is done, and size must not exceed the source buffer's capacity.
    std::vector<uint8_t> readBack(rhi::RenderBuffer *buffer, uint64_t size) {
        auto readback = device->createBuffer(rhi::RenderBufferDesc::ReadbackBuffer(size));
        list->begin();
        list->copyBufferRegion(readback->at(0), buffer->at(0), size);
        // Without this barrier the copy's writes would not be guaranteed visible to the mapped
        // read below.
        list->barriers(rhi::RenderBarrierStage::COPY, rhi::RenderBufferBarrier(readback.get(), rhi::RenderBufferAccess::READ));
        list->end();
        queue->executeCommandLists(list.get(), fence.get());
        // EXPECT rather than ASSERT, because the fatal form needs a function returning void.
        EXPECT_TRUE(queue->waitForCommandFence(fence.get()));
        std::vector<uint8_t> bytes(size);
        const rhi::RenderRange range{0, size};
        const void *mapped = readback->map(0, &range);
        std::memcpy(bytes.data(), mapped, size);
        readback->unmap(0, nullptr);
        return bytes;
    }

    // The descriptor borrows the array's storage and the pair's address, so the array must not be
    // resized until uploadFrame has returned. dirtyBegin counts elements, not bytes: 250 with 275
    // elements leaves 25 pending, or 100 bytes.
    static DLR::BufferUpload upload(const std::vector<uint32_t> &array, uint64_t dirtyBegin, DLR::BufferPair &pair) {
        DLR::BufferUpload u;
        u.data = array.data();
        u.dirtyBegin = dirtyBegin;
        u.elementCount = array.size();
        u.elementStride = 4;
        u.bufferFlags = rhi::RenderBufferFlag::STORAGE | rhi::RenderBufferFlag::FORMATTED;
        u.viewFormats[0] = rhi::RenderFormat::R32_UINT;
        u.viewFormatCount = 1;
        u.bufferPair = &pair;
        return u;
    }

    // Fetches the whole capacity and picks one 4-byte word, so index may go beyond the submitted
    // elements but has to stay below capacity / 4, which is 384 for a capacity of 1536.
    uint32_t gpuWord(DLR::BufferPair &pair, uint64_t index) {
        const std::vector<uint8_t> bytes = readBack(pair.gpuBuffer.get(), pair.capacity);
        uint32_t word;
        std::memcpy(&word, bytes.data() + 4 * index, 4);
        return word;
    }

    static inline std::unique_ptr<rhi::RenderInterface> renderInterface;
    static inline std::unique_ptr<rhi::RenderDevice> device;
    std::unique_ptr<rhi::RenderCommandQueue> queue;
    std::unique_ptr<rhi::RenderCommandList> list;
    std::unique_ptr<rhi::RenderCommandFence> fence;
};

// The rule is bytes plus half, rounded up to a multiple of 256, with one block as the minimum. 171
// gives 256 and just fits one block, 172 gives 258 and needs two, 1000 gives 1500 and so 1536,
// 1600 gives 2400 and so 2560.
TEST_F(Upload, CapacityGrowsByHalfInWholeBlocks) {
    EXPECT_EQ(DLR::bufferPairCapacity(0), 256u);
    EXPECT_EQ(DLR::bufferPairCapacity(171), 256u);
    EXPECT_EQ(DLR::bufferPairCapacity(172), 512u);
    EXPECT_EQ(DLR::bufferPairCapacity(1000), 1536u);
    EXPECT_EQ(DLR::bufferPairCapacity(1600), 2560u);

    DLR::BufferUploader uploader(device.get());
    DLR::BufferPair pair;
    std::vector<uint32_t> array(250);
    std::iota(array.begin(), array.end(), 1u);
    uploader.submit(device.get(), {upload(array, 0, pair)});
    uploadFrame({&uploader});
    EXPECT_EQ(pair.capacity, 1536u);
    ASSERT_EQ(pair.formattedViews.size(), 1u);
    // Kept only for comparing addresses: an unchanged pointer after the next frame shows that the
    // buffer was reused.
    const rhi::RenderBuffer *first = pair.gpuBuffer.get();

    // 1,100 bytes fit: same buffers, only the new elements copied.
    array.resize(275, 7);
    uploader.submit(device.get(), {upload(array, 250, pair)});
    uploadFrame({&uploader});
    EXPECT_EQ(pair.capacity, 1536u);
    EXPECT_EQ(pair.gpuBuffer.get(), first);
    EXPECT_EQ(gpuWord(pair, 274), 7u);

    // 1,600 bytes do not: new buffers receive the whole array, even below the dirty range.
    array[0] = 0xABCD;
    array.resize(400, 9);
    uploader.submit(device.get(), {upload(array, 275, pair)});
    uploadFrame({&uploader});
    EXPECT_EQ(pair.capacity, 2560u);
    EXPECT_EQ(gpuWord(pair, 0), 0xABCDu);
    EXPECT_EQ(gpuWord(pair, 399), 9u);
}

// The first 4,000 bytes get a capacity of 6,144, so the 4,400 of the second frame still fit. That
// matters: a reallocation would copy the whole array and hide whether only the tail was sent.
TEST_F(Upload, NextFrameCopiesOnlyTheDirtyTail) {
    DLR::BufferUploader uploader(device.get());
    DLR::BufferPair pair;
    std::vector<uint32_t> array(1000);
    std::iota(array.begin(), array.end(), 0u);
    uploader.submit(device.get(), {upload(array, 0, pair)});
    uploadFrame({&uploader});
    array[10] = 0xDEAD;  // below the dirty begin of the next frame
    array.resize(1100, 0xBEEF);
    uploader.submit(device.get(), {upload(array, 1000, pair)});
    uploadFrame({&uploader});
    // The GPU still holds the old 10 although the CPU array says 0xDEAD, which proves that
    // elements below dirtyBegin were left alone.
    EXPECT_EQ(gpuWord(pair, 10), 10u);
    EXPECT_EQ(gpuWord(pair, 999), 999u);
    EXPECT_EQ(gpuWord(pair, 1000), 0xBEEFu);
    EXPECT_EQ(gpuWord(pair, 1099), 0xBEEFu);

    // Nothing pending: nothing recorded, and the wait still returns.
    uploader.submit(device.get(), {upload(array, array.size(), pair)});
    uploadFrame({&uploader});
    // No data: never copied, but a pair without buffers gets them.
    DLR::BufferPair empty;
    DLR::BufferUpload none = upload(array, 0, empty);
    none.data = nullptr;
    uploader.submit(device.get(), {none});
    uploadFrame({&uploader});
    // The descriptor still claims 1,100 elements, so the capacity follows from 4,400 bytes even
    // with a null data pointer: 6,600 after growth, rounded up to 6,656.
    EXPECT_EQ(empty.capacity, DLR::bufferPairCapacity(4400));
    EXPECT_NE(empty.gpuBuffer, nullptr);
}

TEST_F(Upload, FreshUploaderStopsAndWaitsWithoutWork) {
    // Repeated construction and immediate destruction gives a shutdown that races with thread
    // start many chances to hang. Only the first round also waits and submits.
    for (int i = 0; i < 20; i++) {
        DLR::BufferUploader uploader(device.get());
        if (i == 0) {
            uploader.wait();
            // Once it has served a submission the thread has named itself.
            uploader.submit(device.get(), {});
            uploader.wait();
            bool named = false;
            // Linux lists each thread of the process here, with its name in comm. An entry that
            // cannot be opened leaves an empty string, which does not match.
            if (DIR *tasks = opendir("/proc/self/task")) {
                while (dirent *entry = readdir(tasks)) {
                    std::ifstream comm(std::string("/proc/self/task/") + entry->d_name + "/comm");
                    std::string name;
                    std::getline(comm, name);
                    named |= (name == "DLR Buffer");
                }
                closedir(tasks);
            }
            EXPECT_TRUE(named);
        }
    }
}

TEST_F(Upload, WorkloadDrawDataReadsBackEqual) {
    DLR::Workload workload;
    workload.begin(1);
    DLR::DrawData &d = workload.drawData;
    // The values vary with the index, so a shifted or truncated copy shows up in the comparison.
    // The byte pattern wraps: i = 37 gives 259, stored as 3.
    for (uint32_t i = 0; i < 300; i++) {
        d.positions.push_back(float(i) * 0.5f);
        d.colorNormalBytes.push_back(uint8_t(i * 7));
        d.worldIndices.push_back(uint16_t(i));
        d.faceIndices.push_back(i * 3);
        d.rdpColors.push_back(float(i) / 300.0f);
    }
    d.rdpParams.resize(3);
    // Only the last element gets distinctive values, so a wrong stride or a copy cut short would
    // miss them.
    d.rdpParams[2].primColor = {0.25f, 0.5f, 0.75f, 1.0f};
    d.rdpParams[2].convertK[5] = -7;
    d.renderParams.push_back({1, 2, 3, 4, 5});
    d.rspLights.resize(2);
    d.rspLights[1].kq = 99;
    // The ranges are computed once all arrays are filled and before uploadDrawData uses them. They
    // are committed only after the frame has run.
    workload.updateDrawDataRanges();
    DLR::BufferUploader uploader(device.get());
    workload.uploadDrawData(device.get(), uploader);
    workload.resizeOutputBuffers(device.get());
    uploadFrame({&uploader});
    workload.commitDrawDataRanges();

    ASSERT_EQ(workload.drawDataUploads().size(), 23u);
    uint32_t compared = 0;
    for (const DLR::BufferUpload &u : workload.drawDataUploads()) {
        const uint64_t bytes = u.elementCount * u.elementStride;
        ASSERT_NE(u.bufferPair->gpuBuffer, nullptr);
        EXPECT_GE(u.bufferPair->capacity, bytes);
        // An empty array still needs a buffer, as checked above, but there are no bytes to
        // compare.
        if (bytes == 0) {
            continue;
        }
        const std::vector<uint8_t> gpu = readBack(u.bufferPair->gpuBuffer.get(), bytes);
        // The pairs are elements of drawBuffers, so the pointer difference yields the slot number.
        EXPECT_EQ(std::memcmp(gpu.data(), u.data, bytes), 0) << "slot " << (u.bufferPair - workload.drawBuffers.data());
        compared++;
    }
    // Eight arrays were filled above, and the viewport is the ninth.
    EXPECT_EQ(compared, 9u);  // with the default viewport
    // The same bytes are exposed through two typed views.
    EXPECT_EQ(workload.drawBuffers[DLR::SlotColorNormalBytes].formattedViews.size(), 2u);
    // Output buffers are sized from the vertex count: 24 and 12 bytes per vertex, in blocks of 256.
    EXPECT_EQ(workload.outputBuffers[DLR::OutputPositions].capacity, 7424u);
    EXPECT_EQ(workload.outputBuffers[DLR::OutputTexcoords].capacity, 3840u);
    EXPECT_EQ(workload.outputBuffers[DLR::OutputTestZFaceIndices].capacity, 0u);

    // The next frame of this slot uploads again from the start.
    workload.begin(5);
    // d still refers to this workload's data. The 30 floats are 120 bytes and differ from the
    // earlier ramp, so stale buffer contents would fail the comparison.
    d.positions.assign(30, 2.0f);
    workload.updateDrawDataRanges();
    workload.uploadDrawData(device.get(), uploader);
    uploadFrame({&uploader});
    const std::vector<uint8_t> gpu = readBack(workload.drawBuffers[DLR::SlotPositions].gpuBuffer.get(), 120);
    EXPECT_EQ(std::memcmp(gpu.data(), d.positions.data(), 120), 0);
}

// The full sync copies the frame's draw data, the transforms through the second uploader, into
// the GPU buffers before the workload reaches the queue, and begins the next slot.
TEST_F(Upload, FullSyncCopiesTheFramesDrawDataBeforeHandingTheWorkloadOver) {
    std::vector<uint8_t> rdram(1 << 20, 0);
    uint32_t interrupts = 0;
    DLR::State state(rdram.data(), uint32_t(rdram.size()), &interrupts, [] {});
    // Hides the fixture's command queue inside this test. readBack is a member function and still
    // uses the fixture's one.
    DLR::WorkloadQueue queue;
    DLR::BufferUploader first(device.get()), second(device.get());
    DLR::RenderWorker worker(device.get(), "Framebuffer Graphics", rhi::RenderCommandListType::DIRECT);
    DLR::StateSetup setup;
    setup.device = device.get();
    setup.framebufferGraphicsWorker = &worker;
    setup.bufferUploaders[0] = &first;
    setup.bufferUploaders[1] = &second;
    setup.workloadQueue = &queue;
    state.setup(setup);

    DLR::Workload *frame = state.currentWorkload();
    ASSERT_NE(frame, nullptr);
    ASSERT_EQ(frame, queue.workloads[0].get());
    DLR::DrawData &d = frame->drawData;
    for (uint32_t i = 0; i < 30; i++) {
        d.positions.push_back(float(i) + 0.25f);
        d.worldIndices.push_back(uint16_t(i / 3));
    }
    DLR::Matrix4x4 view = DLR::Matrix4x4::identity();
    view.m[3][0] = 12.5f;
    d.viewProjTransforms.push_back(view);
    d.worldTransforms.push_back(view);
    state.fullSync();

    EXPECT_EQ(queue.ring.writeIndex(), 1u);
    // An empty range means that nothing is left pending for the frame.
    for (const DLR::UploadRange &range : frame->uploadRanges) {
        EXPECT_EQ(range.start, range.end);
    }
    // The test does not call uploadFrame, so the data can only be here if fullSync itself had the
    // copies recorded and executed.
    const std::vector<uint8_t> positions = readBack(frame->drawBuffers[DLR::SlotPositions].gpuBuffer.get(), 120);
    EXPECT_EQ(std::memcmp(positions.data(), d.positions.data(), 120), 0);
    const DLR::Matrix4x4 identity = DLR::Matrix4x4::identity();
    for (uint32_t slot : {DLR::SlotViewProjTransforms, DLR::SlotWorldTransforms}) {
        ASSERT_NE(frame->drawBuffers[slot].gpuBuffer, nullptr) << slot;
        // Two matrices of 64 bytes: the identity already at index 0 and the view pushed above at
        // index 1.
        const std::vector<uint8_t> matrices = readBack(frame->drawBuffers[slot].gpuBuffer.get(), 128);
        EXPECT_EQ(std::memcmp(matrices.data() + 64, &view, 64), 0) << slot;
        EXPECT_EQ(std::memcmp(matrices.data(), &identity, 64), 0) << slot;
    }
    // Output buffers for 30 vertices: 16 bytes each, grown by half in blocks of 256.
    EXPECT_EQ(frame->outputBuffers[DLR::OutputPositions].capacity, 768u);
    // The next slot is begun with the frame counter; the queue reads the handed-over one.
    EXPECT_EQ(state.currentWorkload(), queue.workloads[1].get());
    EXPECT_EQ(queue.workloads[1]->framebufferPairCount(), 0u);
    // The new slot starts empty, while the handed-over frame kept its positions for the comparison
    // above.
    EXPECT_EQ(state.currentWorkload()->drawData.positions.size(), 0u);
}

} // namespace

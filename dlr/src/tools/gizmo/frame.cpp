// End of a gizmo frame: the unsorted lists handed out in place, the sorted lane ordered back to
// front and merged across kinds, the text lists, and merging another context in.
#include <algorithm>

#include "dlr/tools/gizmo/context.h"

namespace DLR::gizmo {

namespace {

// Turns the vertices and text gathered during a frame into draw batches. endFrame batches the
// unsorted lists first, straight from their storage, then has sortPrimitives order the sorted lane
// by distance, then batches the text; draw runs endFrame when there are no primitive batches yet
// and passes the batches to the callback. Batches hold raw pointers into the lists and the text
// buffer, so merging has to come before endFrame: its appends can move that storage.
struct GizmoSortEntry {
    float key;
    const Vertex *first;
};

// Shared by every context; cleared, never shrunk.
Vector<GizmoSortEntry> &gizmoSortScratch(int kind) {
    static Vector<GizmoSortEntry> scratch[3];
    return scratch[kind];
}

} // namespace

void Context::endFrame() {
    frameEnded = true;
    const uint32_t lists = layerTable.size() * 3;
    for (uint32_t i = 0; i < lists; i++) {
        const Vector<Vertex> &list = *laneLists[0][i];
        if (!list.empty()) {
            // Index i stands for layer i / 3 and kind i % 3: with two layers, i = 4 is the second
            // layer's line list.
            primitiveBatches.push_back(
                PrimitiveBatch{layerTable[i / 3], PrimitiveKind(i % 3), list.data(), list.size()});
        }
    }
    // Runs after the loop above, so sorted batches follow the unsorted ones.
    if (!sorted) {
        sortPrimitives();
    }
    for (uint32_t i = 0; i < layerTable.size(); i++) {
        const Vector<TextItem> &list = *textLists[i];
        if (!list.empty()) {
            textBatches.push_back(TextBatch{layerTable[i], list.data(), list.size(), textBuffer.data()});
        }
    }
}

void Context::sortPrimitives() {
    const Vec3 O = inputs.viewOrigin;
    for (uint32_t L = 0; L < layerTable.size(); L++) {
        Vector<Vertex> *lists[3];
        for (uint32_t k = 0; k < 3; k++) {
            const uint32_t n = k == 0 ? 3 : k == 1 ? 2 : 1;
            Vector<Vertex> &V = *laneLists[1][L * 3 + k];
            lists[k] = &V;
            Vector<GizmoSortEntry> &scratch = gizmoSortScratch(int(k));
            scratch.clear();
            if (V.empty()) {
                continue;
            }
            // Only whole primitives are taken; a partial one at the end is left out.
            const uint32_t primitives = V.size() / n;
            scratch.reserve(std::max<uint32_t>(primitives, 8));
            for (uint32_t p = 0; p < primitives; p++) {
                const Vertex *first = V.data() + p * n;
                float sum = 0.0f;
                for (uint32_t i = 0; i < n; i++) {
                    // The key is the mean squared distance to the viewer: a line with ends at
                    // distances 2 and 4 gets (4 + 16) / 2 = 10.
                    sum += length2(first[i].position() - O);
                }
                scratch.push_back(GizmoSortEntry{sum / float(n), first});
            }
            std::sort(scratch.data(), scratch.data() + scratch.size(),
                      [](const GizmoSortEntry &a, const GizmoSortEntry &b) { return a.key > b.key; });
            Vector<Vertex> rewritten;
            rewritten.reserve(std::max<uint32_t>(V.size(), 8));
            for (uint32_t e = 0; e < scratch.size(); e++) {
                rewritten.append(scratch[e].first, n);
            }
            // The swap gives lists[k] the ordered storage and lets the old one go at the end of
            // this pass, so from here on only the keys in scratch may be read, not its vertex
            // pointers.
            V.swap(rewritten);
        }
        uint32_t cursor[3] = {0, 0, 0};
        auto exhausted = [&](uint32_t k) { return cursor[k] >= gizmoSortScratch(int(k)).size(); };
        if (exhausted(0) && exhausted(1) && exhausted(2)) {
            continue;
        }
        bool first = true;
        uint32_t u = 0;
        while (!(exhausted(0) && exhausted(1) && exhausted(2))) {
            // Ends because the outer condition leaves at least one kind with entries.
            while (exhausted(u)) {
                u = (u + 1) % 3;
            }
            uint32_t best = u;
            float bestKey = gizmoSortScratch(int(u))[cursor[u]].key;
            for (uint32_t step = 1; step <= 2; step++) {
                const uint32_t v = (u + step) % 3;
                // Strictly greater, so on a tie the current kind goes on and its batch isn't
                // split. Triangle keys 9 and 4 with a line key 6 give three batches: triangle,
                // line, triangle.
                if (!exhausted(v) && gizmoSortScratch(int(v))[cursor[v]].key > bestKey) {
                    best = v;
                    bestKey = gizmoSortScratch(int(v))[cursor[v]].key;
                }
            }
            const uint32_t n = best == 0 ? 3 : best == 1 ? 2 : 1;
            // The first flag forces a new batch even when the last unsorted one has the same layer
            // and kind, as its vertices lie in another list. It also keeps back() from being
            // called while there are no batches. Entries of one kind are adjacent after the
            // rewrite, so a batch grows by its count alone.
            if (first || primitiveBatches.back().layerId != layerTable[L] ||
                primitiveBatches.back().kind != PrimitiveKind(best)) {
                primitiveBatches.push_back(
                    PrimitiveBatch{layerTable[L], PrimitiveKind(best), lists[best]->data() + cursor[best] * n, 0});
                first = false;
            }
            primitiveBatches.back().vertexCount += n;
            cursor[best]++;
            u = best;
        }
    }
    sorted = true;
}

void Context::draw() {
    if (!inputs.drawCallback) {
        return; // nothing to hand the batches to
    }
    if (primitiveBatches.empty()) {
        endFrame();
    }
    for (uint32_t i = 0; i < primitiveBatches.size(); i++) {
        inputs.drawCallback(primitiveBatches[i]);
    }
}

void Context::merge(const Context &source) {
    for (uint32_t i = 0; i < source.layerTable.size(); i++) {
        // Comes first because the findLayer results below are used directly as indices, so the
        // source's layers must be known here.
        pushLayer(source.layerTable[i]);
        popLayer();
    }
    for (int lane = 0; lane < 2; lane++) {
        for (uint32_t i = 0; i < source.laneLists[lane].size(); i++) {
            const Vector<Vertex> &list = *source.laneLists[lane][i];
            if (!list.empty()) {
                const int D = findLayer(source.layerTable[i / 3]);
                laneLists[lane][uint32_t(D) * 3 + i % 3]->append(list);
            }
        }
    }
    for (uint32_t i = 0; i < source.layerTable.size(); i++) {
        uint32_t B = textBuffer.size();
        if (!source.textBuffer.empty()) {
            B = textBuffer.size();
            textBuffer.reserve(std::max<uint32_t>(B + source.textBuffer.size(), 8));
            textBuffer.append(source.textBuffer);
        }
        const Vector<TextItem> &items = *source.textLists[i];
        Vector<TextItem> &destination = *textLists[uint32_t(findLayer(source.layerTable[i]))];
        for (uint32_t j = 0; j < items.size(); j++) {
            TextItem item = items[j];
            // Offsets count from the start of the source's buffer, so they shift by the length
            // this buffer had before the append: with B = 10, offset 3 becomes 13.
            item.offset += B;
            destination.push_back(item);
        }
    }
}

} // namespace DLR::gizmo

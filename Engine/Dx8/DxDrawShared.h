#pragma once
// What both back ends' draw batches share: the draw list's building rule
// (every geometry uploaded first, draws of one vertex format kept together
// inside each sort group) and the matrix helpers of the walk.
#include <cstring>
#include <type_traits>

#include "Base/rtl/Array.h"
#include "Base/rtl/Assert.h"
#include "Engine/Graphics/GrDdi.h"
#include "Engine/Graphics/GrModelQueue.h"
#include "Engine/Graphics/GrView.h"
#include "Platform/PlatGfxTypes.h"

// Row-major, row vectors. The inverse is zero when the determinant is not
// above 1e-8.
void Mat4Mul(const float* a, const float* b, float* out);
void Mat4Transpose(const float* m, float* out);
void Mat4Invert(const float* m, float* out);
void Mat4ObliqueProjection(const float* view, const float* projection, const float plane[4], float* out);
extern const float kMat4Identity[16];

// The one draw list of a back end, refilled by each batch.
template <class List, u32 firstChunk>
List& DxDrawTheList() {
    static List list = [] {
        List l;
        l.items.SetChunk(firstChunk);
        return l;
    }();
    return list;
}

// A back end's batch handler in its table; the hooks made real unless a
// test has set its own.
template <class State, class Hooks>
void DxDrawInstall(State& s, typename State::Handler batch, const Hooks& hooks, void (*reset)()) {
    s.handlers[GR_DDI_BATCH] = batch;
    if (!hooks.selectPass)
        reset();
}

// A new device's draw state as far as both back ends agree: nothing sent
// yet, as a new device need not hold the depth states a cache would assume
// (the depth test is on only with an automatic depth buffer), and no
// geometry bound. Gives the state.
template <class Device>
auto& DxDrawStateClear(Device* dev) {
    auto& st = dev->draw;
    st = std::remove_reference_t<decltype(st)>{};
    st.eye[3] = 1.0f;
    st.colorWrite = 0xFFFFFFFFu;
    st.textureFactor = 0xFFFFFFFFu;
    st.zFunc = st.zWrite = st.zEnable = 0xFFFFFFFFu;
    st.viewId = -1;
    dev->geo.indexBlock = nullptr;
    dev->geo.vertexBlock = nullptr;
    dev->geo.stride = 0;
    return st;
}

// The texture ids of a draw's material; none without one.
inline const u32* DxDrawTextureIds(const GrDdiCallbacks* callbacks, const GrDdiCmdBatchTextureSet* material,
                                   u32* count) {
    *count = 0;
    if (!material)
        return nullptr;
    return GrDdiCallback<GrCbMatGetTextureIds>(callbacks, GR_CB_MAT_GET_TEXTURE_IDS)(material->textureSetId,
                                                                                     count);
}

// The view's matrices and eye into the draw state. Where the adapter keeps
// clip planes off (compatibility flag 1), the one plane bends the
// projection instead.
template <class Device, class ViewMatrices>
void DxDrawTakeView(Device* dev, i32 viewId, ViewMatrices viewMatrices) {
    auto& st = dev->draw;
    st.viewId = viewId;
    float eye[3];
    viewMatrices(u32(viewId), st.view, st.projection, eye);
    st.eye[0] = eye[0];
    st.eye[1] = eye[1];
    st.eye[2] = eye[2];
    st.eye[3] = 1.0f;
    if (dev->clipPlaneCount && (dev->adapter.compatFlags & 1)) {
        ASSERT_MSG(dev->clipPlaneCount == 1 && dev->clipPlanes.Count() >= 1,
                   "more than one clip plane without device planes");
        float oblique[16];
        Mat4ObliqueProjection(st.view, st.projection, dev->clipPlanes[0].v, oblique);
        std::memcpy(st.projection, oblique, sizeof oblique);
    }
}

// The depth write a program asks for: none for the flags 0x3800000; with
// 0x4000000 only under 0x400000 and without the material's 0xE0000.
inline u32 DxDrawDepthWrite(u32 programFlags, u32 materialFlags) {
    if (programFlags & 0x3800000)
        return 0;
    if (programFlags & 0x4000000)
        return (programFlags & 0x400000) && !(materialFlags & 0xE0000) ? 1 : 0;
    return 1;
}

// What a draw step reads of its item first.
struct DxDrawFacts {
    const GrDdiCmdDraw* draw;
    u32 programFlags, drawFlags, vertexCode;
};

template <class Item, class State>
DxDrawFacts DxDrawFactsOf(const Item& item, const State& st) {
    return {item.draw, st.program->programFlags, item.draw->drawFlags, item.vertices->vertexCode};
}

// The depth function, write and test, each sent only when it differs from
// the state's cache, in that order.
template <class State, class Send>
void DxDrawSendDepth(State& st, u32 func, u32 write, u32 test, Send&& send) {
    if (func != st.zFunc) {
        send(PLATGFX_RS_ZFUNC, func);
        st.zFunc = func;
    }
    if (write != st.zWrite) {
        send(PLATGFX_RS_ZWRITEENABLE, write);
        st.zWrite = write;
    }
    if (test != st.zEnable) {
        send(PLATGFX_RS_ZENABLE, test);
        st.zEnable = test;
    }
}

// A draw's depth state: `func` and `write` as the back end rules them for a
// device with a depth target, always and no write without one; then the
// program's no-write and no-test, and the material's equal test (flag 0x4).
template <class Device, class Send>
void DxDrawSetDepth(Device* dev, u32 func, u32 write, bool noWrite, bool noTest, u32 materialFlags,
                    Send&& send) {
    if (dev->noDepthTarget) {
        func = PLATGFX_CMP_ALWAYS;
        write = 0;
    }
    if (noWrite)
        write = 0;
    if (materialFlags & 0x4)
        func = PLATGFX_CMP_EQUAL;
    DxDrawSendDepth(dev->draw, func, write, noTest ? 0 : 1, send);
}

// Fills `items` from the batch. Item has draw, material, program and next;
// `upload(index, programFlags, draw)` fills the rest of item `index` and
// gives its vertex-format code (0: nothing to draw). Four chains keyed by
// the code collect the draws of a group; chain 3 takes every fourth and
// further format in arrival order. Returns the first item in drawing order.
template <class Item, class Upload>
i32 DxDrawBuildChains(TArray<Item>& items, const GrDdiCmdBatch* batch, Upload&& upload) {
    struct Chain {
        u32 key;
        i32 head, tail;
    };
    items.Truncate(0);
    i32 first = -1, tail = -1;
    Chain chains[4];
    for (Chain& c : chains)
        c = {0, -1, -1};
    u32 group = 0;
    const GrDdiCmdBatchProgram* program = nullptr;
    const GrDdiCmdBatchTextureSet* material = nullptr;
    auto closeGroup = [&] {
        for (Chain& c : chains) {
            if (c.head == -1)
                continue;
            if (tail == -1)
                first = c.head;
            else
                items[u32(tail)].next = c.head;
            tail = c.tail;
            c.key = 0;
            c.head = c.tail = -1;
        }
    };
    const u8* p = reinterpret_cast<const u8*>(batch) + sizeof(GrDdiCmdBatch);
    const u8* end = reinterpret_cast<const u8*>(batch) + batch->length;
    while (p < end) {
        const auto* h = reinterpret_cast<const GrDdiHeader*>(p);
        ASSERT_MSG(u64(end - p) >= sizeof(GrDdiHeader) && h->size >= sizeof(GrDdiHeader) && h->size <= u64(end - p),
                   "batch record beyond the batch");
        if (h->opcode == GR_DDI_BATCH_PROGRAM) {
            program = reinterpret_cast<const GrDdiCmdBatchProgram*>(p);
            p += h->size;
            ASSERT_MSG(p < end, "batch ends after a program record");
            continue;
        }
        if (h->opcode == GR_DDI_BATCH_TEXTURE_SET) {
            material = reinterpret_cast<const GrDdiCmdBatchTextureSet*>(p);
            p += h->size;
            ASSERT_MSG(p < end, "batch ends after a material record");
            continue;
        }
        p += h->size;
        if (h->opcode != GR_DDI_BATCH_DRAW_DYNAMIC && h->opcode != GR_DDI_BATCH_DRAW_STATIC)
            continue;
        const auto* d = reinterpret_cast<const GrDdiCmdDraw*>(h);
        ASSERT_MSG(h->size >= sizeof(GrDdiCmdDraw), "short draw record");
        ASSERT_MSG(program, "draw record without a program record");
        if (d->group != group) {
            closeGroup();
            group = d->group;
        }
        const u32 index = items.Count();
        Item* item = items.Add();
        *item = Item{};
        item->draw = d;
        item->material = material;
        item->program = program;
        item->next = -1;
        const u32 code = upload(index, program->programFlags, d);
        Chain* chain = &chains[3];
        for (u32 c = 0; c < 3; ++c)
            if (chains[c].key == code || chains[c].key == 0) {
                chain = &chains[c];
                break;
            }
        chain->key = code;
        if (chain->head == -1)
            chain->head = i32(index);
        else
            items[u32(chain->tail)].next = i32(index);
        chain->tail = i32(index);
    }
    closeGroup();
    if (tail != -1)
        items[u32(tail)].next = -1;
    return first;
}

// The back end's list filled from the batch: `upload(item, programFlags,
// draw)` uploads the draw's geometry, may set the item's own fields, and
// gives the upload, whose buffers and counts the item then takes. Gives
// the list.
template <class List, class Upload>
List& DxDrawFillList(List& list, const GrDdiCmdBatch* batch, Upload&& upload) {
    list.first = DxDrawBuildChains(list.items, batch, [&](u32 index, u32 programFlags, const GrDdiCmdDraw* d) {
        auto& item = list.items[index];
        const auto up = upload(item, programFlags, d);
        item.pretransformed = up.pretransformed;
        item.vertices = up.vertices;
        item.indices = up.indices;
        item.vertexCount = up.vertexCount;
        return up.vertices ? up.vertices->vertexCode : 0u;
    });
    list.items.SetChunk(256);
    return list;
}

// The types a back end's steps name for the walk below.
template <class D, class L, class P>
struct DxDrawStepTypes {
    using Device = D;
    using List = L;
    using PassOut = P;
};

// The draw batch of both back ends: the scene opened, the ambient sent, the
// list built, then each program's run of items walked once per pass (a
// program of several passes walks its run again), and the device let go of
// the batch. The back end's steps come from `S`:
//   DxDrawStepTypes; OpenScene(dev) -> 0 or a result; SetRs(dev, state,
//   value); BuildList(dev, batch) -> List&; Reselect(dev, item): a
//   new pass selection within the same program; SelectPass(dev, item, pass,
//   &po, &last) -> false when the program draws nothing; BindMaterial(dev,
//   item, po); DrawItem(dev, item, pass, po) -> whether it drew; EndBatch(dev):
//   streams, indices, stages and shaders unbound; Callbacks() -> the table
//   the counters go to.
template <class S>
u32 DxDrawWalkBatch(typename S::Device* dev, const GrDdiHeader* record) {
    if (!dev || !dev->device) {
        ASSERT_MSG(false, "draw batch without a device");
        return 4;
    }
    if (!dev->sceneOpen)
        if (const u32 r = S::OpenScene(dev))
            return r;
    if (dev->lost)
        return 2;
    const auto* batch = reinterpret_cast<const GrDdiCmdBatch*>(record);
    auto& st = dev->draw;
    if (batch->ambient != st.ambientSent) {
        st.ambientSent = batch->ambient;
        S::SetRs(dev, PLATGFX_RS_AMBIENT, batch->ambient);
    }
    typename S::List& list = S::BuildList(dev, batch);
    if (list.first == -1)
        return 0;
    if (dev->internalError)
        return 3;
    dev->geo.inBatch = 1;
    u32 draws = 0, firstPassChanges = 0, changes = 0, pass = 0, last = 1;
    i32 runStart = -1;
    typename S::PassOut po{};
    for (i32 it = list.first;;) {
        if (dev->lost || dev->internalError)
            break;
        const auto* item = it >= 0 ? &list.items[u32(it)] : nullptr;
        bool programChanged = false;
        if (!item || item->program != st.program) {
            if (last) {
                if (!item)
                    break;
                pass = 0;
                st.program = item->program;
                runStart = it;
            } else {
                it = runStart;
                item = &list.items[u32(it)];
                ++pass;
            }
            programChanged = true;
        } else if (S::Reselect(dev, *item)) {
            programChanged = true;
        }
        if (programChanged && !S::SelectPass(dev, *item, pass, &po, &last)) {
            st.program = nullptr;
            last = 1;
            it = item->next;
            continue;
        }
        it = item->next;
        if (!item->vertices)
            continue;
        st.draw = item->draw;
        if (programChanged || item->material != st.material || pass != st.texPass) {
            st.material = item->material;
            st.texPass = pass;
            S::BindMaterial(dev, *item, po);
            ++changes;
            if (pass == 0)
                ++firstPassChanges;
        }
        if (S::DrawItem(dev, *item, pass, po))
            ++draws;
    }
    S::EndBatch(dev);
    dev->geo.inBatch = 0;
    st.material = nullptr;
    st.viewId = -1;
    st.program = nullptr;
    dev->geo.vertexBlock = nullptr;
    dev->geo.indexBlock = nullptr;
    dev->geo.stride = 0;
    auto counter = GrDdiCallback<GrCbPerfAddCounter>(S::Callbacks(), GR_CB_PERF_ADD_COUNTER);
    counter(2, draws);
    counter(6, firstPassChanges);
    counter(7, changes);
    return dev->internalError ? 3 : 0;
}

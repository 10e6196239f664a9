// Posing a 60-bone skeleton blended between two sequences (two translation
// and two rotation samples, a quaternion blend, the rotation rows and the
// products per bone, every slot written), in bones per second, beside the
// same work done with Eigen: quaternion nlerp between keys and between the
// sequences, quaternion to matrix, affine product with the parent. Target:
// within 1.3x of Eigen.
#include <benchmark/benchmark.h>

#include <Eigen/Geometry>
#include <algorithm>
#include <cstring>
#include <random>
#include <vector>

#include "Base/rtl/Mem.h"
#include "Engine/Graphics/GrBuild.h"
#include "Engine/Graphics/GrGeoset.h"
#include "Engine/Graphics/GrModel.h"
#include "Engine/Graphics/GrStartup.h"
#include "Engine/Model/MdlAnim.h"
#include "Engine/Model/MdlPreload.h"
#include "Engine/Model/MdlSeq.h"

namespace {

// Poses one random 60-bone skeleton with the engine and with Eigen and reports bones per second
// for both. The skeleton is generated once from a fixed seed; Rig packs it into the engine's bone
// and key layout, while the Eigen loop reads it directly. Both sides sample at times 31000 and
// 77000, weigh the results 0.6 and 0.4 and start from the origin (1, 2, 3). Those numbers are
// written out separately on each side, so a change to one needs the same change to the other.
constexpr u32 kBones = 60, kKeys = 4;
constexpr i32 kLength = 100000;

// The quaternion is stored x, y, z, w, whereas Eigen's constructor takes w first.
struct Key {
    i32 time;
    float t[3];
    float q[4];
};

// One skeleton for both sides: a chain with side branches, four keys a track.
struct Skeleton {
    // How far the walk moves in the tree before a bone: 1 makes it a child of the previous bone, 2
    // a sibling, 3 a sibling of the previous bone's parent.
    std::vector<u32> steps;
    std::vector<std::array<float, 3>> pivots;
    std::vector<std::array<Key, kKeys>> keys;
    Skeleton() {
        std::mt19937 rng(7);
        std::uniform_real_distribution<float> u(-1, 1);
        u32 depth = 0;
        for (u32 j = 0; j < kBones; ++j) {
            // The cap of min(depth + 1, 3) keeps depth at 1 or more: at depth 1 the step is 1 or
            // 2, and 3 is possible only from depth 2.
            const u32 s = j == 0 ? 1 : 1 + (rng() % std::min(depth + 1, 3u));
            depth = depth + 2 - s;
            steps.push_back(s);
            pivots.push_back({u(rng) * 5, u(rng) * 5, u(rng) * 5});
            std::array<Key, kKeys> k;
            for (u32 i = 0; i < kKeys; ++i) {
                // Multiplying before dividing spreads the keys over the full length: 0, 33333,
                // 66666 and 100000.
                k[i].time = i32(i * kLength / (kKeys - 1));
                Eigen::Quaternionf q(u(rng), u(rng), u(rng), u(rng));
                q.normalize();
                k[i] = {k[i].time, {u(rng), u(rng), u(rng)}, {q.x(), q.y(), q.z(), q.w()}};
            }
            keys.push_back(k);
        }
    }
};

const Skeleton& S() {
    static Skeleton s;
    return s;
}

// The skeleton as definitions and a model with one part per slot.
struct Rig {
    ModelObject* model = nullptr;
    Rig() {
        GrStartup();
        const Skeleton& s = S();
        ModelFileDef* file = ModelFileDefCreate(u"bench");
        ModelAnimDef* anim = ModelAnimDefCreate(u"bench");
        // Bytes a bone: three u16 counts (6), then four translation keys of 4 + 12 bytes and four
        // rotation keys of 4 + 16, 150 in all.
        const u32 block = 6 + kKeys * (16 + 20);
        // Bones and key blocks share one allocation, with the blocks behind the bone array and
        // b.keys pointing into them.
        auto* bones = static_cast<u8*>(MEMALLOC(sizeof(ModelBone) * kBones + block * kBones, 0));
        anim->bones = reinterpret_cast<ModelBone*>(bones);
        anim->boneCount = kBones;
        for (u32 j = 0; j < kBones; ++j) {
            ModelBone& b = anim->bones[j];
            std::memcpy(b.pivot, s.pivots[j].data(), 12);
            b.flags = s.steps[j];
            u8* k = bones + sizeof(ModelBone) * kBones + block * j;
            b.keys = k;
            const u16 counts[3] = {kKeys, kKeys, 0};
            std::memcpy(k, counts, 6);
            // Times and values lie in separate runs: translation times at offset 6, values at 22,
            // rotation times at 70, values at 86. As 150 is not a multiple of 4, some of these
            // runs are not 4-byte aligned, hence memcpy.
            u8* p = k + 6;
            for (u32 i = 0; i < kKeys; ++i, p += 4)
                std::memcpy(p, &s.keys[j][i].time, 4);
            for (u32 i = 0; i < kKeys; ++i, p += 12)
                std::memcpy(p, s.keys[j][i].t, 12);
            for (u32 i = 0; i < kKeys; ++i, p += 4)
                std::memcpy(p, &s.keys[j][i].time, 4);
            for (u32 i = 0; i < kKeys; ++i, p += 16)
                std::memcpy(p, s.keys[j][i].q, 16);
        }
        auto* seq = static_cast<ModelSequence*>(MEMALLOC(2 * sizeof(ModelSequence), 0));
        seq[0] = {1, 0, 0, u32(kLength), 0, 0, 0, nullptr};
        seq[1] = {2, 0, 0, u32(kLength), 0, 0, 0, nullptr};
        anim->sequences = seq;
        anim->sequenceCount = 2;
        model = new ModelObject;
        const float origin[3] = {1, 2, 3};
        ModelConstruct(model, anim, file, MDL_STATE_NO_IMPOSTOR, origin);
        std::vector<HGrGeometry> geo(kBones);
        HGrMaterial white = GrBuildColorMaterialDefault(0xFFFFFFFF);
        std::vector<HGrMaterial> mats(kBones, white);
        for (u32 k = 0; k < kBones; ++k) {
            float v[3] = {};
            // Ties part k to palette entry k, so the 60 parts between them refer to all 60 slots.
            u32 one = 1, palette = k;
            geo[k] = GrGeosetCreateEx(1, 0x1, v, 0, nullptr, 1, &one, 1, &palette, 0);
        }
        model->grModel = GrModelCreate(kBones, geo.data(), mats.data(), nullptr, nullptr);
        for (HGrGeometry g : geo)
            HandleClose(g);
        HandleClose(white);
        // Both times lie strictly between keys, so sampling has to interpolate in both sequences.
        model->current = {MDL_PLAY_CUT, 31000, &seq[0]};
        model->previous = {0, 77000, &seq[1]};
    }
    // The model goes before the definitions it was constructed from.
    ~Rig() {
        delete model;
        ModelDefsReleaseAll();
    }
};

void BM_PoseBones(benchmark::State& state) {
    Rig rig;
    for (auto _ : state) {
        // Placement is applied again before each pose and is timed with it; the Eigen loop
        // likewise resets its root transform on each pass.
        ModelApplyPlacement(rig.model);
        ModelPoseBones(rig.model, 0.4f);
        benchmark::ClobberMemory();
    }
    state.SetItemsProcessed(i64(state.iterations()) * kBones);
}
BENCHMARK(BM_PoseBones);

// Eigen with the same per-bone work: sample translation and rotation at two
// times, blend, build the local transform, multiply with the parent.
void BM_PoseBonesEigen(benchmark::State& state) {
    using Affine = Eigen::Transform<float, 3, Eigen::AffineCompact>;
    const Skeleton& s = S();
    std::vector<Affine> slots(kBones), saved(kBones + 2);
    // Picks i and f so that i + 1 is a valid key: before the first key f = 0 gives key 0, from the
    // last key on i = 2 and f = 1 give key 3.
    auto sample = [&](u32 j, i32 t, Eigen::Vector3f* tr, Eigen::Quaternionf* q) {
        const auto& k = s.keys[j];
        u32 i = 0;
        float f = 0;
        if (t >= k[kKeys - 1].time) {
            i = kKeys - 2;
            f = 1;
        } else if (t > k[0].time) {
            // upper_bound finds the first key later than t, and the one before it starts the
            // interval: t = 31000 gives i = 0 and f of about 0.93, t = 77000 gives i = 2 and f of
            // about 0.31.
            i = u32(std::upper_bound(k.begin(), k.end(), t,
                                     [](i32 v, const Key& e) { return v < e.time; }) -
                    k.begin()) - 1;
            f = float(t - k[i].time) / float(k[i + 1].time - k[i].time);
        }
        const Eigen::Map<const Eigen::Vector3f> a(k[i].t), b(k[i + 1].t);
        *tr = a + f * (b - a);
        const Eigen::Quaternionf qa(k[i].q[3], k[i].q[0], k[i].q[1], k[i].q[2]);
        Eigen::Quaternionf qb(k[i + 1].q[3], k[i + 1].q[0], k[i + 1].q[1], k[i + 1].q[2]);
        // q and -q are the same rotation; flipping one when the dot product is negative makes the
        // blend take the shorter way.
        if (qa.dot(qb) < 0)
            qb.coeffs() = -qb.coeffs();
        q->coeffs() = ((1 - f) * qa.coeffs() + f * qb.coeffs()).normalized();
    };
    for (auto _ : state) {
        Affine cur = Affine::Identity();
        cur.translation() = Eigen::Vector3f(1, 2, 3);
        u32 depth = 0;
        for (u32 j = 0; j < kBones; ++j) {
            // Stores the previous bone's transform one level down, then moves to this bone's depth
            // and loads its parent. From depth 1, step 1 loads what was just saved, and step 2
            // loads saved[1], the root.
            saved[depth + 1] = cur;
            depth = depth + 2 - s.steps[j];
            cur = saved[depth];
            Eigen::Vector3f ta, tb;
            Eigen::Quaternionf qa, qb;
            sample(j, 31000, &ta, &qa);
            sample(j, 77000, &tb, &qb);
            if (qa.dot(qb) < 0)
                qb.coeffs() = -qb.coeffs();
            Eigen::Quaternionf q;
            q.coeffs() = (0.6f * qa.coeffs() + 0.4f * qb.coeffs()).normalized();
            const Eigen::Map<const Eigen::Vector3f> pivot(s.pivots[j].data());
            Affine local = Affine::Identity();
            local.linear() = q.toRotationMatrix();
            // Together with the translate(-pivot) after the product, this rotates about the pivot:
            // points are moved so that the pivot is at the origin, rotated, then moved back with
            // the blended translation added.
            local.translation() = pivot + 0.6f * ta + 0.4f * tb;
            cur = cur * local;
            cur.translate(-pivot);
            slots[j] = cur;
        }
        benchmark::DoNotOptimize(slots.data());
        benchmark::ClobberMemory();
    }
    state.SetItemsProcessed(i64(state.iterations()) * kBones);
}
BENCHMARK(BM_PoseBonesEigen);

}  // namespace

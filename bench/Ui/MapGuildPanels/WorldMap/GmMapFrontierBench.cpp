// The frontier of a continent after its holdings changed: 60 places of two
// sides over a 10,000 x 25,000 map-pixel box, cell 25. The chain extraction
// from the precomputed sample grid, beside GDAL's contour generator tracing
// the level-0 line of the same grid; the field sampling that fills the grid
// timed beside them.
#include <benchmark/benchmark.h>

#include <gdal.h>
#include <gdal_alg.h>
#include <ogr_api.h>

#include <cmath>
#include <random>
#include <vector>

#include "Ui/MapGuildPanels/WorldMap/GmMapFrontier.h"

namespace {

// Times three steps of finding the border between two sides: filling a grid with field samples,
// tracing chains through that grid, and GDAL contouring the same values at level 0. Continent
// places its sources from a fixed seed and keeps the sampled grid, and the benchmarks share one
// instance through Fixture, so they work on the same data. The sampling benchmark fills a vector
// of its own, while the two tracing ones start from the stored samples, so filling the grid is not
// part of their time.
struct Continent {
    GmMapFrontier* frontier = nullptr;
    GmMapFrontierGrid grid{};
    std::vector<GmMapFrontierSample> samples;

    Continent() {
        frontier = GmMapFrontierCreate();
        GmMapFrontierSetField(frontier, 20, 500, 1000, 0);
        GmMapFrontierSetCellSize(frontier, 25);
        GmMapFrontierSetAlphaRange(frontier, 0.17f, 0.18f);
        // Side 0 holds the west, side 1 the east, their border wandering.
        std::mt19937 rng(310);
        for (u32 i = 0; i < 60; ++i) {
            const float x = float(rng() % 10000), y = -float(rng() % 25000);
            // The border stays between x 3500 and 6500. At y = 0 it is 5000, so a place at x =
            // 4999 goes to side 0 and one at 5000 to side 1.
            const float border = 5000 + 1500 * std::sin(y / 3000);
            GmMapFrontierSetSource(frontier, i, x < border ? 0 : 1, x, y);
        }
        // Sample reads the origin, cell and size from grid, so the grid has to be fetched before
        // it runs.
        grid = GmMapFrontierGridOf(frontier);
        Sample(&samples);
    }
    ~Continent() { GmMapFrontierDestroy(frontier); }
    void Sample(std::vector<GmMapFrontierSample>* out) const {
        out->clear();
        out->reserve(size_t(grid.columns) * grid.rows);
        // Row by row, so sample (i, j) lands at index j * columns + i, the order GDALRasterIO
        // reads later. The first sample sits one cell in from the origin.
        for (u32 j = 0; j < grid.rows; ++j)
            for (u32 i = 0; i < grid.columns; ++i)
                out->push_back(GmMapFrontierSampleAt(frontier, 0, grid.x0 + float(i + 1) * grid.cell,
                                                     grid.y0 + float(j + 1) * grid.cell));
    }
};

const Continent& Fixture() {
    static const Continent c;
    return c;
}

// Handed to GmMapFrontierTrace with the frontier as its context. It samples the field anew at the
// given point, and a value of exactly 0 gives false.
bool Centre(const void* context, float x, float y) {
    return GmMapFrontierSampleAt(static_cast<const GmMapFrontier*>(context), 0, x, y).value > 0;
}

void BM_FrontierSampleField(benchmark::State& state) {
    const Continent& c = Fixture();
    std::vector<GmMapFrontierSample> samples;
    for (auto _ : state) {
        c.Sample(&samples);
        benchmark::DoNotOptimize(samples.data());
    }
    state.SetItemsProcessed(state.iterations() * i64(samples.size()));
}
BENCHMARK(BM_FrontierSampleField)->Unit(benchmark::kMillisecond);

void BM_FrontierTraceChains(benchmark::State& state) {
    const Continent& c = Fixture();
    size_t nodes = 0;
    for (auto _ : state) {
        const std::vector<GmMapFrontierChain> chains = GmMapFrontierTrace(c.grid, c.samples, Centre, c.frontier);
        // Reset on each pass, so the counter shows the nodes of one trace and not a sum over the
        // iterations.
        nodes = 0;
        for (const GmMapFrontierChain& chain : chains)
            nodes += chain.nodes.size();
        benchmark::DoNotOptimize(nodes);
    }
    state.counters["nodes"] = double(nodes);
    state.SetItemsProcessed(state.iterations() * i64(c.samples.size()));
}
BENCHMARK(BM_FrontierTraceChains)->Unit(benchmark::kMillisecond);

// The same values in an in-memory raster, traced into an in-memory layer.
void BM_GdalContourLevelZero(benchmark::State& state) {
    const Continent& c = Fixture();
    GDALAllRegister();
    GDALDatasetH raster = GDALCreate(GDALGetDriverByName("MEM"), "", int(c.grid.columns), int(c.grid.rows), 1,
                                     GDT_Float32, nullptr);
    std::vector<float> values;
    for (const GmMapFrontierSample& s : c.samples)
        values.push_back(s.value);
    GDALRasterBandH band = GDALGetRasterBand(raster, 1);
    if (GDALRasterIO(band, GF_Write, 0, 0, int(c.grid.columns), int(c.grid.rows), values.data(),
                     int(c.grid.columns), int(c.grid.rows), GDT_Float32, 0, 0) != CE_None) {
        state.SkipWithError("raster not written");
        GDALClose(raster);
        return;
    }
    OGRSFDriverH memory = OGRGetDriverByName("Memory");
    double level = 0;
    i64 features = 0;
    for (auto _ : state) {
        // Each pass gets an empty layer, made and destroyed off the clock; a reused one would pile
        // up the lines of earlier passes.
        state.PauseTiming();
        OGRDataSourceH ds = OGR_Dr_CreateDataSource(memory, "", nullptr);
        OGRLayerH layer = OGR_DS_CreateLayer(ds, "line", nullptr, wkbLineString, nullptr);
        // Creation order fixes the field indexes: id is 0 and elev is 1, the numbers
        // GDALContourGenerate is given below.
        OGRFieldDefnH id = OGR_Fld_Create("id", OFTInteger), elev = OGR_Fld_Create("elev", OFTReal);
        OGR_L_CreateField(layer, id, 0);
        OGR_L_CreateField(layer, elev, 0);
        OGR_Fld_Destroy(id);
        OGR_Fld_Destroy(elev);
        state.ResumeTiming();
        GDALContourGenerate(band, 0, 0, 1, &level, 0, 0, layer, 0, 1, nullptr, nullptr);
        state.PauseTiming();
        features = OGR_L_GetFeatureCount(layer, 1);
        OGR_DS_Destroy(ds);
        state.ResumeTiming();
    }
    state.counters["lines"] = double(features);
    state.SetItemsProcessed(state.iterations() * i64(c.samples.size()));
    GDALClose(raster);
}
BENCHMARK(BM_GdalContourLevelZero)->Unit(benchmark::kMillisecond);

}  // namespace

// Time of one visualiser frame on the OpenGL implementation at hand (llvmpipe here), at the
// editor's size and at twice that, beside a frame that only clears (the floor of any frame).
// The idle frame draws the fresh parameters (every sprite at the minimum scale, alpha 0.08); the
// busy one a rising ramp of scales up to 1 at alpha 1, where the nearest sprites fill the frame.
//
// Run with LP_NUM_THREADS=2 to match the tests; the figures are wall-clock times of a frame
// finished with glFinish.

#include "UI/Rendering/Renderer.h"

#include "UI/Rendering/TestGLContext.h"
#include "UI/Rendering/TestProcessor.h"

#include <benchmark/benchmark.h>

#include <memory>

namespace
{

using namespace Verod::UI::Rendering;

constexpr std::uint32_t k_clearColour = 0xff83c6b9;

struct Scene
{
    Testing::TestGLContext context;
    Testing::TestProcessor processor;
    Renderer renderer { processor.get(), Testing::TestGLContext::loader() };
};

std::unique_ptr<Scene> g_scene;

void runFrames(benchmark::State& state, bool drawSprites)
{
    const auto width = static_cast<int>(state.range(0));
    const auto height = static_cast<int>(state.range(1));
    if (!g_scene->context.isCurrent())
    {
        state.SkipWithError("no OpenGL 4.1 core context");
        return;
    }
    const bool busy = state.range(2) != 0;
    auto& parameters = g_scene->renderer.getParameters();
    parameters = RendererParameters();
    if (busy)
    {
        for (std::size_t instance = 0; instance < parameters.scales.size(); ++instance)
            parameters.scales[instance] = static_cast<float>(instance) / 55.0f;
        parameters.alpha = 1.0f;
    }

    const Testing::OffscreenFramebuffer target(width, height);
    for (auto _ : state)
    {
        target.clear(k_clearColour);
        if (drawSprites)
            g_scene->renderer.render(width, height);
        glFinish();
    }
    state.counters["frames/s"] = benchmark::Counter(static_cast<double>(state.iterations()),
                                                    benchmark::Counter::kIsRate);
}

void BM_ClearOnly(benchmark::State& state)
{
    runFrames(state, false);
}

void BM_VisualiserFrame(benchmark::State& state)
{
    runFrames(state, true);
}

// Arguments: width, height, busy.
BENCHMARK(BM_ClearOnly)
    ->ArgNames({ "width", "height", "busy" })
    ->Args({ 1224, 800, 0 })
    ->Args({ 2448, 1600, 0 })
    ->Unit(benchmark::kMillisecond)
    ->UseRealTime();
BENCHMARK(BM_VisualiserFrame)
    ->ArgNames({ "width", "height", "busy" })
    ->Args({ 1224, 800, 0 })
    ->Args({ 2448, 1600, 0 })
    ->Args({ 1224, 800, 1 })
    ->Args({ 2448, 1600, 1 })
    ->Unit(benchmark::kMillisecond)
    ->UseRealTime();

} // namespace

int main(int argc, char** argv)
{
    benchmark::Initialize(&argc, argv);
    if (benchmark::ReportUnrecognizedArguments(argc, argv))
        return 1;
    // The context and the processor live exactly as long as the runs, not into static teardown.
    g_scene = std::make_unique<Scene>();
    benchmark::RunSpecifiedBenchmarks();
    g_scene.reset();
    benchmark::Shutdown();
    return 0;
}

/*
 * Pins the defaults of fresh parameters: 56 entries in three arrays, scales at zero and alphas on
 * a rising ramp.
 */
#include "UI/Rendering/RendererParameters.h"

#include <gtest/gtest.h>

namespace Verod::UI::Rendering
{
namespace
{

TEST(RendererParametersTest, FreshParametersFillBothShaderArrays)
{
    const RendererParameters parameters;

    ASSERT_EQ(parameters.scales.size(), 56u);
    ASSERT_EQ(parameters.alphas.size(), 56u);
    ASSERT_EQ(parameters.volumeBuffer.size(), 56u);
    for (const auto scale : parameters.scales)
        EXPECT_EQ(scale, 0.0f);

    // The oldest sprite is faintest, the newest nearly opaque.
    const struct
    {
        // The expected values follow 0.4 + 0.6 * instance / 56: instance 28 gives 0.7 and 55 gives
        // 0.98929.
        std::size_t instance;
        float alpha;
    } ramp[] = { { 0, 0.4f }, { 28, 0.7f }, { 55, 0.98929f } };
    for (const auto& point : ramp)
        EXPECT_NEAR(parameters.alphas[point.instance], point.alpha, 1e-5f) << "instance " << point.instance;
}

} // namespace
} // namespace Verod::UI::Rendering

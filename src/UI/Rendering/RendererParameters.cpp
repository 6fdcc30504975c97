/*
 * Sizes the visualiser's vectors and precomputes the opacity ramp.
 */
#include "UI/Rendering/RendererParameters.h"

namespace Verod::UI::Rendering
{

// The two counts are declared before the vectors, so they already hold 56 when the vectors are
// sized from them.
RendererParameters::RendererParameters()
    : volumeBuffer(static_cast<std::size_t>(volumeBufferSize), 0.0f),
      scales(56, 0.0f),
      alphas(static_cast<std::size_t>(numInstances))
{
    const auto count = static_cast<float>(numInstances);
    // Instance 28 of 56 gets 28 * 0.6 / 56 + 0.4 = 0.7.
    for (std::size_t instance = 0; instance < alphas.size(); ++instance)
        alphas[instance] = static_cast<float>(instance) * 0.6f / count + 0.4f;
}

} // namespace Verod::UI::Rendering

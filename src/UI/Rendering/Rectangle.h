#pragma once

#include "UI/Rendering/RenderingObject.h"

namespace Verod::UI::Rendering
{

// The unit square in the x-y plane, centred at the origin: two counter-clockwise triangles whose
// texture coordinates cover the whole texture, v growing towards +y.
class Rectangle : public RenderingObject
{
public:
    Rectangle();
    ~Rectangle() override;
};

} // namespace Verod::UI::Rendering

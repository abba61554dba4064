// Our flexbox subset: one line per container (no wrapping), grow and shrink with min and max
// sizes, automatic minimum sizes from the content (zero for clipping or scrolling
// containers), gap, padding, borders, margins, align-items/self, justify-content and
// absolutely placed children.
#pragma once

#include <optional>

#include "ui/element.h"

namespace ui {

class Window;
class App;

// The border-box size of `node` when its width and/or height are given; unknown sizes come
// from the content (max-content).
Size measure_node(ElementNode& node, std::optional<float> width, std::optional<float> height,
                  Window& window);
// The narrowest the node can be without overflowing (longest word of its text).
float min_content_width(ElementNode& node, Window& window);
// Sets node.bounds to `box` and lays out its descendants.
void place_node(ElementNode& node, Bounds box, Window& window, App& app);
// Moves a laid-out subtree.
void translate_node(ElementNode& node, float dx, float dy);

}  // namespace ui

// Geometry in logical pixels, origin at the top left of a window.
#pragma once

#include <algorithm>
#include <cmath>

namespace ui {

struct Point {
  float x = 0;
  float y = 0;
  friend bool operator==(const Point&, const Point&) = default;
  Point operator+(Point o) const { return {x + o.x, y + o.y}; }
  Point operator-(Point o) const { return {x - o.x, y - o.y}; }
};

struct Size {
  float width = 0;
  float height = 0;
  friend bool operator==(const Size&, const Size&) = default;
};

struct Bounds {
  Point origin;
  Size size;
  friend bool operator==(const Bounds&, const Bounds&) = default;

  float left() const { return origin.x; }
  float top() const { return origin.y; }
  float right() const { return origin.x + size.width; }
  float bottom() const { return origin.y + size.height; }
  // Half-open: the right and bottom edges are outside.
  bool contains(Point p) const {
    return p.x >= left() && p.x < right() && p.y >= top() && p.y < bottom();
  }
  Bounds intersect(const Bounds& o) const {
    float l = std::max(left(), o.left()), t = std::max(top(), o.top());
    float r = std::min(right(), o.right()), b = std::min(bottom(), o.bottom());
    return {{l, t}, {std::max(0.f, r - l), std::max(0.f, b - t)}};
  }
  bool intersects(const Bounds& o) const {
    return left() < o.right() && o.left() < right() && top() < o.bottom() && o.top() < bottom();
  }
};

// Per-side values in CSS order of naming.
template <class T>
struct Edges {
  T top{};
  T right{};
  T bottom{};
  T left{};
  friend bool operator==(const Edges&, const Edges&) = default;
};

}  // namespace ui

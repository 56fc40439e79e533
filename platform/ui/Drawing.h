#pragma once
// The plain values the shared views are described with: colours, fonts,
// images and sizes. They carry no toolkit type, so the desktop layer and both
// back ends share them. Header-only; nothing here throws.
//
// - A Color's components are in 0…1 (device RGB); a back end clamps what
//   lies outside.
// - A Font names a family as fontconfig knows it ("" for the system's
//   sans-serif face), a weight on the CSS scale (300 light … 700 bold) and a
//   size in points; one point is one pixel at the display's normal scale.
// - An Image is a picture file (PNG, SVG, …) named by its path; an empty
//   path is no image. A back end that cannot read the file shows none.
// - Sizes and frames are in points; frames have their origin at the top left
//   of the view that holds them.

#include <string>

namespace platform::ui {

struct Color {
    double red = 0, green = 0, blue = 0, alpha = 1;
    bool operator==(const Color&) const = default;
    bool isOpaque() const { return alpha >= 1.0; }
};

struct Font {
    std::string family;  // "" is the system's sans-serif face
    int weight = 400;
    double size = 13;
    bool underline = false;  // a single line under the text, in its colour
    bool operator==(const Font&) const = default;
};

struct Image {
    std::string path;
    bool empty() const { return path.empty(); }
    bool operator==(const Image&) const = default;
};

struct Size {
    double width = 0, height = 0;
    bool operator==(const Size&) const = default;
};

struct Point {
    double x = 0, y = 0;
    bool operator==(const Point&) const = default;
};

}  // namespace platform::ui

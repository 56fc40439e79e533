// The layers diagram of ARCHITECTURE.md, written from the build's list of
// targets (product-targets.txt), so that it cannot drift from the link lines.
// Each of our targets stands on the level above the highest target it links
// (level 0 links none of ours), so a target links only targets on lower
// lines; a level's targets are grouped by their top folder and sorted. The
// same list always gives the same text. In the document the diagram lies
// between two marker lines; the rest of the document is never touched.
#pragma once

#include <string>

#include "LayerRules.h"
#include "platform/base/Expected.h"

namespace layers {

inline constexpr const char* kDiagramErrorDomain = "layers.Diagram";
enum DiagramCode {
    kNoMarkers = 1,   // the document lacks the begin or the end marker, or has them out of order
    kUnreadable = 2,  // the document cannot be read
};

inline constexpr const char* kDiagramBegin = "<!-- layers diagram: begin -->";
inline constexpr const char* kDiagramEnd = "<!-- layers diagram: end -->";
// How a person refreshes the document's diagram from a configured build.
inline constexpr const char* kRefreshCommand = "cmake --build build --target layers_diagram";

// The diagram of TARGETS, a fenced block of lines at most 110 columns wide.
std::string layersDiagram(const Targets& targets);

// What DOCUMENT holds between its markers.
platform::Expected<std::string> diagramIn(const std::string& document);

// DOCUMENT with DIAGRAM between its markers in place of what they held.
platform::Expected<std::string> withDiagram(const std::string& document, const std::string& diagram);

}  // namespace layers

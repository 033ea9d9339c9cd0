// Bounds on documents and style sheets read from files.
#pragma once

#include <cstddef>

namespace Rml::limits {

constexpr size_t kMaxSourceBytes = 8u << 20;  // one RML or RCSS text
constexpr size_t kMaxDepth = 256;             // element nesting
constexpr size_t kMaxElements = 200000;       // elements made from one text
constexpr size_t kMaxRules = 100000;          // rules of one container
constexpr size_t kMaxSelectorParts = 16;      // compounds of one selector
constexpr int kMaxReportsPerSource = 16;      // problems reported for one text

}  // namespace Rml::limits

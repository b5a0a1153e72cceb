// The manifest read without a DOM of the whole document: TinyXML parses every node, but each
// child of the root on its own (on a small pool of threads for a large document), and each is
// turned into its compact record at once. The split is exact or not taken: a document it cannot
// split (text in the root, an unusual prolog, a child that parses differently than scanned)
// gives nothing, and the caller parses the whole document instead.
#pragma once

#include "version/manifest_element.h"

#include <optional>
#include <string>
#include <vector>

struct SplitManifest {
    ManifestElement root;                  // the root's name and attributes only
    std::vector<ManifestElement> children; // the root's child elements, in order
};

// Reads `text` (line ends already as the loader leaves them) as TinyXML's document parser would,
// when the first top-level element is named "root"; nothing when the split is not exact or the
// document is not well-formed (the whole-document parse then says why).
[[nodiscard]] std::optional<SplitManifest> splitManifest(const std::string& text);

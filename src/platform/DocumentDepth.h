#pragma once

#include <QStringView>

namespace platform {

// How deep a document from outside may nest. Ours nest about four levels;
// a deeper one is refused before it is built, since building and freeing
// nested values recurses once per level.
inline constexpr int kMaxDocumentDepth = 64;

// Whether a JSON text nests its arrays and objects at most `maxDepth` deep
// (brackets inside strings do not count). One pass, nothing allocated; a
// text that is not JSON at all is left for the parser to refuse.
bool jsonDepthWithin(QStringView json, int maxDepth = kMaxDocumentDepth);

} // namespace platform

// Mutations of zip packages (.xlsx, .ods) that keep them packages: the parts are unpacked,
// one XML part is edited as markup (an attribute dropped or changed, an element moved,
// copied, removed, renamed or unwrapped, a typical snippet inserted), and the parts are packed
// again, stored, so that the reader gets past the zip layer and the edit reaches its XML.
#pragma once

#include <cstddef>
#include <cstdint>
#include <random>
#include <string>
#include <vector>

namespace jov::fuzz {

struct Part {
    std::string name;
    std::string bytes;
};

using Rng = std::minstd_rand;

// The parts of the zip in `data`, each at most `limit` bytes (all together too), without
// folders and without the parts no reader looks at (thumbnails, document properties,
// themes); false when the bytes are no zip or a part cannot be read.
bool unpackPackage(const uint8_t* data, size_t size, size_t limit, std::vector<Part>& parts);

// `parts` packed into a zip without compression.
std::string packPackage(const std::vector<Part>& parts);

// Whether the part is one the workbook reader reads (rather than a neighbour it ignores).
bool isReadPart(const std::string& name);

// One edit of the markup of `xml`; false when none applied.
bool mutateMarkup(std::string& xml, Rng& rng);

// An element of `from` copied to a random place in `into`; false when none could be.
bool spliceMarkup(std::string& into, const std::string& from, Rng& rng);

} // namespace jov::fuzz

// Mutations of zip packages (.xlsx, .ods) that keep them packages: the parts are unpacked,
// one XML part is edited as markup (an attribute dropped or changed, an element moved,
// copied, removed, renamed or unwrapped, a typical snippet inserted), and the parts are packed
// again, stored, so that the reader gets past the zip layer and the edit reaches its XML.
#pragma once

#include <cstddef>
#include <cstdint>

namespace jov::fuzz {

// libFuzzer's custom mutator and crossover for inputs made of `header` bytes, which are
// kept, and a package. Inputs that are no package get libFuzzer's own mutations.
size_t mutatePackageInput(uint8_t* data, size_t size, size_t maxSize, unsigned int seed,
                          size_t header);
size_t crossPackageInputs(const uint8_t* data1, size_t size1, const uint8_t* data2, size_t size2,
                          uint8_t* out, size_t maxOutSize, unsigned int seed, size_t header);

} // namespace jov::fuzz

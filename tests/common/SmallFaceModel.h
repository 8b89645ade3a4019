// A landmark predictor of two points and one tree, serialised as the model
// files are, for the loader's tests and the fuzzer's seeds. The count of
// forests can be stated falsely while the bytes after it stay those of the
// one real forest: the form of a damaged file that asks for a huge table.
#pragma once

#include <dlib/image_processing/shape_predictor.h>
#include <dlib/serialize.h>

#include <cstdint>
#include <sstream>
#include <string>
#include <vector>

namespace vusk::test {

inline std::string smallFaceModelBytes(std::uint64_t statedForests = 1) {
    dlib::matrix<float, 0, 1> shape(4);
    shape = 0.25f, 0.4f, 0.75f, 0.4f;
    dlib::impl::regression_tree tree;
    dlib::impl::split_feature split;
    split.idx1 = 0;
    split.idx2 = 1;
    split.thresh = 0.05f;
    tree.splits = {split};
    // Filled entry by entry: dlib's matrix arithmetic would pull in BLAS.
    dlib::matrix<float, 0, 1> up(4), down(4);
    for (long i = 0; i < 4; ++i) {
        up(i) = 0.01f * static_cast<float>(i + 1);
        down(i) = -up(i);
    }
    tree.leaf_values = {up, down};
    const std::vector<std::vector<dlib::impl::regression_tree>> forests{{tree}};
    const std::vector<std::vector<unsigned long>> anchors{{0, 1}};
    const std::vector<std::vector<dlib::vector<float, 2>>> deltas{{{0.0f, 0.0f}, {0.1f, 0.05f}}};

    std::ostringstream out;
    dlib::serialize(int{1}, out);  // the predictor format's version
    dlib::serialize(shape, out);
    dlib::serialize(static_cast<unsigned long>(statedForests), out);
    for (const auto& forest : forests) dlib::serialize(forest, out);
    dlib::serialize(anchors, out);
    dlib::serialize(deltas, out);
    return out.str();
}

}  // namespace vusk::test

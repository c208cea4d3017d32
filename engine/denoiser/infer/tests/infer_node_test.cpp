// The ONNX project's own node tests (Debian's libonnx-testdata) for the
// operators and attributes the denoiser graphs use. Integer inputs are bound
// as constants, as the interpreter requires of shapes, indices and pads;
// tests written in double precision run in single precision.

#include <gtest/gtest.h>

#include <cmath>
#include <filesystem>

#include <onnx/onnx_pb.h>

#include "denoiser/infer/onnx_loader.h"
#include "graph_fixture.h"

namespace zuvo::infer {
namespace {

namespace fs = std::filesystem;

// Each entry is both a directory under ONNX_NODE_TEST_DIR and the source of a test name. An entry
// must start with "test_", because the suite drops the first five characters, and its directory
// must hold model.onnx and test_data_set_0, the one data set that is run.
const char* const kCases[] = {
    "test_add", "test_add_bcast", "test_mul", "test_mul_bcast", "test_mul_example", "test_relu", "test_sigmoid",
    "test_sigmoid_example", "test_tanh", "test_tanh_example",
    // Shapes, indices and layout
    "test_constant", "test_constantofshape_float_ones", "test_constantofshape_int_zeros",
    "test_constantofshape_int_shape_zero", "test_shape", "test_shape_clip_end", "test_shape_clip_start",
    "test_shape_end_1", "test_shape_end_negative_1", "test_shape_example", "test_shape_start_1",
    "test_shape_start_1_end_2", "test_shape_start_1_end_negative_1", "test_shape_start_negative_1", "test_gather_0",
    "test_gather_1", "test_gather_2d_indices", "test_gather_negative_indices", "test_concat_1d_axis_0",
    "test_concat_1d_axis_negative_1", "test_concat_2d_axis_0", "test_concat_2d_axis_1",
    "test_concat_2d_axis_negative_1", "test_concat_2d_axis_negative_2", "test_concat_3d_axis_0",
    "test_concat_3d_axis_1", "test_concat_3d_axis_2", "test_concat_3d_axis_negative_1",
    "test_concat_3d_axis_negative_2", "test_concat_3d_axis_negative_3", "test_slice", "test_slice_default_axes",
    "test_slice_default_steps", "test_slice_end_out_of_bounds", "test_slice_neg", "test_slice_neg_steps",
    "test_slice_negative_axes", "test_slice_start_out_of_bounds", "test_reshape_allowzero_reordered",
    "test_reshape_extended_dims", "test_reshape_negative_dim", "test_reshape_negative_extended_dims",
    "test_reshape_one_dim", "test_reshape_reduced_dims", "test_reshape_reordered_all_dims",
    "test_reshape_reordered_last_dims", "test_reshape_zero_and_negative_dim", "test_reshape_zero_dim",
    "test_squeeze", "test_squeeze_negative_axes", "test_unsqueeze_axis_0", "test_unsqueeze_axis_1",
    "test_unsqueeze_axis_2", "test_unsqueeze_axis_3", "test_unsqueeze_negative_axes", "test_unsqueeze_three_axes",
    "test_unsqueeze_two_axes", "test_unsqueeze_unsorted_axes", "test_transpose_default",
    "test_transpose_all_permutations_0", "test_transpose_all_permutations_1", "test_transpose_all_permutations_2",
    "test_transpose_all_permutations_3", "test_transpose_all_permutations_4", "test_transpose_all_permutations_5",
    "test_constant_pad",
    // Convolutions, products, recurrence
    "test_basic_conv_with_padding", "test_basic_conv_without_padding",
    "test_conv_with_strides_and_asymmetric_padding", "test_conv_with_strides_no_padding",
    "test_conv_with_strides_padding", "test_convtranspose", "test_convtranspose_1d", "test_convtranspose_dilations",
    "test_convtranspose_pad", "test_convtranspose_pads", "test_matmul_2d", "test_matmul_3d", "test_matmul_4d",
    "test_einsum_batch_matmul", "test_einsum_inner_prod", "test_einsum_sum", "test_einsum_transpose",
    "test_gru_defaults", "test_gru_with_initial_bias", "test_gru_batchwise",
    // The reductions the model runner adds
    "test_reduce_max_default_axes_keepdim_example", "test_reduce_max_default_axes_keepdims_random",
    "test_reduce_max_do_not_keepdims_example", "test_reduce_max_do_not_keepdims_random",
    "test_reduce_max_keepdims_example", "test_reduce_max_keepdims_random",
    "test_reduce_max_negative_axes_keepdims_example", "test_reduce_max_negative_axes_keepdims_random",
    "test_reduce_sum_default_axes_keepdims_example", "test_reduce_sum_default_axes_keepdims_random",
    "test_reduce_sum_do_not_keepdims_example", "test_reduce_sum_do_not_keepdims_random",
    "test_reduce_sum_empty_axes_input_noop_example", "test_reduce_sum_empty_axes_input_noop_random",
    "test_reduce_sum_keepdims_example", "test_reduce_sum_keepdims_random",
    "test_reduce_sum_negative_axes_keepdims_example", "test_reduce_sum_negative_axes_keepdims_random",
};

// Rewrites double-precision tensors and declarations as single precision.
void to_single(onnx::TensorProto& t) {
    // Tensors of other types pass through untouched, so integer shapes and indices keep their type
    // and values.
    if (t.data_type() != onnx::TensorProto::DOUBLE) return;
    std::vector<double> d(t.double_data().begin(), t.double_data().end());
    // A TensorProto keeps its elements either in the typed field or as raw bytes. Raw bytes, when
    // present, replace what was copied above: 24 bytes become 3 doubles. They are copied with
    // memcpy because the byte string promises no alignment for double.
    if (t.has_raw_data()) {
        d.resize(t.raw_data().size() / sizeof(double));
        std::memcpy(d.data(), t.raw_data().data(), d.size() * sizeof(double));
    }
    // Both stores are emptied before the type changes. Raw bytes left behind would be eight-byte
    // elements under a type whose elements take four. The values survive in d.
    t.clear_double_data();
    t.clear_raw_data();
    t.set_data_type(onnx::TensorProto::FLOAT);
    for (double x : d) t.add_float_data(static_cast<float>(x));
}

void to_single(onnx::ValueInfoProto& v) {
    // The mutable accessors create the tensor type if it is absent and would replace another kind
    // of type, so this overload suits tensor declarations only. The declared shape stays as it is.
    auto* tt = v.mutable_type()->mutable_tensor_type();
    if (tt->elem_type() == onnx::TensorProto::DOUBLE) tt->set_elem_type(onnx::TensorProto::FLOAT);
}

// Failures are recorded with EXPECT because ASSERT cannot be used in a function that returns a
// value. The test is then already marked failed, and the caller goes on with a default Value.
Value load_tensor(const fs::path& file) {
    onnx::TensorProto t;
    std::string bytes = testing::read_file(file.string());
    EXPECT_TRUE(t.ParseFromString(bytes)) << file;
    // The conversion comes before the loader sees the tensor, which is why the message is
    // serialised a second time.
    to_single(t);
    auto v = load_onnx_tensor(t.SerializeAsString());
    EXPECT_TRUE(v.ok()) << file << ": " << v.error().message;
    return v.ok() ? *v : Value{};
}

class NodeTest : public ::testing::TestWithParam<const char*> {};

// Takes one model through the whole chain: parse, bind the integer inputs, declare the float ones,
// type, plan, run, compare. Each step needs the result of the one before, so a failed step ends
// the case with ASSERT.
TEST_P(NodeTest, MatchesExpectedOutputs) {
    const fs::path dir = fs::path(ONNX_NODE_TEST_DIR) / GetParam();
    onnx::ModelProto proto;
    ASSERT_TRUE(proto.ParseFromString(testing::read_file((dir / "model.onnx").string()))) << dir;
    // Inputs, outputs and initializers are converted together so that declared and stored types
    // still agree. Tensors inside node attributes are not visited.
    for (auto& v : *proto.mutable_graph()->mutable_input()) to_single(v);
    for (auto& v : *proto.mutable_graph()->mutable_output()) to_single(v);
    for (auto& t : *proto.mutable_graph()->mutable_initializer()) to_single(t);

    auto model = Model::parse(proto.SerializeAsString());
    ASSERT_TRUE(model.ok()) << model.error().message;
    const fs::path data = dir / "test_data_set_0";
    // The two lists grow together, so feed i always belongs to declaration i. Bound constants
    // enter neither: a reshape with float data and an integer shape ends up with one declaration
    // and one feed.
    std::vector<InputDecl> decls;
    std::vector<Tensor> feeds;
    const auto& inputs = proto.graph().input();
    // The data files are numbered by the position of the input in the graph, so i counts the bound
    // constants too.
    for (int i = 0; i < inputs.size(); ++i) {
        Value v = load_tensor(data / ("input_" + std::to_string(i) + ".pb"));
        if (auto* t = std::get_if<Tensor>(&v)) {
            // The shape is taken from the loaded data, not from the declaration in the model.
            decls.push_back({inputs[i].name(), sym(t->shape)});
            feeds.push_back(*t);
        } else {
            ASSERT_TRUE(model->bind_constant(inputs[i].name(), v).ok());
        }
    }
    ASSERT_TRUE(model->set_inputs(decls).ok());
    auto typed = model->into_typed();
    ASSERT_TRUE(typed.ok()) << typed.error().message;
    auto plan = Plan::make(*typed);
    ASSERT_TRUE(plan.ok()) << plan.error().message;
    State state(*plan);
    auto out = state.run_values(feeds);
    ASSERT_TRUE(out.ok()) << out.error().message;

    for (int i = 0; i < proto.graph().output_size(); ++i) {
        Value want = load_tensor(data / ("output_" + std::to_string(i) + ".pb"));
        const Value& got = (*out)[i];
        // Shape and element type are settled before any element is read. The loops below run to
        // the size of the expected value while indexing the actual one, and std::get throws if the
        // two hold different alternatives.
        ASSERT_EQ(shape_of(got), shape_of(want)) << "output " << i;
        ASSERT_EQ(got.index(), want.index()) << "output " << i << " element type";
        if (auto* w = std::get_if<Tensor>(&want)) {
            const auto& g = std::get<Tensor>(got);
            // The tolerance has an absolute and a relative part: an expected 0 allows 1e-5, an
            // expected 200 allows 0.02001. An empty output passes on its shape and type alone.
            for (std::int64_t k = 0; k < w->size(); ++k)
                EXPECT_NEAR(g.data[k], w->data[k], 1e-5 + 1e-4 * std::fabs(w->data[k])) << "output " << i << " [" << k << "]";
        } else {
            // Integer results must match exactly.
            const auto& w2 = std::get<DimArray>(want);
            const auto& g = std::get<DimArray>(got);
            for (std::int64_t k = 0; k < w2.size(); ++k) EXPECT_EQ(g.data[k], w2.data[k]) << "output " << i;
        }
    }
}

// Cutting five characters turns "test_add" into the test name "add".
INSTANTIATE_TEST_SUITE_P(Onnx, NodeTest, ::testing::ValuesIn(kCases),
                         [](const auto& info) { return std::string(info.param).substr(5); });

} // namespace
} // namespace zuvo::infer

// The data-control manager a registry leads to: the standard one first, whatever the order of the globals.
#include <gtest/gtest.h>

#include <cstdint>
#include <optional>
#include <vector>

#include "clipboard/wayland/data_control_choice.h"
#include "named_rows.h"

namespace cliptee::test {
namespace {

constexpr const char* kExt = "ext_data_control_manager_v1";
constexpr const char* kWlr = "zwlr_data_control_manager_v1";

struct Global {
  std::uint32_t name;
  const char* interface;
};

struct ChoiceCase {
  const char* name;
  std::vector<Global> globals;  // in the order the registry lists them
  std::optional<DataControlKind> kind;
  std::uint32_t global = 0;  // the registry name to bind
};

const ChoiceCase kCases[] = {
    {.name = "neither", .globals = {{1, "wl_seat"}, {2, "wl_data_device_manager"}},
     .kind = std::nullopt},
    {.name = "nothing listed", .globals = {}, .kind = std::nullopt},
    {.name = "wlroots alone", .globals = {{1, "wl_seat"}, {7, kWlr}},
     .kind = DataControlKind::Wlr, .global = 7},
    {.name = "standard alone", .globals = {{3, kExt}, {4, "wl_seat"}},
     .kind = DataControlKind::Ext, .global = 3},
    {.name = "both, standard first", .globals = {{5, kExt}, {6, kWlr}},
     .kind = DataControlKind::Ext, .global = 5},
    {.name = "both, standard last", .globals = {{6, kWlr}, {1, "wl_seat"}, {9, kExt}},
     .kind = DataControlKind::Ext, .global = 9},
    // A second global of a kind changes nothing: the first is bound.
    {.name = "two of one kind", .globals = {{4, kWlr}, {8, kWlr}},
     .kind = DataControlKind::Wlr, .global = 4},
    // Names are compared whole: a longer or shorter one is another interface.
    {.name = "near names", .globals = {{2, "ext_data_control_manager_v2"},
                                       {3, "zwlr_data_control_manager"},
                                       {4, "ext_data_control_manager_v1x"}},
     .kind = std::nullopt},
};

class ChoiceTest : public ::testing::TestWithParam<ChoiceCase> {};

TEST_P(ChoiceTest, PicksThePreferredManagerOffered) {
  const ChoiceCase& c = GetParam();
  DataControlChoice choice;
  for (const Global& g : c.globals) choice.Offered(g.name, g.interface);
  std::optional<DataControlChoice::Pick> pick = choice.Best();
  ASSERT_EQ(pick.has_value(), c.kind.has_value());
  if (!pick) return;
  EXPECT_EQ(pick->kind, *c.kind);
  EXPECT_EQ(pick->name, c.global);
}

INSTANTIATE_TEST_SUITE_P(Registries, ChoiceTest, ::testing::ValuesIn(kCases), RowNames());

// The kinds name the managers the registry lists, in the enum's order.
TEST(DataControlGlobals, NameEachKind) {
  EXPECT_STREQ(kDataControlGlobals[static_cast<int>(DataControlKind::Ext)], kExt);
  EXPECT_STREQ(kDataControlGlobals[static_cast<int>(DataControlKind::Wlr)], kWlr);
}

}  // namespace
}  // namespace cliptee::test

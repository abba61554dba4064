/*
 * Checks the action list as the registry sees it: each of the 70 types registers under its own
 * name and id, with its name's form, its documentation, and how JSON building treats it. It also
 * checks value equality and cloning. all_actions makes one default value of each type in
 * AllActions, and each test walks that list.
 */
#include <gtest/gtest.h>

#include <map>
#include <set>

#include <nlohmann/json.hpp>

#include "app/actions/actions.h"

namespace tavlin {
namespace {

// Default-constructs one value per tuple type, so every action type must be default-constructible.
template <class... A>
std::vector<std::unique_ptr<ui::Action>> make_all(std::tuple<A...>*) {
  std::vector<std::unique_ptr<ui::Action>> out;
  (out.push_back(std::make_unique<A>()), ...);
  return out;
}

std::vector<std::unique_ptr<ui::Action>> all_actions() {
  return make_all(static_cast<AllActions*>(nullptr));
}

TEST(Actions, SeventyRegisteredByNameWithDistinctTypes) {
  register_actions();
  // A second call must leave exactly one record per name, or the lookups and counts below would
  // differ.
  register_actions();  // idempotent
  auto actions = all_actions();
  ASSERT_EQ(actions.size(), 70u);
  std::set<ui::ActionTypeId> types;
  std::map<std::string, int> per_namespace;
  for (auto& a : actions) {
    types.insert(a->type_id());
    std::string name(a->name());
    // Counts by the text before "::"; "code_tools::NextTool" counts under "code_tools".
    per_namespace[name.substr(0, name.find("::"))]++;
    const auto* r = ui::ActionRegistry::global().find(name);
    ASSERT_TRUE(r) << name;
    EXPECT_EQ(r->type, a->type_id()) << name;
    // Registration adds no aliases, deprecation note or JSON schema for any action.
    EXPECT_TRUE(r->deprecated_aliases.empty());
    EXPECT_FALSE(r->deprecation_message);
    EXPECT_FALSE(r->json_schema());
    // Names are namespace, "::", then an upper camel case name.
    auto rest = name.substr(name.find("::") + 2);
    // The part after "::" must start upper case and hold no underscore or colon; "editor::Up"
    // passes with "Up".
    EXPECT_TRUE(std::isupper(static_cast<unsigned char>(rest[0]))) << name;
    EXPECT_EQ(rest.find_first_of("_:"), std::string::npos) << name;
  }
  EXPECT_EQ(types.size(), 70u);
  // The counts add up to 70: 1 + 2 + 5 + 5 + 2 + 38 + 6 + 7 + 4.
  EXPECT_EQ(per_namespace, (std::map<std::string, int>{{"calculator", 1},
                                                       {"calendar", 2},
                                                       {"clipboard", 5},
                                                       {"code_tools", 5},
                                                       {"contacts", 2},
                                                       {"editor", 38},
                                                       {"notepad", 6},
                                                       {"tavlin", 7},
                                                       {"writing_tools", 4}}));
  // Two actions carry documentation.
  int documented = 0;
  for (auto& a : actions)
    if (ui::ActionRegistry::global().find(a->name())->documentation) ++documented;
  EXPECT_EQ(documented, 2);
  EXPECT_EQ(*ui::ActionRegistry::global().find("editor::Clear")->documentation,
            "In a single-line field: clear it, or if it's empty, let Escape\nclose the panel.");
}

TEST(Actions, BuildingFromJson) {
  register_actions();
  // The inputs are null, a number, an object with extra keys, and a string. Empty actions ignore
  // them all; SelectAccessory refuses every one.
  const nlohmann::json inputs[] = {nullptr, 3, nlohmann::json{{"index", 2}, {"x", "y"}}, "text"};
  for (auto& a : all_actions()) {
    for (const auto& json : inputs) {
      auto built = ui::ActionRegistry::global().build(a->name(), json);
      if (a->name() == SelectAccessory::kName) {
        ASSERT_FALSE(built.has_value()) << json;
        EXPECT_EQ(built.error(), "tavlin::SelectAccessory cannot be built from JSON");
      } else {
        ASSERT_TRUE(built.has_value()) << a->name();
        // A built action must equal the default value, so no input leaks into an empty type.
        EXPECT_TRUE((*built)->equals(*a)) << a->name();
      }
    }
  }
}

TEST(Actions, EqualityAndCopies) {
  SelectAccessory two(2), also_two(2), three(3);
  EXPECT_TRUE(two.equals(also_two));
  EXPECT_FALSE(two.equals(three));
  // Equality across types is false in both directions.
  EXPECT_FALSE(two.equals(NextAccessory{}));
  EXPECT_FALSE(NextAccessory{}.equals(two));
  auto copy = three.clone();
  ASSERT_TRUE(copy->as<SelectAccessory>());
  EXPECT_EQ(copy->as<SelectAccessory>()->index, 3u);
  EXPECT_TRUE(copy->equals(three));
  // The largest index, the documented value for the last accessory, survives a clone unchanged.
  SelectAccessory last(std::numeric_limits<uint64_t>::max());
  EXPECT_EQ(last.clone()->as<SelectAccessory>()->index, std::numeric_limits<uint64_t>::max());
  // Values of one data-less type are all alike; two such types never are.
  EXPECT_TRUE(editor::Up{}.equals(editor::Up{}));
  // The same short name in two namespaces still gives two unequal types.
  EXPECT_FALSE(editor::Up{}.equals(writing_tools::Up{}));
  EXPECT_EQ(editor::Up{}.name(), "editor::Up");
  EXPECT_EQ(writing_tools::Up{}.name(), "writing_tools::Up");
}

}  // namespace
}  // namespace tavlin

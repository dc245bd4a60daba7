// What an effect slot stores: an identity that finds the same effect in a
// list that has changed since, and the name the user is told when it is gone.
#include <gtest/gtest.h>

#include "effects/EffectIdent.h"

namespace zonda {
namespace {

TDxPluginData Dx(const std::string& moniker, const std::string& name) {
  TDxPluginData d;
  d.MonikerName = moniker;
  d.Name = name;
  return d;
}

TVSTPluginData Lv2(const std::string& uri, const std::string& name, int32_t index) {
  TVSTPluginData d;
  d.Path = uri;
  d.Name = name;
  d.PluginIndex = index;
  return d;
}

TEST(EffectIdent, ALadspaEffectIsFoundByItsMonikerWhereverTheListPutsIt) {
  const std::vector<TDxPluginData> list = {
      Dx("ladspa:/opt/new/aardvark.so:77", "Aardvark"),
      Dx("ladspa:/usr/lib/ladspa/filter.so:1041", "Simple Low Pass Filter"),
      Dx("ladspa:/usr/lib/ladspa/filter.so:1042", "Simple High Pass Filter"),
      Dx("ladspa:/usr/local/lib/ladspa/cmt.so:1051", "Low Pass Filter (One Pole)"),
  };
  const std::string lowPass = MakeEffectIdent('*', list[1].MonikerName, "Simple Low Pass Filter");
  EXPECT_EQ(lowPass, "*ladspa:/usr/lib/ladspa/filter.so:1041|Simple Low Pass Filter");
  struct Case {
    std::string rest;
    int32_t index;
  } cases[] = {
      {lowPass.substr(1), 1},
      {"ladspa:/usr/lib/ladspa/filter.so:1042|Simple High Pass Filter", 2},
      {"ladspa:/usr/lib/ladspa/filter.so:1041", 1},                        // no name
      {"ladspa:/usr/lib/ladspa/cmt.so:1051|Low Pass Filter (One Pole)", 3},  // library moved folders
      {"ladspa:/usr/lib/ladspa/cmt.so:1052|Gone", -1},                      // same library, id gone
      {"ladspa:/usr/lib/ladspa/other.so:1041|Other", -1},                   // same id, other library
      {"ladspa:/usr/lib/ladspa/filter.so:x|Broken", -1},
      {"|", -1},
      {"0", 0},  // the older positional form: entry N as the list is now
      {"3", 3},
      {"4", -1},
      {"-1", -1},
  };
  for (const Case& c : cases) EXPECT_EQ(FindLadspaEntry(list, c.rest), c.index) << c.rest;
}

TEST(EffectIdent, AnLv2EffectIsFoundByItsUri) {
  const std::vector<TVSTPluginData> list = {Lv2("urn:a", "A", 4), Lv2("urn:b|odd", "B", 9)};
  EXPECT_EQ(FindLv2Entry(list, "urn:a|A"), 0);
  EXPECT_EQ(FindLv2Entry(list, MakeEffectIdent('#', "urn:b|odd", "B").substr(1)), 1);
  EXPECT_EQ(FindLv2Entry(list, "urn:c|C"), -1);
  EXPECT_EQ(FindLv2Entry(list, "1"), 1);
  EXPECT_EQ(FindLv2Entry(list, "2"), -1);
}

TEST(EffectIdent, TheUserIsToldTheEffectsName) {
  const struct {
    std::string ident, name;
  } cases[] = {
      {"*ladspa:/usr/lib/ladspa/filter.so:1041|Simple Low Pass Filter", "Simple Low Pass Filter"},
      {MakeEffectIdent('#', "urn:x", "Delay | Echo"), "Delay / Echo"},
      {"#urn:x", "urn:x"},
      {"*3", "LADSPA effect number 3"},
      {"#12", "LV2 effect number 12"},
      {"/opt/zonda/effects/echo.so", "echo.so"},
  };
  for (const auto& c : cases) EXPECT_EQ(EffectNameOfIdent(c.ident), c.name) << c.ident;
  EXPECT_TRUE(IsPositionalEffectIdent("*0"));
  EXPECT_FALSE(IsPositionalEffectIdent("*ladspa:/x.so:1|X"));
  EXPECT_FALSE(IsPositionalEffectIdent("/effects/1"));
}

}  // namespace
}  // namespace zonda

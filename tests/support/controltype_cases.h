// Cases every grid-control descendant must pass (its ControlType list), written once and
// instantiated by each package's tests with its classes:
//   INSTANTIATE_TYPED_TEST_SUITE_P(Sql, ControlTypeCases, testing::Types<kx::TwwKxQuery>);
#pragma once

#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "common/kxtables/controltype.h"
#include "platform/rtl/component.h"
#include "platform/rtl/exceptions.h"

namespace kxtest {

// Each package instantiates these cases with its own grid-control class as T; every T must provide
// GetControlType and SetControlType, be made through host::TComponent::Create and be read and
// written by host::TPropertyStore.
template <class T>
class ControlTypeCases : public testing::Test {
 protected:
  // The deleter frees the component through a host::TComponent pointer, so it goes when the case
  // ends, also when an assertion stops the case early.
  struct Deleter {
    void operator()(host::TComponent* c) const { delete c; }
  };
  using Ptr = std::unique_ptr<T, Deleter>;
  // The component is created with no owner, so the returned pointer is its only owner.
  static Ptr Make() { return Ptr(host::TComponent::Create<T>(nullptr)); }
  // Copying the lines into a vector lets whole lists be compared with EXPECT_EQ and printed when
  // they differ.
  static std::vector<std::string> LinesOf(const host::TStrings* list) {
    std::vector<std::string> lines;
    for (int i = 0; i < list->Count(); ++i) lines.push_back(list->Strings(i));
    return lines;
  }
};

TYPED_TEST_SUITE_P(ControlTypeCases);

TYPED_TEST_P(ControlTypeCases, AssignmentCopiesTheLines) {
  auto c = TestFixture::Make();
  // The list's address is kept so the case can check that assignment fills this same object
  // instead of keeping or swapping in the source.
  host::TStrings* own = c->GetControlType();
  EXPECT_EQ(own->Count(), 0);
  host::TStringList source;
  source.Add("Active;CheckBox;True;False");
  source.Add("Kind;ComboBox");
  c->SetControlType(&source);
  // The source changes after the assignment; the component must still hold the two original lines,
  // which shows they were copied and not shared.
  source.Add("later");
  source.Put(0, "changed");
  EXPECT_EQ(c->GetControlType(), own) << "the list object is never replaced";
  EXPECT_EQ(TestFixture::LinesOf(own), (std::vector<std::string>{"Active;CheckBox;True;False", "Kind;ComboBox"}));
}

TYPED_TEST_P(ControlTypeCases, StoredAndLoadedWithTheComponent) {
  auto source = TestFixture::Make();
  host::TStringList lines;
  // The lines include an empty line, a line with CR LF inside it and a UTF-8 encoded line, the
  // cases a stored string list most easily loses.
  for (const char* line : {"Active;CheckBox;True;False", "", "Notes;RichEdit;a\r\nb", "Name;Text;\xC3\xA9t\xC3\xA9"}) {
    lines.Add(line);
  }
  source->SetControlType(&lines);
  host::TPropertyStore store;
  store.WriteProperties(*source);
  ASSERT_TRUE(store.Has("ControlType"));

  auto target = TestFixture::Make();
  host::LoadComponents({target.get()}, [&] { store.ReadProperties(*target); });
  EXPECT_EQ(TestFixture::LinesOf(target->GetControlType()), TestFixture::LinesOf(&lines))
      << "blank lines, line breaks inside a line and UTF-8 survive";

  // An empty list is not stored; reading nothing leaves the lines alone.
  auto empty = TestFixture::Make();
  host::TPropertyStore none;
  none.WriteProperties(*empty);
  EXPECT_FALSE(none.Has("ControlType"));
  // Target holds four lines here; reading a store without ControlType must keep all four rather
  // than clear them.
  none.ReadProperties(*target);
  EXPECT_EQ(target->GetControlType()->Count(), 4);

  // Damaged data (a count or a length beyond the stored bytes) raises and changes nothing.
  for (const std::vector<std::uint8_t>& bad :
       {std::vector<std::uint8_t>{0xFF, 0xFF, 0xFF, 0x7F}, std::vector<std::uint8_t>{1, 0, 0, 0, 0xFF, 0xFF, 0xFF, 0xFF, 'a'},
        std::vector<std::uint8_t>{1, 0}}) {
    // Each damaged store is read into the four-line target; the read must throw EReadError and
    // leave all four lines in place.
    host::TPropertyStore damaged;
    damaged.SetData("ControlType", bad);
    EXPECT_THROW(damaged.ReadProperties(*target), host::EReadError);
    EXPECT_EQ(target->GetControlType()->Count(), 4);
  }
}

// Every case must be named here, or no package's INSTANTIATE_TYPED_TEST_SUITE_P will run it.
REGISTER_TYPED_TEST_SUITE_P(ControlTypeCases, AssignmentCopiesTheLines, StoredAndLoadedWithTheComponent);

}  // namespace kxtest

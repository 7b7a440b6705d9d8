// The fault ends: a host's handler sees each fault with the line the
// default end would print and may unwind out of the failing call by
// throwing; without a handler the default ends stand (their death tests
// live with the units that fault).
#include <gtest/gtest.h>

#include <cstddef>
#include <functional>
#include <string>
#include <string_view>

#include "Attribute.h"
#include "Fatal.h"
#include "PodVector.h"

namespace dbms {
namespace {

struct Caught {
  Fault fault;
  std::string message;
};

// Unwinds out of the failing call with what the handler was told.
void throwingHandler(Fault fault, std::string_view message) { throw Caught{fault, std::string(message)}; }

class FaultHandlerTest : public ::testing::Test {
 protected:
  void SetUp() override { previous_ = setFaultHandler(throwingHandler); }
  void TearDown() override { setFaultHandler(previous_); }

  // Runs `call`, which must fault, and gives what the handler saw.
  static Caught faultOf(const std::function<void()>& call) {
    try {
      call();
    } catch (const Caught& caught) {
      return caught;
    }
    ADD_FAILURE() << "no fault";
    return Caught{Fault::kMisuse, ""};
  }

 private:
  FaultHandler previous_ = nullptr;  // the handler before the test's
};

TEST_F(FaultHandlerTest, SeesEachFaultWithItsMessage) {
  Attribute a("a", "INTEGER", false);
  a.addCell("1");
  a.addCell("2");
  const struct {
    const char* what;
    std::function<void()> call;
    Fault fault;
    const char* message;
  } cases[] = {
      {"index past the end", [&] { (void)a.cell(2); }, Fault::kMisuse,
       "dbms: Attribute::cell: index 2 is outside 0..1\n"},
      {"index into nothing", [] { (void)Attribute().cell(0); }, Fault::kMisuse,
       "dbms: Attribute::cell: index 0 is outside an empty range\n"},
      {"other misuse", [] { misuse("Relation::appendRuns", "the source has 2 columns, not 3"); }, Fault::kMisuse,
       "dbms: Relation::appendRuns: the source has 2 columns, not 3\n"},
      {"a block that cannot grow", [] { detail::PodVector<char>().reserve(std::size_t{1} << 60); }, Fault::kOutOfMemory,
       "dbms: out of memory\n"},
  };
  for (const auto& c : cases) {
    const Caught caught = faultOf(c.call);
    EXPECT_EQ(caught.fault, c.fault) << c.what;
    EXPECT_EQ(caught.message, c.message) << c.what;
  }
}

}  // namespace
}  // namespace dbms

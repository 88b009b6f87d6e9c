/*
 * Checks named binding against a real SQLite file: a name fills all its places in the SQL, and an
 * unknown name surfaces as an error from Step.
 */
#include "vault/database.h"

#include <gtest/gtest.h>

#include "vault/test_util.h"

namespace zq {
namespace {

TEST(Statement, NamedParametersBindEveryOccurrenceAndAMisspeltNameFails) {
  testing::TempDir dir;
  auto db = Database::Open(dir.File("named.sqlite"));
  ASSERT_TRUE(db) << db.message();
  auto conn = db.value()->Lock();

  // Both uses of :x share one parameter index, so a single bind of 20 gives 20 + 20 = 40.
  auto same = conn.Prepare("SELECT :x + :x, :y");
  ASSERT_TRUE(same);
  auto& stmt = same.value().BindNamed(":x", 20).BindNamed(":y", std::string("y"));
  ASSERT_TRUE(stmt.Step().value());
  EXPECT_EQ(stmt.Int64(0), 40);
  EXPECT_EQ(stmt.Text(1), "y");

  auto typo = conn.Prepare("SELECT :scope");
  ASSERT_TRUE(typo);
  auto step = typo.value().BindNamed(":scop", std::string("a")).Step();
  ASSERT_FALSE(step);
  EXPECT_EQ(step.message(), "no SQL parameter :scop");
}

}  // namespace
}  // namespace zq

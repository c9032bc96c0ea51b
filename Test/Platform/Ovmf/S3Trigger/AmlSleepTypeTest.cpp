// SPDX-License-Identifier: BSD-2-Clause-Patent
#include <gtest/gtest.h>

#include <vector>

#include "Ovmf/S3Trigger/AmlSleepType.h"

namespace {

using Bytes = std::vector<UINT8>;

// Name(_S3_, Package(4){...}) as an ASL compiler writes it, with the elements given.
Bytes S3Package(const Bytes &Elements, bool RootPrefix = false) {
  // A Name object is its opcode, an optional root character, four name characters and then the
  // object itself, so a search that expects the name right after 0x08 has to allow for the 0x5C in
  // between.
  Bytes Aml = {0x08};
  if (RootPrefix) {
    Aml.push_back(0x5C);
  }
  // The length byte counts itself, the element count and the elements: four one-byte elements give
  // 4 + 2 = 0x06. This one-byte form holds at most 63, so Elements may be at most 61 bytes. The
  // count stays 4 even when a case passes fewer elements.
  Aml.insert(Aml.end(), {'_', 'S', '3', '_', 0x12, static_cast<UINT8>(Elements.size() + 2), 0x04});
  Aml.insert(Aml.end(), Elements.begin(), Elements.end());
  return Aml;
}

Bytes Join(Bytes A, const Bytes &B) {
  A.insert(A.end(), B.begin(), B.end());
  return A;
}

struct FoundCase {
  const char *What;
  Bytes Aml;
  UINT8 SleepType;
};

TEST(FindS3SleepType, DecodesTheFirstElementInEveryIntegerForm) {
  const Bytes Scope = {0x10, 0x0B, 0x5C, 0x2E, '_', 'S', 'B', '_'};  // other AML before the name
  // In the two-byte PkgLength case the top bits of 0x41 say that one more length byte follows, so
  // the element count sits one byte later than in the other cases.
  const FoundCase Cases[] = {
      {"OneOp", S3Package({0x01, 0x01, 0x00, 0x00}), 1},
      {"ZeroOp", S3Package({0x00, 0x00, 0x00, 0x00}), 0},
      {"BytePrefix", S3Package({0x0A, 0x05, 0x0A, 0x05, 0x00, 0x00}), 5},
      {"WordPrefix", S3Package({0x0B, 0x03, 0x00, 0x00, 0x00, 0x00}), 3},
      {"DWordPrefix", S3Package({0x0C, 0x07, 0x00, 0x00, 0x00, 0x00, 0x00}), 7},
      {"root prefix", S3Package({0x0A, 0x02, 0x00}, true), 2},
      {"after other AML", Join(Scope, S3Package({0x0A, 0x06})), 6},
      {"two-byte PkgLength", {0x08, '_', 'S', '3', '_', 0x12, 0x41, 0x00, 0x04, 0x0A, 0x04}, 4},
      {"pattern in a string before the name", Join({'_', 'S', '3', '_', 0x12}, S3Package({0x01})), 1},
      {"_S3_ not a package first, then one", Join({0x08, '_', 'S', '3', '_', 0x0A, 0x01}, S3Package({0x0A, 0x03})), 3},
  };
  for (const FoundCase &Case : Cases) {
    // 0xEE can't be a three-bit sleep type, so a call that returns true without writing its result
    // fails the second check.
    UINT8 SleepType = 0xEE;
    EXPECT_TRUE(FindS3SleepType(Case.Aml.data(), Case.Aml.size(), &SleepType)) << Case.What;
    EXPECT_EQ(SleepType, Case.SleepType) << Case.What;
  }
}

TEST(FindS3SleepType, RefusesWhatIsNotAnS3SleepType) {
  // The word 00 01 is 0x100, whose low byte alone would pass as type 0. In the empty package
  // followed by more AML, 0A 03 would decode as 3 but lies outside the package.
  const std::pair<const char *, Bytes> Cases[] = {
      {"no AML", {}},
      {"only _S4_", {0x08, '_', 'S', '4', '_', 0x12, 0x06, 0x04, 0x0A, 0x02, 0x0A, 0x02}},
      {"out of SLP_TYP range", S3Package({0x0A, 0x08})},
      {"word out of range", S3Package({0x0B, 0x00, 0x01})},
      {"string element", S3Package({0x0D, 'x', 0x00})},
      {"empty package", {0x08, '_', 'S', '3', '_', 0x12, 0x01, 0x00}},
      {"empty package, then more AML", {0x08, '_', 'S', '3', '_', 0x12, 0x01, 0x00, 0x0A, 0x03}},
      {"name without a package", {0x08, '_', 'S', '3', '_', 0x0A, 0x01}},
  };
  for (const auto &[What, Aml] : Cases) {
    UINT8 SleepType = 0xEE;
    EXPECT_FALSE(FindS3SleepType(Aml.data(), Aml.size(), &SleepType)) << What;
    EXPECT_EQ(SleepType, 0xEE) << What;
  }
  EXPECT_FALSE(FindS3SleepType(nullptr, 16, nullptr));
}

// Every cut of a valid encoding before its first element is complete: not found, and (under the
// sanitizers) not a byte read past the cut: each prefix is a heap buffer of exactly its size.
TEST(FindS3SleepType, ReadsNothingPastAnyCut) {
  // Both encodings end on the last byte of their first element, so even the longest prefix lacks
  // one byte of it.
  for (const Bytes &Whole : {S3Package({0x0C, 0x01, 0x00, 0x00, 0x00}, true), S3Package({0x0B, 0x02, 0x00})}) {
    UINT8 SleepType = 0;
    ASSERT_TRUE(FindS3SleepType(Whole.data(), Whole.size(), &SleepType));
    for (size_t Cut = 0; Cut < Whole.size(); ++Cut) {
      const Bytes Prefix(Whole.begin(), Whole.begin() + static_cast<long>(Cut));
      EXPECT_FALSE(FindS3SleepType(Prefix.data(), Prefix.size(), &SleepType)) << "cut at " << Cut;
    }
  }
}

}  // namespace

/*
 * Loads the variant table from a file of 8-byte records, each a simplified and a traditional code
 * point stored as signed little-endian 32-bit values. For each pair it sets the simplified and
 * traditional attribute bits and records the pair in both directions in the shared relation store.
 * After the file come the built-in lists, then a sweep that marks every CJK code point from 0x80
 * up with neither bit as neither form. A range error thrown partway through keeps the earlier
 * pairs but skips the built-in lists and the sweep.
 */
#include "chardata/uHZ_JF.h"

#include <cerrno>
#include <vector>

#include "chardata/uCommonFuns.h"
#include "chardata/uLoadProblems.h"
#include "chardata/uRalation_CC.h"
#include "platform/fs/whole_file.h"

namespace chardata {
namespace {

// A negative or too large code point from the file is a range error.
uint32_t CheckedCodePoint(int32_t value) {
  // A negative value fails the first test: for example, -1 is rejected before any cast.
  if (value < 0 || static_cast<uint32_t>(value) > kMaxTableCodePoint) {
    throw ERangeError("code point outside the character tables in hzjf.dat");
  }
  return static_cast<uint32_t>(value);
}

void MarkAll(std::span<const uint32_t> list, unsigned bit) {
  for (uint32_t cp : list) SetCharAttribute(bit, cp);
}

}  // namespace

THZJF::THZJF(const std::string &fileName, bool scrambled) : TObject_CC(fileName, scrambled) {
  (void)Load(fileName, scrambled);
}

bool THZJF::LoadFromFile(const std::string &fileName, bool scrambled) {
  LoadError_.clear();
  if (!FileSizeInRange(fileName, kHZJFMinSize, kHZJFMaxSize)) {
    LoadError_ = FileSizeProblem(fileName, kHZJFMinSize, kHZJFMaxSize, "a variant table");
    return false;
  }
  std::vector<uint8_t> bytes;
  // The size is checked again on the bytes read, in case the file changed meanwhile.
  const platform::ReadResult read = platform::ReadWholeFile(fileName, kHZJFMaxSize, bytes);
  if (read != platform::ReadResult::kOk) {
    LoadError_ = ReadProblem(read, errno);
    return false;
  }
  if (bytes.size() < kHZJFMinSize) {
    LoadError_ = FileSizeProblem(fileName, kHZJFMinSize, kHZJFMaxSize, "a variant table");
    return false;
  }

  TRalationCC &relations = RalationCC();
  // A tail shorter than 8 bytes is ignored: 16,388 bytes give 2,048 pairs with 4 bytes left over.
  for (size_t at = 0; at + 8 <= bytes.size(); at += 8) {
    const uint32_t simplified = CheckedCodePoint(ReadLE32Signed(bytes.data() + at));
    const uint32_t traditional = CheckedCodePoint(ReadLE32Signed(bytes.data() + at + 4));
    SetCharAttribute(caSimplified, simplified);
    SetCharAttribute(caTraditional, traditional);
    relations.AddRelation(TRalationCC::rkToTraditional, simplified, traditional);
    relations.AddRelation(TRalationCC::rkToSimplified, traditional, simplified);
  }
  // Set only once every pair has passed the range check, so a throw keeps the previous name and
  // flag.
  FileName_ = fileName;
  Scrambled_ = scrambled;

  MarkAll(BuiltInSimplifiedForms(), caSimplified);
  MarkAll(BuiltInTraditionalForms(), caTraditional);
  // Characters in both forms get both bits, so the sweep below never marks them as neither form.
  MarkAll(BuiltInBothForms(), caSimplified);
  MarkAll(BuiltInBothForms(), caTraditional);
  MarkAll(BuiltInBig5Characters(), caTraditional);
  // Must run after the file and all built-in lists, or it would mark characters that a later list
  // claims.
  for (uint32_t cp = 0x80; cp <= kMaxTableCodePoint; ++cp) {
    if (HasCJKProperty(cp) && !HasCharAttribute(caSimplified, cp) &&
        !HasCharAttribute(caTraditional, cp)) {
      SetCharAttribute(caNeitherForm, cp);
    }
  }
  return true;
}

bool THZJF::Load(const std::string &fileName, bool scrambled) {
  return LoadByPattern(fileName, scrambled, kHZJFRelativeName);
}

int THZJF::SaveToFile(const std::string &, bool) {
  return 0;
}

}  // namespace chardata

/*
 * Creates range and option parameters through factory functions and keeps their values in bounds:
 * a range clamps to its minimum and maximum, and an option rounds to the nearest entry index. A
 * non-finite value is ignored and the previous value stays.
 */
#include "host/Params.h"

#include <cmath>

namespace ffglqs {

std::shared_ptr<ParamRange> ParamRange::Create(const std::string& name, float defaultValue,
                                               RangeStruct range) {
  return std::shared_ptr<ParamRange>(new ParamRange(name, defaultValue, range));
}

std::shared_ptr<ParamOption> ParamOption::Create(const std::string& name,
                                                 const std::vector<std::string>& entries,
                                                 unsigned defaultIndex) {
  return std::shared_ptr<ParamOption>(new ParamOption(name, entries, defaultIndex));
}

void ParamRange::SetValue(float v) {
  if (!std::isfinite(v)) return;
  // With a range of 0..10, 12 becomes 10 and -1 becomes 0.
  value_ = std::fmin(std::fmax(v, range_.min), range_.max);
}

ParamOption::ParamOption(const std::string& name, const std::vector<std::string>& entries,
                         unsigned defaultIndex)
    : Param(name, FF_TYPE_OPTION, static_cast<float>(defaultIndex)), entries_(entries) {}

void ParamOption::SetValue(float v) {
  // The host sends an entry's element value, which is its index.
  if (!std::isfinite(v) || entries_.empty()) return;
  // With three entries, 1.6 rounds to 2, 7 is clamped to the last index 2, and -3 is clamped to 0.
  float index = std::round(v);
  if (index < 0.f) index = 0.f;
  const float last = static_cast<float>(entries_.size() - 1);
  if (index > last) index = last;
  value_ = index;
}

const char* ParamOption::GetElementName(unsigned i) const {
  return i < entries_.size() ? entries_[i].c_str() : nullptr;
}

bool ParamOption::GetElementValue(unsigned i, float* value) const {
  if (i >= entries_.size()) return false;
  *value = static_cast<float>(i);
  return true;
}

unsigned ParamOption::GetIndex() const { return static_cast<unsigned>(value_); }

}  // namespace ffglqs

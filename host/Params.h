// Parameters of the quick-start layer. A range parameter holds a float in its own range (the
// host talks in those units, as FFGL 2.1 hosts do); an option parameter holds the index of the
// chosen entry, and entry i has the element value i.
#pragma once

#include <memory>
#include <string>
#include <vector>

#include "host/FFGL.h"

namespace ffglqs {

class Param {
 public:
  virtual ~Param() = default;

  const std::string& GetName() const { return name_; }
  const std::string& GetDisplayName() const { return displayName_; }
  void SetDisplayName(const std::string& name) { displayName_ = name; }
  FFUInt32 GetType() const { return type_; }

  float GetValue() const { return value_; }
  // Stores the value as the host sent it (options snap to the nearest entry index).
  virtual void SetValue(float v) { value_ = v; }
  float GetDefault() const { return default_; }
  virtual RangeStruct GetRange() const { return RangeStruct{0.f, 1.f}; }

  virtual unsigned GetNumElements() const { return 1; }
  virtual const char* GetElementName(unsigned) const { return nullptr; }
  virtual bool GetElementValue(unsigned, float*) const { return false; }

 protected:
  Param(std::string name, FFUInt32 type, float defaultValue)
      : name_(std::move(name)), type_(type), value_(defaultValue), default_(defaultValue) {}

  std::string name_;
  std::string displayName_;
  FFUInt32 type_;
  float value_;
  float default_;
};

class ParamRange : public Param {
 public:
  static std::shared_ptr<ParamRange> Create(const std::string& name, float defaultValue,
                                            RangeStruct range);
  RangeStruct GetRange() const override { return range_; }
  // Values outside the range are brought into it: shaders rely on the range.
  void SetValue(float v) override;

 protected:
  ParamRange(const std::string& name, float defaultValue, RangeStruct range)
      : Param(name, FF_TYPE_STANDARD, defaultValue), range_(range) {}

 private:
  RangeStruct range_;
};

class ParamOption : public Param {
 public:
  static std::shared_ptr<ParamOption> Create(const std::string& name,
                                             const std::vector<std::string>& entries,
                                             unsigned defaultIndex);
  void SetValue(float v) override;
  unsigned GetNumElements() const override { return static_cast<unsigned>(entries_.size()); }
  const char* GetElementName(unsigned i) const override;
  bool GetElementValue(unsigned i, float* value) const override;
  unsigned GetIndex() const;

 protected:
  ParamOption(const std::string& name, const std::vector<std::string>& entries, unsigned defaultIndex);

 private:
  std::vector<std::string> entries_;
};

}  // namespace ffglqs

// The parameter table and the input counts of a plugin: everything a host may ask before it
// has a GL instance. The query instance answers the global queries from it.
#pragma once

#include <memory>
#include <string>
#include <vector>

#include "host/FFGL.h"
#include "host/Params.h"

class CFFGLPluginManager {
 public:
  CFFGLPluginManager() = default;
  virtual ~CFFGLPluginManager() = default;
  CFFGLPluginManager(const CFFGLPluginManager&) = delete;
  CFFGLPluginManager& operator=(const CFFGLPluginManager&) = delete;

  unsigned GetNumParams() const { return static_cast<unsigned>(params_.size()); }
  // Null for an index out of range.
  ffglqs::Param* GetParamAt(unsigned index) const;
  // Empty for a name that no parameter has (exact match).
  std::shared_ptr<ffglqs::Param> FindParam(const std::string& name) const;
  int FindParamIndex(const std::string& name) const;

  unsigned GetMinInputs() const { return minInputs_; }
  unsigned GetMaxInputs() const { return maxInputs_; }

 protected:
  void AddParamToTable(std::shared_ptr<ffglqs::Param> param);
  void SetMinInputs(unsigned n) { minInputs_ = n; }
  void SetMaxInputs(unsigned n) { maxInputs_ = n; }

 private:
  std::vector<std::shared_ptr<ffglqs::Param>> params_;
  unsigned minInputs_ = 0;
  unsigned maxInputs_ = 0;
};

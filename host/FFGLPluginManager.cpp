/*
 * Looks parameters up by position or by exact name; name lookups scan in insertion order, so with
 * duplicate names the first match wins, and AddParamToTable ignores null pointers.
 */
#include "host/FFGLPluginManager.h"

ffglqs::Param* CFFGLPluginManager::GetParamAt(unsigned index) const {
  return index < params_.size() ? params_[index].get() : nullptr;
}

std::shared_ptr<ffglqs::Param> CFFGLPluginManager::FindParam(const std::string& name) const {
  for (const auto& p : params_) {
    if (p->GetName() == name) return p;
  }
  return nullptr;
}

int CFFGLPluginManager::FindParamIndex(const std::string& name) const {
  for (size_t i = 0; i < params_.size(); ++i) {
    if (params_[i]->GetName() == name) return static_cast<int>(i);
  }
  return -1;
}

void CFFGLPluginManager::AddParamToTable(std::shared_ptr<ffglqs::Param> param) {
  if (param) params_.push_back(std::move(param));
}

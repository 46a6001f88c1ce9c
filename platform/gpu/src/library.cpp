/*
 * Makes a Function for one of the names the library was built with, found by a linear search; an
 * unknown name gives null.
 */
#include "qv/gpu/library.h"

namespace qv::gpu {

Function* Library::NewFunction(const std::string& name) const {
  for (std::size_t i = 0; i < names_.size(); ++i)
    if (names_[i] == name) return new Function(name, definitions_[i]);
  return nullptr;
}

}  // namespace qv::gpu

#include "base/shared_library.h"

#include <dlfcn.h>

namespace tavlin_base {

namespace {

std::string last_error(const char* fallback) {
  const char* why = ::dlerror();
  return why ? why : fallback;
}

}  // namespace

SharedLibrary::SharedLibrary(const char* soname) {
  // Its own symbols stay its own: nothing later resolves against them by accident.
  handle_ = ::dlopen(soname, RTLD_NOW | RTLD_LOCAL);
  if (!handle_) error_ = last_error(soname);
}

void* SharedLibrary::symbol(const char* name) {
  if (!handle_) return nullptr;
  ::dlerror();  // a null symbol is told from a missing one only by dlerror
  void* found = ::dlsym(handle_, name);
  if (!found && error_.empty()) error_ = last_error("a symbol is missing");
  return found;
}

}  // namespace tavlin_base

// A system library opened when a feature first needs it rather than at the program's start.
//
// A linked library is mapped, relocated and initialised in every run before `main`, with
// everything it links in turn: libcurl alone brings two TLS stacks, Kerberos and LDAP. One
// that only a rare action needs (a download, an update's unpacking) is opened here instead,
// on the first call, and then stays open for the life of the process.
//
//   SharedLibrary curl("libcurl.so.4");
//   decltype(curl_easy_init)* easy_init = nullptr;
//   curl.bind(easy_init, "curl_easy_init");
//   if (!curl.ok()) return unexpected(curl.error());
//
// The pointer's type comes from the library's own header, so a call through it is checked
// as a direct call would be. Opening it names its ABI version (the soname), which the
// caller pins to the header it was compiled with.
#pragma once

#include <string>

namespace tavlin_base {

class SharedLibrary {
 public:
  // Opens `soname` where the dynamic linker looks for linked libraries, with every symbol
  // bound at once. The library is never closed.
  explicit SharedLibrary(const char* soname);
  SharedLibrary(const SharedLibrary&) = delete;
  SharedLibrary& operator=(const SharedLibrary&) = delete;

  // Sets `function` to the library's symbol `name`; null, with the error recorded, when the
  // library did not open or lacks it.
  template <class F>
  void bind(F*& function, const char* name) {
    function = reinterpret_cast<F*>(symbol(name));
  }

  // Whether the library opened and every bound symbol was found.
  bool ok() const { return error_.empty(); }
  // The first failure, in the dynamic linker's words; empty while ok().
  const std::string& error() const { return error_; }

 private:
  void* symbol(const char* name);
  void* handle_ = nullptr;
  std::string error_;
};

}  // namespace tavlin_base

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
// caller pins to the header it was compiled with. A module keeps the functions it calls in
// a table, filled once by `library_functions` below.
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

// The table of `soname`'s functions that `bind` fills, opened and filled by the first call
// from any thread and kept for the life of the process; null when that failed, with the
// reason in `*why`. `bind(SharedLibrary&, Table&)` binds the functions, does any set-up the
// library needs once, and returns what failed, empty for nothing.
template <class Table, class Bind>
const Table* library_functions(const char* soname, Bind bind, std::string* why = nullptr) {
  struct Loaded {
    Table table{};
    std::string error;
  };
  static const Loaded loaded = [&] {
    static SharedLibrary library(soname);
    Loaded filled;
    filled.error = bind(library, filled.table);
    return filled;
  }();
  if (loaded.error.empty()) return &loaded.table;
  if (why) *why = loaded.error;
  return nullptr;
}

}  // namespace tavlin_base

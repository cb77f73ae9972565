// Files of the persistent machine state (ROOT/.machine/state/NAME): canonical
// text that every process of the root reads and changes under one lock,
// written whole through a temporary file and a rename, and closed by a last
// line that says the file is whole.
//
// A file that cannot be read whole or written fails the call that needs it:
// the last error is set (ERROR_FILE_CORRUPT, ERROR_WRITE_FAULT,
// ERROR_LOCK_VIOLATION) and the reason, naming the file, is kept for
// plat::machine::TakeStateFailure. Nothing is ever written over such a file.
//
// Lock order: a caller may hold the spooler's lock, the service manager's
// or the machine's own while it takes the state lock, never the other way.
#pragma once

#include <functional>
#include <string>

namespace plat::state {

// Holds the state lock from construction to destruction. Holds nest: a
// thread may hold it again and other threads of the process wait; the
// outermost hold takes the root's lock file, which other processes wait on.
class Hold {
 public:
  Hold();  // the state of the current root
  explicit Hold(const std::string& folder);
  ~Hold();
  Hold(const Hold&) = delete;
  Hold& operator=(const Hold&) = delete;
  // False when the lock could not be had (the failure is kept).
  bool Held() const { return held_; }

 private:
  bool held_ = false;
};

// The file's text without its closing line, "" for a file the root has never
// had. False when it cannot be read whole (cut short, not a file, unreadable).
bool Read(const std::string& name, std::string& text);
bool ReadIn(const std::string& folder, const std::string& name, std::string& text);

// Reads the file, lets `change` edit the text and writes it back when it
// changed (an empty text removes the file), all under the state lock. `change` returns false for a text it
// finds malformed. False when the file cannot be read whole, is malformed or
// cannot be written; it is then left as it was and no temporary stays.
bool Update(const std::string& name, const std::function<bool(std::string& text)>& change);

// Host path of the state folder of the current root.
std::string Folder();

// For a reader whose parse refused the text of `name`: keeps the failure
// and sets the last error. Returns false.
bool Malformed(const std::string& name, const std::string& folder = Folder());

// The failure kept since the last call, "" when none; the first one wins.
std::string TakeFailure();
// Keeps `why` as the failure when none is kept.
void KeepFailure(const std::string& why);

}  // namespace plat::state

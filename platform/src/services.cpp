/*
 * Emulates the service control manager for one service, Spooler. Manager and service handles are
 * counter values kept in a single map, and each call settles the shared state under one mutex
 * before it acts. Stop and start each pass through a pending state. Settle completes that state
 * once the machine clock reaches pendingUntil. When the machine's state folder has a profile, the
 * state is stored as one line in the services state file and is read again whenever the machine
 * root changes. A completed start, and Restart, call the registered restart hook after the lock is
 * released.
 */
#include "plat/services.h"

#include <sys/stat.h>

#include <atomic>
#include <map>
#include <mutex>
#include <string>

#include "machine_state.h"
#include "plat/machine.h"
#include "plat/strings.h"

namespace {

// Holds the callback set through OnSpoolerRestart. It is a function-local static so it exists
// before anyone registers, and it is atomic because it is set and read without the Scm lock.
std::atomic<void (*)()>& RestartHook() {
  static std::atomic<void (*)()> hook{nullptr};
  return hook;
}

// The spooler's service started again: it lets go of the drivers it held.
void RestartSpooler() {
  if (auto restart = RestartHook().load()) restart();
}

constexpr const char* kStateFile = "services";

// Holds all service-manager state. Each member is read or written only while mutex is held.
struct Scm {
  std::mutex mutex;
  DWORD state = SERVICE_RUNNING;
  DWORD pendingUntil = 0;  // machine clock, while pending
  bool loaded = false;     // persistent state read for the current root
  std::string root;
  plat::services::Faults faults;
  std::map<SC_HANDLE, bool> handles;  // true: a service handle
  // Each new handle takes this value and advances it by 8, so handles handed out in turn are
  // distinct.
  unsigned long next = 0x5C0000;
};

Scm& S() {
  // Allocated once and never destroyed, so it stays usable from Reboot. ExitWindowsEx registers
  // Reboot with atexit, and Reboot reaches Boot through Restart.
  static Scm* scm = new Scm;
  return *scm;
}

// State is kept on disk only when the machine's state folder has a profile entry. Otherwise it
// lives in this process's memory alone.
bool Persistent() {
  struct stat st {};
  return ::stat((plat::state::Folder() + "/profile").c_str(), &st) == 0;
}

// The one line of the state: "Spooler\trunning" or "Spooler\tstopped".
bool ParseState(const std::string& text, DWORD& state) {
  if (text == "Spooler\trunning\n") state = SERVICE_RUNNING;
  else if (text == "Spooler\tstopped\n") state = SERVICE_STOPPED;
  else return false;
  return true;
}

// Any state other than stopped is written as running.
void Store(DWORD state) {
  if (!Persistent()) return;
  plat::state::Update(kStateFile, [state](std::string& text) {
    DWORD stored = 0;
    // For non-empty text that is neither of the two lines, the callback returns false and leaves
    // the text as it was. Empty text counts as a fresh file.
    if (!text.empty() && !ParseState(text, stored)) return false;
    text = std::string("Spooler\t") + (state == SERVICE_STOPPED ? "stopped" : "running") + "\n";
    return true;
  });
}

// Takes up the persistent state, and lets a due pending change happen.
// Returns true when a start just completed (held drivers are then let go,
// outside this lock).
bool Settle(Scm& s) {
  const std::string root = plat::machine::Root();
  // Reloads on first use and whenever the machine root changes, so each root keeps its own stored
  // state.
  if (!s.loaded || s.root != root) {
    if (Persistent()) {
      // A state that cannot be read leaves the service unknown: stopped, and read again next time.
      std::string text;
      DWORD state = SERVICE_RUNNING;
      const bool read = plat::state::Read(kStateFile, text);
      // An empty file is not malformed, and state keeps its running default. The next line tests
      // the same text again to choose the stopped fallback.
      if (read && !text.empty() && !ParseState(text, state)) plat::state::Malformed(kStateFile);
      if (!read || (!text.empty() && !ParseState(text, state))) {
        s.state = SERVICE_STOPPED;
        return false;
      }
      s.state = state;
    }
    // Without a profile, the in-memory state stays as it is and only the root is recorded.
    s.loaded = true;
    s.root = root;
  }
  if (s.state != SERVICE_STOP_PENDING && s.state != SERVICE_START_PENDING) return false;
  // The signed difference keeps the deadline test right across GetTickCount wrap. With
  // pendingUntil at 0x100 after wrapping and the clock at 0xFFFFFF80, the difference is negative,
  // so the change is not yet due.
  if (static_cast<LONG>(GetTickCount() - s.pendingUntil) < 0) return false;
  const bool started = s.state == SERVICE_START_PENDING;
  s.state = started ? SERVICE_RUNNING : SERVICE_STOPPED;
  // A stop already stored stopped when it began, so only a start changes the file here.
  Store(s.state);
  return started && !s.faults.keepDriversHeld;
}

void Fill(const Scm& s, LPSERVICE_STATUS status) {
  if (!status) return;
  *status = {};
  status->dwServiceType = SERVICE_WIN32_OWN_PROCESS;
  status->dwCurrentState = s.state;
  // Only a running service reports that it accepts a stop, which matches ControlService refusing
  // to stop any other state.
  status->dwControlsAccepted = s.state == SERVICE_RUNNING ? SERVICE_ACCEPT_STOP : 0;
  // The wait hint is the fault-set delay, the same span that is added to the clock when a change
  // begins.
  status->dwWaitHint = (s.state == SERVICE_STOP_PENDING || s.state == SERVICE_START_PENDING) ? s.faults.pendingMs : 0;
}

BOOL Fail(DWORD error) {
  SetLastError(error);
  return FALSE;
}

// Runs a call on the service under the lock; held drivers are let go after it.
template <typename Call>
BOOL OnService(SC_HANDLE service, Call call) {
  // A missing handle or a manager handle fails before Settle runs, leaving the state untouched.
  Scm& s = S();
  bool release = false;
  BOOL result = FALSE;
  DWORD error = 0;
  {
    std::lock_guard lock(s.mutex);
    auto it = s.handles.find(service);
    if (it == s.handles.end() || !it->second) {
      error = ERROR_INVALID_HANDLE;
    } else {
      release = Settle(s);
      result = call(s, error);
    }
  }
  // The hook runs only after the lock_guard scope ends, so it never runs with s.mutex held.
  if (release) RestartSpooler();
  // Last error is set only on failure.
  if (!result) SetLastError(error);
  return result;
}

SC_HANDLE NewHandle(bool service) {
  Scm& s = S();
  std::lock_guard lock(s.mutex);
  SC_HANDLE h = reinterpret_cast<SC_HANDLE>(s.next);
  s.next += 8;
  s.handles[h] = service;
  return h;
}

}  // namespace

extern "C" {

SC_HANDLE OpenSCManagerW(LPCWSTR machine, LPCWSTR, DWORD) {
  // A null or empty machine name means the local machine, which is the only one served.
  if (machine && *machine) {
    SetLastError(RPC_S_SERVER_UNAVAILABLE);
    return nullptr;
  }
  return NewHandle(false);
}

SC_HANDLE OpenServiceW(SC_HANDLE manager, LPCWSTR name, DWORD) {
  {
    Scm& s = S();
    std::lock_guard lock(s.mutex);
    auto it = s.handles.find(manager);
    // The parent must be an open manager handle. A service handle here is rejected like an unknown
    // one.
    if (it == s.handles.end() || it->second) {
      SetLastError(ERROR_INVALID_HANDLE);
      return nullptr;
    }
  }
  // Spooler is the only service, and its name is matched without regard to case.
  if (!name || !plat::EqualsNoCase(plat::view(name), u"Spooler")) {
    SetLastError(ERROR_SERVICE_DOES_NOT_EXIST);
    return nullptr;
  }
  return NewHandle(true);
}

BOOL CloseServiceHandle(SC_HANDLE handle) {
  Scm& s = S();
  std::lock_guard lock(s.mutex);
  if (!s.handles.erase(handle)) return Fail(ERROR_INVALID_HANDLE);
  return TRUE;
}

BOOL ControlService(SC_HANDLE service, DWORD control, LPSERVICE_STATUS status) {
  if (!status) return Fail(ERROR_INVALID_PARAMETER);
  return OnService(service, [&](Scm& s, DWORD& error) {
    // Status is filled before any check, so a refused control still reports the current state.
    Fill(s, status);
    if (control == SERVICE_CONTROL_INTERROGATE) {
      if (s.state == SERVICE_STOPPED) {
        error = ERROR_SERVICE_NOT_ACTIVE;
        return FALSE;
      }
      return TRUE;
    }
    if (control != SERVICE_CONTROL_STOP) {
      error = ERROR_INVALID_SERVICE_CONTROL;
      return FALSE;
    }
    if (s.state == SERVICE_STOPPED) {
      error = ERROR_SERVICE_NOT_ACTIVE;
      return FALSE;
    }
    // A pending service and the refuseStop fault both refuse the stop with the same error.
    if (s.state != SERVICE_RUNNING || s.faults.refuseStop) {
      error = ERROR_SERVICE_CANNOT_ACCEPT_CTRL;
      return FALSE;
    }
    s.state = SERVICE_STOP_PENDING;
    s.pendingUntil = GetTickCount() + s.faults.pendingMs;
    Store(SERVICE_STOPPED);  // other processes see it gone at once
    // Filled again to report STOP_PENDING with its wait hint.
    Fill(s, status);
    return TRUE;
  });
}

BOOL StartServiceW(SC_HANDLE service, DWORD, LPCWSTR*) {
  return OnService(service, [&](Scm& s, DWORD& error) {
    if (s.state != SERVICE_STOPPED) {
      error = ERROR_SERVICE_ALREADY_RUNNING;
      return FALSE;
    }
    if (s.faults.refuseStart) {
      error = ERROR_SERVICE_REQUEST_TIMEOUT;
      return FALSE;
    }
    // Nothing is stored here. The stored state stays stopped until Settle completes the start
    // after pendingMs and stores running.
    s.state = SERVICE_START_PENDING;
    s.pendingUntil = GetTickCount() + s.faults.pendingMs;
    return TRUE;
  });
}

BOOL QueryServiceStatus(SC_HANDLE service, LPSERVICE_STATUS status) {
  if (!status) return Fail(ERROR_INVALID_PARAMETER);
  return OnService(service, [&](Scm& s, DWORD&) {
    Fill(s, status);
    return TRUE;
  });
}

}  // extern "C"

namespace plat::services {
void OnSpoolerRestart(void (*restart)()) { RestartHook() = restart; }


void SetFaults(const Faults& faults) {
  Scm& s = S();
  std::lock_guard lock(s.mutex);
  s.faults = faults;
}

bool SpoolerRunning() {
  Scm& s = S();
  bool release = false, running = false;
  {
    std::lock_guard lock(s.mutex);
    release = Settle(s);
    running = s.state == SERVICE_RUNNING;
  }
  if (release) RestartSpooler();
  return running;
}

// Returns to a running service with no faults and no open handles. Clearing loaded makes the next
// Settle read the stored state, which can replace running.
void Reset() {
  Scm& s = S();
  std::lock_guard lock(s.mutex);
  s.state = SERVICE_RUNNING;
  s.faults = {};
  s.handles.clear();
  s.loaded = false;
}

// Unlike Reset, marks the state loaded for the current root and stores running. Handles and faults
// are kept.
void Boot() {
  Scm& s = S();
  std::lock_guard lock(s.mutex);
  s.state = SERVICE_RUNNING;
  s.loaded = true;
  s.root = plat::machine::Root();
  Store(SERVICE_RUNNING);
}

void Restart() {
  Boot();
  RestartSpooler();
}

std::size_t OpenHandleCount() {
  Scm& s = S();
  std::lock_guard lock(s.mutex);
  return s.handles.size();
}

}  // namespace plat::services

// The daily check's memory: one small text file per user and configuration under
// $XDG_STATE_HOME/zentrova/, read at the start of a run and changed atomically under a lock.
//
// It is a courtesy: nothing here throws or stops a check. A missing file is an empty state; a
// damaged, oversized or future-dated one counts as empty with one warning line; a folder or
// file that is a link, of the wrong kind or someone else's is refused as the run lock refuses
// them (private_files.h). The file reads
//
//   zentrova-state 1
//   shown_version 2.4.0.1
//   last_success 1767225600
//   last_alert 0
//   newest_timestamp 1767139200
//
// a format line, then one "key value" line each, every line ending in a line feed. The
// version text is written with every byte outside '!'..'~' and '%' itself as %XX. A key this
// program does not know is skipped (and dropped when the file is next written): a later
// program that adds a key keeps the same format number, and a file it wrote still gives this
// one the keys it knows, instead of counting as damaged and losing them all. A change that an
// older program could not read safely takes a new format number, which this one counts as
// damaged. A key left out takes its empty value.
#ifndef ZENTROVA_PLATFORM_OS_USER_STATE_H_
#define ZENTROVA_PLATFORM_OS_USER_STATE_H_

#include <cstddef>
#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <string_view>

namespace zentrova::os {

struct UserState {
  // The newest announced version whose window was shown; "" none.
  std::string shown_version;
  // Unix time of the last check of either kind that succeeded; 0 unknown.
  std::int64_t last_success = 0;
  // Unix time a daily run last showed a box after a week without a successful check; 0 never.
  std::int64_t last_alert = 0;
  // The newest trusted-comment timestamp of a signed document accepted; 0 none known.
  std::int64_t newest_timestamp = 0;

  friend bool operator==(const UserState&, const UserState&) = default;
};

// The largest state file read. Four short lines take well under 1 KiB (a version text at its
// limit, every byte escaped, 765 bytes); the bound keeps a damaged or planted file from being
// read whole at every run.
inline constexpr std::size_t kMaxUserStateFileSize = 4096;

// The longest version text kept. An announced version is a few dozen bytes; a longer one is
// not something this program compares, and counts as damage in a file.
inline constexpr std::size_t kMaxShownVersionLength = 255;

// How far past `now` a time in the file may lie. A clock set in local time as if it were
// universal time is off by up to 14 hours, and a publisher's clock may run ahead of ours; a
// time further ahead (a clock once set years forward) would silence the week's alert or
// refuse good documents for that long, so the file counts as damaged instead.
inline constexpr std::int64_t kUserStateClockSlack = 24 * 60 * 60;

// The folder under the state home that holds the files.
inline constexpr char kUserStateDirectory[] = "zentrova";

// Reads the text of a state file at time `now` (Unix seconds). nullopt when it is damaged:
// larger than kMaxUserStateFileSize, empty, a first line other than "zentrova-state 1", a
// line without a line feed, a control byte (binary), a key without a value, a known key twice,
// a time that is not plain decimal digits or lies beyond now + kUserStateClockSlack, a
// version text with a bad escape or longer than kMaxShownVersionLength. Then `reason` (when
// given) gets a few words for a message ("line 3: not a time"). Pure; never throws but for
// allocation.
std::optional<UserState> ParseUserState(std::string_view text, std::int64_t now,
                                        std::string* reason = nullptr);

// The text of a state file holding `state`; the version line is left out when the version is
// empty. ParseUserState reads it back as `state` whenever the times are 0 .. now + slack and
// the version is at most kMaxShownVersionLength bytes. Pure; never throws but for allocation.
std::string SerializeUserState(const UserState& state);

// One configuration's state file.
class UserStateFile {
 public:
  struct Loaded {
    UserState state;      // empty when the file is missing, damaged or refused
    std::string warning;  // "" or one line for standard error, without its line feed
  };

  // The file for the configuration file `config_path`, named from its real path as the run
  // lock's file is ("config-<16 hex>.state", the path as given when it cannot be resolved).
  // `xdg_state_home` and `home` are the values of XDG_STATE_HOME and HOME: the state home is
  // the first when it is absolute, else HOME/.local/state when HOME is absolute, else there
  // is none and no state is kept. Nothing is touched yet. Never throws.
  UserStateFile(const std::string& config_path, const char* xdg_state_home, const char* home);

  // The file's full path; "" when there is no state home.
  const std::string& path() const { return path_; }

  // The state at time `now`. A missing file, folder or state home, or no state home at all,
  // give the empty state without a warning; an unreadable, damaged, oversized or future-dated
  // file, or a folder or file that is refused, give the empty state and one warning line.
  // Makes nothing. Never throws.
  Loaded Load(std::int64_t now) const;

  // Applies `change` to the current state and keeps the result. Makes the state home's
  // missing folders and its "zentrova" folder 0700, then takes an exclusive lock on the file
  // beside the state named path() + ".lock" (made 0600; waits at most kLockWaitSeconds for
  // another run to finish its change), reads the file again so that no other run's change is
  // lost, calls `change` once, and replaces the file atomically: a temporary file in the same
  // folder, written, flushed to disk and renamed over it. A damaged file is replaced without
  // a word (Load has said so at the start of the run). Returns "" when the state is kept, or
  // one line for standard error when it is not: no state home, a folder that cannot be made
  // or is refused, a file that is refused (it stays as it is), the lock not had in time, a
  // result Load would not read back (a version text too long, a time before 1970 or beyond
  // now + slack), or a write that fails (a read-only or full disk; the temporary file is
  // removed, the old file stays whole). Makes no file outside the folder. `change` must not
  // throw; if it does, nothing is written and a warning is returned. Never throws.
  std::string Update(std::int64_t now, const std::function<void(UserState&)>& change) const;

  // How long Update waits for the lock. A run holds it for one read, write and flush
  // (milliseconds; longer on a slow disk with other runs queued); a holder that hangs (a
  // stopped process, a network home gone away) must not stop the check.
  static constexpr int kLockWaitSeconds = 30;

 private:
  // The state home opened, its missing folders made 0700; -1 with `error` set on failure.
  int MakeStateHome(int* error) const;

  std::string state_home_;  // absolute; "" when there is none
  // Update makes the folders of `made_` (relative) below `base_` when they are missing: all of
  // an XDG_STATE_HOME below "/", as the base directory rules ask, and only ".local/state"
  // below HOME, which is never made.
  std::string base_;
  std::string made_;
  std::string file_name_;
  std::string path_;
};

}  // namespace zentrova::os

#endif  // ZENTROVA_PLATFORM_OS_USER_STATE_H_

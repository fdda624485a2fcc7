// A recording stand-in for the desktop's opener (xdg-open, x-www-browser, a $BROWSER), for
// tests of opening links: tests/support/recording_opener.sh installed in a folder of its own
// (put it on PATH), and the reader of its records. Each run is recorded and then ends; while
// Linger is on it stays running instead, like a browser left open.
#ifndef ZENTROVA_TESTS_SUPPORT_RECORDING_OPENER_H_
#define ZENTROVA_TESTS_SUPPORT_RECORDING_OPENER_H_

#include <functional>
#include <string>
#include <vector>

namespace zentrova::testing {

// One run of the stand-in.
struct OpenerRun {
  std::string pid;
  std::string name;               // the name it was installed as
  std::vector<std::string> args;  // its arguments, byte for byte
  std::string fds;                // the targets of its open descriptors, one a line
};

class RecordingOpener {
 public:
  // Uses `dir`/bin for the stand-ins and `dir`/log for the records; creates both.
  explicit RecordingOpener(const std::string& dir);

  const std::string& bin() const { return bin_; }
  const std::string& log() const { return log_; }

  // Installs the stand-in as bin/`name`; returns its path.
  std::string Install(const std::string& name) const;
  // Removes every stand-in and every record.
  void Clear() const;
  // While on, new runs stay running until it is turned off.
  void Linger(bool on) const;

  // The runs recorded so far, oldest first; a run is listed once its record is complete.
  std::vector<OpenerRun> Runs() const;
  // Waits up to `timeout_ms` until at least `count` runs are recorded and returns them all
  // (fewer when the time ran out). `pause(ms)` waits between looks; a plain sleep when empty
  // (a Qt test passes one that runs the event loop).
  std::vector<OpenerRun> WaitForRuns(std::size_t count, int timeout_ms,
                                     const std::function<void(int)>& pause = {}) const;
  // Removes the records of the runs seen so far, so that the next wait sees new ones only.
  void Forget() const;

 private:
  std::string bin_;
  std::string log_;
};

}  // namespace zentrova::testing

#endif  // ZENTROVA_TESTS_SUPPORT_RECORDING_OPENER_H_

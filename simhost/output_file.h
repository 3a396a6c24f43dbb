// A file simhost writes (--record, --html), written as a careful tool
// writes one. Taking the path: a symbolic link is followed to the file it
// names; anything there but a regular file (a directory, a device, a FIFO,
// a socket) is refused, and so is a regular file unless it may be
// replaced (--force); a second writer, here or in another simhost, is
// refused by a lock held for as long as the writer lives. Each version is
// written whole in a part file beside the target (".simhost-HASH-PID-N.part",
// short whatever the target's name) and renamed over it, with the old
// file's mode, so that the file is always a whole version, the last or the
// one before. Parts that a killed simhost left are removed when the next
// writer takes the path. After a version, appends go to the file itself,
// each one whole or cut back off.
#pragma once

#include <cstddef>
#include <string>
#include <string_view>

namespace output {

class OutputFile {
 public:
  OutputFile() = default;
  ~OutputFile();
  OutputFile(const OutputFile&) = delete;
  OutputFile& operator=(const OutputFile&) = delete;

  // Takes `path` for this writer; false, why (naming the file) and the
  // exit code if it cannot be had. `option` names it in the words ("--record").
  bool Take(const std::string& option, const std::string& path, bool replace, std::string* why, int* exitCode);
  bool Taken() const { return lock_ != kNone; }
  // The file written: the path, its links followed.
  const std::string& Target() const { return target_; }

  // A new version: what Write gives until Commit, which makes it the file.
  bool Begin();
  bool Write(std::string_view text);
  bool Commit();
  // The version being made is dropped; the file stays as it was.
  void Abandon();
  // After Commit: appended to the file as one write, or not at all.
  bool Append(std::string_view text);
  // For a crash handler: the version so far becomes the file; allocates nothing.
  void CommitAfterCrash();

  // The first error, as one line naming the file; empty while there is none.
  const std::string& Error() const { return error_; }

 private:
  using Handle = long long;  // a descriptor, or a HANDLE's value
  static constexpr Handle kNone = -1;
  bool Fail(const std::string& what);
  bool Flush();

  std::string target_;
  std::string part_;       // the version being made, beside target_
  std::string partPrefix_; // the part files of this target, without the process's mark
  std::string lockPath_;   // beside target_: held for as long as this writer lives
  Handle lock_ = kNone;
  Handle file_ = kNone;    // the part being made, or the target after Commit
  bool committed_ = false;
  long long size_ = 0;     // of the file, after Commit: what the appends grow
  unsigned mode_ = 0;      // the old file's, kept; 0 for a new one
  char buffer_[1 << 16];
  std::size_t used_ = 0;
  std::string error_;
};

}  // namespace output

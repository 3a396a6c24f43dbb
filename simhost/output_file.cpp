/*
 * Writes a file under a temporary name and renames it onto its target. Take resolves the path,
 * refuses what is not a plain file and holds a lock file beside the target; Begin opens a part
 * file in the same folder, Write fills it through a buffer, Commit renames it, and Append then
 * adds to the target directly. The first error after Take stays in error_ and makes later calls of
 * Begin, Write, Commit and Append return false. The destructor removes a part that was not
 * committed before it releases the lock.
 */
#include "output_file.h"

#include <atomic>
#include <cerrno>
#include <cstdint>
#include <cstdio>
#include <cstring>

#include "exit_codes.h"
#include "process_id.h"
#include "text.h"

#if defined(_WIN32)
#include <windows.h>

#include "win32_error.h"
#else
#include <climits>
#include <dirent.h>
#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>
#endif

namespace output {
namespace {

// FNV-1a: the part and lock files' names say which target they are of in a
// few characters, whatever the length of its name.
std::string NameHash(const std::string& text) {
  std::uint64_t h = 0xcbf29ce484222325ull;
  for (char c : text) {
    // The cast keeps a byte above 0x7F from being sign-extended where char is signed, which would
    // change the upper bits of the hash.
    h ^= static_cast<unsigned char>(c);
    h *= 0x100000001b3ull;
  }
  char hex[17];
  std::snprintf(hex, sizeof hex, "%016llx", static_cast<unsigned long long>(h));
  return hex;
}

std::atomic<unsigned> parts{0};

#if defined(_WIN32)
constexpr char kSeparator = '\\';
HANDLE H(long long h) { return reinterpret_cast<HANDLE>(static_cast<std::intptr_t>(h)); }
long long L(HANDLE h) { return h == INVALID_HANDLE_VALUE ? -1 : static_cast<long long>(reinterpret_cast<std::intptr_t>(h)); }
std::string LastError() { return host::Win32ErrorText(GetLastError()); }

bool WriteAllTo(long long file, const char* data, std::size_t size) {
  while (size > 0) {
    DWORD written = 0;
    if (!WriteFile(H(file), data, static_cast<DWORD>(size), &written, nullptr)) return false;
    if (written == 0) {
      SetLastError(ERROR_DISK_FULL);
      return false;
    }
    data += written;
    size -= written;
  }
  return true;
}
void CloseFile(long long file) { CloseHandle(H(file)); }
bool RemoveFile(const std::string& path) { return DeleteFileA(path.c_str()) != 0; }
#else
constexpr char kSeparator = '/';
std::string LastError() { return std::strerror(errno); }

bool WriteAllTo(long long file, const char* data, std::size_t size) {
  while (size > 0) {
    const ssize_t n = write(static_cast<int>(file), data, size);
    if (n < 0 && errno == EINTR) continue;
    if (n < 0) return false;
    if (n == 0) {
      // write sets no errno when it returns 0, so LastError would otherwise give an unrelated
      // reason.
      errno = ENOSPC;
      return false;
    }
    data += n;
    size -= static_cast<std::size_t>(n);
  }
  return true;
}
void CloseFile(long long file) { close(static_cast<int>(file)); }
bool RemoveFile(const std::string& path) { return unlink(path.c_str()) == 0; }
#endif

std::string Folder(const std::string& path) {
  const std::size_t slash = path.find_last_of(kSeparator == '/' ? "/" : "\\/");
  // "a/b" gives "a", "b" gives ".", and "/b" gives "/" rather than an empty string, which Beside
  // could not take.
  return slash == std::string::npos ? std::string(".") : path.substr(0, slash == 0 ? 1 : slash);
}

#if !defined(_WIN32)
std::string Leaf(const std::string& path) {
  const std::size_t slash = path.rfind('/');
  return slash == std::string::npos ? path : path.substr(slash + 1);
}
#endif

std::string Beside(const std::string& folder, const std::string& name) {
  return folder.back() == kSeparator ? folder + name : folder + kSeparator + name;
}

}  // namespace

OutputFile::~OutputFile() {
  if (file_ != kNone) CloseFile(file_);
  // The part is closed first, because Win32 deletes no file that is open without delete sharing.
  if (!committed_ && !part_.empty()) RemoveFile(part_);
#if defined(_WIN32)
  if (lock_ != kNone) CloseFile(lock_);  // deleted as it closes
#else
  if (lock_ != kNone) {
    unlink(lockPath_.c_str());  // while still held: a writer waiting for it finds it gone
    CloseFile(lock_);
  }
#endif
}

bool OutputFile::Fail(const std::string& what) {
  if (error_.empty()) error_ = host::EscapedText(target_) + ": " + what;
  return false;
}

// Returns false with `why` and `exitCode` set when the target cannot be used, and leaves error_
// alone. Has to succeed before Begin, which builds its part name from the fields set here. The
// existence check comes before the lock, so a target refused for existing leaves no lock file
// behind.
bool OutputFile::Take(const std::string& option, const std::string& path, bool replace, std::string* why,
                      int* exitCode) {
  const auto refuse = [&](const std::string& what, int code) {
    *why = host::EscapedText(path) + ": " + what;
    *exitCode = code;
    return false;
  };
  std::string resolved = path;
  bool exists = false;
#if defined(_WIN32)
  char full[MAX_PATH * 4];
  const DWORD n = GetFullPathNameA(path.c_str(), sizeof full, full, nullptr);
  if (n == 0 || n >= sizeof full) return refuse("cannot write: " + LastError(), exit_code::kToolFailed);
  resolved = full;
  const DWORD attributes = GetFileAttributesA(resolved.c_str());
  // Something there that cannot even be looked at (under Wine, a device) is not written either.
  if (attributes == INVALID_FILE_ATTRIBUTES && GetLastError() != ERROR_FILE_NOT_FOUND && GetLastError() != ERROR_PATH_NOT_FOUND)
    return refuse("is not a file " + option + " may write: " + LastError(), exit_code::kBadInput);
  if (attributes != INVALID_FILE_ATTRIBUTES) {
    if (attributes & FILE_ATTRIBUTE_DIRECTORY) return refuse("is a folder, not a file " + option + " may write", exit_code::kBadInput);
    const HANDLE probe = CreateFileA(resolved.c_str(), FILE_READ_ATTRIBUTES, FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE,
                                     nullptr, OPEN_EXISTING, FILE_FLAG_BACKUP_SEMANTICS, nullptr);
    if (probe != INVALID_HANDLE_VALUE) {
      const DWORD type = GetFileType(probe);
      // The file a link names, where the system tells it.
      char final[MAX_PATH * 4];
      const DWORD len = GetFinalPathNameByHandleA(probe, final, sizeof final, FILE_NAME_NORMALIZED | VOLUME_NAME_DOS);
      if (len > 0 && len < sizeof final) {
        resolved = final;
        if (resolved.rfind("\\\\?\\", 0) == 0) resolved.erase(0, 4);
      }
      CloseHandle(probe);
      if (type != FILE_TYPE_DISK) return refuse("is a device or a pipe, not a file " + option + " may write", exit_code::kBadInput);
    }
    exists = true;
  }
  const std::string folder = Folder(resolved);
  std::string key = resolved;
  // Names that differ only in the case of A to Z get the same key and so the same lock.
  for (char& c : key) c = static_cast<char>(c >= 'A' && c <= 'Z' ? c + 32 : c);
#else
  // A link is followed to the file it names, link by link, as the system would.
  for (int links = 0;; ++links) {
    struct stat st;
    // A name with nothing there ends the loop too, so a link to a missing file resolves to the
    // place where that file will be made.
    if (lstat(resolved.c_str(), &st) != 0 || !S_ISLNK(st.st_mode)) break;
    if (links == 40) return refuse("too many levels of symbolic links", exit_code::kBadInput);
    char to[PATH_MAX];
    const ssize_t len = readlink(resolved.c_str(), to, sizeof to - 1);
    if (len < 0) return refuse("cannot write: " + LastError(), exit_code::kToolFailed);
    to[len] = '\0';
    // A relative link counts from the folder it is in, not from the working folder: /d/a naming b
    // gives /d/b.
    resolved = to[0] == '/' ? std::string(to) : Beside(Folder(resolved), to);
  }
  struct stat st;
  if (stat(resolved.c_str(), &st) == 0) {
    if (S_ISDIR(st.st_mode)) return refuse("is a folder, not a file " + option + " may write", exit_code::kBadInput);
    if (!S_ISREG(st.st_mode)) {
      const char* what = S_ISFIFO(st.st_mode) ? "a FIFO" : S_ISSOCK(st.st_mode) ? "a socket" : "a device";
      return refuse(std::string("is ") + what + ", not a file " + option + " may write", exit_code::kBadInput);
    }
    exists = true;
    // Begin gives these permission bits to the part file, since the rename puts a new file in
    // place of the old one.
    mode_ = static_cast<unsigned>(st.st_mode & 07777);
  }
  char real[PATH_MAX];
  // Only the folder is resolved, as the file itself may not exist yet. Different spellings of one
  // folder then lead to one key and one lock.
  if (!realpath(Folder(resolved).c_str(), real)) return refuse("cannot write: " + LastError(), exit_code::kToolFailed);
  const std::string folder = real;
  resolved = Beside(folder, Leaf(resolved));
  const std::string key = resolved;
#endif
  if (exists && !replace)
    return refuse("the file exists; " + option + " replaces it only with --force", exit_code::kBadInput);

  target_ = resolved;
  const std::string hash = NameHash(key);
  partPrefix_ = ".simhost-" + hash + "-";
  lockPath_ = Beside(folder, ".simhost-" + hash + ".lock");
  const std::string pid = std::to_string(host::ProcessId());
  // The other writer's process id, from its lock file, if it can be read.
  const auto held = [&](const std::string& other) {
    std::string text = "another simhost writes it";
    std::size_t digits = 0;
    while (digits < other.size() && other[digits] >= '0' && other[digits] <= '9') ++digits;
    if (digits > 0) text += " (process " + other.substr(0, digits) + ")";
    return refuse(text + "; one writer at a time", exit_code::kToolFailed);
  };
#if defined(_WIN32)
  // Write access without write sharing makes a second writer's open fail with a sharing violation.
  // Delete-on-close removes the file when the process ends, killed or not.
  const HANDLE lock = CreateFileA(lockPath_.c_str(), GENERIC_READ | GENERIC_WRITE | DELETE, FILE_SHARE_READ | FILE_SHARE_DELETE,
                                  nullptr, OPEN_ALWAYS, FILE_ATTRIBUTE_HIDDEN | FILE_FLAG_DELETE_ON_CLOSE, nullptr);
  if (lock == INVALID_HANDLE_VALUE) {
    if (GetLastError() != ERROR_SHARING_VIOLATION) return refuse("cannot write: " + LastError(), exit_code::kToolFailed);
    std::string other;
    const HANDLE read = CreateFileA(lockPath_.c_str(), GENERIC_READ, FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE,
                                    nullptr, OPEN_EXISTING, 0, nullptr);
    if (read != INVALID_HANDLE_VALUE) {
      char text[32];
      DWORD got = 0;
      if (ReadFile(read, text, sizeof text, &got, nullptr)) other.assign(text, got);
      CloseHandle(read);
    }
    return held(other);
  }
  DWORD written = 0;
  WriteFile(lock, pid.data(), static_cast<DWORD>(pid.size()), &written, nullptr);
  lock_ = L(lock);
  // No other writer of this target lives: any part of it is left from one killed.
  WIN32_FIND_DATAA found;
  const HANDLE find = FindFirstFileA(Beside(folder, partPrefix_ + "*.part").c_str(), &found);
  if (find != INVALID_HANDLE_VALUE) {
    do RemoveFile(Beside(folder, found.cFileName));
    while (FindNextFileA(find, &found));
    FindClose(find);
  }
#else
  for (int tries = 0;; ++tries) {
    // No O_TRUNC: the holder's process id would be wiped before the lock is even asked for.
    // O_CLOEXEC keeps programs started later from holding the lock on.
    const int lock = open(lockPath_.c_str(), O_RDWR | O_CREAT | O_CLOEXEC, 0600);
    if (lock < 0) return refuse("cannot write: " + LastError(), exit_code::kToolFailed);
    // Does not wait: a lock already held means another writer, whose id is then read. The system
    // drops the lock when its process ends, so a file left by a killed writer does not block the
    // next.
    if (flock(lock, LOCK_EX | LOCK_NB) != 0) {
      char text[32];
      const ssize_t got = pread(lock, text, sizeof text, 0);
      close(lock);
      return held(got > 0 ? std::string(text, static_cast<std::size_t>(got)) : std::string());
    }
    // The lock of a file its last holder removed as it let go: taken anew.
    struct stat mine, there;
    // The previous holder can unlink the file between the open and the flock. The lock is then on
    // a file without a name, and another process could lock a new one beside it; so device and
    // inode have to match what the name leads to now.
    if (fstat(lock, &mine) == 0 && stat(lockPath_.c_str(), &there) == 0 && mine.st_ino == there.st_ino &&
        mine.st_dev == there.st_dev) {
      // Emptied first, since an id left by a killed writer may be longer: 99 written over 12345
      // would read 99345.
      if (ftruncate(lock, 0) != 0 || pwrite(lock, pid.data(), pid.size(), 0) < 0) {
        // the process id only names this writer to another: not needed
      }
      lock_ = lock;
      break;
    }
    close(lock);
    if (tries == 3) return refuse("cannot write: its lock keeps changing", exit_code::kToolFailed);
  }
  // Holding the lock means no live writer owns these parts. A folder that cannot be listed just
  // keeps them.
  if (DIR* dir = opendir(folder.c_str())) {
    while (const dirent* e = readdir(dir)) {
      const std::string name = e->d_name;
      if (name.rfind(partPrefix_, 0) == 0 && name.size() > 5 && name.compare(name.size() - 5, 5, ".part") == 0)
        RemoveFile(Beside(folder, name));
    }
    closedir(dir);
  }
#endif
  return true;
}

// May be called again: an uncommitted part is thrown away and a new one begun, while a committed
// target stays as it is until the next Commit.
bool OutputFile::Begin() {
  if (!error_.empty()) return false;
  if (file_ != kNone) CloseFile(file_);
  file_ = kNone;
  if (!committed_ && !part_.empty()) RemoveFile(part_);
  committed_ = false;
  used_ = 0;
  size_ = 0;
  // In the target's folder, since a rename cannot cross file systems.
  part_ = Beside(Folder(target_), partPrefix_ + std::to_string(host::ProcessId()) + "-" + std::to_string(++parts) + ".part");
#if defined(_WIN32)
  file_ = L(CreateFileA(part_.c_str(), GENERIC_WRITE, FILE_SHARE_READ, nullptr, CREATE_NEW, FILE_ATTRIBUTE_NORMAL, nullptr));
#else
  file_ = open(part_.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0666);
  // The old file's mode; its owner and group too where this process may give them.
  if (file_ != kNone && mode_ != 0) {
    struct stat st;
    if (stat(target_.c_str(), &st) == 0 && fchown(static_cast<int>(file_), st.st_uid, st.st_gid) != 0) {
      // not ours to give: the new file is this user's
    }
    // After fchown, which can clear the set-user and set-group bits.
    fchmod(static_cast<int>(file_), mode_);
  }
#endif
  if (file_ == kNone) {
    const std::string why = LastError();
    // Cleared so that no later step removes a file this object did not create.
    part_.clear();
    return Fail("cannot write: " + why);
  }
  return true;
}

bool OutputFile::Flush() {
  if (used_ == 0) return true;
  const bool ok = WriteAllTo(file_, buffer_, used_);
  size_ += static_cast<long long>(used_);
  used_ = 0;
  return ok || Fail("cannot write: " + LastError());
}

bool OutputFile::Write(std::string_view text) {
  if (file_ == kNone || committed_ || !error_.empty()) return false;
  while (!text.empty()) {
    if (used_ == sizeof buffer_ && !Flush()) return false;
    const std::size_t n = std::min(text.size(), sizeof buffer_ - used_);
    std::memcpy(buffer_ + used_, text.data(), n);
    used_ += n;
    text.remove_prefix(n);
  }
  return true;
}

bool OutputFile::Commit() {
  if (file_ == kNone || committed_ || !error_.empty()) return false;
  if (!Flush()) {
    Abandon();
    return false;
  }
#if defined(_WIN32)
  // Win32 renames no open file: closed, renamed, opened again to append.
  CloseHandle(H(file_));
  file_ = kNone;
  if (!MoveFileExA(part_.c_str(), target_.c_str(), MOVEFILE_REPLACE_EXISTING)) {
    // Read before Abandon, whose own system calls can replace the error code.
    const std::string why = LastError();
    Abandon();
    return Fail("cannot write: " + why);
  }
  committed_ = true;
  file_ = L(CreateFileA(target_.c_str(), GENERIC_WRITE, FILE_SHARE_READ, nullptr, OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr));
  LARGE_INTEGER end;
  // A fresh handle starts at offset 0; without the move Append would overwrite the beginning.
  end.QuadPart = size_;
  if (file_ == kNone || !SetFilePointerEx(H(file_), end, nullptr, FILE_BEGIN)) return Fail("cannot write: " + LastError());
#else
  // The descriptor stays with the file through the rename, so Append goes on with it as it is.
  if (std::rename(part_.c_str(), target_.c_str()) != 0) {
    const std::string why = LastError();
    Abandon();
    return Fail("cannot write: " + why);
  }
  committed_ = true;
#endif
  return true;
}

void OutputFile::Abandon() {
  if (file_ != kNone) CloseFile(file_);
  file_ = kNone;
  if (!committed_ && !part_.empty()) RemoveFile(part_);
  part_.clear();
  used_ = 0;
}

// Works only after Commit and goes round the buffer, so a true result means the system has taken
// the whole text.
bool OutputFile::Append(std::string_view text) {
  if (file_ == kNone || !committed_ || !error_.empty()) return false;
  if (WriteAllTo(file_, text.data(), text.size())) {
    // Grows only after a complete write and so marks the end to cut back to: with 100 bytes there
    // and 30 of 50 written, the file returns to 100.
    size_ += static_cast<long long>(text.size());
    return true;
  }
  const std::string why = LastError();
  // What went out of this write is cut back off: the file ends with its last whole line.
#if defined(_WIN32)
  LARGE_INTEGER end;
  end.QuadPart = size_;
  const bool cut = SetFilePointerEx(H(file_), end, nullptr, FILE_BEGIN) && SetEndOfFile(H(file_));
#else
  const bool cut = ftruncate(static_cast<int>(file_), size_) == 0 && lseek(static_cast<int>(file_), size_, SEEK_SET) >= 0;
#endif
  Fail("cannot write: " + why + (cut ? "" : "; its last line may be cut short"));
  CloseFile(file_);
  file_ = kNone;
  return false;
}

// Puts what has been written so far under the target name, complete or not, and does nothing
// without an open uncommitted part. A failed write does not stop the rename, and no error is
// recorded. The file is left closed, so Append returns false afterwards.
void OutputFile::CommitAfterCrash() {
  if (file_ == kNone || committed_) return;
  if (used_ > 0) WriteAllTo(file_, buffer_, used_);
  used_ = 0;
  CloseFile(file_);
  file_ = kNone;
#if defined(_WIN32)
  MoveFileExA(part_.c_str(), target_.c_str(), MOVEFILE_REPLACE_EXISTING);
#else
  std::rename(part_.c_str(), target_.c_str());
  if (lock_ != kNone) unlink(lockPath_.c_str());  // the process ends with it
#endif
  committed_ = true;
}

}  // namespace output

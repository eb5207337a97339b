// MKutil_readahead.cpp: reading a list of files ahead. See MKutil_readahead.h.
#include "MKutil_readahead.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <system_error>

#include "MKutil_mem.h"
#include "MKutil_sys.h"

void FileReadAhead::add_name(const char* a, const char* b) {
  // The list of a run does not change: one still going (left behind) ends.
  if (thread_.joinable()) stop();
  starts_.push_back(names_.size());
  names_.append(a ? a : "");
  names_.append(b ? b : "");
  names_.push_back('\0');
}

bool FileReadAhead::start(const DirectoryFiles* dir) {
  if (thread_.joinable()) stop();
  dir_ = dir;
  ring_.assign(kAheadFiles, Slot());
  // The blocks come from this thread: the C library then gives them room
  // in the heap of the process's other allocations, which reuse it once
  // they are freed, rather than in a heap of the reading thread's own.
  // One more than the window holds: the reader keeps one, and the thread
  // always finds one.
  spare_.reserve(kAheadFiles + 2);
  for (size_t k = 0; k <= kAheadFiles; k++) {
    Slot s;
    s.text = static_cast<char*>(std::malloc(kFirstRoom));
    if (!s.text) break;
    s.room = kFirstRoom;
    spare_.push_back(s);
  }
  try {
    thread_ = std::thread([this] { run(); });
  } catch (const std::system_error&) {
    stop();
    return false;
  }
  return true;
}

void FileReadAhead::stop() {
  if (thread_.joinable()) {
    {
      std::lock_guard<std::mutex> lock(mutex_);
      stopping_ = true;
    }
    changed_.notify_all();
    thread_.join();
  }
  for (Slot& s : ring_) std::free(s.text);
  for (Slot& s : spare_) std::free(s.text);
  ring_.clear();
  spare_.clear();
  names_.clear();
  starts_.clear();
  dir_ = nullptr;
  taken_ = read_ = bytes_ahead_ = 0;
  stopping_ = false;
}

void FileReadAhead::run() {
  for (size_t i = 0; i < starts_.size(); i++) {
    Slot slot;
    {
      std::unique_lock<std::mutex> lock(mutex_);
      // The next file the reader waits for is always read; the others only
      // within the window.
      changed_.wait(lock, [&] {
        return stopping_ ||
               (i - taken_ < kAheadFiles && (i == taken_ || bytes_ahead_ < kAheadBytes));
      });
      if (stopping_) return;
      if (!spare_.empty()) {
        slot = spare_.back();
        spare_.pop_back();
      }
    }
    slot.ok = read_one(name(i), slot);
    {
      std::lock_guard<std::mutex> lock(mutex_);
      ring_[i % kAheadFiles] = slot;
      if (slot.ok) bytes_ahead_ += slot.size;
      read_ = i + 1;
    }
    changed_.notify_all();
  }
}

bool FileReadAhead::read_one(const char* path, Slot& slot) {
  const char* relative = dir_ ? dir_->relative_name(path) : nullptr;
  // Without blocking: a FIFO opens at once, and is then no regular file.
  const int flags = O_RDONLY | O_NONBLOCK | O_CLOEXEC | O_NOCTTY;
  int fd;
  do {
    fd = relative ? ::openat(dir_->fd(), relative, flags) : ::open(path, flags);
  } while (fd < 0 && errno == EINTR);
  if (fd < 0) return false;
  struct stat st;
  bool ok = ::fstat(fd, &st) == 0 && S_ISREG(st.st_mode) && st.st_size >= 0;
  const size_t expected = ok ? static_cast<size_t>(st.st_size) : 0;
  // The file, its NUL and a spare byte, as read_whole_file gives them.
  const size_t want = expected + 2;
  if (ok && slot.room < want) {
    char* grown = static_cast<char*>(std::realloc(slot.text, want));
    if (grown) {
      slot.text = grown;
      slot.room = want;
      advise_large_block(grown, want);
    } else {
      ok = false;
    }
  }
  size_t size = 0;
  while (ok && size + 1 < slot.room) {
    ssize_t n = ::read(fd, slot.text + size, slot.room - 1 - size);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) {
      ok = n == 0;
      break;
    }
    size += static_cast<size_t>(n);
    if (size == expected) break;
  }
  ::close(fd);
  // Any other size than the one measured (a file that grows or shrinks
  // while it is read) is left to the reader.
  if (!ok || size != expected) return false;
  slot.size = size;
  slot.text[size] = '\0';
  return true;
}

bool FileReadAhead::take(const char* name, char*& text, size_t& size, size_t& room) {
  if (!thread_.joinable()) return false;
  // The names do not change while the thread runs.
  size_t j = taken_;
  const size_t end = starts_.size() < taken_ + kAheadFiles ? starts_.size() : taken_ + kAheadFiles;
  while (j < end && std::strcmp(this->name(j), name) != 0) j++;
  if (j == end) return false;
  auto pass = [&](Slot& s) {
    if (s.ok) bytes_ahead_ -= s.size;
    s.ok = false;
    s.size = 0;
    if (s.text) spare_.push_back(s);
    s = Slot();
  };
  std::unique_lock<std::mutex> lock(mutex_);
  // The files passed over are let go as soon as they are read, so that the
  // window moves on to the one wanted.
  for (;;) {
    for (; taken_ < j && taken_ < read_; taken_++) pass(ring_[taken_ % kAheadFiles]);
    if (read_ > j) break;
    changed_.notify_all();
    changed_.wait(lock);
  }
  Slot& s = ring_[j % kAheadFiles];
  taken_ = j + 1;
  bool got = s.ok;
  if (got) {
    bytes_ahead_ -= s.size;
    char* given_back = text;
    const size_t given_room = room;
    text = s.text;
    size = s.size;
    room = s.room;
    s = Slot();
    if (given_back) {
      Slot back;
      back.text = given_back;
      back.room = given_room;
      spare_.push_back(back);
    }
  } else {
    pass(s);
  }
  lock.unlock();
  changed_.notify_all();
  return got;
}

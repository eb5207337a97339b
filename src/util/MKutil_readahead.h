// MKutil_readahead.h: reading a known list of files ahead of their use, on a
// thread of its own.
//
// A model of thousands of classes keeps one small vector file per class, and
// opening, measuring, reading and closing each costs four system calls: on
// some machines about as long as parsing its text.  FileReadAhead reads the
// files of a list, in its order, while the loader parses the ones before;
// the loader then takes each text instead of reading it.
//
//   FileReadAhead ahead;
//   ahead.add_name(dir_path, file);   // the list: each name the two texts
//   ...                               // one after the other
//   ahead.start(dir);             // the thread starts reading the first, ...
//   ...
//   ahead.take(name, text, size, room)   // true: the next file of the list
//                                        // named `name` is in text[0, size)
//   ahead.stop();                 // the thread ends, its blocks are freed
//
// What the reader does not get from the list is unchanged: take() answers
// false for a name the list does not hold next (or within its window), and
// for a file the thread could not read whole (one that cannot be opened, is
// not a regular file, or changes size), so that the caller reads it itself,
// with its own errors.  The thread calls nothing but the system and the C
// library's allocator: it writes no message and never ends the process.  It
// opens a name without blocking (a FIFO or a device is never read by it).
//
// The thread stays at most kAheadFiles files and about kAheadBytes bytes
// ahead of the takes.  Its blocks are a few, made by start() on the caller's
// thread (so that they lie in the heap the caller's later allocations reuse)
// and grown as files need: a taken text's block goes to the reader, and the
// block the reader gives back in exchange serves a later file.  A run still
// going (one that a load left behind on the error road) is stopped by the
// next add_name() or start(); the destructor stops too, so that a static
// object ends its thread at the process's exit.
#pragma once

#include <condition_variable>
#include <cstddef>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

class DirectoryFiles;

class FileReadAhead {
 public:
  static constexpr size_t kAheadFiles = 16;
  static constexpr size_t kAheadBytes = size_t{1} << 20;

  FileReadAhead() = default;
  FileReadAhead(const FileReadAhead&) = delete;
  FileReadAhead& operator=(const FileReadAhead&) = delete;
  ~FileReadAhead() { stop(); }

  // Appends the name a then b (either may be null) to the list of the next
  // run, first stopping a run still going.  The names are kept in one
  // block, at a few bytes each.
  void add_name(const char* a, const char* b = nullptr);
  // Stops a run still going (its list with it), then starts reading the
  // names added since (paths as read_whole_file takes them;
  // those under `dir`, when given, are opened through its descriptor, which
  // must stay open until stop()).  False, and nothing started, when the
  // system gives no thread: the caller reads every file itself.
  bool start(const DirectoryFiles* dir);
  // The text of `name` when one of the next kAheadFiles names of the list is
  // `name`: waits for the thread to have read it, then gives it in text[0,
  // size) with a NUL at text[size] inside a block of `room` bytes (std::free
  // or std::realloc it), taking back the block that text pointed to (null
  // with room 0 for none).  The names before it in the list are passed over.
  // False, with the arguments unchanged, for any other name, and for a file
  // that the thread could not read.
  bool take(const char* name, char*& text, size_t& size, size_t& room);
  // Ends the thread and frees every block it holds (not the ones taken),
  // and empties the list.
  void stop();
  bool running() const { return thread_.joinable(); }

 private:
  struct Slot {
    char* text = nullptr;
    size_t size = 0;
    size_t room = 0;
    bool ok = false;
  };
  void run();
  bool read_one(const char* path, Slot& slot);
  const char* name(size_t i) const { return names_.data() + starts_[i]; }

  static constexpr size_t kFirstRoom = 4096;
  // The names, each with its NUL, and where each one starts.
  std::string names_;
  std::vector<size_t> starts_;
  const DirectoryFiles* dir_ = nullptr;
  std::thread thread_;
  std::mutex mutex_;
  std::condition_variable changed_;
  // Under mutex_: slots of the names from taken_ to read_ (ring of
  // kAheadFiles), the bytes they hold, the blocks given back, and the stop.
  std::vector<Slot> ring_;
  size_t taken_ = 0;
  size_t read_ = 0;
  size_t bytes_ahead_ = 0;
  std::vector<Slot> spare_;
  bool stopping_ = false;
};
